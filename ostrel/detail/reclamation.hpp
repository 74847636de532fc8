// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_RECLAMATION_HPP
#define OSTREL_DETAIL_RECLAMATION_HPP

/// @file
/// What a concurrent router has retired, when each retired thing may go, and
/// on which thread it is destroyed.

#include <ostrel/detail/config.hpp>
#include <ostrel/detail/grace_period.hpp>
#include <ostrel/detail/lock.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>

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

// One thing that a concurrent router has taken out of its published state:
// a published set, or a destination (or default) with its shared record.
// The thing embeds this node, which knows how to end it.
struct retired {
    retired* next = nullptr;
    std::uint64_t tag = 0; // the period after which no routing call can reach it; 0 until sealed
    std::uint64_t by = 0;  // the thread (serial) whose change made inside a walk retired it; else 0
    std::uint64_t id = 0;  // a destination's connection id; 0 for a default or a set
    // Runs the destination's destructor, which may call back into routers;
    // null for what only holds memory.
    void (*destroy_object)(retired& self) noexcept = nullptr;
    // Frees the thing (after destroy_object, where there is one).
    void (*free_node)(retired& self) noexcept = nullptr;
};

// Owns what one concurrent router has retired, decides when each retired
// thing may go, and destroys it: memory at once under the writers' lock,
// destinations one at a time outside it, on the thread that collects them.
//
// Invariant (the writers' lock held):
// - `fresh` holds what the change in progress retired, untagged, and is
//   empty between changes;
// - `pending` holds sealed things, tags rising from front to back; a thing
//   has `by` set only when a change made inside a walk retired it;
// - every thing of a batch was taken out of `pending`; the front of a batch
//   is being destroyed by the batch's thread, outside the lock;
// - a thing is in exactly one of these places until it is freed.
//
// Who collects what:
// - a change made outside every walk collects what no routing call can
//   reach now (safe_period), everybody's;
// - the end of a thread's outermost walk collects what that thread's own
//   changes retired, never another thread's;
// - disconnect_and_wait and the router's destructor wait for the routing
//   calls, then collect up to the period they waited for;
// - a thread that ends hands over what it retired and cannot collect yet:
//   it becomes anybody's.
class reclaimer {
public:
    reclaimer() noexcept = default;
    reclaimer(const reclaimer&) = delete;
    reclaimer& operator=(const reclaimer&) = delete;
    ~reclaimer() { assert(fresh.empty() && pending.empty() && batches == nullptr); }

    // Where a retired destination is.
    enum class whereabouts { gone, pending, being_destroyed };

    // During a change: `item` is out of the published state from the next
    // publication on.
    void retire(retired& item) noexcept
    {
        item.tag = 0;
        fresh.push(&item);
    }

    // After the publication that advanced the period to `g`: what the
    // change retired may go once g has passed; `by` names the thread whose
    // change made inside a walk retired it (0 otherwise).
    void seal(std::uint64_t g, std::uint64_t by) noexcept
    {
        while (retired* const item = fresh.pop()) {
            item->tag = g;
            item->by = by;
            pending.push(item);
            ++waiting_count;
        }
        check_invariant();
    }

    // Frees what was retired with a tag up to `safe` (with `by`, only what
    // that thread retired): memory at once, destinations one at a time
    // outside the lock, which it takes again before returning. Outside
    // every walk, but for the router's destructor called inside a walk of
    // another router, which cannot reach these.
    void collect(writers_lock& lock, std::uint64_t safe, std::uint64_t by = 0) noexcept
    {
        intrusive_queue<retired> due;
        if (by == 0) {
            while (!pending.empty() && pending.front()->tag <= safe) {
                due.push(pending.pop());
            }
        } else {
            pending.move_if(due, [by, safe](const retired& r) { return r.by == by && r.tag <= safe; });
        }
        batch doomed;
        while (retired* const item = due.pop()) {
            --waiting_count;
            if (item->destroy_object != nullptr) {
                doomed.items.push(item);
            } else {
                item->free_node(*item);
            }
        }
        run(doomed, lock);
    }

    // Whether anything sealed waits for a period to pass.
    [[nodiscard]] bool waiting() const noexcept { return !pending.empty(); }

    // How many sealed things wait.
    [[nodiscard]] std::size_t count() const noexcept { return waiting_count; }

    // What the thread `by` retired becomes anybody's: the thread ends.
    void disown(std::uint64_t by) noexcept
    {
        for (retired* r = pending.front(); r != nullptr; r = r->next) {
            if (r->by == by) {
                r->by = 0;
            }
        }
    }

    // Whether the thread `by` retired something that is still here.
    [[nodiscard]] bool owes(std::uint64_t by) const noexcept
    {
        return pending.any_of([by](const retired& r) { return r.by == by; });
    }

    [[nodiscard]] whereabouts find(std::uint64_t id) const noexcept
    {
        const auto named = [id](const retired& r) { return r.id == id; };
        if (pending.any_of(named) || fresh.any_of(named)) {
            return whereabouts::pending;
        }
        for (const batch* b = batches; b != nullptr; b = b->next_batch) {
            if (b->items.any_of(named)) {
                return whereabouts::being_destroyed;
            }
        }
        return whereabouts::gone;
    }

    // For the router's destructor, after collecting: destroys what the
    // calling thread's outer frames had taken to destroy (the destruction
    // each is in is theirs to finish: a destination whose destructor
    // destroys its own router), then waits for the other threads'
    // destructions in progress.
    void finish(writers_lock& lock) noexcept
    {
        batch doomed;
        for (batch* b = batches; b != nullptr; b = b->next_batch) {
            if (b->thread == this_thread()) {
                if (retired* const current = b->items.pop()) {
                    doomed.items.splice(b->items);
                    b->items.push(current);
                }
            }
        }
        run(doomed, lock);
        while (busy_elsewhere()) {
            destroyed.wait(lock);
        }
    }

    // Waits until the destination `id`, which another thread is destroying,
    // has gone.
    void wait_until_destroyed(writers_lock& lock, std::uint64_t id) noexcept
    {
        while (find(id) == whereabouts::being_destroyed) {
            destroyed.wait(lock);
        }
    }

private:
    // Destinations that one thread has taken out of `pending` to destroy
    // outside the lock; linked into `batches` meanwhile, so that
    // disconnect_and_wait and the router's destructor can find them.
    struct batch {
        intrusive_queue<retired> items;
        const void* thread = this_thread();
        batch* next_batch = nullptr;
    };

    // Tells threads apart: the address of a thread-local variable.
    static const void* this_thread() noexcept { return &destructors_running; }

    [[nodiscard]] bool busy_elsewhere() const noexcept
    {
        for (const batch* b = batches; b != nullptr; b = b->next_batch) {
            if (b->thread != this_thread() && !b->items.empty()) {
                return true;
            }
        }
        return false;
    }

    // Destroys a batch, one destination at a time, outside the lock. Each
    // stays at the front of the batch while its destructor runs.
    void run(batch& doomed, writers_lock& lock) noexcept
    {
        if (doomed.items.empty()) {
            return;
        }
        doomed.next_batch = batches;
        batches = &doomed;
        while (retired* const item = doomed.items.front()) {
            lock.unlock();
            {
                const running_destructor counted;
                item->destroy_object(*item);
            }
            lock.lock();
            doomed.items.pop()->free_node(*item);
            destroyed.notify_all();
        }
        batch** link = &batches;
        while (*link != &doomed) {
            link = &(*link)->next_batch;
        }
        *link = doomed.next_batch;
    }

    // Asserts the invariant above; the O(n) part only where
    // OSTREL_CHECK_INVARIANTS is defined, as the project's tests do.
    void check_invariant() const noexcept
    {
        assert(fresh.empty());
#if defined(OSTREL_CHECK_INVARIANTS) && !defined(NDEBUG)
        std::uint64_t last = 0;
        for (const retired* r = pending.front(); r != nullptr; r = r->next) {
            assert(r->tag != 0 && r->tag >= last);
            last = r->tag;
        }
#endif
    }

    intrusive_queue<retired> fresh;   // retired by the change in progress
    intrusive_queue<retired> pending; // sealed, in tag order
    std::size_t waiting_count = 0;    // the length of `pending`
    batch* batches = nullptr;         // being destroyed, outside the lock
    writers_signal destroyed;         // a destination that a thread was destroying is gone
};

} // namespace ostrel::detail

#endif
