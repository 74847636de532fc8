// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Connections of a concurrent_router used from other threads while it is
// destroyed: each call either acts on the router or finds it gone, and once
// it is gone every connection is inert.
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

template <typename Order>
class ConcurrentDestruction : public ::testing::Test {
};
TYPED_TEST_SUITE(ConcurrentDestruction, ostrel_test::orders, ostrel_test::order_name);

TYPED_TEST(ConcurrentDestruction, ConnectionsMayBeUsedWhileTheRouterIsDestroyed)
{
    for (int round = 0; round < 20; ++round) {
        auto r = std::make_unique<ostrel::concurrent_router<int, TypeParam>>();
        std::vector<ostrel::connection> connections;
        for (int k = 0; k < 50; ++k) {
            connections.push_back(r->add_destination([](const int&) { return false; }, static_cast<std::uint32_t>(k)));
        }
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                for (int n = 0; n < 200; ++n) {
                    const ostrel::connection c = connections[static_cast<std::size_t>(n + t) % connections.size()];
                    (void)c.connected();
                    c.set_priority(static_cast<std::uint32_t>(n));
                    if (n % 10 == t) {
                        c.disconnect();
                    }
                    if (n % 25 == 0) {
                        EXPECT_TRUE(c.disconnect_and_wait());
                    }
                }
            });
        }
        go = true;
        r.reset();
        for (std::thread& t : threads) {
            t.join();
        }
        for (const ostrel::connection& c : connections) {
            EXPECT_FALSE(c.connected());
            EXPECT_FALSE(c.set_priority(1));
        }
    }
}

} // namespace
