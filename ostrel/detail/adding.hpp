// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_ADDING_HPP
#define OSTREL_DETAIL_ADDING_HPP

// The adding members of both routers, written once: add_destination,
// emplace_destination, set_default and emplace_default check the type they
// are given with one readable static_assert, then hand the router the class
// to store. A router befriends `adding` and provides
//   connection insert<S>(priority, args...)   a new destination of class S
//   void replace_default<S>(args...)          a new default of class S

#include <ostrel/connection>
#include <ostrel/detail/admission.hpp>

#include <cstdint>
#include <type_traits>
#include <utility>

namespace ostrel::detail {

// How the caller passed the destination.
enum class passed { copied, moved, in_place };

template <typename D, passed how, typename... Args>
constexpr bool can_make()
{
    if constexpr (how == passed::copied) {
        return copyable<D>();
    } else if constexpr (how == passed::moved) {
        return movable<D>();
    } else {
        return constructible<D, Args...>();
    }
}

struct adding {
    // The destination D, passed as `how`, into router `r` with `priority`.
    template <typename T, typename D, passed how, typename Router, typename... Args>
    static connection destination(Router& r, std::uint32_t priority, Args&&... args)
    {
        using stored = stored_destination<T, D>;
        if constexpr (!std::is_void_v<stored>) {
            if constexpr (can_make<D, how, Args...>()) {
                if constexpr (how != passed::in_place) {
                    assert_not_sliced(args...);
                }
                return r.template insert<stored>(priority, std::forward<Args>(args)...);
            }
        }
        return {};
    }

    // The default D, passed as `how`, into router `r`.
    template <typename T, typename D, passed how, typename Router, typename... Args>
    static void default_destination(Router& r, Args&&... args)
    {
        using stored = stored_default<T, D>;
        if constexpr (!std::is_void_v<stored>) {
            if constexpr (can_make<D, how, Args...>()) {
                if constexpr (how != passed::in_place) {
                    assert_not_sliced(args...);
                }
                r.template replace_default<stored>(std::forward<Args>(args)...);
            }
        }
    }
};

} // namespace ostrel::detail

#endif
