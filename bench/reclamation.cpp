// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel_reclamation: the read-side cost of the concurrent router's grace
// periods (ostrel/detail/grace_period.hpp) against liburcu's, the choice
// that docs/concurrency.md records.
//
//   ostrel_reclamation [SECONDS]
//
// Each scheme protects one shared object that a writer replaces every
// millisecond (publish the new one, wait for a grace period, free the old
// one), while 1, then 2, reader threads run read-side sections that load
// the object and read it. Prints the nanoseconds per section and the
// scaling from one reader to two. Built only when liburcu's development
// files are found (Debian: liburcu-dev); ostrel's scheme alone otherwise.
//
// Built with -fsanitize=thread, the liburcu runs show whether
// ThreadSanitizer follows liburcu's grace periods: it does not (see
// docs/concurrency.md).

#include <ostrel/detail/grace_period.hpp>

#ifdef OSTREL_BENCH_HAVE_URCU
#define _LGPL_SOURCE // NOLINT: liburcu's switch for its inline read side
#include <urcu/urcu-memb.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct node {
    std::uint64_t value;
};

struct ostrel_scheme {
    static constexpr const char* name = "ostrel grace periods";
    std::atomic<node*> shared{new node{1}};

    static void register_thread() {}
    static void unregister_thread() {}

    std::uint64_t read()
    {
        const ostrel::detail::read_section section;
        return shared.load(std::memory_order_seq_cst)->value;
    }
    void replace(std::uint64_t v)
    {
        node* const old = shared.exchange(new node{v}, std::memory_order_seq_cst);
        ostrel::detail::wait_for_readers(ostrel::detail::advance_period());
        delete old;
    }
    ~ostrel_scheme() { delete shared.load(); }
};

// The same, with the readers' fallback where the kernel has no membarrier:
// each entry exchanges its period into the record.
struct ostrel_exchange_scheme : ostrel_scheme {
    static constexpr const char* name = "ostrel grace periods, exchanging readers";

    std::uint64_t read()
    {
        using namespace ostrel::detail;
        reader_record* const r = current_record != nullptr ? current_record : acquire_record();
        r->entered.exchange(domain.period.load(std::memory_order_acquire), std::memory_order_seq_cst);
        const std::uint64_t v = shared.load(std::memory_order_seq_cst)->value;
        r->entered.store(0, std::memory_order_release);
        return v;
    }
};

#ifdef OSTREL_BENCH_HAVE_URCU
struct urcu_memb_scheme {
    static constexpr const char* name = "liburcu (urcu-memb)";
    node* shared = new node{1};

    static void register_thread() { urcu_memb_register_thread(); }
    static void unregister_thread() { urcu_memb_unregister_thread(); }

    std::uint64_t read()
    {
        urcu_memb_read_lock();
        const std::uint64_t v = rcu_dereference(shared)->value;
        urcu_memb_read_unlock();
        return v;
    }
    void replace(std::uint64_t v)
    {
        node* const old = rcu_xchg_pointer(&shared, new node{v});
        urcu_memb_synchronize_rcu();
        delete old;
    }
    ~urcu_memb_scheme() { delete shared; }
};
#endif

template <typename Scheme>
double run(unsigned readers, double seconds)
{
    Scheme scheme;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sections{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < readers; ++t) {
        threads.emplace_back([&] {
            Scheme::register_thread();
            std::uint64_t n = 0;
            std::uint64_t sum = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 1024; ++i) {
                    sum += scheme.read();
                }
                n += 1024;
            }
            sections.fetch_add(n);
            if (sum == 0) {
                std::puts(""); // keeps the reads
            }
            Scheme::unregister_thread();
        });
    }
    std::thread writer([&] {
        Scheme::register_thread();
        for (std::uint64_t v = 2; !stop.load(std::memory_order_relaxed); ++v) {
            scheme.replace(v);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Scheme::unregister_thread();
    });
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    writer.join();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Nanoseconds per section, per reader thread.
    return elapsed * 1e9 * readers / static_cast<double>(sections.load());
}

template <typename Scheme>
void report(double seconds)
{
    const double one = run<Scheme>(1, seconds);
    const double two = run<Scheme>(2, seconds);
    std::printf("| %s | %.2f | %.2f | %.2f |\n", Scheme::name, one, two, 2.0 * one / two);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    std::printf("membarrier: %s\n\n", ostrel::detail::lightweight_readers ? "in use" : "not offered");
    std::printf(
        "| scheme | ns per section, 1 reader | ns per section, 2 readers | scaling 1 -> 2 |\n|---|---:|---:|---:|\n");
    report<ostrel_scheme>(seconds);
    report<ostrel_exchange_scheme>(seconds);
#ifdef OSTREL_BENCH_HAVE_URCU
    report<urcu_memb_scheme>(seconds);
#endif
    return 0;
}
