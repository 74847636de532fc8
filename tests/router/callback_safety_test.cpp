// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Destructors and destinations that call back into the router while it is
// mid-change: at the end of a walk, during clear, a move, a replacement of
// the default, and the router's own destruction. Each case must leave a
// consistent router and release every copy exactly once; the sanitizer
// builds catch any read of freed memory on the way.
#include "probe.hpp"

#include <ostrel/connection>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

// A probe whose router copy runs `on_death` when it is destroyed. Only the
// copy made in place by emplace_destination or emplace_default is armed, so
// that no temporary sets it off.
class mortal : public probe {
public:
    mortal(int id_, journal* log_, std::function<void()>* on_death_, reactor* hook_ = nullptr)
        : probe(id_, accept_none, log_, hook_), on_death(on_death_)
    {
    }
    mortal(const mortal&) = delete;
    mortal& operator=(const mortal&) = delete;
    ~mortal() override
    {
        if (on_death != nullptr && *on_death) {
            (*on_death)();
        }
    }

private:
    std::function<void()>* on_death;
};

// The router's listing of ids, in consultation order.
std::vector<int> ids(const int_router& r)
{
    std::vector<int> out;
    r.for_each_destination(
        [&](std::uint32_t, const ostrel::destination<int>& d) { out.push_back(static_cast<const probe&>(d).id()); });
    return out;
}

// What a destructor does to the router it belongs to.
struct callback {
    const char* name;
    std::function<void(int_router&, journal&)> act;
};

const std::vector<callback> callbacks{
    {"route", [](int_router& r, journal&) { r.route(7); }},
    {"add", [](int_router& r, journal& log) { r.add_destination(probe(50, accept_none, &log), 9); }},
    {"disconnect_all", [](int_router& r, journal&) { r.clear(); }},
    {"set_default", [](int_router& r, journal& log) { r.set_default(probe(60, accept_none, &log)); }},
    {"reset_default", [](int_router& r, journal&) { r.reset_default(); }},
    {"move_away",
     [](int_router& r, journal&) {
         int_router elsewhere(std::move(r));
         elsewhere.route(8);
     }},
};

void PrintTo(const callback& c, std::ostream* os)
{
    *os << c.name;
}

class DestructorCallback : public ::testing::TestWithParam<callback> {
protected:
    // Every probe made in the test is gone once the fixture is.
    void TearDown() override
    {
        EXPECT_EQ(probe_census().destroyed_twice, 0);
        EXPECT_EQ(log.live, 0);
    }

    journal log;
};

// A walk disconnects two destinations; the first copy to go calls back.
TEST_P(DestructorCallback, AtTheEndOfAWalkThatDisconnectedTwo)
{
    {
        int_router r;
        std::function<void()> on_death;
        std::vector<ostrel::connection> c(3);
        callback_reactor disconnect_both([&](int, int element) {
            if (element == 0) {
                c[1].disconnect();
                c[2].disconnect();
            }
        });
        c[0] = r.emplace_destination<mortal>(5, 1, &log, nullptr, &disconnect_both);
        c[1] = r.emplace_destination<mortal>(4, 2, &log, &on_death);
        c[2] = r.emplace_destination<mortal>(3, 3, &log, &on_death);
        r.emplace_destination<mortal>(2, 4, &log, nullptr);
        bool called = false;
        on_death = [&] {
            if (!called) {
                called = true;
                GetParam().act(r, log);
            }
        };

        r.route(0);
        EXPECT_TRUE(called);
        EXPECT_FALSE(c[1].connected());
        EXPECT_FALSE(c[2].connected());
        EXPECT_EQ(ids(r).size(), r.size()) << "the listing and size() agree";
        log.offers.clear();
        r.route(1);
        for (const step& s : log.offers) {
            EXPECT_NE(s.id, 2);
            EXPECT_NE(s.id, 3);
        }
        on_death = nullptr;
    }
}

// clear() outside a walk: each copy's destructor finds an empty router.
TEST_P(DestructorCallback, DuringClear)
{
    {
        int_router r;
        std::function<void()> on_death;
        r.emplace_destination<mortal>(3, 1, &log, &on_death);
        r.emplace_destination<mortal>(2, 2, &log, &on_death);
        std::vector<std::size_t> sizes_seen;
        on_death = [&] {
            sizes_seen.push_back(r.size());
            if (sizes_seen.size() == 1) {
                GetParam().act(r, log);
            }
        };
        r.clear();
        on_death = nullptr;
        ASSERT_FALSE(sizes_seen.empty());
        EXPECT_EQ(sizes_seen.front(), 0U) << "a copy is released only after the router has let go of every one";
        r.route(9);
    }
}

// The router's own destructor: calls back find no default and no
// destinations, and whatever they add is released before it returns.
TEST_P(DestructorCallback, DuringTheRoutersDestruction)
{
    std::function<void()> on_death;
    int calls = 0;
    {
        auto r = std::make_unique<int_router>();
        r->emplace_default<mortal>(9, &log, &on_death);
        r->emplace_destination<mortal>(3, 1, &log, &on_death);
        r->emplace_destination<mortal>(2, 2, &log, &on_death);
        int_router* self = r.get();
        on_death = [&] {
            EXPECT_FALSE(self->has_default()) << "the default goes first";
            if (++calls == 1) {
                GetParam().act(*self, log);
            }
        };
        r.reset();
    }
    on_death = nullptr;
    EXPECT_EQ(calls, 3);
}

// Move assignment: the old contents are released after the router has
// taken over the new ones, so each old copy's destructor finds it whole.
TEST_P(DestructorCallback, DuringAMoveAssignment)
{
    std::function<void()> on_death;
    {
        int_router r;
        r.emplace_destination<mortal>(3, 1, &log, &on_death);
        r.emplace_default<mortal>(9, &log, &on_death);
        int_router other;
        other.add_destination(probe(2, accept_none, &log), 5);
        std::vector<std::size_t> sizes_seen;
        on_death = [&] {
            sizes_seen.push_back(r.size());
            if (sizes_seen.size() == 1) {
                GetParam().act(r, log);
            }
        };
        r = std::move(other);
        ASSERT_EQ(sizes_seen.size(), 2U);
        EXPECT_EQ(sizes_seen.front(), 1U) << "the router already holds what it took over";
        EXPECT_TRUE(other.empty());
        on_death = nullptr;
        r.route(4);
    }
}

INSTANTIATE_TEST_SUITE_P(Each, DestructorCallback, ::testing::ValuesIn(callbacks),
                         [](const ::testing::TestParamInfo<callback>& info) { return std::string(info.param.name); });

// Removed copies are released last removed first, also when a destructor
// adds a destination whose own settling removes it again: the new copy is
// released in its turn, not when its addition returns. (A mortal records its
// destruction after its callback has run.)
TEST(DestructorOrder, ACopyRemovedDuringItsOwnAdditionIsReleasedInTurn)
{
    journal log;
    int_router r;
    std::function<void()> clear_all = [&] { r.clear(); };
    std::function<void()> nothing;
    std::function<void()> add_c = [&] { r.emplace_destination<mortal>(5, 4, &log, &nothing); };
    r.emplace_destination<mortal>(2, 1, &log, &nothing);
    r.emplace_destination<mortal>(1, 2, &log, &clear_all);
    r.emplace_destination<mortal>(0, 3, &log, &add_c);
    // clear() releases 3 first; its destructor adds 4, whose settling goes
    // on releasing: 2, whose destructor clears 4, which is released at once,
    // then 1; only then do the destructors of 2 and 3 finish.
    r.clear();
    EXPECT_EQ(log.destruction_order, (std::vector<int>{4, 1, 2, 3}));
    EXPECT_TRUE(r.empty());
}

// A destination that holds the scoped connection of the next one in a
// chain; moving that member out of the copy that the move disconnects.
class chain_link : public probe {
public:
    chain_link(int id_, journal* log_, chain_link** self) : probe(id_, accept_none, log_) { *self = this; }
    ostrel::scoped_connection next;
};

TEST(ScopedConnection, MoveAssignmentFromInsideTheDestinationItDisconnects)
{
    journal log;
    int_router r;
    chain_link* first = nullptr;
    chain_link* ignored = nullptr;
    ostrel::scoped_connection held = r.emplace_destination<chain_link>(2, 1, &log, &first);
    first->next = r.emplace_destination<chain_link>(1, 2, &log, &ignored);
    ASSERT_EQ(r.size(), 2U);

    // Disconnects 1, whose copy owns `first->next`; that is read first.
    held = std::move(first->next);
    EXPECT_TRUE(held.connected());
    EXPECT_EQ(ids(r), (std::vector<int>{2}));
    held.disconnect();
    EXPECT_TRUE(r.empty());
}

// Additions made during a walk and disconnected in it never join; the
// others join once, where the order puts them.
TEST(WalkAdditions, ThoseDisconnectedInTheWalkNeverJoin)
{
    journal log;
    int_router r;
    std::vector<ostrel::connection> added;
    std::function<void()> on_death;
    callback_reactor hook([&](int id, int element) {
        if (id == 1 && element == 0) {
            added.push_back(r.emplace_destination<mortal>(6, 10, &log, &on_death));
            added.push_back(r.emplace_destination<mortal>(7, 11, &log, &on_death));
            added.push_back(r.add_destination(probe(12, accept_none, &log), 8));
            added[0].disconnect();
            added[1].disconnect();
            EXPECT_EQ(r.size(), 2U);
        }
    });
    r.add_destination(probe(1, accept_none, &log, &hook), 5);
    on_death = [&] { r.route(2); }; // routes while the other is still on its way out
    r.route(0);
    on_death = nullptr;
    EXPECT_EQ(ids(r), (std::vector<int>{12, 1}));
    log.offers.clear();
    r.route(3);
    EXPECT_EQ(log.asked(), (std::vector<int>{12, 1}));
    EXPECT_FALSE(added[1].connected());
}

TEST(ConstElements, ARouterOfConstIntTakesIteratorsToInt)
{
    ostrel::router<const int> r;
    int seen = 0;
    r.add_destination(
        [&](const int& n) {
            seen += n;
            return true;
        },
        1);
    const std::vector<int> numbers{1, 2, 3};
    r.distribute(numbers.begin());
    EXPECT_EQ(r.distribute(numbers.begin() + 1, numbers.end()), 2U);
    EXPECT_EQ(seen, 6);
}

TEST(DisconnectAndWait, OnASingleThreadedRouterDisconnectsAndTellsWhetherAWalkMayBeRunningIt)
{
    int_router r;
    ostrel::connection self;
    bool inside = true;
    self = r.add_destination(
        [&](const int&) {
            inside = self.disconnect_and_wait();
            return true;
        },
        1);
    ostrel::connection other = r.add_destination([](const int&) { return true; }, 0);
    r.route(1);
    EXPECT_FALSE(inside) << "inside its own walk, the destination is running";
    EXPECT_FALSE(self.connected());
    EXPECT_TRUE(other.disconnect_and_wait());
    EXPECT_TRUE(other.disconnect_and_wait()) << "already disconnected";
    EXPECT_TRUE(r.empty());
}

} // namespace
