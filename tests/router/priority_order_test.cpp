// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel::priority_order under changes made from inside walks: they apply
// when the outermost walk ends, and every walk after sees the strict order.
// The order after changes outside walks is tested for both routers in
// tests/shared/order_test.cpp.
#include "probe.hpp"

#include <ostrel/connection>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

namespace {

using namespace ostrel_test;
using priority_router = ostrel::router<int, ostrel::priority_order>;

std::vector<int> ids(const priority_router& r)
{
    std::vector<int> out;
    r.for_each_destination(
        [&](std::uint32_t, const ostrel::destination<int>& d) { out.push_back(static_cast<const probe&>(d).id()); });
    return out;
}

// The game's input chain, changed from inside its own handlers: a tooltip
// that removes itself, a dialog and a console added at run time, chat raised
// while it has focus. Every walk after a change sees the strict order.
TEST(PriorityOrderDuringWalks, ChangesFromInsideHandlersApplyWhenTheOutermostWalkEnds)
{
    journal log;
    priority_router r;
    std::map<int, ostrel::connection> c;
    callback_reactor handlers([&](int id, int element) {
        if (id == 950 && element == 1) {
            c[950].disconnect();
            c[900] = r.add_destination(probe(900, accept_none, &log), 900);
            c[50].set_priority(600);
            r.route(2); // nested: still the old set and order, the tooltip gone
        }
        if (id == 1000 && element == 3) {
            c[700] = r.add_destination(probe(700, accept_none, &log), 700);
        }
    });
    c[1000] = r.add_destination(probe(1000, accept_none, &log, &handlers), 1000);
    c[950] = r.add_destination(probe(950, accept_none, &log, &handlers), 950);
    c[50] = r.add_destination(probe(50, accept_none, &log), 50);
    c[300] = r.add_destination(probe(300, accept_none, &log), 300);
    c[100] = r.add_destination(probe(100, accept_none, &log), 100);

    r.route(1);
    EXPECT_EQ(log.asked(), (std::vector<int>{1000, 950, 1000, 300, 100, 50, 300, 100, 50}));
    EXPECT_EQ(ids(r), (std::vector<int>{1000, 900, 50, 300, 100}));
    log.offers.clear();
    r.route(3);
    EXPECT_EQ(log.asked(), (std::vector<int>{1000, 900, 50, 300, 100}));
    EXPECT_EQ(ids(r), (std::vector<int>{1000, 900, 700, 50, 300, 100}));
}

} // namespace
