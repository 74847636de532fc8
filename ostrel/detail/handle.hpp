// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_HANDLE_HPP
#define OSTREL_DETAIL_HANDLE_HPP

// The handle through which both routers share a destination among the
// lists of their ordering core, and the destination that refuses
// everything, which dead slots and empty defaults point at.

#include <ostrel/destination>
#include <ostrel/detail/config.hpp>

#include <cstdint>

namespace ostrel::detail {

// Shared ownership of one destination, with its routing priority: every
// copy points at the same target and the same count, and *count is the
// number of live shares. What the last share does is `LastShare`'s:
// router deletes the count and the target (deleting_last_share);
// concurrent_router retires the destination, which routing calls on other
// threads may still be running (retiring_last_share). The count is a plain
// int: the shares live on one thread, or under the writers' lock.
template <typename T, typename LastShare>
class shared_handle {
public:
    /// What the last share does.
    using last_share = LastShare;

    /// The destination owned.
    destination<T>* target;
    /// The reference count shared by every copy of this handle.
    int* count = nullptr;
    /// The routing priority; the heap lifts larger values to the front.
    std::uint32_t priority;

    /// Takes ownership of `owned`, which must come from `new`, with a
    /// counter of its own. If the counter cannot be allocated, `owned` is
    /// deleted and std::bad_alloc propagates.
    /// @param owned the destination to own
    /// @param priority_ its routing priority
    shared_handle(destination<T>* owned, std::uint32_t priority_) : target(owned), priority(priority_)
    {
        OSTREL_TRY
        {
            count = new int(1);
        }
        OSTREL_CATCH_ALL
        {
            delete owned;
            OSTREL_RETHROW;
        }
    }

    /// Adopts one share already counted in `shared_count`, of `shared`.
    /// @param shared the destination shared
    /// @param shared_count its count, which already counts this share
    /// @param priority_ its routing priority
    shared_handle(destination<T>* shared, int* shared_count, std::uint32_t priority_) noexcept
        : target(shared), count(shared_count), priority(priority_)
    {
    }

    /// Shares the other handle's target.
    /// @param other the handle to share with
    shared_handle(const shared_handle& other) noexcept
        : target(other.target), count(other.count), priority(other.priority)
    {
        ++*count;
    }

    /// Releases this handle's share and shares the other's target.
    /// @param other the handle to share with
    /// @return this handle
    // The analysers only recognise a self-test or copy-and-swap as handling
    // self-assignment; taking the new share first does it too.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment,cert-oop54-cpp)
    shared_handle& operator=(const shared_handle& other) noexcept
    {
        // `other` is read in full before anything is released: it may live
        // inside the destination that this release deletes (a destination
        // holding a handle). Taking the new share before releasing the old
        // one makes self-assignment safe.
        destination<T>* const new_target = other.target;
        int* const new_count = other.count;
        const std::uint32_t new_priority = other.priority;
        ++*new_count;
        destroy();
        target = new_target;
        count = new_count;
        priority = new_priority;
        return *this;
    }

    /// Releases this handle's share.
    ~shared_handle() { destroy(); }

    /// Releases this handle's share; the last share releases the target.
    /// Leaves the fields as they are, so it must run once per share: the
    /// destructor and assignment call it.
    void destroy() noexcept
    {
// GCC 12 inlines std::push_heap's temporary copy and warns that a later
// decrement may touch the counter freed here; clang's analyser, which does
// not know that a live handle's count is at least one, reports the same. It
// cannot happen: the temporary is a copy of a handle that stays in the
// vector, so the count it drops never reaches zero while another share
// lives (the tests count every deletion).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
        if (--*count == 0) { // NOLINT(clang-analyzer-cplusplus.NewDelete)
            LastShare::release(count, target);
        }
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif
    }

    /// Orders handles by priority alone: the heap's ordering.
    /// @param other the handle to compare with
    /// @return whether this handle's priority is lower than the other's
    bool operator<(const shared_handle& other) const noexcept
    {
        return priority < other.priority;
    }
};

// One share of a destination as the ordering core keeps it: a handle's
// fields without its counting, so that the core's lists move as plain
// memory (and compile as such); the core counts the shares its lists hold
// itself, where they change hands.
template <typename T>
struct slot {
    destination<T>* target;
    int* count;
    std::uint32_t priority;

    // The heap's ordering, as the handles': by priority alone.
    bool operator<(const slot& other) const noexcept { return priority < other.priority; }
};

// What the last of router's handles on a destination does: deletes the
// counter, then the destination through its virtual destructor.
struct deleting_last_share {
    template <typename T>
    static void release(int* count, destination<T>* target) noexcept
    {
        delete count;
        delete target; // NOLINT(clang-analyzer-cplusplus.NewDelete)
    }
};

// Where a dead destination's slot points while a walk may still pass it,
// and the default of a published set with none: a destination that refuses
// everything, so that the walk needs no check of its own.
template <typename T>
class refusing_destination final : public destination<T> {
public:
    // Cold: where this is the only destination class a translation unit
    // sees, GCC would otherwise guess that every call of a walk reaches it
    // and test each slot for it (2 instructions a destination asked).
    OSTREL_COLD bool distribute(const T&) override { return false; }
};

// The one refuser of T, shared by both routers (and, with default
// visibility, by every shared library of the process).
template <typename T>
OSTREL_SHARED_STATE refusing_destination<T>& refuser() noexcept
{
    static refusing_destination<T> instance;
    return instance;
}

} // namespace ostrel::detail

#endif
