// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel_changes_bench: how long changes take, and how long a destination
// takes to be removed and what it refers to freed, while two threads route
// as fast as they can, through
//
//   concurrent  ostrel::concurrent_router<int, priority_order>, routing with
//               no lock;
//   mutex       ostrel::router<int, priority_order> with a std::mutex locked
//               around each route and each change: what users write today.
//
// Routing: two threads route ints through six refusing destinations, one
// that takes the even ones and a default, for the whole run of each
// implementation, so that they keep both cores busy.
//
// Control: a third thread runs rounds of two kinds in turn. Each round adds
// a managed destination that takes the multiples of 4 and counts them, asked
// first; after 250 us moves it to the middle (set_priority), still before
// the destination that takes the even ones; after 250 us more removes it.
//   - wait round: the destination counts into a tally allocated for the
//     round, removed with disconnect_and_wait() then deleted at once (mutex:
//     disconnect under the lock, then delete); timed together;
//   - plain round: it counts into a tally that outlives the run, removed
//     with disconnect() alone, timed alone.
// add and set_priority are timed in both kinds. Under the mutex every timing
// includes the wait for the lock.
//
//   ostrel_changes_bench [ROUNDS [SECONDS]]   (default 300 3)
//
// ROUNDS rounds of each kind per implementation, fewer if SECONDS run out
// first. Prints, per implementation and operation, the mean, median, p90,
// p99 and largest latency in microseconds and the number of samples; the
// elements routed per second by each routing thread; the managed
// destinations' share of the elements routed; then the ratios of concurrent
// to mutex beside the goals that the concurrent router is held to, all from
// the same invocation.

#include <ostrel/concurrent_router>
#include <ostrel/router>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr unsigned routing_threads = 2;
constexpr int managed_divisor = 4;            // the managed destination takes the multiples of this
constexpr std::uint32_t first_priority = 100; // above every other destination
constexpr std::uint32_t middle_priority = 35; // among the refusers, above the acceptor
constexpr auto half_life = std::chrono::microseconds(250);

// The routing thread's own slot in a tally, so that the two routing threads
// never write the same cache line.
thread_local unsigned routing_slot = 0;

struct alignas(64) padded_count {
    std::atomic<long> value{0};
};

// What a managed destination refers to: the object a wait round frees.
struct tally {
    padded_count per_thread[routing_threads];

    // Called once no routing call can run a destination counting here:
    // after disconnect_and_wait, the mutex, or the routing threads' join,
    // each of which orders the routing threads' stores before these loads.
    long sum() const
    {
        long total = 0;
        for (const padded_count& c : per_thread) {
            total += c.value.load(std::memory_order_relaxed); // pairs with managed's store, ordered as above
        }
        return total;
    }
};

struct managed {
    tally* counts;

    bool operator()(const int& n) const
    {
        if (n % managed_divisor != 0) {
            return false;
        }
        // One writer per slot: a relaxed load and store count exactly, with
        // no locked instruction on the routing path.
        std::atomic<long>& c = counts->per_thread[routing_slot].value;
        c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); // pairs with tally::sum
        return true;
    }
};

// Six refusers, then one that takes the even elements, then a default: a
// walk of about eight destinations per element.
template <typename Router>
void configure(Router& router)
{
    for (std::uint32_t priority = 60; priority >= 10; priority -= 10) {
        router.add_destination([](const int& n) { return n < 0; }, priority);
    }
    router.add_destination([](const int& n) { return n % 2 == 0; }, 1);
    router.set_default([](const int&) {});
}

struct concurrent_impl {
    static constexpr const char* name = "concurrent";
    ostrel::concurrent_router<int, ostrel::priority_order> router;

    void route(int n) { router.route(n); }
    ostrel::connection add(tally* counts) { return router.add_destination(managed{counts}, first_priority); }
    static bool set_priority(const ostrel::connection& c) { return c.set_priority(middle_priority); }
    static void disconnect(const ostrel::connection& c) { c.disconnect(); }
    static bool disconnect_and_wait(const ostrel::connection& c) { return c.disconnect_and_wait(); }
};

struct mutex_impl {
    static constexpr const char* name = "mutex";
    ostrel::router<int, ostrel::priority_order> router;
    std::mutex m;

    void route(int n)
    {
        const std::lock_guard<std::mutex> lock(m);
        router.route(n);
    }
    ostrel::connection add(tally* counts)
    {
        const std::lock_guard<std::mutex> lock(m);
        return router.add_destination(managed{counts}, first_priority);
    }
    bool set_priority(const ostrel::connection& c)
    {
        const std::lock_guard<std::mutex> lock(m);
        return c.set_priority(middle_priority);
    }
    void disconnect(const ostrel::connection& c)
    {
        const std::lock_guard<std::mutex> lock(m);
        c.disconnect();
    }
    // Disconnected under the lock, outside any walk, the copy is gone at
    // once and no route can be running it: nothing to wait for.
    bool disconnect_and_wait(const ostrel::connection& c)
    {
        disconnect(c);
        return true;
    }
};

enum operation { add_op, set_priority_op, disconnect_op, wait_and_free_op, operation_count };
constexpr const char* operation_names[operation_count] = {"add", "set_priority", "disconnect",
                                                          "disconnect_and_wait+free"};

struct run_result {
    const char* name = nullptr;
    std::vector<double> samples[operation_count]; // microseconds
    int rounds = 0;
    std::uint64_t routed[routing_threads] = {};
    long received = 0; // by the managed destinations
    double seconds = 0;
    double connected = 0; // seconds between the end of each add and the start of its removal
};

template <typename F>
void timed(std::vector<double>& into, F&& f)
{
    const auto start = clock_type::now();
    f();
    into.push_back(std::chrono::duration<double, std::micro>(clock_type::now() - start).count());
}

[[noreturn]] void fail(const char* name, const char* what)
{
    std::fprintf(stderr, "ostrel_changes_bench: %s: %s\n", name, what);
    std::exit(1);
}

template <typename Impl>
run_result run(int rounds, double seconds)
{
    Impl impl;
    configure(impl.router);
    run_result result;
    result.name = Impl::name;
    tally lasting; // the plain rounds' tally: outlives every routing call

    // Routing: as fast as possible until the control thread is done.
    std::atomic<bool> stop{false};
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < routing_threads; ++t) {
        pool.emplace_back([&, t] {
            routing_slot = t;
            impl.route(0); // the first call makes the thread's record
            // Pairs with the control thread's wait; a start signal only.
            ready.fetch_add(1, std::memory_order_relaxed);
            std::uint64_t count = 1;
            int n = 1;
            // Pairs with the store after the last round; the join orders the rest.
            while (!stop.load(std::memory_order_relaxed)) {
                impl.route(n);
                n = (n + 1) & 0xffffff;
                ++count;
            }
            result.routed[t] = count; // read after the join
        });
    }
    // Pairs with the routing threads' increments.
    while (ready.load(std::memory_order_relaxed) != routing_threads) {
        std::this_thread::yield();
    }

    // Control: rounds of both kinds in turn, while time remains.
    const auto start = clock_type::now();
    const auto deadline =
        start + std::chrono::duration_cast<clock_type::duration>(std::chrono::duration<double>(seconds));
    for (int round = 0; round < 2 * rounds && clock_type::now() < deadline; ++round) {
        const bool wait_round = round % 2 == 0;
        result.rounds = round + 1;
        tally* const counts = wait_round ? new tally : &lasting;
        ostrel::connection c;
        timed(result.samples[add_op], [&] { c = impl.add(counts); });
        const auto added = clock_type::now();
        std::this_thread::sleep_for(half_life);
        bool ok = true;
        timed(result.samples[set_priority_op], [&] { ok = impl.set_priority(c); });
        if (!ok) {
            fail(Impl::name, "set_priority found the destination disconnected");
        }
        std::this_thread::sleep_for(half_life);
        result.connected += std::chrono::duration<double>(clock_type::now() - added).count();
        if (wait_round) {
            timed(result.samples[wait_and_free_op], [&] {
                ok = impl.disconnect_and_wait(c);
                result.received += counts->sum();
                delete counts;
            });
            if (!ok) {
                fail(Impl::name, "disconnect_and_wait did not wait");
            }
        } else {
            timed(result.samples[disconnect_op], [&] { impl.disconnect(c); });
        }
    }
    stop.store(true, std::memory_order_relaxed); // pairs with the routing loops' loads
    for (std::thread& t : pool) {
        t.join();
    }
    result.seconds = std::chrono::duration<double>(clock_type::now() - start).count();
    result.received += lasting.sum();
    return result;
}

struct summary {
    std::size_t samples = 0;
    double mean = 0;
    double median = 0;
    double p90 = 0;
    double p99 = 0;
    double max = 0;
};

// Nearest-rank percentiles.
summary summarise(std::vector<double> v)
{
    summary s;
    s.samples = v.size();
    if (v.empty()) {
        return s;
    }
    std::sort(v.begin(), v.end());
    for (const double x : v) {
        s.mean += x / static_cast<double>(v.size());
    }
    const auto rank = [&](double q) {
        const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
        return v[std::min(v.size(), std::max<std::size_t>(i, 1)) - 1];
    };
    s.median = rank(0.5);
    s.p90 = rank(0.9);
    s.p99 = rank(0.99);
    s.max = v.back();
    return s;
}

std::uint64_t total_routed(const run_result& r)
{
    std::uint64_t total = 0;
    for (const std::uint64_t n : r.routed) {
        total += n;
    }
    return total;
}

double share(const run_result& r)
{
    return static_cast<double>(r.received) / static_cast<double>(total_routed(r));
}

void print_goal(const char* figure, double concurrent, double mutex, const char* goal, bool met)
{
    std::printf("| %s | %.1f | %.1f | %.2f | %s | %s |\n", figure, concurrent, mutex, concurrent / mutex, goal,
                met ? "met" : "MISSED");
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    if (rounds <= 0 || seconds <= 0) {
        std::fprintf(stderr, "usage: ostrel_changes_bench [ROUNDS [SECONDS]]\n");
        return 2;
    }
    std::printf("hardware threads: %u; %u routing threads; up to %d rounds of each kind per implementation, "
                "at most %.1f s; each managed destination lives about %lld us\n",
                std::thread::hardware_concurrency(), routing_threads, rounds, seconds,
                static_cast<long long>(2 * half_life.count()));

    const run_result results[] = {run<concurrent_impl>(rounds, seconds), run<mutex_impl>(rounds, seconds)};
    summary sums[2][operation_count];
    for (int i = 0; i < 2; ++i) {
        for (int op = 0; op < operation_count; ++op) {
            sums[i][op] = summarise(results[i].samples[op]);
        }
    }

    std::printf("\n| implementation | operation | samples | mean us | median us | p90 us | p99 us | max us |\n"
                "|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (int i = 0; i < 2; ++i) {
        for (int op = 0; op < operation_count; ++op) {
            const summary& s = sums[i][op];
            std::printf("| %s | %s | %zu | %.1f | %.1f | %.1f | %.1f | %.1f |\n", results[i].name, operation_names[op],
                        s.samples, s.mean, s.median, s.p90, s.p99, s.max);
        }
    }

    std::printf("\n| implementation | rounds | seconds | ms per round | ms connected per round | M elements/s "
                "per routing thread | managed share of elements routed (%.0f%% while connected) |\n"
                "|---|---:|---:|---:|---:|---:|---:|\n",
                100.0 / managed_divisor);
    for (const run_result& r : results) {
        std::printf("| %s | %d | %.2f | %.2f | %.2f |", r.name, r.rounds, r.seconds, 1e3 * r.seconds / r.rounds,
                    1e3 * r.connected / r.rounds);
        for (unsigned t = 0; t < routing_threads; ++t) {
            std::printf("%s %.2f", t == 0 ? "" : ",", static_cast<double>(r.routed[t]) / r.seconds / 1e6);
        }
        std::printf(" | %.2f%% |\n", 100 * share(r));
    }

    const summary* const c = sums[0];
    const summary* const m = sums[1];
    std::printf("\n| figure | concurrent | mutex | concurrent / mutex | goal (concurrent) | |\n"
                "|---|---:|---:|---:|---|---|\n");
    print_goal("add, median us", c[add_op].median, m[add_op].median, "<= 5 us", c[add_op].median <= 5);
    print_goal("set_priority, median us", c[set_priority_op].median, m[set_priority_op].median, "<= 5 us",
               c[set_priority_op].median <= 5);
    print_goal("disconnect, median us", c[disconnect_op].median, m[disconnect_op].median, "<= 5 us",
               c[disconnect_op].median <= 5);
    print_goal("disconnect_and_wait+free, median us", c[wait_and_free_op].median, m[wait_and_free_op].median,
               "<= 100 us", c[wait_and_free_op].median <= 100);
    print_goal("disconnect_and_wait+free, p99 us", c[wait_and_free_op].p99, m[wait_and_free_op].p99, "<= 1000 us",
               c[wait_and_free_op].p99 <= 1000);
    const auto per_thread = [](const run_result& r) {
        return static_cast<double>(total_routed(r)) / routing_threads / r.seconds / 1e6;
    };
    std::printf("| routing, M elements/s per thread | %.2f | %.2f | %.2f | | |\n", per_thread(results[0]),
                per_thread(results[1]), per_thread(results[0]) / per_thread(results[1]));
    const double share_ratio = share(results[0]) / share(results[1]);
    std::printf("| managed share | %.2f%% | %.2f%% | %.3f | >= 0.90 of mutex | %s |\n", 100 * share(results[0]),
                100 * share(results[1]), share_ratio, share_ratio >= 0.90 ? "met" : "MISSED");
    return 0;
}
