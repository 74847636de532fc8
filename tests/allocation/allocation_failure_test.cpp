// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Allocation failure at every allocation point of the router, its handles,
// the sample destinations and the test program's bench: each sweep makes
// the first, then the second, ... allocation fail until the operation
// completes, and checks after every failure that nothing leaked, nothing
// was deleted twice and the router still routes as before.
#include "counting_new.hpp"
#include "heap_model.hpp"
#include "modelled_router.hpp"
#include "probe.hpp"
#include "program.hpp"
#include "sweep.hpp"

#include "sample/destinations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace ostrel_test;

// ---------------------------------------------------------------------------
// The counting allocator itself: every form is counted and can be failed.

struct allocation_form {
    const char* name;
    void (*allocate_and_release)();
};

void PrintTo(const allocation_form& c, std::ostream* os)
{
    *os << c.name;
}

template <typename Ptr>
Ptr or_throw(Ptr p)
{
    if (p == nullptr) {
        throw std::bad_alloc(); // the nothrow forms report failure with null
    }
    return p;
}

// Called directly, not through new-expressions, which the optimiser may
// pair with their delete and remove.
constexpr auto wide = std::align_val_t{64};

const allocation_form allocation_forms[] = {
    {"plain", [] { ::operator delete(or_throw(::operator new(24))); }},
    {"array", [] { ::operator delete[](or_throw(::operator new[](24))); }},
    {"nothrow", [] { ::operator delete(or_throw(::operator new(24, std::nothrow)), std::nothrow); }},
    {"nothrow_array", [] { ::operator delete[](or_throw(::operator new[](24, std::nothrow)), std::nothrow); }},
    {"aligned", [] { ::operator delete(or_throw(::operator new(64, wide)), wide); }},
    {"aligned_array", [] { ::operator delete[](or_throw(::operator new[](128, wide)), wide); }},
    {"aligned_nothrow",
     [] { ::operator delete(or_throw(::operator new(64, wide, std::nothrow)), wide, std::nothrow); }},
    {"aligned_nothrow_array",
     [] { ::operator delete[](or_throw(::operator new[](128, wide, std::nothrow)), wide, std::nothrow); }},
#if defined(__cpp_sized_deallocation)
    {"sized", [] { ::operator delete(or_throw(::operator new(24)), 24); }},
    {"sized_array", [] { ::operator delete[](or_throw(::operator new[](24)), 24); }},
    {"aligned_sized", [] { ::operator delete(or_throw(::operator new(64, wide)), 64, wide); }},
    {"aligned_sized_array", [] { ::operator delete[](or_throw(::operator new[](128, wide)), 128, wide); }},
#endif
};

class CountingNew : public ::testing::TestWithParam<allocation_form> {};

TEST_P(CountingNew, CountsTheAllocationAndFailsItWhenArmed)
{
    const std::ptrdiff_t live = live_blocks();
    EXPECT_EQ(allocations_during(GetParam().allocate_and_release), 1U);
    EXPECT_EQ(live_blocks(), live);

    EXPECT_EQ(fail_at(1, GetParam().allocate_and_release), outcome::failed);
    EXPECT_EQ(live_blocks(), live);
    // The failure fires once: the next allocation succeeds.
    EXPECT_EQ(fail_at(2, GetParam().allocate_and_release), outcome::completed);
}

INSTANTIATE_TEST_SUITE_P(EveryForm, CountingNew, ::testing::ValuesIn(allocation_forms),
                         [](const ::testing::TestParamInfo<allocation_form>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Helpers over routers of probes.

// Offers `element` to the router and returns the offers made.
trace offers(int_router& r, journal& log, int element)
{
    log.offers.clear();
    const int* position = &element;
    r.distribute(position);
    return log.offers;
}

// The offers the model predicts for `element`.
trace predicted(heap_model& model, int element)
{
    trace expected;
    model.route(element, [&](int id, int e) { expected.push_back(step{id, e}); });
    return expected;
}

// Every element of the range goes through the same destinations, in the same
// order, to the same acceptor as the model says.
void expect_routes_like(int_router& r, heap_model& model, journal& log)
{
    for (int element = 0; element < element_range; ++element) {
        ASSERT_EQ(offers(r, log, element), predicted(model, element)) << "element " << element;
    }
}

// Probe ids double as the one element each probe accepts; element 0 is
// accepted by nobody, so it walks every destination and reaches the default.
constexpr int default_id = 40;
constexpr int newcomer_id = 50;
constexpr int later_id = 60;

// ---------------------------------------------------------------------------
// destination_handle

// Publishes a pointer, so that the optimiser cannot pair an allocation with
// its release within one function and remove both.
const void* volatile escaped = nullptr;

void escape(const void* p)
{
    escaped = p;
}

TEST(HandleAllocationFailure, DeletesTheTargetWhenTheCounterCannotBeAllocated)
{
    const std::size_t points = sweep_allocation_failures("destination_handle construction", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        const long live = probe_census().live();
        const outcome result = fail_at(n, [] {
            const handle first(new probe(1, accept_all), 7);
            handle second(new probe(2, accept_none), 1);
            escape(first.count);
            escape(second.count);
            second = first;
            const handle third(second);
            EXPECT_EQ(*first.count, 3);
        });
        EXPECT_EQ(probe_census().live(), live);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
        EXPECT_EQ(live_blocks(), blocks);
        return result;
    });
    // Two destinations and two counters; copying and assigning allocate nothing.
    EXPECT_EQ(points, 4U);
}

TEST(HandleAllocation, CopyAndAssignmentAllocateNothing)
{
    handle a(new probe(1, accept_all), 7);
    handle b(new probe(2, accept_all), 3);
    const std::size_t made = allocations_during([&] {
        const handle c(a);
        b = c;
        const handle& same = b;
        b = same;
    });
    EXPECT_EQ(made, 0U);
    EXPECT_EQ(*a.count, 2);
}

// ---------------------------------------------------------------------------
// add_destination

struct add_case {
    const char* name;
    std::vector<std::uint32_t> existing; // priorities of the destinations already there
    std::uint32_t priority;              // of the newcomer
    bool heavy;                          // the newcomer's copy allocates too
    bool with_default;
};

void PrintTo(const add_case& c, std::ostream* os)
{
    *os << c.name;
}

const add_case add_cases[] = {
    {"into_empty_router", {}, 5, false, false},
    {"growing_a_full_vector_to_the_front", {4, 3, 2, 1}, 0xFFFFFFFFU, false, true},
    {"growing_a_full_vector_at_the_back", {4, 3, 2, 1}, 0, false, true},
    {"into_spare_capacity", {2, 9, 4}, 9, false, true},
    {"with_equal_priorities", {7, 7}, 7, false, false},
    {"heavy_destination_growing_the_vector", {1, 0xFFFFFFFFU, 0, 5}, 6, true, true},
    {"heavy_destination_into_spare_capacity", {1, 2, 3}, 2, true, false},
};

class AddDestinationFailure : public ::testing::TestWithParam<add_case> {};

TEST_P(AddDestinationFailure, LeavesTheRouterAsItWas)
{
    const add_case& c = GetParam();
    sweep_allocation_failures(std::string("add_destination ") + c.name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            modelled_router m;
            journal& log = m.log;
            int_router& r = m.r;
            heap_model& model = m.model;
            for (std::size_t i = 0; i < c.existing.size(); ++i) {
                m.add(static_cast<int>(i) + 1, c.existing[i]);
            }
            if (c.with_default) {
                r.set_default(probe(default_id, accept_only(default_id), &log));
                model.set_default(default_id);
            }
            const heavy_probe heavy_newcomer(newcomer_id, accept_only(newcomer_id), &log);
            const probe plain_newcomer(newcomer_id, accept_only(newcomer_id), &log);
            const long live = probe_census().live();
            const std::ptrdiff_t blocks_before = live_blocks();

            result = fail_at(n, [&] {
                if (c.heavy) {
                    r.add_destination(heavy_newcomer, c.priority);
                } else {
                    r.add_destination(plain_newcomer, c.priority);
                }
            });

            if (result == outcome::failed) {
                // No copy survives and no destination of the router went.
                EXPECT_EQ(probe_census().live(), live);
                EXPECT_EQ(live_blocks(), blocks_before);
            } else {
                model.add(newcomer_id, c.priority, accept_only(newcomer_id));
                EXPECT_EQ(probe_census().live(), live + 1);
            }
            EXPECT_EQ(heavy_newcomer.id(), newcomer_id);
            EXPECT_EQ(plain_newcomer.id(), newcomer_id);
            expect_routes_like(r, model, log);

            // Still usable: a later addition takes its place in the heap.
            m.add(later_id, c.priority);
            expect_routes_like(r, model, log);
        }
        // The router and the callers' objects are gone, each exactly once.
        expect_everything_released(blocks);
        return result;
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, AddDestinationFailure, ::testing::ValuesIn(add_cases),
                         [](const ::testing::TestParamInfo<add_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// set_default

struct default_case {
    const char* name;
    bool old_default;
    bool heavy;
};

void PrintTo(const default_case& c, std::ostream* os)
{
    *os << c.name;
}

const default_case default_cases[] = {
    {"replacing_a_default", true, false},
    {"first_default", false, false},
    {"heavy_default_replacing_a_default", true, true},
};

class SetDefaultFailure : public ::testing::TestWithParam<default_case> {};

TEST_P(SetDefaultFailure, LeavesNoDefaultAndReleasesTheOldOne)
{
    const default_case& c = GetParam();
    constexpr int old_default_id = 41;
    sweep_allocation_failures(std::string("set_default ") + c.name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            modelled_router m;
            journal& log = m.log;
            int_router& r = m.r;
            heap_model& model = m.model;
            m.add(1, 3);
            m.add(2, 8);
            if (c.old_default) {
                r.set_default(probe(old_default_id, accept_none, &log));
            }
            const heavy_probe heavy_default(default_id, accept_none, &log);
            const probe plain_default(default_id, accept_none, &log);
            const long live = probe_census().live();

            result = fail_at(n, [&] {
                if (c.heavy) {
                    r.set_default(heavy_default);
                } else {
                    r.set_default(plain_default);
                }
            });

            // The old default's copy is gone either way.
            const long replaced = c.old_default ? 1 : 0;
            if (result == outcome::failed) {
                EXPECT_EQ(probe_census().live(), live - replaced);
                // No default: an element nobody accepts is dropped.
            } else {
                EXPECT_EQ(probe_census().live(), live - replaced + 1);
                model.set_default(default_id);
            }
            expect_routes_like(r, model, log);

            // Still usable: a default set now receives what nobody takes.
            r.set_default(probe(later_id, accept_none, &log));
            model.set_default(later_id);
            expect_routes_like(r, model, log);
        }
        expect_everything_released(blocks);
        return result;
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, SetDefaultFailure, ::testing::ValuesIn(default_cases),
                         [](const ::testing::TestParamInfo<default_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Failures inside a walk: additions and a new default made by a destination.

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

TEST(ReconfigurationDuringWalkFailure, KeepsTheAdditionsMadeBeforeTheFailure)
{
    constexpr int old_default_id = 41;
    sweep_allocation_failures("add_destination and set_default during a walk", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            reconfiguring_router b;
            journal& log = b.log;
            int_router& r = b.r;
            heap_model& model = b.model;
            const reconfigure_during_walk& hook = b.hook;
            r.set_default(probe(old_default_id, accept_none, &log));
            model.set_default(old_default_id);
            const long live = probe_census().live();

            result = fail_at(n, [&] { b.route_trigger(); });

            b.model_additions();
            if (result == outcome::failed) {
                // The replaced default is released even when its successor
                // cannot be stored; the router is then left without one.
                if (hook.added == reconfigure_during_walk::count) {
                    model.set_default(-1);
                }
                EXPECT_FALSE(hook.default_set);
            } else {
                EXPECT_TRUE(hook.default_set);
                model.set_default(default_id);
            }
            const long old_default_gone = hook.added == reconfigure_during_walk::count ? 1 : 0;
            const long new_default = hook.default_set ? 1 : 0;
            EXPECT_EQ(probe_census().live(), live + hook.added - old_default_gone + new_default);
            expect_routes_like(r, model, log);
        }
        expect_everything_released(blocks);
        return result;
    });
}

TEST(ReconfigurationDuringWalkFailure, AdditionsThatCannotJoinYetStayPendingAndNothingIsRouted)
{
    sweep_allocation_failures("taking in additions made during a walk", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            reconfiguring_router b;
            journal& log = b.log;
            int_router& r = b.r;
            heap_model& model = b.model;
            b.route_trigger(); // adds six destinations and a default
            b.model_additions();
            model.set_default(default_id);
            const long live = probe_census().live();
            log.offers.clear();

            // The next element first takes the six into the heap, which
            // needs a larger vector.
            constexpr int unaccepted = 0;
            result = fail_at(n, [&] {
                const int* next = &unaccepted;
                r.distribute(next);
            });
            if (result == outcome::failed) {
                EXPECT_TRUE(log.offers.empty()) << "an element was offered although its walk never began";
            } else {
                EXPECT_EQ(log.offers, predicted(model, unaccepted));
            }
            EXPECT_EQ(probe_census().live(), live);
            expect_routes_like(r, model, log);
        }
        expect_everything_released(blocks);
        return result;
    });
}

// ---------------------------------------------------------------------------
// Routing into sample destinations whose lists grow.

using inserter = std::back_insert_iterator<std::vector<std::string>>;

// Strings of 1 to 25 characters: the longer ones allocate when copied.
std::vector<std::string> sample_words()
{
    std::vector<std::string> words;
    for (int i = 0; i < 48; ++i) {
        std::string w(static_cast<std::size_t>(1 + (i * 7) % 25), static_cast<char>('a' + (i * 5) % 26));
        if (i % 6 == 0) {
            w.back() = 'q';
        }
        words.push_back(w);
    }
    return words;
}

// The list each word belongs to in sample_bench.
std::size_t list_of(const std::string& w)
{
    if (w.find('q') < w.size()) {
        return 0;
    }
    if (w.size() == 20) {
        return 1;
    }
    if (std::tolower(static_cast<unsigned char>(w[0])) == 'b') {
        return 2;
    }
    return 3;
}

struct sample_bench {
    sample_bench()
    {
        r.add_destination(contains_letter<inserter>(std::back_inserter(lists[0]), 'q'), 3);
        r.add_destination(length_counter<inserter>(std::back_inserter(lists[1]), 20), 2);
        r.add_destination(word_sorter<inserter>(std::back_inserter(lists[2]), 'B'), 1);
        r.set_default(my_default<inserter>(std::back_inserter(lists[3])));
    }

    std::size_t stored() const
    {
        std::size_t total = 0;
        for (const auto& list : lists) {
            total += list.size();
        }
        return total;
    }

    std::array<std::vector<std::string>, 4> lists;
    ostrel::router<std::string> r;
};

// The lists hold exactly the first `partial` words, then `rounds` whole
// rounds of `words`.
void expect_lists_hold(const sample_bench& bench, const std::vector<std::string>& words, std::size_t partial,
                       std::size_t rounds)
{
    std::array<std::vector<std::string>, 4> expected;
    for (std::size_t i = 0; i < partial; ++i) {
        expected[list_of(words[i])].push_back(words[i]);
    }
    for (std::size_t round = 0; round < rounds; ++round) {
        for (const std::string& w : words) {
            expected[list_of(w)].push_back(w);
        }
    }
    EXPECT_EQ(bench.lists, expected);
}

TEST(RoutingFailure, PropagatesAndLeavesTheRouterUsable)
{
    const std::vector<std::string> words = sample_words();
    sweep_allocation_failures("routing into growing lists", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            sample_bench bench;
            result = fail_at(n, [&] { route(bench.r, words.begin(), words.end()); });
            // A failed append stores nothing: the lists hold a prefix of the words.
            const std::size_t routed = bench.stored();
            expect_lists_hold(bench, words, routed, 0);
            if (result == outcome::completed) {
                EXPECT_EQ(routed, words.size());
            }
            route(bench.r, words.begin(), words.end());
            expect_lists_hold(bench, words, routed, 1);
        }
        EXPECT_EQ(live_blocks(), blocks);
        return result;
    });
}

// ---------------------------------------------------------------------------
// The test program's own allocations.

TEST(ProgramFailure, CreateinputstringReleasesEverything)
{
    sweep_allocation_failures("createinputstring", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            std::vector<std::string> list;
            result = fail_at(n, [&] { createinputstring(list); });
            if (result == outcome::completed) {
                EXPECT_EQ(list.size(), std::size_t{3 * 27 * 27 * 27});
            }
        }
        EXPECT_EQ(live_blocks(), blocks);
        return result;
    });
}

TEST(ProgramFailure, TestpriorityReleasesEverything)
{
    const std::vector<std::string>& words = word_list();
    sweep_allocation_failures("testpriority", [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        bool passed = false;
        const outcome result = fail_at(n, [&] { passed = testpriority(3, 2, 1, words.begin(), words.end()); });
        if (result == outcome::completed) {
            EXPECT_TRUE(passed);
        }
        EXPECT_EQ(live_blocks(), blocks);
        return result;
    });
}

// ---------------------------------------------------------------------------
// The router allocates nothing while it routes.

struct walk_case {
    const char* name;
    bool with_default;
    std::uint64_t accepts; // of every destination
};

void PrintTo(const walk_case& c, std::ostream* os)
{
    *os << c.name;
}

const walk_case walk_cases[] = {
    // Every walk ends at the first destination.
    {"accepting_with_default", true, accept_all},
    {"accepting_without_default", false, accept_all},
    // Every walk passes every destination.
    {"falling_through_to_the_default", true, accept_none},
    {"falling_through_without_default", false, accept_none},
    // Walks of every length.
    {"accepting_some", true, 0x5555555555555555U},
};

class RoutingAllocations : public ::testing::TestWithParam<walk_case> {};

TEST_P(RoutingAllocations, AreNoneWhenTheDestinationsAllocateNothing)
{
    const walk_case& c = GetParam();
    journal log;
    int_router r;
    for (int i = 0; i < 9; ++i) {
        r.add_destination(probe(i, c.accepts, &log), static_cast<std::uint32_t>(i % 4));
    }
    if (c.with_default) {
        r.set_default(probe(default_id, accept_none, &log));
    }
    log.reserve(4096);
    const std::vector<int> elements = [] {
        std::vector<int> e;
        for (int i = 0; i < 4 * element_range; ++i) {
            e.push_back(i);
        }
        return e;
    }();

    const std::size_t made = allocations_during([&] {
        for (auto it = elements.begin(); it != elements.end(); ++it) {
            r.distribute(it);
        }
    });

    EXPECT_EQ(made, 0U);
    EXPECT_FALSE(log.offers.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RoutingAllocations, ::testing::ValuesIn(walk_cases),
                         [](const ::testing::TestParamInfo<walk_case>& info) { return info.param.name; });

} // namespace
