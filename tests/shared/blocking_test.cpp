// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Blocking a destination for a while (scoped_block), on both routers under
// both orders: a blocked destination stays connected and counted but is
// neither asked nor listed, and takes back its place once the last block
// on it ends; blocks nest, outlast changes of priority, end harmlessly once
// their destination or router has gone, and move with their scoped_block.
// Inside a walk, each router follows its own rule for changes.
#include "contract.hpp"
#include "heap_model.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

TYPED_TEST_SUITE(Contract, kinds, kind_name);

// The ids asked for an element that nobody takes, by each routing form,
// which must agree; the listing must show the same order.
template <typename R>
std::vector<int> asked(R& r, journal& log)
{
    const std::vector<int> element{0};
    log.offers.clear();
    r.route(0);
    const std::vector<int> by_route = log.asked();
    log.offers.clear();
    r.distribute(element.begin());
    EXPECT_EQ(log.asked(), by_route) << "distribute(it)";
    log.offers.clear();
    r.distribute(element.begin(), element.end());
    EXPECT_EQ(log.asked(), by_route) << "distribute(first, last)";
    EXPECT_EQ(ids(r), by_route) << "the listing";
    return by_route;
}

TYPED_TEST(Contract, ABlockedDestinationIsNeitherAskedNorListedButStaysConnected)
{
    journal log;
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &log), 3);
    const ostrel::connection b = r.add_destination(probe(2, accept_only(5), &log), 2);
    const ostrel::connection c = r.add_destination(probe(3, accept_none, &log), 1);
    EXPECT_FALSE(b.blocked());
    {
        const ostrel::scoped_block blocked(b);
        EXPECT_TRUE(b.blocked());
        EXPECT_FALSE(a.blocked());
        EXPECT_TRUE(b.connected());
        EXPECT_EQ(r.size(), 3U);
        EXPECT_EQ(asked(r, log), (std::vector<int>{1, 3}));
        EXPECT_EQ(listing(r), (std::vector<std::pair<std::uint32_t, int>>{{3, 1}, {1, 3}}));
        log.offers.clear();
        EXPECT_FALSE(r.route(5)) << "what only it takes, nobody takes";
        EXPECT_EQ(log.asked(), (std::vector<int>{1, 3}));
        EXPECT_EQ(log.live, 3) << "nothing copied, nothing released";
    }
    EXPECT_FALSE(b.blocked());
    EXPECT_EQ(asked(r, log), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(r.route(5));
    EXPECT_TRUE(c.connected());
}

TYPED_TEST(Contract, BlocksNestAndTheDestinationIsAskedOnceTheLastEnds)
{
    journal log;
    typename TestFixture::router_type r;
    r.add_destination(probe(1, accept_none, &log), 1);
    const ostrel::connection b = r.add_destination(probe(2, accept_none, &log), 1);
    ostrel::scoped_block first(b);
    {
        const ostrel::scoped_block second(b);
        first.unblock();
        first.unblock(); // the second time does nothing
        EXPECT_TRUE(b.blocked());
        EXPECT_EQ(asked(r, log), std::vector<int>{1});
        {
            const ostrel::scoped_block third(b);
        }
        EXPECT_TRUE(b.blocked()) << "one block still in force";
        EXPECT_EQ(asked(r, log), std::vector<int>{1});
    }
    EXPECT_FALSE(b.blocked());
    EXPECT_EQ(asked(r, log), (std::vector<int>{1, 2}));
}

// Unblocked, a destination is asked where it would be had it never been
// blocked: by priority, among equals at its original turn; in heap order,
// as the replay of the additions gives.
TYPED_TEST(Contract, AnUnblockedDestinationTakesBackItsPlace)
{
    struct place_case {
        const char* name;
        std::vector<std::pair<int, std::uint32_t>> additions;
        std::vector<int> blocked;
        std::vector<int> heap_while;
        std::vector<int> priority_while;
    };
    // A5 B3 C4 D1 E5: A E C D B in heap order, A E C B D by priority.
    const std::vector<std::pair<int, std::uint32_t>> five{{'A', 5}, {'B', 3}, {'C', 4}, {'D', 1}, {'E', 5}};
    const place_case cases[] = {
        {"among equals", {{'A', 1}, {'B', 1}, {'C', 1}}, {'B'}, {'A', 'C'}, {'A', 'C'}},
        // Replaying B3 C4 D1 E5 gives E C D B.
        {"the root", five, {'A'}, {'E', 'C', 'D', 'B'}, {'E', 'C', 'B', 'D'}},
        {"the second of a tie", five, {'E'}, {'A', 'B', 'C', 'D'}, {'A', 'C', 'B', 'D'}},
        // Replaying B3 D1 E5: E rises past B.
        {"two of them", five, {'A', 'C'}, {'E', 'D', 'B'}, {'E', 'B', 'D'}},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.name);
        journal log;
        typename TestFixture::router_type r;
        heap_model model(TypeParam::by_priority);
        std::map<int, ostrel::connection> connections;
        for (const auto& [id, priority] : c.additions) {
            connections[id] = r.add_destination(probe(id, accept_none, &log), priority);
            model.add(id, priority, accept_none);
        }
        const std::vector<int> before = asked(r, log);
        std::vector<ostrel::scoped_block> blocks;
        for (const int id : c.blocked) {
            blocks.emplace_back(connections[id]);
            model.block(id, true);
        }
        const std::vector<int> expected = TypeParam::by_priority ? c.priority_while : c.heap_while;
        EXPECT_EQ(asked(r, log), expected);
        EXPECT_EQ(model.order(), expected) << "the model";
        blocks.clear();
        EXPECT_EQ(asked(r, log), before);
    }
}

TYPED_TEST(Contract, ANewPriorityGivenWhileBlockedShowsOnceUnblocked)
{
    struct priority_case {
        const char* name;
        int changed;
        std::uint32_t priority;
        std::vector<int> heap_after;
        std::vector<int> priority_after;
    };
    // A3 B2 C1, asked A B C under both orders.
    const priority_case cases[] = {
        {"raised to the front", 'B', 9, {'B', 'A', 'C'}, {'B', 'A', 'C'}},
        // Replaying A0 B2 C1: B rises past A, C stays under B.
        {"lowered to the end", 'A', 0, {'B', 'A', 'C'}, {'B', 'C', 'A'}},
    };
    for (const priority_case& c : cases) {
        SCOPED_TRACE(c.name);
        journal log;
        typename TestFixture::router_type r;
        std::map<int, ostrel::connection> connections;
        connections['A'] = r.add_destination(probe('A', accept_none, &log), 3);
        connections['B'] = r.add_destination(probe('B', accept_none, &log), 2);
        connections['C'] = r.add_destination(probe('C', accept_none, &log), 1);
        ostrel::scoped_block block(connections[c.changed]);
        const std::vector<int> while_blocked = asked(r, log);
        EXPECT_TRUE(connections[c.changed].set_priority(c.priority));
        EXPECT_EQ(asked(r, log), while_blocked) << "still blocked";
        EXPECT_TRUE(connections[c.changed].blocked());
        block.unblock();
        EXPECT_EQ(asked(r, log), TypeParam::by_priority ? c.priority_after : c.heap_after);
        EXPECT_EQ(priorities(r).size(), 3U);
    }
}

TYPED_TEST(Contract, ABlockedDestinationCanBeDisconnectedAndItsBlockThenEndsHarmlessly)
{
    journal log;
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &log), 2);
    const ostrel::connection b = r.add_destination(probe(2, accept_none, &log), 1);
    ostrel::scoped_block block(b);
    b.disconnect();
    EXPECT_FALSE(b.connected());
    EXPECT_FALSE(b.blocked());
    EXPECT_EQ(r.size(), 1U);
    EXPECT_EQ(log.live, 1) << "its copy is released as any other";
    const ostrel::connection c = r.add_destination(probe(3, accept_none, &log), 1);
    {
        const ostrel::scoped_block late(b); // blocks nothing
        EXPECT_FALSE(b.blocked());
    }
    block.unblock();
    EXPECT_EQ(asked(r, log), (std::vector<int>{1, 3}));
    EXPECT_FALSE(a.blocked());
    EXPECT_FALSE(c.blocked());

    // Cleared while blocked: released with the rest.
    const ostrel::scoped_block on_c(c);
    r.clear();
    EXPECT_EQ(log.live, 0);
    EXPECT_FALSE(c.blocked());
}

TYPED_TEST(Contract, BlockingAnInertConnectionDoesNothing)
{
    const ostrel::connection inert;
    EXPECT_FALSE(inert.blocked());
    ostrel::scoped_block on_inert(inert);
    EXPECT_FALSE(inert.blocked());
    on_inert.unblock();
    ostrel::scoped_block none;
    none.unblock();
    none = std::move(on_inert);
}

TYPED_TEST(Contract, ABlockThatOutlivesItsRouterDoesNothingWhenItEnds)
{
    journal log;
    ostrel::scoped_block outliving;
    ostrel::connection c;
    {
        typename TestFixture::router_type r;
        c = r.add_destination(probe(1, accept_none, &log), 1);
        outliving = ostrel::scoped_block(c);
        EXPECT_TRUE(c.blocked());
        if constexpr (!TypeParam::concurrent) {
            // A moved router takes its blocks along.
            typename TestFixture::router_type moved(std::move(r));
            EXPECT_TRUE(c.blocked());
            EXPECT_EQ(asked(moved, log), std::vector<int>{});
            EXPECT_EQ(moved.size(), 1U);
        }
    }
    EXPECT_EQ(log.live, 0) << "released with its router";
    EXPECT_FALSE(c.blocked());
    EXPECT_FALSE(c.connected());
    outliving.unblock();
}

TYPED_TEST(Contract, AScopedBlockMovesAndAssignmentEndsTheOldBlockFirst)
{
    journal log;
    typename TestFixture::router_type r;
    const ostrel::connection a = r.add_destination(probe(1, accept_none, &log), 2);
    const ostrel::connection b = r.add_destination(probe(2, accept_none, &log), 1);
    ostrel::scoped_block on_a(a);
    ostrel::scoped_block moved(std::move(on_a));
    on_a.unblock(); // NOLINT(bugprone-use-after-move): moved-from blocks nothing
    EXPECT_TRUE(a.blocked()) << "the block moved";

    moved = ostrel::scoped_block(b);
    EXPECT_FALSE(a.blocked()) << "assigning over ends the old block";
    EXPECT_TRUE(b.blocked());
    EXPECT_EQ(asked(r, log), std::vector<int>{1});

    ostrel::scoped_block& same = moved;
    moved = std::move(same);
    EXPECT_TRUE(b.blocked()) << "assigned to itself, it keeps its block";
    on_a = std::move(moved); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(b.blocked());
    moved = ostrel::scoped_block(); // NOLINT(bugprone-use-after-move): ends nothing
    EXPECT_TRUE(b.blocked());
    on_a = ostrel::scoped_block();
    EXPECT_FALSE(b.blocked());
    EXPECT_EQ(asked(r, log), (std::vector<int>{1, 2}));
}

// A block begun during a walk: the rest of that walk asks the destination
// still; a walk nested in it, and a listing there, follow each router's
// rule (router: as before, until the outermost walk ends; concurrent_router:
// the change is published at once). The same for the end of the block.
TYPED_TEST(Contract, ABlockBegunOrEndedDuringAWalkFollowsTheRouterRuleForChanges)
{
    journal log;
    log.reserve(64);
    typename TestFixture::router_type r;
    ostrel::connection b;
    ostrel::scoped_block block;
    std::vector<int> listed_inside;
    callback_reactor react([&](int, int element) {
        if (element == 10 || element == 20) {
            if (element == 10) {
                block = ostrel::scoped_block(b);
            } else {
                block.unblock();
            }
            r.route(element + 1);
            listed_inside = ids(r);
        }
    });
    r.add_destination(probe(1, accept_none, &log, &react), 3);
    b = r.add_destination(probe(2, accept_none, &log), 2);
    r.add_destination(probe(3, accept_none, &log), 1);

    const bool at_once = TypeParam::concurrent;
    log.offers.clear();
    r.route(10);
    EXPECT_EQ(log.offers, (at_once ? trace{{1, 10}, {1, 11}, {3, 11}, {2, 10}, {3, 10}}
                                   : trace{{1, 10}, {1, 11}, {2, 11}, {3, 11}, {2, 10}, {3, 10}}));
    EXPECT_EQ(listed_inside, (at_once ? std::vector<int>{1, 3} : std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(b.blocked()) << "in force at once, whenever it shows";
    EXPECT_EQ(asked(r, log), (std::vector<int>{1, 3})) << "after the walk";

    log.offers.clear();
    r.route(20);
    EXPECT_EQ(log.offers, (at_once ? trace{{1, 20}, {1, 21}, {2, 21}, {3, 21}, {3, 20}}
                                   : trace{{1, 20}, {1, 21}, {3, 21}, {3, 20}}));
    EXPECT_EQ(listed_inside, (at_once ? std::vector<int>{1, 2, 3} : std::vector<int>{1, 3}));
    EXPECT_FALSE(b.blocked());
    EXPECT_EQ(asked(r, log), (std::vector<int>{1, 2, 3}));
}

// Random additions, disconnections, changes of priority, blocks, their
// ends and clears, with many ties: after each, the listing, the size, the
// blocks and the order asked agree with the model.
TYPED_TEST(Contract, TheOrderAfterRandomBlocksAndChangesIsThatOfTheModel)
{
    std::mt19937 rng(0xB10CU);
    const auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        journal log;
        typename TestFixture::router_type r;
        heap_model model(TypeParam::by_priority);
        std::vector<ostrel::connection> connections;
        std::vector<std::vector<ostrel::scoped_block>> blocks;
        for (int op = 0; op < 60; ++op) {
            const std::size_t choice = below(24);
            const auto priority = static_cast<std::uint32_t>(below(4));
            const std::size_t id = connections.empty() ? 0 : below(connections.size());
            if (choice < 8 || connections.empty()) {
                const int fresh = static_cast<int>(connections.size());
                connections.push_back(r.add_destination(probe(fresh, accept_none, &log), priority));
                blocks.emplace_back();
                model.add(fresh, priority, accept_none);
            } else if (choice < 11) {
                connections[id].disconnect();
                model.remove(static_cast<int>(id));
            } else if (choice < 15) {
                EXPECT_EQ(connections[id].set_priority(priority), model.set_priority(static_cast<int>(id), priority));
            } else if (choice < 19) {
                blocks[id].emplace_back(connections[id]);
                model.block(static_cast<int>(id), true);
            } else if (choice < 23) {
                if (!blocks[id].empty()) {
                    blocks[id].pop_back();
                    model.block(static_cast<int>(id), false);
                }
            } else {
                r.clear();
                model.clear();
            }
            ASSERT_EQ(listing(r), model.listing()) << "operation " << op;
            ASSERT_EQ(r.size(), model.size());
            EXPECT_EQ(connections[id].blocked(), model.blocked(static_cast<int>(id)));
            EXPECT_EQ(connections[id].connected(), model.holds(static_cast<int>(id)));
            log.offers.clear();
            EXPECT_FALSE(r.route(op));
            ASSERT_EQ(log.asked(), model.order()) << "operation " << op;
        }
    }
}

} // namespace
