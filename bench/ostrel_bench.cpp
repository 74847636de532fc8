// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Benchmarks of ostrel::router against what a user would otherwise write:
//
//   router    ostrel::router<std::string>, with distribute(it) per element;
//             router.route routes each element with route(value), and
//             router.range the whole range with one distribute(first, last);
//   connected the same three forms on a router with connections in use
//             (destinations disconnected and re-prioritised, connections
//             held alive): connected, connected.route, connected.range;
//   lambdas   the three forms on a router whose destinations are lambdas
//             (program workload only): lambdas, lambdas.route, lambdas.range;
//   concurrent the three forms on ostrel::concurrent_router, on one thread:
//             concurrent, concurrent.route, concurrent.range;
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
//                      bench's router: 29 destinations and a default; per build;
//   disconnect/router/1000, set_priority/router/1000
//                      one disconnect, or one set_priority, on a router of
//                      1,000 to 1,064 destinations (second argument: 0 for
//                      priorities added in descending order, 1 ascending,
//                      where every replayed addition climbs to the root);
//                      per operation;
//   handover/*/N       4,096 std::unique_ptr elements through N refusing
//                      destinations and a taker (bench/handover.hpp): the
//                      router handing them over, by route and by range, or
//                      routing them by const reference, its floor,
//                      Signals2, and a router of std::shared_ptr whose
//                      taker keeps copies; per element.
//
// Counters: time_per_item (CPU time per routed element, per build or per
// operation) and allocs_per_item (heap allocations per routed element, per
// build or per operation), counted by the global operator new of
// tests/support/counting_new.cpp.
//
// Before measuring, every implementation and form must route the word list
// into the same 30 result lists as the router, and count the same calls in
// the scaling workloads; the program stops with a message if one does not.

#include "counting_new.hpp"
#include "first_acceptor.hpp"
#include "handover.hpp"
#include "priority3_nofallthrough.hpp"
#include "program.hpp"
#include "workloads.hpp"

#include <ostrel/connection>
#include <ostrel/router>

#include <benchmark/benchmark.h>

#ifdef OSTREL_BENCH_HAVE_SIGNALS2
#include <boost/signals2/signal.hpp>
#endif

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ostrel_bench;
using ostrel_test::word_list; // the program's word list, generated once

#ifdef OSTREL_BENCH_HAVE_SIGNALS2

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

// ---------------------------------------------------------------------------
// Workload (a): the program's test bench and word list.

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

template <typename Program, typename Form>
void bm_program(benchmark::State& state)
{
    const std::vector<element>& list = word_list();
    const auto program = std::make_unique<Program>();
    reserve_lists(*program);
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = ostrel_test::allocations();
        Form::run(program->chain(), list.begin(), list.end());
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

template <typename Chain, typename Form>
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
        Form::run(*chain, first, last);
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
// Workload (d): disconnect and set_priority on a router of 1,000 destinations.

// A router of `n` refusing destinations at priorities n .. 1 (descending) or
// 1 .. n (ascending), with their connections.
struct reconfigurable {
    reconfigurable(std::size_t n, bool ascending)
    {
        connections.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto priority = static_cast<unsigned>(ascending ? i + 1 : n - i);
            connections.push_back(chain.add_destination(refusing_decoy(), priority));
        }
    }

    router_chain chain;
    std::vector<ostrel::connection> connections;
};

constexpr std::size_t reconfigured_destinations = 1000;
constexpr std::size_t disconnects_per_batch = 64;

// Each iteration builds a router of 1,064 destinations (not timed), then
// disconnects 64 of them, spread over the whole router (timed): each
// disconnect works on 1,000 to 1,064 destinations.
void bm_disconnect(benchmark::State& state)
{
    const bool ascending = state.range(1) != 0;
    const std::size_t n = static_cast<std::size_t>(state.range(0)) + disconnects_per_batch;
    std::size_t allocations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            reconfigurable r(n, ascending);
            state.ResumeTiming();
            const std::size_t before = ostrel_test::allocations();
            for (std::size_t k = 0; k < disconnects_per_batch; ++k) {
                r.connections[k * (n / disconnects_per_batch)].disconnect();
            }
            allocations += ostrel_test::allocations() - before;
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    report(state, disconnects_per_batch, allocations);
}

// Each iteration moves one destination in the middle of a router of 1,000
// to the top priority and back: two set_priority calls.
void bm_set_priority(benchmark::State& state)
{
    const bool ascending = state.range(1) != 0;
    const auto n = static_cast<std::size_t>(state.range(0));
    reconfigurable r(n, ascending);
    const ostrel::connection& c = r.connections[n / 2];
    const auto own = static_cast<unsigned>(ascending ? n / 2 + 1 : n - n / 2);
    const std::size_t before = ostrel_test::allocations();
    for (auto _ : state) {
        c.set_priority(static_cast<unsigned>(n + 1));
        c.set_priority(own);
    }
    const std::size_t allocations = ostrel_test::allocations() - before;
    report(state, 2, allocations);
}

// ---------------------------------------------------------------------------
// Workload (e): handing std::unique_ptr elements over to a taker.

constexpr std::int64_t handover_sizes[] = {8, 64};

// Each iteration routes the batch, then gives the elements back to it.
template <typename Chain>
void bm_handover(benchmark::State& state)
{
    const auto chain = std::make_unique<Chain>(static_cast<std::size_t>(state.range(0)));
    const std::size_t before = ostrel_test::allocations();
    for (auto _ : state) {
        Chain::run(*chain);
        chain->reset();
    }
    const std::size_t allocations = ostrel_test::allocations() - before;
    report(state, handover::batch_size, allocations);
}

template <typename Chain>
void register_handover()
{
    auto* b = benchmark::RegisterBenchmark((std::string("handover/") + Chain::name).c_str(), bm_handover<Chain>);
    for (const std::int64_t n : handover_sizes) {
        b->Arg(n);
    }
}

// ---------------------------------------------------------------------------
// Checks that run before anything is measured.

bool fail(const std::string& message)
{
    std::fprintf(stderr, "ostrel_bench: %s\n", message.c_str());
    return false;
}

template <typename Program, typename Form>
bool routes_like_router(const std::string& name, const result_lists& expected)
{
    const std::vector<element>& list = word_list();
    const auto program = std::make_unique<Program>();
    Form::run(program->chain(), list.begin(), list.end());
    for (std::size_t i = 0; i < result_list_count; ++i) {
        if (program->lists()[i] != expected[i]) {
            return fail(name + Form::suffix + " routes the word list differently from the router: result list " +
                        std::to_string(i) + " holds " + std::to_string(program->lists()[i].size()) +
                        " words, the router's " + std::to_string(expected[i].size()) +
                        (program->lists()[i].size() == expected[i].size() ? " (in another order or other words)" : ""));
        }
    }
    return true;
}

template <typename Chain, typename Form>
bool counts_like_expected(const std::string& name, std::size_t n, bool first_accepts)
{
    std::vector<std::size_t> hits;
    const auto chain = std::make_unique<Chain>();
    configure_counting(*chain, hits, n, first_accepts);
    const word_iterator first = word_list().begin();
    Form::run(*chain, first, first + static_cast<std::ptrdiff_t>(scaling_elements));
    for (std::size_t i = 0; i <= n; ++i) {
        const bool asked = first_accepts ? i == 0 : true;
        const std::size_t expected = asked ? scaling_elements : 0;
        if (hits[i] != expected) {
            return fail(name + Form::suffix + " with " + std::to_string(n) + " destinations (" +
                        (first_accepts ? "first accepting" : "all refusing") +
                        "): " + (i == n ? std::string("the default") : "destination " + std::to_string(i)) +
                        " was offered " + std::to_string(hits[i]) + " elements instead of " + std::to_string(expected));
        }
    }
    return true;
}

constexpr std::int64_t scaling_sizes[] = {1, 8, 64, 512};

// Every element ends with the taker, twice in a row.
template <typename Chain>
bool hands_over_like_expected()
{
    for (const std::int64_t n : handover_sizes) {
        Chain chain(static_cast<std::size_t>(n));
        for (int round = 0; round < 2; ++round) {
            Chain::run(chain);
            if (!chain.check(Chain::takes)) {
                return fail(std::string("handover/") + Chain::name + "/" + std::to_string(n) +
                            ": the elements did not end with the taker");
            }
            chain.reset();
        }
    }
    return true;
}

bool check_handover()
{
    namespace h = handover;
    bool ok = hands_over_like_expected<h::router_form<h::route_move>>() &&
              hands_over_like_expected<h::router_form<h::range_move>>() &&
              hands_over_like_expected<h::router_form<h::route_ref>>() &&
              hands_over_like_expected<h::router_form<h::range_ref>>() && hands_over_like_expected<h::floor_chain>() &&
              hands_over_like_expected<h::shared_chain>();
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    ok = ok && hands_over_like_expected<h::signals2_chain>();
#endif
    return ok;
}

template <typename Chain, typename Form>
bool check_scaling(const std::string& name)
{
    for (const std::int64_t n : scaling_sizes) {
        for (const bool first_accepts : {false, true}) {
            if (!counts_like_expected<Chain, Form>(name, static_cast<std::size_t>(n), first_accepts)) {
                return false;
            }
        }
    }
    return true;
}

// Every form of a router implementation, on the program and on scaling.
template <typename Program, typename Chain>
bool check_router_forms(const std::string& name, const result_lists& expected)
{
    return routes_like_router<Program, each_iterator>(name, expected) &&
           routes_like_router<Program, each_value>(name, expected) &&
           routes_like_router<Program, whole_range>(name, expected) && check_scaling<Chain, each_iterator>(name) &&
           check_scaling<Chain, each_value>(name) && check_scaling<Chain, whole_range>(name);
}

bool check_all()
{
    const std::vector<element>& list = word_list();
    const auto reference = std::make_unique<router_program>();
    each_iterator::run(reference->chain(), list.begin(), list.end());
    if (!validate(reference->lists().data())) {
        return fail("the router's result lists fail the program's validation");
    }
    for (std::size_t i = 0; i < result_list_count; ++i) {
        program_list_sizes[i] = reference->lists()[i].size();
    }
    const result_lists& expected = reference->lists();
    bool ok = check_router_forms<router_program, router_chain>("router", expected) &&
              check_router_forms<chain_program<connected_router>, connected_router>("connected", expected) &&
              check_router_forms<chain_program<callable_router>, callable_router>("lambdas", expected) &&
              check_router_forms<chain_program<concurrent_chain>, concurrent_chain>("concurrent", expected) &&
              routes_like_router<chain_program<pointer_chain>, each_iterator>("floor", expected) &&
              routes_like_router<chain_program<function_chain>, each_iterator>("function", expected) &&
              check_scaling<pointer_chain, each_iterator>("floor") &&
              check_scaling<function_chain, each_iterator>("function");
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    ok = ok && routes_like_router<chain_program<signals2_chain>, each_iterator>("signals2", expected) &&
         check_scaling<signals2_chain, each_iterator>("signals2");
#endif
    return ok && check_handover();
}

// ---------------------------------------------------------------------------

template <typename Program, typename Chain, typename Form>
void register_routing(const std::string& name, bool scaling)
{
    const std::string full = name + Form::suffix;
    benchmark::RegisterBenchmark(("program/" + full).c_str(), bm_program<Program, Form>);
    if (!scaling) {
        return;
    }
    auto* refuse = benchmark::RegisterBenchmark(("all_refuse/" + full).c_str(),
                                                [](benchmark::State& s) { bm_scaling<Chain, Form>(s, false); });
    auto* accept = benchmark::RegisterBenchmark(("first_accepts/" + full).c_str(),
                                                [](benchmark::State& s) { bm_scaling<Chain, Form>(s, true); });
    for (const std::int64_t n : scaling_sizes) {
        refuse->Arg(n);
        accept->Arg(n);
    }
}

template <typename Program, typename Chain>
void register_router_forms(const std::string& name, bool scaling)
{
    register_routing<Program, Chain, each_iterator>(name, scaling);
    register_routing<Program, Chain, each_value>(name, scaling);
    register_routing<Program, Chain, whole_range>(name, scaling);
}

template <typename Program, typename Chain>
void register_implementation(const std::string& name)
{
    register_routing<Program, Chain, each_iterator>(name, true);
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

    register_router_forms<router_program, router_chain>("router", true);
    benchmark::RegisterBenchmark("build/router", bm_build<router_chain>);
    register_router_forms<chain_program<connected_router>, connected_router>("connected", true);
    register_router_forms<chain_program<callable_router>, callable_router>("lambdas", false);
    register_router_forms<chain_program<concurrent_chain>, concurrent_chain>("concurrent", true);
    register_implementation<chain_program<pointer_chain>, pointer_chain>("floor");
    register_implementation<chain_program<function_chain>, function_chain>("function");
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    register_implementation<chain_program<signals2_chain>, signals2_chain>("signals2");
#endif
    const auto size = static_cast<std::int64_t>(reconfigured_destinations);
    benchmark::RegisterBenchmark("disconnect/router", bm_disconnect)->Args({size, 0})->Args({size, 1});
    benchmark::RegisterBenchmark("set_priority/router", bm_set_priority)->Args({size, 0})->Args({size, 1});
    register_handover<handover::router_form<handover::route_move>>();
    register_handover<handover::router_form<handover::range_move>>();
    register_handover<handover::router_form<handover::route_ref>>();
    register_handover<handover::router_form<handover::range_ref>>();
    register_handover<handover::floor_chain>();
    register_handover<handover::shared_chain>();
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
    register_handover<handover::signals2_chain>();
#endif

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
