// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The order both routers ask their destinations in, under each order
// policy: by hand-worked cases of additions, disconnections and changes of
// priority, and against the model after random changes; and what
// for_each_destination lists, with priorities and connections.
#include "contract.hpp"
#include "heap_model.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

TYPED_TEST_SUITE(Contract, kinds, kind_name);

// One change to a router of probes, named by id.
struct change {
    enum { add, remove, reprioritise } what;
    int id;
    std::uint32_t priority;
};

// Applies the changes, then routes an element that all refuse; returns the
// ids asked, which the listing must show too.
template <typename R>
std::vector<int> apply(R& r, journal& log, const std::vector<change>& changes)
{
    std::map<int, ostrel::connection> connections;
    for (const change& c : changes) {
        switch (c.what) {
        case change::add:
            connections[c.id] = r.add_destination(probe(c.id, accept_none, &log), c.priority);
            break;
        case change::remove:
            connections[c.id].disconnect();
            break;
        case change::reprioritise:
            EXPECT_TRUE(connections[c.id].set_priority(c.priority));
            break;
        }
    }
    log.offers.clear();
    r.route(0);
    EXPECT_EQ(log.asked(), ids(r)) << "the listing shows the order the next element sees";
    return log.asked();
}

TYPED_TEST(Contract, AsksByPriorityThenInTheOrderAddedUnderPriorityOrderAndInHeapOrderOtherwise)
{
    struct order_case {
        const char* name;
        std::vector<change> changes;
        std::vector<int> priority_order;
        std::vector<int> heap_order;
    };
    const order_case cases[] = {
        {"equal priorities in the order added",
         {{change::add, 1, 1}, {change::add, 2, 1}, {change::add, 3, 3}},
         {3, 1, 2},
         {3, 2, 1}},
        {"ascending additions end descending",
         {{change::add, 1, 0}, {change::add, 2, 1}, {change::add, 3, 2}},
         {3, 2, 1},
         {3, 1, 2}},
        {"raised above the rest",
         {{change::add, 1, 5}, {change::add, 2, 3}, {change::add, 3, 1}, {change::reprioritise, 3, 9}},
         {3, 1, 2},
         {3, 2, 1}},
        {"re-prioritised keeps its original turn among equals",
         {{change::add, 1, 2}, {change::add, 2, 5}, {change::add, 3, 2}, {change::reprioritise, 2, 2}},
         {1, 2, 3},
         {1, 2, 3}},
        {"a removal keeps the others' relative order",
         {{change::add, 1, 1}, {change::add, 2, 1}, {change::add, 3, 3}, {change::add, 4, 2}, {change::remove, 3, 0}},
         {4, 1, 2},
         {4, 2, 1}},
        {"the game's input chain",
         {{change::add, 1000, 1000},
          {change::add, 950, 950},
          {change::add, 50, 50},
          {change::add, 300, 300},
          {change::add, 100, 100},
          {change::remove, 950, 0}},
         {1000, 300, 100, 50},
         {1000, 100, 300, 50}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        journal log;
        typename TestFixture::router_type r;
        EXPECT_EQ(apply(r, log, c.changes), TypeParam::by_priority ? c.priority_order : c.heap_order);
    }
}

// A5 B3 C4 D1 E5 added in that order: A E C D B in heap order, A E C B D
// by priority.
const std::vector<std::pair<int, std::uint32_t>> five{{'A', 5}, {'B', 3}, {'C', 4}, {'D', 1}, {'E', 5}};
const std::vector<int> five_heap{'A', 'E', 'C', 'D', 'B'};
const std::vector<int> five_by_priority{'A', 'E', 'C', 'B', 'D'};

TYPED_TEST(Contract, TheOrderAfterADisconnectionOrAChangeOfPriorityIsThatOfReplayingTheAdditions)
{
    struct order_case {
        const char* name;
        std::vector<std::pair<int, std::uint32_t>> additions; // id and priority, in order
        int changed;                                          // the id removed or re-prioritised
        bool removed;                                         // otherwise re-prioritised
        std::uint32_t priority;                               // the new priority
        std::vector<int> heap_before;
        std::vector<int> heap_after;
        std::vector<int> priority_before;
        std::vector<int> priority_after;
    };
    const order_case cases[] = {
        // Replaying B3 C4 D1 E5 gives E C D B; moving the last slot to the
        // root and sifting it down would give E B C D.
        {"removing the root replays the rest",
         five,
         'A',
         true,
         0,
         five_heap,
         {'E', 'C', 'D', 'B'},
         five_by_priority,
         {'E', 'C', 'B', 'D'}},
        // A5 C4 D1 E5: E rises past C, not past A.
        {"removing a leaf",
         five,
         'B',
         true,
         0,
         five_heap,
         {'A', 'E', 'D', 'C'},
         five_by_priority,
         {'A', 'E', 'C', 'D'}},
        {"removing the second of a tie",
         five,
         'E',
         true,
         0,
         five_heap,
         {'A', 'B', 'C', 'D'},
         five_by_priority,
         {'A', 'C', 'B', 'D'}},
        {"removing the first of equals",
         {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}},
         'A',
         true,
         0,
         {'A', 'B', 'C', 'D'},
         {'B', 'C', 'D'},
         {'A', 'B', 'C', 'D'},
         {'B', 'C', 'D'}},
        // A5 B3 C4 D9 E5: D rises to the root past B and A.
        {"raising a priority replays it at its turn",
         five,
         'D',
         false,
         9,
         five_heap,
         {'D', 'A', 'C', 'B', 'E'},
         five_by_priority,
         {'D', 'A', 'E', 'C', 'B'}},
        // A5 B3 C4 D1 E0: no move at all.
        {"lowering a priority",
         five,
         'E',
         false,
         0,
         five_heap,
         {'A', 'B', 'C', 'D', 'E'},
         five_by_priority,
         {'A', 'C', 'B', 'D', 'E'}},
        // A2 B3 C4 D1 E5: B over A, C over B, E over A then C.
        {"lowering the first",
         five,
         'A',
         false,
         2,
         five_heap,
         {'E', 'C', 'B', 'D', 'A'},
         five_by_priority,
         {'E', 'C', 'B', 'A', 'D'}},
        {"the same priority changes nothing", five, 'C', false, 4, five_heap, five_heap, five_by_priority,
         five_by_priority},
        {"an equal priority to a later one keeps the earlier first",
         {{'A', 1}, {'B', 2}, {'C', 3}},
         'A',
         false,
         3,
         {'C', 'A', 'B'},
         {'A', 'B', 'C'},
         {'C', 'B', 'A'},
         {'A', 'C', 'B'}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int>& before = TypeParam::by_priority ? c.priority_before : c.heap_before;
        const std::vector<int>& after = TypeParam::by_priority ? c.priority_after : c.heap_after;
        journal log;
        typename TestFixture::router_type r;
        heap_model model(TypeParam::by_priority);
        ostrel::connection changed;
        for (const auto& a : c.additions) {
            const ostrel::connection conn = r.add_destination(probe(a.first, accept_none, &log), a.second);
            model.add(a.first, a.second, accept_none);
            if (a.first == c.changed) {
                changed = conn;
            }
        }
        EXPECT_EQ(ids(r), before) << "the router, before the change";
        EXPECT_EQ(model.order(), before) << "the model, before the change";

        if (c.removed) {
            changed.disconnect();
            model.remove(c.changed);
        } else {
            EXPECT_TRUE(changed.set_priority(c.priority));
            model.set_priority(c.changed, c.priority);
        }
        EXPECT_EQ(ids(r), after) << "the router's listing";
        EXPECT_EQ(model.order(), after) << "the model";
        r.route(0);
        EXPECT_EQ(log.asked(), after) << "the order an element is offered in";
    }
}

// Random additions, disconnections (of some already gone), changes of
// priority and clears, with many ties: after each, the listing, the size,
// the connections and the order asked agree with the model.
TYPED_TEST(Contract, TheOrderAfterRandomChangesIsThatOfTheModel)
{
    std::mt19937 rng(0xC0FFEEU);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        journal log;
        typename TestFixture::router_type r;
        heap_model model(TypeParam::by_priority);
        std::vector<ostrel::connection> connections;
        for (int op = 0; op < 60; ++op) {
            const std::size_t choice = below(20);
            const auto priority = static_cast<std::uint32_t>(below(4));
            if (choice < 10 || connections.empty()) {
                const int id = static_cast<int>(connections.size());
                connections.push_back(r.add_destination(probe(id, accept_none, &log), priority));
                model.add(id, priority, accept_none);
            } else if (choice < 14) {
                const std::size_t id = below(connections.size());
                connections[id].disconnect();
                model.remove(static_cast<int>(id));
                EXPECT_FALSE(connections[id].connected());
            } else if (choice < 19) {
                const std::size_t id = below(connections.size());
                EXPECT_EQ(connections[id].set_priority(priority), model.set_priority(static_cast<int>(id), priority));
            } else {
                r.clear();
                model.clear();
            }
            ASSERT_EQ(listing(r), model.listing()) << "operation " << op;
            ASSERT_EQ(r.size(), model.size());
            const std::size_t someone = below(connections.size());
            EXPECT_EQ(connections[someone].connected(), model.holds(static_cast<int>(someone)));
            log.offers.clear();
            EXPECT_FALSE(r.route(op));
            ASSERT_EQ(log.asked(), model.order()) << "operation " << op;
        }
    }
}

// The listing names each destination's connection, so that a user can tell
// which of their subscriptions sits where.
TYPED_TEST(Contract, ListsEachDestinationWithItsPriorityAndConnection)
{
    journal log;
    typename TestFixture::router_type r;
    std::map<int, ostrel::connection> c;
    c[1] = r.add_destination(probe(1, accept_none, &log), 1);
    c[2] = r.add_destination(probe(2, accept_none, &log), 1);
    c[3] = r.add_destination(probe(3, accept_none, &log), 3);
    EXPECT_TRUE(c[1].set_priority(4));

    struct listed {
        std::uint32_t priority;
        int id;
        ostrel::connection connection;
    };
    const auto list_all = [&r] {
        std::vector<listed> out;
        r.for_each_destination(
            [&](std::uint32_t priority, const ostrel::destination<int>& d, const ostrel::connection& conn) {
                out.push_back(listed{priority, static_cast<const probe&>(d).id(), conn});
            });
        return out;
    };
    const std::vector<listed> all = list_all();
    // Replayed as 1 (4), 2 (1), 3 (3): 3 does not rise past 1 in the heap.
    const std::vector<std::pair<std::uint32_t, int>> expected =
        TypeParam::by_priority ? std::vector<std::pair<std::uint32_t, int>>{{4, 1}, {3, 3}, {1, 2}}
                               : std::vector<std::pair<std::uint32_t, int>>{{4, 1}, {1, 2}, {3, 3}};
    EXPECT_EQ(listing(r), expected);
    ASSERT_EQ(all.size(), 3U);
    for (std::size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(all[k].priority, expected[k].first);
        EXPECT_EQ(all[k].id, expected[k].second);
        EXPECT_EQ(all[k].connection, c[all[k].id]) << "destination " << all[k].id;
    }
    r.route(0);
    EXPECT_EQ(log.asked(), ids(r));

    // The listed connection acts on its destination.
    all.front().connection.disconnect();
    EXPECT_FALSE(c[1].connected());
    EXPECT_EQ(r.size(), 2U);
    // Equal priorities: the order added, under both orders.
    EXPECT_TRUE(c[3].set_priority(1));
    EXPECT_EQ(listing(r), (std::vector<std::pair<std::uint32_t, int>>{{1, 2}, {1, 3}}));
    const std::vector<listed> rest = list_all();
    ASSERT_EQ(rest.size(), 2U);
    EXPECT_EQ(rest[0].connection, c[2]);
    EXPECT_EQ(rest[1].connection, c[3]);
}

} // namespace
