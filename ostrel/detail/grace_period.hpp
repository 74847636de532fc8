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
// One domain serves every concurrent router of the process. Each thread
// that routes owns a reader record, made on its first routing call and
// handed back when the thread ends. A global counter, `period`, counts the
// changes published. Writers need no record: a thread without one is in no
// walk.
//
// A reader (a routing call) that is not already inside a walk on its thread
// reads `period` and stores it into its record's `entered`, then loads the
// router's published set. It leaves by storing 0. A nested walk, of the same
// router or another, finds `entered` set and leaves it to the outermost walk.
//
// A writer stores its new set, advances `period` to g, and tags what it
// replaced with g: that may be freed once every record has been seen at 0
// or at g or later since the advance. Both sides need their store ordered
// before their load:
// - where Linux offers membarrier (private expedited, registered once while
//   the program starts), the reader's store is a plain store behind a
//   compiler barrier, and a writer that needs to trust a record read as 0
//   issues membarrier first: every running thread then passes a full
//   barrier, so that a reader it reads as 0 loads the set after the advance;
// - elsewhere the reader exchanges (sequentially consistent: one locked
//   instruction on x86), and the writer's advance and loads are sequentially
//   consistent, so that their single total order gives the same.
// A record read at g or later needs no barrier: that reader read a period
// of g or later, so it synchronised with the advance, which follows the
// store of the new set. A reader that entered earlier and has left
// published its last use of the old set with its release store of 0, which
// the writer reads with an acquire load. No standalone thread fence is used:
// ThreadSanitizer does not model them, and it follows every edge that orders
// a free after a use.
//
// A change frees without waiting what every other record shows to be past
// (safe_period); it pays for membarrier, needed to trust a record read as
// 0, only once enough retired things wait.
//
// Waiting (disconnect_and_wait, scoped_connection, a router's destructor)
// spins briefly on each record that holds up the period, then sets the
// record's wake bit and sleeps on its `wakes` word. The reader's outermost
// walk, as it ends, loads its `attention` word (the one load that waiting
// adds to the routing path) and, only when the bit is set, wakes the
// sleepers and offers its core once (the woken writer would otherwise wait
// behind it for a time slice when routing fills the cores). The sleep has a
// time limit (a millisecond), so that the rare wake-up lost while the
// reader's store of 0 is still on its way only delays the writer.
//
// Debts: a change made inside a walk frees nothing there (destructors never
// run inside a walk). It notes its router in the thread's record, and the
// thread's outermost walk, as it ends, frees what the thread's own changes
// retired, once no reader can reach it (see reclamation.hpp).
//
// Why not liburcu: see docs/concurrency.md, which has the measurements.
// In short, ThreadSanitizer reports its grace periods as races, it would
// make the library link a shared library and register every routing
// thread, and its deferred frees run destructors on a thread of its own.

#include <ostrel/detail/config.hpp>

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__linux__) && !defined(OSTREL_NO_MEMBARRIER)
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#define OSTREL_LINUX_SYSCALLS 1 // NOLINT(cppcoreguidelines-macro-usage)
#else
#include <chrono>
#include <thread>
#define OSTREL_LINUX_SYSCALLS 0 // NOLINT(cppcoreguidelines-macro-usage)
#endif

namespace ostrel::detail {

// ---- What the platform offers ----

// syscall(2) is the only interface glibc gives to membarrier and futex.
// NOLINTBEGIN(cppcoreguidelines-pro-type-vararg)
#if OSTREL_LINUX_SYSCALLS && defined(__NR_membarrier)
inline bool register_process_barrier() noexcept
{
    constexpr long query = 0;
    constexpr long private_expedited = 1L << 3;
    constexpr long register_private_expedited = 1L << 4;
    const long offered = syscall(__NR_membarrier, query, 0);
    return offered > 0 && (offered & private_expedited) != 0 &&
           syscall(__NR_membarrier, register_private_expedited, 0) == 0;
}
// Every running thread of the process passes a full barrier before this
// returns.
inline void process_barrier() noexcept
{
    constexpr long global = 1L << 0;
    constexpr long private_expedited = 1L << 3;
    // The slow global barrier, which needs no registration, should the
    // registration ever be missing (a child of fork on a kernel that drops
    // it, say).
    if (syscall(__NR_membarrier, private_expedited, 0) != 0) {
        syscall(__NR_membarrier, global, 0);
    }
}
#else
inline bool register_process_barrier() noexcept
{
    return false;
}
inline void process_barrier() noexcept {}
#endif

// Sleeps while `word` holds `seen`, at most about a millisecond, unless a
// wake_all on it comes first. Elsewhere than Linux: a short sleep.
inline void sleep_while(const std::atomic<std::uint32_t>& word, std::uint32_t seen) noexcept
{
#if OSTREL_LINUX_SYSCALLS
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t), "a futex is a 32-bit word");
    timespec limit{0, 1000000};
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, seen, &limit, nullptr, 0);
#else
    static_cast<void>(word);
    static_cast<void>(seen);
    std::this_thread::sleep_for(std::chrono::microseconds(50));
#endif
}
// Lets another thread that waits for this core run first (what
// std::this_thread::yield does, without <thread>).
inline void offer_core() noexcept
{
#if OSTREL_LINUX_SYSCALLS
    sched_yield();
#else
    std::this_thread::yield();
#endif
}

inline void wake_all(std::atomic<std::uint32_t>& word) noexcept
{
#if OSTREL_LINUX_SYSCALLS
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0);
#else
    static_cast<void>(word);
#endif
}
// NOLINTEND(cppcoreguidelines-pro-type-vararg)

// A pause that lets a spinning hyperthread's sibling run.
inline void cpu_relax() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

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
// barrier before they trust a record read as 0; otherwise readers exchange.
OSTREL_SHARED_STATE inline const bool lightweight_readers = register_process_barrier();

// ---- Records ----

// A router that holds things that changes made inside a thread's walks
// retired: the thread frees those itself when its outermost walk ends. The
// router's connection registry plays this part; a thread that notes it
// holds a reference to it.
struct creditor {
    using collect_function = bool (*)(creditor& self, std::uint64_t serial, bool ending) noexcept;
    using share_function = void (*)(creditor& self) noexcept;

    creditor(collect_function collect_, share_function retain_, share_function release_) noexcept
        : collect(collect_), retain(retain_), release(release_)
    {
    }

    // Destroys what the changes of the thread `serial` retired and no
    // routing call can reach any more. With `ending` (the thread hands its
    // record back), what is left becomes anybody's, for a later change made
    // outside a walk to collect. True when nothing of it is left.
    collect_function collect;
    share_function retain;
    share_function release;
};

// What a thread publishes about its walks.
struct alignas(64) reader_record {
    // The bits of `attention`: work for the end of the outermost walk.
    static constexpr std::uint32_t wake_requested = 1; // set by a writer that sleeps on `wakes`
    static constexpr std::uint32_t owes = 2;           // the thread has debts (set by the owner)
    static constexpr std::uint32_t transient = 4;      // hand the record back after the walk (set by the owner)

    std::atomic<std::uint64_t> entered{0};   // 0 outside a walk, else the period its outermost walk entered in
    std::atomic<std::uint32_t> attention{0}; // the bits above
    std::atomic<std::uint32_t> wakes{0};     // counts wake-ups: the word writers sleep on

    // The owning thread's alone:
    std::uint64_t serial = 0;       // who holds the record: never the same for two threads, nor reused
    creditor** debts = nullptr;     // the routers to collect from when the outermost walk ends
    unsigned debt_count = 0;        // debts[0, debt_count) are noted, each holding a reference
    unsigned debt_capacity = 0;     // the room allocated in `debts`
    std::atomic<bool> in_use{true}; // owned by a thread
    reader_record* next = nullptr;  // the domain's list; never changes once linked
};

// The shared state: the period counter on a cache line of its own (every
// routing call reads it, writers advance it), and the list of records.
// Constant-initialised, so that reading it needs no guard.
struct grace_domain {
    alignas(64) std::atomic<std::uint64_t> period{1};
    alignas(64) std::atomic<reader_record*> records{nullptr};
    std::atomic<std::uint64_t> serials{0}; // the last serial handed out
};

// The one domain of the process, shared by every concurrent router.
OSTREL_SHARED_STATE inline grace_domain domain; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): each thread's own state
// The calling thread's record, or null before its first routing call. A
// plain pointer: reading it costs one thread-local load, with no
// initialisation check.
OSTREL_SHARED_STATE inline thread_local reader_record* current_record = nullptr;
// Set once the thread's record keeper has run: records taken after that
// (by a thread_local or pthread-key destructor that routes) are transient.
OSTREL_SHARED_STATE inline thread_local bool thread_ending = false;
// Destructors of removed destinations that routers run on this thread, in
// progress: such a thread must not wait for another thread's destructors.
OSTREL_SHARED_STATE inline thread_local unsigned destructors_running = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// Whether the calling thread is inside a walk of any concurrent router.
inline bool inside_walk() noexcept
{
    const reader_record* const r = current_record;
    return r != nullptr && r->entered.load(std::memory_order_relaxed) != 0; // the thread's own record
}

// Counts the destructors that a router runs on this thread, for the length
// of one.
class running_destructor {
public:
    running_destructor() noexcept { ++destructors_running; }
    ~running_destructor() { --destructors_running; }
    running_destructor(const running_destructor&) = delete;
    running_destructor& operator=(const running_destructor&) = delete;
};

// Notes that a change made inside a walk of the thread of `r` left things
// in `c` for the thread to free. When no memory can be had for the note,
// what it retired waits for a change made outside a walk.
inline void note_debt(reader_record* r, creditor& c) noexcept
{
    for (unsigned i = 0; i < r->debt_count; ++i) {
        if (r->debts[i] == &c) {
            return;
        }
    }
    if (r->debt_count == r->debt_capacity) {
        const unsigned capacity = r->debt_capacity == 0 ? 4 : 2 * r->debt_capacity;
        auto* const grown = new (std::nothrow) creditor*[capacity];
        if (grown == nullptr) {
            return;
        }
        for (unsigned i = 0; i < r->debt_count; ++i) {
            grown[i] = r->debts[i];
        }
        delete[] r->debts;
        r->debts = grown;
        r->debt_capacity = capacity;
    }
    c.retain(c);
    r->debts[r->debt_count++] = &c;
    // Read by this thread's end of walk; a writer's wake bit may be set
    // alongside, hence the read-modify-write.
    r->attention.fetch_or(reader_record::owes, std::memory_order_relaxed);
}

// Collects the thread's debts, outside every walk; with `ending`, hands
// over what it cannot collect yet, so that none is left. A destructor run
// from here may note new debts, which the loop reaches too.
inline OSTREL_COLD void collect_debts(reader_record* r, bool ending) noexcept
{
    unsigned i = 0;
    while (i < r->debt_count) {
        creditor* const c = r->debts[i];
        if (c->collect(*c, r->serial, ending)) {
            r->debts[i] = r->debts[--r->debt_count];
            c->release(*c);
        } else {
            ++i;
        }
    }
    if (r->debt_count == 0) {
        // Only this thread sets `owes`; writers set the wake bit alongside.
        r->attention.fetch_and(~reader_record::owes, std::memory_order_relaxed);
        delete[] r->debts; // debts are rare: no memory is kept for them
        r->debts = nullptr;
        r->debt_capacity = 0;
    }
}

// Hands the calling thread's record back, for another thread to reuse.
// Outside every walk.
inline void release_record(reader_record* r) noexcept
{
    if (r->debt_count != 0) {
        collect_debts(r, true);
    }
    current_record = nullptr;
    r->serial = 0;
    // Leaves any wake bit to the next owner's first walk, which clears it.
    r->attention.fetch_and(reader_record::wake_requested, std::memory_order_relaxed);
    // Pairs with the acquire exchange of the thread that takes it next.
    r->in_use.store(false, std::memory_order_release);
}

// Hands the thread's record back when the thread ends. Records that the
// thread takes after this (a later thread_local or pthread-key destructor
// that routes) are transient: each goes back when its walk ends.
struct record_keeper {
    record_keeper() noexcept = default;
    record_keeper(const record_keeper&) = delete;
    record_keeper& operator=(const record_keeper&) = delete;
    ~record_keeper()
    {
        thread_ending = true;
        if (reader_record* const r = current_record) {
            release_record(r);
        }
    }
    void touch() noexcept {}
};
OSTREL_SHARED_STATE inline thread_local record_keeper
    keeper; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Frees the records that no thread holds at the end of the program:
// valgrind counts blocks still reachable at exit as leaks. A thread that
// outlives the program's statics keeps its record.
struct record_list_cleanup {
    record_list_cleanup() noexcept = default;
    record_list_cleanup(const record_list_cleanup&) = delete;
    record_list_cleanup& operator=(const record_list_cleanup&) = delete;
    ~record_list_cleanup()
    {
        // The calling thread (the program's main thread) is ending.
        if (reader_record* const mine = current_record) {
            if (mine->entered.load(std::memory_order_relaxed) == 0) { // its own record
                release_record(mine);
            }
        }
        // Pairs with the release stores that linked the records.
        reader_record* r = domain.records.exchange(nullptr, std::memory_order_acquire);
        while (r != nullptr) {
            reader_record* const next = r->next;
            // Pairs with release_record's release store.
            if (r->in_use.load(std::memory_order_acquire)) {
                r->next = domain.records.load(std::memory_order_relaxed);
                domain.records.store(r, std::memory_order_release); // seen by later scans' acquire loads
            } else {
                delete[] r->debts;
                delete r;
            }
            r = next;
        }
    }
};

#if OSTREL_LINUX_SYSCALLS
// In the child of fork(), only the forking thread runs: the records of the
// others, some perhaps inside a walk, are theirs no longer.
inline void reset_records_after_fork() noexcept
{
    // One thread runs in the child: the orders below need no partner.
    for (reader_record* r = domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        if (r != current_record) {
            // One thread runs: relaxed stores suffice.
            r->entered.store(0, std::memory_order_relaxed);
            r->attention.store(0, std::memory_order_relaxed);
            r->debt_count = 0; // their references are lost with the threads
            r->serial = 0;
            r->in_use.store(false, std::memory_order_relaxed);
        }
    }
}
#endif

// Sets up, once per process, what records need: their cleanup at exit
// (made at the first record, so that it runs after the destructors of the
// routers made after that), and the fork handler.
inline bool set_up_records() noexcept
{
    static record_list_cleanup cleanup;
#if OSTREL_LINUX_SYSCALLS
    pthread_atfork(nullptr, nullptr, &reset_records_after_fork);
#endif
    return true;
}

// The calling thread's record, made or recycled on its first routing call.
// Throws std::bad_alloc when there is none to recycle and no memory for a
// new one, leaving nothing behind.
inline OSTREL_COLD reader_record* acquire_record()
{
    static const bool set_up = set_up_records();
    static_cast<void>(set_up);
    const bool ending = thread_ending;
    if (!ending) {
        keeper.touch(); // registers the hand-back at thread exit
    }
    reader_record* r = nullptr;
    // Pairs with the release stores that linked each record.
    for (reader_record* q = domain.records.load(std::memory_order_acquire); q != nullptr; q = q->next) {
        // Pairs with release_record's release store: the last owner's
        // writes happen before this thread's; sequentially consistent as
        // safe_period's load of it.
        if (!q->in_use.load(std::memory_order_relaxed) && !q->in_use.exchange(true, std::memory_order_seq_cst)) {
            r = q;
            break;
        }
    }
    if (r == nullptr) {
        r = new reader_record;
        reader_record* head = domain.records.load(std::memory_order_relaxed); // the CAS below orders it
        do {
            r->next = head;
            // Release: a scan that finds r sees it constructed.
        } while (!domain.records.compare_exchange_weak(head, r, std::memory_order_release, std::memory_order_relaxed));
    }
    // Only uniqueness matters: relaxed.
    r->serial = domain.serials.fetch_add(1, std::memory_order_relaxed) + 1;
    if (ending) {
        // Read by this thread's end of walk; a read-modify-write beside the
        // writers' wake bit.
        r->attention.fetch_or(reader_record::transient, std::memory_order_relaxed);
    }
    current_record = r;
    return r;
}

// The work that the end of an outermost walk finds in `attention`.
inline OSTREL_COLD void end_of_walk(reader_record* r) noexcept
{
    // Relaxed: the bits only say what to do; each step orders what it needs.
    const std::uint32_t work = r->attention.load(std::memory_order_relaxed);
    if ((work & reader_record::wake_requested) != 0) {
        // The sleeper's fetch_or pairs with the load that found the bit;
        // this increment, with its load of `wakes` before it slept.
        r->attention.fetch_and(~reader_record::wake_requested, std::memory_order_relaxed);
        r->wakes.fetch_add(1, std::memory_order_release);
        wake_all(r->wakes);
        // When routing threads fill every core, the writer just woken is
        // often queued behind this very thread, which the scheduler would
        // let run out its time slice (milliseconds) first. Offering the core
        // once lets the writer finish now; the call goes on at once when
        // nobody else wants the core.
        offer_core();
    }
    if ((work & reader_record::owes) != 0) {
        collect_debts(r, (work & reader_record::transient) != 0);
    }
    if ((work & reader_record::transient) != 0) {
        release_record(r);
    }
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
            // Pairs with advance_period, which follows the store of the
            // newest set. Sequentially consistent (a plain load on x86), as
            // safe_period's load of a free record's `in_use`.
            const std::uint64_t period = domain.period.load(std::memory_order_seq_cst);
            if (expected(lightweight_readers)) {
                // Ordered before the set's load by the writers' membarrier;
                // the compiler barrier keeps the compiler from moving it.
                r->entered.store(period, std::memory_order_relaxed);
                std::atomic_signal_fence(std::memory_order_seq_cst);
            } else {
                // Sequentially consistent with the writers' loads of it.
                r->entered.exchange(period, std::memory_order_seq_cst);
            }
        }
        outermost = outer ? r : nullptr;
    }
    ~read_section()
    {
        if (reader_record* const r = outermost) {
            // Release: pairs with the writers' acquire loads, which then
            // free what this walk read.
            r->entered.store(0, std::memory_order_release);
            // The load of `attention` stays after the store: a sleeping
            // writer's membarrier then sees one or the other.
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (!expected(r->attention.load(std::memory_order_relaxed) == 0)) {
                end_of_walk(r);
            }
        }
    }
    read_section(const read_section&) = delete;
    read_section& operator=(const read_section&) = delete;

private:
    reader_record* outermost; // the thread's record, when this is its outermost walk; else null
};

// ---- The writers' side ----

// Advances the period after a publication and returns the new one: what
// the publication replaced is tagged with it. Call after the store of the
// new set.
inline std::uint64_t advance_period() noexcept
{
    // Sequentially consistent: orders the store of the new set before the
    // reads of the records, and pairs with the readers' acquire loads.
    return domain.period.fetch_add(1, std::memory_order_seq_cst) + 1;
}

// Whether the reader of `r` cannot be reading anything retired with a tag
// up to `g`.
inline bool left(const reader_record& r, std::uint64_t g) noexcept
{
    // Acquire (sequentially consistent for exchanging readers): pairs with
    // the reader's release store of 0, or its store of a newer period.
    const std::uint64_t e = r.entered.load(std::memory_order_seq_cst);
    return e == 0 || e >= g;
}

// The newest tag up to which whatever was retired may be freed now: the
// oldest period that another thread is inside a walk of, or the current
// period when none is. Called outside every walk, so the caller's own
// record is passed over. Never waits. A record read as 0 can be trusted
// only after the process-wide barrier (see the top), which costs a system
// call and interrupts every core that runs the process (tens of
// microseconds under load, in a virtual machine): with `may_barrier` false
// the answer is then 0, nothing may be freed yet. A record that no thread
// holds needs no barrier: a thread that takes it later reads a period at
// least as new as the advance before this call.
inline std::uint64_t safe_period(bool may_barrier = true) noexcept
{
    const reader_record* const self = current_record;
    const std::uint64_t now = domain.period.load(std::memory_order_seq_cst); // after the caller's advance
    const auto oldest = [self, now](bool& zero_seen) {
        std::uint64_t o = now;
        // Pairs with the release stores that linked each record.
        for (const reader_record* r = domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
            // Sequentially consistent, as acquire_record's exchange and the
            // reader's load of the period: a record seen free here is taken
            // later in their single total order, and its next reader reads
            // the period after the advance.
            if (r != self && r->in_use.load(std::memory_order_seq_cst)) {
                const std::uint64_t e = r->entered.load(std::memory_order_seq_cst); // as in left()
                zero_seen = zero_seen || e == 0;
                if (e != 0 && e < o) {
                    o = e;
                }
            }
        }
        return o;
    };
    bool zero_seen = false;
    const std::uint64_t first = oldest(zero_seen);
    if (!zero_seen || !lightweight_readers) {
        return first;
    }
    if (!may_barrier) {
        return 0;
    }
    process_barrier();
    return oldest(zero_seen);
}

// Waits until the reader of `r` cannot be reading anything retired with a
// tag up to `g`: spins briefly (a walk is short), then sleeps until its
// walk ends.
inline void wait_for_reader(reader_record& r, std::uint64_t g) noexcept
{
    constexpr unsigned spins = 256;
    for (unsigned i = 0; i < spins; ++i) {
        if (left(r, g)) {
            return;
        }
        cpu_relax();
    }
    while (!left(r, g)) {
        // Acquire: pairs with end_of_walk's increment.
        const std::uint32_t seen = r.wakes.load(std::memory_order_acquire);
        // Pairs with end_of_walk's load of the bit: the reader sees it, or
        // this thread sees the reader's 0 below, but for the instant when
        // the reader's store of 0 still waits in its core's store buffer
        // (no barrier here: it would cost more than the rare wake-up it
        // saves); the sleep's time limit covers that instant.
        r.attention.fetch_or(reader_record::wake_requested, std::memory_order_seq_cst);
        if (left(r, g)) {
            return;
        }
        sleep_while(r.wakes, seen);
    }
}

// Waits until every reader but `skip` that entered before the period `g`
// has left: then whatever was retired with a tag up to g may be freed.
// The caller must not be inside a walk that is not `skip`'s (it would wait
// for itself).
inline void wait_for_readers(std::uint64_t g, const reader_record* skip = nullptr) noexcept
{
    if (lightweight_readers) {
        process_barrier(); // a reader read as 0 from here on enters at g or later
    }
    // Pairs with the release stores that linked each record.
    for (reader_record* r = domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        if (r != skip) {
            wait_for_reader(*r, g);
        }
    }
}

} // namespace ostrel::detail

#endif
