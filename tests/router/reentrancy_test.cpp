// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Destinations that call back into the router that is walking: additions,
// disconnections, changes of priority, clear, a new default (the running
// default replacing itself included), reset_default and nested walks; and
// destructors of destinations that call back while the router deletes them. Each case states the exact offers by hand
// and checks that the model predicts the same; the sanitizer build checks that none of it touches freed or moved
// memory.
#include "probe.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

class Reentrancy : public ::testing::Test {
protected:
    // Routes `element` and checks the offers, the exception and the number
    // of destination copies alive against the hand-written expectation and
    // against the model.
    static void expect_route(twin& t, int element, const trace& by_hand, bool throws = false)
    {
        // Runs the element through both the router and its model; each side yields its trace of
        // offers and whether it threw.
        const twin::outcome o = t.route(element);
        EXPECT_EQ(o.actual, by_hand) << "the router, element " << element;
        EXPECT_EQ(o.expected, by_hand) << "the model, element " << element;
        EXPECT_EQ(o.actual_threw, throws);
        EXPECT_EQ(o.expected_threw, throws);
        // Once the walk is over, the probes alive must be exactly the router's destinations; a
        // removed copy still waiting to be deleted would push the count higher.
        EXPECT_EQ(probe_census().live(), t.destinations());
    }

    void TearDown() override
    {
        // Every copy the routers made is gone, each exactly once.
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

// --- Additions ----------------------------------------------------------

// Nine newcomers of rising priority, all above the existing ones: enough to
// grow the vector twice while the walk is on and to reorder the heap.
std::vector<action> nine_newcomers()
{
    // Ids 11 to 19 get priorities 100 to 108, so 19 ranks above every other destination.
    std::vector<action> adds;
    for (int i = 0; i < 9; ++i) {
        adds.push_back(add_action(11 + i, 100 + static_cast<std::uint32_t>(i), accept_none));
    }
    return adds;
}

class AdditionsDuringAWalk : public Reentrancy, public ::testing::WithParamInterface<int> {};

TEST_P(AdditionsDuringAWalk, JoinFromTheNextElementAndLeaveTheCurrentOrderAlone)
{
    // The adder is destination 1, destination 3 or the default, so the additions happen at the
    // start of the walk, at its last destination or after every destination has been asked.
    const int adder = GetParam();
    script s;
    s.when(adder, unaccepted, nine_newcomers());
    auto t = three_destination_twin(s);

    // The walk that makes the additions still offers the element only to the original three and
    // the default.
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}});

    // The next element meets the newcomers in push-heap order, the highest first.
    const twin::outcome next = t->route(unaccepted);
    EXPECT_EQ(next.actual, next.expected);
    // Three originals, nine newcomers and the default: every destination refuses element 9.
    ASSERT_EQ(next.actual.size(), 3U + 9U + 1U);
    EXPECT_EQ(next.actual.front(), (step{19, 9}));
    EXPECT_EQ(next.actual.back(), (step{twin_default, 9}));
}

INSTANTIATE_TEST_SUITE_P(ByTheFirstTheLastAndTheDefault, AdditionsDuringAWalk, ::testing::Values(1, 3, twin_default));

TEST_F(Reentrancy, AdditionsMadeDuringAWalkJoinBeforeLaterOnes)
{
    script s;
    s.when(1, unaccepted, {add_action(50, 100, accept_none)});
    auto t = three_destination_twin(s);

    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}});
    // 50 waits aside; the next addition takes it into the heap first, so
    // that the equal priority leaves 50 in front of 60.
    t->add(60, 100, accept_none);
    // Storage 1, 2, 3 plus 50 at priority 100 sifts 50 up past 2 and then 1, giving 50, 1, 3, 2.
    // Pushing 60 at 100 then swaps it with 1 and stops at the equal 50, giving 50, 60, 3, 2, 1.
    expect_route(*t, unaccepted, {{50, 9}, {60, 9}, {3, 9}, {2, 9}, {1, 9}, {twin_default, 9}});
}

TEST_F(Reentrancy, AdditionsInNestedWalksWaitForTheOutermostWalkToEnd)
{
    script s;
    // Destination 1, on element 9, routes 2 and then 3. The nested walk of 2 stops at destination
    // 2 and that of 3 at destination 3.
    s.when(1, unaccepted, {route_action(2), route_action(3)});
    s.when(2, 2, {add_action(50, 50, accept_all)});
    auto t = three_destination_twin(s);

    // The second nested walk does not see the newcomer either.
    expect_route(*t, unaccepted, {{1, 9}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}, {2, 9}, {3, 9}, {twin_default, 9}});
    // 50 joins at priority 50, ahead of the three, and accepts everything, so it alone is asked.
    expect_route(*t, unaccepted, {{50, 9}});
}

TEST_F(Reentrancy, NestedWalkOfTheSameElementRunsToTheDefaultInsideTheOuterWalk)
{
    script s;
    s.when(1, unaccepted, {route_action(unaccepted)});
    auto t = three_destination_twin(s);

    // The inner walk of the same element runs through 1, 2, 3 and the default. The outer walk then
    // resumes at 2, so the default is offered 9 twice.
    expect_route(*t, unaccepted,
                 {{1, 9}, {1, 9}, {2, 9}, {3, 9}, {twin_default, 9}, {2, 9}, {3, 9}, {twin_default, 9}});
}

// --- Defaults -----------------------------------------------------------

TEST_F(Reentrancy, DefaultSetDuringAWalkTakesTheCurrentElement)
{
    script s;
    // The nested walk shows that the new default is in place at once.
    s.when(2, unaccepted, {default_action(41, accept_none), route_action(8)});
    auto t = three_destination_twin(s);

    // 2 sets default 41 and routes 8 nested, and 8 already ends at 41. The outer walk then resumes
    // at 3 and also ends at 41 rather than at the old default.
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {1, 8}, {2, 8}, {3, 8}, {41, 8}, {3, 9}, {41, 9}});
    // Destination 3 accepts element 3, so no default is reached.
    expect_route(*t, 3, {{1, 3}, {2, 3}, {3, 3}});
}

TEST_F(Reentrancy, DefaultReplacingItselfFinishesItsCallFirst)
{
    script s;
    s.when(twin_default, unaccepted, {default_action(41, accept_none), route_action(8)});
    auto t = three_destination_twin(s);

    // The old default finishes its own call, including the nested route of 8, which already
    // reaches 41.
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}, {1, 8}, {2, 8}, {3, 8}, {41, 8}});
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {41, 9}});
}

TEST_F(Reentrancy, DefaultReplacedTwiceDuringItsCallKeepsOnlyTheLast)
{
    script s;
    s.when(twin_default, unaccepted, {default_action(41, accept_none), default_action(42, accept_none)});
    auto t = three_destination_twin(s);

    // 41 is replaced before it is offered anything.
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}});
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {42, 9}});
}

TEST_F(Reentrancy, NestedDefaultReplacingItselfInBothWalks)
{
    script s;
    // The default re-enters with 8; in the nested walk it is offered 8 and
    // replaces itself; back in the outer call it replaces its successor.
    s.when(twin_default, unaccepted, {route_action(8), default_action(43, accept_none)});
    s.when(twin_default, 8, {default_action(41, accept_none)});
    auto t = three_destination_twin(s);

    // In the nested walk the old default still answers 8 and sets 41. Back in its outer call it
    // sets 43, so 41 is never offered anything.
    expect_route(*t, unaccepted,
                 {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}, {1, 8}, {2, 8}, {3, 8}, {twin_default, 8}});
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {43, 9}});
}

TEST_F(Reentrancy, DefaultsReplacedDuringAWalkAreReleasedWhenItEnds)
{
    int_router r;
    long during_other = -1;
    long during_own = -1;
    callback_reactor hook([&](int id, int element) {
        if (element != unaccepted) {
            return;
        }
        // Each reaction measures the net change its set_default makes: one copy added and none
        // released means the replaced default survives for now.
        const long before = probe_census().live();
        if (id == 1) {
            // Destination 1 replaces the default while that default is not running.
            r.set_default(probe(41, accept_none, nullptr, &hook));
            during_other = probe_census().live() - before;
        } else if (id == 41) {
            r.set_default(probe(42, accept_none));
            during_own = probe_census().live() - before;
        }
    });
    r.add_destination(probe(1, accept_none, nullptr, &hook), 1);
    r.set_default(probe(twin_default, accept_none));
    const int element = unaccepted;

    r.distribute(&element); // 1 replaces the idle default 40, then 41 replaces itself
    EXPECT_EQ(during_other, 1) << "40 kept until the walk ends";
    EXPECT_EQ(during_own, 1) << "41 kept while its call runs";
    EXPECT_EQ(probe_census().live(), 2) << "1 and 42: the walk is over";
}

// --- Exceptions in re-entrant walks -------------------------------------

TEST_F(Reentrancy, ExceptionEndsTheWalkButTheAdditionsStillJoin)
{
    script s;
    s.when(1, unaccepted, {add_action(50, 50, accept_all)});
    s.when(2, unaccepted, {raise_action()});
    auto t = three_destination_twin(s);

    // 2 throws on element 9, so neither 3 nor the default is asked, and both sides report the
    // exception.
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}}, true);
    // The 50 added before the throw has joined and accepts everything.
    expect_route(*t, unaccepted, {{50, 9}});
}

TEST_F(Reentrancy, NestedWalkThatThrowsCanBeCaughtAndTheOuterWalkGoesOn)
{
    script s;
    s.when(1, unaccepted, {guarded_route_action(2)});
    s.when(2, 2, {add_action(50, 50, accept_all), raise_action()});
    auto t = three_destination_twin(s);

    // The nested walk of 2 ends at destination 2 with the throw, which destination 1's guard
    // catches. The outer walk then goes on to 2, 3 and the default.
    expect_route(*t, unaccepted, {{1, 9}, {1, 2}, {2, 2}, {2, 9}, {3, 9}, {twin_default, 9}});
    expect_route(*t, unaccepted, {{50, 9}});
}

TEST_F(Reentrancy, NestedWalkThatThrowsEndsTheOuterWalkToo)
{
    script s;
    s.when(1, unaccepted, {route_action(2)});
    s.when(2, 2, {add_action(50, 50, accept_all), raise_action()});
    auto t = three_destination_twin(s);

    // Without the guard, the exception leaves the nested walk, then destination 1's call, and ends
    // the outer walk right after the nested offers.
    expect_route(*t, unaccepted, {{1, 9}, {1, 2}, {2, 2}}, true);
    expect_route(*t, unaccepted, {{50, 9}});
}

// --- clear and reset_default during a walk ------------------------------

// Calls `act` on its first offer of any element.
class once : public reactor {
public:
    template <typename F>
    explicit once(F f) : act(std::move(f))
    {
    }
    void on_offer(int id, int element) override
    {
        // done is set before act runs, so an act that routes again and comes back to this reactor
        // does nothing the second time.
        if (!done) {
            done = true;
            act(id, element);
        }
    }

private:
    std::function<void(int, int)> act;
    bool done = false;
};

TEST_F(Reentrancy, ClearDuringAWalkStopsItAtOnceAndDeletesTheCopiesWhenTheOutermostWalkEnds)
{
    journal log;
    int_router r;
    long live_inside = -1;
    once nested([&](int, int) {
        r.clear();
        live_inside = log.live;
    });
    once outer([&](int, int) { r.route(1); });
    // Destination 1 reacts through outer and 2 through nested; with priorities 3, 2 and 1 they are
    // asked in the order 1, 2, 3.
    r.add_destination(probe(1, accept_none, &log, &outer), 3);
    r.add_destination(probe(2, accept_none, &log, &nested), 2);
    r.add_destination(probe(3, accept_none, &log), 1);
    r.set_default(probe(9, accept_none, &log));
    log.destruction_order.clear(); // the temporaries

    EXPECT_FALSE(r.route(0));
    // 1 re-enters with element 1; 2 clears; neither walk asks 3, both reach the default.
    EXPECT_EQ(log.offers, (trace{{1, 0}, {1, 1}, {2, 1}, {9, 1}, {9, 0}}));
    EXPECT_EQ(live_inside, 4) << "the copies live on until the outermost walk ends";
    EXPECT_EQ(log.live, 1);
    // Once the outer walk returns, the three destination copies are deleted in the order 3, 2, 1
    // and the default's copy stays.
    EXPECT_EQ(log.destruction_order, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(r.empty());
}

TEST_F(Reentrancy, ResetDefaultDuringAWalkDropsTheElementAndDeletesTheOldDefaultWhenTheWalkEnds)
{
    journal log;
    int_router r;
    long live_inside = -1;
    once resetter([&](int, int) {
        r.reset_default();
        live_inside = log.live;
    });
    r.add_destination(probe(1, accept_none, &log, &resetter), 1);
    r.set_default(probe(9, accept_none, &log));
    log.destruction_order.clear(); // the temporaries

    EXPECT_FALSE(r.route(0));
    // Once the default is gone, only destination 1 is asked and the element is dropped.
    EXPECT_EQ(log.asked(), (std::vector<int>{1}));
    // While the walk runs, the old default's copy is still alive beside destination 1.
    EXPECT_EQ(live_inside, 2);
    EXPECT_EQ(log.destroyed(9), 1);
    EXPECT_FALSE(r.has_default());
}

TEST_F(Reentrancy, TheDefaultMayResetItself)
{
    journal log;
    int_router r;
    once resetter([&](int, int) { r.reset_default(); });
    r.set_default(probe(9, accept_none, &log, &resetter));
    log.destruction_order.clear(); // the temporary
    const std::vector<int> elements{1, 2};
    // The default resets itself on its first offer, so element 1 reaches it and element 2 finds no
    // default; the default's answer never counts, hence 0.
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 0U);
    EXPECT_EQ(log.asked(), (std::vector<int>{9})) << "the second element is dropped";
    EXPECT_EQ(log.destroyed(9), 1);
}

// --- Disconnections, changes of priority and clear during walks ---------

// The ids of the router's destinations, in consultation order.
std::vector<int> order(const int_router& r)
{
    std::vector<int> ids;
    r.for_each_destination(
        [&](std::uint32_t, const ostrel::destination<int>& d) { ids.push_back(static_cast<const probe&>(d).id()); });
    return ids;
}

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

// Each case lists its triggers (destination, element, actions), the offers of the walk that makes
// the change and of the next walk, and how many destinations remain. In
// disconnect_two_levels_deep, 1 routes 8, then 2 routes 7, then 2 on 7 disconnects itself and 3.
// Each of the three walks then skips the removed ones and goes straight to the default, and the
// next element meets only 1.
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

class ChangesDuringAWalk : public Reentrancy, public ::testing::WithParamInterface<walk_case> {};

TEST_P(ChangesDuringAWalk, FollowTheHandWorkedOffersAndTheModel)
{
    const walk_case& c = GetParam();
    script s;
    for (const trigger& t : c.triggers) {
        s.when(t.id, t.element, t.actions);
    }
    auto t = three_destination_twin(s);
    // The first walk fires the triggers, and the second shows the state they leave behind.
    const twin::outcome during = t->route(unaccepted);
    EXPECT_EQ(during.actual, c.during) << "the router";
    EXPECT_EQ(during.expected, c.during) << "the model";
    EXPECT_EQ(probe_census().live(), t->destinations()) << "the copies removed are gone once the walk is over";
    const twin::outcome after = t->route(unaccepted);
    EXPECT_EQ(after.actual, c.after) << "the router";
    EXPECT_EQ(after.expected, c.after) << "the model";
    // size reflects every disconnection, clear and addition once the walks are over.
    EXPECT_EQ(static_cast<long>(t->r.size()), c.remaining);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangesDuringAWalk, ::testing::ValuesIn(walk_cases),
                         [](const ::testing::TestParamInfo<walk_case>& info) { return info.param.name; });

TEST_F(Reentrancy, ACopyDisconnectedInANestedWalkIsDeletedWhenTheOutermostWalkEnds)
{
    journal log;
    int_router r;
    std::vector<ostrel::connection> c(4);
    long live_after_nested = -1;
    long destroyed_in_walk = -1;
    callback_reactor hook([&](int id, int element) {
        // Destination 1 on element 0 starts a nested walk of 1 and samples the counts after that
        // walk returns, while the outer walk is still running.
        if (id == 1 && element == 0) {
            r.route(1); // nested
            live_after_nested = log.live;
            destroyed_in_walk = static_cast<long>(log.destruction_order.size());
        } else if (id == 2 && element == 1) {
            // The connection and size report the change at once, though the copies stay alive
            // until the outermost walk ends.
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
    // Neither walk reaches destination 3, and the outer walk stops after 1 because 2 and 3 are
    // gone.
    EXPECT_EQ(log.offers, (trace{{1, 0}, {1, 1}, {2, 1}}));
    // Three copies are alive and none destroyed while the outer walk runs; only afterwards are 3
    // and then 2 deleted.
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
    // Copyable so that add_destination can copy it into the router; the copy starts unarmed, like
    // the original.
    disconnects_on_destruction(const disconnects_on_destruction&) = default;
    disconnects_on_destruction& operator=(const disconnects_on_destruction&) = delete;
    ~disconnects_on_destruction() override
    {
        // Only an armed object reacts, so the caller's original dies without touching the victim.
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
         // This priority-100 lambda is asked first and disconnects the killer from inside the
         // walk.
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

class DestructorCallingBack : public Reentrancy, public ::testing::WithParamInterface<destructor_case> {};

TEST_P(DestructorCallingBack, ADestructorThatDisconnectsAnotherDestinationFindsTheRouterInOrder)
{
    journal log;
    int_router r;
    std::vector<int> deaths;
    ostrel::connection victim;
    r.add_destination(probe(1, accept_none, &log), 4);
    // d lives only inside this lambda, so the caller's unarmed object is gone before the router's
    // copy is armed.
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
            // Priority 3 identifies the copy of d; the cast reaches that copy through the const
            // reference the callback receives.
            const_cast<disconnects_on_destruction&>(static_cast<const disconnects_on_destruction&>(d)).arm();
        }
    });

    // Every act ends with the router deleting the armed copy, whose destructor disconnects the
    // victim while that deletion is still under way.
    GetParam().act(r, killer, victim);
    EXPECT_EQ(deaths, (std::vector<int>{7}));
    EXPECT_FALSE(victim.connected());
    EXPECT_FALSE(killer.connected());
    log.offers.clear();
    r.route(0);
    // After a clear nothing is left. After a disconnection probes 1 and 3 remain and are each
    // offered the element once; the added lambdas record nothing.
    EXPECT_EQ(log.offers.size(), r.empty() ? 0U : 2U);
    if (!r.empty()) {
        std::vector<int> asked = log.asked();
        // Sorted so that the check does not depend on consultation order.
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, (std::vector<int>{1, 3}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DestructorCallingBack, ::testing::ValuesIn(destructor_cases),
                         [](const ::testing::TestParamInfo<destructor_case>& info) { return info.param.name; });

// --- Preconditions, checked by assertions in debug builds ---------------

class ReentrancyDeathTest : public ::testing::Test {};

TEST_F(ReentrancyDeathTest, DestroyingARouterDuringItsOwnWalkAsserts)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // The destination destroys the router from inside the router's own walk; a debug build must
    // abort with this message.
    EXPECT_DEBUG_DEATH(
        {
            auto r = std::make_unique<int_router>();
            int_router* raw = r.get();
            raw->add_destination(
                [&](const int&) {
                    r.reset();
                    return true;
                },
                1);
            raw->route(0);
        },
        "destroyed during one of its own walks");
#endif
}

} // namespace
