// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router as threads and processes end: threads that route from
// their own exit path, after the library handed their record back, and a
// child of fork() made while another thread was inside a walk. (A router
// with static storage duration is checked under valgrind by
// static_router.cpp.)
#include "watchdog.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ostrel_test::wait_for;

// How many per-thread records the library has made: the one piece of its
// inner state these tests read.
long records_made()
{
    long n = 0;
    for (const auto* r = ostrel::detail::domain.records.load(std::memory_order_acquire); r != nullptr; r = r->next) {
        ++n;
    }
    return n;
}

// ---- Routing from a thread's exit path ----

// Routes once more when the thread ends. Made before the thread's first
// routing call, it is destroyed after whatever that call set up for the
// thread's end.
struct routes_at_exit {
    ostrel::concurrent_router<int>* r = nullptr;
    routes_at_exit() = default;
    routes_at_exit(const routes_at_exit&) = delete;
    routes_at_exit& operator=(const routes_at_exit&) = delete;
    ~routes_at_exit()
    {
        if (r != nullptr) {
            r->route(2);
        }
    }
};

void thread_local_routes_last(ostrel::concurrent_router<int>& r)
{
    static thread_local routes_at_exit last;
    last.r = &r;
    r.route(1);
}

// pthread keys' destructors run after every thread_local destructor.
pthread_key_t exit_key;
void route_from_key(void* r)
{
    static_cast<ostrel::concurrent_router<int>*>(r)->route(2);
}
void key_routes_last(ostrel::concurrent_router<int>& r)
{
    pthread_setspecific(exit_key, &r);
    r.route(1);
}

TEST(ConcurrentExit, ThreadsThatRouteAsTheyEndLeaveNoRecordBehind)
{
    ASSERT_EQ(pthread_key_create(&exit_key, route_from_key), 0);
    struct way {
        const char* name;
        void (*body)(ostrel::concurrent_router<int>&);
    };
    for (const way& w : {way{"a thread_local destructor", thread_local_routes_last},
                         way{"a pthread key destructor", key_routes_last}}) {
        SCOPED_TRACE(w.name);
        ostrel::concurrent_router<int> r;
        std::atomic<int> routed{0};
        r.add_destination(
            [&](const int&) {
                ++routed;
                return true;
            },
            1);
        const long before = records_made();
        constexpr int threads = 256;
        for (int t = 0; t < threads; ++t) {
            std::thread(w.body, std::ref(r)).join();
        }
        EXPECT_EQ(routed.load(), 2 * threads);
        // One thread at a time: a record or two more at most, however many
        // threads have come and gone.
        EXPECT_LE(records_made() - before, 2);
    }
    pthread_key_delete(exit_key);
}

// ---- fork() during another thread's walk ----

// The child has only the thread that forked: the walk of the thread left
// behind never ends there, and must not hold up its disconnect_and_wait.
TEST(ConcurrentExit, AForkedChildDoesNotWaitForAWalkOfAThreadItDidNotInherit)
{
    const ostrel_test::watchdog dog(10s, "the fork scenario");
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    ostrel::concurrent_router<int> walked;
    walked.add_destination(
        [&](const int&) {
            inside = true;
            wait_for(release, 5s);
            return true;
        },
        1);
    ostrel::concurrent_router<int> other;
    const ostrel::connection c = other.add_destination([](const int&) { return false; }, 1);
    // The child answers through a pipe: its exit status is not its own
    // under a tool that checks the process as it ends (valgrind's leak check).
    int answer_pipe[2];
    ASSERT_EQ(pipe(answer_pipe), 0);
    std::thread walker([&] { walked.route(1); });
    EXPECT_TRUE(wait_for(inside, 5s));

    const pid_t child = fork();
    if (child == 0) {
        close(answer_pipe[0]);
        alarm(2); // a wait that never ends fails, by SIGALRM
        const char answer = c.disconnect_and_wait() ? 't' : 'f';
        (void)!write(answer_pipe[1], &answer, 1);
        _exit(0);
    }
    close(answer_pipe[1]);
    char answer = 0;
    ssize_t got = -1;
    do {
        got = read(answer_pipe[0], &answer, 1);
    } while (got == -1 && errno == EINTR);
    close(answer_pipe[0]);
    int status = 0;
    if (child != -1) {
        while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
        }
    }
    release = true;
    walker.join();
    ASSERT_NE(child, -1);
    if (got != 1) {
        ADD_FAILURE() << "in the child, disconnect_and_wait never returned: it waited for a walk of a thread that fork "
                         "did not copy (the child ended "
                      << (WIFSIGNALED(status) ? "by signal " + std::to_string(WTERMSIG(status)) : "otherwise") << ")";
    } else {
        EXPECT_EQ(answer, 't') << "the child's disconnect_and_wait returned false";
    }
}

} // namespace
