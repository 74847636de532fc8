// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router's rules inside a walk, where they differ from router's:
// the walk keeps the set and the default it started with, to the end of a
// range, while changes made from inside it are published at once; the
// listing is a walk too, and may change the router; a copy removed inside a
// walk is destroyed as that walk ends, never while it may still run it. A
// block begun or ended on another thread is a change like the others: the
// walk in progress keeps its set.
#include "probe.hpp"
#include "typed_orders.hpp"
#include "watchdog.hpp"

#include <ostrel/concurrent_router>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

template <typename Order>
class ConcurrentWalks : public ::testing::Test {
protected:
    using router_type = ostrel::concurrent_router<int, Order>;
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};
TYPED_TEST_SUITE(ConcurrentWalks, orders, order_name);

// A destination that runs a function on each offer.
class hook : public ostrel::destination<int> {
public:
    hook(int id_, bool accepts_, std::vector<int>* asked_, std::function<void(int)> f_ = {})
        : id(id_), accepts(accepts_), asked(asked_), f(std::move(f_))
    {
    }
    bool distribute(const int& e) override
    {
        asked->push_back(id);
        if (f) {
            f(e);
        }
        return accepts;
    }

private:
    int id;
    bool accepts;
    std::vector<int>* asked;
    std::function<void(int)> f;
};

TYPED_TEST(ConcurrentWalks, TheWalkInProgressKeepsItsSetAndItsDefault)
{
    std::vector<int> asked;
    typename TestFixture::router_type r;
    ostrel::connection later;
    r.add_destination(hook(1, false, &asked,
                           [&](int e) {
                               if (e == 0) {
                                   later.disconnect();
                                   r.add_destination(hook(3, false, &asked), 9);
                                   r.set_default(hook(5, true, &asked));
                               }
                           }),
                      2);
    later = r.add_destination(hook(2, false, &asked), 1);
    r.set_default(hook(4, true, &asked));
    EXPECT_FALSE(r.route(0));
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 4})); // its own set, to the end
    asked.clear();
    EXPECT_FALSE(r.route(1));
    EXPECT_EQ(asked, (std::vector<int>{3, 1, 5})); // the next call sees every change
    // A range is one walk: the rest of it keeps the set it started with.
    asked.clear();
    ostrel::connection first_added;
    r.clear();
    r.reset_default();
    first_added = r.add_destination(hook(6, false, &asked,
                                         [&](int e) {
                                             if (e == 10) {
                                                 first_added.disconnect();
                                             }
                                         }),
                                    1);
    const std::vector<int> range{10, 11};
    EXPECT_EQ(r.distribute(range.begin(), range.end()), 0U);
    EXPECT_EQ(asked, (std::vector<int>{6, 6}));
    EXPECT_FALSE(first_added.connected());
    EXPECT_TRUE(r.empty());
}

TYPED_TEST(ConcurrentWalks, TheListingIsAWalkAndMayChangeTheRouter)
{
    journal log;
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &log), 1);
    const ostrel::connection b = r.add_destination(probe(2, accept_none, &log), 3);
    std::vector<std::pair<ostrel::connection, std::uint32_t>> listed;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>&, const ostrel::connection& c) {
        listed.emplace_back(c, priority);
        // Takes no lock: each change is published at once, and the listing
        // goes on over the set it started with.
        EXPECT_TRUE(c.set_priority(2));
        r.add_destination(probe(3, accept_none, &log), 9);
    });
    EXPECT_EQ(listed, (std::vector<std::pair<ostrel::connection, std::uint32_t>>{{b, 3}, {a, 1}}));
    // Equal priorities: the order added, so the two added last come first.
    EXPECT_EQ(listing(r), (std::vector<std::pair<int, std::uint32_t>>{{3, 9}, {3, 9}, {1, 2}, {2, 2}}));
}

TYPED_TEST(ConcurrentWalks, ACopyRemovedInsideAWalkIsDestroyedAsThatWalkEnds)
{
    journal log;
    typename TestFixture::router_type r;
    ostrel::connection self;
    callback_reactor self_removal([&](int, int e) {
        if (e == 0) {
            self.disconnect();
            EXPECT_EQ(log.live, 1) << "never while a walk may run it";
            r.route(1); // a nested walk ends; the outermost one still runs it
            EXPECT_EQ(log.live, 1);
        }
    });
    self = r.add_destination(probe(2, accept_none, &log, &self_removal), 1);
    r.route(0);
    EXPECT_EQ(log.live, 0) << "retired inside the walk: freed as the walk ended";
    EXPECT_FALSE(self.connected());
}

// Offers recorded from any thread, as (destination, element).
struct shared_offers {
    std::mutex m;
    std::vector<std::pair<int, int>> offers;

    std::vector<int> asked_for(int element)
    {
        const std::lock_guard<std::mutex> lock(m);
        std::vector<int> out;
        for (const auto& [id, e] : offers) {
            if (e == element) {
                out.push_back(id);
            }
        }
        return out;
    }
};

// Records its offers; given flags, it stops its walk at element 100 until
// told to go on.
class gated : public ostrel::destination<int> {
public:
    gated(int id_, shared_offers* log_, std::atomic<bool>* inside_ = nullptr, std::atomic<bool>* go_ = nullptr)
        : id(id_), log(log_), inside(inside_), go(go_)
    {
    }
    bool distribute(const int& e) override
    {
        {
            const std::lock_guard<std::mutex> lock(log->m);
            log->offers.emplace_back(id, e);
        }
        if (inside != nullptr && e == 100) {
            inside->store(true, std::memory_order_release); // pairs with wait_for's acquire load
            EXPECT_TRUE(wait_for(*go, std::chrono::seconds(10)));
        }
        return false;
    }

private:
    int id;
    shared_offers* log;
    std::atomic<bool>* inside;
    std::atomic<bool>* go;
};

TYPED_TEST(ConcurrentWalks, AWalkOnAnotherThreadKeepsItsSetWhenABlockBeginsOrEnds)
{
    for (const bool begins : {true, false}) {
        SCOPED_TRACE(begins ? "a block begins" : "a block ends");
        const watchdog limit(std::chrono::seconds(20), "the walk kept open across a block");
        shared_offers log;
        std::atomic<bool> inside{false};
        std::atomic<bool> go{false};
        typename TestFixture::router_type r;
        r.add_destination(gated(1, &log, &inside, &go), 3);
        const ostrel::connection b = r.add_destination(gated(2, &log), 2);
        r.add_destination(gated(3, &log), 1);
        ostrel::scoped_block block;
        if (!begins) {
            block = ostrel::scoped_block(b);
        }
        std::thread walker([&] { r.route(100); });
        EXPECT_TRUE(wait_for(inside, std::chrono::seconds(10)));
        if (begins) {
            block = ostrel::scoped_block(b);
        } else {
            block.unblock();
        }
        r.route(1);                                // starts after the change: sees it
        go.store(true, std::memory_order_release); // pairs with wait_for's acquire load
        walker.join();
        const std::vector<int> all{1, 2, 3};
        const std::vector<int> without_b{1, 3};
        EXPECT_EQ(log.asked_for(100), begins ? all : without_b) << "the walk in progress keeps its set";
        EXPECT_EQ(log.asked_for(1), begins ? without_b : all);
        EXPECT_EQ(b.blocked(), begins);
    }
}

} // namespace
