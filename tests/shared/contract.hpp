// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What the two routers share, tested once for each: the router template and
// the order of each instance of the typed suite, their names, the suite's
// fixture, and listings of a router of probes.
#ifndef OSTREL_TEST_CONTRACT_HPP
#define OSTREL_TEST_CONTRACT_HPP

#include "probe.hpp"

#include <ostrel/concurrent_router>
#include <ostrel/order>
#include <ostrel/router>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel_test {

/// A router template under an order.
template <template <typename, typename> class Router, typename Order>
struct kind {
    template <typename T>
    using router = Router<T, Order>;
    static constexpr bool by_priority = std::is_same_v<Order, ostrel::priority_order>;
    static constexpr bool concurrent = std::is_same_v<Router<int, Order>, ostrel::concurrent_router<int, Order>>;
};

using kinds = ::testing::Types<kind<ostrel::router, ostrel::heap_order>, kind<ostrel::router, ostrel::priority_order>,
                               kind<ostrel::concurrent_router, ostrel::heap_order>,
                               kind<ostrel::concurrent_router, ostrel::priority_order>>;

/// Names each instance after its router and its order. The tsan preset
/// selects the concurrent ones by "concurrent_router" in their names.
struct kind_name {
    template <typename Kind>
    static std::string GetName(int)
    {
        return std::string(Kind::concurrent ? "concurrent_router_" : "router_") +
               (Kind::by_priority ? "priority_order" : "heap_order");
    }
};

/// The fixture of the suite: every probe a test makes is gone when it ends,
/// each destroyed once.
template <typename Kind>
class Contract : public ::testing::Test {
protected:
    using router_type = typename Kind::template router<int>;

    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

/// (priority, id) of each listed probe, in listing order: the order the
/// next element will be asked in.
template <typename R>
std::vector<std::pair<std::uint32_t, int>> listing(const R& r)
{
    std::vector<std::pair<std::uint32_t, int>> out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>& d) {
        out.emplace_back(priority, static_cast<const probe&>(d).id());
    });
    return out;
}

/// The ids alone.
template <typename R>
std::vector<int> ids(const R& r)
{
    std::vector<int> out;
    for (const auto& entry : listing(r)) {
        out.push_back(entry.second);
    }
    return out;
}

/// The priorities alone, for routers that hold more than probes.
template <typename R>
std::vector<std::uint32_t> priorities(const R& r)
{
    std::vector<std::uint32_t> out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>&) { out.push_back(priority); });
    return out;
}

} // namespace ostrel_test

#endif
