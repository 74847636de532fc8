// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Recorded histories of concurrent_router under routing threads and one
// writer: every call is explained by one published set, no older than the
// newest announced before it started nor than the one its thread saw last,
// and every element of a range by the same set. A router that reloaded the
// set per element of a range would fail it.
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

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
class ConcurrentHistory : public ::testing::Test {
};
TYPED_TEST_SUITE(ConcurrentHistory, ostrel_test::orders, ostrel_test::order_name);

TYPED_TEST(ConcurrentHistory, EveryElementFollowsOnePublishedSetAndNoThreadGoesBack)
{
    run_history_check<TypeParam>(1);
}

} // namespace
