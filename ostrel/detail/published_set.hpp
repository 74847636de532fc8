// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_PUBLISHED_SET_HPP
#define OSTREL_DETAIL_PUBLISHED_SET_HPP

/// @file
/// What ostrel::concurrent_router shares with its routing threads: the
/// immutable sets it publishes, and the shared ownership of each destination
/// on the writers' side.

#include <ostrel/destination>
#include <ostrel/detail/handle.hpp>
#include <ostrel/detail/reclamation.hpp>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

namespace ostrel::detail {

// One destination (or a default) as the writers own it: `count` shares
// among the ordering core's handles; once the last share has gone, its node
// waits in the router's reclaimer for the routing calls that may still run
// it. Standard-layout with the count first, so that a handle's count
// pointer leads back to it.
template <typename T>
struct shared_destination {
    int count = 1;                    // shares held by handles; the writers' lock guards it
    destination<T>* target = nullptr; // the router's copy, destroyed once no routing call can reach it
    reclaimer* sink = nullptr;        // where the last share retires it
    retired node;                     // its place among the retired; node.id is its connection's id

    shared_destination() noexcept
    {
        node.destroy_object = [](retired& n) noexcept { delete of(n).target; };
        node.free_node = [](retired& n) noexcept { delete &of(n); };
    }

    // The shared_destination whose count `c` is. Only for live handles: a
    // dead slot of the core shares the core's own count.
    static shared_destination& of(int* c) noexcept
    {
        return *reinterpret_cast<shared_destination*>(c); // NOLINT: the count is its first member
    }
    static shared_destination& of(retired& n) noexcept
    {
        // The node is a member of this standard-layout class.
        char* const member = reinterpret_cast<char*>(&n);                                           // NOLINT
        return *reinterpret_cast<shared_destination*>(member - offsetof(shared_destination, node)); // NOLINT
    }
};

// What the last of a concurrent router's handles on a destination does: it
// does not delete the destination, which routing calls may still be
// running, but retires it in its router's reclaimer.
struct retiring_last_share {
    template <typename T>
    static void release(int* count, destination<T>*) noexcept
    {
        shared_destination<T>& owner = shared_destination<T>::of(count);
        owner.sink->retire(owner.node);
    }
};

// The slots and listings follow the header in the same block, reached with
// reinterpret_cast (and launder) over storage where they were constructed.
// NOLINTBEGIN(cppcoreguidelines-pro-type-reinterpret-cast)

// An immutable set of destinations as a routing call reads it: the
// destinations in consultation order, then the default (a refusing one when
// there is none, so that the walk needs no test). Priorities and ids follow
// in a second array that only listings read. One block of memory; only the
// pointers are atomic, so that a writer that cannot allocate a new set can
// still take a destination out of the published one.
template <typename T>
struct published_set {
    using slot = std::atomic<destination<T>*>;
    struct listing {
        std::uint32_t priority;
        std::uint64_t id;
    };

    retired node; // first: its place among the retired; node.free_node frees the block
    std::atomic<destination<T>*> fallback;
    std::size_t count = 0;
    std::size_t capacity = 0;
    bool owned = true; // false for the shared empty set, which is never freed

    [[nodiscard]] slot* begin() noexcept { return std::launder(reinterpret_cast<slot*>(this + 1)); }
    [[nodiscard]] const slot* begin() const noexcept { return std::launder(reinterpret_cast<const slot*>(this + 1)); }
    [[nodiscard]] const slot* end() const noexcept { return begin() + count; }
    [[nodiscard]] listing* listings() noexcept { return std::launder(reinterpret_cast<listing*>(begin() + capacity)); }
    [[nodiscard]] const listing* listings() const noexcept
    {
        return std::launder(reinterpret_cast<const listing*>(begin() + capacity));
    }

    static std::size_t bytes(std::size_t n) noexcept
    {
        return sizeof(published_set) + n * (sizeof(slot) + sizeof(listing));
    }

    // A set with room for n destinations. `make` throws std::bad_alloc;
    // `try_make` returns null instead.
    static published_set* make(std::size_t n) { return build(::operator new(bytes(n)), n); }
    static published_set* try_make(std::size_t n) noexcept
    {
        void* const raw = ::operator new(bytes(n), std::nothrow);
        return raw != nullptr ? build(raw, n) : nullptr;
    }
    static void destroy(published_set* s) noexcept
    {
        assert(s->owned);
        s->~published_set();
        ::operator delete(s);
    }
    static published_set& of(retired& n) noexcept { return *reinterpret_cast<published_set*>(&n); }

    // The set of a router with no destination and no default, shared by
    // every router of T: publishing it allocates nothing.
    static published_set* empty() noexcept
    {
        static published_set instance(&refuser<T>(), false);
        return &instance;
    }

    published_set(destination<T>* fallback_, bool owned_) noexcept : fallback(fallback_), owned(owned_)
    {
        node.free_node = [](retired& n) noexcept { destroy(&of(n)); };
    }
    published_set(const published_set&) = delete;
    published_set& operator=(const published_set&) = delete;
    ~published_set() = default;

private:
    static published_set* build(void* raw, std::size_t n) noexcept
    {
        auto* const s = new (raw) published_set(nullptr, true);
        s->capacity = n;
        slot* const slots = reinterpret_cast<slot*>(s + 1);
        for (std::size_t i = 0; i < n; ++i) {
            new (slots + i) slot(nullptr);
        }
        auto* const listed = reinterpret_cast<listing*>(slots + n);
        for (std::size_t i = 0; i < n; ++i) {
            new (listed + i) listing{0, 0};
        }
        return s;
    }
};

// NOLINTEND(cppcoreguidelines-pro-type-reinterpret-cast)

} // namespace ostrel::detail

#endif
