// SPDX-License-Identifier: BSL-1.0
// Random scripted reactions, shared by the differential test (drawn from a
// seeded generator) and the fuzzer (decoded from its input).
#ifndef OSTREL_TEST_RANDOM_ACTIONS_HPP
#define OSTREL_TEST_RANDOM_ACTIONS_HPP

#include "scripted.hpp"

#include <cstdint>
#include <vector>

namespace ostrel_test {

/// One to three actions for a trigger: additions, new defaults, nested walks
/// (guarded or not) and exceptions. `in` supplies below(n), a number in
/// [0, n), and priority(), accepts() and element(). The destinations added
/// take ids from next_added up, the defaults from next_default up.
template <typename Source>
std::vector<action> random_actions(Source& in, int& next_added, int& next_default)
{
    std::vector<action> actions;
    const int count = 1 + in.below(3);
    for (int i = 0; i < count; ++i) {
        switch (in.below(6)) {
        case 0:
        case 1: {
            // Drawn one after the other: the order of function arguments is
            // unspecified, and a fuzzer input must decode the same everywhere.
            const std::uint32_t priority = in.priority();
            const std::uint64_t accepts = in.accepts();
            actions.push_back(add_action(next_added++, priority, accepts));
            break;
        }
        case 2:
            actions.push_back(default_action(next_default++, in.accepts()));
            break;
        case 3:
            actions.push_back(route_action(in.element()));
            break;
        case 4:
            actions.push_back(guarded_route_action(in.element()));
            break;
        default:
            actions.push_back(raise_action());
            break;
        }
    }
    return actions;
}

} // namespace ostrel_test

#endif
