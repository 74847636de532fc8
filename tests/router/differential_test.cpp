// SPDX-License-Identifier: BSL-1.0
// The router against an independent model of its consultation order, over
// thousands of random configurations: every element must meet the same
// destinations in the same order and end at the same acceptor.
#include "probe.hpp"
#include "random_actions.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ostrel_test;

class generator {
public:
    explicit generator(std::uint32_t seed) : rng(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return below(100) < percent; }

    // Ties and both ends of the range are frequent.
    std::uint32_t priority()
    {
        switch (below(5)) {
        case 0:
            return 0;
        case 1:
            return 0xFFFFFFFFU;
        case 2:
            return 0xFFFFFFFFU - static_cast<std::uint32_t>(below(3));
        case 3:
            return static_cast<std::uint32_t>(below(4));
        default:
            return std::uniform_int_distribution<std::uint32_t>()(rng);
        }
    }

    // Accepts nothing, everything, a few or about half of the elements.
    std::uint64_t accepts()
    {
        switch (below(4)) {
        case 0:
            return accept_none;
        case 1:
            return accept_all;
        case 2:
            return accept_only(below(element_range)) | accept_only(below(element_range));
        default:
            return std::uniform_int_distribution<std::uint64_t>()(rng);
        }
    }

    int element() { return below(element_range); }

private:
    std::mt19937 rng;
};

// Builds a router step by step (additions, defaults and elements routed in
// between) and compares every element's offers with the model's.
// `reentrant`: destinations also run random scripted actions.
void run_configuration(std::uint32_t seed, bool reentrant)
{
    generator g(seed);
    script s;
    int next_added = 1000;
    int next_default = 2000;
    const int destinations = g.below(40);
    if (reentrant) {
        const int triggers = 1 + g.below(8);
        for (int i = 0; i < triggers; ++i) {
            // Aim at destinations the configuration creates, at the default
            // and at those the scripts add: scripts give the destinations
            // they add ids from 1000 up, and the defaults from 2000.
            int id = 0;
            if (g.chance(20)) {
                id = next_default - 1;
            } else if (g.chance(70)) {
                id = g.below(destinations + 1);
            } else {
                id = 1000 + g.below(8);
            }
            s.when(id, g.element(), random_actions(g, next_added, next_default));
        }
    }

    twin t(s);
    int next_id = 0;
    const int operations = 1 + g.below(80);
    for (int op = 0; op < operations; ++op) {
        const int choice = g.below(100);
        if (choice < 45 && next_id < destinations) {
            t.add(next_id++, g.priority(), g.accepts());
        } else if (choice < 50) {
            t.set_default(next_default++, g.accepts());
        } else {
            const int element = g.element();
            const twin::outcome o = t.route(element);
            ASSERT_EQ(o.actual, o.expected) << "element " << element << ", operation " << op;
            ASSERT_EQ(o.actual_threw, o.expected_threw) << "element " << element << ", operation " << op;
        }
    }
    EXPECT_EQ(probe_census().live(), t.destinations());
}

constexpr std::uint32_t first_seed = 0x05713E1U;
constexpr std::uint32_t configurations = 4000;

class Differential : public ::testing::TestWithParam<bool> {};

TEST_P(Differential, RouterFollowsTheModelOnRandomConfigurations)
{
    for (std::uint32_t i = 0; i < configurations; ++i) {
        const std::uint32_t seed = first_seed + i;
        SCOPED_TRACE("seed " + std::to_string(seed) + (GetParam() ? " (re-entrant)" : ""));
        run_configuration(seed, GetParam());
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
        if (HasFailure()) {
            break; // one reproducible seed is enough
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, Differential, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Reentrant, Differential, ::testing::Values(true));

} // namespace
