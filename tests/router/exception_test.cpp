// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A destination that throws from distribute, against the model: nobody
// after the thrower sees the element, changes made during the walk before
// the throw still settle, the router keeps routing and every destination
// copy is released once. How an exception reaches the caller, for both
// routers, is in tests/shared/routing_test.cpp.
#include "probe.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using namespace ostrel_test;

constexpr int the_default = 40;

class Exceptions : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

struct thrower_case {
    const char* name;
    int thrower;
    int element;
    trace offers; // up to and including the thrower
};

void PrintTo(const thrower_case& c, std::ostream* os)
{
    *os << c.name;
}

// Destinations 1 (priority 5), 2 (3) and 3 (1) accept only their own id;
// the default accepts nothing.
const thrower_case thrower_cases[] = {
    {"first", 1, 9, {{1, 9}}},
    {"middle", 2, 9, {{1, 9}, {2, 9}}},
    {"last", 3, 9, {{1, 9}, {2, 9}, {3, 9}}},
    {"default", the_default, 9, {{1, 9}, {2, 9}, {3, 9}, {the_default, 9}}},
    {"one_that_would_have_accepted", 2, 2, {{1, 2}, {2, 2}}},
};

class ThrowingDestination : public Exceptions, public ::testing::WithParamInterface<thrower_case> {};

TEST_P(ThrowingDestination, StopsTheElementAndLeavesTheRouterUsable)
{
    const thrower_case& c = GetParam();
    script s;
    s.when(c.thrower, c.element, {raise_action()});
    {
        twin t(s);
        t.add(1, 5, accept_only(1));
        t.add(2, 3, accept_only(2));
        t.add(3, 1, accept_only(3));
        t.set_default(the_default, accept_none);

        const twin::outcome thrown = t.route(c.element);
        EXPECT_TRUE(thrown.actual_threw) << "the exception did not reach the caller";
        EXPECT_EQ(thrown.actual, c.offers) << "nobody after the thrower saw the element";
        EXPECT_EQ(thrown.expected, c.offers) << "the model";

        // Every element, the one that failed included, routes as before.
        for (int element = 0; element < element_range; ++element) {
            const twin::outcome o = t.route(element);
            EXPECT_FALSE(o.actual_threw);
            EXPECT_EQ(o.actual, o.expected) << "element " << element;
        }
        EXPECT_EQ(probe_census().live(), 4);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ThrowingDestination, ::testing::ValuesIn(thrower_cases),
                         [](const ::testing::TestParamInfo<thrower_case>& info) { return info.param.name; });

TEST_F(Exceptions, AnExceptionAfterADisconnectionDuringTheWalkStillSettlesIt)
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
