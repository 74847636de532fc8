// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router under churn: two writers add, disconnect (waiting or
// not), re-prioritise, replace defaults and clear, while destinations make
// every kind of change from inside the walks of two routing threads; every
// copy is destroyed once the router is. And one thread that blocks and
// unblocks a destination while two route. Bounded in changes and in time;
// the sanitizer builds judge it.
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace {

// This counter is shared by every churner. Constructors add one and the destructor subtracts one,
// so the first test expects zero once the router's scope ends and every copy it held is gone.
std::atomic<long> live_destinations{0};

// A destination that changes its own router from inside distribute. The change it makes is chosen
// by (e + id) % 101.
template <typename Order>
class churner : public ostrel::destination<int> {
public:
    using router_type = ostrel::concurrent_router<int, Order>;
    // Shared by a churner and all its copies. A writer stores the connection here only after
    // add_destination returns, while routing threads may already be reading it through own(), so
    // `m` guards `c`.
    struct self_reference {
        std::mutex m;
        ostrel::connection c;
    };

    churner(router_type* r_, int id_, std::shared_ptr<self_reference> self_) : r(r_), id(id_), self(std::move(self_))
    {
        ++live_destinations;
    }
    // Copies share `self` and count as live, like originals. Assignment is deleted, so objects are
    // only copied into being.
    churner(const churner& other) : ostrel::destination<int>(other), r(other.r), id(other.id), self(other.self)
    {
        ++live_destinations;
    }
    churner& operator=(const churner&) = delete;
    ~churner() override { --live_destinations; }

    // For example, e = 10 and id = 92 give 102 % 101 = 1, so the churner disconnects itself.
    // Churners made as defaults have a negative id. When e + id is negative, the remainder is
    // negative or zero and lands on the default case or on case 0.
    bool distribute(const int& e) override
    {
        // From inside the walk: changes of every kind, now and then.
        switch ((e + id) % 101) {
        case 0:
            // Each new churner can add another one in turn. The size check keeps the total bounded
            // on any schedule, even if the router grows a little past 32 under races. The new
            // churner gets a fresh self_reference whose connection is never filled, so own()
            // returns an empty one.
            if (r->size() < 32) { // each addition may add more: bounded, whatever the scheduling
                r->add_destination(churner(r, id + 1, std::make_shared<self_reference>()), 3);
            }
            break;
        case 1:
            own().disconnect();
            break;
        case 2:
            own().set_priority(static_cast<std::uint32_t>(e % 4));
            break;
        case 3:
            r->set_default(churner(r, -id, nullptr));
            break;
        case 4: {
            // Inside a walk it never waits (an inert connection has nothing to wait for).
            const ostrel::connection c = own();
            // This passes when the call reports false, or when own() gave a default-constructed
            // connection.
            EXPECT_TRUE(!c.disconnect_and_wait() || c == ostrel::connection());
            break;
        }
        case 5:
            (void)r->size();
            break;
        default:
            break;
        }
        // The element is taken when e and id have the same remainder mod 7. For a negative id, id
        // % 7 is zero or negative, so with the non-negative elements routed here it matches only
        // multiples of 7, and only when id is too.
        return e % 7 == id % 7;
    }

private:
    // Returns a default connection for defaults, which have no self_reference. Otherwise it
    // returns whatever the writer has stored so far, read under the lock.
    ostrel::connection own() const
    {
        if (self == nullptr) {
            return {};
        }
        const std::lock_guard<std::mutex> lock(self->m);
        return self->c;
    }

    // Not owned. Churners are destroyed with the router, so the router outlives them.
    router_type* r;
    int id;
    std::shared_ptr<self_reference> self;
};

template <typename Order>
class ConcurrentChurn : public ::testing::Test {
};
// Each test runs once for each order in ostrel_test::orders.
TYPED_TEST_SUITE(ConcurrentChurn, ostrel_test::orders, ostrel_test::order_name);

TYPED_TEST(ConcurrentChurn, WritersAndDestinationsChangeTheRouterWhileThreadsRoute)
{
    using router_type = ostrel::concurrent_router<int, TypeParam>;
    using self_reference = typename churner<TypeParam>::self_reference;
    {
        router_type r;
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            // Thread 0 routes single values. Thread 1 fills eight consecutive numbers and
            // distributes them as a range, so its `n` advances by nine per pass.
            threads.emplace_back([&, t] {
                std::vector<int> range(8);
                for (int n = 0; !done.load(std::memory_order_relaxed); ++n) {
                    if (t == 0) {
                        r.route(n);
                    } else {
                        for (int& e : range) {
                            e = n++;
                        }
                        r.distribute(range.begin(), range.end());
                    }
                }
            });
        }
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                // Seeding with w + 7 gives each writer its own repeatable sequence of changes.
                std::mt19937 random(static_cast<unsigned>(w) + 7);
                std::vector<ostrel::connection> mine;
                // 600 changes and on for 300 ms at least (up to 20,000
                // changes), but never past 3 s (valgrind runs one thread at
                // a time, and each disconnect_and_wait waits for the others).
                const auto start = std::chrono::steady_clock::now();
                const auto until = start + std::chrono::milliseconds(300);
                const auto cutoff = start + std::chrono::seconds(3);
                for (int change = 0;; ++change) {
                    const auto now = std::chrono::steady_clock::now();
                    // For example, 600 changes finished in 100 ms continue until 300 ms. At 20,000
                    // changes it stops even before 300 ms, and at 3 s it stops regardless of
                    // count.
                    if (now > cutoff || (change >= 600 && (now >= until || change >= 20000))) {
                        break;
                    }
                    // Out of 16, the shares are: 6 add, 3 disconnect, 2 disconnect and wait, 2
                    // re-prioritise, 1 replace the default, 1 reset it, and 1 clear. An empty
                    // `mine` always adds.
                    const unsigned what = random() % 16;
                    if (what < 6 || mine.empty()) {
                        auto self = std::make_shared<self_reference>();
                        const ostrel::connection c =
                            r.add_destination(churner<TypeParam>(&r, static_cast<int>(random() % 1000), self),
                                              static_cast<std::uint32_t>(random() % 4));
                        {
                            // Until this store, the new churner's own() returns an empty
                            // connection.
                            const std::lock_guard<std::mutex> lock(self->m);
                            self->c = c;
                        }
                        mine.push_back(c);
                    } else if (what < 9) {
                        mine[random() % mine.size()].disconnect();
                    } else if (what < 11) {
                        // This runs outside any walk, so it waits and is expected to report true,
                        // even for a connection the other writer's clear already removed.
                        EXPECT_TRUE(mine[random() % mine.size()].disconnect_and_wait());
                    } else if (what < 13) {
                        mine[random() % mine.size()].set_priority(static_cast<std::uint32_t>(random() % 4));
                    } else if (what < 14) {
                        r.set_default(churner<TypeParam>(&r, 5000 + change, nullptr));
                    } else if (what < 15) {
                        r.reset_default();
                    } else {
                        // Emptying `mine` keeps later picks to connections added after this clear.
                        // The other writer still holds its own older ones.
                        r.clear();
                        mine.clear();
                    }
                }
            });
        }
        // Writers join first, so routing goes on for as long as changes happen. Only then does
        // `done` stop the routing threads.
        for (std::thread& w : writers) {
            w.join();
        }
        done = true;
        for (std::thread& t : threads) {
            t.join();
        }
    }
    // Checked outside the block, after the router and every churner it stored are destroyed.
    EXPECT_EQ(live_destinations.load(), 0);
}

// Counts what it takes; takes the elements of its parity, or all.
class counter : public ostrel::destination<int> {
public:
    counter(std::atomic<long>* taken_, int parity_) : taken(taken_), parity(parity_) {}
    bool distribute(const int& e) override
    {
        // A negative parity takes every element.
        if (parity >= 0 && e % 2 != parity) {
            return false;
        }
        taken->fetch_add(1, std::memory_order_relaxed); // a count, read once the threads have joined
        return true;
    }

private:
    std::atomic<long>* taken;
    int parity;
};

TYPED_TEST(ConcurrentChurn, OneThreadBlocksAndUnblocksWhileTwoRoute)
{
    using router_type = ostrel::concurrent_router<int, TypeParam>;
    router_type r;
    std::atomic<long> by_even{0};
    std::atomic<long> by_all{0};
    // The even counter sits at priority 2 and the take-all counter at priority 1. The last checks
    // rely on the even counter being asked first.
    const ostrel::connection even = r.add_destination(counter(&by_even, 0), 2);
    r.add_destination(counter(&by_all, -1), 1);
    std::atomic<bool> done{false};
    std::atomic<long> routed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            std::vector<int> range(8);
            long mine = 0;
            for (int n = 0; !done.load(std::memory_order_relaxed); ++n) { // a stop flag: no data rides on it
                if (t == 0) {
                    // The take-all counter never declines, so routing succeeds whether or not
                    // `even` is blocked.
                    EXPECT_TRUE(r.route(n)) << "somebody takes everything, blocked or not";
                    ++mine;
                } else {
                    for (int& e : range) {
                        e = n++;
                    }
                    EXPECT_EQ(r.distribute(range.begin(), range.end()), range.size());
                    mine += static_cast<long>(range.size());
                }
            }
            routed.fetch_add(mine, std::memory_order_relaxed); // read after join
        });
    }
    {
        std::mt19937 random(11);
        // Holds up to four blocks on `even` at once. Popping one destroys it and releases that
        // block.
        std::vector<ostrel::scoped_block> blocks;
        const auto start = std::chrono::steady_clock::now();
        for (int change = 0; change < 20000; ++change) {
            const auto now = std::chrono::steady_clock::now();
            if (now - start > std::chrono::seconds(3) ||
                (change >= 600 && now - start >= std::chrono::milliseconds(300))) {
                break;
            }
            const unsigned what = random() % 8;
            if (what < 3 && blocks.size() < 4) {
                blocks.emplace_back(even);
            } else if (what < 6 && !blocks.empty()) {
                blocks.pop_back();
            } else if (what < 7) {
                even.set_priority(random() % 2 == 0 ? 0 : 2);
            } else {
                // Blocks nest. With two held and one popped, `even` is still expected to be
                // blocked.
                EXPECT_EQ(even.blocked(), !blocks.empty());
            }
        }
    }
    done = true;
    for (std::thread& t : threads) {
        t.join();
    }
    // Every scoped_block was destroyed when the scope closed.
    EXPECT_FALSE(even.blocked());
    // Each routed element is counted by exactly one of the two counters.
    EXPECT_EQ(by_even.load() + by_all.load(), routed.load()) << "each element taken once";
    // The loop may have left the priority at 0, so it is restored before checking the order.
    even.set_priority(2);
    const long even_before = by_even.load();
    // Element 0 is even, so the even counter takes it before the take-all counter is asked.
    EXPECT_TRUE(r.route(0));
    EXPECT_EQ(by_even.load(), even_before + 1) << "asked first again";
    EXPECT_EQ(r.size(), 2U);
}

} // namespace
