// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_LOCK_HPP
#define OSTREL_DETAIL_LOCK_HPP

// The concurrent router's writers' lock, and the signal its reclaimer
// waits on.
//
// On POSIX systems they are the pthread mutex and condition variable that
// std::mutex and std::condition_variable wrap there: <mutex> and
// <condition_variable> bring <system_error>, <stdexcept> and <string>,
// which took half of the time that <ostrel/concurrent_router> added to a
// translation unit's compilation. Elsewhere they are the standard ones.
// Neither is ever used from a routing call.

#include <ostrel/detail/config.hpp>

#if defined(__unix__) || defined(__APPLE__)
#include <pthread.h>
#define OSTREL_POSIX_LOCK 1 // NOLINT(cppcoreguidelines-macro-usage)
#else
#include <condition_variable>
#include <mutex>
#define OSTREL_POSIX_LOCK 0 // NOLINT(cppcoreguidelines-macro-usage)
#endif

namespace ostrel::detail {

#if OSTREL_POSIX_LOCK

// A mutex with lock(), try_lock() and unlock(). The default attributes make
// a normal mutex, whose operations fail only on misuse (a lock taken twice,
// or released by another thread), which the code that uses it never does.
class writers_mutex {
public:
    writers_mutex() = default;
    writers_mutex(const writers_mutex&) = delete;
    writers_mutex& operator=(const writers_mutex&) = delete;
    ~writers_mutex() { pthread_mutex_destroy(&native); }

    void lock() noexcept { pthread_mutex_lock(&native); }
    bool try_lock() noexcept { return pthread_mutex_trylock(&native) == 0; }
    void unlock() noexcept { pthread_mutex_unlock(&native); }

private:
    friend class writers_signal;
    pthread_mutex_t native = PTHREAD_MUTEX_INITIALIZER;
};

#else

class writers_mutex {
public:
    void lock() noexcept { native.lock(); }
    bool try_lock() noexcept { return native.try_lock(); }
    void unlock() noexcept { native.unlock(); }

private:
    friend class writers_signal;
    std::mutex native;
};

#endif

// Holds a writers_mutex from construction (or, deferred, from lock()) to
// destruction, with unlock() and lock() in between: std::unique_lock's
// part that the router uses.
class writers_lock {
public:
    explicit writers_lock(writers_mutex& m) noexcept : mutex(m) { mutex.lock(); }
    struct deferred {};
    writers_lock(writers_mutex& m, deferred) noexcept : mutex(m), held(false) {}
    writers_lock(const writers_lock&) = delete;
    writers_lock& operator=(const writers_lock&) = delete;
    ~writers_lock()
    {
        if (held) {
            mutex.unlock();
        }
    }

    void lock() noexcept
    {
        mutex.lock();
        held = true;
    }
    bool try_lock() noexcept
    {
        held = mutex.try_lock();
        return held;
    }
    void unlock() noexcept
    {
        held = false;
        mutex.unlock();
    }

private:
    friend class writers_signal;
    writers_mutex& mutex;
    bool held = true;
};

// A condition variable over writers_lock: wait() releases the lock while it
// sleeps, and holds it again when it returns (also spuriously: callers wait
// in a loop on their condition).
class writers_signal {
public:
    writers_signal() = default;
    writers_signal(const writers_signal&) = delete;
    writers_signal& operator=(const writers_signal&) = delete;
#if OSTREL_POSIX_LOCK
    ~writers_signal()
    {
        pthread_cond_destroy(&native);
    }
    void wait(writers_lock& lock) noexcept
    {
        pthread_cond_wait(&native, &lock.mutex.native);
    }
    void notify_all() noexcept
    {
        pthread_cond_broadcast(&native);
    }

private:
    pthread_cond_t native = PTHREAD_COND_INITIALIZER;
#else
    ~writers_signal() = default;
    void wait(writers_lock& lock) noexcept
    {
        std::unique_lock<std::mutex> adopted(lock.mutex.native, std::adopt_lock);
        native.wait(adopted);
        adopted.release();
    }
    void notify_all() noexcept
    {
        native.notify_all();
    }

private:
    std::condition_variable native;
#endif
};

} // namespace ostrel::detail

#endif
