// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A destination or callable that throws from distribute: the exception
// reaches the caller as it was thrown, nobody after the thrower sees the
// element, changes made during the walk before the throw still settle, the
// router keeps routing and every destination copy is released once.
#include "probe.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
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

// Throws for one element value and lets the others fall through.
class refuses_to_handle : public ostrel::destination<int> {
public:
    explicit refuses_to_handle(int bad_) : bad(bad_) {}
    bool distribute(const int& element) override
    {
        if (element == bad) {
            throw std::runtime_error("cannot handle this element");
        }
        return false;
    }

private:
    int bad;
};

TEST(Router, AnExceptionFromADestinationPropagatesAndTheRouterStaysUsable)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(refuses_to_handle(13), 2);
    r.add_destination(probe('A', accept_none, &log), 1);
    r.set_default(probe('D', accept_all, &log));

    const int bad = 13;
    EXPECT_THROW(r.distribute(&bad), std::runtime_error);
    EXPECT_TRUE(log.offers.empty()); // the walk stopped where the exception left it

    const int good = 14;
    r.distribute(&good);
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'D'}));
}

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

// An exception type of the caller's, thrown by a destination written
// directly against ostrel::destination.
struct caller_error : std::runtime_error {
    caller_error(const std::string& what_, int code_) : std::runtime_error(what_), code(code_) {}
    int code;
};

class raising : public ostrel::destination<int> {
public:
    bool distribute(const int& element) override
    {
        if (element < 0) {
            throw caller_error("negative element", element);
        }
        return element % 2 == 0;
    }
};

class counting_default : public ostrel::destination<int> {
public:
    explicit counting_default(int* seen_) : seen(seen_) {}
    bool distribute(const int&) override
    {
        ++*seen;
        return true;
    }

private:
    int* seen;
};

TEST(ThrowingDestinationException, ArrivesWithItsDynamicTypeAndContents)
{
    int defaulted = 0;
    ostrel::router<int> r;
    r.add_destination(raising(), 1);
    r.set_default(counting_default(&defaulted));

    const int negative = -7;
    try {
        r.distribute(&negative);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
        EXPECT_EQ(typeid(e), typeid(caller_error));
        EXPECT_STREQ(e.what(), "negative element");
        EXPECT_EQ(dynamic_cast<const caller_error&>(e).code, -7);
    }
    EXPECT_EQ(defaulted, 0);

    const int odd = 3;
    r.distribute(&odd);
    EXPECT_EQ(defaulted, 1);
}

TEST_F(Exceptions, AThrowingCallablePropagatesAndTheRouterStaysUsable)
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
