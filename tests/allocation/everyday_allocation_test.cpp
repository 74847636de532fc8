// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Allocation and its failure in the everyday API and connections: every
// failed addition leaves the router as it was, a failed default leaves none,
// a routing call whose pending additions cannot join routes nothing and
// leaves them waiting; disconnecting, re-prioritising, clearing, resetting
// the default and handling connections allocate nothing, and neither does
// routing, in any form.
#include "counting_new.hpp"
#include "heap_model.hpp"
#include "modelled_router.hpp"
#include "probe.hpp"
#include "sweep.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

constexpr int newcomer_id = 50;

// Probes 1..4 at priorities 4, 9, 2, 9 (enough to fill the heap's first
// capacity), each accepting its own id, and a router that matches the model.
struct modelled : modelled_router {
    // One connection per probe, in id order, so connections[1] belongs to probe 2, which the tests
    // disconnect and then remove from the model by id 2.
    std::vector<ostrel::connection> connections;

    modelled()
    {
        const std::uint32_t priorities[] = {4, 9, 2, 9};
        for (int id = 1; id <= 4; ++id) {
            connections.push_back(add(id, priorities[id - 1]));
        }
    }

    // Routes elements 0 to 7 one at a time and compares the journal with the model's prediction;
    // elements 0 and 5 to 7 match no probe id, so their walks pass every destination and reach the
    // default, if any.
    void expect_routes_like_the_model()
    {
        for (int element = 0; element < 8; ++element) {
            // Cleared before each element so that the comparison covers only that element's walk.
            log.offers.clear();
            r.route(element);
            trace expected;
            model.route(element, [&](int id, int e) { expected.push_back(step{id, e}); });
            // ASSERT returns from this function at the first mismatching element, so a single
            // divergence is not reported again for every later element.
            ASSERT_EQ(log.offers, expected) << "element " << element;
        }
    }
};

// A callable that records into a journal as a probe does, accepting its id.
struct recording_callable {
    journal* log;
    int id;
    bool operator()(const int& element) const
    {
        // Records the element's address as well as its value, as a probe does, so its steps
        // compare like a probe's.
        log->offers.push_back(step{id, element, &element});
        return element == id;
    }
};

// Move-only: its state sits behind a std::unique_ptr, itself an allocation.
struct move_only_callable {
    // The std::unique_ptr makes the callable move-only, and making it allocates; that is why
    // DefaultFormFailure makes its instance before the sweep.
    std::unique_ptr<recording_callable> inner;
    bool operator()(const int& element) const { return (*inner)(element); }
};

struct add_form {
    const char* name;
    // Takes the router and the journal, so that each form can build a destination that records
    // into the modelled router's own journal.
    std::function<ostrel::connection(int_router&, journal&)> add;
};

void PrintTo(const add_form& f, std::ostream* os)
{
    *os << f.name;
}

// Five ways of adding the same newcomer at priority 7: copying a lambda, moving a function object,
// moving a move-only callable, moving a probe and emplacing a heavy_probe.
const add_form add_forms[] = {
    {"lambda_copied",
     [](int_router& r, journal& log) {
         // Captures the journal by reference, so the router's copy of the lambda writes into
         // m.log.
         const auto f = [&log](const int& e) { return recording_callable{&log, newcomer_id}(e); };
         return r.add_destination(f, 7);
     }},
    {"function_object_moved",
     [](int_router& r, journal& log) {
         return r.add_destination(recording_callable{&log, newcomer_id}, 7);
     }},
    {"move_only_callable",
     [](int_router& r, journal& log) {
         // Made inside the swept call, so its own allocation is among those the sweep makes fail.
         move_only_callable f{std::make_unique<recording_callable>(recording_callable{&log, newcomer_id})};
         return r.add_destination(std::move(f), 7);
     }},
    {"probe_moved",
     [](int_router& r, journal& log) {
         return r.add_destination(probe(newcomer_id, accept_only(newcomer_id), &log), 7);
     }},
    {"heavy_probe_emplaced",
     [](int_router& r, journal& log) {
         return r.emplace_destination<heavy_probe>(7, newcomer_id, accept_only(newcomer_id), &log);
     }},
};

class AddFormFailure : public ::testing::TestWithParam<add_form> {};

TEST_P(AddFormFailure, LeavesTheRouterAsItWas)
{
    // The sweep calls this with n = 1, 2, … and stops once the call completes; each attempt
    // rebuilds everything from scratch.
    sweep_allocation_failures(std::string("add ") + GetParam().name, [&](std::size_t n) {
        // Taken before the router is built, so the release check at the end covers every block the
        // attempt allocated.
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            // Scoped so that the router, its probes and the journal are destroyed before
            // expect_everything_released runs.
            modelled m;
            // Counted after the four probes exist; after a failure this count must hold, so no
            // copy of the newcomer may survive.
            const long live = probe_census().live();
            // Unconnected until the assignment inside fail_at, so a failed add leaves it
            // unconnected.
            ostrel::connection c;
            result = fail_at(n, [&] { c = GetParam().add(m.r, m.log); });
            if (result == outcome::failed) {
                EXPECT_EQ(probe_census().live(), live);
                EXPECT_EQ(m.r.size(), 4U);
                EXPECT_FALSE(c.connected());
            } else {
                // On success the model gets the newcomer at the same priority, so that later walks
                // are predicted with five destinations.
                m.model.add(newcomer_id, 7, accept_only(newcomer_id));
                EXPECT_TRUE(c.connected());
            }
            m.expect_routes_like_the_model();
            // Still in order for connections: removing one replays the rest.
            m.connections[1].disconnect();
            // Probe 2 is removed from the model by id, so that the router and the model drop the
            // same destination.
            m.model.remove(2);
            m.expect_routes_like_the_model();
        }
        // Every block the attempt allocated, including any taken by the failed addition, must be
        // freed by now.
        expect_everything_released(blocks);
        // Returning completed is what ends the sweep.
        return result;
    });
}

// Each form's name becomes the test name, so names must be valid test identifiers.
INSTANTIATE_TEST_SUITE_P(Forms, AddFormFailure, ::testing::ValuesIn(add_forms),
                         [](const ::testing::TestParamInfo<add_form>& info) { return info.param.name; });

struct default_form {
    const char* name;
    // The third argument is a move-only callable made beforehand, so that
    // its own allocation is not one of those swept.
    std::function<void(int_router&, journal&, move_only_callable&)> set;
};

void PrintTo(const default_form& f, std::ostream* os)
{
    *os << f.name;
}

constexpr int default_id = 40;

const default_form default_forms[] = {
    {"void_lambda",
     [](int_router& r, journal& log, move_only_callable&) {
         // A lambda returning void; it records each element it receives under default_id.
         r.set_default([&log](const int& e) { log.offers.push_back(step{default_id, e, &e}); });
     }},
    {"move_only_callable",
     [](int_router& r, journal&, move_only_callable& prepared) { r.set_default(std::move(prepared)); }},
    {"heavy_probe_emplaced",
     [](int_router& r, journal& log, move_only_callable&) {
         r.emplace_default<heavy_probe>(default_id, accept_none, &log);
     }},
};

class DefaultFormFailure : public ::testing::TestWithParam<default_form> {};

TEST_P(DefaultFormFailure, LeavesNoDefault)
{
    sweep_allocation_failures(std::string("default ") + GetParam().name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            modelled m;
            // Set before the swept call from a temporary probe, which is destroyed once
            // set_default returns: that is the first of the two destructions of 41 counted below.
            m.r.set_default(probe(41, accept_none, &m.log));
            // Made outside fail_at, so its unique_ptr allocation is never made to fail; only the
            // move_only_callable form uses it.
            move_only_callable prepared{std::make_unique<recording_callable>(recording_callable{&m.log, default_id})};
            result = fail_at(n, [&] { GetParam().set(m.r, m.log, prepared); });
            // The second destruction is the router's copy of 41, released on success and on
            // failure alike; the model never holds 41, so a failure must leave no default at all.
            EXPECT_EQ(m.log.destroyed(41), 2) << "the old default is released either way";
            // A default is present exactly when the call completed.
            EXPECT_EQ(m.r.has_default(), result != outcome::failed);
            if (result != outcome::failed) {
                m.model.set_default(default_id);
            }
            m.expect_routes_like_the_model();
        }
        expect_everything_released(blocks);
        return result;
    });
}

INSTANTIATE_TEST_SUITE_P(Forms, DefaultFormFailure, ::testing::ValuesIn(default_forms),
                         [](const ::testing::TestParamInfo<default_form>& info) { return info.param.name; });

// Adds `count` destinations the first time it is offered anything.
class adder : public reactor {
public:
    // Keeps references only: the router, journal and model must outlive it.
    adder(int_router& r_, journal& log_, heap_model& model_) : r(r_), log(log_), model(model_) {}
    void on_offer(int, int) override
    {
        if (done) {
            return;
        }
        // Set before adding, so that any later offer, in this walk or another, returns at once and
        // only one batch is ever added.
        done = true;
        for (int i = 0; i < count; ++i) {
            // Ids 20 to 25 at priorities 10 to 15, each accepting only its own id.
            const int id = 20 + i;
            r.add_destination(probe(id, accept_only(id), &log), 10U + static_cast<std::uint32_t>(i));
            // The model takes each addition at once, while the router holds them pending until the
            // walk ends.
            model.add(id, 10U + static_cast<std::uint32_t>(i), accept_only(id));
        }
    }
    // Six, as in the router suite's pending states, which count on that being enough to need more
    // room when they join.
    static constexpr int count = 6;

private:
    int_router& r;
    journal& log;
    heap_model& model;
    bool done = false;
};

struct routing_form {
    const char* name;
    std::function<void(int_router&)> route;
};

void PrintTo(const routing_form& f, std::ostream* os)
{
    *os << f.name;
}

// Element 0 matches no probe, so its walk passes every destination; this router has no default.
const int unaccepted = 0;
// Of these, probe 1 accepts 1 and probe 20 accepts 20 once it has joined; elements 0 and 3 are
// accepted by no one.
const int range_of_elements[] = {0, 1, 20, 3};

const routing_form routing_forms[] = {
    {"route", [](int_router& r) { r.route(unaccepted); }},
    {"distribute_range",
     [](int_router& r) { r.distribute(std::begin(range_of_elements), std::end(range_of_elements)); }},
};

class PendingAdditionsFailure : public ::testing::TestWithParam<routing_form> {};

TEST_P(PendingAdditionsFailure, RoutesNothingAndTheAdditionsWait)
{
    sweep_allocation_failures(std::string("pending additions joining in ") + GetParam().name, [&](std::size_t n) {
        const std::ptrdiff_t blocks = live_blocks();
        outcome result = outcome::completed;
        {
            journal log;
            // Reserved so that recording offers allocates nothing, and none of the swept
            // allocations is the journal's.
            log.reserve(512);
            int_router r;
            heap_model model;
            adder hook(r, log, model);
            r.add_destination(probe(1, accept_only(1), &log, &hook), 5);
            model.add(1, 5, accept_only(1));
            // Probe 1 is offered 0 and its hook adds six destinations mid-walk; they join in the
            // next routing call, which is the one swept.
            r.route(unaccepted); // six additions wait to join
            // Includes the six pending probes; the swept call must neither make nor destroy
            // probes, whether it fails or not.
            const long live = probe_census().live();
            log.offers.clear();

            result = fail_at(n, [&] { GetParam().route(r); });
            if (result == outcome::failed) {
                EXPECT_TRUE(log.offers.empty()) << "nothing is routed when the additions cannot join";
                // Seven: the size already counts the six waiting additions alongside probe 1.
                EXPECT_EQ(r.size(), 7U);
            }
            EXPECT_EQ(probe_census().live(), live);
            // The first of these routes lets the additions join if the swept call failed; elements
            // 0 to 31 cover ids 1 and 20 to 25.
            for (int element = 0; element < 32; ++element) {
                log.offers.clear();
                r.route(element);
                trace expected;
                model.route(element, [&](int id, int e) { expected.push_back(step{id, e}); });
                EXPECT_EQ(log.offers, expected) << "element " << element;
            }
        }
        expect_everything_released(blocks);
        return result;
    });
}

INSTANTIATE_TEST_SUITE_P(Forms, PendingAdditionsFailure, ::testing::ValuesIn(routing_forms),
                         [](const ::testing::TestParamInfo<routing_form>& info) { return info.param.name; });

// --- Operations that allocate nothing -----------------------------------

TEST(ConnectionAllocations, DisconnectSetPriorityClearResetDefaultAndConnectionHandlingAllocateNothing)
{
    modelled m;
    m.r.set_default(probe(default_id, accept_none, &m.log));
    // Counts the allocations made inside the lambda; the setup above is left out of the count.
    const std::size_t made = allocations_during([&] {
        ostrel::connection copy = m.connections[0];
        ostrel::connection moved = std::move(copy);
        copy = moved;
        EXPECT_EQ(copy, moved);
        {
            const ostrel::scoped_connection scoped(std::move(moved));
            // Checked through a const scoped_connection while its destination is still connected.
            EXPECT_TRUE(scoped.set_priority(100));
        }
        EXPECT_TRUE(m.connections[1].set_priority(0));
        m.connections[2].disconnect();
        // Disconnecting an already disconnected connection must also allocate nothing.
        m.connections[2].disconnect();
        EXPECT_TRUE(m.connections[3].connected());
        m.r.reset_default();
        m.r.clear();
    });
    EXPECT_EQ(made, 0U);
    EXPECT_TRUE(m.r.empty());
}

TEST(ConnectionAllocations, ChangesDuringAWalkAllocateNothing)
{
    journal log;
    log.reserve(64);
    int_router r;
    std::vector<ostrel::connection> c;
    // Starts at 1, so that the test fails if the lambda never runs.
    std::size_t made = 1;
    bool done = false;
    // The probes must never be offered anything, so this destination at 9, above 3 and 2, has to
    // be the first the walk reaches.
    c.push_back(r.add_destination(
        [&](const int&) {
            if (!done) {
                done = true;
                made = allocations_during([&] {
                    c[1].set_priority(50);
                    c[2].disconnect();
                    // Disconnects the destination that is currently running.
                    c[0].disconnect(); // itself
                    r.reset_default();
                    r.clear();
                });
            }
            return false;
        },
        9));
    c.push_back(r.add_destination(probe(1, accept_none, &log), 3));
    c.push_back(r.add_destination(probe(2, accept_none, &log), 2));
    r.set_default(probe(default_id, accept_none, &log));
    // The single walk runs the lambda; its changes are settled as the walk ends, and settling them
    // must not allocate either.
    const std::size_t at_the_end = allocations_during([&] { r.route(0); });
    EXPECT_EQ(made, 0U);
    EXPECT_EQ(at_the_end, 0U) << "settling the walk's changes allocates nothing";
    EXPECT_TRUE(r.empty());
    // Once the first destination has cleared the router, the walk offers the element to no one
    // else, not even the default it reset.
    EXPECT_TRUE(log.offers.empty());
}

TEST(ConnectionAllocations, RoutingAllocatesNothingPerElementInAnyForm)
{
    journal log;
    int_router r;
    std::vector<ostrel::connection> c;
    std::size_t taken = 0;
    for (int i = 0; i < 6; ++i) {
        // Probe i accepts i*7 and i*11, at priorities cycling 0, 1, 2; probe 0 accepts only 0.
        c.push_back(r.add_destination(probe(i, accept_only(i * 7) | accept_only(i * 11), &log),
                                      static_cast<std::uint32_t>(i % 3)));
    }
    // Accepts every third element it is offered, so walks end at varying places.
    c.push_back(r.add_destination([&](const int&) { return ++taken % 3 == 0; }, 1));
    // The priority change and the disconnection happen before counting, so routing works on a
    // changed router.
    c[2].set_priority(7);
    c[4].disconnect();
    r.set_default([&](const int&) {});
    // 65536 steps reserved, so recording never grows the journal during the count.
    log.reserve(1U << 16U);
    std::vector<int> elements;
    for (int i = 0; i < 4 * element_range; ++i) {
        elements.push_back(i);
    }

    // Covers all three forms: route per element, distribute from one iterator, and distribute over
    // the whole range.
    const std::size_t made = allocations_during([&] {
        for (const int& e : elements) {
            r.route(e);
        }
        for (auto it = elements.begin(); it != elements.end(); ++it) {
            r.distribute(it);
        }
        r.distribute(elements.begin(), elements.end());
    });
    EXPECT_EQ(made, 0U);
    // Shows that the counting callable was reached at least once, so its path was routed too.
    EXPECT_GT(taken, 0U);
}

} // namespace
