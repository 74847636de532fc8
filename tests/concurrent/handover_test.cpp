// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router handing elements over from many threads: two threads
// hand std::unique_ptr elements over, one by one and by ranges, while a
// writer adds, re-prioritises and removes a taker and an owning default;
// every element ends owned exactly once, by a taker or by its caller, and
// no destination ever sees an element another took. And the rule that
// differs from router's: a default set during a walk leaves the element in
// hand to the walk's own default. Bounded in elements and in time; the
// sanitizer builds judge it.
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

using job = std::unique_ptr<int>;

// Each routing thread routes until the writer has made its changes: at
// most this many elements.
constexpr int per_thread = 200000;
constexpr int threads = 2;
constexpr int changes = 20000;

// How many owners each element has had: one taker, or its caller.
using ledger = std::vector<std::atomic<int>>;

// Takes the elements its rule picks, and counts itself their owner.
class taker : public ostrel::owning_destination<job> {
public:
    taker(ledger* owners_, int modulus_) : owners(owners_), modulus(modulus_) {}
    bool take(job& j) override
    {
        if (*j % modulus != 0) {
            return false;
        }
        const job mine = std::move(j);
        ++(*owners)[static_cast<std::size_t>(*mine)];
        return true;
    }

private:
    ledger* owners;
    int modulus;
};

template <typename Order>
class ConcurrentHandover : public ::testing::Test {
};
TYPED_TEST_SUITE(ConcurrentHandover, ostrel_test::orders, ostrel_test::order_name);

TYPED_TEST(ConcurrentHandover, EveryElementEndsOwnedOnceWhileAWriterChangesTheTakers)
{
    ledger owners(static_cast<std::size_t>(threads * per_thread));
    std::atomic<int> hollow_seen{0};
    ostrel::concurrent_router<job, TypeParam> r;
    // Looks at every element, accepting the multiples of 5, which stay
    // their callers'.
    r.add_destination(
        [&hollow_seen](const job& j) {
            if (j == nullptr) {
                ++hollow_seen;
                return false;
            }
            return *j % 5 == 0;
        },
        3);

    std::atomic<int> started{0};
    std::atomic<bool> written{false};
    std::vector<int> routed(threads, 0);
    std::vector<std::thread> routing;
    for (int t = 0; t < threads; ++t) {
        routing.emplace_back([&, t] {
            ++started;
            const int first = t * per_thread;
            const int last = first + per_thread;
            // The caller owns what nobody took: what comes back whole.
            const auto keep_if_whole = [&owners](const job& j) {
                if (j != nullptr) {
                    ++owners[static_cast<std::size_t>(*j)];
                }
            };
            int n = first;
            if (t == 0) {
                for (; n < last && (n < first + 1000 || !written.load(std::memory_order_relaxed)); ++n) {
                    job j = std::make_unique<int>(n);
                    const bool had = r.route(std::move(j));
                    EXPECT_TRUE(had || j != nullptr) << "an element nobody had must come back whole";
                    keep_if_whole(j);
                }
            } else {
                std::vector<job> batch(8);
                while (n + 8 <= last && (n < first + 1000 || !written.load(std::memory_order_relaxed))) {
                    for (job& j : batch) {
                        j = std::make_unique<int>(n++);
                    }
                    const std::size_t had =
                        r.distribute(std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
                    std::size_t taken = 0;
                    for (const job& j : batch) {
                        taken += j == nullptr ? 1 : 0;
                        keep_if_whole(j);
                    }
                    EXPECT_LE(taken, had);
                }
            }
            routed[static_cast<std::size_t>(t)] = n - first;
        });
    }

    std::thread writer([&] {
        std::mt19937 random(11);
        ostrel::connection c;
        const auto cutoff = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started.load() < threads) {
            std::this_thread::yield();
        }
        for (int change = 0; change < changes && std::chrono::steady_clock::now() < cutoff; ++change) {
            switch (random() % 7) {
            case 0:
            case 1:
                if (!c.connected()) {
                    c = r.add_destination(taker(&owners, 2), static_cast<std::uint32_t>(random() % 5));
                }
                break;
            case 2:
                c.disconnect();
                break;
            case 3:
                EXPECT_TRUE(c.disconnect_and_wait());
                break;
            case 4:
                c.set_priority(static_cast<std::uint32_t>(random() % 5));
                break;
            case 5:
                r.template emplace_default<taker>(&owners, 3);
                break;
            default:
                r.reset_default();
                break;
            }
        }
        written = true;
    });
    for (std::thread& t : routing) {
        t.join();
    }
    writer.join();

    EXPECT_EQ(hollow_seen.load(), 0);
    int wrong = 0;
    for (int t = 0; t < threads; ++t) {
        EXPECT_GT(routed[static_cast<std::size_t>(t)], 0);
        for (int i = 0; i < per_thread && wrong < 5; ++i) {
            const int n = t * per_thread + i;
            const int expected = i < routed[static_cast<std::size_t>(t)] ? 1 : 0;
            if (owners[static_cast<std::size_t>(n)].load() != expected) {
                ++wrong;
                ADD_FAILURE() << "element " << n << " had " << owners[static_cast<std::size_t>(n)].load() << " owners";
            }
        }
    }
}

// A default set during a walk is published for the calls that start after
// it: the walk in progress hands its element to its own default.
TYPED_TEST(ConcurrentHandover, ADefaultSetDuringAWalkLeavesTheElementToTheWalksOwnDefault)
{
    std::vector<job> old_default;
    std::vector<job> new_default;
    ostrel::concurrent_router<job, TypeParam> r;
    r.set_default([&old_default](job& j) { old_default.push_back(std::move(j)); });
    bool first = true;
    r.add_destination(
        [&](job&) {
            if (first) {
                first = false;
                r.set_default([&new_default](job& j) { new_default.push_back(std::move(j)); });
            }
            return false;
        },
        1);
    EXPECT_TRUE(r.route(std::make_unique<int>(1)));
    EXPECT_TRUE(r.route(std::make_unique<int>(2)));
    ASSERT_EQ(old_default.size(), 1U);
    EXPECT_EQ(*old_default[0], 1);
    ASSERT_EQ(new_default.size(), 1U);
    EXPECT_EQ(*new_default[0], 2);
}

} // namespace
