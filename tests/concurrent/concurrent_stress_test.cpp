// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router under several threads: recorded histories checked
// against the published sets, churn by writers and by destinations from
// inside walks, disconnect_and_wait followed by freeing what the destination
// refers to, two routers whose walks wait on each other, and connections
// used while the router is destroyed. Each runs for a bounded number of
// changes (well under a second in a plain build); the sanitizer builds
// judge them.
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// ---- History check ----------------------------------------------------

// What one routing thread saw of one element: the ids asked, in order.
struct offer_log {
    std::vector<std::pair<int, int>> asked; // (element, id)
};
thread_local offer_log* current_log = nullptr;

// Accepts an element when (element + id) % 5 == 0; defaults (ids from
// 100000) accept everything, which the router ignores.
class member : public ostrel::destination<int> {
public:
    explicit member(int id_) : id(id_) {}
    bool distribute(const int& e) override
    {
        current_log->asked.emplace_back(e, id);
        return id >= 100000 || accepts(e, id);
    }
    static bool accepts(int e, int id) { return (e + id) % 5 == 0; }

private:
    int id;
};

struct published {
    std::vector<int> order;
    int fallback = 0; // 0: none
};

// One routing call: the newest set announced before it started, its
// elements, what each was asked and what the call answered.
struct call_record {
    std::size_t announced;
    std::vector<int> elements;
    std::vector<std::vector<int>> asked;
    std::vector<bool> taken; // route's answer; for a range, whether the element's last ask accepted it
};

// Whether `asked` for element e, with the answer `taken`, is a prefix of
// `set`'s order ending at the acceptor, or the whole order then its default.
bool consistent(const published& set, int e, const std::vector<int>& asked, bool taken)
{
    std::size_t i = 0;
    for (; i < asked.size() && i < set.order.size(); ++i) {
        if (asked[i] != set.order[i]) {
            return false;
        }
        if (member::accepts(e, asked[i])) {
            return taken && i + 1 == asked.size();
        }
    }
    if (taken || i != set.order.size()) {
        return false;
    }
    return set.fallback == 0 ? asked.size() == i : asked.size() == i + 1 && asked[i] == set.fallback;
}

template <typename Order>
void run_history_check(unsigned seed)
{
    ostrel::concurrent_router<int, Order> r;
    std::vector<published> sets(1); // the empty router
    std::atomic<std::size_t> announced{0};
    std::atomic<bool> done{false};
    std::atomic<long> routed{0};
    std::atomic<int> started{0};

    constexpr int readers = 2;
    std::vector<std::vector<call_record>> histories(readers);
    std::vector<std::thread> threads;
    for (int t = 0; t < readers; ++t) {
        threads.emplace_back([&, t] {
            offer_log log;
            current_log = &log;
            ++started;
            std::vector<call_record>& history = histories[static_cast<std::size_t>(t)];
            for (int n = 0; !done.load(std::memory_order_acquire) && n < 100000; ++n) {
                call_record call;
                call.announced = announced.load(std::memory_order_acquire);
                log.asked.clear();
                if (n % 3 != 0) {
                    call.elements = {n};
                    call.taken = {r.route(n)};
                } else {
                    call.elements = {n, n + 1, n + 2, n + 3};
                    r.distribute(call.elements.begin(), call.elements.end());
                }
                call.asked.resize(call.elements.size());
                for (const auto& [e, id] : log.asked) {
                    call.asked[static_cast<std::size_t>(e - n)].push_back(id);
                }
                if (call.taken.empty()) {
                    for (std::size_t k = 0; k < call.elements.size(); ++k) {
                        const auto& a = call.asked[k];
                        call.taken.push_back(!a.empty() && a.back() < 100000 &&
                                             member::accepts(call.elements[k], a.back()));
                    }
                }
                history.push_back(std::move(call));
                routed.fetch_add(1, std::memory_order_relaxed);
            }
            current_log = nullptr;
        });
    }

    // The only writer: after each change it records the set it published.
    std::mt19937 random(seed);
    std::vector<ostrel::connection> connections;
    int next_id = 1;
    int next_default = 100000;
    int fallback = 0;
    // Once the readers run: at least 1,500 changes, and on until the readers
    // have made 30,000 calls between them, so that changes and calls overlap
    // whatever the scheduler does (valgrind runs one thread at a time).
    while (started.load() != readers) {
        std::this_thread::yield();
    }
    for (int change = 0; change < 1500 || (routed.load() < 30000 && change < 100000); ++change) {
        if (change % 16 == 0) {
            std::this_thread::yield();
        }
        const unsigned what = random() % 20;
        const auto priority = static_cast<std::uint32_t>(random() % 4);
        if (what < 8 && r.size() < 12) {
            connections.push_back(r.add_destination(member(next_id++), priority));
        } else if (what < 13 && !connections.empty()) {
            const std::size_t k = random() % connections.size();
            connections[k].disconnect();
            connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(k));
        } else if (what < 17 && !connections.empty()) {
            connections[random() % connections.size()].set_priority(priority);
        } else if (what < 18) {
            r.set_default(member(fallback = next_default++));
        } else if (what < 19) {
            r.reset_default();
            fallback = 0;
        } else {
            r.clear();
            connections.clear();
        }
        published set;
        set.fallback = fallback;
        r.for_each_destination([&](std::uint32_t, const ostrel::destination<int>& d) {
            // The id is not reachable from outside: route a probe element
            // through this one destination instead.
            offer_log probe_log;
            offer_log* const saved = current_log;
            current_log = &probe_log;
            const_cast<ostrel::destination<int>&>(d).distribute(
                -1); // NOLINT: member::distribute has no effect but the log
            current_log = saved;
            set.order.push_back(probe_log.asked.front().second);
        });
        sets.push_back(std::move(set));
        announced.store(sets.size() - 1, std::memory_order_release);
    }
    done = true;
    for (std::thread& t : threads) {
        t.join();
    }

    std::size_t calls = 0;
    for (int t = 0; t < readers; ++t) {
        std::size_t seen = 0; // a thread never sees an older set after a newer one
        for (const call_record& call : histories[static_cast<std::size_t>(t)]) {
            ++calls;
            std::size_t s = std::max(seen, call.announced);
            const auto fits = [&](const published& set) {
                for (std::size_t k = 0; k < call.elements.size(); ++k) {
                    if (!consistent(set, call.elements[k], call.asked[k], call.taken[k])) {
                        return false;
                    }
                }
                return true;
            };
            while (s < sets.size() && !fits(sets[s])) {
                ++s;
            }
            if (s == sets.size()) {
                std::ostringstream what;
                what << "thread " << t << ": no set from " << std::max(seen, call.announced)
                     << " on explains the call starting at element " << call.elements[0] << ", asked";
                for (const auto& a : call.asked) {
                    what << " [";
                    for (const int id : a) {
                        what << ' ' << id;
                    }
                    what << " ]";
                }
                FAIL() << what.str();
            }
            seen = s;
        }
    }
    EXPECT_GT(calls, 0U);
}

template <typename Order>
class Concurrently : public ::testing::Test {
};
TYPED_TEST_SUITE(Concurrently, ostrel_test::orders, ostrel_test::order_name);

TYPED_TEST(Concurrently, EveryElementFollowsOnePublishedSetAndNoThreadGoesBack)
{
    run_history_check<TypeParam>(1);
}

// ---- Churn --------------------------------------------------------------

std::atomic<long> live_destinations{0};

template <typename Order>
class churner : public ostrel::destination<int> {
public:
    using router_type = ostrel::concurrent_router<int, Order>;
    struct self_reference {
        std::mutex m;
        ostrel::connection c;
    };

    churner(router_type* r_, int id_, std::shared_ptr<self_reference> self_) : r(r_), id(id_), self(std::move(self_))
    {
        ++live_destinations;
    }
    churner(const churner& other) : ostrel::destination<int>(other), r(other.r), id(other.id), self(other.self)
    {
        ++live_destinations;
    }
    churner& operator=(const churner&) = delete;
    ~churner() override { --live_destinations; }

    bool distribute(const int& e) override
    {
        // From inside the walk: changes of every kind, now and then.
        switch ((e + id) % 101) {
        case 0:
            if (r->size() < 32) { // each addition may add more: bounded, whatever the scheduling
                r->add_destination(churner(r, id + 1, std::make_shared<self_reference>()), 3);
            }
            break;
        case 1:
            own().disconnect();
            break;
        case 2:
            own().set_priority(static_cast<std::uint32_t>(e % 4));
            break;
        case 3:
            r->set_default(churner(r, -id, nullptr));
            break;
        case 4: {
            // Inside a walk it never waits (an inert connection has nothing to wait for).
            const ostrel::connection c = own();
            EXPECT_TRUE(!c.disconnect_and_wait() || c == ostrel::connection());
            break;
        }
        case 5:
            (void)r->size();
            break;
        default:
            break;
        }
        return e % 7 == id % 7;
    }

private:
    ostrel::connection own() const
    {
        if (self == nullptr) {
            return {};
        }
        const std::lock_guard<std::mutex> lock(self->m);
        return self->c;
    }

    router_type* r;
    int id;
    std::shared_ptr<self_reference> self;
};

TYPED_TEST(Concurrently, WritersAndDestinationsChangeTheRouterWhileThreadsRoute)
{
    using router_type = ostrel::concurrent_router<int, TypeParam>;
    using self_reference = typename churner<TypeParam>::self_reference;
    {
        router_type r;
        std::atomic<bool> done{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                std::vector<int> range(8);
                for (int n = 0; !done.load(std::memory_order_relaxed); ++n) {
                    if (t == 0) {
                        r.route(n);
                    } else {
                        for (int& e : range) {
                            e = n++;
                        }
                        r.distribute(range.begin(), range.end());
                    }
                }
            });
        }
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w) {
            writers.emplace_back([&, w] {
                std::mt19937 random(static_cast<unsigned>(w) + 7);
                std::vector<ostrel::connection> mine;
                // 600 changes and on for 300 ms at least (up to 20,000
                // changes), but never past 3 s (valgrind runs one thread at
                // a time, and each disconnect_and_wait waits for the others).
                const auto start = std::chrono::steady_clock::now();
                const auto until = start + std::chrono::milliseconds(300);
                const auto cutoff = start + std::chrono::seconds(3);
                for (int change = 0;; ++change) {
                    const auto now = std::chrono::steady_clock::now();
                    if (now > cutoff || (change >= 600 && (now >= until || change >= 20000))) {
                        break;
                    }
                    const unsigned what = random() % 16;
                    if (what < 6 || mine.empty()) {
                        auto self = std::make_shared<self_reference>();
                        const ostrel::connection c =
                            r.add_destination(churner<TypeParam>(&r, static_cast<int>(random() % 1000), self),
                                              static_cast<std::uint32_t>(random() % 4));
                        {
                            const std::lock_guard<std::mutex> lock(self->m);
                            self->c = c;
                        }
                        mine.push_back(c);
                    } else if (what < 9) {
                        mine[random() % mine.size()].disconnect();
                    } else if (what < 11) {
                        EXPECT_TRUE(mine[random() % mine.size()].disconnect_and_wait());
                    } else if (what < 13) {
                        mine[random() % mine.size()].set_priority(static_cast<std::uint32_t>(random() % 4));
                    } else if (what < 14) {
                        r.set_default(churner<TypeParam>(&r, 5000 + change, nullptr));
                    } else if (what < 15) {
                        r.reset_default();
                    } else {
                        r.clear();
                        mine.clear();
                    }
                }
            });
        }
        for (std::thread& w : writers) {
            w.join();
        }
        done = true;
        for (std::thread& t : threads) {
            t.join();
        }
    }
    EXPECT_EQ(live_destinations.load(), 0);
}

// ---- disconnect_and_wait, then free -----------------------------------

// Reads the state it refers to when asked and when destroyed: if either
// happened after the state was freed, the sanitizers would say so.
class borrower : public ostrel::destination<int> {
public:
    explicit borrower(std::atomic<int>* state_) : state(state_) {}
    borrower(const borrower&) = default;
    ~borrower() override { state->fetch_add(1000); }
    bool distribute(const int&) override
    {
        state->fetch_add(1);
        return false;
    }

private:
    std::atomic<int>* state;
};

TYPED_TEST(Concurrently, AfterDisconnectAndWaitTheDestinationsStateMayBeFreed)
{
    ostrel::concurrent_router<int, TypeParam> r;
    r.set_default([](const int&) {});
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            for (int n = 0; !done.load(std::memory_order_relaxed); ++n) {
                r.route(n);
            }
        });
    }
    for (int k = 0; k < 100; ++k) {
        auto* const state = new std::atomic<int>(0);
        const ostrel::connection c = r.add_destination(borrower(state), static_cast<std::uint32_t>(k % 3));
        std::this_thread::sleep_for(std::chrono::microseconds(k % 50));
        ASSERT_TRUE(c.disconnect_and_wait());
        EXPECT_GE(state->load(), 1000); // its copy is already destroyed
        delete state;
    }
    done = true;
    for (std::thread& t : threads) {
        t.join();
    }
}

// ---- Two routers whose walks wait on each other ------------------------

TYPED_TEST(Concurrently, WalksOfTwoRoutersThatWaitOnEachOtherDoNotDeadlock)
{
    using router_type = ostrel::concurrent_router<int, TypeParam>;
    router_type a;
    router_type b;
    std::mutex m;
    ostrel::connection in_a;
    ostrel::connection in_b;
    std::atomic<int> waited_inside{0};
    const auto waiter = [&](const ostrel::connection* other) {
        return [&, other](const int&) {
            ostrel::connection c;
            {
                const std::lock_guard<std::mutex> lock(m);
                c = *other;
            }
            if (!c.disconnect_and_wait()) {
                ++waited_inside;
            }
            return false;
        };
    };
    std::vector<std::thread> threads;
    for (router_type* r : {&a, &b}) {
        threads.emplace_back([&, r] {
            for (int n = 0; n < 300; ++n) {
                {
                    const std::lock_guard<std::mutex> lock(m);
                    if (r == &a) {
                        in_a = a.add_destination(waiter(&in_b), 1);
                    } else {
                        in_b = b.add_destination(waiter(&in_a), 1);
                    }
                }
                r->route(n);
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_GT(waited_inside.load(), 0);
}

// ---- Connections while the router is destroyed ---------------------------

TYPED_TEST(Concurrently, ConnectionsMayBeUsedWhileTheRouterIsDestroyed)
{
    for (int round = 0; round < 20; ++round) {
        auto r = std::make_unique<ostrel::concurrent_router<int, TypeParam>>();
        std::vector<ostrel::connection> connections;
        for (int k = 0; k < 50; ++k) {
            connections.push_back(r->add_destination([](const int&) { return false; }, static_cast<std::uint32_t>(k)));
        }
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                for (int n = 0; n < 200; ++n) {
                    const ostrel::connection c = connections[static_cast<std::size_t>(n + t) % connections.size()];
                    (void)c.connected();
                    c.set_priority(static_cast<std::uint32_t>(n));
                    if (n % 10 == t) {
                        c.disconnect();
                    }
                    if (n % 25 == 0) {
                        EXPECT_TRUE(c.disconnect_and_wait());
                    }
                }
            });
        }
        go = true;
        r.reset();
        for (std::thread& t : threads) {
            t.join();
        }
        for (const ostrel::connection& c : connections) {
            EXPECT_FALSE(c.connected());
            EXPECT_FALSE(c.set_priority(1));
        }
    }
}

} // namespace
