// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel_concurrent_bench: routing from 1 and 2 threads at once while a
// writer re-prioritises a destination every millisecond, through
//
//   concurrent        ostrel::concurrent_router<std::string>, distribute(it)
//                     per element;
//   concurrent.range  the same router, one distribute(first, last) per pass
//                     over the word list;
//   mutex             ostrel::router<std::string> with a std::mutex locked
//                     around each distribute(it) and around each change:
//                     what a user writes today;
//   signals2          Boost.Signals2 (its own mutex), slots in priority
//                     groups, a combiner that stops at the first true; the
//                     writer re-prioritises by connecting a copy of the
//                     slot in its new group, then disconnecting the old one
//                     (built only with the Boost headers).
//
// Workloads: program, the test program's 29 destinations and default over
// its word list; refuse/8 and refuse/64, N refusing destinations and a
// default. The destinations are the sample ones, writing through an output
// iterator that counts into per-thread tallies, so that no two threads
// write the same memory; each pass is checked against the program's counts.
// The writer moves one destination between two priorities that route alike
// (under Signals2, whose walks skip a slot disconnected meanwhile, some of
// its words reach the default instead: only their sum is checked there).
//
//   ostrel_concurrent_bench [SECONDS_PER_RUN [RUNS]]   (default 0.5 3)
//
// Prints, per workload, the elements routed per second with 1 and 2 routing
// threads (the best of RUNS runs each), the scaling from 1 to 2, and the
// ratios of concurrent to the others, all from the same invocation.

#include "first_acceptor.hpp"
#include "priority3_nofallthrough.hpp"
#include "program.hpp"
#include "sample/destinations.hpp"
#include "workloads.hpp"

#include <ostrel/concurrent_router>
#include <ostrel/router>

#ifdef OSTREL_BENCH_HAVE_SIGNALS2
#include <boost/signals2/signal.hpp>
#endif

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using element = std::string;
using word_iterator = std::vector<element>::const_iterator;

// Per-thread counts of the words each result list would receive.
thread_local std::array<std::size_t, result_list_count> tally{};

// An output iterator that counts what is written through it into `tally`.
class tally_iterator {
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    explicit tally_iterator(std::size_t list_) : list(list_) {}
    tally_iterator& operator*() { return *this; }
    tally_iterator& operator++() { return *this; }
    tally_iterator operator++(int) { return *this; }
    tally_iterator& operator=(const element&)
    {
        ++tally[list];
        return *this;
    }

private:
    std::size_t list;
};

// The test bench's destinations and priorities (3, 2, 1), in its order;
// `moving` is the 'z' sorter, which the writer moves between 1 and 0.
template <typename Chain>
void configure_program(Chain& chain)
{
    chain.add_destination(contains_letter<tally_iterator>(tally_iterator(0), 'a'), 3);
    chain.add_destination(length_counter<tally_iterator>(tally_iterator(1), 1), 2);
    chain.add_destination(length_counter<tally_iterator>(tally_iterator(2), 2), 2);
    for (std::size_t i = 0; i < 26; ++i) {
        chain.add_destination(word_sorter<tally_iterator>(tally_iterator(3 + i), static_cast<char>('a' + i)), 1);
    }
    chain.set_default(my_default<tally_iterator>(tally_iterator(29)));
}

template <typename Chain>
void configure_refusing(Chain& chain, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        chain.add_destination(ostrel_bench::refusing_decoy(), static_cast<unsigned>(n - i));
    }
    chain.set_default(my_default<tally_iterator>(tally_iterator(29)));
}

struct workload {
    const char* name;
    std::size_t destinations; // 0: the program's
};

// The router and the mutex-guarded router keep every connection, so that
// the writer can re-prioritise the last one added ('z', or the last decoy).
template <typename Router>
class ostrel_chain {
public:
    template <typename D>
    void add_destination(const D& dest, unsigned priority)
    {
        last = router.add_destination(dest, priority);
        low = priority;
    }
    template <typename D>
    void set_default(const D& dest)
    {
        router.set_default(dest);
    }
    // Between its own priority and one below: the same routing.
    void move(bool down) { last.set_priority(down ? low - 1 : low); }

    Router router;
    ostrel::connection last;
    unsigned low = 1;
};

struct concurrent_each {
    static constexpr bool exact = true;
    static constexpr const char* name = "concurrent";
    ostrel_chain<ostrel::concurrent_router<element>> chain;
    void run(word_iterator first, word_iterator last)
    {
        for (; first != last; ++first) {
            chain.router.distribute(first);
        }
    }
    void change(bool down) { chain.move(down); }
};

struct concurrent_range {
    static constexpr bool exact = true;
    static constexpr const char* name = "concurrent.range";
    ostrel_chain<ostrel::concurrent_router<element>> chain;
    void run(word_iterator first, word_iterator last) { chain.router.distribute(first, last); }
    void change(bool down) { chain.move(down); }
};

struct mutex_guarded {
    static constexpr bool exact = true;
    static constexpr const char* name = "mutex";
    ostrel_chain<ostrel::router<element>> chain;
    std::mutex m;
    void run(word_iterator first, word_iterator last)
    {
        for (; first != last; ++first) {
            const std::lock_guard<std::mutex> lock(m);
            chain.router.distribute(first);
        }
    }
    void change(bool down)
    {
        const std::lock_guard<std::mutex> lock(m);
        chain.move(down);
    }
};

#ifdef OSTREL_BENCH_HAVE_SIGNALS2

struct signals2_chain {
    static constexpr const char* name = "signals2";
    // A walk in progress skips a slot disconnected meanwhile, and does not
    // see its copy connected just before: a 'z' word may reach the default.
    static constexpr bool exact = false;
    using signal_type =
        boost::signals2::signal<bool(const element&), ostrel_bench::first_acceptor, unsigned, std::greater<unsigned>>;

    struct builder {
        signals2_chain* owner;
        template <typename D>
        void add_destination(const D& dest, unsigned priority)
        {
            owner->last_slot = [copy = dest](const element& e) mutable { return copy.D::distribute(e); };
            owner->last = owner->signal.connect(priority, owner->last_slot);
            owner->low = priority;
        }
        template <typename D>
        void set_default(const D& dest)
        {
            owner->fallback = [copy = dest](const element& e) mutable { return copy.D::distribute(e); };
        }
    };

    signal_type signal;
    std::function<bool(const element&)> fallback;
    std::function<bool(const element&)> last_slot;
    boost::signals2::connection last;
    unsigned low = 1;
    builder chain{this};

    void run(word_iterator first, word_iterator last_word)
    {
        for (; first != last_word; ++first) {
            if (!signal(*first)) {
                fallback(*first);
            }
        }
    }
    void change(bool down)
    {
        // The copy joins before the old slot leaves, so that no element
        // misses both.
        boost::signals2::connection old = last;
        last = signal.connect(down ? low - 1 : low, last_slot);
        old.disconnect();
    }
};
#endif

// Routes the word list over and over from `threads` threads for `seconds`,
// with the writer changing the priority every millisecond; elements per
// second, all threads together.
template <typename Impl>
double throughput(const workload& w, unsigned threads, double seconds)
{
    Impl impl;
    if (w.destinations == 0) {
        configure_program(impl.chain);
    } else {
        configure_refusing(impl.chain, w.destinations);
    }
    const std::vector<element>& words = ostrel_test::word_list();
    std::atomic<bool> stop{false};
    std::atomic<unsigned> ready{0};
    std::atomic<std::uint64_t> routed{0};
    std::atomic<bool> wrong{false};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            ++ready;
            while (ready.load() != threads + 1) {
                std::this_thread::yield();
            }
            std::uint64_t passes = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                tally.fill(0);
                impl.run(words.begin(), words.end());
                ++passes;
                // Every pass routes the whole list exactly as the program does.
                if (w.destinations == 0) {
                    for (std::size_t i = 0; i < result_list_count; ++i) {
                        if (tally[i] != ostrel_test::reported_counts[i] && (Impl::exact || i < 28)) {
                            wrong = true;
                        }
                    }
                    if (tally[28] + tally[29] != ostrel_test::reported_counts[28] + ostrel_test::reported_counts[29]) {
                        wrong = true;
                    }
                } else if (tally[29] != words.size()) {
                    wrong = true;
                }
            }
            routed += passes * words.size();
        });
    }
    std::thread writer([&] {
        ++ready;
        bool down = false;
        while (!stop.load(std::memory_order_relaxed)) {
            impl.change(down = !down);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    while (ready.load() != threads + 1) {
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : pool) {
        t.join();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    writer.join();
    if (wrong) {
        std::fprintf(stderr, "ostrel_concurrent_bench: %s routes %s differently from the program\n", Impl::name,
                     w.name);
        std::exit(1);
    }
    return static_cast<double>(routed.load()) / elapsed;
}

struct figures {
    const char* name;
    double one;
    double two;
};

// The best of `runs` runs: on a machine shared with other work, the other
// work only ever slows a run down.
template <typename Impl>
double best(const workload& w, unsigned threads, double seconds, int runs)
{
    double top = 0;
    for (int r = 0; r < runs; ++r) {
        const double t = throughput<Impl>(w, threads, seconds);
        top = t > top ? t : top;
    }
    return top;
}

template <typename Impl>
figures measure(const workload& w, double seconds, int runs)
{
    return {Impl::name, best<Impl>(w, 1, seconds, runs), best<Impl>(w, 2, seconds, runs)};
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.5;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("hardware threads: %u; each figure is the best of %d runs of %.2f s, beside a writer changing a "
                "priority every ms\n",
                std::thread::hardware_concurrency(), runs, seconds);
    for (const workload& w : {workload{"program", 0}, workload{"refuse/8", 8}, workload{"refuse/64", 64}}) {
        std::vector<figures> rows;
        rows.push_back(measure<concurrent_each>(w, seconds, runs));
        rows.push_back(measure<concurrent_range>(w, seconds, runs));
        rows.push_back(measure<mutex_guarded>(w, seconds, runs));
#ifdef OSTREL_BENCH_HAVE_SIGNALS2
        rows.push_back(measure<signals2_chain>(w, seconds, runs));
#endif
        std::printf("\n%s\n\n| implementation | M elements/s, 1 thread | M elements/s, 2 threads | scaling 1 -> 2 | "
                    "concurrent / this, 1 thread | concurrent / this, 2 threads |\n|---|---:|---:|---:|---:|---:|\n",
                    w.name);
        for (const figures& f : rows) {
            std::printf("| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", f.name, f.one / 1e6, f.two / 1e6, f.two / f.one,
                        rows[0].one / f.one, rows[0].two / f.two);
        }
    }
    return 0;
}
