// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Allocation-failure sweeps for GoogleTest: run an operation once for each
// allocation it makes, with exactly that allocation failing.
#ifndef OSTREL_TEST_SWEEP_HPP
#define OSTREL_TEST_SWEEP_HPP

#include "counting_new.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>

namespace ostrel_test {

/// Calls attempt(n) for n = 1, 2, 3, ...: the attempt builds its fixture,
/// runs the operation under test with fail_at(n, ...), checks
/// the aftermath and returns the outcome. The sweep ends with the first
/// attempt that completes without the injected failure, and returns the
/// number of injection points, that is the number of attempts that failed.
/// It stops early at the first attempt with a failed expectation.
template <typename Attempt>
std::size_t sweep_allocation_failures(const std::string& name, Attempt&& attempt)
{
    constexpr std::size_t give_up = 1000000;
    for (std::size_t n = 1; n < give_up; ++n) {
        SCOPED_TRACE("failing allocation " + std::to_string(n) + " of " + name);
        const outcome result = attempt(n);
        if (result == outcome::completed) {
            const std::size_t points = n - 1;
            ::testing::Test::RecordProperty("injection_points", std::to_string(points));
            std::cout << "[  SWEEP   ] " << name << ": " << points << " injection points" << std::endl;
            return points;
        }
        EXPECT_EQ(result, outcome::failed) << "the injected failure did not reach the caller";
        if (::testing::Test::HasFailure()) {
            return n;
        }
    }
    ADD_FAILURE() << name << ": still failing after " << give_up << " injection points";
    return give_up;
}

} // namespace ostrel_test

#endif
