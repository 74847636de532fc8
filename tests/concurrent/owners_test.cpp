// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Owners that go away while other threads route: the subscriber that holds
// a scoped connection to a handler using its own state, freed on another
// thread than the routing ones; and disconnect_and_wait, which must return
// true outside every walk whatever the readers do meanwhile.
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace ostrel_test;

template <typename Order>
class ConcurrentOwners : public ::testing::Test {
};
TYPED_TEST_SUITE(ConcurrentOwners, orders, order_name);

// Counts handlers that ran after their subscriber's scoped connection went.
std::atomic<int> late_calls{0};

// A subscriber as users write it: state of its own, and a scoped connection
// to a handler that uses that state. The marker, destroyed right after the
// connection, lets the handler tell that it runs too late (the sanitizers
// also see the freed state).
template <typename Router>
class subscriber {
public:
    explicit subscriber(Router& r)
        : tally(std::make_unique<std::atomic<long>>(0)),
          subscription(r.add_destination(
              [this](const int& e) {
                  // A handler that takes a while, so that a walk is often
                  // inside it when the subscriber goes.
                  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
                  while (std::chrono::steady_clock::now() < until) {
                  }
                  if (ended.load(std::memory_order_acquire)) { // pairs with the marker's store
                      late_calls.fetch_add(1, std::memory_order_relaxed);
                  }
                  tally->fetch_add(e, std::memory_order_relaxed); // counted, never read: the use is the point
                  return false;
              },
              5))
    {
    }

private:
    struct end_marker {
        std::atomic<bool>& flag;
        ~end_marker() { flag.store(true, std::memory_order_release); } // pairs with the handler's load
    };

    std::atomic<bool> ended{false};
    std::unique_ptr<std::atomic<long>> tally;
    end_marker marker{ended};
    ostrel::scoped_connection subscription; // goes first, waiting for the walks that run the handler
};

// Two threads route without pause while a third makes subscribers and
// destroys each at once: no handler may run after its subscriber has gone.
TYPED_TEST(ConcurrentOwners, ASubscriberMayBeFreedOnAnyThreadOutsideAWalk)
{
    using router_type = ostrel::concurrent_router<int, TypeParam>;
    router_type r;
    auto keep = r.add_destination([](const int&) { return false; }, 1);
    std::atomic<bool> stop{false};
    const auto route = [&r, &stop] {
        while (!stop.load(std::memory_order_relaxed)) { // the flag alone: relaxed
            r.route(1);
        }
    };
    late_calls = 0;
    std::thread a(route);
    std::thread b(route);
    for (int i = 0; i < 300; ++i) {
        auto s = std::make_unique<subscriber<router_type>>(r);
        std::this_thread::yield();
        s.reset();
    }
    stop = true;
    a.join();
    b.join();
    EXPECT_EQ(late_calls.load(), 0);
}

// A reader that read the period before a disconnect_and_wait, was
// preempted, and publishes that stale period after the wait has passed its
// record: the wait has seen it out of any walk, so the copy may go, and the
// call returns true. (Records are scanned newest first: the stale reader
// takes its record before the one the wait sleeps on.)
TYPED_TEST(ConcurrentOwners, DisconnectAndWaitReturnsTrueWhenAReaderPublishesAStalePeriodBehindIt)
{
    ostrel::concurrent_router<int, TypeParam> r;
    std::atomic<int> step{0};
    // Waits for step s, at most `ms` milliseconds.
    const auto at = [&step](int s, int ms = 5000) {
        for (int i = 0; i < ms && step.load() < s; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    // The stale reader: a record of its own first, then the stale period.
    std::thread stale([&] {
        r.route(0);
        step = 1;
        at(3);
        ostrel::detail::current_record->entered.store(1); // entered at the oldest period of all
        step = 4;
        at(5, 200); // should the wait have seen the stale period, it ends it

        ostrel::detail::current_record->entered.store(0);
    });
    at(1);
    // The reader the wait sleeps on, inside a walk until told.
    auto blocker = r.add_destination(
        [&](const int& e) {
            if (e == 1) {
                step = 2;
                at(4);
            }
            return false;
        },
        1);
    std::thread held([&r] { r.route(1); });
    at(2);
    auto x = r.add_destination([](const int&) { return false; }, 2);
    bool waited = false;
    std::thread waiter([&] {
        step = 3;
        waited = x.disconnect_and_wait();
    });
    waiter.join();
    step = 5;
    held.join();
    stale.join();
    EXPECT_TRUE(waited);
}

} // namespace
