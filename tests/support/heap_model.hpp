// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// An independent model of the router's consultation order, for the order,
// re-entrancy, exception, differential and allocation tests and the fuzzer.
//
// The router keeps its destinations in the storage order of a binary
// max-heap built by one sift-up per insertion: the newcomer goes to the
// back and rises past every parent of strictly lower priority (a parent of
// equal priority stops it). Elements are offered in that storage order. A
// destination added while an element is being routed joins the heap only
// once the outermost routing call has ended.
//
// Removals and changes of priority are modelled by replay: the model keeps
// every addition in the order made, with its current priority, and its heap
// is always what sifting those additions up one after the other gives. A
// destination removed during a walk is hidden from that walk and every walk
// in progress at once; a change of priority made during a walk reorders the
// heap only when the outermost walk ends. Ids name the destinations: they
// must be unique among those added.
//
// Made with `by_priority`, it models ostrel::priority_order instead: the
// same replay, sorted by non-increasing priority, equal priorities in the
// order added.
//
// Blocks (ostrel::scoped_block) are counted per addition: the replay leaves
// out those with a block in force, which stay held; like a change of
// priority, a block made or ended during a walk shows when the outermost
// walk ends.
//
// It also predicts when the router releases its copies, through
// `on_release`: removed destinations go on one stack, replaced defaults on
// another. Outside a walk, a change settles at once: the order is brought up
// to date, then the destinations' stack is popped until empty (last removed
// first), then the defaults' stack. During a walk, changes wait for the end
// of the outermost walk, and settle there only if the walk changed
// something. A default replaced outside a walk is released at once, after
// the new one is in place, without settling. clear() removes the
// destinations in consultation order, then those still waiting to join in
// the order added, so that the last asked is released first.
#ifndef OSTREL_TEST_HEAP_MODEL_HPP
#define OSTREL_TEST_HEAP_MODEL_HPP

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace ostrel_test {

class heap_model {
public:
    explicit heap_model(bool by_priority_ = false) : by_priority(by_priority_) {}

    struct entry {
        int id;
        std::uint32_t priority;
        std::uint64_t accepts;
    };

    void add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        additions.push_back(addition{entry{id, priority, accepts}, false, 0, false});
        changed();
    }

    /// Adds a block to `id` (`on`) or ends one. Returns whether `id` was
    /// held.
    bool block(int id, bool on)
    {
        addition* const a = find(id);
        if (a == nullptr) {
            return false;
        }
        if (on) {
            ++a->blocks;
        } else if (a->blocks > 0) {
            --a->blocks;
        }
        changed();
        return true;
    }

    /// Whether a block is in force on `id`.
    bool blocked(int id) const
    {
        const addition* const a = find(id);
        return a != nullptr && a->blocks > 0;
    }

    /// Removes the destination `id`, if held; during a walk, no walk asks it
    /// again from now on. Returns whether it was held.
    bool remove(int id)
    {
        addition* const a = find(id);
        if (a == nullptr) {
            return false;
        }
        a->removed = true;
        doomed.push_back(id);
        changed();
        return true;
    }

    /// Removes every destination, as remove() on each.
    void clear()
    {
        for (const entry& e : heap) {
            if (holds(e.id)) {
                doomed.push_back(e.id);
            }
        }
        // Then those the heap leaves out, blocked or still to join, in the
        // order added.
        for (std::size_t i = 0; i < additions.size(); ++i) {
            if (!additions[i].removed && (i >= joined || !additions[i].in_heap)) {
                doomed.push_back(additions[i].what.id);
            }
        }
        for (addition& a : additions) {
            a.removed = true;
        }
        changed();
    }

    /// Gives `id` a new priority, as if it had been added with it at its
    /// original turn; during a walk, the order changes when the outermost
    /// walk ends. Returns whether `id` was held.
    bool set_priority(int id, std::uint32_t priority)
    {
        addition* const a = find(id);
        if (a == nullptr) {
            return false;
        }
        a->what.priority = priority;
        changed();
        return true;
    }

    /// Makes `id` the default; the old one, if any, is released at once, or
    /// at the end of the outermost walk.
    void set_default(int id) { replace_default(id); }
    void reset_default() { replace_default(-1); }

    /// Called with the id of each copy the router releases, when it does; it
    /// may call back into the model.
    std::function<void(int)> on_release;
    bool has_default() const { return default_id >= 0; }

    /// Whether `id` is held (and not removed).
    bool holds(int id) const { return find(id) != nullptr; }

    /// Destinations held, those waiting for the end of a walk included.
    std::size_t size() const
    {
        return static_cast<std::size_t>(
            std::count_if(additions.begin(), additions.end(), [](const addition& a) { return !a.removed; }));
    }

    /// Ids in consultation order.
    std::vector<int> order() const
    {
        std::vector<int> ids;
        for (const entry& e : heap) {
            if (holds(e.id)) {
                ids.push_back(e.id);
            }
        }
        return ids;
    }

    /// Ids with their priorities, in consultation order.
    std::vector<std::pair<std::uint32_t, int>> listing() const
    {
        std::vector<std::pair<std::uint32_t, int>> out;
        for (const entry& e : heap) {
            if (holds(e.id)) {
                out.emplace_back(e.priority, e.id);
            }
        }
        return out;
    }

    /// Routes `element`: calls offer(id, element) for each destination the
    /// router consults, in order, then for the default if nobody accepted.
    /// `offer` may call back into the model (add, remove, set_priority,
    /// clear, set_default, route). Returns the id of the destination that
    /// accepted, the default's id, or -1 when the element was dropped; with
    /// `defaulted`, tells there whether the element went to the default.
    template <typename Offer>
    int route(int element, Offer&& offer, bool* defaulted = nullptr)
    {
        if (defaulted != nullptr) {
            *defaulted = false;
        }
        const walk_guard guard(*this);
        const std::size_t end = heap.size(); // the heap does not change during a walk
        for (std::size_t i = 0; i != end; ++i) {
            const entry current = heap[i];
            if (!holds(current.id)) {
                continue; // removed during this walk or an enclosing one
            }
            offer(current.id, element);
            if (((current.accepts >> (static_cast<unsigned>(element) % 64U)) & 1U) != 0) {
                return current.id;
            }
        }
        const int fallback = default_id;
        if (fallback >= 0) {
            if (defaulted != nullptr) {
                *defaulted = true;
            }
            offer(fallback, element);
        }
        return fallback;
    }

private:
    struct addition {
        entry what;
        bool removed;
        int blocks;
        bool in_heap; // as of the last settle
    };

    class walk_guard {
    public:
        explicit walk_guard(heap_model& m) : model(m) { ++model.walks; }
        ~walk_guard()
        {
            if (--model.walks == 0 && model.changed_in_walk) {
                model.changed_in_walk = false;
                model.settle();
            }
        }
        walk_guard(const walk_guard&) = delete;
        walk_guard& operator=(const walk_guard&) = delete;

    private:
        heap_model& model;
    };

    const addition* find(int id) const
    {
        for (const addition& a : additions) {
            if (a.what.id == id && !a.removed) {
                return &a;
            }
        }
        return nullptr;
    }
    addition* find(int id)
    {
        for (addition& a : additions) {
            if (a.what.id == id && !a.removed) {
                return &a;
            }
        }
        return nullptr;
    }

    void changed()
    {
        if (walks != 0) {
            changed_in_walk = true;
        } else {
            settle();
        }
    }

    void replace_default(int id)
    {
        const int old = std::exchange(default_id, id);
        if (old < 0) {
            return;
        }
        if (walks != 0) {
            doomed_defaults.push_back(old);
            changed_in_walk = true;
        } else {
            release(old);
        }
    }

    void release(int id)
    {
        if (on_release) {
            on_release(id);
        }
    }

    // Outside walks: forgets the removed additions and replays the others,
    // in the order added and with their current priorities; then releases
    // the removed destinations, then the replaced defaults, each last in
    // first out. A release may change the model again, and settle within.
    void settle()
    {
        reorder();
        while (!doomed.empty()) {
            const int id = doomed.back();
            doomed.pop_back();
            release(id);
        }
        while (!doomed_defaults.empty()) {
            const int id = doomed_defaults.back();
            doomed_defaults.pop_back();
            release(id);
        }
    }

    void reorder()
    {
        additions.erase(std::remove_if(additions.begin(), additions.end(), [](const addition& a) { return a.removed; }),
                        additions.end());
        heap.clear();
        for (addition& a : additions) {
            a.in_heap = a.blocks == 0;
            if (!a.in_heap) {
                continue;
            }
            heap.push_back(a.what);
            if (!by_priority) {
                sift_up(heap.size() - 1);
            }
        }
        if (by_priority) {
            std::stable_sort(heap.begin(), heap.end(),
                             [](const entry& a, const entry& b) { return a.priority > b.priority; });
        }
        joined = additions.size();
    }

    // Lifts heap[i] while its parent has a strictly lower priority.
    void sift_up(std::size_t i)
    {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(heap[parent].priority < heap[i].priority)) {
                break;
            }
            std::swap(heap[parent], heap[i]);
            i = parent;
        }
    }

    std::vector<addition> additions;  // in the order added
    std::vector<entry> heap;          // the replay of `additions`, as of the last settle
    std::size_t joined = 0;           // additions[0, joined) are in `heap`
    std::vector<int> doomed;          // removed destinations, waiting for release
    std::vector<int> doomed_defaults; // defaults replaced during a walk
    int default_id = -1;
    int walks = 0;
    bool changed_in_walk = false;
    bool by_priority;
};

} // namespace ostrel_test

#endif
