// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router on one thread, under both orders: the same order as
// router for any sequence of changes, every adding form, the outcomes of
// routing, listings with connections, the rules inside a walk (the walk
// keeps its set and its default), when removed copies are destroyed,
// disconnect_and_wait, exceptions, and destruction with destructors that
// call back.
#include "probe.hpp"
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

template <typename Order>
class ConcurrentRouter : public ::testing::Test {
protected:
    using router_type = ostrel::concurrent_router<int, Order>;
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};
TYPED_TEST_SUITE(ConcurrentRouter, orders, order_name);

// Both routers run the same random changes; after each, the listing and
// the destinations asked for an element that all refuse must agree.
TYPED_TEST(ConcurrentRouter, AsksInTheSameOrderAsRouterAfterAnyChanges)
{
    std::mt19937 random(17);
    for (int round = 0; round < 200; ++round) {
        journal plain_log;
        journal concurrent_log;
        ostrel::router<int, TypeParam> plain;
        typename TestFixture::router_type concurrent;
        std::vector<std::pair<ostrel::connection, ostrel::connection>> connections;
        for (int step = 0; step < 40; ++step) {
            const unsigned what = random() % 10;
            const auto priority = static_cast<std::uint32_t>(random() % 5);
            if (what < 5 || connections.empty()) {
                const int id = step + 1;
                connections.emplace_back(plain.add_destination(probe(id, accept_none, &plain_log), priority),
                                         concurrent.add_destination(probe(id, accept_none, &concurrent_log), priority));
            } else if (what < 7) {
                const auto& c = connections[random() % connections.size()];
                c.first.disconnect();
                c.second.disconnect();
                EXPECT_FALSE(c.second.connected());
            } else if (what < 9) {
                const auto& c = connections[random() % connections.size()];
                EXPECT_EQ(c.first.set_priority(priority), c.second.set_priority(priority));
            } else {
                plain.clear();
                concurrent.clear();
            }
            ASSERT_EQ(listing(plain), listing(concurrent)) << "round " << round << " step " << step;
            ASSERT_EQ(plain.size(), concurrent.size());
            plain_log.offers.clear();
            concurrent_log.offers.clear();
            EXPECT_FALSE(plain.route(step));
            EXPECT_FALSE(concurrent.route(step));
            ASSERT_EQ(plain_log.asked(), concurrent_log.asked()) << "round " << round << " step " << step;
        }
    }
}

struct move_only : ostrel::destination<int> {
    explicit move_only(std::unique_ptr<int> v_) : v(std::move(v_)) {}
    bool distribute(const int& e) override { return e == *v; }
    std::unique_ptr<int> v;
};

TYPED_TEST(ConcurrentRouter, AcceptsEveryAddingFormAndRejectsNullCallables)
{
    journal log;
    typename TestFixture::router_type r;
    const probe p(1, accept_only(1), &log);
    r.add_destination(p, 5);                                   // copy
    r.add_destination(move_only(std::make_unique<int>(2)), 4); // move
    r.template emplace_destination<probe>(3, 3, accept_only(3), &log);
    r.add_destination([](const int& e) { return e == 4; }, 2); // lambda
    bool (*const function)(const int&) = [](const int& e) { return e == 5; };
    r.add_destination(function, 1);
    EXPECT_EQ(r.size(), 5U);
    for (int e = 1; e <= 5; ++e) {
        EXPECT_TRUE(r.route(e)) << e;
    }
    EXPECT_FALSE(r.route(6));

    // Not all of them are probes: the listing is compared by priority.
    const auto priorities = [&r] {
        std::vector<std::uint32_t> out;
        r.for_each_destination([&](std::uint32_t p, const ostrel::destination<int>&) { out.push_back(p); });
        return out;
    };
    const std::vector<std::uint32_t> before = priorities();
    EXPECT_EQ(before, (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
    EXPECT_THROW(r.add_destination(std::function<bool(const int&)>(), 1), std::invalid_argument);
    EXPECT_THROW(r.add_destination(static_cast<bool (*)(const int&)>(nullptr), 1), std::invalid_argument);
    EXPECT_THROW(r.set_default(std::function<void(const int&)>()), std::invalid_argument);
    EXPECT_EQ(priorities(), before);
    EXPECT_FALSE(r.has_default());

    int defaulted = 0;
    r.set_default([&](const int&) { ++defaulted; }); // a default may return nothing
    EXPECT_TRUE(r.has_default());
    EXPECT_FALSE(r.route(7));
    EXPECT_EQ(defaulted, 1);
    r.template emplace_default<probe>(9, accept_all, &log);
    log.offers.clear();
    EXPECT_FALSE(r.route(8)); // the default's answer does not count
    EXPECT_EQ(defaulted, 1);
    EXPECT_EQ(log.asked(), (std::vector<int>{1, 3, 9}));
    r.reset_default();
    EXPECT_FALSE(r.has_default());
    log.offers.clear();
    r.route(8);
    EXPECT_EQ(log.asked(), (std::vector<int>{1, 3}));
}

TYPED_TEST(ConcurrentRouter, RoutesEachFormToTheFirstAcceptorThenTheDefault)
{
    journal log;
    typename TestFixture::router_type r;
    r.add_destination(probe(1, accept_only(1) | accept_only(3), &log), 2);
    r.add_destination(probe(2, accept_only(2) | accept_only(3), &log), 1);
    r.set_default(probe(0, accept_all, &log));
    const std::vector<int> elements{1, 2, 3, 4};
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 3U);
    EXPECT_EQ(log.offers, (trace{{1, 1}, {1, 2}, {2, 2}, {1, 3}, {1, 4}, {2, 4}, {0, 4}}));
    log.offers.clear();
    r.distribute(elements.begin() + 3);
    EXPECT_TRUE(r.route(2));
    EXPECT_EQ(log.offers, (trace{{1, 4}, {2, 4}, {0, 4}, {1, 2}, {2, 2}}));
    EXPECT_EQ(r.distribute(elements.begin(), elements.begin()), 0U);
    // The element reaches the destinations by reference.
    log.offers.clear();
    r.route(elements[1]);
    EXPECT_EQ(log.offers[0].address, &elements[1]);
}

TYPED_TEST(ConcurrentRouter, ListsDestinationsWithTheirConnections)
{
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none), 1);
    const ostrel::connection b = r.add_destination(probe(2, accept_none), 3);
    std::vector<ostrel::connection> listed;
    r.for_each_destination([&](std::uint32_t, const ostrel::destination<int>&, const ostrel::connection& c) {
        listed.push_back(c);
        // Takes no lock: the listing may change the router.
        c.set_priority(2);
    });
    EXPECT_EQ(listed, (std::vector<ostrel::connection>{b, a}));
    // Equal priorities: the order added, under both orders.
    EXPECT_EQ(listing(r), (std::vector<std::pair<int, std::uint32_t>>{{1, 2}, {2, 2}}));
}

TYPED_TEST(ConcurrentRouter, ScopedConnectionsDisconnectWhenTheyGo)
{
    journal log;
    typename TestFixture::router_type r;
    {
        const ostrel::scoped_connection scoped = r.add_destination(probe(1, accept_none, &log), 1);
        EXPECT_TRUE(scoped.connected());
        EXPECT_TRUE(scoped.set_priority(3));
    }
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(log.live, 0);
    ostrel::scoped_connection moved = r.add_destination(probe(2, accept_none, &log), 1);
    moved = r.add_destination(probe(3, accept_none, &log), 1); // the first goes
    EXPECT_EQ(listing(r), (std::vector<std::pair<int, std::uint32_t>>{{3, 1}}));
    EXPECT_TRUE(moved.disconnect_and_wait());
    EXPECT_EQ(log.live, 0);
}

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

TYPED_TEST(ConcurrentRouter, TheWalkInProgressKeepsItsSetAndItsDefault)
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

// The router's copies alone count: each journal sees one probe's copies.
TYPED_TEST(ConcurrentRouter, DestroysARemovedCopyOnceNoWalkCanReachIt)
{
    journal a_log;
    journal b_log;
    journal defaults;
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &a_log), 1);
    EXPECT_EQ(a_log.live, 1);
    a.disconnect(); // outside any walk, on the only thread: at once
    EXPECT_EQ(a_log.live, 0);

    ostrel::connection b;
    callback_reactor self_removal([&](int, int) {
        b.disconnect();
        EXPECT_EQ(b_log.live, 1); // never while a walk may run it
    });
    b = r.add_destination(probe(2, accept_none, &b_log, &self_removal), 1);
    r.route(0);
    EXPECT_EQ(b_log.live, 0); // retired inside the walk: freed as the walk ends

    r.set_default(probe(3, accept_none, &defaults));
    r.set_default(probe(4, accept_none, &defaults));
    EXPECT_EQ(defaults.live, 1);
    r.reset_default();
    EXPECT_EQ(defaults.live, 0);
}

TYPED_TEST(ConcurrentRouter, DisconnectAndWaitReturnsFalseOnlyInsideAWalk)
{
    journal log;
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &log), 1);
    EXPECT_TRUE(a.disconnect_and_wait());
    EXPECT_EQ(log.live, 0);
    EXPECT_TRUE(a.disconnect_and_wait()); // already gone
    EXPECT_TRUE(ostrel::connection().disconnect_and_wait());

    // Inside a walk of this router, or of another one: no waiting.
    typename TestFixture::router_type other;
    journal b_log;
    journal c_log;
    ostrel::connection b;
    ostrel::connection c;
    std::vector<bool> answers;
    callback_reactor inside(
        [&](int, int e) { answers.push_back(e == 0 ? b.disconnect_and_wait() : c.disconnect_and_wait()); });
    b = r.add_destination(probe(2, accept_none, &b_log, &inside), 1);
    c = other.add_destination(probe(3, accept_none, &c_log), 1);
    r.route(1);
    r.route(0);
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
    EXPECT_FALSE(b.connected());
    EXPECT_FALSE(c.connected());
    // Both were freed as the walk that retired them ended, in either router.
    EXPECT_EQ(b_log.live, 0);
    EXPECT_EQ(c_log.live, 0);
    EXPECT_TRUE(b.disconnect_and_wait());
    EXPECT_TRUE(c.disconnect_and_wait());

    // The single-threaded router disconnects and returns true outside a walk.
    journal d_log;
    ostrel::router<int, TypeParam> plain;
    const ostrel::connection d = plain.add_destination(probe(4, accept_none, &d_log), 1);
    EXPECT_TRUE(d.disconnect_and_wait());
    EXPECT_EQ(d_log.live, 0);
}

TYPED_TEST(ConcurrentRouter, ExceptionsFromDestinationsLeaveTheWalkAndTheRouterUsable)
{
    journal log;
    typename TestFixture::router_type r;
    const ostrel::connection thrower = r.add_destination(
        [](const int& e) -> bool {
            if (e == 0) {
                throw std::runtime_error("no");
            }
            return false;
        },
        2);
    r.add_destination(probe(1, accept_all, &log), 1);
    EXPECT_THROW(r.route(0), std::runtime_error);
    const std::vector<int> range{1, 0};
    EXPECT_THROW(r.distribute(range.begin(), range.end()), std::runtime_error);
    // Had the walk not ended, waiting would return false.
    EXPECT_TRUE(thrower.disconnect_and_wait());
    EXPECT_TRUE(r.route(0));
}

// A destination whose destructor runs a function: the destructors that a
// change runs, outside the writers' lock, may call back with any operation.
class on_destruction : public ostrel::destination<int> {
public:
    explicit on_destruction(std::function<void()> f_) : f(std::move(f_)) {}
    on_destruction(const on_destruction&) = delete;
    on_destruction& operator=(const on_destruction&) = delete;
    ~on_destruction() override { f(); }
    bool distribute(const int&) override { return false; }

private:
    std::function<void()> f;
};

TYPED_TEST(ConcurrentRouter, DestructorsThatAChangeRunsMayCallBackWithAnyOperation)
{
    using router_type = typename TestFixture::router_type;
    struct case_ {
        const char* name;
        std::function<void(router_type&, const ostrel::connection& other)> call_back;
        std::size_t size_after; // of the router, which held the doomed one and `other`
    };
    const std::vector<case_> cases{
        {"route", [](router_type& r, const ostrel::connection&) { r.route(1); }, 1},
        {"add", [](router_type& r, const ostrel::connection&) { r.add_destination(probe(9, accept_none), 1); }, 2},
        {"disconnect", [](router_type&, const ostrel::connection& o) { o.disconnect(); }, 0},
        {"disconnect_and_wait", [](router_type&, const ostrel::connection& o) { EXPECT_TRUE(o.disconnect_and_wait()); },
         0},
        {"set_priority", [](router_type&, const ostrel::connection& o) { EXPECT_TRUE(o.set_priority(7)); }, 1},
        {"clear", [](router_type& r, const ostrel::connection&) { r.clear(); }, 0},
        {"set_default", [](router_type& r, const ostrel::connection&) { r.set_default(probe(8, accept_none)); }, 1},
        {"reset_default", [](router_type& r, const ostrel::connection&) { r.reset_default(); }, 1},
        {"list", [](router_type& r, const ostrel::connection&) { EXPECT_EQ(listing(r).size(), 1U); }, 1},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.name);
        router_type r;
        const ostrel::connection other = r.add_destination(probe(1, accept_none), 1);
        bool ran = false;
        const ostrel::connection doomed = r.template emplace_destination<on_destruction>(2, [&] {
            c.call_back(r, other);
            ran = true;
        });
        doomed.disconnect(); // outside any walk: destroyed before it returns
        EXPECT_TRUE(ran);
        EXPECT_EQ(r.size(), c.size_after);
    }
}

TYPED_TEST(ConcurrentRouter, DestroysTheDefaultFirstThenTheDestinationsInOrderWhateverTheirDestructorsDo)
{
    journal log;
    std::vector<ostrel::connection> connections;
    {
        typename TestFixture::router_type r;
        // Each destructor calls back with another operation.
        struct calling_back : ostrel::destination<int> {
            calling_back(int id_, journal* log_, typename TestFixture::router_type* r_) : id(id_), log(log_), r(r_) {}
            calling_back(const calling_back&) = default;
            ~calling_back() override
            {
                log->destruction_order.push_back(id);
                switch (id) {
                case 1:
                    r->route(0);
                    break;
                case 2:
                    r->add_destination(probe(7, accept_none, log), 1);
                    break;
                case 3:
                    r->clear();
                    break;
                case 4:
                    r->set_default(probe(8, accept_none, log));
                    break;
                default:
                    r->reset_default();
                    break;
                }
            }
            bool distribute(const int&) override { return false; }
            int id;
            journal* log;
            typename TestFixture::router_type* r;
        };
        r.template emplace_default<calling_back>(5, &log, &r);
        for (int id = 1; id <= 4; ++id) {
            connections.push_back(
                r.template emplace_destination<calling_back>(static_cast<std::uint32_t>(10 - id), id, &log, &r));
        }
    }
    // The default, then the destinations in consultation order; what their
    // destructors added is destroyed before the router's destructor returns.
    std::vector<int> originals;
    for (const int id : log.destruction_order) {
        if (id <= 5) {
            originals.push_back(id);
        }
    }
    EXPECT_EQ(originals, (std::vector<int>{5, 1, 2, 3, 4}));
    EXPECT_EQ(log.destroyed(7), 2); // the temporary argument, then the copy
    EXPECT_EQ(log.destroyed(8), 2);
    EXPECT_EQ(log.live, 0);
    for (const ostrel::connection& c : connections) {
        EXPECT_FALSE(c.connected());
        EXPECT_FALSE(c.set_priority(1));
        c.disconnect();
        EXPECT_TRUE(c.disconnect_and_wait());
    }
}

} // namespace
