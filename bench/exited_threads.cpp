// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel_exited_threads_bench: what a change costs after many threads have
// routed and ended. Times set_priority on a concurrent_router of 1,000
// destinations, then lets THREADS threads (default 10,000, eight at a time)
// each route once, half of them again from a pthread-key destructor, which
// runs after every thread_local destructor, the record's keeper's included,
// and times it again. Every change reads the
// records of the threads that route, so their number must stay that of the
// threads alive at once, not grow with those that have ever lived.
//
//   ostrel_exited_threads_bench [THREADS]

#include <ostrel/concurrent_router>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using router_type = ostrel::concurrent_router<int>;

// Median of `samples` calls of set_priority, in microseconds.
double median_set_priority(const ostrel::connection& c)
{
    std::vector<double> samples;
    for (int i = 0; i < 2000; ++i) {
        const auto start = std::chrono::steady_clock::now();
        static_cast<void>(c.set_priority(static_cast<std::uint32_t>(i % 7)));
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

std::size_t records()
{
    std::size_t n = 0;
    for (auto* r = ostrel::detail::domain.records.load(); r != nullptr; r = r->next) {
        ++n;
    }
    return n;
}

// Routes once more as the thread ends, after the record's keeper has run.
pthread_key_t late_key;
void route_late(void* r)
{
    static_cast<router_type*>(r)->route(2);
}

} // namespace

int main(int argc, char** argv)
{
    const int threads = argc > 1 ? std::atoi(argv[1]) : 10000;
    router_type r;
    pthread_key_create(&late_key, &route_late);
    std::vector<ostrel::connection> connections;
    for (int i = 0; i < 1000; ++i) {
        connections.push_back(r.add_destination([](const int&) { return false; }, static_cast<std::uint32_t>(i % 5)));
    }
    const ostrel::connection& moved = connections[500];
    const double before = median_set_priority(moved);
    const std::size_t records_before = records();
    for (int made = 0; made < threads; made += 8) {
        std::vector<std::thread> batch;
        for (int k = 0; k < 8; ++k) {
            batch.emplace_back([&r, k] {
                if (k % 2 == 0) {
                    pthread_setspecific(late_key, &r);
                }
                r.route(1);
            });
        }
        for (std::thread& t : batch) {
            t.join();
        }
    }
    const double after = median_set_priority(moved);
    std::printf("set_priority at 1,000 destinations, median: %.2f us before, %.2f us after %d threads routed and "
                "ended: %.2fx (goal <= 2x)\nrecords: %zu before, %zu after\n",
                before, after, threads, after / before, records_before, records());
    return after <= 2 * before ? 0 : 1;
}
