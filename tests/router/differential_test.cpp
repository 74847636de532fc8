// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The router against an independent model of its consultation order, over
// thousands of random configurations: every element must meet the same
// destinations in the same order and end at the same acceptor, through
// additions, disconnections, changes of priority, clear and defaults made
// between elements and from inside walks, and from the destructors of the
// router's copies, under both orders. Every change also compares the deaths
// of copies: which, when, and what their destructors did. The handover runs
// do all of that with elements that takers take over (handover_kit.hpp),
// and compare where each element ended and what route reported. The
// blocking runs add blocks, nested or not, begun and ended between elements,
// from inside walks (shown when the outermost walk ends) and from
// destructors, and compare which destinations are blocked.
#include "handover_kit.hpp"
#include "probe.hpp"
#include "random_actions.hpp"
#include "scripted.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <utility>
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

    int element() { return below(elements); }

    // Draws elements from [0, n) only: fewer elements fire more triggers.
    void narrow_elements(int n) { elements = n; }

private:
    std::mt19937 rng;
    int elements = element_range;
};

enum class mode {
    plain,       // additions, defaults and elements
    reentrant,   // the same, and destinations run random scripted actions
    connections, // both, with disconnections, changes of priority, scoped
                 // connections, clear and reset_default, inside walks too,
                 // and the deaths of copies compared
    destructors, // the same, and the copies' destructors run random scripted
                 // actions too (none that throws)
    handover,    // the same, with items handed over to owning destinations
    blocking,    // destructors' and handover's, with blocks begun and ended
                 // everywhere: even seeds route ints, odd ones hand items over
};

const char* name_of(mode m)
{
    switch (m) {
    case mode::plain:
        return "plain";
    case mode::reentrant:
        return "re-entrant";
    case mode::connections:
        return "connections";
    case mode::destructors:
        return "destructors";
    case mode::handover:
        return "handover";
    default:
        return "blocking";
    }
}

// The router's destinations and their priorities, in any order.
template <typename Kit, typename Router>
std::vector<std::pair<std::uint32_t, int>> sorted_listing(const Router& r)
{
    using element = typename Kit::element_type;
    std::vector<std::pair<std::uint32_t, int>> out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<element>& d) {
        out.emplace_back(priority, Kit::id_of(d));
    });
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::pair<std::uint32_t, int>> sorted_listing(const heap_model& model)
{
    std::vector<std::pair<std::uint32_t, int>> out = model.listing();
    std::sort(out.begin(), out.end());
    return out;
}

// One change through a connection, or to the whole router, between elements;
// with `blocking`, half of them begin or end a block.
template <typename Twin>
typename Twin::outcome reconfigure(Twin& t, generator& g, int next_id, bool blocking)
{
    const int id = next_id > 0 && g.chance(85) ? g.below(next_id) : 1000 + g.below(8);
    if (blocking && g.chance(50)) {
        return g.chance(60) ? t.block(id) : t.unblock(g.below(256));
    }
    switch (g.below(10)) {
    case 0:
    case 1:
    case 2:
        return t.disconnect(id);
    case 3:
    case 4:
    case 5:
    case 6:
        return t.set_priority(id, g.priority());
    case 7:
        return t.drop_scoped(id);
    case 8:
        return t.reset_default();
    default:
        if (g.chance(20)) {
            return t.clear();
        }
        return {};
    }
}

// Builds a router step by step (additions, defaults and elements routed in
// between) and compares every element's offers with the model's.

template <typename Router, typename Kit = int_kit>
void run_configuration(std::uint32_t seed, mode m)
{
    const bool reentrant = m != mode::plain;
    const bool blocking = m == mode::blocking;
    const bool connections = m == mode::connections || m == mode::destructors || m == mode::handover || blocking;
    const bool destructors = m == mode::destructors || m == mode::handover || blocking;
    const int kinds = blocking ? blocking_kinds : connection_kinds;
    generator g(seed);
    if (blocking) {
        g.narrow_elements(12);
    }
    script s;
    int next_added = 1000;
    int next_default = 2000;
    const int destinations = g.below(40);
    if (reentrant) {
        // Blocks begun and ended inside walks are what the blocking runs are
        // for, so their triggers fire more often: more of them, most aimed
        // at the configured destinations, most on any element, fewer on
        // deaths, and most add a block or the end of one to their actions.
        const int triggers = 1 + g.below(blocking ? 12 : 8);
        for (int i = 0; i < triggers; ++i) {
            // Aim at destinations the configuration creates, at the default
            // and at those the scripts add: scripts give the destinations
            // they add ids from 1000 up, and the defaults from 2000.
            int id = 0;
            if (blocking && g.chance(80)) {
                id = g.below(destinations + 1);
            } else if (g.chance(20)) {
                id = next_default - 1;
            } else if (g.chance(70)) {
                id = g.below(destinations + 1);
            } else {
                id = 1000 + g.below(8);
            }
            if (destructors && g.chance(blocking ? 30 : 50)) {
                s.when_destroyed(id, random_actions(g, next_added, next_default, kinds, destinations, false));
            } else if (connections) {
                const int element = blocking && g.chance(75) ? script::any_element : g.element();
                std::vector<action> actions =
                    random_actions(g, next_added, next_default, kinds, destinations, !destructors);
                if (blocking && g.chance(70)) {
                    const int aimed = g.chance(70) ? g.below(destinations + 1) : 1000 + g.below(8);
                    const action extra = g.chance(60) ? block_action(aimed) : unblock_action(g.below(256));
                    actions.insert(actions.begin() + g.below(static_cast<int>(actions.size()) + 1), extra);
                }
                s.when(id, element, std::move(actions));
            } else {
                s.when(id, g.element(), random_actions(g, next_added, next_default));
            }
        }
    }

    using twin_type = basic_twin<Router, Kit>;
    twin_type t(s, connections);
    int next_id = 0;
    const int operations = 1 + g.below(80);
    for (int op = 0; op < operations; ++op) {
        const int choice = g.below(100);
        typename twin_type::outcome o;
        int element = -1;
        if (choice < 45 && next_id < destinations) {
            o = t.add(next_id++, g.priority(), g.accepts());
        } else if (choice < 50) {
            o = t.set_default(next_default++, g.accepts());
        } else if (connections && choice < (blocking ? 66 : 62)) {
            o = reconfigure(t, g, next_id, blocking);
        } else {
            element = g.element();
            o = t.route(element);
        }
        ASSERT_EQ(o.actual, o.expected) << "element " << element << ", operation " << op;
        ASSERT_EQ(o.actual_threw, o.expected_threw) << "element " << element << ", operation " << op;
        if (connections) {
            ASSERT_EQ(t.r.size(), t.model().size()) << "operation " << op;
            ASSERT_EQ(t.r.has_default(), t.model().has_default()) << "operation " << op;
            ASSERT_EQ(sorted_listing<Kit>(t.r), sorted_listing(t.model())) << "operation " << op;
        }
        if (blocking) {
            // The scripts' additions take ids from 1000 up.
            for (const int first : {0, 1000}) {
                for (int id = first; id < (first == 0 ? next_id : next_added); ++id) {
                    ASSERT_EQ(t.connection_of(id).blocked(), t.model().blocked(id))
                        << "destination " << id << ", operation " << op;
                }
            }
        }
    }
    EXPECT_EQ(probe_census().live(), t.destinations());
}

constexpr std::uint32_t first_seed = 0x05713E1U;
constexpr std::uint32_t configurations = 4000;

// The mode, and whether the router orders by priority.
class Differential : public ::testing::TestWithParam<std::tuple<mode, bool>> {};

TEST_P(Differential, RouterFollowsTheModelOnRandomConfigurations)
{
    const mode m = std::get<0>(GetParam());
    const bool by_priority = std::get<1>(GetParam());
    for (std::uint32_t i = 0; i < configurations; ++i) {
        const std::uint32_t seed = first_seed + i;
        SCOPED_TRACE("seed " + std::to_string(seed) + " (" + name_of(m) + ", " +
                     (by_priority ? "priority_order" : "heap_order") + ")");
        if (m == mode::handover || (m == mode::blocking && seed % 2 != 0)) {
            if (by_priority) {
                run_configuration<ostrel::router<item, ostrel::priority_order>, handover_kit>(seed, m);
            } else {
                run_configuration<ostrel::router<item>, handover_kit>(seed, m);
            }
        } else if (by_priority) {
            run_configuration<ostrel::router<int, ostrel::priority_order>>(seed, m);
        } else {
            run_configuration<int_router>(seed, m);
        }
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
        if (HasFailure()) {
            break; // one reproducible seed is enough
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Plain, Differential, ::testing::Combine(::testing::Values(mode::plain), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Reentrant, Differential,
                         ::testing::Combine(::testing::Values(mode::reentrant), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Connections, Differential,
                         ::testing::Combine(::testing::Values(mode::connections), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Destructors, Differential,
                         ::testing::Combine(::testing::Values(mode::destructors), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Handover, Differential,
                         ::testing::Combine(::testing::Values(mode::handover), ::testing::Bool()));
INSTANTIATE_TEST_SUITE_P(Blocking, Differential,
                         ::testing::Combine(::testing::Values(mode::blocking), ::testing::Bool()));

} // namespace
