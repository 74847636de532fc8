// The router against an independent model of its consultation order, over
// thousands of random configurations: every element must meet the same
// destinations in the same order and end at the same acceptor.
#include "heap_model.hpp"
#include "probes.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace probes;

// --- The model against orders worked out by hand ------------------------

struct hand_case {
    const char* name;
    std::vector<std::uint32_t> priorities; // in order of insertion; ids 0, 1, ...
    std::vector<int> order;                // ids in consultation order
};

void PrintTo(const hand_case& c, std::ostream* os)
{
    *os << c.name;
}

const hand_case hand_cases[] = {
    // The priority-0 destination is asked before the priority-1 one.
    {"two_zero_one", {2, 0, 1}, {0, 1, 2}},
    {"zero_two", {0, 2}, {1, 0}},
    // A(1), B(1), Z(3): Z rises past A, which drops to the end.
    {"equal_pair_then_higher", {1, 1, 3}, {2, 1, 0}},
    {"descending_keeps_insertion_order", {3, 2, 2, 1, 1, 0}, {0, 1, 2, 3, 4, 5}},
    // 5 is stopped by its parent of equal priority 5.
    {"equal_parent_stops_the_rise", {5, 1, 5}, {0, 1, 2}},
    {"extremes_compare_unsigned", {0, 0xFFFFFFFFU, 0x80000000U}, {1, 0, 2}},
};

class HandComputedOrder : public ::testing::TestWithParam<hand_case> {};

TEST_P(HandComputedOrder, IsWhatTheModelAndTheRouterGive)
{
    const hand_case& c = GetParam();
    heap_model model;
    trace log;
    int_router r;
    for (std::size_t i = 0; i < c.priorities.size(); ++i) {
        model.add(static_cast<int>(i), c.priorities[i], accept_none);
        r.add_destination(probe(static_cast<int>(i), accept_none, &log), c.priorities[i]);
    }
    EXPECT_EQ(model.order(), c.order);

    const int element = 0;
    r.distribute(&element);
    std::vector<int> consulted;
    for (const step& s : log) {
        consulted.push_back(s.id);
    }
    EXPECT_EQ(consulted, c.order);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandComputedOrder, ::testing::ValuesIn(hand_cases),
                         [](const ::testing::TestParamInfo<hand_case>& info) { return info.param.name; });

// --- Random configurations ------------------------------------------------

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

// Destinations that scripts add get ids from 1000 up, the defaults from 2000.
std::vector<action> random_actions(generator& g, int& next_added, int& next_default)
{
    std::vector<action> actions;
    const int count = 1 + g.below(3);
    for (int i = 0; i < count; ++i) {
        switch (g.below(6)) {
        case 0:
        case 1:
            actions.push_back(add_action(next_added++, g.priority(), g.accepts()));
            break;
        case 2:
            actions.push_back(default_action(next_default++, g.accepts()));
            break;
        case 3:
            actions.push_back(route_action(g.element()));
            break;
        case 4:
            actions.push_back(guarded_route_action(g.element()));
            break;
        default:
            actions.push_back(raise_action());
            break;
        }
    }
    return actions;
}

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
            // and at those the scripts add.
            const int id = g.chance(20) ? next_default - 1 : g.chance(70) ? g.below(destinations + 1) : 1000 + g.below(8);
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
