// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_ORDERING_CORE_HPP
#define OSTREL_DETAIL_ORDERING_CORE_HPP

// The core that keeps a router's destinations in one of the two orders.

#include <ostrel/detail/handle.hpp>
#include <ostrel/detail/plain_list.hpp>
#include <ostrel/order>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ostrel::detail {

// Keeps a router's destinations: the list of additions, in the order added,
// and the sequence that a walk reads, in the consultation order of `Order`.
//
// Invariant, once settled:
// - `additions` holds a share of every connected destination, in the order
//   added, each with its current priority, and `turns` its id (rising
//   strictly), the priority its slot was placed with, and the number of
//   blocks in force on it, index for index; `blocked` counts those with one;
// - `destinations` holds a second share of each that no block holds (and
//   only of those: `slotted` tells which), in the order `Order` gives them
//   (heap_order: the push-heap replay of `additions` without the blocked
//   ones; priority_order: by priority, then id), and under priority_order
//   `ids` holds their ids, slot for slot;
// - `graveyard` holds nothing but shares of removed destinations, waiting to
//   be released; `joined == additions.size()` and `needs_rebuild` is false.
//
// Every change is recorded at once in `additions` (a removed destination
// moves to `graveyard`, and its slot keeps its place but refuses
// everything; a blocked one keeps its slot, and is still asked, until
// then); the sequence follows in settle(), which the owner calls
// whenever no walk holds the sequence. Only then are the removed copies
// released, one at a time, so that a destructor that calls back into the
// owner finds it consistent.
//
// Nothing here allocates except reserve_one_more(), which makes room for
// the next addition in every list ahead of time.
//
// The lists hold shares as plain `slot`s (a handle's target, count and
// priority), so that they move as plain memory: every share a list holds is
// counted in *count, taken in add() from the caller's `Handle`
// (shared_handle, in both routers) and dropped by hand where a list lets
// go of it. What the last share does is `Handle::last_share`'s; the core
// never deletes a destination itself. Counts identify destinations: two
// slots share a destination exactly when their counts are the same int. A
// dead slot points at the shared refuser and at the core's own count,
// `dead_references`, and holds no share.
template <typename T, typename Handle, typename Order>
class ordering_core {
public:
    using priority_type = std::uint32_t;

    ordering_core() = default;
    ordering_core(const ordering_core&) = delete;
    ordering_core& operator=(const ordering_core&) = delete;

    ordering_core(ordering_core&&) = delete;
    ordering_core& operator=(ordering_core&&) = delete;
    // The owners release every destination first (clear(), then settle()):
    // the lists hold no share any more.
    ~ordering_core() { assert(additions.empty() && graveyard.empty() && destinations.empty()); }

    // Exchanges the contents of two cores that no walk holds. A release in
    // progress goes with its queue; the caller finishes it with settle().
    void swap(ordering_core& other) noexcept
    {
        destinations.swap(other.destinations);
        ids.swap(other.ids);
        additions.swap(other.additions);
        turns.swap(other.turns);
        graveyard.swap(other.graveyard);
        spare.swap(other.spare);
        spare_ids.swap(other.spare_ids);
        std::swap(joined, other.joined);
        std::swap(blocked, other.blocked);
        std::swap(needs_rebuild, other.needs_rebuild);
        std::swap(reslot, other.reslot);
    }

    // The sequence a walk reads, from `begin()` to `end()`; it neither moves
    // nor changes size until the next settle().
    [[nodiscard]] const slot<T>* begin() const noexcept { return destinations.data(); }
    [[nodiscard]] const slot<T>* end() const noexcept { return destinations.data() + destinations.size(); }

    // The number of connected destinations.
    [[nodiscard]] std::size_t size() const noexcept { return additions.size(); }

    // The number of destinations the sequence holds once settled: those
    // that no block holds.
    [[nodiscard]] std::size_t asked() const noexcept { return additions.size() - blocked; }

    // The index in the additions of the destination with this id, or size().
    [[nodiscard]] std::size_t find(std::uint64_t id) const noexcept
    {
        const auto it = std::lower_bound(turns.begin(), turns.end(), id,
                                         [](const turn& t, std::uint64_t wanted) { return t.id < wanted; });
        return it != turns.end() && it->id == id ? static_cast<std::size_t>(it - turns.begin()) : turns.size();
    }

    // Makes room for one more addition in every list, so that add() and all
    // that follows it cannot fail. While a walk holds the sequence
    // (`walking`), the sequence's room is made in a spare buffer that
    // settle() swaps in. May throw std::bad_alloc; then only capacity grew.
    void reserve_one_more(bool walking)
    {
        const std::size_t needed = additions.size() + 1;
        grow(additions, needed);
        grow(turns, needed);
        grow(graveyard, needed + graveyard.size());
        if (!walking) {
            grow(destinations, needed);
            if constexpr (orders_by_priority) {
                grow(ids, needed);
            }
        } else if (destinations.capacity() < needed || (orders_by_priority && ids.capacity() < needed)) {
            // The spare buffers are new blocks: a failure gives them back.
            const bool had_spare = spare.capacity() != 0;
            OSTREL_TRY
            {
                grow(spare, std::max(needed, 2 * destinations.capacity()));
                if constexpr (orders_by_priority) {
                    grow(spare_ids, spare.capacity());
                }
            }
            OSTREL_CATCH_ALL
            {
                if (!had_spare) {
                    plain_list<slot<T>>().swap(spare);
                    plain_list<std::uint64_t>().swap(spare_ids);
                }
                OSTREL_RETHROW;
            }
        }
    }

    // Gives back the storage of an empty core, after a failed first addition.
    void give_back_if_empty() noexcept
    {
        if (additions.empty() && graveyard.empty()) {
            plain_list<slot<T>>().swap(additions);
            plain_list<turn>().swap(turns);
            plain_list<slot<T>>().swap(graveyard);
            plain_list<slot<T>>().swap(spare);
            plain_list<std::uint64_t>().swap(spare_ids);
            if (destinations.empty()) {
                plain_list<slot<T>>().swap(destinations);
                plain_list<std::uint64_t>().swap(ids);
            }
        }
    }

    // Records a new destination; it joins the sequence at the next settle().
    // Needs the room of reserve_one_more(), and an id above all others.
    void add(const Handle& h, std::uint64_t id) noexcept
    {
        assert(turns.empty() || turns.back().id < id);
        ++*h.count;
        additions.push_back(slot<T>{h.target, h.count, h.priority});
        turns.push_back(turn{id, h.priority, 0, 0});
    }

    // Removes the destination at `index` of the additions. Its slot refuses
    // from now on; its copy is released at the next settle().
    void remove(std::size_t index) noexcept
    {
        graveyard.push_back(additions[index]); // the additions' share goes with it
        if (index < joined) {
            if (turns[index].slotted != 0) {
                retire_slot(index);
            }
            --joined;
        }
        if (turns[index].blocks != 0) {
            --blocked;
        }
        additions.erase(additions.begin() + static_cast<std::ptrdiff_t>(index));
        turns.erase(turns.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Removes every destination. They are released last removed first, so
    // `first_asked_last` removes them in consultation order (then those
    // without a slot, blocked or still to join, in the order added) and the
    // last asked is released first; otherwise the first asked is released
    // first.
    void clear(bool first_asked_last) noexcept
    {
        // A slotted destination goes with its slot's share, and the
        // additions' share of it is dropped (the graveyard's keeps it
        // alive); the others go with the additions' share.
        if (first_asked_last) {
            for (slot<T>& s : destinations) {
                bury_into_graveyard(s);
            }
            for (std::size_t i = 0; i < additions.size(); ++i) {
                if (!has_slot(i)) {
                    graveyard.push_back(additions[i]);
                }
            }
        } else {
            for (std::size_t i = additions.size(); i > 0; --i) {
                if (!has_slot(i - 1)) {
                    graveyard.push_back(additions[i - 1]);
                }
            }
            for (std::size_t j = destinations.size(); j > 0; --j) {
                bury_into_graveyard(destinations[j - 1]);
            }
        }
        for (std::size_t i = 0; i < additions.size(); ++i) {
            if (has_slot(i)) {
                --*additions[i].count; // never the last: the graveyard holds one
            }
        }
        additions.clear();
        turns.clear();
        joined = 0;
        blocked = 0;
        needs_rebuild = true;
    }

    // Gives the destination at `index` of the additions a new priority; its
    // place in the sequence changes at the next settle().
    void set_priority(std::size_t index, priority_type priority) noexcept
    {
        additions[index].priority = priority;
        if (has_slot(index)) {
            needs_rebuild = true;
        } else {
            turns[index].placed = priority;
        }
    }

    // Adds a block to the destination at `index` of the additions; the
    // first one takes it out of the sequence at the next settle(), where it
    // keeps its turn. True when that first block was added.
    bool block(std::size_t index) noexcept
    {
        turn& t = turns[index];
        assert(t.blocks != (UINT32_MAX >> 1U));
        if (t.blocks++ != 0) {
            return false;
        }
        ++blocked;
        if (t.slotted != 0) {
            needs_rebuild = true;
            reslot = true;
        }
        return true;
    }

    // Ends one block on the destination at `index` of the additions (none
    // in force: nothing); the last one puts it back, at its turn, at the
    // next settle(). True when that last block ended.
    bool unblock(std::size_t index) noexcept
    {
        turn& t = turns[index];
        if (t.blocks == 0 || --t.blocks != 0) {
            return false;
        }
        --blocked;
        if (index < joined) {
            needs_rebuild = true;
            reslot = true;
        }
        return true;
    }

    // Whether a block is in force on the destination at `index`.
    [[nodiscard]] bool is_blocked(std::size_t index) const noexcept { return turns[index].blocks != 0; }

    // Brings the sequence up to date, then releases the removed copies.
    // Once `gone` turns true (a released copy's destructor destroyed the
    // core's owner, which released the rest), it touches nothing more.
    // Precondition: no walk holds the sequence.
    void settle(const bool& gone = never) noexcept
    {
        if (needs_rebuild) {
            rebuild();
            needs_rebuild = false;
            reslot = false;
        }
        if (joined < additions.size()) {
            join_new();
        }
        check_invariant();
        release_removed(gone);
    }

    // Releases the removed copies one at a time, last removed first. Each
    // is out of every list before its destructor runs; a destructor that
    // removes more adds to the same stack, which this loop, or a nested
    // one, drains.
    void release_removed(const bool& gone = never) noexcept
    {
        while (!gone && !graveyard.empty()) {
            const slot<T> doomed = graveyard.back();
            graveyard.pop_back();
            drop(doomed);
        }
    }

    // Calls f(handle, id) for each connected destination in the order the
    // next element will be asked: the sequence, then, during a walk, the
    // additions still to join. `with_ids` false passes id 0 and saves the
    // search for it.
    template <bool with_ids, typename F>
    void for_each(F&& f) const
    {
        for (std::size_t j = 0; j < destinations.size(); ++j) {
            if (!is_dead(destinations[j])) {
                if constexpr (with_ids) {
                    f(destinations[j], id_of_slot(j));
                } else {
                    f(destinations[j], std::uint64_t{0});
                }
            }
        }
        for (std::size_t i = joined; i < additions.size(); ++i) {
            if (turns[i].blocks == 0) {
                f(additions[i], turns[i].id);
            }
        }
    }

private:
    static constexpr bool never = false;
    static constexpr bool orders_by_priority = std::is_same_v<Order, priority_order>;
    static_assert(orders_by_priority || std::is_same_v<Order, heap_order>,
                  "ostrel::router<T, Order>: Order must be ostrel::heap_order or ostrel::priority_order");

    // The id, the slot's priority and the blocks of the addition at the
    // same index: plain values beside the slots. Sixteen bytes, as a
    // removal moves the turns after it.
    struct turn {
        std::uint64_t id;
        priority_type placed;      // the priority of its slot in the sequence
        std::uint32_t blocks : 31; // blocks in force; its slot goes at settle() while there are any
        std::uint32_t slotted : 1; // joined, and given a slot in the sequence at the last settle()
    };

    [[nodiscard]] bool has_slot(std::size_t index) const noexcept
    {
        return index < joined && turns[index].slotted != 0;
    }

    template <typename V>
    static void grow(V& v, std::size_t needed)
    {
        if (v.capacity() < needed) {
            v.reserve(std::max<std::size_t>({4, needed, 2 * v.capacity()}));
        }
    }

    // A slot of a removed destination: it points at a destination that
    // refuses everything, and shares a count that the core keeps above zero.
    // A removed destination's slot: its share is dropped (never the last:
    // the graveyard holds one until settle()).
    void kill(slot<T>& s) noexcept
    {
        --*s.count;
        mark_dead(s);
    }
    void mark_dead(slot<T>& s) noexcept
    {
        s.target = &detail::refuser<T>();
        s.count = &dead_references;
    }
    [[nodiscard]] bool is_dead(const slot<T>& s) const noexcept { return s.count == &dead_references; }
    // The slot's share goes to the graveyard.
    void bury_into_graveyard(slot<T>& s) noexcept
    {
        if (!is_dead(s)) {
            graveyard.push_back(s);
            mark_dead(s);
        }
    }

    // Drops one share; the last one releases the destination.
    static void drop(const slot<T>& s) noexcept
    {
        if (--*s.count == 0) {
            Handle::last_share::release(s.count, s.target);
        }
    }

    // Whether the slot at j comes before a destination of (priority, id)
    // under priority_order: higher priority first, then lower id.
    [[nodiscard]] bool before(std::size_t j, priority_type priority, std::uint64_t id) const noexcept
    {
        return destinations[j].priority > priority || (destinations[j].priority == priority && ids[j] < id);
    }
    [[nodiscard]] std::size_t position(priority_type priority, std::uint64_t id) const noexcept
    {
        std::size_t low = 0;
        std::size_t high = destinations.size();
        while (low < high) {
            const std::size_t mid = low + (high - low) / 2;
            if (before(mid, priority, id)) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    }

    // The slot of the joined addition at `index` stops being asked.
    void retire_slot(std::size_t index) noexcept
    {
        const slot<T>& h = additions[index];
        if constexpr (orders_by_priority) {
            kill(destinations[position(turns[index].placed, turns[index].id)]);
        } else {
            for (slot<T>& s : destinations) {
                if (s.count == h.count) {
                    kill(s);
                    break;
                }
            }
        }
        needs_rebuild = true;
    }

    [[nodiscard]] std::uint64_t id_of_slot(std::size_t j) const noexcept
    {
        if constexpr (orders_by_priority) {
            return ids[j];
        } else {
            for (std::size_t i = 0; i < additions.size(); ++i) {
                if (additions[i].count == destinations[j].count) {
                    return turns[i].id;
                }
            }
            return 0;
        }
    }

    // Puts the joined additions back in order after removals, changes of
    // priority and blocks. The sequence never holds more than the joined
    // additions, for which the last settle() made room.
    void rebuild() noexcept
    {
        if constexpr (orders_by_priority) {
            // Dead slots go; the rest keep their order. Then each changed
            // destination moves from its old place to its new one, a newly
            // blocked one leaves its place, and an unblocked one takes its
            // place again as if added now at its turn. An addition without a
            // slot is always placed with its priority, so that without
            // blocks to settle (`reslot`) one comparison finds the changes.
            std::size_t kept = 0;
            for (std::size_t j = 0; j < destinations.size(); ++j) {
                if (!is_dead(destinations[j])) {
                    if (kept != j) {
                        destinations[kept] = destinations[j];
                        ids[kept] = ids[j];
                    }
                    ++kept;
                }
            }
            destinations.erase(destinations.begin() + static_cast<std::ptrdiff_t>(kept), destinations.end());
            ids.resize(kept);
            // Two loops, so that the common one tests one thing a turn.
            if (reslot) {
                for (std::size_t i = 0; i < joined; ++i) {
                    const turn& t = turns[i];
                    if (t.placed != additions[i].priority || (t.slotted != 0) != (t.blocks == 0)) {
                        replace_slot(i);
                    }
                }
            } else {
                for (std::size_t i = 0; i < joined; ++i) {
                    if (turns[i].placed != additions[i].priority) {
                        replace_slot(i);
                    }
                }
            }
        } else {
            // The additions hold a share of each: none of these is the last.
            for (const slot<T>& s : destinations) {
                if (!is_dead(s)) {
                    --*s.count;
                }
            }
            destinations.clear();
            // No blocks, before or now: every joined addition keeps its
            // slot, and the replay tests nothing.
            const bool all_slotted = blocked == 0 && !reslot;
            for (std::size_t i = 0; i < joined; ++i) {
                turn& t = turns[i];
                t.placed = additions[i].priority;
                if (!all_slotted) {
                    t.slotted = t.blocks == 0 ? 1U : 0U;
                }
                if (all_slotted || t.slotted != 0) {
                    ++*additions[i].count;
                    destinations.push_back(additions[i]);
                    std::push_heap(destinations.begin(), destinations.end());
                }
            }
        }
    }

    // priority_order: takes the slot of the joined addition at `i` out, if
    // it has one, and gives it a new one at its priority unless blocked.
    void replace_slot(std::size_t i) noexcept
    {
        turn& t = turns[i];
        if (t.slotted != 0) {
            const std::size_t from = position(t.placed, t.id);
            --*destinations[from].count; // the additions hold one too
            destinations.erase(destinations.begin() + static_cast<std::ptrdiff_t>(from));
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
        }
        t.placed = additions[i].priority;
        t.slotted = t.blocks == 0 ? 1U : 0U;
        if (t.slotted != 0) {
            insert_slot(i);
        }
    }

    // Gives the addition at `i` its slot, as if it were added now.
    void insert_slot(std::size_t i) noexcept
    {
        ++*additions[i].count;
        if constexpr (orders_by_priority) {
            const std::size_t at = position(turns[i].placed, turns[i].id);
            destinations.insert(destinations.begin() + static_cast<std::ptrdiff_t>(at), additions[i]);
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), turns[i].id);
        } else {
            destinations.push_back(additions[i]);
            std::push_heap(destinations.begin(), destinations.end());
        }
    }

    // The additions made since the last settle join the sequence in the
    // order added, each as if added on its own. Their room was reserved:
    // in the sequence itself, or, when a walk held it, in the spare buffer.
    void join_new() noexcept
    {
        if (destinations.capacity() < additions.size() || (orders_by_priority && ids.capacity() < additions.size())) {
            assert(spare.capacity() >= additions.size() && spare.empty());
            spare.insert(spare.end(), destinations.begin(), destinations.end());
            destinations.swap(spare);
            plain_list<slot<T>>().swap(spare);
            if constexpr (orders_by_priority) {
                spare_ids.insert(spare_ids.end(), ids.begin(), ids.end());
                ids.swap(spare_ids);
                plain_list<std::uint64_t>().swap(spare_ids);
            }
        }
        for (; joined < additions.size(); ++joined) {
            turn& t = turns[joined];
            t.placed = additions[joined].priority;
            t.slotted = t.blocks == 0 ? 1U : 0U;
            if (t.slotted != 0) {
                insert_slot(joined);
            }
        }
    }

    // Asserts the settled state described at the top. The O(1) part runs in
    // every debug build; the O(n) part only where OSTREL_CHECK_INVARIANTS is
    // defined, as the project's tests do.
    void check_invariant() const noexcept
    {
        assert(!needs_rebuild && !reslot && joined == additions.size() && destinations.size() == asked());
        assert(!orders_by_priority || ids.size() == destinations.size());
#if defined(OSTREL_CHECK_INVARIANTS) && !defined(NDEBUG)
        std::size_t held = 0;
        for (std::size_t i = 0; i < additions.size(); ++i) {
            assert(i == 0 || turns[i - 1].id < turns[i].id);
            assert((turns[i].slotted != 0) == (turns[i].blocks == 0) && turns[i].placed == additions[i].priority);
            held += turns[i].blocks != 0 ? 1 : 0;
        }
        assert(held == blocked);
        for (std::size_t j = 0; j < destinations.size(); ++j) {
            assert(!is_dead(destinations[j]) && *destinations[j].count >= 2);
            if constexpr (orders_by_priority) {
                assert(j == 0 || before(j - 1, destinations[j].priority, ids[j]));
            }
        }
        if constexpr (!orders_by_priority) {
            assert(std::is_heap(destinations.begin(), destinations.end()));
        }
#endif
    }

    plain_list<slot<T>> destinations;    // the consultation order that walks read
    plain_list<std::uint64_t> ids;       // priority_order: the ids of `destinations`, slot for slot
    plain_list<slot<T>> additions;       // every connected destination, in the order added
    plain_list<turn> turns;              // their ids and slot priorities, index for index
    plain_list<slot<T>> graveyard;       // removed destinations waiting to be released
    plain_list<slot<T>> spare;           // room for `destinations` made while a walk held it
    plain_list<std::uint64_t> spare_ids; // the same for `ids`
    std::size_t joined = 0;              // additions[0, joined) were placed: the slotted ones in `destinations`
    std::size_t blocked = 0;             // additions with a block in force
    int dead_references = 0;             // what dead slots point at: they hold no share
    bool needs_rebuild = false;          // removals or changes of priority wait for settle()
    bool reslot = false;                 // and so do blocks begun or ended on joined additions
};

} // namespace ostrel::detail

#endif
