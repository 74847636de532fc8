// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_GRACE_PERIOD_HPP
#define OSTREL_DETAIL_GRACE_PERIOD_HPP

/// @file
/// The grace periods behind ostrel::concurrent_router: readers that take no
/// lock and write only their own record, and writers that learn when every
/// reader has let go of what they replaced.

// How it works
// ------------
// One domain serves every concurrent router of the program. Each thread that
// routes owns a reader record, made on its first call and recycled when the
// thread ends. A global counter, `period`, counts the changes published.
//
// A reader (a routing call) that is not already inside a walk on its thread
// reads `period` (acquire) and stores it into its record's `entered`, then
// loads the router's published set. It leaves by storing 0 (release). A
// nested walk, of the same router or another, finds `entered` set and
// leaves it to the outermost walk.
//
// A writer stores its new set, advances `period` to g, then reads the
// records. What it replaced may be freed once no record holds an `entered`
// value in (0, g). Both sides need their store ordered before their load:
// - where Linux offers membarrier (private expedited, registered once while
//   the program starts), the reader's store is a plain store behind a
//   compiler barrier, and the writer issues membarrier before it reads the
//   records: every thread then runs a full barrier, so that a reader whose
//   `entered` the writer reads as 0 or stale loads the set after it;
// - elsewhere the reader exchanges (sequentially consistent: one locked
//   instruction on x86), the writer's store, advance and reads are
//   sequentially consistent, and the single total order of these
//   operations gives the same.
// Either way, a reader that read a period of g or later synchronised with
// the advance, which follows the store of the new set; and one that entered
// earlier and has left published its last use of the old set with its
// release store of 0, which the writer reads with an acquire load. No
// standalone thread fence is used: ThreadSanitizer does not model them, and
// it follows every edge that orders a free after a use.
//
// Writers never wait for readers on the way: they tag what they retire with
// g and free, after each change made outside a walk, what is already past
// its period (see concurrent_router). A change made inside a walk frees
// nothing; it notes its router in the thread's record, and the thread's
// outermost walk, as it ends, frees what the thread's own changes retired
// there, once past its period. Only disconnect_and_wait waits, by spinning
// on the records with a backoff, outside every lock.
//
// Why not liburcu
// ---------------
// liburcu (Debian's liburcu-dev, LGPL-2.1) was measured against this scheme
// (bench/reclamation.cpp; the figures are in docs/concurrency.md). Its
// default flavour (urcu-memb) also reads with a compiler barrier and makes
// the writer issue membarrier; its read side measured 2.1 ns per section
// against 0.8 ns here (7.3 ns with the exchanging fallback). But:
// - ThreadSanitizer cannot see the ordering that membarrier gives inside
//   the library, nor its uninstrumented atomics: the readers' reads and
//   the writer's frees after synchronize_rcu() are reported as data races,
//   which the project's rule (ThreadSanitizer with no suppressions of our
//   own code) forbids;
// - it turns a header-only library into one that links a shared library,
//   and asks every routing thread to register itself with the library;
// - its deferred frees (call_rcu) run on a thread of its own, where a
//   destination's destructor would run, far from the user's threads.
// This header needs nothing but the standard library (and, on Linux, the
// membarrier system call when the kernel has it).

#include <ostrel/detail/config.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>

#if defined(__linux__) && !defined(OSTREL_NO_MEMBARRIER)
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ostrel::detail {

// The writers' barrier that reaches every running thread of the process
// (Linux's membarrier, private expedited), when the kernel offers it.
#if defined(__linux__) && !defined(OSTREL_NO_MEMBARRIER) && defined(__NR_membarrier)
inline bool register_process_barrier() noexcept
{
    constexpr long query = 0;
    constexpr long private_expedited = 1L << 3;
    constexpr long register_private_expedited = 1L << 4;
    // syscall(2) is the only interface glibc gives to membarrier.
    const long offered = syscall(__NR_membarrier, query, 0); // NOLINT(cppcoreguidelines-pro-type-vararg)
    return offered > 0 && (offered & private_expedited) != 0 &&
           syscall(__NR_membarrier, register_private_expedited, 0) == 0; // NOLINT(cppcoreguidelines-pro-type-vararg)
}
inline void process_barrier() noexcept
{
    constexpr long global = 1L << 0;
    constexpr long private_expedited = 1L << 3;
    // The slow global barrier, which needs no registration, should the
    // registration ever be missing (a child of fork on a kernel that drops
    // it, say).
    if (syscall(__NR_membarrier, private_expedited, 0) != 0) { // NOLINT(cppcoreguidelines-pro-type-vararg)
        syscall(__NR_membarrier, global, 0);                   // NOLINT(cppcoreguidelines-pro-type-vararg)
    }
}
#else
inline bool register_process_barrier() noexcept
{
    return false;
}
inline void process_barrier() noexcept {}
#endif

// `b`, which the compiler lays out as the likely branch.
inline bool expected(bool b) noexcept
{
#if defined(__GNUC__)
    return __builtin_expect(static_cast<long>(b), 1) != 0;
#else
    return b;
#endif
}

// Decided once, while the program starts: when true, readers order their
// entry with a compiler barrier alone and writers issue the process-wide
// barrier before they read the records; otherwise readers exchange.
inline const bool lightweight_readers = register_process_barrier();

// What a thread publishes about its walks. `entered` is the only field
// other threads read; the rest belong to the owning thread.
struct reader_record;

// A router that changes made inside a thread's walks left retired things
// with: the thread frees those itself when its outermost walk ends, once
// their period has passed, so that changes made only from inside walks do
// not pile up. The router's connection registry plays this part, and a
// thread that notes it holds a reference to it.
struct creditor {
    // Frees what `debtor`'s changes retired and no routing call can reach
    // any more; true when nothing of the debtor's is left to free.
    bool (*collect)(creditor& self, reader_record* debtor) noexcept;
    void (*retain)(creditor& self) noexcept;
    void (*release)(creditor& self) noexcept;
};

struct alignas(64) reader_record {
    static constexpr unsigned max_creditors = 4;

    std::atomic<std::uint64_t> entered{0}; // 0 outside a walk, else the period the outermost walk entered in
    unsigned destroying = 0;               // destructors that a router runs on this thread, in progress
    unsigned creditor_count = 0;           // routers to collect from when the outermost walk ends
    std::array<creditor*, max_creditors> creditors{};
    std::atomic<bool> in_use{true}; // owned by a running thread
    reader_record* next = nullptr;  // the domain's list; never changes once linked
};

// Notes that a change made inside a walk of the thread of `r` retired
// something in `c`. When the list is full, a later change collects it.
inline void note_creditor(reader_record* r, creditor& c) noexcept
{
    for (unsigned i = 0; i < r->creditor_count; ++i) {
        if (r->creditors[i] == &c) {
            return;
        }
    }
    if (r->creditor_count < reader_record::max_creditors) {
        c.retain(c);
        r->creditors[r->creditor_count++] = &c;
    }
}

// At the end of the thread's outermost walk: collects from each creditor,
// keeping those that still hold something of the thread's.
inline OSTREL_COLD void collect_debts(reader_record* r) noexcept
{
    std::array<creditor*, reader_record::max_creditors> owed{};
    const unsigned n = r->creditor_count;
    for (unsigned i = 0; i < n; ++i) {
        owed[i] = r->creditors[i];
    }
    r->creditor_count = 0; // a destructor run from here may note others
    for (unsigned i = 0; i < n; ++i) {
        if (!owed[i]->collect(*owed[i], r)) {
            note_creditor(r, *owed[i]);
        }
        owed[i]->release(*owed[i]);
    }
}

// The shared state: the period counter on a cache line of its own (every
// routing call reads it, writers advance it), and the list of records.
// Constant-initialised, so that reading it needs no guard.
struct grace_domain {
    alignas(64) std::atomic<std::uint64_t> period{1};
    alignas(64) std::atomic<reader_record*> records{nullptr};
};

// The one domain of the program, shared by every concurrent router.
inline grace_domain domain; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The calling thread's record, or null before its first use. A plain
// pointer: reading it costs one thread-local load, with no initialisation
// check.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the thread's own record
inline thread_local reader_record* current_record = nullptr;

// Hands the thread's record back when the thread ends, for another thread
// to reuse. Only reached on the slow path, so that its initialisation check
// stays off the routing path.
struct record_keeper {
    record_keeper() noexcept = default;
    record_keeper(const record_keeper&) = delete;
    record_keeper& operator=(const record_keeper&) = delete;
    ~record_keeper()
    {
        if (reader_record* const r = current_record) {
            current_record = nullptr;
            // What is still owed is left to the routers' later changes.
            for (unsigned i = 0; i < r->creditor_count; ++i) {
                r->creditors[i]->release(*r->creditors[i]);
            }
            r->creditor_count = 0;
            r->destroying = 0;
            r->entered.store(0, std::memory_order_release);
            r->in_use.store(false, std::memory_order_release);
        }
    }
    void touch() noexcept {}
};
inline thread_local record_keeper keeper; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Frees the records at the end of the program, once every thread that used
// one has ended: valgrind counts blocks still reachable at exit as leaks.
struct record_list_cleanup {
    record_list_cleanup() noexcept = default;
    record_list_cleanup(const record_list_cleanup&) = delete;
    record_list_cleanup& operator=(const record_list_cleanup&) = delete;
    ~record_list_cleanup()
    {
        reader_record* r = domain.records.exchange(nullptr, std::memory_order_acquire);
        while (r != nullptr) {
            reader_record* const next = r->next;
            if (r->in_use.load(std::memory_order_acquire)) {
                // A thread that outlives the program's statics keeps its
                // record: relink it.
                r->next = domain.records.load(std::memory_order_relaxed);
                domain.records.store(r, std::memory_order_release);
            } else {
                delete r;
            }
            r = next;
        }
    }
};
inline record_list_cleanup cleanup; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// The calling thread's record, made or recycled on its first call. Throws
// std::bad_alloc when there is none to recycle and no memory for a new one.
inline OSTREL_COLD reader_record* acquire_record()
{
    keeper.touch(); // registers the hand-back at thread exit
    for (reader_record* r = domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        if (!r->in_use.load(std::memory_order_relaxed) && !r->in_use.exchange(true, std::memory_order_acquire)) {
            current_record = r;
            return r;
        }
    }
    auto* const r = new reader_record;
    reader_record* head = domain.records.load(std::memory_order_relaxed);
    do {
        r->next = head;
    } while (!domain.records.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
    current_record = r;
    return r;
}

// As acquire_record, but null when memory runs out (for calls that must not
// throw).
inline reader_record* try_acquire_record() noexcept
{
    if (reader_record* const r = current_record) {
        return r;
    }
#if OSTREL_EXCEPTIONS
    try {
        return acquire_record();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
#else
    return acquire_record();
#endif
}

// Whether the calling thread is inside a walk of any concurrent router.
inline bool inside_walk() noexcept
{
    const reader_record* const r = current_record;
    return r != nullptr && r->entered.load(std::memory_order_relaxed) != 0;
}

// A routing call's read-side section: from its constructor to its
// destructor, nothing that the published sets it loads refer to is freed.
// Writes only the calling thread's record.
class read_section {
public:
    read_section()
    {
        reader_record* r = current_record;
        if (r == nullptr) {
            r = acquire_record();
        }
        // Only the owning thread writes `entered`: it reads its own value.
        const bool outer = expected(r->entered.load(std::memory_order_relaxed) == 0);
        if (outer) {
            const std::uint64_t period = domain.period.load(std::memory_order_acquire);
            if (expected(lightweight_readers)) {
                r->entered.store(period, std::memory_order_relaxed);
                std::atomic_signal_fence(std::memory_order_seq_cst);
            } else {
                r->entered.exchange(period, std::memory_order_seq_cst);
            }
        }
        outermost = outer ? r : nullptr;
    }
    ~read_section()
    {
        if (reader_record* const r = outermost) {
            const bool owing = r->creditor_count != 0; // read while `r` is at hand
            r->entered.store(0, std::memory_order_release);
            if (owing) {
                collect_debts(r);
            }
        }
    }
    read_section(const read_section&) = delete;
    read_section& operator=(const read_section&) = delete;

private:
    reader_record* outermost; // the thread's record, when this is its outermost walk; else null
};

// Advances the period after a publication and returns the new one: what
// the publication replaced may be freed once reclaimable(tag) allows it.
// Call after the release store of the new set.
inline std::uint64_t advance_period() noexcept
{
    return domain.period.fetch_add(1, std::memory_order_seq_cst) + 1;
}

// The oldest period that a reader now inside a walk entered in (or the
// largest value when none is): whatever was retired with a tag up to it may
// be freed. Never waits.
inline std::uint64_t oldest_reader() noexcept
{
    if (lightweight_readers) {
        process_barrier();
    }
    std::uint64_t oldest = ~std::uint64_t{0};
    for (const reader_record* r = domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        const std::uint64_t e = r->entered.load(std::memory_order_seq_cst);
        if (e != 0 && e < oldest) {
            oldest = e;
        }
    }
    return oldest;
}

// Waits until every reader that entered before the period `g` has left:
// then whatever was retired with a tag up to g may be freed. The caller
// must not be inside a walk (it would wait for itself).
inline void wait_for_readers(std::uint64_t g) noexcept
{
    if (lightweight_readers) {
        process_barrier();
    }
    for (const reader_record* r = domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        for (unsigned spins = 0;; ++spins) {
            const std::uint64_t e = r->entered.load(std::memory_order_seq_cst);
            if (e == 0 || e >= g) {
                break;
            }
            if (spins < 64) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        }
    }
}

} // namespace ostrel::detail

#endif
