// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What the concurrent router's typed tests share: both orders, named, and
// the listing of a router of probes.
#ifndef OSTREL_TEST_TYPED_ORDERS_HPP
#define OSTREL_TEST_TYPED_ORDERS_HPP

#include "probe.hpp"

#include <ostrel/order>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel_test {

using orders = ::testing::Types<ostrel::heap_order, ostrel::priority_order>;

/// Names the typed tests after their order.
struct order_name {
    template <typename Order>
    static std::string GetName(int)
    {
        return std::is_same_v<Order, ostrel::heap_order> ? "heap_order" : "priority_order";
    }
};

/// (id, priority) of each listed destination, in listing order.
template <typename R>
std::vector<std::pair<int, std::uint32_t>> listing(const R& r)
{
    std::vector<std::pair<int, std::uint32_t>> out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>& d) {
        out.emplace_back(static_cast<const probe&>(d).id(), priority);
    });
    return out;
}

} // namespace ostrel_test

#endif
