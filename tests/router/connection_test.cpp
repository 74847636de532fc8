// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Connections: disconnecting and re-prioritising a destination through its
// connection, copies and comparisons of connections, scoped connections, and
// connections that outlive their destination or router. The same changes
// made from inside walks are in reentrancy_test.cpp, the order they leave in
// ordering_test.cpp.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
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

} // namespace
