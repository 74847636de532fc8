// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Connections to either router: disconnecting and re-prioritising through
// them outside any walk, and scoped connections, which disconnect when they
// go or are assigned over.
#include "contract.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

TYPED_TEST_SUITE(Contract, kinds, kind_name);

TYPED_TEST(Contract, DisconnectRemovesTheDestinationAndDeletesItsCopyAtOnce)
{
    journal log;
    typename TestFixture::router_type r;
    // Each call passes a temporary probe, which the router copies or moves into its own storage,
    // so two probes are live after both calls.
    const ostrel::connection a = r.add_destination(probe(1, accept_all, &log), 2);
    const ostrel::connection b = r.add_destination(probe(2, accept_all, &log), 1);
    EXPECT_EQ(log.live, 2);
    EXPECT_TRUE(a.connected());
    a.disconnect();
    EXPECT_FALSE(a.connected());
    EXPECT_TRUE(b.connected());
    EXPECT_EQ(log.live, 1);
    // Both probe 1 objects are gone before this check: the temporary at the end of its statement,
    // and the router's copy at disconnect.
    EXPECT_EQ(log.destroyed(1), 2) << "the temporary and the router's copy";
    EXPECT_EQ(r.size(), 1U);
    r.route(0);
    EXPECT_EQ(log.asked(), (std::vector<int>{2}));

    // On a connection that is already disconnected, set_priority returns false.
    // disconnect_and_wait still returns true, and the size stays 1.
    a.disconnect(); // a second disconnect does nothing
    EXPECT_FALSE(a.set_priority(5));
    EXPECT_TRUE(a.disconnect_and_wait());
    EXPECT_EQ(r.size(), 1U);
    // The priority change on the remaining destination shows in the listing as 5.
    EXPECT_TRUE(b.set_priority(5));
    EXPECT_EQ(listing(r), (std::vector<std::pair<std::uint32_t, int>>{{5, 2}}));
    EXPECT_TRUE(b.connected());
}

TYPED_TEST(Contract, AScopedConnectionDisconnectsWhenItGoesOrIsAssignedOver)
{
    journal log;
    typename TestFixture::router_type r;
    {
        // The connection returned by add_destination converts to a scoped_connection. Leaving the
        // block disconnects it and releases probe 1.
        const ostrel::scoped_connection scoped = r.add_destination(probe(1, accept_all, &log), 1);
        EXPECT_TRUE(scoped.connected());
        EXPECT_TRUE(scoped.set_priority(3));
        EXPECT_EQ(r.size(), 1U);
    }
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(log.live, 0);

    ostrel::scoped_connection held(r.add_destination(probe(2, accept_all, &log), 1));
    const ostrel::connection second = held.get();
    // second is a plain copy of the connection held before, so it observes the disconnect caused
    // by assigning over held.
    held = ostrel::scoped_connection(r.add_destination(probe(3, accept_all, &log), 1));
    EXPECT_FALSE(second.connected()) << "assigning over disconnects the one held before";
    EXPECT_EQ(ids(r), std::vector<int>{3});
    EXPECT_TRUE(held.connected());
    EXPECT_TRUE(held.set_priority(4));

    ostrel::scoped_connection other(std::move(held));
    EXPECT_FALSE(held.connected()); // NOLINT(bugprone-use-after-move): moved-from holds nothing
    EXPECT_TRUE(other.connected());
    held = std::move(other); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(held.connected()) << "moving into a moved-from scoped connection disconnects nothing";

    // release hands back the connection and leaves held empty. After that, neither destroying the
    // empty scoped connection nor calling held.disconnect removes probe 3.
    const ostrel::connection kept = held.release();
    EXPECT_FALSE(held.connected());
    {
        const ostrel::scoped_connection empty(std::move(held));
    }
    EXPECT_TRUE(kept.connected()) << "release hands the connection back without disconnecting";
    held.disconnect();
    EXPECT_EQ(r.size(), 1U);

    // A plain connection is assigned straight to the scoped_connection. disconnect_and_wait then
    // removes probe 4, destroying both its temporary and the router's copy.
    held = r.add_destination(probe(4, accept_all, &log), 1);
    EXPECT_TRUE(held.disconnect_and_wait());
    EXPECT_FALSE(held.connected());
    EXPECT_EQ(ids(r), std::vector<int>{3});
    EXPECT_EQ(log.destroyed(4), 2);
}

} // namespace
