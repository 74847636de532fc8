// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Moving a router: construction takes everything and leaves an empty, usable
// router; assignment releases what the target held; the connections follow
// their destinations; moving a router during its own walk is caught in
// debug builds.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

class Moves : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

TEST_F(Moves, MoveConstructionTakesEverythingAndLeavesAnEmptyUsableRouter)
{
    journal log;
    int_router from;
    const ostrel::connection c = from.add_destination(probe(1, accept_only(1), &log), 2);
    from.add_destination(probe(2, accept_only(2), &log), 1);
    from.set_default(probe(9, accept_none, &log));

    int_router to(std::move(from));
    EXPECT_EQ(to.size(), 2U);
    EXPECT_TRUE(to.has_default());
    EXPECT_TRUE(from.empty()); // NOLINT(bugprone-use-after-move): the moved-from state is documented
    EXPECT_FALSE(from.has_default());
    EXPECT_EQ(log.live, 3) << "nothing copied or deleted";

    // The connection follows its destination.
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(c.set_priority(0));
    EXPECT_TRUE(to.route(2));
    EXPECT_EQ(log.asked(), (std::vector<int>{2}));
    c.disconnect();
    EXPECT_EQ(to.size(), 1U);

    // The moved-from router works as a new one.
    EXPECT_FALSE(from.route(1));
    const ostrel::connection d = from.add_destination(probe(3, accept_all, &log), 0);
    EXPECT_TRUE(from.route(1));
    EXPECT_TRUE(d.connected());
    EXPECT_NE(c, d);
}

TEST_F(Moves, MoveAssignmentReleasesTheOldDestinationsAndTheirConnectionsTurnInert)
{
    journal log;
    int_router to;
    const ostrel::connection old = to.add_destination(probe(1, accept_all, &log), 1);
    to.set_default(probe(8, accept_none, &log));
    int_router from;
    const ostrel::connection moved = from.add_destination(probe(2, accept_all, &log), 1);
    log.destruction_order.clear(); // the temporaries

    to = std::move(from);
    EXPECT_EQ(log.destroyed(1), 1);
    EXPECT_EQ(log.destroyed(8), 1);
    EXPECT_FALSE(old.connected());
    old.disconnect();
    EXPECT_FALSE(old.set_priority(3));
    EXPECT_TRUE(moved.connected());
    EXPECT_FALSE(to.has_default());
    EXPECT_TRUE(to.route(5));
    EXPECT_EQ(log.asked(), (std::vector<int>{2}));

    int_router& same = to; // through a reference: compilers warn about a plain self-move
    to = std::move(same);  // self-move leaves it as it was
    EXPECT_TRUE(moved.connected());
    EXPECT_EQ(to.size(), 1U);
}

// Counts itself among the living; its destructor may run a function.
class counted : public ostrel::destination<int> {
public:
    counted(int* live_, std::function<void()> on_destroy_ = {}) : live(live_), on_destroy(std::move(on_destroy_))
    {
        ++*live;
    }
    counted(const counted&) = delete;
    counted& operator=(const counted&) = delete;
    ~counted() override
    {
        --*live;
        if (on_destroy) {
            on_destroy();
        }
    }
    bool distribute(const int&) override { return false; }

private:
    int* live;
    std::function<void()> on_destroy;
};

// clear() releases the last removed first: its destructor moves the router
// away, and the router that takes over releases the rest at once.
TEST_F(Moves, ARouterMovedByADestructorThatSettlingRunsReleasesWhatItTookOver)
{
    int live = 0;
    std::optional<int_router> taker;
    int_router r;
    r.emplace_destination<counted>(1, &live);
    r.emplace_destination<counted>(1, &live);
    r.emplace_destination<counted>(1, &live, [&] { taker.emplace(std::move(r)); });
    r.clear();
    ASSERT_TRUE(taker.has_value());
    EXPECT_EQ(live, 0) << "released by the router that took them over, not when it goes";
    EXPECT_TRUE(taker->empty());
}

// --- Preconditions, checked by assertions in debug builds ---------------

class MoveDeathTest : public ::testing::Test {};

TEST_F(MoveDeathTest, MovingARouterDuringItsOwnWalkAsserts)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    EXPECT_DEBUG_DEATH(
        {
            int_router r;
            r.add_destination(
                [&](const int&) {
                    int_router thief(std::move(r));
                    return true;
                },
                1);
            r.route(0);
        },
        "moved during one of its own walks");
#endif
}

} // namespace
