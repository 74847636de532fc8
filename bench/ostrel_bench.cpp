// SPDX-License-Identifier: BSL-1.0
// Benchmarks of ostrel::router against what a user would otherwise write:
//
//   router    ostrel::router<std::string>;
//   floor     a hand-written loop over a std::vector of pointers to the
//             destinations, with the same virtual call, then the default:
//             the least any design that asks destinations in turn can cost;
//   function  a std::vector of (priority, std::function) pairs, stable-sorted
//             by descending priority, stopping at the first that returns
//             true, then the default;
//   signals2  a Boost.Signals2 signal whose slots sit in priority groups,
//             with a combiner that stops at the first true; the default is
//             called after it when nobody took the element.
//
// Workloads:
//   program/*          the program's test bench (29 destinations and a
//                      default, priorities 3, 2, 1) routing the program's
//                      word list into 30 result lists; per word;
//   all_refuse/*/N     N counting destinations that all refuse, then a
//                      default; per element;
//   first_accepts/*/N  the same N destinations, the first one accepting;
//                      per element;
//   build/*            building (and tearing down) the equivalent of the test
//                      bench's router: 29 destinations and a default; per build.
//
// Counters: time_per_item (CPU time per routed element, or per build) and
// allocs_per_item (heap allocations per routed element, or per build),
// counted by the global operator new of tests/support/counting_new.cpp.
//
// Before measuring, every implementation must route the word list into the
// same 30 result lists as the router, and count the same calls in the
// scaling workloads; the program stops with a message if one does not.

#include "counting_new.hpp"
#include "priority3_nofallthrough.hpp"
#include "program.hpp"
#include "sample/destinations.hpp"

#include <ostrel/destination>
#include <ostrel/router>

#include <benchmark/benchmark.h>

#ifdef OSTREL_BENCH_HAVE_SIGNALS2
#include <boost/signals2/signal.hpp>
#endif

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using element = std::string;
using base_destination = ostrel::destination<element>;
using list_inserter = std::back_insert_iterator<std::vector<element>>;
using result_lists = std::array<std::vector<element>, result_list_count>;
using word_iterator = std::vector<element>::const_iterator;
using ostrel_test::word_list; // the program's word list, generated once

// ---------------------------------------------------------------------------
// The alternatives. Each offers the interface the test bench configures a
// router with (add_destination, set_default, distribute at an iterator), plus
// finish(), called once after the last destination has been added.

// The floor: the destinations in the order they were added (callers add them
// by descending priority), asked through the same virtual call the router
// makes. Owns its copies, as the router does.
class pointer_chain {
public:
    pointer_chain() = default;
    pointer_chain(const pointer_chain&) = delete;
    pointer_chain& operator=(const pointer_chain&) = delete;

    ~pointer_chain()
    {
        delete fallback;
        for (base_destination* d : chain) {
            delete d;
        }
    }

    template <typename D>
    void add_destination(const D& dest, unsigned /*priority: added in order*/)
    {
        std::unique_ptr<base_destination> copy(new D(dest));
        chain.push_back(copy.get());
        copy.release();
    }

    template <typename D>
    void set_default(const D& dest)
    {
        delete fallback;
        fallback = nullptr;
        fallback = new D(dest);
    }

    void finish() {}

    void distribute(word_iterator position)
    {
        const element& e = *position;
        for (base_destination* d : chain) {
            if (d->distribute(e)) {
                return;
            }
        }
        if (fallback != nullptr) {
            fallback->distribute(e);
        }
    }

private:
    std::vector<base_destination*> chain;
    base_destination* fallback = nullptr;
};

// A callable that holds its own copy of a destination and calls it directly,
// as a hand-written lambda would: one indirect call (the std::function's or
// the slot's) per destination asked, no virtual dispatch on top.
template <typename D>
auto as_callable(const D& dest)
{
    return [copy = dest](const element& e) mutable { return copy.D::distribute(e); };
}

// What a user writes by hand: (priority, std::function) pairs, stable-sorted
// by descending priority once filled, the first that returns true wins.
class function_chain {
public:
    using function = std::function<bool(const element&)>;

    template <typename D>
    void add_destination(const D& dest, unsigned priority)
    {
        chain.emplace_back(priority, as_callable(dest));
    }

    template <typename D>
    void set_default(const D& dest)
    {
        fallback = as_callable(dest);
    }

    void finish()
    {
        std::stable_sort(chain.begin(), chain.end(), [](const entry& a, const entry& b) { return a.first > b.first; });
    }

    void distribute(word_iterator position)
    {
        const element& e = *position;
        for (const entry& candidate : chain) {
            if (candidate.second(e)) {
                return;
            }
        }
        if (fallback) {
            fallback(e);
        }
    }

private:
    using entry = std::pair<unsigned, function>;
    std::vector<entry> chain;
    function fallback;
};

#ifdef OSTREL_BENCH_HAVE_SIGNALS2
// Calls the slots in order and stops at the first that returns true.
struct first_acceptor {
    using result_type = bool;

    template <typename It>
    bool operator()(It first, It last) const
    {
        for (; first != last; ++first) {
            if (*first) {
                return true;
            }
        }
        return false;
    }
};

// Boost.Signals2 with its defaults (a mutex per signal): slots grouped by
// priority, higher groups first, connection order within a group.
class signals2_chain {
public:
    template <typename D>
    void add_destination(const D& dest, unsigned priority)
    {
        signal.connect(priority, as_callable(dest));
    }

    template <typename D>
    void set_default(const D& dest)
    {
        fallback = as_callable(dest);
    }

    void finish() {}

    void distribute(word_iterator position)
    {
        const element& e = *position;
        if (!signal(e) && fallback) {
            fallback(e);
        }
    }

private:
    boost::signals2::signal<bool(const element&), first_acceptor, unsigned, std::greater<unsigned>> signal;
    std::function<bool(const element&)> fallback;
};
#endif

using router_chain = ostrel::router<element>;

void finish(router_chain&) {}

template <typename Chain>
void finish(Chain& chain)
{
    chain.finish();
}

template <typename Chain>
void route_all(Chain& chain, word_iterator first, word_iterator last)
{
    for (; first != last; ++first) {
        chain.distribute(first);
    }
}

// ---------------------------------------------------------------------------
// Workload (a): the program's test bench and word list.

// The same destinations, arguments and order as test_bench's constructor.
template <typename Chain>
void configure_bench(Chain& chain, result_lists& lists, unsigned p_letter, unsigned p_length, unsigned p_initial)
{
    chain.add_destination(contains_letter<list_inserter>(std::back_inserter(lists[0]), 'a'), p_letter);
    chain.add_destination(length_counter<list_inserter>(std::back_inserter(lists[1]), 1), p_length);
    chain.add_destination(length_counter<list_inserter>(std::back_inserter(lists[2]), 2), p_length);
    for (std::size_t i = 0; i < 26; ++i) {
        const word_sorter<list_inserter> sorter(std::back_inserter(lists[3 + i]), static_cast<char>('a' + i));
        chain.add_destination(sorter, p_initial);
    }
    chain.set_default(my_default<list_inserter>(std::back_inserter(lists[29])));
    finish(chain);
}

// The router runs on the program's own test bench.
struct router_program {
    test_bench bench{3, 2, 1};
    router_chain& chain() { return bench.router; }
    result_lists& lists() { return bench.lists; }
};

// The alternatives run on a copy of it. Never moves: the destinations refer
// to the lists.
template <typename Chain>
struct chain_program {
    chain_program() { configure_bench(chain_, lists_, 3, 2, 1); }
    chain_program(const chain_program&) = delete;
    chain_program& operator=(const chain_program&) = delete;

    Chain& chain() { return chain_; }
    result_lists& lists() { return lists_; }

private:
    result_lists lists_;
    Chain chain_;
};

// The sizes of the result lists after one routing of the word list; every
// benchmark reserves them up front, so that no list reallocates while timed.
std::array<std::size_t, result_list_count> program_list_sizes{};

template <typename Program>
void reserve_lists(Program& program)
{
    for (std::size_t i = 0; i < result_list_count; ++i) {
        program.lists()[i].reserve(program_list_sizes[i]);
    }
}

void report(benchmark::State& state, std::size_t items_per_iteration, std::size_t allocations)
{
    const double items = static_cast<double>(items_per_iteration) * static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
    // Seconds of CPU time per item; shown with its SI prefix (ns, us).
    state.counters["time_per_item"] =
        benchmark::Counter(static_cast<double>(items_per_iteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_item"] = static_cast<double>(allocations) / items;
}

template <typename Program>
void bm_program(benchmark::State& state)
{
    const std::vector<element>& list = word_list();
    const auto program = std::make_unique<Program>();
    reserve_lists(*program);
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = ostrel_test::allocations();
        route_all(program->chain(), list.begin(), list.end());
        allocations += ostrel_test::allocations() - before;

        state.PauseTiming();
        for (std::vector<element>& l : program->lists()) {
            l.clear(); // keeps the capacity
        }
        state.ResumeTiming();
    }
    report(state, list.size(), allocations);
}

// ---------------------------------------------------------------------------
// Workload (b): scaling over the number of destinations.

// Counts the elements it is offered in a counter of its own (shared by its
// copies) and answers always the same.
class counting_destination : public base_destination {
public:
    counting_destination(std::size_t* hits_, bool accepts_) : hits(hits_), accepts(accepts_) {}

    bool distribute(const element&) override
    {
        ++*hits;
        return accepts;
    }

private:
    std::size_t* hits;
    bool accepts;
};

constexpr std::size_t scaling_elements = 4096;

// `n` destinations at descending priorities n .. 1, only the first of which
// accepts when `first_accepts`, then an accepting default. hits[i] counts the
// elements offered to destination i, hits[n] those offered to the default.
template <typename Chain>
void configure_counting(Chain& chain, std::vector<std::size_t>& hits, std::size_t n, bool first_accepts)
{
    hits.assign(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        chain.add_destination(counting_destination(&hits[i], first_accepts && i == 0), static_cast<unsigned>(n - i));
    }
    chain.set_default(counting_destination(&hits[n], true));
    finish(chain);
}

template <typename Chain>
void bm_scaling(benchmark::State& state, bool first_accepts)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    std::vector<std::size_t> hits;
    const auto chain = std::make_unique<Chain>();
    configure_counting(*chain, hits, n, first_accepts);
    const word_iterator first = word_list().begin();
    const word_iterator last = first + static_cast<std::ptrdiff_t>(scaling_elements);

    const std::size_t before = ostrel_test::allocations();
    for (auto _ : state) {
        route_all(*chain, first, last);
    }
    const std::size_t allocations = ostrel_test::allocations() - before;
    benchmark::DoNotOptimize(hits.data());
    report(state, scaling_elements, allocations);
}

// ---------------------------------------------------------------------------
// Workload (c): building the test bench's router (and tearing it down).

template <typename Chain>
void bm_build(benchmark::State& state)
{
    result_lists lists;
    const std::size_t before = ostrel_test::allocations();
    for (auto _ : state) {
        Chain chain;
        configure_bench(chain, lists, 3, 2, 1);
        benchmark::DoNotOptimize(&chain);
    }
    const std::size_t allocations = ostrel_test::allocations() - before;
    report(state, 1, allocations);
}

// ---------------------------------------------------------------------------
// Checks that run before anything is measured.

bool fail(const std::string& message)
{
    std::fprintf(stderr, "ostrel_bench: %s\n", message.c_str());
    return false;
}

template <typename Program>
bool routes_like_router(const char* name, const result_lists& expected)
{
    const std::vector<element>& list = word_list();
    const auto program = std::make_unique<Program>();
    route_all(program->chain(), list.begin(), list.end());
    for (std::size_t i = 0; i < result_list_count; ++i) {
        if (program->lists()[i] != expected[i]) {
            return fail(std::string(name) + " routes the word list differently from the router: result list " +
                        std::to_string(i) + " holds " + std::to_string(program->lists()[i].size()) +
                        " words, the router's " + std::to_string(expected[i].size()) +
                        (program->lists()[i].size() == expected[i].size() ? " (in another order or other words)" : ""));
        }
    }
    return true;
}

template <typename Chain>
bool counts_like_expected(const char* name, std::size_t n, bool first_accepts)
{
    std::vector<std::size_t> hits;
    const auto chain = std::make_unique<Chain>();
    configure_counting(*chain, hits, n, first_accepts);
    const word_iterator first = word_list().begin();
    route_all(*chain, first, first + static_cast<std::ptrdiff_t>(scaling_elements));
    for (std::size_t i = 0; i <= n; ++i) {
        const bool asked = first_accepts ? i == 0 : true;
        const std::size_t expected = asked ? scaling_elements : 0;
        if (hits[i] != expected) {
            return fail(std::string(name) + " with " + std::to_string(n) + " destinations (" +
                        (first_accepts ? "first accepting" : "all refusing") +
                        "): " + (i == n ? std::string("the default") : "destination " + std::to_string(i)) +
                        " was offered " + std::to_string(hits[i]) + " elements instead of " + std::to_string(expected));
        }
    }
    return true;
}

constexpr std::int64_t scaling_sizes[] = {1, 8, 64, 512};

template <typename Chain>
bool check_scaling(const char* name)
{
    for (const std::int64_t n : scaling_sizes) {
        for (const bool first_accepts : {false, true}) {
            if (!counts_like_expected<Chain>(name, static_cast<std::size_t>(n), first_accepts)) {
                return false;
            }
        }
    }
    return true;
}

bool check_all()
{
    const std::vector<element>& list = word_list();
    const auto reference = std::make_unique<router_program>();
    route_all(reference->chain(), list.begin(), list.end());
    if (!validate(reference->lists().data())) {
        return fail("the router's result lists fail the program's validation");
    }
    for (std::size_t i = 0; i < result_list_count; ++i) {
        program_list_sizes[i] = reference->lists()[i].size();
    }
    const result_lists& expected = reference->lists();
    bool ok = routes_like_router<chain_program<pointer_chain>>("floor", expected) &&
              routes_like_router<chain_program<function_chain>>("function", expected) &&
              check_scaling<router_chain>("router") && check_scaling<pointer_chain>("floor") &&
              check_scaling<function_chain>("function");
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    ok = ok && routes_like_router<chain_program<signals2_chain>>("signals2", expected) &&
         check_scaling<signals2_chain>("signals2");
#endif
    return ok;
}

// ---------------------------------------------------------------------------

template <typename Program, typename Chain>
void register_implementation(const std::string& name)
{
    benchmark::RegisterBenchmark(("program/" + name).c_str(), bm_program<Program>);
    auto* refuse = benchmark::RegisterBenchmark(("all_refuse/" + name).c_str(),
                                                [](benchmark::State& s) { bm_scaling<Chain>(s, false); });
    auto* accept = benchmark::RegisterBenchmark(("first_accepts/" + name).c_str(),
                                                [](benchmark::State& s) { bm_scaling<Chain>(s, true); });
    for (const std::int64_t n : scaling_sizes) {
        refuse->Arg(n);
        accept->Arg(n);
    }
    benchmark::RegisterBenchmark(("build/" + name).c_str(), bm_build<Chain>);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (!check_all()) {
        std::fprintf(stderr, "ostrel_bench: an implementation does not route like the router; nothing measured\n");
        return 1;
    }

    benchmark::AddCustomContext("words", std::to_string(word_list().size()));
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    benchmark::AddCustomContext("signals2", "included");
#else
    benchmark::AddCustomContext("signals2", "left out: Boost headers not found");
#endif

    register_implementation<router_program, router_chain>("router");
    register_implementation<chain_program<pointer_chain>, pointer_chain>("floor");
    register_implementation<chain_program<function_chain>, function_chain>("function");
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    register_implementation<chain_program<signals2_chain>, signals2_chain>("signals2");
#endif

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
