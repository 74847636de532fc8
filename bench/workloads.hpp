// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The implementations, routing forms and workloads that ostrel_bench times
// and ostrel_instructions counts, so that both measure the same code.
//
// Implementations (each configured like the test bench's router):
//   router_chain       ostrel::router<std::string>;
//   connected_router   the same router with connections in use: each
//                      destination was added at a wrong priority beside a
//                      decoy, then every decoy was disconnected and every
//                      destination re-prioritised to its own priority, and
//                      all the connections are kept; it routes exactly like
//                      router_chain;
//   callable_router    the router with a lambda per destination (each holding
//                      its own copy of the destination) instead of the
//                      destination object;
//   pointer_chain      the floor: a std::vector of pointers to the
//                      destinations, the same virtual call, then the default;
//   function_chain     (priority, std::function) pairs, stable-sorted;
//   concurrent_chain   ostrel::concurrent_router<std::string>, on one thread.
//
// Routing forms:
//   each_iterator  distribute(it) for every element (the floor and the
//                  std::function chain have only this form);
//   each_value     route(value) for every element;
//   whole_range    one distribute(first, last) over the range.
#ifndef OSTREL_BENCH_WORKLOADS_HPP
#define OSTREL_BENCH_WORKLOADS_HPP

#include "priority3_nofallthrough.hpp"
#include "sample/destinations.hpp"

#include <ostrel/concurrent_router>
#include <ostrel/connection>
#include <ostrel/destination>
#include <ostrel/router>

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_bench {

using element = std::string;
using base_destination = ostrel::destination<element>;
using list_inserter = std::back_insert_iterator<std::vector<element>>;
using result_lists = std::array<std::vector<element>, result_list_count>;
using word_iterator = std::vector<element>::const_iterator;
using router_chain = ostrel::router<element>;
using priority_chain = ostrel::router<element, ostrel::priority_order>;
using concurrent_chain = ostrel::concurrent_router<element>;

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
// as a hand-written lambda would: no virtual dispatch of its own.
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

// A destination that refuses everything: the decoys of connected_router.
class refusing_decoy : public base_destination {
public:
    bool distribute(const element&) override { return false; }
};

// The router after connections have been used on it. Each destination is
// added at a priority 1,000 too high, after a decoy at a priority above its
// own; finish() disconnects every decoy and gives every destination its own
// priority back. By the ordering rules this routes exactly like the router
// configured plainly, which the checks confirm. The connections stay alive.
class connected_router {
public:
    connected_router() = default;
    connected_router(const connected_router&) = delete;
    connected_router& operator=(const connected_router&) = delete;

    template <typename D>
    void add_destination(const D& dest, unsigned priority)
    {
        decoys.push_back(chain.add_destination(refusing_decoy(), priority + 1));
        held.emplace_back(chain.add_destination(dest, priority + 1000), priority);
    }

    template <typename D>
    void set_default(const D& dest)
    {
        chain.set_default(dest);
    }

    void finish()
    {
        for (const ostrel::connection& c : decoys) {
            c.disconnect();
        }
        for (const auto& [c, priority] : held) {
            c.set_priority(priority);
        }
    }

    router_chain& router() { return chain; }

private:
    router_chain chain;
    std::vector<ostrel::connection> decoys;
    std::vector<std::pair<ostrel::connection, unsigned>> held;
};

// The router with a lambda per destination.
class callable_router {
public:
    callable_router() = default;
    callable_router(const callable_router&) = delete;
    callable_router& operator=(const callable_router&) = delete;

    template <typename D>
    void add_destination(const D& dest, unsigned priority)
    {
        chain.add_destination(as_callable(dest), priority);
    }

    template <typename D>
    void set_default(const D& dest)
    {
        chain.set_default(as_callable(dest));
    }

    void finish() {}

    router_chain& router() { return chain; }

private:
    router_chain chain;
};

inline void finish(router_chain&) {}
inline void finish(priority_chain&) {}
inline void finish(concurrent_chain&) {}

template <typename Chain>
void finish(Chain& chain)
{
    chain.finish();
}

// What a form routes through: the router inside a wrapper, or the chain.
inline router_chain& target(router_chain& r)
{
    return r;
}
inline priority_chain& target(priority_chain& r)
{
    return r;
}
inline router_chain& target(connected_router& c)
{
    return c.router();
}
inline router_chain& target(callable_router& c)
{
    return c.router();
}
template <typename Chain>
Chain& target(Chain& c)
{
    return c;
}

struct each_iterator {
    static constexpr const char* suffix = "";
    template <typename Chain>
    static void run(Chain& chain, word_iterator first, word_iterator last)
    {
        auto& t = target(chain);
        for (; first != last; ++first) {
            t.distribute(first);
        }
    }
};

struct each_value {
    static constexpr const char* suffix = ".route";
    template <typename Chain>
    static void run(Chain& chain, word_iterator first, word_iterator last)
    {
        auto& r = target(chain);
        for (; first != last; ++first) {
            r.route(*first);
        }
    }
};

struct whole_range {
    static constexpr const char* suffix = ".range";
    template <typename Chain>
    static void run(Chain& chain, word_iterator first, word_iterator last)
    {
        target(chain).distribute(first, last);
    }
};

// ---------------------------------------------------------------------------
// Workload: the program's test bench and word list.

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

// The plain router runs on the program's own test bench.
struct router_program {
    test_bench bench{3, 2, 1};
    router_chain& chain() { return bench.router; }
    result_lists& lists() { return bench.lists; }
};

// The others run on a copy of it. Never moves: the destinations refer to the
// lists.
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

// ---------------------------------------------------------------------------
// Workloads: scaling over the number of destinations.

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

} // namespace ostrel_bench

#endif
