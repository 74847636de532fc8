// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What only the router does with an element handed over: its walk rules
// apply to takers (a taker added during a walk does not see the element in
// hand, a default set during it takes it at once, a taker that disconnects
// itself keeps what it took), and a router of move-only elements moves with
// its takers.
#include <ostrel/router>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using job = std::unique_ptr<int>;

// Keeps what it takes in a list it does not own, so that what it took
// outlives it.
struct keeper {
    std::vector<job>* kept;
    bool operator()(job& j) const
    {
        kept->push_back(std::move(j));
        return true;
    }
};

TEST(RouterHandover, ChangesFromInsideATakeFollowTheWalkRules)
{
    ostrel::router<job, ostrel::priority_order> r;
    std::vector<job> late;
    std::vector<job> defaulted;
    std::vector<job> own;
    ostrel::connection self;
    bool first = true;
    self = r.add_destination(
        [&](job& j) {
            if (first) {
                first = false;
                // Joins when this walk ends: the element in hand goes on.
                r.add_destination(keeper{&late}, 5);
                // Takes effect at once: the new default takes this element.
                r.set_default(keeper{&defaulted});
                return false;
            }
            self.disconnect(); // deleted when the walk ends, after the take
            own.push_back(std::move(j));
            return true;
        },
        1);

    EXPECT_TRUE(r.route(std::make_unique<int>(1)));
    ASSERT_EQ(defaulted.size(), 1U);
    EXPECT_EQ(*defaulted[0], 1);
    EXPECT_TRUE(late.empty());

    EXPECT_TRUE(r.route(std::make_unique<int>(2)));
    ASSERT_EQ(late.size(), 1U) << "the taker added during the first walk comes first now";
    EXPECT_EQ(*late[0], 2);

    self.set_priority(9);
    auto three = std::make_unique<int>(3);
    EXPECT_TRUE(r.route(std::move(three)));
    EXPECT_EQ(three, nullptr);
    ASSERT_EQ(own.size(), 1U);
    EXPECT_EQ(*own[0], 3);
    EXPECT_FALSE(self.connected());
    EXPECT_EQ(r.size(), 1U);
}

TEST(RouterHandover, ARouterOfMoveOnlyElementsMovesWithItsTakers)
{
    std::vector<job> kept;
    ostrel::router<job> from;
    const ostrel::connection c = from.add_destination(keeper{&kept}, 1);

    ostrel::router<job> to(std::move(from));
    auto one = std::make_unique<int>(1);
    EXPECT_FALSE(from.route(std::move(one))); // NOLINT(bugprone-use-after-move): the moved-from state is documented
    EXPECT_NE(one, nullptr) << "the moved-from router has nobody to take it";
    EXPECT_TRUE(to.route(std::move(one)));
    EXPECT_EQ(one, nullptr);

    ostrel::router<job> assigned;
    std::vector<job> other;
    assigned.set_default(keeper{&other});
    assigned = std::move(to);
    EXPECT_FALSE(assigned.has_default()) << "the old default went with the assignment";
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(assigned.route(std::make_unique<int>(2)));
    c.disconnect();
    auto three = std::make_unique<int>(3);
    EXPECT_FALSE(assigned.route(std::move(three)));
    EXPECT_NE(three, nullptr);
    ASSERT_EQ(kept.size(), 2U);
    EXPECT_EQ(*kept[0], 1);
    EXPECT_EQ(*kept[1], 2);
    EXPECT_TRUE(other.empty());
}

} // namespace
