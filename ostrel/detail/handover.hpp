// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_HANDOVER_HPP
#define OSTREL_DETAIL_HANDOVER_HPP

// How a router hands an element over to the destination that takes it.
// Every destination is offered the element through distribute(const T&),
// one virtual call, as always; while a router hands an element over, the
// calling thread notes its address here, and an owning_destination that is
// offered that very object may take it. Destinations that only look see a
// const reference and cannot move from it.

#include <ostrel/detail/config.hpp>

#include <type_traits>
#include <utility>

namespace ostrel::detail {

// Whether routing an rvalue of T hands it over. A trivially copyable element
// is copied whatever happens, so it is routed as it always was.
template <typename T>
constexpr bool hands_over()
{
    return !std::is_const_v<T> && !std::is_trivially_copyable_v<T>;
}

// Whether routing [first, last) over It hands its elements over: It yields
// rvalues of T itself (a move iterator).
template <typename T, typename It>
constexpr bool hands_over_from()
{
    return hands_over<T>() && std::is_same_v<decltype(*std::declval<It&>()), T&&>;
}

// The element that the calling thread's router is handing over, if any.
template <typename T>
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): the thread's own state
OSTREL_SHARED_STATE inline thread_local T* element_to_take = nullptr;

// Makes `element` (or nothing, with null) the one that may be taken, for the
// length of a scope, and restores the one before: walks nest.
template <typename T>
class handing_over {
public:
    explicit handing_over(T* element) noexcept : outer(std::exchange(element_to_take<T>, element)) {}
    ~handing_over() { element_to_take<T> = outer; }
    handing_over(const handing_over&) = delete;
    handing_over& operator=(const handing_over&) = delete;

private:
    T* outer;
};

// What became of an element handed over.
enum class journey_end : unsigned char {
    dropped,   // nobody had it: the caller's object is untouched
    defaulted, // the default had it
    accepted,  // a destination accepted it
};

} // namespace ostrel::detail

#endif
