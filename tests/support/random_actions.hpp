// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Random scripted reactions, shared by the differential test (drawn from a
// seeded generator) and the fuzzer (decoded from its input).
#ifndef OSTREL_TEST_RANDOM_ACTIONS_HPP
#define OSTREL_TEST_RANDOM_ACTIONS_HPP

#include "scripted.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ostrel_test {

/// The kinds of action random_actions draws from: the first six (additions,
/// defaults, nested walks and exceptions), the first eleven, which add
/// disconnections, re-prioritisations, clear, scoped connections that end
/// and the removal of the default, or all thirteen, which add blocks begun
/// and ended. Each kind keeps its number, so an input drawn for fewer
/// kinds decodes the same for more where its choices fall below the fewer.
constexpr int reconfiguring_kinds = 6;
constexpr int connection_kinds = 11;
constexpr int blocking_kinds = 13;

/// One to three actions for a trigger. `in` supplies below(n), a number in
/// [0, n), and priority(), accepts() and element(). The destinations added
/// take ids from next_added up, the defaults from next_default up. The
/// destinations that a disconnection or a change of priority aims at are
/// those the configuration adds, with ids [0, configured), or those the
/// scripts add, from 1000 up. Without `may_raise`, a raise is drawn as a
/// route instead, for actions run by destructors, which must not throw.
template <typename Source>
std::vector<action> random_actions(Source& in, int& next_added, int& next_default, int kinds = reconfiguring_kinds,
                                   int configured = 0, bool may_raise = true)
{
    const auto target = [&] {
        if (configured > 0 && in.below(2) == 0) {
            return in.below(std::min(configured, 256));
        }
        return 1000 + in.below(std::min(std::max(next_added - 1000, 1), 256));
    };
    std::vector<action> actions;
    const int count = 1 + in.below(3);
    for (int i = 0; i < count; ++i) {
        switch (in.below(kinds)) {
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
        case 5:
            actions.push_back(may_raise ? raise_action() : route_action(in.element()));
            break;
        case 6:
        case 7:
            actions.push_back(disconnect_action(target()));
            break;
        case 8: {
            const int id = target();
            actions.push_back(priority_action(id, in.priority()));
            break;
        }
        case 9:
            actions.push_back(drop_scoped_action(target()));
            break;
        case 10:
            // Clearing empties the router for good; keep it rarer.
            actions.push_back(in.below(3) == 0 ? clear_action() : reset_default_action());
            break;
        case 11:
            actions.push_back(block_action(target()));
            break;
        default:
            actions.push_back(unblock_action(in.below(256)));
            break;
        }
    }
    return actions;
}

} // namespace ostrel_test

#endif
