// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// concurrent_router when memory runs out, under both orders: every change
// swept with each of its allocations failing in turn. A change that can
// throw leaves the router as it was; disconnect, clear and reset_default
// still take effect; set_priority changes nothing and says so; a block
// still takes effect, and the end of one shows from the next change that
// publishes. Nothing leaks. Routing, handing elements over included,
// allocates nothing once a thread has its record.
#include "counting_new.hpp"
#include "probe.hpp"
#include "sweep.hpp"
#include "typed_orders.hpp"

#include <ostrel/concurrent_router>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

template <typename Order>
class ConcurrentAllocation : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};
TYPED_TEST_SUITE(ConcurrentAllocation, orders, order_name);

// What routing shows of a router: the ids asked for an element that all
// refuse, the default's included.
template <typename R>
std::vector<int> asked(R& r, journal& log)
{
    log.offers.clear();
    r.route(0);
    return log.asked();
}

// An owning destination among ints, which are never handed over: routed
// by const reference, it is offered look(), which refuses.
class owner_of_ints : public ostrel::owning_destination<int> {
public:
    bool take(int&) override { return true; }
    bool look(const int&) override { return false; }

private:
    std::vector<int> ballast = std::vector<int>(4, 0); // its copy allocates too
};

// A router in one of the states a change meets: empty, or with four
// destinations (and a default), two of them re-prioritised.
template <typename Order>
struct fixture {
    journal log;
    ostrel::concurrent_router<int, Order> r;
    std::vector<ostrel::connection> connections;

    explicit fixture(bool filled)
    {
        log.reserve(64);
        if (filled) {
            for (int id = 1; id <= 4; ++id) {
                connections.push_back(
                    r.add_destination(probe(id, accept_none, &log), static_cast<std::uint32_t>(id % 3)));
            }
            connections[0].set_priority(5);
            connections[3].set_priority(0);
            r.set_default(probe(9, accept_none, &log));
        }
    }
};

template <typename Order>
void sweep_throwing_change(const std::string& name, const std::function<void(fixture<Order>&)>& op)
{
    for (const bool filled : {false, true}) {
        sweep_allocation_failures(name + (filled ? " on a filled router" : " on an empty router"), [&](std::size_t n) {
            fixture<Order> f(filled);
            const auto before = listing(f.r);
            const auto before_asked = asked(f.r, f.log);
            const bool had_default = f.r.has_default();
            const long live = f.log.live;
            const outcome result = fail_at(n, [&] { op(f); });
            if (result == outcome::failed) {
                EXPECT_EQ(listing(f.r), before);
                EXPECT_EQ(asked(f.r, f.log), before_asked);
                EXPECT_EQ(f.r.has_default(), had_default);
                EXPECT_EQ(f.r.size(), before.size());
                EXPECT_EQ(f.log.live, live);
            }
            return result;
        });
    }
}

TYPED_TEST(ConcurrentAllocation, AChangeThatThrowsLeavesTheRouterAsItWas)
{
    using F = fixture<TypeParam>;
    sweep_throwing_change<TypeParam>("add_destination(const&)",
                                     [](F& f) { f.r.add_destination(probe(7, accept_none, &f.log), 1); });
    sweep_throwing_change<TypeParam>("add_destination(&&) of a lambda",
                                     [](F& f) { f.r.add_destination([](const int&) { return false; }, 2); });
    sweep_throwing_change<TypeParam>(
        "emplace_destination", [](F& f) { f.r.template emplace_destination<heavy_probe>(3, 7, accept_none, &f.log); });
    sweep_throwing_change<TypeParam>("set_default", [](F& f) { f.r.set_default(probe(8, accept_none, &f.log)); });
    sweep_throwing_change<TypeParam>("emplace_default",
                                     [](F& f) { f.r.template emplace_default<heavy_probe>(8, accept_none, &f.log); });
    sweep_throwing_change<TypeParam>("add_destination(&&) of an owning destination",
                                     [](F& f) { f.r.add_destination(owner_of_ints(), 2); });
    sweep_throwing_change<TypeParam>("emplace_destination of an owning destination",
                                     [](F& f) { f.r.template emplace_destination<owner_of_ints>(2); });
    sweep_throwing_change<TypeParam>("set_default(&&) of an owning default",
                                     [](F& f) { f.r.set_default(owner_of_ints()); });
}

// Adding a taker to a router of move-only elements: a failure leaves it as
// it was, and the elements go where they went before.
TYPED_TEST(ConcurrentAllocation, AFailedAdditionOfATakerLeavesARouterOfMoveOnlyElementsAsItWas)
{
    using job = std::unique_ptr<int>;
    for (const bool as_default : {false, true}) {
        sweep_allocation_failures(as_default ? "set_default of a taker" : "add_destination of a taker",
                                  [&](std::size_t n) {
                                      std::vector<job> kept;
                                      kept.reserve(8);
                                      ostrel::concurrent_router<job, TypeParam> r;
                                      const auto taker = [&kept](job& j) {
                                          kept.push_back(std::move(j));
                                          return true;
                                      };
                                      r.add_destination([](const job& j) { return *j == 1; }, 2);
                                      (void)r.route(std::make_unique<int>(0)); // the thread's record
                                      const outcome result = fail_at(n, [&] {
                                          if (as_default) {
                                              r.set_default(taker);
                                          } else {
                                              r.add_destination(taker, 1);
                                          }
                                      });
                                      job one = std::make_unique<int>(1);
                                      job two = std::make_unique<int>(2);
                                      EXPECT_TRUE(r.route(std::move(one)));
                                      EXPECT_NE(one, nullptr) << "accepted by a destination that only looks";
                                      const bool added = result != outcome::failed;
                                      EXPECT_EQ(r.route(std::move(two)), added);
                                      EXPECT_EQ(two == nullptr, added);
                                      EXPECT_EQ(r.size(), added && !as_default ? 2U : 1U);
                                      EXPECT_EQ(r.has_default(), added && as_default);
                                      return result;
                                  });
    }
}

// The changes that cannot throw: with their allocation failing they still
// take effect (set_priority excepted), and the next change publishes the
// router's true order.
TYPED_TEST(ConcurrentAllocation, ChangesThatCannotThrowStillTakeEffect)
{
    using F = fixture<TypeParam>;
    struct case_ {
        const char* name;
        std::function<bool(F&)> op; // returns whether it took effect
        std::function<void(ostrel::router<int, TypeParam>&, std::vector<ostrel::connection>&)> model;
    };
    const std::vector<case_> cases{
        {"disconnect",
         [](F& f) {
             f.connections[1].disconnect();
             return true;
         },
         [](auto&, auto& c) { c[1].disconnect(); }},
        {"clear",
         [](F& f) {
             f.r.clear();
             return true;
         },
         [](auto& r, auto&) { r.clear(); }},
        {"reset_default",
         [](F& f) {
             f.r.reset_default();
             return true;
         },
         [](auto& r, auto&) { r.reset_default(); }},
        {"set_priority", [](F& f) { return f.connections[2].set_priority(9); },
         [](auto&, auto& c) { c[2].set_priority(9); }},
    };
    for (const case_& c : cases) {
        sweep_allocation_failures(c.name, [&](std::size_t n) {
            F f(true);
            journal model_log;
            ostrel::router<int, TypeParam> model;
            std::vector<ostrel::connection> model_connections;
            for (int id = 1; id <= 4; ++id) {
                model_connections.push_back(
                    model.add_destination(probe(id, accept_none, &model_log), static_cast<std::uint32_t>(id % 3)));
            }
            model_connections[0].set_priority(5);
            model_connections[3].set_priority(0);
            model.set_default(probe(9, accept_none, &model_log));
            (void)asked(f.r, f.log); // the thread's record exists before the sweep
            const auto before = asked(f.r, f.log);
            bool effect = false;
            arm_failure(n);
            effect = c.op(f);
            const bool fired = failure_fired();
            disarm_failure();
            if (effect) {
                c.model(model, model_connections);
            }
            const std::vector<int> expected = asked(model, model_log);
            // Routing after the change never asks what it removed, in
            // whatever order it asks the rest.
            std::vector<int> seen = asked(f.r, f.log);
            std::vector<int> sorted_seen = seen;
            std::vector<int> sorted_expected = expected;
            std::sort(sorted_seen.begin(), sorted_seen.end());
            std::sort(sorted_expected.begin(), sorted_expected.end());
            EXPECT_EQ(sorted_seen, sorted_expected);
            EXPECT_EQ(listing(f.r), listing(model));
            EXPECT_EQ(f.r.size(), model.size());
            EXPECT_EQ(f.r.has_default(), model.has_default());
            if (!effect) {
                EXPECT_EQ(seen, before);
            }
            // The next change publishes the true order.
            f.r.add_destination(probe(20, accept_none, &f.log), 1);
            model.add_destination(probe(20, accept_none, &model_log), 1);
            EXPECT_EQ(asked(f.r, f.log), asked(model, model_log));
            return fired ? outcome::failed : outcome::completed;
        });
    }
}

// A block, and its end, allocate the new set and nothing else. Without it,
// a block still takes its destination out at once, and the end of a block
// is recorded at once and shows from the next change that publishes.
TYPED_TEST(ConcurrentAllocation, BlocksNeverThrowAndAllocateAtMostTheNewSet)
{
    // The fixture asks 1 2 3 4, then its default 9, under both orders, and
    // 1 3 4 without 2; an addition of 20 at priority 0 comes after 4.
    const std::vector<int> all{1, 2, 3, 4, 9};
    const std::vector<int> without_2{1, 3, 4, 9};
    for (const bool begins : {true, false}) {
        sweep_allocation_failures(begins ? "a block begins" : "a block ends", [&](std::size_t n) {
            fixture<TypeParam> f(true);
            ostrel::connection& c = f.connections[1];
            ostrel::scoped_block block;
            if (!begins) {
                block = ostrel::scoped_block(c);
            }
            (void)asked(f.r, f.log); // the thread's record exists before the sweep
            bool fired = false;
            const std::size_t made = allocations_during([&] {
                arm_failure(n);
                if (begins) {
                    block = ostrel::scoped_block(c);
                } else {
                    block.unblock();
                }
                fired = failure_fired();
                disarm_failure();
            });
            EXPECT_LE(made, 1U);
            EXPECT_EQ(c.blocked(), begins);
            EXPECT_EQ(asked(f.r, f.log), begins || fired ? without_2 : all);
            EXPECT_EQ(f.r.size(), 4U);
            f.r.add_destination(probe(20, accept_none, &f.log), 0);
            EXPECT_EQ(asked(f.r, f.log),
                      begins ? (std::vector<int>{1, 3, 4, 20, 9}) : (std::vector<int>{1, 2, 3, 4, 20, 9}))
                << "the next change publishes the true order";
            return fired ? outcome::failed : outcome::completed;
        });
    }
}

// Every change publishes a new set. Made only from inside walks, they are
// freed by the walks that made them, as each ends: memory stays flat.
TYPED_TEST(ConcurrentAllocation, ChangesMadeOnlyInsideWalksDoNotPileUp)
{
    ostrel::concurrent_router<int, TypeParam> r;
    for (std::uint32_t p = 1; p <= 8; ++p) {
        r.add_destination(probe(static_cast<int>(p), accept_none), p);
    }
    ostrel::connection self;
    callback_reactor climb([&](int, int e) { self.set_priority(static_cast<std::uint32_t>(e % 16)); });
    self = r.add_destination(probe(9, accept_none, nullptr, &climb), 4);
    r.route(0);
    const std::ptrdiff_t before = live_blocks();
    for (int e = 1; e < 2000; ++e) {
        r.route(e);
    }
    EXPECT_LE(live_blocks() - before, 1);
}

TYPED_TEST(ConcurrentAllocation, RoutingAllocatesNothingOnceTheThreadHasItsRecord)
{
    journal log;
    log.reserve(4096);
    ostrel::concurrent_router<int, TypeParam> r;
    r.add_destination(probe(1, accept_only(1), &log), 2);
    r.add_destination(probe(2, accept_only(2), &log), 1);
    r.set_default(probe(0, accept_all, &log));
    std::thread fresh([&] {
        // The first call on a thread makes its record; when that fails, the
        // call throws before routing anything.
        // (A record left by an earlier thread is recycled instead.)
        if (fail_at(1, [&] { r.route(1); }) == outcome::failed) {
            EXPECT_TRUE(log.offers.empty());
        }
        r.route(1);
        const std::vector<int> elements{1, 2, 3, 4, 5, 6};
        EXPECT_EQ(allocations_during([&] {
                      for (int e : elements) {
                          r.route(e);
                      }
                      r.distribute(elements.begin(), elements.end());
                      r.distribute(elements.begin());
                      r.for_each_destination([](std::uint32_t, const ostrel::destination<int>&) {});
                  }),
                  0U);
    });
    fresh.join();
}

TYPED_TEST(ConcurrentAllocation, HandingElementsOverAllocatesNothingOnceTheThreadHasItsRecord)
{
    using job = std::unique_ptr<int>;
    std::vector<job> kept;
    kept.reserve(64);
    ostrel::concurrent_router<job, TypeParam> r;
    r.add_destination([](const job& j) { return *j % 3 == 0; }, 3);
    r.add_destination(
        [&kept](job& j) {
            if (*j % 3 != 1) {
                return false;
            }
            kept.push_back(std::move(j));
            return true;
        },
        2);
    r.set_default([&kept](job&& j) { kept.push_back(std::move(j)); });
    std::vector<job> elements;
    for (int i = 0; i < 48; ++i) {
        elements.push_back(std::make_unique<int>(i));
    }
    (void)r.route(std::make_unique<int>(3)); // the thread's record
    std::size_t had = 0;
    EXPECT_EQ(allocations_during([&] {
                  for (std::size_t i = 0; i < 8; ++i) {
                      had += r.route(std::move(elements[i])) ? 1 : 0;
                  }
                  r.distribute(std::make_move_iterator(elements.begin() + 8));
                  had += 1;
                  had += r.distribute(std::make_move_iterator(elements.begin() + 9),
                                      std::make_move_iterator(elements.end()));
              }),
              0U);
    EXPECT_EQ(had, 48U);
    EXPECT_EQ(kept.size(), 32U) << "the multiples of 3 stay with the caller";
}

// ---- A thread's first call with no memory left ----

// A router of three destinations (ids 1 to 3, asked 3, 2, 1) and a default
// (id 9), made on the test's thread.
struct first_call_subject {
    journal log;
    std::unique_ptr<ostrel::concurrent_router<int, ostrel::priority_order>> r;
    std::vector<ostrel::connection> connections;
    ostrel::scoped_block block;
    bool answer = false; // what the call returned, for those that answer

    first_call_subject() : r(std::make_unique<ostrel::concurrent_router<int, ostrel::priority_order>>())
    {
        log.reserve(64);
        for (int id = 1; id <= 3; ++id) {
            connections.push_back(r->add_destination(probe(id, accept_none, &log), static_cast<std::uint32_t>(id)));
        }
        r->set_default(probe(9, accept_none, &log));
    }

    std::vector<int> asked()
    {
        log.offers.clear();
        r->route(0);
        return log.asked();
    }
};

struct first_call {
    const char* name;
    void (*call)(first_call_subject&);
    bool (*took_effect)(first_call_subject&);
};

// Runs `c.call` as the first call of a new thread, with every allocation
// failing, then ends the process: 0 when the call took effect.
[[noreturn]] void run_first_call(const first_call& c)
{
    first_call_subject s;
    std::thread fresh([&] {
        fail_every_allocation();
        c.call(s);
        disarm_failure();
    });
    fresh.join();
    if (!c.took_effect(s)) {
        std::fprintf(stderr, "%s did not take effect\n", c.name);
        std::_Exit(2);
    }
    std::_Exit(0);
}

// The calls that cannot throw, made as a thread's first call with no memory
// for anything, not even the thread's record: each returns and takes effect
// (set_priority may decline). Each runs in a child process that re-executes
// the tests, so that no record is left over to recycle and a termination
// fails this test alone.
TEST(ConcurrentAllocationDeathTest, AThreadsFirstCallWithNoMemoryStillTakesEffect)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<first_call> cases{
        {"disconnect", [](first_call_subject& s) { s.connections[0].disconnect(); },
         [](first_call_subject& s) {
             return !s.connections[0].connected() && s.r->size() == 2 && s.asked() == std::vector<int>{3, 2, 9};
         }},
        {"set_priority", [](first_call_subject& s) { s.answer = s.connections[0].set_priority(5); },
         [](first_call_subject& s) {
             return s.asked() == (s.answer ? std::vector<int>{1, 3, 2, 9} : std::vector<int>{3, 2, 1, 9});
         }},
        {"scoped_block", [](first_call_subject& s) { s.block = ostrel::scoped_block(s.connections[1]); },
         [](first_call_subject& s) {
             return s.connections[1].blocked() && s.r->size() == 3 && s.asked() == std::vector<int>{3, 1, 9};
         }},
        {"clear", [](first_call_subject& s) { s.r->clear(); },
         [](first_call_subject& s) { return s.r->empty() && s.asked() == std::vector<int>{9}; }},
        {"reset_default", [](first_call_subject& s) { s.r->reset_default(); },
         [](first_call_subject& s) {
             return !s.r->has_default() && s.asked() == std::vector<int>{3, 2, 1};
         }},
        {"disconnect_and_wait", [](first_call_subject& s) { (void)s.connections[1].disconnect_and_wait(); },
         [](first_call_subject& s) {
             return !s.connections[1].connected() && s.asked() == std::vector<int>{3, 1, 9};
         }},
        {"~concurrent_router", [](first_call_subject& s) { s.r.reset(); },
         [](first_call_subject& s) {
             return s.log.live == 0 && !s.connections[0].connected() && !s.connections[2].connected();
         }},
    };
    for (const first_call& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(run_first_call(c), ::testing::ExitedWithCode(0), "");
    }
}

} // namespace
