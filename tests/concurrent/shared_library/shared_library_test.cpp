// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A routing call made inside a shared library that hides its symbols
// (-fvisibility=hidden -fvisibility-inlines-hidden) is a routing call like
// any other: the program's disconnect_and_wait waits for it.
#include "routing_library.hpp"
#include "watchdog.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ostrel_test::wait_for;

// Says that it runs, then holds the walk until released. Its state lives
// outside it, and it accepts, so that a faulty router that destroys it or
// its set meanwhile fails the check instead of crashing.
class holds_walk : public ostrel::destination<int> {
public:
    holds_walk(std::atomic<bool>* running_, const std::atomic<bool>* release_) : running(running_), release(release_) {}
    bool distribute(const int&) override
    {
        std::atomic<bool>* const flag = running;
        const std::atomic<bool>* const until = release;
        flag->store(true);
        wait_for(*until, 5s);
        flag->store(false);
        return true;
    }

private:
    std::atomic<bool>* running;
    const std::atomic<bool>* release;
};

TEST(ConcurrentSharedLibrary, DisconnectAndWaitWaitsForARoutingCallMadeInsideTheLibrary)
{
    const ostrel_test::watchdog dog(10s, "the shared-library scenario");
    ostrel::concurrent_router<int> r;
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
    std::atomic<bool> running_when_returned{false};
    const ostrel::connection c = r.emplace_destination<holds_walk>(1, &running, &release);

    std::thread routing([&] { route_in_library(r, 1); });
    EXPECT_TRUE(wait_for(running, 5s));
    std::thread waiting([&] {
        (void)c.disconnect_and_wait();
        running_when_returned = running.load();
        returned = true;
    });
    // Time enough for a wait that does not see the library's call to return.
    EXPECT_FALSE(wait_for(returned, 400ms)) << "disconnect_and_wait returned while the destination ran";
    release = true;
    routing.join();
    waiting.join();
    EXPECT_FALSE(running_when_returned.load());
}

} // namespace
