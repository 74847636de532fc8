// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The router's allocations, one suite per contract, each a table of the form
// of the call by the state the router is in:
// - a failed addition leaves the router as it was (its listing, size and
//   default), in every form and outside, inside and under nested walks,
//   also when the destinations' destructors call back into the router: the
//   copies of the newcomer that the failure destroys find it as it was;
// - a failed default leaves no default and the old one is released, and
//   the same with destructors calling back;
// - a walk's changes made before a failure stay made;
// - additions waiting to join after a walk: when they cannot join, the
//   routing call that takes them in routes nothing and they wait on;
// - routing allocates nothing, in any form;
// - disconnecting, re-prioritising, blocking, clearing, resetting the
//   default and handling connections allocate nothing, outside and inside
//   walks;
// - in a router of move-only elements, a failed addition of a taker leaves
//   the router as it was, and handing elements over allocates nothing.
// Each failure sweep makes the first, then the second, ... allocation fail
// until the call completes, and checks after every failure that nothing
// leaked, nothing was deleted twice and the router routes as the model says.
// Every suite runs under both orders, heap_order and priority_order, each
// checked against the model of its order.
#include "counting_new.hpp"
#include "heap_model.hpp"
#include "modelled_router.hpp"
#include "probe.hpp"
#include "scripted.hpp"
#include "sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

using priority_router = ostrel::router<int, ostrel::priority_order>;

// The two routers every suite runs, for the typed suites.
using both_orders = ::testing::Types<int_router, priority_router>;

struct order_names {
    template <typename R>
    static std::string GetName(int)
    {
        return orders_by_priority<R>::value ? "priority_order" : "heap_order";
    }
};

template <typename R>
struct router_type {
    using type = R;
};

// Calls `f` with router_type<R> for the router R of that order.
template <typename F>
void in_order(bool by_priority, F&& f)
{
    if (by_priority) {
        f(router_type<priority_router>{});
    } else {
        f(router_type<int_router>{});
    }
}

const char* order_name(bool by_priority)
{
    return by_priority ? "priority_order" : "heap_order";
}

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

// Tells its watcher, if any, when it dies; each copy does.
class last_words {
public:
    last_words(mourner* watcher_, int id_) : watcher(watcher_), id(id_) {}
    last_words(const last_words&) = default;
    last_words& operator=(const last_words&) = default;
    ~last_words()
    {
        if (watcher != nullptr) {
            watcher->on_death(id);
        }
    }

private:
    mourner* watcher;
    int id;
};

// A recording callable whose copies call back into the router as they die.
struct calling_back_callable {
    recording_callable inner;
    last_words bye;
    bool operator()(const int& element) const { return inner(element); }
};

// Move-only: its state sits behind a std::unique_ptr, itself an allocation.
// With a watcher, each of its objects calls back as it dies.
struct move_only_callable {
    std::unique_ptr<recording_callable> inner;
    last_words bye{nullptr, 0};
    bool operator()(const int& element) const { return (*inner)(element); }
};

// An owning destination (or default) that records as a probe does. Ints are
// never handed over: it is offered look(), which records and accepts its id.
class owning_recorder : public ostrel::owning_destination<int> {
public:
    owning_recorder(journal* log, int id, mourner* watcher) : inner{log, id}, bye(watcher, id) {}
    bool take(int& element) override { return look(element); }
    bool look(const int& element) override { return inner(element); }

private:
    recording_callable inner;
    last_words bye;
};

// A probe (or heavy probe) that tells its watcher, if any, when it dies;
// copies keep the watcher.
template <typename Probe>
class calling_back : public Probe {
public:
    template <typename... Args>
    explicit calling_back(mourner* watcher_, Args&&... args) : Probe(std::forward<Args>(args)...), watcher(watcher_)
    {
    }
    calling_back(const calling_back&) = default;
    calling_back& operator=(const calling_back&) = delete;
    ~calling_back() override
    {
        if (watcher != nullptr) {
            watcher->on_death(this->id());
        }
    }

private:
    mourner* watcher;
};

template <typename R>
listing_type listing(const R& r)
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

    template <typename R>
    explicit snapshot(const R& r) : destinations(listing(r)), size(r.size()), has_default(r.has_default())
    {
    }
};

template <typename R>
void expect_as_it_was(const R& r, const snapshot& before)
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

// Whether the router is as `before` says, compared without allocating, so
// that a destructor run during a swept call can check it.
template <typename R>
bool is_as_it_was(const R& r, const snapshot& before)
{
    std::size_t i = 0;
    bool same = r.size() == before.size && r.has_default() == before.has_default;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>& d) {
        const auto* p = dynamic_cast<const probe*>(&d);
        const std::pair<std::uint32_t, int> listed(priority, p != nullptr ? p->id() : newcomer_id);
        same = same && i < before.destinations.size() && before.destinations[i] == listed;
        ++i;
    });
    return same && i == before.destinations.size();
}

// Watches the deaths of destinations that call back into the router: each
// death routes an element nobody accepts, and, while a swept call runs,
// each death of a copy of `newcomer` checks that the router is as `before`
// says. Made before the router, so that it outlives the router's copies.
template <typename R>
class death_watch : public mourner {
public:
    void watch(R& r_) { r = &r_; }

    // From now on, a death of `id` finds the router as `before` says, or
    // counts a mismatch.
    void expect_unchanged(int id, const snapshot& before)
    {
        newcomer = id;
        expected = &before;
        checks = 0;
        mismatches = 0;
    }
    void stop_checking() { expected = nullptr; }

    void on_death(int id) override
    {
        ++deaths;
        r->route(unaccepted);
        if (expected != nullptr && id == newcomer) {
            ++checks;
            if (!is_as_it_was(*r, *expected)) {
                ++mismatches;
            }
        }
    }

    long deaths = 0;
    long checks = 0;
    long mismatches = 0;

private:
    R* r = nullptr;
    const snapshot* expected = nullptr;
    int newcomer = 0;
};

// Every element goes through the same destinations, in the same order, to
// the same acceptor as the model says; then the router lists what the model
// holds, in the model's order.
template <typename R>
void expect_routes_like(modelled_router<R>& m)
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
template <typename R>
class walk_hook : public reactor {
public:
    void attach(R& r_) { r = &r_; }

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
            r->route(unaccepted);
            return;
        }
        // Kept until the next arm, so that running the call frees nothing.
        ran = std::move(act);
        act = nullptr;
        ran();
    }

private:
    R* r = nullptr;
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

// Made before the router, so that the hook outlives the probe that carries
// it: a destructor run while the router is destroyed may still route.
template <typename R>
struct walk_hook_first {
    walk_hook<R> hook;
};

// A router of probes, modelled, with a hook on its first probe.
template <typename R>
struct hooked_router : walk_hook_first<R>, modelled_router<R> {
    using walk_hook_first<R>::hook;
    using modelled_router<R>::r;
    using modelled_router<R>::log;
    using modelled_router<R>::model;

    hooked_router() { hook.attach(r); }

    // Adds a probe carrying the hook.
    ostrel::connection add_hooked(int id, std::uint32_t priority)
    {
        ostrel::connection c = r.add_destination(probe(id, accept_only(id), &log, &hook), priority);
        model.add(id, priority, accept_only(id));
        return c;
    }

    // Adds a probe, carrying the hook if asked, that calls back into the
    // router through `watcher` when it dies.
    ostrel::connection add_calling_back(int id, std::uint32_t priority, mourner* watcher, bool hooked)
    {
        ostrel::connection c = r.add_destination(
            calling_back<probe>(watcher, id, accept_only(id), &log, hooked ? &hook : nullptr), priority);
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

// What the lvalue forms copy from, made before the sweep. With a watcher,
// every newcomer the forms make, these and the router's copies included,
// calls back into the router as it dies.
struct prepared_newcomers {
    calling_back<probe> plain;
    calling_back<heavy_probe> heavy;
    mourner* watcher;
    prepared_newcomers(journal& log, mourner* watcher_)
        : plain(watcher_, newcomer_id, accept_only(newcomer_id), &log),
          heavy(watcher_, newcomer_id, accept_only(newcomer_id), &log), watcher(watcher_)
    {
    }
};

template <typename R>
struct add_form {
    const char* name;
    bool makes_probe; // the router's copy is a probe
    ostrel::connection (*add)(R&, journal&, const prepared_newcomers&, std::uint32_t);
};

template <typename R>
const add_form<R> add_forms[] = {
    {"probe_lvalue", true,
     [](R& r, journal&, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(p.plain, priority));
     }},
    {"heavy_probe_lvalue", true,
     [](R& r, journal&, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(p.heavy, priority));
     }},
    {"probe_rvalue", true,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(
             r.add_destination(calling_back<probe>(p.watcher, newcomer_id, accept_only(newcomer_id), &log), priority));
     }},
    {"heavy_probe_emplaced", true,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(r.template emplace_destination<calling_back<heavy_probe>>(
             priority, p.watcher, newcomer_id, accept_only(newcomer_id), &log));
     }},
    {"lambda_lvalue", false,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         if (p.watcher != nullptr) {
             const auto f = [&log, bye = last_words(p.watcher, newcomer_id)](const int& e) {
                 return recording_callable{&log, newcomer_id}(e);
             };
             return ostrel::connection(r.add_destination(f, priority));
         }
         const auto f = [&log](const int& e) { return recording_callable{&log, newcomer_id}(e); };
         return ostrel::connection(r.add_destination(f, priority));
     }},
    {"function_object_rvalue", false,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         if (p.watcher != nullptr) {
             return ostrel::connection(r.add_destination(
                 calling_back_callable{recording_callable{&log, newcomer_id}, last_words(p.watcher, newcomer_id)},
                 priority));
         }
         return ostrel::connection(r.add_destination(recording_callable{&log, newcomer_id}, priority));
     }},
    {"move_only_callable", false,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         move_only_callable f{std::make_unique<recording_callable>(recording_callable{&log, newcomer_id}),
                              last_words(p.watcher, newcomer_id)};
         return ostrel::connection(r.add_destination(std::move(f), priority));
     }},
    {"owning_destination_rvalue", false,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(r.add_destination(owning_recorder(&log, newcomer_id, p.watcher), priority));
     }},
    {"owning_destination_emplaced", false,
     [](R& r, journal& log, const prepared_newcomers& p, std::uint32_t priority) {
         return ostrel::connection(
             r.template emplace_destination<owning_recorder>(priority, &log, newcomer_id, p.watcher));
     }},
};

constexpr std::size_t add_form_count = std::size(add_forms<int_router>);

struct add_state {
    const char* name;
    std::vector<std::uint32_t> existing; // priorities of the destinations already there
    std::uint32_t priority;              // of the newcomer
    bool with_default;
    where at;
    bool pending;        // two of the destinations were added during an earlier walk
    bool calling_back{}; // the destinations, the default and the newcomer call back as they die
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
    {"destructors_calling_back", {4, 9, 2, 9}, 7, true, where::outside_a_walk, false, true},
};

// One cell of a table of forms by states, under one order: the form is an
// index in the suite's table of forms, which is a template over the router.
template <typename State>
struct form_by_state {
    std::size_t form;
    State state;
    bool by_priority;
};

// Every form in every state, under one order.
template <typename State, std::size_t states>
std::vector<form_by_state<State>> every_cell(const State (&table)[states], std::size_t forms, bool by_priority)
{
    std::vector<form_by_state<State>> cells;
    for (const State& s : table) {
        for (std::size_t f = 0; f < forms; ++f) {
            cells.push_back(form_by_state<State>{f, s, by_priority});
        }
    }
    return cells;
}

// "form_state" (adds: "form_into_state"), the name of the cell's test.
template <typename Cell>
std::string name_of(const Cell& c)
{
    const char* joiner = std::is_same_v<Cell, form_by_state<add_state>> ? "_into_" : "_";
    return std::string(form_name(c)) + joiner + c.state.name;
}

template <typename State>
void PrintTo(const form_by_state<State>& c, std::ostream* os)
{
    *os << order_name(c.by_priority) << "_" << name_of(c);
}

template <typename Cell>
std::string cell_name(const ::testing::TestParamInfo<Cell>& info)
{
    return name_of(info.param);
}

using add_case = form_by_state<add_state>;

const char* form_name(const add_case& c)
{
    return add_forms<int_router>[c.form].name;
}

// Builds the router of a state: the existing destinations (the first one
// carries the hook), the default, and additions left waiting by a walk.
// With a watcher, the destinations and the default call back as they die.
template <typename R>
void build(hooked_router<R>& m, const std::vector<std::uint32_t>& existing, bool with_default, bool pending,
           std::vector<ostrel::connection>& connections, mourner* watcher = nullptr)
{
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        if (watcher != nullptr) {
            connections.push_back(m.add_calling_back(id, existing[i], watcher, i == 0));
        } else {
            connections.push_back(i == 0 ? m.add_hooked(id, existing[i]) : m.add(id, existing[i]));
        }
    }
    if (with_default) {
        if (watcher != nullptr) {
            m.r.set_default(calling_back<probe>(watcher, default_id, accept_only(default_id), &m.log));
        } else {
            m.r.set_default(probe(default_id, accept_only(default_id), &m.log));
        }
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

// Returns how many deaths of the newcomer's copies the sweep checked.
template <typename R>
long sweep_add(const add_case& c)
{
    const add_form<R>& form = add_forms<R>[c.form];
    const add_state& state = c.state;
    const std::string name =
        std::string("add ") + form.name + " into " + state.name + " (" + order_name(c.by_priority) + ")";
    long checked = 0;
    sweep_allocation_failures(name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            death_watch<R> watch; // first: the router's copies report to it until they die
            hooked_router<R> m;
            watch.watch(m.r);
            mourner* const watcher = state.calling_back ? &watch : nullptr;
            std::vector<ostrel::connection> connections;
            build(m, state.existing, state.with_default, state.pending, connections, watcher);
            const prepared_newcomers newcomers(m.log, watcher);
            const snapshot before(m.r);
            const long live = probe_census().live();
            ostrel::connection added;
            m.arm(state.at, [&] { added = form.add(m.r, m.log, newcomers, state.priority); });
            const std::ptrdiff_t blocks_before = live_blocks();
            watch.expect_unchanged(newcomer_id, before);
            result = fail_at(n, [&] { m.run(); });
            watch.stop_checking();

            if (result == outcome::failed) {
                // No copy survives and no destination of the router went;
                // the copies that died in the call found the router as it
                // was.
                expect_as_it_was(m.r, before);
                EXPECT_EQ(live_blocks(), blocks_before) << "the failed addition keeps blocks it allocated";
                EXPECT_EQ(probe_census().live(), live);
                EXPECT_FALSE(added.connected());
                EXPECT_EQ(watch.mismatches, 0) << "a copy of the newcomer died with the router changed";
                checked += watch.checks;
            } else {
                m.model.add(newcomer_id, state.priority, accept_only(newcomer_id));
                EXPECT_EQ(probe_census().live(), live + (form.makes_probe ? 1 : 0));
                EXPECT_TRUE(added.connected());
            }
            EXPECT_EQ(newcomers.plain.id(), newcomer_id);
            EXPECT_EQ(newcomers.heavy.id(), newcomer_id);
            expect_routes_like(m);

            // Still usable: removing one replays the rest, and a later
            // addition takes its place in the heap.
            if (connections.size() > 1) {
                const long deaths = watch.deaths;
                connections[1].disconnect();
                m.model.remove(2);
                EXPECT_EQ(watch.deaths, deaths + (state.calling_back ? 1 : 0));
                expect_routes_like(m);
            }
            m.add(later_id, state.priority);
            expect_routes_like(m);
        }
        // The router and the callers' objects are gone, each exactly once.
        expect_everything_released(blocks);
        return result;
    });
    return checked;
}

class AddLeavesTheRouterAsItWas : public ::testing::TestWithParam<add_case> {};

TEST_P(AddLeavesTheRouterAsItWas, WhenAnAllocationFails)
{
    const add_case& c = GetParam();
    in_order(c.by_priority, [&](auto order) {
        const long checked = sweep_add<typename decltype(order)::type>(c);
        if (c.state.calling_back) {
            EXPECT_GT(checked, 0) << "no copy of the newcomer died in a failed addition";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(HeapOrder, AddLeavesTheRouterAsItWas,
                         ::testing::ValuesIn(every_cell(add_states, add_form_count, false)), cell_name<add_case>);
INSTANTIATE_TEST_SUITE_P(PriorityOrder, AddLeavesTheRouterAsItWas,
                         ::testing::ValuesIn(every_cell(add_states, add_form_count, true)), cell_name<add_case>);

// ---------------------------------------------------------------------------
// SetDefaultKeepsTheOldDefault

// What the lvalue forms copy from, made before the sweep; with a watcher,
// every default the forms make calls back into the router as it dies.
struct prepared_defaults {
    calling_back<probe> plain;
    calling_back<heavy_probe> heavy;
    // A move-only callable made beforehand, so that its own allocation is
    // not one of those swept.
    move_only_callable move_only;
    mourner* watcher;
    prepared_defaults(journal& log, mourner* watcher_)
        : plain(watcher_, default_id, accept_none, &log),
          heavy(watcher_, default_id, accept_none, &log), move_only{std::make_unique<recording_callable>(
                                                                        recording_callable{&log, default_id}),
                                                                    last_words(watcher_, default_id)},
          watcher(watcher_)
    {
    }
};

template <typename R>
struct default_form {
    const char* name;
    bool makes_probe;
    void (*set)(R&, journal&, prepared_defaults&);
};

template <typename R>
const default_form<R> default_forms[] = {
    {"probe_lvalue", true, [](R& r, journal&, prepared_defaults& p) { r.set_default(p.plain); }},
    {"heavy_probe_lvalue", true, [](R& r, journal&, prepared_defaults& p) { r.set_default(p.heavy); }},
    {"heavy_probe_emplaced", true,
     [](R& r, journal& log, prepared_defaults& p) {
         r.template emplace_default<calling_back<heavy_probe>>(p.watcher, default_id, accept_none, &log);
     }},
    {"void_lambda", false,
     [](R& r, journal& log, prepared_defaults& p) {
         if (p.watcher != nullptr) {
             r.set_default([&log, bye = last_words(p.watcher, default_id)](const int& e) {
                 log.offers.push_back(step{default_id, e, &e});
             });
             return;
         }
         r.set_default([&log](const int& e) { log.offers.push_back(step{default_id, e, &e}); });
     }},
    {"move_only_callable", false, [](R& r, journal&, prepared_defaults& p) { r.set_default(std::move(p.move_only)); }},
    {"owning_default_emplaced", false,
     [](R& r, journal& log, prepared_defaults& p) {
         r.template emplace_default<owning_recorder>(&log, default_id, p.watcher);
     }},
};

constexpr std::size_t default_form_count = std::size(default_forms<int_router>);

struct default_state {
    const char* name;
    std::vector<std::uint32_t> existing;
    bool old_default;
    where at;
    bool calling_back{}; // the destinations, both defaults and their copies call back as they die
};

const default_state default_states[] = {
    {"first_default", {3, 8}, false, where::outside_a_walk},
    {"replacing_a_default", {3, 8}, true, where::outside_a_walk},
    {"replacing_a_default_with_ties_at_the_top", {4, 9, 2, 9}, true, where::outside_a_walk},
    {"replacing_a_default_inside_a_walk", {4, 9, 2, 9}, true, where::inside_a_walk},
    {"first_default_inside_a_walk", {4, 9, 2, 9}, false, where::inside_a_walk},
    {"replacing_a_default_in_a_nested_walk", {4, 9, 2, 9}, true, where::nested_walk},
    {"replacing_a_default_with_destructors_calling_back", {4, 9, 2, 9}, true, where::outside_a_walk, true},
};

using default_case = form_by_state<default_state>;

const char* form_name(const default_case& c)
{
    return default_forms<int_router>[c.form].name;
}

// Returns how many deaths of the new default's copies the sweep checked.
template <typename R>
long sweep_set_default(const default_case& c)
{
    const default_form<R>& form = default_forms<R>[c.form];
    const default_state& state = c.state;
    long checked = 0;
    sweep_allocation_failures(
        std::string("set_default ") + form.name + " " + state.name + " (" + order_name(c.by_priority) + ")",
        [&](std::size_t n) {
            const std::ptrdiff_t blocks = live_blocks();
            outcome result = outcome::completed;
            {
                death_watch<R> watch; // first: the router's copies report to it until they die
                hooked_router<R> m;
                watch.watch(m.r);
                mourner* const watcher = state.calling_back ? &watch : nullptr;
                std::vector<ostrel::connection> connections;
                build(m, state.existing, false, false, connections, watcher);
                if (state.old_default) {
                    if (watcher != nullptr) {
                        m.r.set_default(calling_back<probe>(watcher, old_default_id, accept_none, &m.log));
                    } else {
                        m.r.set_default(probe(old_default_id, accept_none, &m.log));
                    }
                    m.model.set_default(old_default_id);
                }
                prepared_defaults prepared(m.log, watcher);
                const snapshot before(m.r);
                const long live = probe_census().live();
                const long deaths = watch.deaths;

                m.arm(state.at, [&] { form.set(m.r, m.log, prepared); });
                watch.expect_unchanged(default_id, before);
                result = fail_at(n, [&] { m.run(); });
                watch.stop_checking();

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
                    // The copies that died in the call found the router as it was.
                    EXPECT_EQ(watch.mismatches, 0) << "a copy of the new default died with the router changed";
                    checked += watch.checks;
                } else {
                    EXPECT_TRUE(m.r.has_default());
                    EXPECT_EQ(probe_census().live(), live - replaced + (form.makes_probe ? 1 : 0));
                    m.model.set_default(default_id);
                    if (state.calling_back) {
                        EXPECT_GE(watch.deaths, deaths + replaced) << "the old default's death called back";
                    }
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
    return checked;
}

class SetDefaultKeepsTheOldDefault : public ::testing::TestWithParam<default_case> {};

TEST_P(SetDefaultKeepsTheOldDefault, WhenAnAllocationFails)
{
    const default_case& c = GetParam();
    in_order(c.by_priority, [&](auto order) {
        const long checked = sweep_set_default<typename decltype(order)::type>(c);
        if (c.state.calling_back) {
            EXPECT_GT(checked, 0) << "no copy of the new default died in a failed set_default";
        }
    });
}

INSTANTIATE_TEST_SUITE_P(HeapOrder, SetDefaultKeepsTheOldDefault,
                         ::testing::ValuesIn(every_cell(default_states, default_form_count, false)),
                         cell_name<default_case>);
INSTANTIATE_TEST_SUITE_P(PriorityOrder, SetDefaultKeepsTheOldDefault,
                         ::testing::ValuesIn(every_cell(default_states, default_form_count, true)),
                         cell_name<default_case>);

// ---------------------------------------------------------------------------
// ChangesInAWalkKeepWhatWasDoneBeforeTheFailure

// On its first offer of `trigger`, adds `count` destinations of rising
// priority (enough to grow the vector and reorder the heap), then sets a
// new default; remembers how far it got.
template <typename R>
class reconfigure_during_walk : public reactor {
public:
    reconfigure_during_walk(R& r_, journal& log_, int trigger_) : r(r_), log(log_), trigger(trigger_) {}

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
    R& r;
    journal& log;
    int trigger;
    bool done = false;
};

// Four probes, the first of which reconfigures the router when it is offered
// the trigger element, with the model of the router before that.
template <typename R>
struct reconfiguring_router : modelled_router<R> {
    using modelled_router<R>::r;
    using modelled_router<R>::log;
    using modelled_router<R>::model;
    using modelled_router<R>::add;
    using hook_type = reconfigure_during_walk<R>;

    static constexpr int trigger = 7;

    hook_type hook{r, log, trigger};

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
            const int id = hook_type::first_id + i;
            model.add(id, hook_type::priority(i), accept_only(id));
        }
    }
};

template <typename R>
class ChangesInAWalkKeepWhatWasDoneBeforeTheFailure : public ::testing::Test {
};
TYPED_TEST_SUITE(ChangesInAWalkKeepWhatWasDoneBeforeTheFailure, both_orders, order_names);

TYPED_TEST(ChangesInAWalkKeepWhatWasDoneBeforeTheFailure, AdditionsAndTheOldDefault)
{
    const std::string name = std::string("add_destination and set_default during a walk (") +
                             order_name(orders_by_priority<TypeParam>::value) + ")";
    sweep_allocation_failures(name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            reconfiguring_router<TypeParam> b;
            TypeParam& r = b.r;
            heap_model& model = b.model;
            const auto& hook = b.hook;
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

template <typename R>
struct routing_form {
    const char* name;
    std::vector<int> elements; // routed by the call
    void (*route)(R&, const std::vector<int>&);
};

template <typename R>
const routing_form<R> routing_forms[] = {
    {"route", {unaccepted}, [](R& r, const std::vector<int>& e) { r.route(e.front()); }},
    {"distribute_iterator",
     {unaccepted},
     [](R& r, const std::vector<int>& e) {
         auto it = e.begin();
         r.distribute(it);
     }},
    {"distribute_range", {0, 1, 20, 3}, [](R& r, const std::vector<int>& e) { r.distribute(e.begin(), e.end()); }},
};

constexpr std::size_t routing_form_count = std::size(routing_forms<int_router>);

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

using pending_case = form_by_state<pending_state>;

const char* form_name(const pending_case& c)
{
    return routing_forms<int_router>[c.form].name;
}

// Their additions reserved the room they need, so routing afterwards has
// nothing to allocate and nothing to fail.
template <typename R>
void sweep_pending(const pending_case& c)
{
    const routing_form<R>& form = routing_forms<R>[c.form];
    const pending_state& state = c.state;
    sweep_allocation_failures(std::string("pending additions joining in ") + form.name + " " + state.name + " (" +
                                  order_name(c.by_priority) + ")",
                              [&](std::size_t n) {
                                  const std::ptrdiff_t blocks = live_blocks();
                                  outcome result = outcome::completed;
                                  {
                                      hooked_router<R> m;
                                      std::vector<ostrel::connection> connections;
                                      build(m,
                                            state.four_destinations ? std::vector<std::uint32_t>{5, 4, 4, 1}
                                                                    : std::vector<std::uint32_t>{5},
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

class AdditionsFromAWalkJoinWhenItEnds : public ::testing::TestWithParam<pending_case> {};

TEST_P(AdditionsFromAWalkJoinWhenItEnds, SoRoutingAfterwardsCannotFail)
{
    in_order(GetParam().by_priority, [&](auto order) { sweep_pending<typename decltype(order)::type>(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(HeapOrder, AdditionsFromAWalkJoinWhenItEnds,
                         ::testing::ValuesIn(every_cell(pending_states, routing_form_count, false)),
                         cell_name<pending_case>);
INSTANTIATE_TEST_SUITE_P(PriorityOrder, AdditionsFromAWalkJoinWhenItEnds,
                         ::testing::ValuesIn(every_cell(pending_states, routing_form_count, true)),
                         cell_name<pending_case>);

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

template <typename R>
const routing_form<R> every_element_forms[] = {
    {"route",
     {},
     [](R& r, const std::vector<int>& elements) {
         for (const int& e : elements) {
             r.route(e);
         }
     }},
    {"distribute_iterator",
     {},
     [](R& r, const std::vector<int>& elements) {
         for (auto it = elements.begin(); it != elements.end(); ++it) {
             r.distribute(it);
         }
     }},
    {"distribute_range",
     {},
     [](R& r, const std::vector<int>& elements) { r.distribute(elements.begin(), elements.end()); }},
};

constexpr std::size_t every_element_form_count = std::size(every_element_forms<int_router>);

using routed_case = form_by_state<routed_state>;

const char* form_name(const routed_case& c)
{
    return every_element_forms<int_router>[c.form].name;
}

template <typename R>
void route_without_allocating(const routed_case& c)
{
    const routed_state& state = c.state;
    journal log;
    R r;
    std::vector<ostrel::connection> connections;
    std::size_t taken = 0;
    if (state.changed) {
        for (int i = 0; i < 6; ++i) {
            connections.push_back(r.add_destination(probe(i, accept_only(i * 7) | accept_only(i * 11), &log),
                                                    static_cast<std::uint32_t>(i % 3)));
        }
        connections.push_back(r.add_destination([&](const int&) { return ++taken % 3 == 0; }, 1));
        connections[2].set_priority(7);
        connections[4].disconnect();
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

    const std::size_t made = allocations_during([&] { every_element_forms<R>[c.form].route(r, elements); });

    EXPECT_EQ(made, 0U);
    EXPECT_FALSE(log.offers.empty());
    if (state.changed) {
        EXPECT_GT(taken, 0U);
    }
}

class NoAllocationWhenRouting : public ::testing::TestWithParam<routed_case> {};

TEST_P(NoAllocationWhenRouting, WhenTheDestinationsAllocateNothing)
{
    in_order(GetParam().by_priority,
             [&](auto order) { route_without_allocating<typename decltype(order)::type>(GetParam()); });
}

INSTANTIATE_TEST_SUITE_P(HeapOrder, NoAllocationWhenRouting,
                         ::testing::ValuesIn(every_cell(routed_states, every_element_form_count, false)),
                         cell_name<routed_case>);
INSTANTIATE_TEST_SUITE_P(PriorityOrder, NoAllocationWhenRouting,
                         ::testing::ValuesIn(every_cell(routed_states, every_element_form_count, true)),
                         cell_name<routed_case>);

// ---------------------------------------------------------------------------
// NoAllocationForChanges

// Probes 1..4 at priorities 4, 9, 2, 9, each accepting its own id.
template <typename R>
struct four_probes : modelled_router<R> {
    std::vector<ostrel::connection> connections;

    four_probes()
    {
        const std::uint32_t priorities[] = {4, 9, 2, 9};
        for (int id = 1; id <= 4; ++id) {
            connections.push_back(this->add(id, priorities[id - 1]));
        }
    }
};

template <typename R>
class NoAllocationForChanges : public ::testing::Test {
};
TYPED_TEST_SUITE(NoAllocationForChanges, both_orders, order_names);

TYPED_TEST(NoAllocationForChanges, OutsideAWalkDisconnectSetPriorityBlockClearResetDefaultAndConnectionHandling)
{
    four_probes<TypeParam> m;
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
        {
            ostrel::scoped_block blocked(m.connections[1]);
            const ostrel::scoped_block nested(m.connections[1]);
            EXPECT_TRUE(m.connections[1].blocked());
            EXPECT_TRUE(m.connections[1].set_priority(1));
            const ostrel::scoped_block moved(std::move(blocked));
        }
        EXPECT_FALSE(m.connections[1].blocked());
        m.connections[2].disconnect();
        m.connections[2].disconnect();
        EXPECT_TRUE(m.connections[3].connected());
        m.r.reset_default();
        m.r.clear();
    });
    EXPECT_EQ(made, 0U);
    EXPECT_TRUE(m.r.empty());
}

TYPED_TEST(NoAllocationForChanges, InsideAWalkAndWhenTheWalkSettlesThem)
{
    journal log;
    log.reserve(64);
    TypeParam r;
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

// ---------------------------------------------------------------------------
// A router of move-only elements: adding takers, and handing elements over

using job = std::unique_ptr<int>;

// Keeps what it takes in a list reserved up front.
class job_keeper : public ostrel::owning_destination<job> {
public:
    job_keeper(std::vector<job>* kept_, int wanted_) : kept(kept_), wanted(wanted_) {}
    bool take(job& j) override
    {
        if (*j != wanted) {
            return false;
        }
        kept->push_back(std::move(j));
        return true;
    }

private:
    std::vector<job>* kept;
    int wanted;
};

template <typename R>
struct job_router {
    std::vector<job> kept;
    std::vector<job> parked;
    R r;
    std::vector<ostrel::connection> connections;

    job_router()
    {
        kept.reserve(256);
        parked.reserve(256);
        connections.push_back(r.add_destination(job_keeper(&kept, 1), 3));
        connections.push_back(r.add_destination([](const job& j) { return *j == 2; }, 2));
        connections.push_back(r.add_destination(
            [this](job& j) {
                if (*j != 3) {
                    return false;
                }
                kept.push_back(std::move(j));
                return true;
            },
            1));
    }

    // Where each of the elements 1 to 5 ends: 'k' kept by a taker, 'c' left
    // to the caller after a destination had it, 'p' parked by the default,
    // 'n' nobody had it.
    std::string hand_over_one_to_five()
    {
        std::string out;
        for (int n = 1; n <= 5; ++n) {
            auto j = std::make_unique<int>(n);
            const std::size_t kept_before = kept.size();
            const bool had = r.route(std::move(j));
            out += !had ? 'n' : j != nullptr ? 'c' : kept.size() > kept_before ? 'k' : 'p';
        }
        return out;
    }
};

template <typename R>
class HandingOverAllocation : public ::testing::Test {
};
TYPED_TEST_SUITE(HandingOverAllocation, both_orders, order_names);

TYPED_TEST(HandingOverAllocation, AFailedAdditionOfATakerLeavesTheRouterAsItWas)
{
    using R = ostrel::router<job, typename TypeParam::order_type>;
    struct form {
        const char* name;
        void (*add)(job_router<R>&);
    };
    const form forms[] = {
        {"owning destination", [](job_router<R>& m) { m.r.add_destination(job_keeper(&m.kept, 4), 5); }},
        {"owning destination emplaced",
         [](job_router<R>& m) { m.r.template emplace_destination<job_keeper>(5, &m.kept, 4); }},
        {"callable taking T&",
         [](job_router<R>& m) {
             m.r.add_destination(
                 [&m](job& j) {
                     if (*j != 4) {
                         return false;
                     }
                     m.kept.push_back(std::move(j));
                     return true;
                 },
                 5);
         }},
        {"callable taking T&&",
         [](job_router<R>& m) {
             m.r.add_destination(
                 [](job&& j) {
                     if (*j != 4) {
                         return false;
                     }
                     j.reset(); // taken, and dropped
                     return true;
                 },
                 5);
         }},
        {"owning default",
         [](job_router<R>& m) { m.r.set_default([&m](job& j) { m.parked.push_back(std::move(j)); }); }},
    };
    for (const form& f : forms) {
        sweep_allocation_failures(std::string("add ") + f.name + " to a router of std::unique_ptr (" +
                                      order_name(orders_by_priority<R>::value) + ")",
                                  [&](std::size_t n) {
                                      const std::ptrdiff_t blocks = live_blocks();
                                      outcome result = outcome::completed;
                                      {
                                          job_router<R> m;
                                          const std::size_t size = m.r.size();
                                          const bool had_default = m.r.has_default();
                                          result = fail_at(n, [&] { f.add(m); });
                                          if (result == outcome::failed) {
                                              EXPECT_EQ(m.r.size(), size);
                                              EXPECT_EQ(m.r.has_default(), had_default);
                                              EXPECT_EQ(m.hand_over_one_to_five(), "kcknn");
                                          } else {
                                              EXPECT_NE(m.hand_over_one_to_five(), "kcknn");
                                          }
                                      }
                                      EXPECT_EQ(live_blocks(), blocks);
                                      return result;
                                  });
    }
}

TYPED_TEST(HandingOverAllocation, HandingElementsOverAllocatesNothing)
{
    using R = ostrel::router<job, typename TypeParam::order_type>;
    job_router<R> m;
    m.r.set_default([&m](job& j) { m.parked.push_back(std::move(j)); });
    std::vector<job> elements;
    for (int i = 0; i < 64; ++i) {
        elements.push_back(std::make_unique<int>(i % 6));
    }
    const std::size_t made = allocations_during([&] {
        for (std::size_t i = 0; i < 4; ++i) {
            m.r.route(std::move(elements[i]));
        }
        m.r.distribute(std::make_move_iterator(elements.begin() + 4));
        EXPECT_EQ(
            m.r.distribute(std::make_move_iterator(elements.begin() + 5), std::make_move_iterator(elements.end())),
            59U);
    });
    EXPECT_EQ(made, 0U);
    std::size_t left = 0;
    for (const job& j : elements) {
        left += j != nullptr ? 1 : 0;
    }
    EXPECT_EQ(left, 11U) << "the elements 2, accepted by a destination that only looks";
    EXPECT_EQ(m.kept.size() + m.parked.size(), 53U);
}

TYPED_TEST(NoAllocationForChanges, BlocksBegunAndEndedInsideAWalkAndWhenTheWalkSettlesThem)
{
    journal log;
    log.reserve(64);
    TypeParam r;
    std::vector<ostrel::connection> c;
    ostrel::scoped_block on_1;
    ostrel::scoped_block on_2;
    std::size_t made = 1;
    c.push_back(r.add_destination(
        [&](const int& e) {
            if (e == 0) {
                made = allocations_during([&] {
                    on_1 = ostrel::scoped_block(c[1]);
                    on_2.unblock();
                    EXPECT_TRUE(c[1].blocked());
                });
            }
            return false;
        },
        9));
    c.push_back(r.add_destination(probe(1, accept_none, &log), 3));
    c.push_back(r.add_destination(probe(2, accept_none, &log), 2));
    on_2 = ostrel::scoped_block(c[2]);
    const std::size_t at_the_end = allocations_during([&] { r.route(0); });
    EXPECT_EQ(made, 0U);
    EXPECT_EQ(at_the_end, 0U) << "settling the walk's blocks allocates nothing";
    log.offers.clear();
    r.route(1);
    EXPECT_EQ(log.asked(), std::vector<int>{2});
}

} // namespace
