// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Connections: disconnecting and re-prioritising a destination, scoped
// connections, connections that outlive their destination or router, the
// same changes made from inside walks at any depth, and the order the
// destinations are asked in afterwards, which is that of replaying the
// additions.
#include "heap_model.hpp"
#include "probe.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

class Connections : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

std::vector<int> order(const int_router& r)
{
    std::vector<int> ids;
    r.for_each_destination(
        [&](std::uint32_t, const ostrel::destination<int>& d) { ids.push_back(static_cast<const probe&>(d).id()); });
    return ids;
}

// --- The connection itself ----------------------------------------------

TEST_F(Connections, DisconnectRemovesTheDestinationAndDeletesItsCopyAtOnce)
{
    journal log;
    int_router r;
    const ostrel::connection a = r.add_destination(probe(1, accept_all, &log), 2);
    const ostrel::connection b = r.add_destination(probe(2, accept_all, &log), 1);
    EXPECT_TRUE(a.connected());
    a.disconnect();
    EXPECT_FALSE(a.connected());
    EXPECT_TRUE(b.connected());
    EXPECT_EQ(log.live, 1);
    EXPECT_EQ(r.size(), 1U);
    r.route(0);
    EXPECT_EQ(log.asked(), (std::vector<int>{2}));

    a.disconnect(); // a second disconnect does nothing
    EXPECT_FALSE(a.set_priority(5));
    EXPECT_EQ(r.size(), 1U);
    EXPECT_TRUE(b.set_priority(5));
    EXPECT_TRUE(b.connected());
}

TEST_F(Connections, CopiesCompareEqualAndActOnTheSameDestination)
{
    journal log;
    int_router r;
    const ostrel::connection a = r.add_destination(probe(1, accept_all, &log), 1);
    const ostrel::connection b = r.add_destination(probe(2, accept_all, &log), 1);
    ostrel::connection copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_NE(a, b);
    EXPECT_TRUE((a < b) != (b < a));
    EXPECT_FALSE(a < copy);
    EXPECT_EQ(ostrel::connection(), ostrel::connection());
    EXPECT_NE(ostrel::connection(), a);

    copy.disconnect();
    EXPECT_FALSE(a.connected());
    EXPECT_EQ(copy, a) << "still the same destination, now gone";
    const ostrel::connection moved = std::move(copy);
    EXPECT_EQ(moved, a);
    EXPECT_FALSE(copy.connected()); // NOLINT(bugprone-use-after-move): a moved-from connection is inert
}

// Both inert and holding nothing: they compare equal like two default ones.
TEST_F(Connections, AMovedFromConnectionComparesEqualToADefaultOne)
{
    journal log;
    int_router r;
    ostrel::connection a = r.add_destination(probe(1, accept_all, &log), 1);
    ostrel::connection b = a;
    const ostrel::connection taken = std::move(a);
    ostrel::connection assigned;
    assigned = std::move(b);
    EXPECT_EQ(taken, assigned);
    // A moved-from connection is documented as inert.
    EXPECT_EQ(a, ostrel::connection()); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(b, ostrel::connection()); // NOLINT(bugprone-use-after-move)
}

TEST_F(Connections, ADefaultConstructedConnectionIsInert)
{
    const ostrel::connection c;
    EXPECT_FALSE(c.connected());
    c.disconnect();
    EXPECT_FALSE(c.set_priority(1));
}

struct inert_case {
    const char* name;
    std::function<void(std::unique_ptr<int_router>&, const ostrel::connection&)> end;
};

void PrintTo(const inert_case& c, std::ostream* os)
{
    *os << c.name;
}

const inert_case inert_cases[] = {
    {"after_disconnect", [](std::unique_ptr<int_router>&, const ostrel::connection& c) { c.disconnect(); }},
    {"after_clear", [](std::unique_ptr<int_router>& r, const ostrel::connection&) { r->clear(); }},
    {"after_the_router_is_destroyed", [](std::unique_ptr<int_router>& r, const ostrel::connection&) { r.reset(); }},
    {"after_the_router_is_assigned_over",
     [](std::unique_ptr<int_router>& r, const ostrel::connection&) { *r = int_router(); }},
};

class InertConnection : public Connections, public ::testing::WithParamInterface<inert_case> {};

TEST_P(InertConnection, DoesNothingAndReportsNotConnected)
{
    journal log;
    auto r = std::make_unique<int_router>();
    const ostrel::connection c = r->add_destination(probe(1, accept_all, &log), 1);
    const ostrel::scoped_connection scoped(r->add_destination(probe(2, accept_all, &log), 1));
    GetParam().end(r, c);

    EXPECT_FALSE(c.connected());
    EXPECT_FALSE(c.set_priority(7));
    c.disconnect();
    c.disconnect();
    EXPECT_EQ(log.destroyed(1), 2) << "the temporary and the router's copy, once each";
    if (r) {
        r->add_destination(probe(3, accept_all, &log), 1);
        EXPECT_TRUE(r->route(0));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InertConnection, ::testing::ValuesIn(inert_cases),
                         [](const ::testing::TestParamInfo<inert_case>& info) { return info.param.name; });

TEST_F(Connections, AScopedConnectionDisconnectsWhenItGoesOrIsAssignedOver)
{
    journal log;
    int_router r;
    {
        const ostrel::scoped_connection scoped = r.add_destination(probe(1, accept_all, &log), 1);
        EXPECT_TRUE(scoped.connected());
        EXPECT_EQ(r.size(), 1U);
    }
    EXPECT_TRUE(r.empty());

    ostrel::scoped_connection held(r.add_destination(probe(2, accept_all, &log), 1));
    const ostrel::connection second = held.get();
    held = ostrel::scoped_connection(r.add_destination(probe(3, accept_all, &log), 1));
    EXPECT_FALSE(second.connected()) << "assigning over disconnects the one held before";
    EXPECT_TRUE(held.connected());
    EXPECT_TRUE(held.set_priority(4));

    ostrel::scoped_connection other(std::move(held));
    EXPECT_FALSE(held.connected()); // NOLINT(bugprone-use-after-move): moved-from holds nothing
    EXPECT_TRUE(other.connected());
    held = std::move(other); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(held.connected()) << "moving into a moved-from scoped connection disconnects nothing";

    const ostrel::connection kept = held.release();
    EXPECT_FALSE(held.connected());
    {
        const ostrel::scoped_connection empty(std::move(held));
    }
    EXPECT_TRUE(kept.connected()) << "release hands the connection back without disconnecting";
    held.disconnect();
    EXPECT_EQ(r.size(), 1U);
}

// --- Changes during walks -----------------------------------------------

struct walk_case {
    const char* name;
    std::vector<trigger> triggers;
    trace during;   // the offers of the walk that makes the change
    trace after;    // the offers of the next element
    long remaining; // destinations left
};

void PrintTo(const walk_case& c, std::ostream* os)
{
    *os << c.name;
}

const trace plain_order{{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}};

const walk_case walk_cases[] = {
    {"disconnect_ahead_at_depth_one",
     {{1, unaccepted, {disconnect_action(3)}}},
     {{1, 9}, {2, 9}, {twin_default, 9}},
     {{1, 9}, {2, 9}, {twin_default, 9}},
     2},
    {"disconnect_behind_at_depth_one",
     {{3, unaccepted, {disconnect_action(1)}}},
     plain_order,
     {{2, 9}, {3, 9}, {twin_default, 9}},
     2},
    {"a_destination_disconnects_itself",
     {{2, unaccepted, {disconnect_action(2)}}},
     plain_order,
     {{1, 9}, {3, 9}, {twin_default, 9}},
     2},
    {"disconnect_in_a_nested_walk_hides_it_from_the_outer_walk",
     {{1, unaccepted, {route_action(8)}}, {1, 8, {disconnect_action(3)}}},
     {{1, 9}, {1, 8}, {2, 8}, {twin_default, 8}, {2, 9}, {twin_default, 9}},
     {{1, 9}, {2, 9}, {twin_default, 9}},
     2},
    {"disconnect_two_levels_deep",
     {{1, unaccepted, {route_action(8)}},
      {2, 8, {route_action(7)}},
      {2, 7, {disconnect_action(2), disconnect_action(3)}}},
     {{1, 9}, {1, 8}, {2, 8}, {1, 7}, {2, 7}, {twin_default, 7}, {twin_default, 8}, {twin_default, 9}},
     {{1, 9}, {twin_default, 9}},
     1},
    {"dropping_a_scoped_connection_during_a_walk",
     {{1, unaccepted, {drop_scoped_action(2)}}},
     {{1, 9}, {3, 9}, {twin_default, 9}},
     {{1, 9}, {3, 9}, {twin_default, 9}},
     2},
    {"a_priority_changed_during_a_walk_waits_for_it_to_end",
     {{1, unaccepted, {priority_action(3, 100)}}},
     plain_order,
     // 1 at 5, 2 at 3, 3 at 100 replayed: 3 rises past 1, whose child 2 stays.
     {{3, 9}, {2, 9}, {1, 9}, {twin_default, 9}},
     3},
    {"a_priority_changed_in_a_nested_walk_waits_for_the_outermost",
     {{1, unaccepted, {route_action(8)}}, {2, 8, {priority_action(3, 100)}}},
     {{1, 9}, {1, 8}, {2, 8}, {3, 8}, {twin_default, 8}, {2, 9}, {3, 9}, {twin_default, 9}},
     {{3, 9}, {2, 9}, {1, 9}, {twin_default, 9}},
     3},
    {"re_prioritised_then_disconnected_in_the_same_walk",
     {{1, unaccepted, {priority_action(3, 100), disconnect_action(3)}}},
     {{1, 9}, {2, 9}, {twin_default, 9}},
     {{1, 9}, {2, 9}, {twin_default, 9}},
     2},
    {"an_addition_disconnected_before_it_joins",
     {{1, unaccepted, {add_action(50, 100, accept_none), disconnect_action(50)}}},
     plain_order,
     plain_order,
     3},
    {"an_addition_re_prioritised_before_it_joins",
     {{1, unaccepted, {add_action(50, 100, accept_none), priority_action(50, 0)}}},
     plain_order,
     {{1, 9}, {2, 9}, {3, 9}, {50, 9}, {twin_default, 9}},
     4},
    {"clear_in_a_nested_walk",
     {{1, unaccepted, {route_action(8)}}, {1, 8, {clear_action(), add_action(50, 1, accept_none)}}},
     {{1, 9}, {1, 8}, {twin_default, 8}, {twin_default, 9}},
     {{50, 9}, {twin_default, 9}},
     1},
};

class ChangesDuringAWalk : public Connections, public ::testing::WithParamInterface<walk_case> {};

TEST_P(ChangesDuringAWalk, FollowTheHandWorkedOffersAndTheModel)
{
    const walk_case& c = GetParam();
    script s;
    for (const trigger& t : c.triggers) {
        s.when(t.id, t.element, t.actions);
    }
    auto t = three_destination_twin(s);
    const twin::outcome during = t->route(unaccepted);
    EXPECT_EQ(during.actual, c.during) << "the router";
    EXPECT_EQ(during.expected, c.during) << "the model";
    EXPECT_EQ(probe_census().live(), t->destinations()) << "the copies removed are gone once the walk is over";
    const twin::outcome after = t->route(unaccepted);
    EXPECT_EQ(after.actual, c.after) << "the router";
    EXPECT_EQ(after.expected, c.after) << "the model";
    EXPECT_EQ(static_cast<long>(t->r.size()), c.remaining);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangesDuringAWalk, ::testing::ValuesIn(walk_cases),
                         [](const ::testing::TestParamInfo<walk_case>& info) { return info.param.name; });

TEST_F(Connections, ACopyDisconnectedInANestedWalkIsDeletedWhenTheOutermostWalkEnds)
{
    journal log;
    int_router r;
    std::vector<ostrel::connection> c(4);
    long live_after_nested = -1;
    long destroyed_in_walk = -1;
    callback_reactor hook([&](int id, int element) {
        if (id == 1 && element == 0) {
            r.route(1); // nested
            live_after_nested = log.live;
            destroyed_in_walk = static_cast<long>(log.destruction_order.size());
        } else if (id == 2 && element == 1) {
            c[2].disconnect(); // itself
            c[3].disconnect();
            EXPECT_FALSE(c[2].connected());
            EXPECT_EQ(r.size(), 1U);
        }
    });
    c[1] = r.add_destination(probe(1, accept_none, &log, &hook), 3);
    c[2] = r.add_destination(probe(2, accept_none, &log, &hook), 2);
    c[3] = r.add_destination(probe(3, accept_none, &log, &hook), 1);
    log.destruction_order.clear(); // the temporaries

    r.route(0);
    EXPECT_EQ(log.offers, (trace{{1, 0}, {1, 1}, {2, 1}}));
    EXPECT_EQ(live_after_nested, 3);
    EXPECT_EQ(destroyed_in_walk, 0);
    EXPECT_EQ(log.destruction_order, (std::vector<int>{3, 2}));
    EXPECT_EQ(order(r), (std::vector<int>{1}));
}

// --- Destructors that call back -----------------------------------------

// Disconnects another destination when it is destroyed.
class disconnects_on_destruction : public ostrel::destination<int> {
public:
    disconnects_on_destruction(const ostrel::connection* victim_, std::vector<int>* deaths_, int id_)
        : victim(victim_), deaths(deaths_), id(id_)
    {
    }
    disconnects_on_destruction(const disconnects_on_destruction&) = default;
    disconnects_on_destruction& operator=(const disconnects_on_destruction&) = delete;
    ~disconnects_on_destruction() override
    {
        if (armed) {
            deaths->push_back(id);
            victim->disconnect();
        }
    }
    bool distribute(const int&) override { return false; }
    void arm() { armed = true; }

private:
    const ostrel::connection* victim;
    std::vector<int>* deaths;
    int id;
    bool armed = false;
};

struct destructor_case {
    const char* name;
    std::function<void(int_router&, const ostrel::connection& killer, const ostrel::connection& victim)> act;
};

void PrintTo(const destructor_case& c, std::ostream* os)
{
    *os << c.name;
}

const destructor_case destructor_cases[] = {
    {"disconnect", [](int_router&, const ostrel::connection& k, const ostrel::connection&) { k.disconnect(); }},
    {"clear", [](int_router& r, const ostrel::connection&, const ostrel::connection&) { r.clear(); }},
    {"disconnect_during_a_walk",
     [](int_router& r, const ostrel::connection& k, const ostrel::connection&) {
         r.add_destination(
             [&](const int&) {
                 k.disconnect();
                 return false;
             },
             100);
         r.route(0);
     }},
    {"clear_during_a_walk",
     [](int_router& r, const ostrel::connection&, const ostrel::connection&) {
         r.add_destination(
             [&](const int&) {
                 r.clear();
                 return false;
             },
             100);
         r.route(0);
     }},
};

class DestructorCallingBack : public Connections, public ::testing::WithParamInterface<destructor_case> {};

TEST_P(DestructorCallingBack, ADestructorThatDisconnectsAnotherDestinationFindsTheRouterInOrder)
{
    journal log;
    int_router r;
    std::vector<int> deaths;
    ostrel::connection victim;
    r.add_destination(probe(1, accept_none, &log), 4);
    ostrel::connection killer = [&] {
        disconnects_on_destruction d(&victim, &deaths, 7);
        const ostrel::connection c = r.add_destination(d, 3);
        return c;
    }();
    victim = r.add_destination(probe(2, accept_none, &log), 2);
    r.add_destination(probe(3, accept_none, &log), 1);
    // Arm the router's copy only: the caller's object is gone already.
    r.for_each_destination([](std::uint32_t priority, const ostrel::destination<int>& d) {
        if (priority == 3) {
            const_cast<disconnects_on_destruction&>(static_cast<const disconnects_on_destruction&>(d)).arm();
        }
    });

    GetParam().act(r, killer, victim);
    EXPECT_EQ(deaths, (std::vector<int>{7}));
    EXPECT_FALSE(victim.connected());
    EXPECT_FALSE(killer.connected());
    log.offers.clear();
    r.route(0);
    EXPECT_EQ(log.offers.size(), r.empty() ? 0U : 2U);
    if (!r.empty()) {
        std::vector<int> asked = log.asked();
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<int>{1, 3}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DestructorCallingBack, ::testing::ValuesIn(destructor_cases),
                         [](const ::testing::TestParamInfo<destructor_case>& info) { return info.param.name; });

// --- The order after changes --------------------------------------------

struct order_case {
    const char* name;
    std::vector<std::pair<int, std::uint32_t>> additions; // id and priority, in order
    int changed;                                          // the id removed or re-prioritised
    bool removed;                                         // otherwise re-prioritised
    std::uint32_t priority;                               // the new priority
    std::vector<int> before;
    std::vector<int> after;
};

void PrintTo(const order_case& c, std::ostream* os)
{
    *os << c.name;
}

// A5 B3 C4 D1 E5 pushed in that order: A E C D B.
const std::vector<std::pair<int, std::uint32_t>> five{{'A', 5}, {'B', 3}, {'C', 4}, {'D', 1}, {'E', 5}};
const std::vector<int> five_order{'A', 'E', 'C', 'D', 'B'};

const order_case order_cases[] = {
    // Replaying B3 C4 D1 E5 gives E C D B; moving the last slot to the root
    // and sifting it down would give E B C D.
    {"removing_the_root_replays_the_rest", five, 'A', true, 0, five_order, {'E', 'C', 'D', 'B'}},
    // A5 C4 D1 E5: E rises past C, not past A.
    {"removing_a_leaf", five, 'B', true, 0, five_order, {'A', 'E', 'D', 'C'}},
    {"removing_the_first_of_a_tie", five, 'E', true, 0, five_order, {'A', 'B', 'C', 'D'}},
    {"removing_the_first_of_equals",
     {{'A', 1}, {'B', 1}, {'C', 1}, {'D', 1}},
     'A',
     true,
     0,
     {'A', 'B', 'C', 'D'},
     {'B', 'C', 'D'}},
    // A5 B3 C4 D9 E5: D rises to the root past B and A.
    {"raising_a_priority_replays_it_at_its_turn", five, 'D', false, 9, five_order, {'D', 'A', 'C', 'B', 'E'}},
    // A5 B3 C4 D1 E0: no move at all.
    {"lowering_a_priority", five, 'E', false, 0, five_order, {'A', 'B', 'C', 'D', 'E'}},
    // A2 B3 C4 D1 E5: B over A, C over B, E over A then C.
    {"lowering_the_root", five, 'A', false, 2, five_order, {'E', 'C', 'B', 'D', 'A'}},
    {"the_same_priority_changes_nothing", five, 'C', false, 4, five_order, five_order},
    {"an_equal_priority_to_a_later_one_keeps_the_earlier_first",
     {{'A', 1}, {'B', 2}, {'C', 3}},
     'A',
     false,
     3,
     {'C', 'A', 'B'},
     {'A', 'B', 'C'}},
};

class OrderAfterAChange : public Connections, public ::testing::WithParamInterface<order_case> {};

TEST_P(OrderAfterAChange, IsThatOfReplayingTheAdditions)
{
    const order_case& c = GetParam();
    journal log;
    int_router r;
    heap_model model;
    ostrel::connection changed;
    for (const auto& a : c.additions) {
        const ostrel::connection conn = r.add_destination(probe(a.first, accept_none, &log), a.second);
        model.add(a.first, a.second, accept_none);
        if (a.first == c.changed) {
            changed = conn;
        }
    }
    EXPECT_EQ(order(r), c.before) << "push-heap order before the change";
    EXPECT_EQ(model.order(), c.before) << "the model";

    if (c.removed) {
        changed.disconnect();
        model.remove(c.changed);
    } else {
        EXPECT_TRUE(changed.set_priority(c.priority));
        model.set_priority(c.changed, c.priority);
    }
    EXPECT_EQ(order(r), c.after) << "the router's listing";
    EXPECT_EQ(model.order(), c.after) << "the model";
    r.route(0);
    EXPECT_EQ(log.asked(), c.after) << "the order an element is offered in";
}

INSTANTIATE_TEST_SUITE_P(Cases, OrderAfterAChange, ::testing::ValuesIn(order_cases),
                         [](const ::testing::TestParamInfo<order_case>& info) { return info.param.name; });

TEST_F(Connections, TheOrderAfterRandomChangesIsThatOfTheModel)
{
    std::mt19937 rng(0xC0FFEEU);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        journal log;
        int_router r;
        heap_model model;
        std::vector<ostrel::connection> connections;
        for (int op = 0; op < 60; ++op) {
            const int choice = below(10);
            const auto priority = static_cast<std::uint32_t>(below(4)); // many ties
            if (choice < 5 || connections.empty()) {
                const int id = static_cast<int>(connections.size());
                connections.push_back(r.add_destination(probe(id, accept_none, &log), priority));
                model.add(id, priority, accept_none);
            } else if (choice < 7) {
                const int id = below(static_cast<int>(connections.size()));
                connections[static_cast<std::size_t>(id)].disconnect();
                model.remove(id);
            } else {
                const int id = below(static_cast<int>(connections.size()));
                EXPECT_EQ(connections[static_cast<std::size_t>(id)].set_priority(priority),
                          model.set_priority(id, priority));
            }
            ASSERT_EQ(order(r), model.order()) << "operation " << op;
            ASSERT_EQ(r.size(), model.size());
        }
        log.offers.clear();
        r.route(0);
        EXPECT_EQ(log.asked(), model.order());
    }
}

// --- Exceptions ---------------------------------------------------------

TEST_F(Connections, AThrowingCallablePropagatesAndTheRouterStaysUsable)
{
    std::vector<int> taken;
    int_router r;
    r.add_destination(
        [](const int& e) {
            if (e == 13) {
                throw std::string("unlucky");
            }
            return false;
        },
        2);
    const ostrel::connection c = r.add_destination(
        [&](const int& e) {
            taken.push_back(e);
            return true;
        },
        1);

    EXPECT_THROW(r.route(13), std::string);
    EXPECT_TRUE(r.route(1));
    const std::vector<int> range{2, 3, 13, 4};
    EXPECT_THROW(r.distribute(range.begin(), range.end()), std::string);
    EXPECT_EQ(taken, (std::vector<int>{1, 2, 3})) << "the elements before the throw are routed";
    EXPECT_EQ(r.distribute(range.begin() + 3, range.end()), 1U);
    c.disconnect();
    EXPECT_FALSE(r.route(5));
}

TEST_F(Connections, AnExceptionAfterADisconnectionDuringTheWalkStillSettlesIt)
{
    script s;
    s.when(1, unaccepted, {disconnect_action(3), priority_action(2, 100), raise_action()});
    auto t = three_destination_twin(s);
    const twin::outcome during = t->route(unaccepted);
    EXPECT_TRUE(during.actual_threw);
    EXPECT_TRUE(during.expected_threw);
    EXPECT_EQ(probe_census().live(), t->destinations());
    const twin::outcome after = t->route(unaccepted);
    EXPECT_EQ(after.actual, (trace{{2, 9}, {1, 9}, {twin_default, 9}}));
    EXPECT_EQ(after.expected, after.actual);
}

} // namespace
