// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Routes from two threads through a concurrent_router, as a consumer that
// links ostrel::ostrel and nothing else would: the target must bring the
// threads that the router needs.
#include <ostrel/concurrent_router>

#include <atomic>
#include <iostream>
#include <thread>

bool concurrent_router_routes_from_two_threads()
{
    std::atomic<int> evens{0};
    std::atomic<int> others{0};
    ostrel::concurrent_router<int, ostrel::priority_order> r;
    const ostrel::connection c = r.add_destination(
        [&evens](const int& n) {
            if (n % 2 != 0) {
                return false;
            }
            ++evens;
            return true;
        },
        1);
    r.set_default([&others](const int&) { ++others; });

    const auto work = [&r] {
        for (int n = 0; n < 1000; ++n) {
            r.route(n);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();

    const bool waited = c.disconnect_and_wait();
    std::cout << "concurrent_router: " << evens << " evens, " << others << " others\n";
    return waited && evens == 1000 && others == 1000;
}
