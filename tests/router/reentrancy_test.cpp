// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Destinations that call back into the router that is walking: additions,
// a new default (the running default replacing itself included) and nested
// walks. Each case states the exact offers by hand and checks that the
// model predicts the same; the sanitizer build checks that none of it
// touches freed or moved memory.
#include "probe.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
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
        const twin::outcome o = t.route(element);
        EXPECT_EQ(o.actual, by_hand) << "the router, element " << element;
        EXPECT_EQ(o.expected, by_hand) << "the model, element " << element;
        EXPECT_EQ(o.actual_threw, throws);
        EXPECT_EQ(o.expected_threw, throws);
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
    std::vector<action> adds;
    for (int i = 0; i < 9; ++i) {
        adds.push_back(add_action(11 + i, 100 + static_cast<std::uint32_t>(i), accept_none));
    }
    return adds;
}

class AdditionsDuringAWalk : public Reentrancy, public ::testing::WithParamInterface<int> {};

TEST_P(AdditionsDuringAWalk, JoinFromTheNextElementAndLeaveTheCurrentOrderAlone)
{
    const int adder = GetParam();
    script s;
    s.when(adder, unaccepted, nine_newcomers());
    auto t = three_destination_twin(s);

    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}});

    // The next element meets the newcomers in push-heap order, the highest first.
    const twin::outcome next = t->route(unaccepted);
    EXPECT_EQ(next.actual, next.expected);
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
    expect_route(*t, unaccepted, {{50, 9}, {60, 9}, {3, 9}, {2, 9}, {1, 9}, {twin_default, 9}});
}

TEST_F(Reentrancy, AdditionsInNestedWalksWaitForTheOutermostWalkToEnd)
{
    script s;
    s.when(1, unaccepted, {route_action(2), route_action(3)});
    s.when(2, 2, {add_action(50, 50, accept_all)});
    auto t = three_destination_twin(s);

    // The second nested walk does not see the newcomer either.
    expect_route(*t, unaccepted, {{1, 9}, {1, 2}, {2, 2}, {1, 3}, {2, 3}, {3, 3}, {2, 9}, {3, 9}, {twin_default, 9}});
    expect_route(*t, unaccepted, {{50, 9}});
}

TEST_F(Reentrancy, NestedWalkOfTheSameElementRunsToTheDefaultInsideTheOuterWalk)
{
    script s;
    s.when(1, unaccepted, {route_action(unaccepted)});
    auto t = three_destination_twin(s);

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

    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {1, 8}, {2, 8}, {3, 8}, {41, 8}, {3, 9}, {41, 9}});
    expect_route(*t, 3, {{1, 3}, {2, 3}, {3, 3}});
}

TEST_F(Reentrancy, DefaultReplacingItselfFinishesItsCallFirst)
{
    script s;
    s.when(twin_default, unaccepted, {default_action(41, accept_none), route_action(8)});
    auto t = three_destination_twin(s);

    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {twin_default, 9}, {1, 8}, {2, 8}, {3, 8}, {41, 8}});
    expect_route(*t, unaccepted, {{1, 9}, {2, 9}, {3, 9}, {41, 9}});
}

TEST_F(Reentrancy, DefaultReplacedTwiceDuringItsCallKeepsOnlyTheLast)
{
    script s;
    s.when(twin_default, unaccepted, {default_action(41, accept_none), default_action(42, accept_none)});
    auto t = three_destination_twin(s);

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
        const long before = probe_census().live();
        if (id == 1) {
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

    expect_route(*t, unaccepted, {{1, 9}, {2, 9}}, true);
    expect_route(*t, unaccepted, {{50, 9}});
}

TEST_F(Reentrancy, NestedWalkThatThrowsCanBeCaughtAndTheOuterWalkGoesOn)
{
    script s;
    s.when(1, unaccepted, {guarded_route_action(2)});
    s.when(2, 2, {add_action(50, 50, accept_all), raise_action()});
    auto t = three_destination_twin(s);

    expect_route(*t, unaccepted, {{1, 9}, {1, 2}, {2, 2}, {2, 9}, {3, 9}, {twin_default, 9}});
    expect_route(*t, unaccepted, {{50, 9}});
}

TEST_F(Reentrancy, NestedWalkThatThrowsEndsTheOuterWalkToo)
{
    script s;
    s.when(1, unaccepted, {route_action(2)});
    s.when(2, 2, {add_action(50, 50, accept_all), raise_action()});
    auto t = three_destination_twin(s);

    expect_route(*t, unaccepted, {{1, 9}, {1, 2}, {2, 2}}, true);
    expect_route(*t, unaccepted, {{50, 9}});
}

} // namespace
