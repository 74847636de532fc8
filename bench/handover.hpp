// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The handover workloads that ostrel_bench times and ostrel_instructions
// counts: 4,096 std::unique_ptr<job> elements routed through N refusing
// destinations (N = 8 or 64) and one taker that keeps every element.
//
// Implementations:
//   router.route      ostrel::router<std::unique_ptr<job>>, route(std::move(e))
//                     per element: the taker takes it over;
//   router.range      the same router, one distribute over move iterators;
//   router.route_ref  the same router and destinations, route(e) by const
//                     reference: the taker is offered look(), which accepts
//                     and notes the element's address instead of taking it
//                     (what handing over is measured against);
//   router.range_ref  the same, one distribute over ordinary iterators;
//   floor             the range form's floor: a hand-written loop over
//                     pointers to the same destinations, making the same
//                     calls, the element marked as handed over as the router
//                     marks it;
//   signals2          Boost.Signals2, signature bool(std::unique_ptr<job>&),
//                     one slot per destination, a combiner that stops at the
//                     first true: the taker slot moves the element out;
//   shared            a router of std::shared_ptr<job> routed by const
//                     reference, whose taker keeps a copy of each pointer
//                     (what one writes without handing over).
// Each iteration routes the batch, then gives the elements back to the
// batch (the store swapped with the batch, or the copies released).
#ifndef OSTREL_BENCH_HANDOVER_HPP
#define OSTREL_BENCH_HANDOVER_HPP

#include "first_acceptor.hpp"

#include <ostrel/detail/handover.hpp>
#include <ostrel/router>

#ifdef OSTREL_BENCH_HAVE_SIGNALS2
#include <boost/signals2/signal.hpp>
#endif

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_bench::handover {

struct job {
    int kind;
    int payload;
};

using job_ptr = std::unique_ptr<job>;
using shared_job = std::shared_ptr<job>;

constexpr std::size_t batch_size = 4096;
constexpr int taken_kind = 0; // every element's; the refusers want others

// Refuses every element, looking at it as a real destination would.
template <typename P>
class refuser : public ostrel::destination<P> {
public:
    explicit refuser(int wanted_) : wanted(wanted_) {}
    bool distribute(const P& j) override { return j->kind == wanted; }

private:
    int wanted;
};

// Takes the elements of its kind into a store reserved up front. Routed by
// const reference, it accepts them and notes their addresses in a list of
// its own, the same work but for the move.
class keeper : public ostrel::owning_destination<job_ptr> {
public:
    keeper(std::vector<job_ptr>* store_, std::vector<const job*>* looked_) : store(store_), looked(looked_) {}
    bool take(job_ptr& j) override
    {
        if (j->kind != taken_kind) {
            return false;
        }
        store->push_back(std::move(j));
        return true;
    }
    bool look(const job_ptr& j) override
    {
        if (j->kind != taken_kind) {
            return false;
        }
        looked->push_back(j.get());
        return true;
    }

private:
    std::vector<job_ptr>* store;
    std::vector<const job*>* looked;
};

// Keeps a copy of each shared pointer of its kind.
class copying_keeper : public ostrel::destination<shared_job> {
public:
    explicit copying_keeper(std::vector<shared_job>* store_) : store(store_) {}
    bool distribute(const shared_job& j) override
    {
        if (j->kind != taken_kind) {
            return false;
        }
        store->push_back(j);
        return true;
    }

private:
    std::vector<shared_job>* store;
};

inline std::vector<job_ptr> make_batch()
{
    std::vector<job_ptr> batch;
    batch.reserve(batch_size);
    for (std::size_t i = 0; i < batch_size; ++i) {
        batch.push_back(std::make_unique<job>(job{taken_kind, static_cast<int>(i)}));
    }
    return batch;
}

// What every unique_ptr implementation shares: the batch, the store its
// taker keeps into, and the count of elements looked at by const reference.
class unique_base {
public:
    unique_base() : batch(make_batch())
    {
        store.reserve(batch_size);
        looked.reserve(batch_size);
    }

    // Gives what was taken back to the batch, in the order taken.
    void reset()
    {
        if (!store.empty()) {
            batch.swap(store);
            store.clear();
        }
        looked.clear();
    }

    // Every element ended with the taker: taken, in order, or, by const
    // reference, accepted and left in the batch.
    bool check(bool taken) const
    {
        if (taken) {
            if (store.size() != batch_size || !looked.empty()) {
                return false;
            }
            for (std::size_t i = 0; i < batch_size; ++i) {
                if (batch[i] != nullptr || store[i] == nullptr || store[i]->payload != static_cast<int>(i)) {
                    return false;
                }
            }
            return true;
        }
        if (!store.empty() || looked.size() != batch_size) {
            return false;
        }
        for (std::size_t i = 0; i < batch_size; ++i) {
            if (batch[i] == nullptr || looked[i] != batch[i].get()) {
                return false;
            }
        }
        return true;
    }

    std::vector<job_ptr> batch;
    std::vector<job_ptr> store;
    std::vector<const job*> looked;
};

// ostrel::router<std::unique_ptr<job>>: `n` refusers at priorities n+1 .. 2,
// the keeper at 1.
class router_chain : public unique_base {
public:
    explicit router_chain(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            r.add_destination(refuser<job_ptr>(static_cast<int>(i) + 1), static_cast<unsigned>(n + 1 - i));
        }
        r.add_destination(keeper(&store, &looked), 1);
    }

    ostrel::router<job_ptr> r;
};

struct route_move {
    static constexpr const char* name = "router.route";
    static constexpr bool takes = true;
    static void run(router_chain& c)
    {
        for (job_ptr& j : c.batch) {
            c.r.route(std::move(j));
        }
    }
};

struct range_move {
    static constexpr const char* name = "router.range";
    static constexpr bool takes = true;
    static void run(router_chain& c)
    {
        c.r.distribute(std::make_move_iterator(c.batch.begin()), std::make_move_iterator(c.batch.end()));
    }
};

struct route_ref {
    static constexpr const char* name = "router.route_ref";
    static constexpr bool takes = false;
    static void run(router_chain& c)
    {
        for (const job_ptr& j : c.batch) {
            c.r.route(j);
        }
    }
};

struct range_ref {
    static constexpr const char* name = "router.range_ref";
    static constexpr bool takes = false;
    static void run(router_chain& c) { c.r.distribute(c.batch.cbegin(), c.batch.cend()); }
};

// The floor of the range form: the same destinations, the same calls.
class floor_chain : public unique_base {
public:
    static constexpr const char* name = "floor";
    static constexpr bool takes = true;

    explicit floor_chain(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            owned.push_back(std::make_unique<refuser<job_ptr>>(static_cast<int>(i) + 1));
        }
        owned.push_back(std::make_unique<keeper>(&store, &looked));
        for (const auto& d : owned) {
            chain.push_back(d.get());
        }
    }

    static void run(floor_chain& c)
    {
        for (job_ptr& j : c.batch) {
            const ostrel::detail::handing_over<job_ptr> offered(&j);
            for (ostrel::destination<job_ptr>* d : c.chain) {
                if (d->distribute(j)) {
                    break;
                }
            }
        }
    }

private:
    std::vector<std::unique_ptr<ostrel::destination<job_ptr>>> owned;
    std::vector<ostrel::destination<job_ptr>*> chain;
};

#ifdef OSTREL_BENCH_HAVE_SIGNALS2
// Boost.Signals2 with its defaults, slots in priority groups, higher first.
class signals2_chain : public unique_base {
public:
    static constexpr const char* name = "signals2";
    static constexpr bool takes = true;

    explicit signals2_chain(std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i) {
            const int wanted = static_cast<int>(i) + 1;
            signal.connect(static_cast<unsigned>(n + 1 - i), [wanted](job_ptr& j) { return j->kind == wanted; });
        }
        signal.connect(1, [this](job_ptr& j) {
            if (j->kind != taken_kind) {
                return false;
            }
            store.push_back(std::move(j));
            return true;
        });
    }

    static void run(signals2_chain& c)
    {
        for (job_ptr& j : c.batch) {
            c.signal(j);
        }
    }

private:
    boost::signals2::signal<bool(job_ptr&), first_acceptor, unsigned, std::greater<unsigned>> signal;
};
#endif

// A router of shared pointers, routed by const reference, whose taker keeps
// a copy of each.
class shared_chain {
public:
    static constexpr const char* name = "shared";
    static constexpr bool takes = true;

    explicit shared_chain(std::size_t n)
    {
        batch.reserve(batch_size);
        for (std::size_t i = 0; i < batch_size; ++i) {
            batch.push_back(std::make_shared<job>(job{taken_kind, static_cast<int>(i)}));
        }
        store.reserve(batch_size);
        for (std::size_t i = 0; i < n; ++i) {
            r.add_destination(refuser<shared_job>(static_cast<int>(i) + 1), static_cast<unsigned>(n + 1 - i));
        }
        r.add_destination(copying_keeper(&store), 1);
    }

    static void run(shared_chain& c)
    {
        for (const shared_job& j : c.batch) {
            c.r.route(j);
        }
    }

    // Releases the copies kept.
    void reset() { store.clear(); }

    bool check(bool) const
    {
        if (store.size() != batch_size) {
            return false;
        }
        for (std::size_t i = 0; i < batch_size; ++i) {
            if (store[i] != batch[i] || store[i].use_count() != 2) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<shared_job> batch;
    std::vector<shared_job> store;
    ostrel::router<shared_job> r;
};

// A router form run on a router_chain, with the chain's interface.
template <typename Form>
class router_form : public router_chain {
public:
    static constexpr const char* name = Form::name;
    static constexpr bool takes = Form::takes;
    using router_chain::router_chain;
    static void run(router_form& c) { Form::run(c); }
};

} // namespace ostrel_bench::handover

#endif
