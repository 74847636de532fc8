// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Routes from two threads at once while a third changes a priority, then
// disconnects a destination and frees what it used once no thread runs it.
#include <ostrel/concurrent_router>

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

int main()
{
    ostrel::concurrent_router<int, ostrel::priority_order> r;
    auto evens = std::make_unique<std::atomic<int>>(0);
    std::atomic<int> others{0};
    const ostrel::connection c = r.add_destination(
        [counter = evens.get()](const int& n) {
            if (n % 2 != 0) {
                return false;
            }
            ++*counter;
            return true;
        },
        2);
    r.set_default([&others](const int&) { ++others; });

    const auto work = [&r] {
        for (int n = 0; n < 1000; ++n) {
            r.route(n); // no lock: any number of threads at once
        }
    };
    std::thread a(work);
    std::thread b(work);
    c.set_priority(3); // a change from another thread, meanwhile
    a.join();
    b.join();

    if (!c.disconnect_and_wait()) { // outside a walk it waits: no thread runs it now, and none ever will
        return 1;
    }
    std::cout << *evens << " evens, " << others << " others\n";
    evens.reset(); // so what it used may go
    r.route(4);
    std::cout << "then 4 went to the default: " << others << " others\n";
}
