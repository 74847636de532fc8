// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Connections: copies and comparisons of connections, and connections that
// outlive their destination or router (a move assignment over it included).
// Disconnecting, re-prioritising and scoped connections, for both routers,
// are in tests/shared/connection_test.cpp; the same changes made from inside
// walks in reentrancy_test.cpp.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <utility>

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

} // namespace
