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
#include <ostrel/detail/admission.hpp>
#include <ostrel/detail/grace_period.hpp>

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

namespace ostrel::detail {

// A queue threaded through the nodes' own `next`, in the order pushed.
template <typename Node>
class intrusive_queue {
public:
    intrusive_queue() noexcept = default;
    intrusive_queue(const intrusive_queue&) = delete;
    intrusive_queue& operator=(const intrusive_queue&) = delete;
    ~intrusive_queue() = default;

    [[nodiscard]] bool empty() const noexcept { return head == nullptr; }
    [[nodiscard]] Node* front() const noexcept { return head; }

    void push(Node* n) noexcept
    {
        n->next = nullptr;
        *tail = n;
        tail = &n->next;
    }

    Node* pop() noexcept
    {
        Node* const n = head;
        if (n != nullptr) {
            head = n->next;
            if (head == nullptr) {
                tail = &head;
            }
            n->next = nullptr;
        }
        return n;
    }

    // Moves every node of `other` to the back of this queue.
    void splice(intrusive_queue& other) noexcept
    {
        while (Node* const n = other.pop()) {
            push(n);
        }
    }

    // Moves the nodes that `f` selects to the back of `to`, in order.
    template <typename F>
    void move_if(intrusive_queue& to, F&& f) noexcept
    {
        intrusive_queue kept;
        while (Node* const n = pop()) {
            if (f(*n)) {
                to.push(n);
            } else {
                kept.push(n);
            }
        }
        splice(kept);
    }

    template <typename F>
    [[nodiscard]] bool any_of(F&& f) const
    {
        for (const Node* n = head; n != nullptr; n = n->next) {
            if (f(*n)) {
                return true;
            }
        }
        return false;
    }

private:
    Node* head = nullptr;
    Node** tail = &head;
};

// One destination (or a default) as the writers own it: `count` shares
// among the ordering core's handles, then, once removed, a place in the
// queues of what waits for its grace period. Standard-layout with the count
// first, so that a handle's count pointer leads back to it.
template <typename T>
struct shared_destination {
    int count = 1;                                       // shares held by handles; the writers' lock guards it
    destination<T>* target = nullptr;                    // the router's copy, deleted after its grace period
    std::uint64_t id = 0;                                // its connection's id; 0 for a default
    std::uint64_t tag = 0;                               // the period after which no routing call can reach it
    const reader_record* retired_by = nullptr;           // the thread whose change retired it
    shared_destination* next = nullptr;                  // in the router's queues
    intrusive_queue<shared_destination>* sink = nullptr; // where the last share puts it
};

// The ordering core's handle: a share of one shared_destination. The last
// share to go does not delete the destination, which routing calls may
// still be running, but puts it in its router's queue of the retired.
template <typename T>
class shared_handle {
public:
    destination<T>* target;
    int* count;
    std::uint32_t priority;

    // Adopts the first share of `adopted`.
    shared_handle(shared_destination<T>* adopted, std::uint32_t priority_) noexcept
        : target(adopted->target), count(&adopted->count), priority(priority_)
    {
    }
    shared_handle(const shared_handle& other) noexcept
        : target(other.target), count(other.count), priority(other.priority)
    {
        ++*count;
    }
    // The new share is taken before the old one goes: self-assignment is safe.
    // NOLINTNEXTLINE(bugprone-unhandled-self-assignment,cert-oop54-cpp)
    shared_handle& operator=(const shared_handle& other) noexcept
    {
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
    ~shared_handle() { destroy(); }

    void destroy() noexcept
    {
        if (--*count == 0) {
            shared_destination<T>* const owner = of(count);
            owner->sink->push(owner);
        }
    }

    bool operator<(const shared_handle& other) const noexcept { return priority < other.priority; }

    // The shared_destination whose count `c` is. Only for live handles: a
    // dead slot of the core shares the core's own count.
    static shared_destination<T>* of(int* c) noexcept
    {
        return reinterpret_cast<shared_destination<T>*>(c); // NOLINT: the count is its first member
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

    std::atomic<destination<T>*> fallback;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::uint64_t tag = 0;                     // the period after which no routing call can reach it
    const reader_record* retired_by = nullptr; // the thread whose change retired it
    published_set* next = nullptr;             // in the router's queue of retired sets
    bool owned = true;                         // false for the shared empty set, which is never freed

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

    // The set of a router with no destination and no default, shared by
    // every router of T: publishing it allocates nothing.
    static published_set* empty() noexcept
    {
        static published_set instance(refuser(), false);
        return &instance;
    }

    // Where a removed destination's slot points, and the default of a set
    // with none: refuses everything.
    static destination<T>* refuser() noexcept
    {
        static refusing_destination<T> instance;
        return &instance;
    }

    published_set(destination<T>* fallback_, bool owned_) noexcept : fallback(fallback_), owned(owned_) {}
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
