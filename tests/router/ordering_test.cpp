// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The order in which a router asks its destinations under heap_order: the
// storage order of a heap built by one push-heap step per insertion, never a
// full sort, checked by hand, against the model and over the test program's
// priorities; and what for_each_destination lists during a walk. The order
// after disconnections and changes of priority, under both orders and for
// both routers, is in tests/shared/order_test.cpp.
#include <ostrel/router>

#include "heap_model.hpp"
#include "probe.hpp"
#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

namespace {

using ostrel_test::accept_none;
using ostrel_test::heap_model;
using ostrel_test::int_router;
using ostrel_test::journal;
using ostrel_test::probe;
using ostrel_test::probe_census;
using ostrel_test::reactor;

// Adds one probe per priority, in the given order, each letting the element
// fall through; probe i stands for priorities[i]. Returns the probes in the
// order in which the router asks them about one element.
std::vector<int> consultation_order(const std::vector<std::uint32_t>& priorities)
{
    journal log;
    {
        ostrel::router<int> r;
        for (std::size_t i = 0; i != priorities.size(); ++i) {
            r.add_destination(probe(static_cast<int>(i), accept_none, &log), priorities[i]);
        }
        const int element = 0;
        r.distribute(&element);
    }
    return log.asked();
}

// The same order from the model of the heap, which writes out the rule
// itself: each new destination sifts up past parents of strictly lower
// priority.
std::vector<int> model_order(const std::vector<std::uint32_t>& priorities)
{
    heap_model model;
    for (std::size_t i = 0; i != priorities.size(); ++i) {
        model.add(static_cast<int>(i), priorities[i], accept_none);
    }
    return model.order();
}

std::vector<std::uint32_t> priorities_in(const std::vector<int>& order, const std::vector<std::uint32_t>& priorities)
{
    std::vector<std::uint32_t> result;
    for (int id : order) {
        result.push_back(priorities[static_cast<std::size_t>(id)]);
    }
    return result;
}

TEST(RouterOrder, TheRouterAndTheModelAskInTheHeapsStorageOrderWorkedOutByHand)
{
    struct row {
        const char* what;
        std::vector<std::uint32_t> priorities; // in insertion order
        std::vector<int> asked;                // indexes into priorities
    };
    const row rows[] = {
        {"no destination", {}, {}},
        {"a single destination", {0}, {0}},
        {"2, 0, 1: the priority-0 destination is asked before the priority-1 one", {2, 0, 1}, {0, 1, 2}},
        {"0, 2: the later, higher one moves to the front", {0, 2}, {1, 0}},
        {"1 (A), 1 (B), 3 (Z): Z's sift-up sends A to the end, so ties lose insertion order", {1, 1, 3}, {2, 1, 0}},
        {"5, 1, 5: the second 5 is stopped by its parent of equal priority", {5, 1, 5}, {0, 1, 2}},
        {"descending with ties: nothing moves", {3, 2, 2, 1, 1}, {0, 1, 2, 3, 4}},
        {"descending with ties down to 0: nothing moves", {3, 2, 2, 1, 1, 0}, {0, 1, 2, 3, 4, 5}},
        {"all equal: nothing moves", {4, 4, 4, 4}, {0, 1, 2, 3}},
        {"ascending: not a sort, the heap's own order", {1, 2, 3, 4}, {3, 2, 1, 0}},
        {"priorities compare as unsigned values", {0x7FFFFFFFu, 0xFFFFFFFFu}, {1, 0}},
        {"0, the largest, the middle: compared as unsigned values", {0, 0xFFFFFFFFu, 0x80000000u}, {1, 0, 2}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(consultation_order(r.priorities), r.asked);
        EXPECT_EQ(model_order(r.priorities), r.asked);
    }
}

TEST(RouterOrder, TheTestProgramsInsertionOrderIsKeptForEveryNonIncreasingCombination)
{
    // One letter destination, two length destinations, 26 initial-letter
    // destinations, as the test program adds them.
    for (const ostrel_test::priorities& p : ostrel_test::non_increasing_priorities) {
        SCOPED_TRACE(ostrel_test::describe(p));
        std::vector<std::uint32_t> priorities{p.letter, p.length, p.length};
        priorities.insert(priorities.end(), 26, p.initial);
        std::vector<int> insertion(priorities.size());
        std::iota(insertion.begin(), insertion.end(), 0);
        EXPECT_EQ(consultation_order(priorities), insertion);
    }
}

TEST(RouterOrder, InvertedPrioritiesOfTheTestProgramPutTheFirstInitialLetterDestinationFirst)
{
    // Letter at 0, lengths at 1, initials at 2: the first initial-letter
    // destination (index 3) reaches the front.
    std::vector<std::uint32_t> priorities{0, 1, 1};
    priorities.insert(priorities.end(), 26, 2);
    EXPECT_EQ(consultation_order(priorities).front(), 3);
}

TEST(RouterOrder, RandomInsertionsAreAskedInSiftUpOrderWithAHighestPriorityFirst)
{
    std::mt19937 random(20261212);
    for (int round = 0; round != 500; ++round) {
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 40)(random);
        // Half the rounds use few distinct values, so that ties are common.
        const std::uint32_t top = round % 2 == 0 ? 3u : 0xFFFFFFFFu;
        std::uniform_int_distribution<std::uint32_t> priority(0, top);
        std::vector<std::uint32_t> priorities(count);
        for (auto& p : priorities) {
            p = priority(random);
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " destinations");

        const std::vector<int> asked = consultation_order(priorities);
        EXPECT_EQ(asked, model_order(priorities));

        // Every destination is asked exactly once ...
        std::vector<int> sorted = asked;
        std::sort(sorted.begin(), sorted.end());
        std::vector<int> all(count);
        std::iota(all.begin(), all.end(), 0);
        EXPECT_EQ(sorted, all);

        // ... in an order that is a max-heap, so a highest priority comes first.
        const std::vector<std::uint32_t> in_order = priorities_in(asked, priorities);
        EXPECT_TRUE(std::is_heap(in_order.begin(), in_order.end()));
        if (count != 0) {
            EXPECT_EQ(in_order.front(), *std::max_element(priorities.begin(), priorities.end()));
        }
    }
}

TEST(RouterOrder, RandomNonIncreasingInsertionsAreAskedInInsertionOrder)
{
    std::mt19937 random(1212);
    for (int round = 0; round != 200; ++round) {
        const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 40)(random);
        std::uniform_int_distribution<std::uint32_t> priority(0, 5);
        std::vector<std::uint32_t> priorities(count);
        for (auto& p : priorities) {
            p = priority(random);
        }
        std::sort(priorities.begin(), priorities.end(), std::greater<>());
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << count << " destinations");

        std::vector<int> insertion(count);
        std::iota(insertion.begin(), insertion.end(), 0);
        EXPECT_EQ(consultation_order(priorities), insertion);
    }
}

TEST(RouterOrder, EveryElementIsOfferedInTheSameOrder)
{
    journal log;
    ostrel::router<int> r;
    for (const std::uint32_t p : {2u, 0u, 5u, 1u}) {
        r.add_destination(probe(static_cast<int>(p), accept_none, &log), p);
    }
    const std::vector<int> elements{10, 20, 30};
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        r.distribute(it);
    }
    const std::vector<int> once = {5, 1, 2, 0}; // ids are the priorities here
    std::vector<int> thrice;
    for (int i = 0; i != 3; ++i) {
        thrice.insert(thrice.end(), once.begin(), once.end());
    }
    EXPECT_EQ(log.asked(), thrice);
}

// --- for_each_destination during a walk ---------------------------------

class Ordering : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

// The ids of the router's destinations and their priorities, in
// consultation order.
std::vector<std::pair<std::uint32_t, int>> listing(const int_router& r)
{
    std::vector<std::pair<std::uint32_t, int>> out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>& d) {
        out.emplace_back(priority, static_cast<const probe&>(d).id());
    });
    return out;
}

// Adds `adds` when it is first offered an element.
class adding_reactor : public reactor {
public:
    adding_reactor(int_router& r_, journal& log_, std::vector<std::pair<int, std::uint32_t>> adds_)
        : r(r_), log(log_), adds(std::move(adds_))
    {
    }
    void on_offer(int, int) override
    {
        for (const auto& a : adds) {
            r.add_destination(probe(a.first, accept_none, &log), a.second);
        }
        adds.clear();
    }

private:
    int_router& r;
    journal& log;
    std::vector<std::pair<int, std::uint32_t>> adds;
};

TEST_F(Ordering, ForEachDestinationShowsTheOrderTheNextElementSees)
{
    journal log;
    int_router r;
    adding_reactor hook(r, log, {{'P', 50}, {'Q', 0}});
    r.add_destination(probe('A', accept_none, &log, &hook), 1);
    r.add_destination(probe('B', accept_none, &log), 1);
    r.add_destination(probe('Z', accept_none, &log), 3);
    const std::vector<std::pair<std::uint32_t, int>> heap_order{{3, 'Z'}, {1, 'B'}, {1, 'A'}};
    EXPECT_EQ(listing(r), heap_order);
    r.route(0);
    EXPECT_EQ(log.asked(), (std::vector<int>{'Z', 'B', 'A'}));

    // P and Q, added during the walk, joined when it ended.
    EXPECT_EQ(listing(r),
              (std::vector<std::pair<std::uint32_t, int>>{{50, 'P'}, {3, 'Z'}, {1, 'A'}, {1, 'B'}, {0, 'Q'}}));
    EXPECT_EQ(r.size(), 5U);
    log.offers.clear();
    r.route(0);
    EXPECT_EQ(listing(r),
              (std::vector<std::pair<std::uint32_t, int>>{{50, 'P'}, {3, 'Z'}, {1, 'A'}, {1, 'B'}, {0, 'Q'}}));
    EXPECT_EQ(log.asked(), (std::vector<int>{'P', 'Z', 'A', 'B', 'Q'}));
}

} // namespace
