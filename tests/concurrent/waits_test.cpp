// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// disconnect_and_wait on concurrent_router: it waits outside walks and
// refuses to inside one (of any router); once it returns, the destination's
// copy is destroyed and what it refers to may be freed while other threads
// route; and two routers whose walks wait on each other do not deadlock.
#include "probe.hpp"
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace ostrel_test;

template <typename Order>
class ConcurrentWaits : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};
TYPED_TEST_SUITE(ConcurrentWaits, orders, order_name);

TYPED_TEST(ConcurrentWaits, DisconnectAndWaitReturnsFalseOnlyInsideAWalk)
{
    journal log;
    ostrel::concurrent_router<int, TypeParam> r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &log), 1);
    EXPECT_TRUE(a.disconnect_and_wait());
    EXPECT_EQ(log.live, 0);
    EXPECT_TRUE(a.disconnect_and_wait()); // already gone
    EXPECT_TRUE(ostrel::connection().disconnect_and_wait());

    // Inside a walk of this router, or of another one: no waiting.
    ostrel::concurrent_router<int, TypeParam> other;
    journal b_log;
    journal c_log;
    ostrel::connection b;
    ostrel::connection c;
    std::vector<bool> answers;
    callback_reactor inside(
        [&](int, int e) { answers.push_back(e == 0 ? b.disconnect_and_wait() : c.disconnect_and_wait()); });
    b = r.add_destination(probe(2, accept_none, &b_log, &inside), 1);
    c = other.add_destination(probe(3, accept_none, &c_log), 1);
    r.route(1);
    r.route(0);
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_FALSE(b.connected());
    EXPECT_FALSE(c.connected());
    // Both were freed as the walk that retired them ended, in either router.
    EXPECT_EQ(b_log.live, 0);
    EXPECT_EQ(c_log.live, 0);
    EXPECT_TRUE(b.disconnect_and_wait());
    EXPECT_TRUE(c.disconnect_and_wait());
}

// Reads the state it refers to when asked and when destroyed: if either
// happened after the state was freed, the sanitizers would say so.
class borrower : public ostrel::destination<int> {
public:
    explicit borrower(std::atomic<int>* state_) : state(state_) {}
    borrower(const borrower&) = default;
    ~borrower() override { state->fetch_add(1000); }
    bool distribute(const int&) override
    {
        state->fetch_add(1);
        return false;
    }

private:
    std::atomic<int>* state;
};

TYPED_TEST(ConcurrentWaits, AfterDisconnectAndWaitTheDestinationsStateMayBeFreed)
{
    ostrel::concurrent_router<int, TypeParam> r;
    r.set_default([](const int&) {});
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; !done.load(std::memory_order_relaxed); ++n) {
                r.route(n);
            }
        });
    }
    for (int k = 0; k < 100; ++k) {
        auto* const state = new std::atomic<int>(0);
        const ostrel::connection c = r.add_destination(borrower(state), static_cast<std::uint32_t>(k % 3));
        std::this_thread::sleep_for(std::chrono::microseconds(k % 50));
        ASSERT_TRUE(c.disconnect_and_wait());
        EXPECT_GE(state->load(), 1000); // its copy is already destroyed
        delete state;
    }
    done = true;
    for (std::thread& t : threads) {
        t.join();
    }
}

// Two routers whose walks wait on each other's destinations, from two
// threads: inside a walk, waiting is refused rather than deadlocking.
TYPED_TEST(ConcurrentWaits, WalksOfTwoRoutersThatWaitOnEachOtherDoNotDeadlock)
{
    using router_type = ostrel::concurrent_router<int, TypeParam>;
    router_type a;
    router_type b;
    std::mutex m;
    ostrel::connection in_a;
    ostrel::connection in_b;
    std::atomic<int> waited_inside{0};
    const auto waiter = [&](const ostrel::connection* other) {
        return [&, other](const int&) {
            ostrel::connection c;
            {
                const std::lock_guard<std::mutex> lock(m);
                c = *other;
            }
            if (!c.disconnect_and_wait()) {
                ++waited_inside;
            }
            return false;
        };
    };
    std::vector<std::thread> threads;
    for (router_type* r : {&a, &b}) {
        threads.emplace_back([&, r] {
            for (int n = 0; n < 300; ++n) {
                {
                    const std::lock_guard<std::mutex> lock(m);
                    if (r == &a) {
                        in_a = a.add_destination(waiter(&in_b), 1);
                    } else {
                        in_b = b.add_destination(waiter(&in_a), 1);
                    }
                }
                r->route(n);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_GT(waited_inside.load(), 0);
}

} // namespace
