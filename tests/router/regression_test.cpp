// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Faults that were once in the library, each with the case that showed it.
#include <ostrel/router>

#include "probe.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <new>
#include <vector>

namespace {

using ostrel_test::accept_all;
using ostrel_test::journal;
using ostrel_test::probe;
using handle = ostrel::router<int>::destination_handle;

// A destination that owns a handle to another destination. When it dies it
// scribbles over that handle's bytes, as a reused allocation would, so that
// reading the handle afterwards gives garbage even without a sanitizer.
class handle_holder : public ostrel::destination<int> {
public:
    explicit handle_holder(const handle& next_) { new (storage) handle(next_); }
    handle_holder(const handle_holder&) = delete;
    handle_holder& operator=(const handle_holder&) = delete;
    ~handle_holder() override
    {
        next().~handle();
        volatile unsigned char* bytes = storage;
        for (std::size_t i = 0; i < sizeof storage; ++i) {
            bytes[i] = 0xA5;
        }
    }

    handle& next() { return *std::launder(reinterpret_cast<handle*>(storage)); }
    bool distribute(const int&) override { return true; }

private:
    alignas(handle) unsigned char storage[sizeof(handle)];
};

TEST(Regression, AssigningAHandleFromInsideTheDestinationThatTheAssignmentReleasesIsSafe)
{
    journal log;
    handle h(new handle_holder(handle(new probe(1, accept_all, &log), 5)), 9);

    // h holds the only share of the holder, so this assignment deletes the
    // holder, and with it the handle being assigned from.
    h = static_cast<handle_holder*>(h.target)->next();

    EXPECT_EQ(h.priority, 5u);
    EXPECT_EQ(*h.count, 1);
    EXPECT_EQ(log.live, 1);
    EXPECT_TRUE(h.target->distribute(3));
    EXPECT_EQ(log.offered_to(1), std::vector<int>{3});
}

// A default that, asked once, replaces itself with copies of itself
// `replacements` times before it answers. Counts its live copies.
class self_replacing_default : public ostrel::destination<int> {
public:
    self_replacing_default(ostrel::router<int>& r_, int& remaining_, int& live_)
        : r(&r_), remaining(&remaining_), live(&live_)
    {
        ++*live;
    }
    self_replacing_default(const self_replacing_default& other)
        : ostrel::destination<int>(other), r(other.r), remaining(other.remaining), live(other.live)
    {
        ++*live;
    }
    self_replacing_default& operator=(const self_replacing_default&) = delete;
    ~self_replacing_default() override { --*live; }

    bool distribute(const int&) override
    {
        for (; *remaining > 0; --*remaining) {
            r->set_default(*this); // this copy is replaced, yet runs on
        }
        return true;
    }

private:
    ostrel::router<int>* r;
    int* remaining;
    int* live;
};

// Runs `body` on a thread with a 1 MiB stack, an eighth of the main thread's.
void run_on_small_stack(const std::function<void()>& body)
{
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{1} << 20), 0);
    pthread_t thread;
    auto trampoline = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, trampoline, const_cast<std::function<void()>*>(&body)), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
}

TEST(Regression, ReplacingTheDefaultVeryOftenInOneWalkReleasesTheReplacedOnesWithoutRecursion)
{
    int remaining = 200000;
    int live = 0;
    int live_after_walk = -1;
    run_on_small_stack([&] {
        ostrel::router<int> r;
        r.set_default(self_replacing_default(r, remaining, live));
        const std::vector<int> one{1};
        r.distribute(one.begin()); // the replaced defaults are released at its end
        live_after_walk = live;
    });
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(live_after_walk, 1); // only the last replacement is left
    EXPECT_EQ(live, 0);
}

class base_probe : public ostrel::destination<int> {
public:
    bool distribute(const int&) override { return true; }
};

class derived_probe : public base_probe {
public:
    bool distribute(const int&) override { return false; }
};

TEST(RegressionDeathTest, ADerivedDestinationPassedThroughABaseReferenceIsCaughtInDebugBuilds)
{
    const derived_probe derived;
    const base_probe& sliced = derived;
    ostrel::router<int> r;
    EXPECT_DEBUG_DEATH(r.add_destination(sliced, 1), "dynamic type differs from its static type");
    EXPECT_DEBUG_DEATH(r.set_default(sliced), "dynamic type differs from its static type");
}

TEST(Regression, AProxyIteratorThatConvertsExactlyToTheElementTypeIsRouted)
{
    class bit_log : public ostrel::destination<bool> {
    public:
        explicit bit_log(std::vector<bool>& seen_) : seen(&seen_) {}
        bool distribute(const bool& bit) override
        {
            seen->push_back(bit);
            return true;
        }

    private:
        std::vector<bool>* seen;
    };
    std::vector<bool> seen;
    ostrel::router<bool> r;
    r.add_destination(bit_log(seen), 1);

    const std::vector<bool> bits{true, false, true};
    for (auto it = bits.begin(); it != bits.end(); ++it) {
        r.distribute(it);
    }

    EXPECT_EQ(seen, bits);
}

} // namespace
