// SPDX-License-Identifier: BSL-1.0
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_ORDERING_CORE_HPP
#define OSTREL_DETAIL_ORDERING_CORE_HPP

/// @file
/// The two orders a router can ask its destinations in, and the core that
/// keeps a router's destinations in one of them.

#include <ostrel/detail/admission.hpp>

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ostrel {

/// Asks destinations in the storage order of the max-heap that
/// std::push_heap builds on their priorities, index 0 first.
///
/// The heap is never sorted. Destinations added in non-increasing order of
/// priority are asked in the order added; otherwise in the order the
/// push-heap steps leave them (added as 1 (A), 1 (B), 3 (Z), they are asked
/// as Z, B, A). After a removal or a change of priority, destinations are
/// asked as the same additions, replayed in their order with their current
/// priorities and without the removed ones, would leave them.
struct heap_order {
};

/// Asks destinations in non-increasing order of priority.
///
/// - Equal priorities are asked in the order they were added.
/// - After set_priority, a destination is placed as if it had been added
///   with its new priority at its original turn.
/// - After a removal, the others keep their relative order.
struct priority_order {
};

namespace detail {

// Keeps a router's destinations: the list of additions, in the order added,
// and the sequence that a walk reads, in the consultation order of `Order`.
//
// Invariant, once settled:
// - `additions` holds a share of every connected destination, in the order
//   added (ids rise strictly), each with its current priority in its handle
//   and the priority its slot was placed with in `placed`;
// - `destinations` holds a second share of each, in the order `Order` gives
//   them (heap_order: the push-heap replay of `additions`; priority_order:
//   by priority, then id), and under priority_order `ids` holds their ids,
//   slot for slot;
// - `graveyard` holds nothing but shares of removed destinations, waiting to
//   be released; `joined == additions.size()` and `needs_rebuild` is false.
//
// Every change is recorded at once in `additions` (a removed destination
// moves to `graveyard`, and its slot keeps its place but refuses
// everything); the sequence follows in settle(), which the owner calls
// whenever no walk holds the sequence. Only then are the removed copies
// released, one at a time, so that a destructor that calls back into the
// owner finds it consistent.
//
// Nothing here allocates except reserve_one_more(), which makes room for
// the next addition in every list ahead of time.
template <typename T, typename Handle, typename Order>
class ordering_core {
public:
    using priority_type = std::uint32_t;

    ordering_core() = default;
    ordering_core(const ordering_core&) = delete;
    ordering_core& operator=(const ordering_core&) = delete;

    ordering_core(ordering_core&&) = delete;
    ordering_core& operator=(ordering_core&&) = delete;
    ~ordering_core() = default;

    // Exchanges the contents of two cores that no walk holds. A release in
    // progress goes with its queue; the caller finishes it with settle().
    void swap(ordering_core& other) noexcept
    {
        assert(dead_references == 1 && other.dead_references == 1);
        destinations.swap(other.destinations);
        ids.swap(other.ids);
        additions.swap(other.additions);
        graveyard.swap(other.graveyard);
        spare.swap(other.spare);
        spare_ids.swap(other.spare_ids);
        std::swap(joined, other.joined);
        std::swap(needs_rebuild, other.needs_rebuild);
    }

    // The sequence a walk reads, from `begin()` to `end()`; it neither moves
    // nor changes size until the next settle().
    [[nodiscard]] const Handle* begin() const noexcept { return destinations.data(); }
    [[nodiscard]] const Handle* end() const noexcept { return destinations.data() + destinations.size(); }

    // The number of connected destinations.
    [[nodiscard]] std::size_t size() const noexcept { return additions.size(); }

    // The index in the additions of the destination with this id, or size().
    [[nodiscard]] std::size_t find(std::uint64_t id) const noexcept
    {
        const auto it = std::lower_bound(additions.begin(), additions.end(), id,
                                         [](const addition& a, std::uint64_t wanted) { return a.id < wanted; });
        return it != additions.end() && it->id == id ? static_cast<std::size_t>(it - additions.begin())
                                                     : additions.size();
    }

    // Makes room for one more addition in every list, so that add() and all
    // that follows it cannot fail. While a walk holds the sequence
    // (`walking`), the sequence's room is made in a spare buffer that
    // settle() swaps in. May throw std::bad_alloc; then only capacity grew.
    void reserve_one_more(bool walking)
    {
        const std::size_t needed = additions.size() + 1;
        grow(additions, needed);
        grow(graveyard, needed + graveyard.size());
        if (!walking) {
            grow(destinations, needed);
            if constexpr (orders_by_priority) {
                grow(ids, needed);
            }
        } else if (destinations.capacity() < needed || (orders_by_priority && ids.capacity() < needed)) {
            grow(spare, std::max(needed, 2 * destinations.capacity()));
            if constexpr (orders_by_priority) {
                grow(spare_ids, spare.capacity());
            }
        }
    }

    // Gives back the storage of an empty core, after a failed first addition.
    void give_back_if_empty() noexcept
    {
        if (additions.empty() && graveyard.empty()) {
            std::vector<addition>().swap(additions);
            std::vector<Handle>().swap(graveyard);
            std::vector<Handle>().swap(spare);
            std::vector<std::uint64_t>().swap(spare_ids);
            if (destinations.empty()) {
                std::vector<Handle>().swap(destinations);
                std::vector<std::uint64_t>().swap(ids);
            }
        }
    }

    // Records a new destination; it joins the sequence at the next settle().
    // Needs the room of reserve_one_more(), and an id above all others.
    void add(const Handle& h, std::uint64_t id) noexcept
    {
        assert(additions.empty() || additions.back().id < id);
        additions.push_back(addition{h, id, h.priority});
    }

    // Removes the destination at `index` of the additions. Its slot refuses
    // from now on; its copy is released at the next settle().
    void remove(std::size_t index) noexcept
    {
        graveyard.push_back(additions[index].handle);
        if (index < joined) {
            retire_slot(index);
            --joined;
        }
        additions.erase(additions.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Removes every destination. They are released last removed first, so
    // `first_asked_last` removes them in consultation order (then those
    // still to join, in the order added) and the last asked is released
    // first; otherwise the first asked is released first.
    void clear(bool first_asked_last) noexcept
    {
        if (first_asked_last) {
            for (Handle& slot : destinations) {
                bury_into_graveyard(slot);
            }
            for (std::size_t i = joined; i < additions.size(); ++i) {
                graveyard.push_back(additions[i].handle);
            }
        } else {
            for (std::size_t i = additions.size(); i > joined; --i) {
                graveyard.push_back(additions[i - 1].handle);
            }
            for (std::size_t j = destinations.size(); j > 0; --j) {
                bury_into_graveyard(destinations[j - 1]);
            }
        }
        additions.clear();
        joined = 0;
        needs_rebuild = true;
    }

    // Gives the destination at `index` of the additions a new priority; its
    // place in the sequence changes at the next settle().
    void set_priority(std::size_t index, priority_type priority) noexcept
    {
        additions[index].handle.priority = priority;
        if (index < joined) {
            needs_rebuild = true;
        } else {
            additions[index].placed = priority;
        }
    }

    // Brings the sequence up to date, then releases the removed copies.
    // Precondition: no walk holds the sequence.
    void settle() noexcept
    {
        if (needs_rebuild) {
            rebuild();
            needs_rebuild = false;
        }
        if (joined < additions.size()) {
            join_new();
        }
        check_invariant();
        release_removed();
    }

    // Releases the removed copies one at a time, last removed first. Each
    // is out of every list before its destructor runs; a destructor that
    // removes more adds to the same stack, which this loop, or a nested
    // one, drains.
    void release_removed() noexcept
    {
        while (!graveyard.empty()) {
            const Handle doomed = graveyard.back();
            graveyard.pop_back();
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
            f(additions[i].handle, additions[i].id);
        }
    }

private:
    static constexpr bool orders_by_priority = std::is_same_v<Order, priority_order>;
    static_assert(orders_by_priority || std::is_same_v<Order, heap_order>,
                  "ostrel::router<T, Order>: Order must be ostrel::heap_order or ostrel::priority_order");

    struct addition {
        Handle handle;
        std::uint64_t id;
        priority_type placed; // the priority of its slot in the sequence
    };

    template <typename V>
    static void grow(V& v, std::size_t needed)
    {
        if (v.capacity() < needed) {
            v.reserve(std::max<std::size_t>({4, needed, 2 * v.capacity()}));
        }
    }

    // A slot of a removed destination: it points at a destination that
    // refuses everything, and shares a count that the core keeps above zero.
    void kill(Handle& slot) noexcept
    {
        slot.destroy();
        slot.target = &refuser();
        slot.count = &dead_references;
        ++dead_references;
    }
    [[nodiscard]] bool is_dead(const Handle& slot) const noexcept { return slot.count == &dead_references; }
    void bury_into_graveyard(Handle& slot) noexcept
    {
        if (!is_dead(slot)) {
            graveyard.push_back(slot);
            kill(slot);
        }
    }
    static refusing_destination<T>& refuser() noexcept
    {
        static refusing_destination<T> instance;
        return instance;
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
        const Handle& h = additions[index].handle;
        if constexpr (orders_by_priority) {
            kill(destinations[position(additions[index].placed, additions[index].id)]);
        } else {
            for (Handle& slot : destinations) {
                if (slot.count == h.count) {
                    kill(slot);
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
            for (const addition& a : additions) {
                if (a.handle.count == destinations[j].count) {
                    return a.id;
                }
            }
            return 0;
        }
    }

    // Puts the joined additions back in order after removals and changes of
    // priority. The sequence never grows here.
    void rebuild() noexcept
    {
        if constexpr (orders_by_priority) {
            // Dead slots go; the rest keep their order. Then each changed
            // destination moves from its old place to its new one.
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
            for (std::size_t i = 0; i < joined; ++i) {
                addition& a = additions[i];
                if (a.placed != a.handle.priority) {
                    const std::size_t from = position(a.placed, a.id);
                    destinations.erase(destinations.begin() + static_cast<std::ptrdiff_t>(from));
                    ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(from));
                    a.placed = a.handle.priority;
                    insert_slot(a);
                }
            }
        } else {
            destinations.clear();
            for (std::size_t i = 0; i < joined; ++i) {
                destinations.push_back(additions[i].handle);
                std::push_heap(destinations.begin(), destinations.end());
                additions[i].placed = additions[i].handle.priority;
            }
        }
    }

    void insert_slot(const addition& a) noexcept
    {
        if constexpr (orders_by_priority) {
            const std::size_t at = position(a.placed, a.id);
            destinations.insert(destinations.begin() + static_cast<std::ptrdiff_t>(at), a.handle);
            ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), a.id);
        } else {
            destinations.push_back(a.handle);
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
            spare.assign(destinations.begin(), destinations.end());
            destinations.swap(spare);
            std::vector<Handle>().swap(spare);
            if constexpr (orders_by_priority) {
                spare_ids.assign(ids.begin(), ids.end());
                ids.swap(spare_ids);
                std::vector<std::uint64_t>().swap(spare_ids);
            }
        }
        for (; joined < additions.size(); ++joined) {
            additions[joined].placed = additions[joined].handle.priority;
            insert_slot(additions[joined]);
        }
    }

    // Asserts the settled state described at the top. The O(1) part runs in
    // every debug build; the O(n) part only where OSTREL_CHECK_INVARIANTS is
    // defined, as the project's tests do.
    void check_invariant() const noexcept
    {
        assert(!needs_rebuild && joined == additions.size() && destinations.size() == additions.size());
        assert(!orders_by_priority || ids.size() == destinations.size());
        assert(dead_references == 1);
#if defined(OSTREL_CHECK_INVARIANTS) && !defined(NDEBUG)
        for (std::size_t i = 1; i < additions.size(); ++i) {
            assert(additions[i - 1].id < additions[i].id);
        }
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

    std::vector<Handle> destinations;          // the consultation order that walks read
    std::vector<std::uint64_t> ids;            // priority_order: the ids of `destinations`, slot for slot
    std::vector<addition> additions;           // every connected destination, in the order added
    std::vector<Handle> graveyard;             // removed destinations waiting to be released
    std::vector<Handle> spare;                 // room for `destinations` made while a walk held it
    std::vector<std::uint64_t> spare_ids;      // the same for `ids`
    std::size_t joined = 0;                    // additions[0, joined) have slots in `destinations`
    int dead_references = 1;                   // the count that dead slots share; the core keeps one
    bool needs_rebuild = false;                // removals or changes of priority wait for settle()
};

} // namespace detail
} // namespace ostrel

#endif
