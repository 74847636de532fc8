// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A concurrent router with static storage duration, used from main and
// destroyed at exit, after the main thread's own end-of-thread work. Run
// under valgrind: nothing the library made may be left at exit, not even a
// block still reachable.
#include <ostrel/concurrent_router>

namespace {

ostrel::concurrent_router<int>& shared_router()
{
    static ostrel::concurrent_router<int> r;
    return r;
}

} // namespace

int main()
{
    ostrel::concurrent_router<int>& r = shared_router();
    const ostrel::connection evens = r.add_destination([](const int& n) { return n % 2 == 0; }, 1);
    r.set_default([](const int&) {});
    int taken = 0;
    for (int n = 0; n < 10; ++n) {
        taken += r.route(n) ? 1 : 0;
    }
    evens.disconnect();
    return taken == 5 && r.empty() ? 0 : 1;
}
