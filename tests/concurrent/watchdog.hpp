// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Bounds for the concurrent tests that could hang: a watchdog that ends the
// process when a scope outlives its limit (a deadlock fails the test instead
// of stalling the run), and a bounded wait for a flag.
#ifndef OSTREL_TEST_WATCHDOG_HPP
#define OSTREL_TEST_WATCHDOG_HPP

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ostrel_test {

/// Aborts the process, naming `what`, unless destroyed within `limit`.
class watchdog {
public:
    watchdog(std::chrono::milliseconds limit, const char* what)
        : guard([this, limit, what] {
              std::unique_lock<std::mutex> lock(m);
              if (!cv.wait_for(lock, limit, [this] { return done; })) {
                  std::fprintf(stderr, "watchdog: %s did not finish within %lld ms\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_one();
        guard.join();
    }
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

private:
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread guard; // last: starts once the rest is built
};

/// Waits until `flag` is true or `limit` has passed; returns the flag.
inline bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag.load(std::memory_order_acquire)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

} // namespace ostrel_test

#endif
