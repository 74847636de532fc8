// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The router's allocations, one suite per contract, each a table of the form
// of the call by the state the router is in:
// - a failed addition leaves the router as it was (its listing, size and
//   default), in every form and outside, inside and under nested walks;
// - a failed default leaves no default and the old one is released;
// - a walk's changes made before a failure stay made;
// - additions waiting to join after a walk: when they cannot join, the
//   routing call that takes them in routes nothing and they wait on;
// - routing allocates nothing, in any form;
// - disconnecting, re-prioritising, clearing, resetting the default and
//   handling connections allocate nothing, outside and inside walks.
// Each failure sweep makes the first, then the second, ... allocation fail
// until the call completes, and checks after every failure that nothing
// leaked, nothing was deleted twice and the router routes as the model says.
#include "counting_new.hpp"
#include "heap_model.hpp"
#include "modelled_router.hpp"
#include "probe.hpp"
#include "sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

// Probe ids double as the one element each probe accepts; element 0 is
// accepted by nobody, so it walks every destination and reaches the default.
constexpr int default_id = 40;
constexpr int old_default_id = 41;
constexpr int newcomer_id = 50;
constexpr int later_id = 60;
constexpr int unaccepted = 0;

// The ids of the router's destinations with their priorities, in the order
// for_each_destination lists them.
using listing_type = std::vector<std::pair<std::uint32_t, int>>;

// A callable that records into a journal as a probe does, accepting its id.
struct recording_callable {
    journal* log;
    int id;
    bool operator()(const int& element) const
    {
        log->offers.push_back(step{id, element, &element});
        return element == id;
    }
};

// Move-only: its state sits behind a std::unique_ptr, itself an allocation.
struct move_only_callable {
    std::unique_ptr<recording_callable> inner;
    bool operator()(const int& element) const { return (*inner)(element); }
};

listing_type listing(const int_router& r)
{
    listing_type out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>& d) {
        const auto* p = dynamic_cast<const probe*>(&d);
        out.emplace_back(priority, p != nullptr ? p->id() : newcomer_id);
    });
    return out;
}

// What "as it was" compares: the full listing, the size and the default.
struct snapshot {
    listing_type destinations;
    std::size_t size;
    bool has_default;

    explicit snapshot(const int_router& r) : destinations(listing(r)), size(r.size()), has_default(r.has_default()) {}
};

void expect_as_it_was(const int_router& r, const snapshot& before)
{
    EXPECT_EQ(listing(r), before.destinations) << "for_each_destination's listing";
    EXPECT_EQ(r.size(), before.size);
    EXPECT_EQ(r.has_default(), before.has_default);
}

// The offers the model predicts for `element`.
trace predicted(heap_model& model, int element)
{
    trace expected;
    model.route(element, [&](int id, int e) { expected.push_back(step{id, e}); });
    return expected;
}

// Every element goes through the same destinations, in the same order, to
// the same acceptor as the model says; then the router lists what the model
// holds, in the model's order.
void expect_routes_like(modelled_router& m)
{
    for (int element = 0; element < element_range; ++element) {
        m.log.offers.clear();
        const int* position = &element;
        m.r.distribute(position);
        ASSERT_EQ(m.log.offers, predicted(m.model, element)) << "element " << element;
    }
    EXPECT_EQ(listing(m.r), m.model.listing());
    EXPECT_EQ(m.r.size(), m.model.size());
}

// Runs `act` from inside a walk of the router: on the first offer of any
// element to the probe that carries it, directly (depth 0) or from a walk
// nested `depth` levels deep in that one.
class walk_hook : public reactor {
public:
    explicit walk_hook(int_router& r_) : r(r_) {}

    void arm(int depth_, std::function<void()> act_)
    {
        depth = depth_;
        nesting = 0;
        act = std::move(act_);
    }

    void on_offer(int, int) override
    {
        if (!act) {
            return;
        }
        if (nesting < depth) {
            ++nesting;
            r.route(unaccepted);
            return;
        }
        // Kept until the next arm, so that running the call frees nothing.
        ran = std::move(act);
        act = nullptr;
        ran();
    }

private:
    int_router& r;
    std::function<void()> act;
    std::function<void()> ran;
    int depth = 0;
    int nesting = 0;
};

// Where the call under test is made.
enum class where {
    outside_a_walk,
    inside_a_walk, // by the probe carrying the hook, while it is offered an element
    nested_walk,   // the same, one walk deeper
};

// A router of probes, modelled, with a hook on its first probe.
struct hooked_router : modelled_router {
    walk_hook hook{r};

    // Adds a probe carrying the hook.
    ostrel::connection add_hooked(int id, std::uint32_t priority)
    {
        ostrel::connection c = r.add_destination(probe(id, accept_only(id), &log, &hook), priority);
        model.add(id, priority, accept_only(id));
        return c;
    }

    // Makes `act` the call to run where asked. Arming copies the call, so
    // that the copy's own allocation is not among those swept.
    void arm(where w, std::function<void()> act)
    {
        at = w;
        if (w == where::outside_a_walk) {
            outside = std::move(act);
        } else {
            hook.arm(w == where::nested_walk ? 1 : 0, std::move(act));
        }
    }

    // Runs the armed call; a walk routes the element nobody accepts.
    void run()
    {
        if (at == where::outside_a_walk) {
            outside();
        } else {
            r.route(unaccepted);
        }
    }

private:
    where at = where::outside_a_walk;
    std::function<void()> outside;
};

// ---------------------------------------------------------------------------
// AddLeavesTheRouterAsItWas

// What the lvalue forms copy from, made before the sweep.
struct prepared_newcomers {
    probe plain;
    heavy_probe heavy;
    explicit prepared_newcomers(journal& log)
        : plain(newcomer_id, accept_only(newcomer_id), &log), heavy(newcomer_id, accept_only(newcomer_id), &log)
    {
    }
};

struct add_form {
    const char* name;
    bool makes_probe; // the router's copy is a probe
    ostrel::connection (*add)(int_router&, journal&, const prepared_newcomers&, std::uint32_t);
};

const add_form add_forms[] = {
    {"probe_lvalue", true,
     [](int_router& r, journal&, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(p.plain, priority));
     }},
    {"heavy_probe_lvalue", true,
     [](int_router& r, journal&, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(p.heavy, priority));
     }},
    {"probe_rvalue", true,
     [](int_router& r, journal& log, const prepared_newcomers&, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(probe(newcomer_id, accept_only(newcomer_id), &log), priority));
     }},
    {"heavy_probe_emplaced", true,
     [](int_router& r, journal& log, const prepared_newcomers&, std::uint32_t priority) {
         return ostrel::connection(
             r.emplace_destination<heavy_probe>(priority, newcomer_id, accept_only(newcomer_id), &log));
     }},
    {"lambda_lvalue", false,
     [](int_router& r, journal& log, const prepared_newcomers&, std::uint32_t priority) {
         const auto f = [&log](const int& e) { return recording_callable{&log, newcomer_id}(e); };
         return ostrel::connection(r.add_destination(f, priority));
     }},
    {"function_object_rvalue", false,
     [](int_router& r, journal& log, const prepared_newcomers&, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(recording_callable{&log, newcomer_id}, priority));
     }},
    {"move_only_callable", false,
     [](int_router& r, journal& log, const prepared_newcomers&, std::uint32_t priority) {
         move_only_callable f{std::make_unique<recording_callable>(recording_callable{&log, newcomer_id})};
         return ostrel::connection(r.add_destination(std::move(f), priority));
     }},
};

struct add_state {
    const char* name;
    std::vector<std::uint32_t> existing; // priorities of the destinations already there
    std::uint32_t priority;              // of the newcomer
    bool with_default;
    where at;
    bool pending; // two of the destinations were added during an earlier walk
};

const add_state add_states[] = {
    {"empty_router", {}, 5, false, where::outside_a_walk, false},
    {"growing_a_full_vector_to_the_front", {4, 3, 2, 1}, 0xFFFFFFFFU, true, where::outside_a_walk, false},
    {"growing_a_full_vector_at_the_back", {4, 3, 2, 1}, 0, true, where::outside_a_walk, false},
    {"growing_a_full_vector_of_mixed_priorities", {1, 0xFFFFFFFFU, 0, 5}, 6, true, where::outside_a_walk, false},
    {"into_spare_capacity", {2, 9, 4}, 9, true, where::outside_a_walk, false},
    {"into_spare_capacity_without_default", {1, 2, 3}, 2, false, where::outside_a_walk, false},
    {"with_equal_priorities", {7, 7}, 7, false, where::outside_a_walk, false},
    {"with_ties_at_the_top", {4, 9, 2, 9}, 7, false, where::outside_a_walk, false},
    {"additions_pending", {4, 9, 2, 9}, 7, true, where::outside_a_walk, true},
    {"inside_a_walk", {4, 9, 2, 9}, 7, true, where::inside_a_walk, false},
    {"inside_a_walk_with_a_full_vector", {4, 3, 2, 1}, 0xFFFFFFFFU, false, where::inside_a_walk, false},
    {"nested_walk", {4, 9, 2, 9}, 7, true, where::nested_walk, false},
};

struct add_case {
    add_form form;
    add_state state;
};

void PrintTo(const add_case& c, std::ostream* os)
{
    *os << c.form.name << "_into_" << c.state.name;
}

std::vector<add_case> add_cases()
{
    std::vector<add_case> cases;
    for (const add_state& s : add_states) {
        for (const add_form& f : add_forms) {
            cases.push_back(add_case{f, s});
        }
    }
    return cases;
}

// Builds the router of a state: the existing destinations (the first one
// carries the hook), the default, and additions left waiting by a walk.
void build(hooked_router& m, const std::vector<std::uint32_t>& existing, bool with_default, bool pending,
           std::vector<ostrel::connection>& connections)
{
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        connections.push_back(i == 0 ? m.add_hooked(id, existing[i]) : m.add(id, existing[i]));
    }
    if (with_default) {
        m.r.set_default(probe(default_id, accept_only(default_id), &m.log));
        m.model.set_default(default_id);
    }
    if (pending) {
        m.arm(where::inside_a_walk, [&] {
            connections.push_back(m.add(30, 3));
            connections.push_back(m.add(31, 100));
        });
        m.run();
    }
}

class AddLeavesTheRouterAsItWas : public ::testing::TestWithParam<add_case> {};

TEST_P(AddLeavesTheRouterAsItWas, WhenAnAllocationFails)
{
    const add_form& form = GetParam().form;
    const add_state& state = GetParam().state;
    const std::string name = std::string("add ") + form.name + " into " + state.name;
    sweep_allocation_failures(name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            hooked_router m;
            std::vector<ostrel::connection> connections;
            build(m, state.existing, state.with_default, state.pending, connections);
            const prepared_newcomers newcomers(m.log);
            const snapshot before(m.r);
            const long live = probe_census().live();
            ostrel::connection c;
            m.arm(state.at, [&] { c = form.add(m.r, m.log, newcomers, state.priority); });
            const std::ptrdiff_t blocks_before = live_blocks();
            result = fail_at(n, [&] { m.run(); });

            if (result == outcome::failed) {
                // No copy survives and no destination of the router went.
                expect_as_it_was(m.r, before);
                EXPECT_EQ(live_blocks(), blocks_before);
                EXPECT_EQ(probe_census().live(), live);
                EXPECT_FALSE(c.connected());
            } else {
                m.model.add(newcomer_id, state.priority, accept_only(newcomer_id));
                EXPECT_EQ(probe_census().live(), live + (form.makes_probe ? 1 : 0));
                EXPECT_TRUE(c.connected());
            }
            EXPECT_EQ(newcomers.plain.id(), newcomer_id);
            EXPECT_EQ(newcomers.heavy.id(), newcomer_id);
            expect_routes_like(m);

            // Still usable: removing one replays the rest, and a later
            // addition takes its place in the heap.
            if (connections.size() > 1) {
                connections[1].disconnect();
                m.model.remove(2);
                expect_routes_like(m);
            }
            m.add(later_id, state.priority);
            expect_routes_like(m);
        }
        // The router and the callers' objects are gone, each exactly once.
        expect_everything_released(blocks);
        return result;
    });
}

INSTANTIATE_TEST_SUITE_P(FormByState, AddLeavesTheRouterAsItWas, ::testing::ValuesIn(add_cases()),
                         [](const ::testing::TestParamInfo<add_case>& info) {
                             return std::string(info.param.form.name) + "_into_" + info.param.state.name;
                         });

// ---------------------------------------------------------------------------
// SetDefaultKeepsTheOldDefault

struct prepared_defaults {
    probe plain;
    heavy_probe heavy;
    // A move-only callable made beforehand, so that its own allocation is
    // not one of those swept.
    move_only_callable move_only;
    explicit prepared_defaults(journal& log)
        : plain(default_id, accept_none, &log),
          heavy(default_id, accept_none, &log), move_only{std::make_unique<recording_callable>(
                                                    recording_callable{&log, default_id})}
    {
    }
};

struct default_form {
    const char* name;
    bool makes_probe;
    void (*set)(int_router&, journal&, prepared_defaults&);
};

const default_form default_forms[] = {
    {"probe_lvalue", true, [](int_router& r, journal&, prepared_defaults& p) { r.set_default(p.plain); }},
    {"heavy_probe_lvalue", true, [](int_router& r, journal&, prepared_defaults& p) { r.set_default(p.heavy); }},
    {"heavy_probe_emplaced", true,
     [](int_router& r, journal& log, prepared_defaults&) {
         r.emplace_default<heavy_probe>(default_id, accept_none, &log);
     }},
    {"void_lambda", false,
     [](int_router& r, journal& log, prepared_defaults&) {
         r.set_default([&log](const int& e) { log.offers.push_back(step{default_id, e, &e}); });
     }},
    {"move_only_callable", false,
     [](int_router& r, journal&, prepared_defaults& p) { r.set_default(std::move(p.move_only)); }},
};

struct default_state {
    const char* name;
    std::vector<std::uint32_t> existing;
    bool old_default;
    where at;
};

const default_state default_states[] = {
    {"first_default", {3, 8}, false, where::outside_a_walk},
    {"replacing_a_default", {3, 8}, true, where::outside_a_walk},
    {"replacing_a_default_with_ties_at_the_top", {4, 9, 2, 9}, true, where::outside_a_walk},
    {"replacing_a_default_inside_a_walk", {4, 9, 2, 9}, true, where::inside_a_walk},
    {"first_default_inside_a_walk", {4, 9, 2, 9}, false, where::inside_a_walk},
    {"replacing_a_default_in_a_nested_walk", {4, 9, 2, 9}, true, where::nested_walk},
};

struct default_case {
    default_form form;
    default_state state;
};

void PrintTo(const default_case& c, std::ostream* os)
{
    *os << c.form.name << "_" << c.state.name;
}

std::vector<default_case> default_cases()
{
    std::vector<default_case> cases;
    for (const default_state& s : default_states) {
        for (const default_form& f : default_forms) {
            cases.push_back(default_case{f, s});
        }
    }
    return cases;
}

class SetDefaultKeepsTheOldDefault : public ::testing::TestWithParam<default_case> {};

TEST_P(SetDefaultKeepsTheOldDefault, WhenAnAllocationFails)
{
    const default_form& form = GetParam().form;
    const default_state& state = GetParam().state;
    sweep_allocation_failures(std::string("set_default ") + form.name + " " + state.name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            hooked_router m;
            std::vector<ostrel::connection> connections;
            build(m, state.existing, false, false, connections);
            if (state.old_default) {
                m.r.set_default(probe(old_default_id, accept_none, &m.log));
                m.model.set_default(old_default_id);
            }
            prepared_defaults prepared(m.log);
            const snapshot before(m.r);
            const long live = probe_census().live();

            m.arm(state.at, [&] { form.set(m.r, m.log, prepared); });
            result = fail_at(n, [&] { m.run(); });

            // The new default is made before the old one goes, so a failure
            // leaves the old one (its temporary went before the sweep).
            const long replaced = state.old_default && result != outcome::failed ? 1 : 0;
            if (state.old_default) {
                EXPECT_EQ(m.log.destroyed(old_default_id), 1 + replaced);
            }
            EXPECT_EQ(listing(m.r), before.destinations);
            EXPECT_EQ(m.r.size(), before.size);
            if (result == outcome::failed) {
                EXPECT_EQ(m.r.has_default(), state.old_default);
                EXPECT_EQ(probe_census().live(), live);
            } else {
                EXPECT_TRUE(m.r.has_default());
                EXPECT_EQ(probe_census().live(), live - replaced + (form.makes_probe ? 1 : 0));
                m.model.set_default(default_id);
            }
            expect_routes_like(m);

            // Still usable: a default set now receives what nobody takes.
            m.r.set_default(probe(later_id, accept_none, &m.log));
            m.model.set_default(later_id);
            expect_routes_like(m);
        }
        expect_everything_released(blocks);
        return result;
    });
}

INSTANTIATE_TEST_SUITE_P(FormByState, SetDefaultKeepsTheOldDefault, ::testing::ValuesIn(default_cases()),
                         [](const ::testing::TestParamInfo<default_case>& info) {
                             return std::string(info.param.form.name) + "_" + info.param.state.name;
                         });

// ---------------------------------------------------------------------------
// ChangesInAWalkKeepWhatWasDoneBeforeTheFailure

// On its first offer of `trigger`, adds `count` destinations of rising
// priority (enough to grow the vector and reorder the heap), then sets a
// new default; remembers how far it got.
class reconfigure_during_walk : public reactor {
public:
    reconfigure_during_walk(int_router& r_, journal& log_, int trigger_) : r(r_), log(log_), trigger(trigger_) {}

    void on_offer(int, int element) override
    {
        if (element != trigger || done) {
            return;
        }
        done = true;
        for (int i = 0; i < count; ++i) {
            r.add_destination(probe(first_id + i, accept_only(first_id + i), &log), priority(i));
            ++added;
        }
        r.set_default(probe(default_id, accept_none, &log));
        default_set = true;
    }

    static std::uint32_t priority(int i) { return 10U + static_cast<std::uint32_t>(i); }

    static constexpr int first_id = 20;
    static constexpr int count = 6;
    int added = 0;
    bool default_set = false;

private:
    int_router& r;
    journal& log;
    int trigger;
    bool done = false;
};

// Four probes, the first of which reconfigures the router when it is offered
// the trigger element, with the model of the router before that.
struct reconfiguring_router : modelled_router {
    static constexpr int trigger = 7;

    reconfigure_during_walk hook{r, log, trigger};

    reconfiguring_router()
    {
        r.add_destination(probe(1, accept_only(1), &log, &hook), 5);
        model.add(1, 5, accept_only(1));
        add(2, 4);
        add(3, 4);
        add(4, 1);
    }

    void route_trigger()
    {
        const int* position = &trigger;
        r.distribute(position);
    }

    // Gives the model the destinations the hook managed to add.
    void model_additions()
    {
        for (int i = 0; i < hook.added; ++i) {
            const int id = reconfigure_during_walk::first_id + i;
            model.add(id, reconfigure_during_walk::priority(i), accept_only(id));
        }
    }
};

TEST(ChangesInAWalkKeepWhatWasDoneBeforeTheFailure, AdditionsAndTheOldDefault)
{
    sweep_allocation_failures("add_destination and set_default during a walk", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            reconfiguring_router b;
            int_router& r = b.r;
            heap_model& model = b.model;
            const reconfigure_during_walk& hook = b.hook;
            r.set_default(probe(old_default_id, accept_none, &b.log));
            model.set_default(old_default_id);
            const long live = probe_census().live();

            result = fail_at(n, [&] { b.route_trigger(); });

            b.model_additions();
            if (result == outcome::failed) {
                // The old default stays when its successor cannot be stored.
                EXPECT_FALSE(hook.default_set);
            } else {
                EXPECT_TRUE(hook.default_set);
                model.set_default(default_id);
            }
            const long old_default_gone = hook.default_set ? 1 : 0;
            const long new_default = hook.default_set ? 1 : 0;
            EXPECT_EQ(probe_census().live(), live + hook.added - old_default_gone + new_default);
            expect_routes_like(b);
        }
        expect_everything_released(blocks);
        return result;
    });
}

// ---------------------------------------------------------------------------
// AdditionsFromAWalkJoinWhenItEnds

struct routing_form {
    const char* name;
    std::vector<int> elements; // routed by the call
    void (*route)(int_router&, const std::vector<int>&);
};

const routing_form routing_forms[] = {
    {"route", {unaccepted}, [](int_router& r, const std::vector<int>& e) { r.route(e.front()); }},
    {"distribute_iterator",
     {unaccepted},
     [](int_router& r, const std::vector<int>& e) {
         auto it = e.begin();
         r.distribute(it);
     }},
    {"distribute_range",
     {0, 1, 20, 3},
     [](int_router& r, const std::vector<int>& e) { r.distribute(e.begin(), e.end()); }},
};

// Additions left waiting by a walk: six of rising priority, enough that
// taking them in needs a larger vector.
struct pending_state {
    const char* name;
    bool four_destinations; // otherwise one
    bool default_set_in_the_walk;
};

const pending_state pending_states[] = {
    {"six_additions_to_one_destination", false, false},
    {"six_additions_and_a_default_to_four_destinations", true, true},
};

struct pending_case {
    routing_form form;
    pending_state state;
};

void PrintTo(const pending_case& c, std::ostream* os)
{
    *os << c.form.name << "_" << c.state.name;
}

std::vector<pending_case> pending_cases()
{
    std::vector<pending_case> cases;
    for (const pending_state& s : pending_states) {
        for (const routing_form& f : routing_forms) {
            cases.push_back(pending_case{f, s});
        }
    }
    return cases;
}

class AdditionsFromAWalkJoinWhenItEnds : public ::testing::TestWithParam<pending_case> {};

// Their additions reserved the room they need, so routing afterwards has
// nothing to allocate and nothing to fail.
TEST_P(AdditionsFromAWalkJoinWhenItEnds, SoRoutingAfterwardsCannotFail)
{
    const routing_form& form = GetParam().form;
    const pending_state& state = GetParam().state;
    sweep_allocation_failures(
        std::string("pending additions joining in ") + form.name + " " + state.name, [&](std::size_t n) {
            const std::ptrdiff_t blocks = live_blocks();
            outcome result = outcome::completed;
            {
                hooked_router m;
                std::vector<ostrel::connection> connections;
                build(m,
                      state.four_destinations ? std::vector<std::uint32_t>{5, 4, 4, 1} : std::vector<std::uint32_t>{5},
                      false, false, connections);
                m.arm(where::inside_a_walk, [&] {
                    for (int i = 0; i < 6; ++i) {
                        m.add(20 + i, 10U + static_cast<std::uint32_t>(i));
                    }
                    if (state.default_set_in_the_walk) {
                        m.r.set_default(probe(default_id, accept_none, &m.log));
                    }
                });
                m.run();
                if (state.default_set_in_the_walk) {
                    m.model.set_default(default_id);
                }
                const snapshot before(m.r);
                const long live = probe_census().live();
                m.log.offers.clear();

                result = fail_at(n, [&] { form.route(m.r, form.elements); });
                EXPECT_NE(result, outcome::failed);
                trace expected;
                for (const int e : form.elements) {
                    const trace one = predicted(m.model, e);
                    expected.insert(expected.end(), one.begin(), one.end());
                }
                EXPECT_EQ(m.log.offers, expected);
                expect_as_it_was(m.r, before);
                EXPECT_EQ(probe_census().live(), live);
                expect_routes_like(m);
            }
            expect_everything_released(blocks);
            return result;
        });
}

INSTANTIATE_TEST_SUITE_P(FormByState, AdditionsFromAWalkJoinWhenItEnds, ::testing::ValuesIn(pending_cases()),
                         [](const ::testing::TestParamInfo<pending_case>& info) {
                             return std::string(info.param.form.name) + "_" + info.param.state.name;
                         });

// ---------------------------------------------------------------------------
// NoAllocationWhenRouting

struct routed_state {
    const char* name;
    bool with_default;
    std::uint64_t accepts; // of every probe
    bool changed;          // callables among the probes, a priority changed, one disconnected
};

const routed_state routed_states[] = {
    // Every walk ends at the first destination.
    {"accepting_with_default", true, accept_all, false},
    {"accepting_without_default", false, accept_all, false},
    // Every walk passes every destination.
    {"falling_through_to_the_default", true, accept_none, false},
    {"falling_through_without_default", false, accept_none, false},
    // Walks of every length.
    {"accepting_some", true, 0x5555555555555555U, false},
    {"callables_after_changes", true, 0, true},
};

const routing_form every_element_forms[] = {
    {"route",
     {},
     [](int_router& r, const std::vector<int>& elements) {
         for (const int& e : elements) {
             r.route(e);
         }
     }},
    {"distribute_iterator",
     {},
     [](int_router& r, const std::vector<int>& elements) {
         for (auto it = elements.begin(); it != elements.end(); ++it) {
             r.distribute(it);
         }
     }},
    {"distribute_range",
     {},
     [](int_router& r, const std::vector<int>& elements) { r.distribute(elements.begin(), elements.end()); }},
};

struct routed_case {
    routing_form form;
    routed_state state;
};

void PrintTo(const routed_case& c, std::ostream* os)
{
    *os << c.form.name << "_" << c.state.name;
}

std::vector<routed_case> routed_cases()
{
    std::vector<routed_case> cases;
    for (const routed_state& s : routed_states) {
        for (const routing_form& f : every_element_forms) {
            cases.push_back(routed_case{f, s});
        }
    }
    return cases;
}

class NoAllocationWhenRouting : public ::testing::TestWithParam<routed_case> {};

TEST_P(NoAllocationWhenRouting, WhenTheDestinationsAllocateNothing)
{
    const routed_state& state = GetParam().state;
    journal log;
    int_router r;
    std::vector<ostrel::connection> c;
    std::size_t taken = 0;
    if (state.changed) {
        for (int i = 0; i < 6; ++i) {
            c.push_back(r.add_destination(probe(i, accept_only(i * 7) | accept_only(i * 11), &log),
                                          static_cast<std::uint32_t>(i % 3)));
        }
        c.push_back(r.add_destination([&](const int&) { return ++taken % 3 == 0; }, 1));
        c[2].set_priority(7);
        c[4].disconnect();
        r.set_default([&](const int&) {});
    } else {
        for (int i = 0; i < 9; ++i) {
            r.add_destination(probe(i, state.accepts, &log), static_cast<std::uint32_t>(i % 4));
        }
        if (state.with_default) {
            r.set_default(probe(default_id, accept_none, &log));
        }
    }
    log.reserve(1U << 16U);
    std::vector<int> elements;
    for (int i = 0; i < 4 * element_range; ++i) {
        elements.push_back(i);
    }

    const std::size_t made = allocations_during([&] { GetParam().form.route(r, elements); });

    EXPECT_EQ(made, 0U);
    EXPECT_FALSE(log.offers.empty());
    if (state.changed) {
        EXPECT_GT(taken, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(FormByState, NoAllocationWhenRouting, ::testing::ValuesIn(routed_cases()),
                         [](const ::testing::TestParamInfo<routed_case>& info) {
                             return std::string(info.param.form.name) + "_" + info.param.state.name;
                         });

// ---------------------------------------------------------------------------
// NoAllocationForChanges

// Probes 1..4 at priorities 4, 9, 2, 9, each accepting its own id.
struct four_probes : modelled_router {
    std::vector<ostrel::connection> connections;

    four_probes()
    {
        const std::uint32_t priorities[] = {4, 9, 2, 9};
        for (int id = 1; id <= 4; ++id) {
            connections.push_back(add(id, priorities[id - 1]));
        }
    }
};

TEST(NoAllocationForChanges, OutsideAWalkDisconnectSetPriorityClearResetDefaultAndConnectionHandling)
{
    four_probes m;
    m.r.set_default(probe(default_id, accept_none, &m.log));
    const std::size_t made = allocations_during([&] {
        ostrel::connection copy = m.connections[0];
        ostrel::connection moved = std::move(copy);
        copy = moved;
        EXPECT_EQ(copy, moved);
        {
            const ostrel::scoped_connection scoped(std::move(moved));
            EXPECT_TRUE(scoped.set_priority(100));
        }
        EXPECT_TRUE(m.connections[1].set_priority(0));
        m.connections[2].disconnect();
        m.connections[2].disconnect();
        EXPECT_TRUE(m.connections[3].connected());
        m.r.reset_default();
        m.r.clear();
    });
    EXPECT_EQ(made, 0U);
    EXPECT_TRUE(m.r.empty());
}

TEST(NoAllocationForChanges, InsideAWalkAndWhenTheWalkSettlesThem)
{
    journal log;
    log.reserve(64);
    int_router r;
    std::vector<ostrel::connection> c;
    std::size_t made = 1;
    bool done = false;
    c.push_back(r.add_destination(
        [&](const int&) {
            if (!done) {
                done = true;
                made = allocations_during([&] {
                    c[1].set_priority(50);
                    c[2].disconnect();
                    c[0].disconnect(); // itself
                    r.reset_default();
                    r.clear();
                });
            }
            return false;
        },
        9));
    c.push_back(r.add_destination(probe(1, accept_none, &log), 3));
    c.push_back(r.add_destination(probe(2, accept_none, &log), 2));
    r.set_default(probe(default_id, accept_none, &log));
    const std::size_t at_the_end = allocations_during([&] { r.route(0); });
    EXPECT_EQ(made, 0U);
    EXPECT_EQ(at_the_end, 0U) << "settling the walk's changes allocates nothing";
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(log.offers.empty());
}

} // namespace
