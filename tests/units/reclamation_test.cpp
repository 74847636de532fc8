// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The reclaimer on its own: what a change retired waits for its period;
// collecting frees memory at once and destroys destinations in tag order,
// up to the period given, and at the end of a walk only the thread's own;
// where a destination is while it goes; and a router destroyed from the
// destructor of one of its own destinations finishes its outer frame's work.
#include <ostrel/detail/reclamation.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using ostrel::detail::reclaimer;
using ostrel::detail::retired;
using whereabouts = reclaimer::whereabouts;

// Retired things that write their name to a log as they go: "~" before a
// destination's destructor, "free" as the memory goes.
struct thing {
    retired node;
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> on_destroy; // a destructor that calls back
};

thing& of(retired& n)
{
    return *reinterpret_cast<thing*>(&n); // NOLINT: the node is the first member
}

class ConcurrentReclamation : public ::testing::Test {
protected:
    // A destination (its destructor runs outside the lock) or plain memory.
    retired& make(const std::string& name, bool destination, std::uint64_t id = 0)
    {
        auto* t = new thing{{}, name, &log, {}};
        t->node.id = id;
        if (destination) {
            t->node.destroy_object = [](retired& n) noexcept {
                thing& self = of(n);
                self.log->push_back("~" + self.name);
                if (self.on_destroy) {
                    self.on_destroy();
                }
            };
        }
        t->node.free_node = [](retired& n) noexcept {
            of(n).log->push_back("free " + of(n).name);
            delete &of(n);
        };
        return t->node;
    }
    void TearDown() override
    {
        ostrel::detail::writers_lock lock(mutex);
        r.collect(lock, ~std::uint64_t{0});
    }

    std::vector<std::string> log;
    ostrel::detail::writers_mutex mutex;
    reclaimer r;
};

TEST_F(ConcurrentReclamation, WhatAChangeRetiredGoesOnceItsPeriodHasPassed)
{
    ostrel::detail::writers_lock lock(mutex);
    r.retire(make("set", false));
    r.retire(make("a", true, 7));
    EXPECT_EQ(r.find(7), whereabouts::pending);
    r.seal(5, 0);
    r.retire(make("b", true, 8));
    r.seal(6, 0);
    r.collect(lock, 4);
    EXPECT_TRUE(log.empty());
    r.collect(lock, 5);
    EXPECT_EQ(log, (std::vector<std::string>{"free set", "~a", "free a"}));
    EXPECT_EQ(r.find(7), whereabouts::gone);
    EXPECT_EQ(r.find(8), whereabouts::pending);
    EXPECT_TRUE(r.waiting());
}

TEST_F(ConcurrentReclamation, TheEndOfAWalkCollectsOnlyWhatItsOwnThreadRetired)
{
    ostrel::detail::writers_lock lock(mutex);
    r.retire(make("mine", true));
    r.seal(3, 11);
    r.retire(make("theirs", true));
    r.seal(4, 12);
    r.retire(make("nobody's", true));
    r.seal(5, 0);
    EXPECT_TRUE(r.owes(11));
    r.collect(lock, 10, 11);
    EXPECT_EQ(log, (std::vector<std::string>{"~mine", "free mine"}));
    EXPECT_FALSE(r.owes(11));
    EXPECT_TRUE(r.owes(12));
    // A writer outside every walk collects everybody's, in tag order.
    r.collect(lock, 10);
    EXPECT_EQ(log.size(), 6U);
    EXPECT_EQ(log[2], "~theirs");
    EXPECT_EQ(log[4], "~nobody's");
}

TEST_F(ConcurrentReclamation, ADestinationIsBeingDestroyedWhileItsDestructorRunsOutsideTheLock)
{
    ostrel::detail::writers_lock lock(mutex);
    retired& a = make("a", true, 9);
    whereabouts seen = whereabouts::gone;
    bool locked_meanwhile = true;
    of(a).on_destroy = [&] {
        locked_meanwhile = !mutex.try_lock();
        if (!locked_meanwhile) {
            seen = r.find(9);
            mutex.unlock();
        }
    };
    r.retire(a);
    r.seal(1, 0);
    r.collect(lock, 1);
    EXPECT_FALSE(locked_meanwhile);
    EXPECT_EQ(seen, whereabouts::being_destroyed);
    EXPECT_EQ(r.find(9), whereabouts::gone);
}

// A destructor that retires more and finishes its router: the router's
// destructor takes what the outer frame was about to destroy, and the
// outer frame ends with nothing left to do.
TEST_F(ConcurrentReclamation, FinishingInsideADestructorTakesOverTheOuterFramesWork)
{
    ostrel::detail::writers_lock lock(mutex);
    retired& first = make("first", true);
    r.retire(first);
    r.retire(make("second", true));
    r.retire(make("third", true));
    r.seal(1, 0);
    of(first).on_destroy = [this] {
        ostrel::detail::writers_lock inner(mutex);
        r.finish(inner);
        log.push_back("finished");
    };
    r.collect(lock, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"~first", "~second", "free second", "~third", "free third", "finished",
                                             "free first"}));
    EXPECT_FALSE(r.waiting());
}

} // namespace
