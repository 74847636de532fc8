// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel_instructions: routes one workload once through one implementation
// and form, for callgrind to count the instructions of exactly that routing.
//
//   ostrel_instructions WORKLOAD IMPLEMENTATION
//
// WORKLOAD is program, all_refuse/N or first_accepts/N (the workloads of
// ostrel_bench), handover/N with the implementations of bench/handover.hpp
// (floor, router.route, router.range, router.route_ref, router.range_ref,
// shared), or disconnect/1000/A, set_priority/1000/A, block/1000/A or
// add/1000/A (64 additions that bring a router to 1,000 destinations) with
// the implementation router or concurrent (A: 0 for priorities added descending,
// 1 ascending; 64 operations, no warm-up); IMPLEMENTATION is floor, function,
// or router, connected, lambdas (program only), concurrent, each optionally
// followed by .route or .range (the
// forms of ostrel_bench). The chain is configured, routes the elements once
// to warm up, and then routes them again inside ostrel_measured_region, the
// only function that callgrind counts when run as bench/instructions.py runs
// it:
//
//   valgrind --tool=callgrind --collect-atstart=no
//            --toggle-collect='ostrel_measured_region*' ...
//
// Prints the number of elements routed in the region and the heap
// allocations made there. Exits with 1, measuring nothing useful, when the
// routing does not land where the router puts it.

#include "counting_new.hpp"
#include "handover.hpp"
#include "priority3_nofallthrough.hpp"
#include "program.hpp"
#include "workloads.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__clang__)
#define OSTREL_MEASURED __attribute__((noinline))
#else
#define OSTREL_MEASURED __attribute__((noinline, noipa))
#endif

namespace {

using namespace ostrel_bench;

struct job {
    void (*run)(void* chain, word_iterator first, word_iterator last);
    void* chain;
    word_iterator first;
    word_iterator last;
};

template <typename Chain, typename Form>
void run_form(void* chain, word_iterator first, word_iterator last)
{
    Form::run(*static_cast<Chain*>(chain), first, last);
}

} // namespace

// The counted region: one call through a function pointer, then the routing.
OSTREL_MEASURED void ostrel_measured_region(const job& j)
{
    j.run(j.chain, j.first, j.last);
}

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "ostrel_instructions: %s\n", message.c_str());
    return 1;
}

// Runs `j` once to warm up, calls `reset`, then runs it in the region.
template <typename Reset>
std::size_t measure(const job& j, Reset reset)
{
    j.run(j.chain, j.first, j.last);
    reset();
    const std::size_t before = ostrel_test::allocations();
    ostrel_measured_region(j);
    return ostrel_test::allocations() - before;
}

template <typename Program, typename Form>
int program_case()
{
    const std::vector<element>& list = ostrel_test::word_list();
    const auto program = std::make_unique<Program>();
    auto& chain = program->chain();
    const job j{&run_form<std::remove_reference_t<decltype(chain)>, Form>, &chain, list.begin(), list.end()};
    const std::size_t allocations = measure(j, [&] {
        for (std::vector<element>& l : program->lists()) {
            l.clear(); // keeps the capacity
        }
    });
    if (!validate(program->lists().data())) {
        return fail("the result lists fail the program's validation");
    }
    std::printf("elements %zu\nallocations %zu\n", list.size(), allocations);
    return 0;
}

template <typename Chain, typename Form>
int scaling_case(std::size_t n, bool first_accepts)
{
    std::vector<std::size_t> hits;
    const auto chain = std::make_unique<Chain>();
    configure_counting(*chain, hits, n, first_accepts);
    const word_iterator first = ostrel_test::word_list().begin();
    const job j{&run_form<Chain, Form>, chain.get(), first, first + static_cast<std::ptrdiff_t>(scaling_elements)};
    const std::size_t allocations = measure(j, [] {});
    for (std::size_t i = 0; i <= n; ++i) {
        const bool asked = first_accepts ? i == 0 : true;
        if (hits[i] != (asked ? 2 * scaling_elements : 0)) {
            return fail("destination " + std::to_string(i) + " was offered " + std::to_string(hits[i]) + " elements");
        }
    }
    std::printf("elements %zu\nallocations %zu\n", scaling_elements, allocations);
    return 0;
}

// 64 disconnects spread over a router of 1,064 destinations, or, on one of
// 1,000, 64 set_priority calls (a middle destination to the top and back,
// 32 times) or 64 blocks and their ends (a middle destination blocked and
// unblocked, 32 times); priorities added descending, or ascending.
enum class reconfiguration { disconnect, set_priority, block };

template <typename Chain>
int reconfiguration_case(reconfiguration operation, bool ascending)
{
    const bool disconnect = operation == reconfiguration::disconnect;
    constexpr std::size_t operations = 64;
    const std::size_t n = disconnect ? 1000 + operations : 1000;
    Chain chain;
    std::vector<ostrel::connection> connections;
    for (std::size_t i = 0; i < n; ++i) {
        const auto priority = static_cast<unsigned>(ascending ? i + 1 : n - i);
        connections.push_back(chain.add_destination(refusing_decoy(), priority));
    }
    struct context {
        std::vector<ostrel::connection>* connections;
        std::size_t n;
        unsigned own;
    } c{&connections, n, static_cast<unsigned>(ascending ? n / 2 + 1 : n - n / 2)};
    using run_type = void (*)(void*, word_iterator, word_iterator);
    const run_type disconnecting = [](void* p, word_iterator, word_iterator) {
        const auto& cx = *static_cast<context*>(p);
        for (std::size_t k = 0; k < operations; ++k) {
            (*cx.connections)[k * (cx.n / operations)].disconnect();
        }
    };
    const run_type reprioritising = [](void* p, word_iterator, word_iterator) {
        const auto& cx = *static_cast<context*>(p);
        const ostrel::connection& middle = (*cx.connections)[cx.n / 2];
        for (std::size_t k = 0; k < operations / 2; ++k) {
            middle.set_priority(static_cast<unsigned>(cx.n + 1));
            middle.set_priority(cx.own);
        }
    };
    const run_type blocking = [](void* p, word_iterator, word_iterator) {
        const auto& cx = *static_cast<context*>(p);
        const ostrel::connection& middle = (*cx.connections)[cx.n / 2];
        for (std::size_t k = 0; k < operations / 2; ++k) {
            const ostrel::scoped_block block(middle);
        }
    };
    const job j{disconnect                                   ? disconnecting
                : operation == reconfiguration::set_priority ? reprioritising
                                                             : blocking,
                &c, word_iterator(), word_iterator()};
    // No warm-up pass: it would disconnect the same destinations.
    const std::size_t before = ostrel_test::allocations();
    ostrel_measured_region(j);
    const std::size_t allocations = ostrel_test::allocations() - before;
    if (chain.size() != 1000) {
        return fail("the router holds " + std::to_string(chain.size()) + " destinations instead of 1000");
    }
    std::printf("elements %zu\nallocations %zu\n", operations, allocations);
    return 0;
}

// 64 additions that bring a router of 936 destinations to 1,000, at
// priorities that continue the descending or ascending series.
template <typename Chain>
int addition_case(bool ascending)
{
    constexpr std::size_t operations = 64;
    constexpr std::size_t n = 1000;
    Chain chain;
    std::vector<ostrel::connection> connections;
    connections.reserve(n);
    const auto priority = [ascending](std::size_t i) { return static_cast<unsigned>(ascending ? i + 1 : n - i); };
    for (std::size_t i = 0; i < n - operations; ++i) {
        connections.push_back(chain.add_destination(refusing_decoy(), priority(i)));
    }
    struct context {
        Chain* chain;
        std::vector<ostrel::connection>* connections;
        bool ascending;
    } c{&chain, &connections, ascending};
    const job j{[](void* p, word_iterator, word_iterator) {
                    const auto& cx = *static_cast<context*>(p);
                    for (std::size_t i = n - operations; i < n; ++i) {
                        const auto level = static_cast<unsigned>(cx.ascending ? i + 1 : n - i);
                        cx.connections->push_back(cx.chain->add_destination(refusing_decoy(), level));
                    }
                },
                &c, word_iterator(), word_iterator()};
    const std::size_t before = ostrel_test::allocations();
    ostrel_measured_region(j);
    const std::size_t allocations = ostrel_test::allocations() - before;
    if (chain.size() != n) {
        return fail("the router holds " + std::to_string(chain.size()) + " destinations instead of 1000");
    }
    std::printf("elements %zu\nallocations %zu\n", operations, allocations);
    return 0;
}

// The batch handed over (or routed by const reference) once to warm up,
// given back, then again in the region.
template <typename Chain>
int handover_case(std::size_t n)
{
    Chain chain(n);
    const job j{[](void* p, word_iterator, word_iterator) { Chain::run(*static_cast<Chain*>(p)); }, &chain,
                word_iterator(), word_iterator()};
    const std::size_t allocations = measure(j, [&] { chain.reset(); });
    if (!chain.check(Chain::takes)) {
        return fail("the elements did not end with the taker");
    }
    std::printf("elements %zu\nallocations %zu\n", handover::batch_size, allocations);
    return 0;
}

int run_handover(std::size_t n, const std::string& implementation)
{
    using namespace handover;
    if (implementation == "floor") {
        return handover_case<floor_chain>(n);
    }
    if (implementation == "router.route") {
        return handover_case<router_form<route_move>>(n);
    }
    if (implementation == "router.range") {
        return handover_case<router_form<range_move>>(n);
    }
    if (implementation == "router.route_ref") {
        return handover_case<router_form<route_ref>>(n);
    }
    if (implementation == "router.range_ref") {
        return handover_case<router_form<range_ref>>(n);
    }
    if (implementation == "shared") {
        return handover_case<shared_chain>(n);
    }
    return fail("unknown implementation " + implementation);
}

template <typename Program, typename Chain, typename Form>
int run_case(const std::string& workload)
{
    if (workload == "program") {
        return program_case<Program, Form>();
    }
    for (const bool first_accepts : {false, true}) {
        const std::string prefix = first_accepts ? "first_accepts/" : "all_refuse/";
        if (workload.compare(0, prefix.size(), prefix) == 0) {
            return scaling_case<Chain, Form>(std::stoul(workload.substr(prefix.size())), first_accepts);
        }
    }
    return fail("unknown workload " + workload);
}

template <typename Program, typename Chain>
int run_forms(const std::string& workload, const std::string& form)
{
    if (form.empty()) {
        return run_case<Program, Chain, each_iterator>(workload);
    }
    if (form == each_value::suffix) {
        return run_case<Program, Chain, each_value>(workload);
    }
    if (form == whole_range::suffix) {
        return run_case<Program, Chain, whole_range>(workload);
    }
    return fail("unknown form " + form);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: ostrel_instructions WORKLOAD IMPLEMENTATION\n");
        return 2;
    }
    const std::string workload = argv[1];
    const std::string implementation = argv[2];
    const std::size_t dot = implementation.find('.');
    const std::string name = implementation.substr(0, dot);
    const std::string form = dot == std::string::npos ? "" : implementation.substr(dot);
    if (workload.compare(0, 9, "handover/") == 0) {
        return run_handover(std::stoul(workload.substr(9)), implementation);
    }
    for (const bool ascending : {false, true}) {
        if (workload == std::string("add/1000/") + (ascending ? "1" : "0")) {
            if (implementation == "router") {
                return addition_case<router_chain>(ascending);
            }
            if (implementation == "priority") {
                return addition_case<priority_chain>(ascending);
            }
            if (implementation == "concurrent") {
                return addition_case<concurrent_chain>(ascending);
            }
        }
    }
    const std::pair<const char*, reconfiguration> reconfigurations[] = {{"disconnect", reconfiguration::disconnect},
                                                                        {"set_priority", reconfiguration::set_priority},
                                                                        {"block", reconfiguration::block}};
    for (const auto& [operation, which] : reconfigurations) {
        const std::string prefix = std::string(operation) + "/1000/";
        if (workload.compare(0, prefix.size(), prefix) == 0) {
            const bool ascending = workload.substr(prefix.size()) == "1";
            if (implementation == "router") {
                return reconfiguration_case<router_chain>(which, ascending);
            }
            if (implementation == "priority") {
                return reconfiguration_case<priority_chain>(which, ascending);
            }
            if (implementation == "concurrent") {
                return reconfiguration_case<concurrent_chain>(which, ascending);
            }
        }
    }
    if (name == "floor" && form.empty()) {
        return run_case<chain_program<pointer_chain>, pointer_chain, each_iterator>(workload);
    }
    if (name == "function" && form.empty()) {
        return run_case<chain_program<function_chain>, function_chain, each_iterator>(workload);
    }
    if (name == "router") {
        return run_forms<router_program, router_chain>(workload, form);
    }
    if (name == "priority") {
        return run_forms<chain_program<priority_chain>, priority_chain>(workload, form);
    }
    if (name == "connected") {
        return run_forms<chain_program<connected_router>, connected_router>(workload, form);
    }
    if (name == "concurrent") {
        return run_forms<chain_program<concurrent_chain>, concurrent_chain>(workload, form);
    }
    if (name == "lambdas") {
        return run_forms<chain_program<callable_router>, callable_router>(workload, form);
    }
    return fail("unknown implementation " + implementation);
}
