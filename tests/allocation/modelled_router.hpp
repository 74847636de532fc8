// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What the allocation tests build and check around each attempt: a router of
// probes, of either order, with the model that predicts it, and the release
// check after it.
#ifndef OSTREL_TEST_MODELLED_ROUTER_HPP
#define OSTREL_TEST_MODELLED_ROUTER_HPP

#include "counting_new.hpp"
#include "heap_model.hpp"
#include "probe.hpp"
#include "scripted.hpp"

#include <ostrel/router>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace ostrel_test {

/// After an attempt: every destination copy is gone, each exactly once, and
/// the heap holds as many blocks as before it.
inline void expect_everything_released(std::ptrdiff_t blocks)
{
    EXPECT_EQ(probe_census().live(), 0);
    EXPECT_EQ(probe_census().destroyed_twice, 0);
    EXPECT_EQ(live_blocks(), blocks);
}

/// A router of probes, the model that predicts it (in the router's order),
/// and the journal that its probes write to, reserved up front so that
/// recording never allocates.
template <typename Router>
struct modelled_router {
    journal log; // first: the router's probes write to it until they die
    Router r;
    heap_model model{orders_by_priority<Router>::value};

    modelled_router() { log.reserve(512); }

    /// Adds a probe that accepts the element equal to its id, and nothing
    /// else, to the router and the model.
    ostrel::connection add(int id, std::uint32_t priority)
    {
        ostrel::connection c = r.add_destination(probe(id, accept_only(id), &log), priority);
        model.add(id, priority, accept_only(id));
        return c;
    }
};

} // namespace ostrel_test

#endif
