// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel::priority_order: destinations asked by non-increasing priority,
// equal priorities in the order added, whatever is added, removed or
// re-prioritised, from outside or from inside walks.
#include "heap_model.hpp"
#include "probe.hpp"

#include <ostrel/connection>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;
using priority_router = ostrel::router<int, ostrel::priority_order>;

template <typename Router>
std::vector<int> ids(const Router& r)
{
    std::vector<int> out;
    r.for_each_destination(
        [&](std::uint32_t, const ostrel::destination<int>& d) { out.push_back(static_cast<const probe&>(d).id()); });
    return out;
}

// One change to a router of probes, named by id.
struct change {
    enum { add, remove, reprioritise } what;
    int id;
    std::uint32_t priority;
};

struct order_case {
    const char* name;
    std::vector<change> changes;
    std::vector<int> priority_order; // what priority_order asks
    std::vector<int> heap_order;     // what the default order asks, where it differs
};

const std::vector<order_case> order_cases{
    {"equal_priorities_in_the_order_added",
     {{change::add, 1, 1}, {change::add, 2, 1}, {change::add, 3, 3}},
     {3, 1, 2},
     {3, 2, 1}},
    {"ascending_additions_end_descending",
     {{change::add, 1, 0}, {change::add, 2, 1}, {change::add, 3, 2}},
     {3, 2, 1},
     {3, 1, 2}},
    {"raised_above_the_rest",
     {{change::add, 1, 5}, {change::add, 2, 3}, {change::add, 3, 1}, {change::reprioritise, 3, 9}},
     {3, 1, 2},
     {3, 2, 1}},
    {"reprioritised_keeps_its_original_turn_among_equals",
     {{change::add, 1, 2}, {change::add, 2, 5}, {change::add, 3, 2}, {change::reprioritise, 2, 2}},
     {1, 2, 3},
     {1, 2, 3}},
    {"removal_keeps_the_others_relative_order",
     {{change::add, 1, 1}, {change::add, 2, 1}, {change::add, 3, 3}, {change::add, 4, 2}, {change::remove, 3, 0}},
     {4, 1, 2},
     {4, 2, 1}},
    {"the_game_input_chain",
     {{change::add, 1000, 1000},
      {change::add, 950, 950},
      {change::add, 50, 50},
      {change::add, 300, 300},
      {change::add, 100, 100},
      {change::remove, 950, 0}},
     {1000, 300, 100, 50},
     {1000, 100, 300, 50}},
};

class PriorityOrder : public ::testing::TestWithParam<order_case> {};

template <typename Router>
std::vector<int> apply(Router& r, journal& log, const std::vector<change>& changes)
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
            connections[c.id].set_priority(c.priority);
            break;
        }
    }
    log.offers.clear();
    r.route(0);
    EXPECT_EQ(log.asked(), ids(r)) << "the listing shows the order the next element sees";
    return log.asked();
}

TEST_P(PriorityOrder, AsksByPriorityThenInTheOrderAdded)
{
    journal log;
    priority_router by_priority;
    EXPECT_EQ(apply(by_priority, log, GetParam().changes), GetParam().priority_order);
    int_router by_heap;
    EXPECT_EQ(apply(by_heap, log, GetParam().changes), GetParam().heap_order) << "the default order is unchanged";
}

INSTANTIATE_TEST_SUITE_P(Cases, PriorityOrder, ::testing::ValuesIn(order_cases),
                         [](const ::testing::TestParamInfo<order_case>& info) { return std::string(info.param.name); });

// The game's input chain, changed from inside its own handlers: a tooltip
// that removes itself, a dialog and a console added at run time, chat raised
// while it has focus. Every walk after a change sees the strict order.
TEST(PriorityOrderDuringWalks, ChangesFromInsideHandlersApplyWhenTheOutermostWalkEnds)
{
    journal log;
    priority_router r;
    std::map<int, ostrel::connection> c;
    callback_reactor handlers([&](int id, int element) {
        if (id == 950 && element == 1) {
            c[950].disconnect();
            c[900] = r.add_destination(probe(900, accept_none, &log), 900);
            c[50].set_priority(600);
            r.route(2); // nested: still the old set and order, the tooltip gone
        }
        if (id == 1000 && element == 3) {
            c[700] = r.add_destination(probe(700, accept_none, &log), 700);
        }
    });
    c[1000] = r.add_destination(probe(1000, accept_none, &log, &handlers), 1000);
    c[950] = r.add_destination(probe(950, accept_none, &log, &handlers), 950);
    c[50] = r.add_destination(probe(50, accept_none, &log), 50);
    c[300] = r.add_destination(probe(300, accept_none, &log), 300);
    c[100] = r.add_destination(probe(100, accept_none, &log), 100);

    r.route(1);
    EXPECT_EQ(log.asked(), (std::vector<int>{1000, 950, 1000, 300, 100, 50, 300, 100, 50}));
    EXPECT_EQ(ids(r), (std::vector<int>{1000, 900, 50, 300, 100}));
    log.offers.clear();
    r.route(3);
    EXPECT_EQ(log.asked(), (std::vector<int>{1000, 900, 50, 300, 100}));
    EXPECT_EQ(ids(r), (std::vector<int>{1000, 900, 700, 50, 300, 100}));
}

// The listing names each destination's connection, so that a user can tell
// which of their subscriptions sits where.
TEST(ForEachDestination, GivesEachDestinationsConnection)
{
    for (const bool by_priority : {true, false}) {
        journal log;
        priority_router pr;
        int_router hr;
        std::map<int, ostrel::connection> c;
        const auto add = [&](int id, std::uint32_t priority) {
            c[id] = by_priority ? pr.add_destination(probe(id, accept_none, &log), priority)
                                : hr.add_destination(probe(id, accept_none, &log), priority);
        };
        add(1, 1);
        add(2, 1);
        add(3, 3);
        c[1].set_priority(4);
        std::vector<std::pair<int, ostrel::connection>> listed;
        const auto record = [&](std::uint32_t, const ostrel::destination<int>& d, const ostrel::connection& conn) {
            listed.emplace_back(static_cast<const probe&>(d).id(), conn);
        };
        if (by_priority) {
            pr.for_each_destination(record);
        } else {
            hr.for_each_destination(record);
        }
        ASSERT_EQ(listed.size(), 3U);
        for (const auto& [id, conn] : listed) {
            EXPECT_EQ(conn, c[id]) << "destination " << id;
        }
        listed.front().second.disconnect();
        EXPECT_FALSE(c[listed.front().first].connected());
    }
}

// Random adds, removals and changes of priority, outside walks, against the
// model: the listing and the order asked agree with it after every change.
TEST(PriorityOrderAgainstTheModel, RandomChangesOutsideWalks)
{
    std::mt19937 random(20261213);
    for (int round = 0; round < 200; ++round) {
        journal log;
        priority_router r;
        heap_model model(true);
        std::map<int, ostrel::connection> c;
        int next = 1;
        for (int step = 0; step < 40; ++step) {
            const unsigned pick = random() % 4;
            const auto priority = static_cast<std::uint32_t>(random() % 5);
            const int victim = 1 + static_cast<int>(random() % static_cast<unsigned>(next));
            if (pick <= 1 || next == 1) {
                c[next] = r.add_destination(probe(next, accept_none, &log), priority);
                model.add(next, priority, accept_none);
                ++next;
            } else if (pick == 2) {
                c[victim].disconnect();
                model.remove(victim);
            } else {
                c[victim].set_priority(priority);
                model.set_priority(victim, priority);
            }
            ASSERT_EQ(ids(r), model.order()) << "round " << round << " step " << step;
            ASSERT_EQ(r.size(), model.size());
        }
    }
}

} // namespace
