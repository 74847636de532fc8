// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// When the concurrent router destroys what it holds: a router destroyed
// while a routing call that a removed destination's destructor started is
// still running; a walk that changes more routers than a thread notes at
// once; a thread whose recycled record meets what its predecessor removed;
// a destination holding the last reference to its own router; destructors
// on two threads that wait on each other; and a thread that noted a router
// which has gone since. Each wait is bounded, and a watchdog turns a
// deadlock into a failure.
#include "counting_new.hpp"
#include "watchdog.hpp"

#include <ostrel/concurrent_router>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using ostrel_test::wait_for;
using ostrel_test::watchdog;

// What the calling thread does when its walk reaches an `actor`: the
// threads of a test play their own parts through the same destinations.
thread_local std::function<void()> part;

class actor : public ostrel::destination<int> {
public:
    bool distribute(const int&) override
    {
        if (part) {
            part();
        }
        return false;
    }
};

// Counts its destructions.
class counted : public ostrel::destination<int> {
public:
    explicit counted(std::atomic<int>* destroyed_) : destroyed(destroyed_) {}
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    ~counted() override { ++*destroyed; }
    bool distribute(const int&) override { return false; }

private:
    std::atomic<int>* destroyed;
};

// ---- A router destroyed while a removed destination routes through it ----

// The default: its destruction tells that the router's destructor has begun
// releasing what routing calls may run.
class marks_destruction : public ostrel::destination<int> {
public:
    explicit marks_destruction(std::atomic<bool>* gone_) : gone(gone_) {}
    marks_destruction(const marks_destruction&) = delete;
    marks_destruction& operator=(const marks_destruction&) = delete;
    ~marks_destruction() override { gone->store(true, std::memory_order_release); }
    bool distribute(const int&) override { return false; }

private:
    std::atomic<bool>* gone;
};

// Holds the walk that reaches it until the default goes, or 200 ms. It
// keeps its state outside itself, and accepts once it has seen the default
// go, so that a faulty router fails the check rather than crashing the
// plain build; otherwise the walk goes on to the default.
class holds_walk : public ostrel::destination<int> {
public:
    holds_walk(std::atomic<bool>* inside_, const std::atomic<bool>* default_gone_, std::atomic<bool>* saw_)
        : inside(inside_), default_gone(default_gone_), saw(saw_)
    {
    }
    bool distribute(const int&) override
    {
        std::atomic<bool>* const seen = saw;
        const std::atomic<bool>* const gone = default_gone;
        inside->store(true, std::memory_order_release);
        const bool went = wait_for(*gone, 200ms);
        seen->store(went);
        return went;
    }

private:
    std::atomic<bool>* inside;
    const std::atomic<bool>* default_gone;
    std::atomic<bool>* saw;
};

// Routes one last element through its router as it is destroyed.
class routes_when_destroyed : public ostrel::destination<int> {
public:
    explicit routes_when_destroyed(ostrel::concurrent_router<int>* r_) : r(r_) {}
    routes_when_destroyed(const routes_when_destroyed&) = delete;
    routes_when_destroyed& operator=(const routes_when_destroyed&) = delete;
    ~routes_when_destroyed() override { r->route(7); }
    bool distribute(const int&) override { return false; }

private:
    ostrel::concurrent_router<int>* r;
};

TEST(ConcurrentLifetime, TheDestructorWaitsForAWalkThatARemovedDestinationStarted)
{
    const watchdog dog(10s, "a router destroyed during a walk");
    std::atomic<bool> inside{false};
    std::atomic<bool> default_gone{false};
    std::atomic<bool> saw_default_go{false};
    auto r = std::make_unique<ostrel::concurrent_router<int>>();
    r->emplace_default<marks_destruction>(&default_gone);
    r->emplace_destination<holds_walk>(2, &inside, &default_gone, &saw_default_go);
    const ostrel::connection doomed = r->emplace_destination<routes_when_destroyed>(1, r.get());

    // No walk holds it: the disconnection destroys it at once, and its
    // destructor's walk stops in holds_walk.
    std::thread b([&] { doomed.disconnect(); });
    EXPECT_TRUE(wait_for(inside, 5s)) << "the removed destination's last walk never started";
    r.reset();
    b.join();
    EXPECT_FALSE(saw_default_go.load())
        << "the router's destructor released the default while a routing call could still reach it";
}

// ---- A walk that changes many routers ----

TEST(ConcurrentLifetime, AWalkThatChangesManyRoutersLeavesNothingItRemovedAlive)
{
    constexpr int routers = 8;
    std::atomic<int> destroyed{0};
    std::array<ostrel::concurrent_router<int>, routers> many;
    std::vector<ostrel::connection> removed;
    for (ostrel::concurrent_router<int>& r : many) {
        removed.push_back(r.emplace_destination<counted>(1, &destroyed));
    }
    ostrel::concurrent_router<int> walker;
    walker.add_destination(
        [&](const int&) {
            for (const ostrel::connection& c : removed) {
                c.disconnect();
            }
            return true;
        },
        1);
    walker.route(0);
    // No other thread routes, and no change follows: the walk's end is the
    // last chance to destroy them before the routers go.
    EXPECT_EQ(destroyed.load(), routers);
}

// ---- A recycled record ----

// When destroyed inside the routing call that `in_b_route` marks, says so.
thread_local bool in_b_route = false;
class notes_where_destroyed : public ostrel::destination<int> {
public:
    notes_where_destroyed(std::atomic<int>* destroyed_, std::atomic<int>* in_b_) : destroyed(destroyed_), in_b(in_b_) {}
    notes_where_destroyed(const notes_where_destroyed&) = delete;
    notes_where_destroyed& operator=(const notes_where_destroyed&) = delete;
    ~notes_where_destroyed() override
    {
        ++*destroyed;
        if (in_b_route) {
            ++*in_b;
        }
    }
    bool distribute(const int&) override { return false; }

private:
    std::atomic<int>* destroyed;
    std::atomic<int>* in_b;
};

// A removes X inside a walk while H's walk can still reach it, then ends;
// B, started after, takes A's record and changes the router inside a walk.
// What A removed is not B's to destroy.
TEST(ConcurrentLifetime, ARoutingCallNeverDestroysWhatAnotherThreadRemoved)
{
    const watchdog dog(10s, "the recycled-record scenario");
    std::atomic<int> destroyed{0};
    std::atomic<int> destroyed_in_b{0};
    {
        ostrel::concurrent_router<int> r;
        r.add_destination(actor(), 2);
        const ostrel::connection x = r.emplace_destination<notes_where_destroyed>(1, &destroyed, &destroyed_in_b);
        const ostrel::connection spare = r.add_destination(actor(), 0);

        std::atomic<bool> h_inside{false};
        std::atomic<bool> h_release{false};
        std::atomic<bool> h_walked{false};
        std::atomic<bool> h_may_end{false};
        std::thread h([&] {
            part = [&] {
                h_inside = true;
                wait_for(h_release, 5s);
            };
            r.route(1);
            part = nullptr;
            h_walked = true;
            wait_for(h_may_end, 5s); // keeps its record until B is done
        });
        EXPECT_TRUE(wait_for(h_inside, 5s));

        std::thread a([&] {
            part = [&] { x.disconnect(); };
            r.route(2);
            part = nullptr;
        });
        a.join();
        EXPECT_EQ(destroyed.load(), 0) << "destroyed while H's walk could reach it";

        h_release = true;
        EXPECT_TRUE(wait_for(h_walked, 5s));
        // Only now, with A gone and no other thread started: B gets A's record.
        std::thread b([&] {
            part = [&] { spare.set_priority(3); };
            in_b_route = true;
            r.route(3);
            in_b_route = false;
            part = nullptr;
        });
        b.join();
        h_may_end = true;
        h.join();
        EXPECT_EQ(destroyed_in_b.load(), 0) << "B's routing call destroyed what A removed";
    }
    EXPECT_EQ(destroyed.load(), 1);
}

// ---- A destination that owns its router ----

// Holds a reference to its router, the last one once the test drops its own.
template <typename Router>
class owns_router : public ostrel::destination<int> {
public:
    owns_router(std::shared_ptr<Router> r_, std::atomic<bool>* gone_) : r(std::move(r_)), gone(gone_) {}
    owns_router(const owns_router&) = delete;
    owns_router& operator=(const owns_router&) = delete;
    ~owns_router() override
    {
        std::atomic<bool>* const flag = gone;
        r.reset(); // destroys the router that is destroying this
        flag->store(true);
    }
    bool distribute(const int&) override { return false; }

private:
    std::shared_ptr<Router> r;
    std::atomic<bool>* gone;
};

template <typename Router>
class ConcurrentSelfOwned : public ::testing::Test {
};
using router_types = ::testing::Types<ostrel::router<int>, ostrel::concurrent_router<int>>;
struct router_name {
    template <typename Router>
    static std::string GetName(int)
    {
        return std::is_same_v<Router, ostrel::router<int>> ? "router" : "concurrent_router";
    }
};
TYPED_TEST_SUITE(ConcurrentSelfOwned, router_types, router_name);

TYPED_TEST(ConcurrentSelfOwned, ADestinationHoldingTheLastReferenceToItsRouterMayBeDisconnected)
{
    const std::vector<std::pair<const char*, std::function<void(const ostrel::connection&)>>> ways{
        {"disconnect", [](const ostrel::connection& c) { c.disconnect(); }},
        {"disconnect_and_wait", [](const ostrel::connection& c) { EXPECT_TRUE(c.disconnect_and_wait()); }},
    };
    for (const auto& [name, remove] : ways) {
        SCOPED_TRACE(name);
        const watchdog dog(5s, "disconnecting a destination that owns its router");
        std::atomic<bool> gone{false};
        auto r = std::make_shared<TypeParam>();
        r->add_destination([](const int&) { return false; }, 2);
        const ostrel::connection c = r->template emplace_destination<owns_router<TypeParam>>(1, r, &gone);
        r.reset();
        remove(c);
        EXPECT_TRUE(gone.load());
        EXPECT_FALSE(c.connected());
    }
}

// ---- Destructors that wait on each other ----

// Destroyed, it waits until the other is being destroyed too (on another
// thread), then waits for it.
class waits_for_other : public ostrel::destination<int> {
public:
    waits_for_other(std::atomic<bool>* mine_, const std::atomic<bool>* theirs_, const ostrel::connection* other_)
        : mine(mine_), theirs(theirs_), other(other_)
    {
    }
    waits_for_other(const waits_for_other&) = delete;
    waits_for_other& operator=(const waits_for_other&) = delete;
    ~waits_for_other() override
    {
        mine->store(true);
        wait_for(*theirs, 2s);
        (void)other->disconnect_and_wait();
    }
    bool distribute(const int&) override { return false; }

private:
    std::atomic<bool>* mine;
    const std::atomic<bool>* theirs;
    const ostrel::connection* other;
};

TEST(ConcurrentLifetime, DestructorsThatWaitOnEachOtherFromTwoThreadsDoNotDeadlock)
{
    const watchdog dog(10s, "two destructors waiting on each other");
    ostrel::concurrent_router<int> r;
    std::atomic<bool> first_started{false};
    std::atomic<bool> second_started{false};
    ostrel::connection first;
    ostrel::connection second;
    first = r.emplace_destination<waits_for_other>(1, &first_started, &second_started, &second);
    second = r.emplace_destination<waits_for_other>(1, &second_started, &first_started, &first);
    // Each thread destroys its own (a plain disconnect may leave that to a
    // later change): the second disconnects once the first destructor runs,
    // so that neither finds the other's in its batch.
    std::thread one([&] { EXPECT_TRUE(first.disconnect_and_wait()); });
    EXPECT_TRUE(wait_for(first_started, 5s));
    std::thread two([&] { EXPECT_TRUE(second.disconnect_and_wait()); });
    one.join();
    two.join();
    EXPECT_TRUE(second_started.load());
    EXPECT_EQ(r.size(), 0U);
}

// ---- A noted router that goes ----

// A's walk removes a destination of R while H's walk can still reach it, so
// A notes R; R is then destroyed. A's next walk must let go of R's
// registry: counted while A still runs, nothing of R may be left.
TEST(ConcurrentLifetime, AThreadLetsGoOfARouterThatHasGone)
{
    const watchdog dog(10s, "the noted-router scenario");
    ostrel::concurrent_router<int> scratch;
    scratch.add_destination([](const int&) { return false; }, 1);
    std::unique_ptr<ostrel::concurrent_router<int>> r;
    ostrel::connection x;

    std::atomic<bool> h_ready{false};
    std::atomic<bool> h_go{false};
    std::atomic<bool> h_inside{false};
    std::atomic<bool> h_release{false};
    std::atomic<bool> h_walked{false};
    std::atomic<bool> a_ready{false};
    std::atomic<bool> a_go{false};
    std::atomic<bool> a_walked{false};
    std::atomic<bool> a_again{false};
    std::atomic<bool> a_done{false};
    std::atomic<bool> may_end{false};
    // Each thread routes once and takes its part before the count starts.
    std::thread h([&] {
        scratch.route(0);
        part = [&] {
            h_inside = true;
            wait_for(h_release, 5s);
        };
        h_ready = true;
        if (wait_for(h_go, 5s)) {
            r->route(1);
        }
        h_walked = true;
        wait_for(may_end, 5s);
    });
    std::thread a([&] {
        scratch.route(0);
        part = [&] { x.disconnect(); };
        a_ready = true;
        if (wait_for(a_go, 5s)) {
            r->route(2);
        }
        a_walked = true;
        if (wait_for(a_again, 5s)) {
            scratch.route(3);
        }
        a_done = true;
        wait_for(may_end, 5s);
    });
    EXPECT_TRUE(wait_for(h_ready, 5s) && wait_for(a_ready, 5s));

    const std::ptrdiff_t before = ostrel_test::live_blocks();
    r = std::make_unique<ostrel::concurrent_router<int>>();
    r->add_destination(actor(), 2);
    x = r->add_destination([](const int&) { return false; }, 1);
    h_go = true;
    EXPECT_TRUE(wait_for(h_inside, 5s));
    a_go = true;
    EXPECT_TRUE(wait_for(a_walked, 5s));
    h_release = true;
    EXPECT_TRUE(wait_for(h_walked, 5s));
    r.reset();
    x = ostrel::connection();
    a_again = true;
    EXPECT_TRUE(wait_for(a_done, 5s));
    EXPECT_EQ(ostrel_test::live_blocks() - before, 0) << "A still holds something of the router that has gone";
    may_end = true;
    h.join();
    a.join();
}

} // namespace
