// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Allocation failure outside the router's own calls: the counting allocator
// itself, the router's handles, the sample destinations and the test
// program's bench. Each sweep makes the first, then the second, ...
// allocation fail until the operation completes, and checks after every
// failure that nothing leaked and nothing was deleted twice. The router's
// own contracts are in router_allocation_test.cpp.
#include "counting_new.hpp"
#include "probe.hpp"
#include "program.hpp"
#include "sweep.hpp"

#include "sample/destinations.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstddef>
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

} // namespace
