// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_ADMISSION_HPP
#define OSTREL_DETAIL_ADMISSION_HPP

// What a router accepts: the destination and callable types it can store,
// the iterators it can route from, and the wrappers it stores callables in.
// Each check fails with one readable static_assert.

#include <ostrel/destination>
#include <ostrel/detail/config.hpp>

#include <cassert>
#include <cstdlib>
#include <type_traits>
#include <typeinfo>
#include <utility>

// std::invalid_argument: libstdc++ throws it from a function that <vector>
// and <memory> already declare, which spares every translation unit
// <stdexcept> and the <string> it brings (about half of the time these
// headers add to a unit's compilation). <type_traits>, above, has told
// which library this is.
#if defined(__GLIBCXX__)
#include <bits/functexcept.h>
#else
#include <stdexcept>
#endif

namespace ostrel::detail {

template <typename It, typename = void>
struct is_dereferenceable : std::false_type {
};
template <typename It>
struct is_dereferenceable<It, std::void_t<decltype(*std::declval<It&>())>> : std::true_type {
};

// Whether R declares a conversion operator to exactly T (by value or by
// reference), as opposed to one that reaches T by a further conversion.
template <typename R, typename T, typename = void>
struct converts_to_value : std::false_type {
};
template <typename R, typename T>
struct converts_to_value<R, T, std::void_t<decltype(std::declval<R>().operator T())>> : std::true_type {
};
template <typename R, typename T, typename = void>
struct converts_to_reference : std::false_type {
};
template <typename R, typename T>
struct converts_to_reference<R, T, std::void_t<decltype(std::declval<R>().operator const T&())>> : std::true_type {
};
template <typename R, typename T>
struct has_conversion_operator_to : std::disjunction<converts_to_value<R, T>, converts_to_reference<R, T>> {
};

// The result of calling an F lvalue with a const T&, or void_t's failure.
template <typename F, typename T, typename = void>
struct call_result {
};
template <typename F, typename T>
struct call_result<F, T, std::void_t<decltype(std::declval<F&>()(std::declval<const T&>()))>> {
    using type = decltype(std::declval<F&>()(std::declval<const T&>()));
};

// How a callable that takes the element over is called: with a T& or,
// failing that, with a T&& (the element moved); `type` is what it returns.
template <typename F, typename T, typename = void>
struct taking_call {
};
template <typename F, typename T>
struct taking_call<F, T, std::enable_if_t<std::is_invocable_v<F&, T&>>> {
    using type = std::invoke_result_t<F&, T&>;
    static constexpr bool by_lvalue = true;
};
template <typename F, typename T>
struct taking_call<
    F, T, std::enable_if_t<!std::is_invocable_v<F&, T&> && std::is_invocable_v<F&, T&&> && !std::is_const_v<T>>> {
    using type = std::invoke_result_t<F&, T&&>;
    static constexpr bool by_lvalue = false;
};

template <typename F, typename T, typename = void>
struct is_answering_callable : std::false_type {
};
template <typename F, typename T>
struct is_answering_callable<F, T, std::void_t<typename call_result<F, T>::type>>
    : std::is_convertible<typename call_result<F, T>::type, bool> {
};

template <typename F, typename T, typename = void>
struct is_void_callable : std::false_type {
};
template <typename F, typename T>
struct is_void_callable<F, T, std::void_t<typename call_result<F, T>::type>>
    : std::is_void<typename call_result<F, T>::type> {
};

// Whether F takes the element over: callable with a T& or a T&&, but not
// with a const T& (a callable that can look only looks). It answers as
// bool, or, with `as_default`, may return nothing.
template <typename F, typename T, bool as_default, typename = void>
struct is_taking_callable : std::false_type {
};
template <typename F, typename T, bool as_default>
struct is_taking_callable<F, T, as_default, std::void_t<typename taking_call<F, T>::type>>
    : std::bool_constant<!std::is_invocable_v<F&, const T&> &&
                         (std::is_convertible_v<typename taking_call<F, T>::type, bool> ||
                          (as_default && std::is_void_v<typename taking_call<F, T>::type>))> {
};

// Whether F has an operator bool of its own, as std::function has to tell
// whether it holds anything. A lambda's conversion to a function pointer
// does not count: a lambda is never empty.
template <typename F, typename = void>
struct has_emptiness_test : std::false_type {
};
template <typename F>
struct has_emptiness_test<F, std::void_t<decltype(std::declval<const F&>().operator bool())>> : std::true_type {
};

// A null function pointer or an empty std::function would fail at the
// first element, far from the mistake; it is refused when stored.
template <typename F>
void refuse_if_empty([[maybe_unused]] const F& function)
{
    bool empty = false;
    if constexpr (std::is_pointer_v<F>) {
        empty = function == nullptr;
    } else if constexpr (has_emptiness_test<F>::value) {
        empty = !static_cast<bool>(function);
    }
    if (empty) {
#if OSTREL_HAS_EXCEPTIONS
#if defined(__GLIBCXX__)
        std::__throw_invalid_argument("ostrel::router: a null or empty callable cannot be a destination");
#else
        throw std::invalid_argument("ostrel::router: a null or empty callable cannot be a destination");
#endif
#else
        assert(false && "ostrel::router: a null or empty callable cannot be a destination");
        std::abort();
#endif
    }
}

// A callable stored as a destination: one virtual call reaches the callable's
// own operator(), which the compiler can inline here. A callable that returns
// nothing (allowed for the default, whose answer is ignored) refuses.
template <typename T, typename F>
class callable_destination final : public destination<T> {
public:
    template <typename... Args>
    explicit callable_destination(std::in_place_t, Args&&... args) : function(std::forward<Args>(args)...)
    {
        refuse_if_empty(function);
    }

    bool distribute(const T& element) override
    {
        if constexpr (std::is_void_v<typename call_result<F, T>::type>) {
            function(element);
            return false;
        } else {
            return static_cast<bool>(function(element));
        }
    }

private:
    F function;
};

// A callable that takes the element over, called with a T& (or, when it
// takes a T&&, with the element moved). One that returns nothing (allowed
// for the default) takes whatever it is offered.
template <typename T, typename F>
class callable_taker final : public owning_destination<T> {
public:
    template <typename... Args>
    explicit callable_taker(std::in_place_t, Args&&... args) : function(std::forward<Args>(args)...)
    {
        refuse_if_empty(function);
    }

    bool take(T& element) override
    {
        using call = taking_call<F, T>;
        if constexpr (std::is_void_v<typename call::type>) {
            call_with(element);
            return true;
        } else {
            return static_cast<bool>(call_with(element));
        }
    }

private:
    decltype(auto) call_with(T& element)
    {
        if constexpr (taking_call<F, T>::by_lvalue) {
            return function(element);
        } else {
            return function(std::move(element));
        }
    }

    F function;
};

template <typename S>
struct is_callable_destination : std::false_type {
};
template <typename T, typename F>
struct is_callable_destination<callable_destination<T, F>> : std::true_type {
};
template <typename T, typename F>
struct is_callable_destination<callable_taker<T, F>> : std::true_type {
};

// The router stores a copy of the static type D. An object of a class
// derived from D, passed through a D&, would lose its derived part on the
// way; debug builds with RTTI catch that here.
template <typename D>
void assert_not_sliced([[maybe_unused]] const D& dest)
{
#if defined(__cpp_rtti) || defined(__GXX_RTTI) || defined(_CPPRTTI)
    if constexpr (std::is_polymorphic_v<D> && !std::is_final_v<D>) {
        assert(typeid(dest) == typeid(D) &&
               "ostrel::router<T>: the destination's dynamic type differs from its static type D; only D is copied");
    }
#endif
}

// A null pointer to the class stored for `plain`, a destination class or a
// callable type; a null void pointer after a failed check.
template <typename T, typename plain, bool as_default>
auto stored_pointer()
{
    if constexpr (std::is_base_of_v<destination<T>, plain>) {
        constexpr bool reachable = std::is_convertible_v<plain*, destination<T>*>;
        static_assert(reachable,
                      "ostrel::router<T>: a destination type must derive publicly from ostrel::destination<T>");
        constexpr bool concrete = !std::is_abstract_v<plain>;
        static_assert(concrete, "ostrel::router<T>: a destination type must not be abstract: the router stores "
                                "an object of it");
        if constexpr (reachable && concrete) {
            return static_cast<plain*>(nullptr);
        } else {
            return static_cast<void*>(nullptr);
        }
    } else if constexpr (is_taking_callable<plain, T, as_default>::value) {
        return static_cast<callable_taker<T, plain>*>(nullptr);
    } else {
        return static_cast<callable_destination<T, plain>*>(nullptr);
    }
}

// Checks that D can be stored, as a destination or, with `as_default`, as
// the default (whose callable may return nothing), and returns a null
// pointer to the class stored for it; a void pointer after a failed check.
template <typename T, typename D, bool as_default>
auto check_storable()
{
    using plain = std::decay_t<D>;
    constexpr bool callable = is_answering_callable<plain, T>::value ||
                              (as_default && is_void_callable<plain, T>::value) ||
                              is_taking_callable<plain, T, as_default>::value;
    constexpr bool known = std::is_base_of_v<destination<T>, plain> || callable;
    if constexpr (as_default) {
        static_assert(known, "ostrel::router<T>::set_default: a default must be either a class derived from "
                             "ostrel::destination<T> or a callable object invocable with a const T& (or a T& "
                             "or T&& that takes the element) that returns bool or nothing");
    } else {
        static_assert(known, "ostrel::router<T>::add_destination: a destination must be either a class derived "
                             "from ostrel::destination<T> or a callable object invocable as bool(const T&) (or "
                             "as bool(T&) or bool(T&&), which takes the element)");
    }
    constexpr bool taking = !std::is_base_of_v<destination<T>, plain> && !is_answering_callable<plain, T>::value &&
                            !(as_default && is_void_callable<plain, T>::value) &&
                            is_taking_callable<plain, T, as_default>::value;
    static_assert(!taking || hands_over<T>(),
                  "ostrel::router<T>: this callable takes a T& or a T&&, but a const or trivially copyable T is "
                  "never handed over (it is copied whatever happens), so it would never be called: take a const T&");
    if constexpr (known) {
        return stored_pointer<T, plain, as_default>();
    } else {
        return static_cast<void*>(nullptr);
    }
}

// The class stored for an argument of type D: D itself, or the wrapper of a
// callable D; void, after a readable static_assert, for anything else.
template <typename T, typename D>
using stored_destination = std::remove_pointer_t<decltype(check_storable<T, D, false>())>;
template <typename T, typename D>
using stored_default = std::remove_pointer_t<decltype(check_storable<T, D, true>())>;

template <typename D>
constexpr bool copyable()
{
    constexpr bool ok = std::is_copy_constructible_v<std::decay_t<D>>;
    static_assert(ok, "ostrel::router<T>: a destination type must be copy-constructible to be passed as an "
                      "lvalue, since the router stores a copy; pass an rvalue to move it, or construct it in "
                      "place with emplace_destination or emplace_default");
    return ok;
}

template <typename D>
constexpr bool movable()
{
    constexpr bool ok = std::is_move_constructible_v<std::decay_t<D>>;
    static_assert(ok, "ostrel::router<T>: a destination type must be move-constructible to be passed as an "
                      "rvalue; construct it in place with emplace_destination or emplace_default");
    return ok;
}

template <typename D, typename... Args>
constexpr bool constructible()
{
    constexpr bool ok = std::is_constructible_v<D, Args&&...>;
    static_assert(ok, "ostrel::router<T>: the destination type cannot be constructed from these arguments");
    return ok;
}

// An iterator qualifies when dereferencing it gives a T, or a class derived
// from T, so that the element reaches the destinations as it is. A proxy
// (std::vector<bool>'s reference) qualifies when it converts to T through
// its own conversion operator, with no further conversion after it.
// Anything else would route a converted copy of each element: a double as an
// int, or a new std::string per const char*.
template <typename T, typename It>
constexpr bool routable_iterator()
{
    constexpr bool dereferenceable = is_dereferenceable<It>::value;
    static_assert(dereferenceable, "ostrel::router<T>::distribute: the argument must be an iterator to the element, "
                                   "not the element itself (route(element) routes a value)");
    if constexpr (dereferenceable) {
        using reference = decltype(*std::declval<It&>());
        using element = std::remove_cv_t<std::remove_reference_t<reference>>;
        using value = std::remove_cv_t<T>;
        constexpr bool same_or_derived = std::is_same_v<element, value> || std::is_base_of_v<value, element>;
        constexpr bool proxy = !std::is_reference_v<reference> && std::is_class_v<element> &&
                               has_conversion_operator_to<reference, value>::value;
        static_assert(same_or_derived || proxy,
                      "ostrel::router<T>::distribute: the iterator must refer to elements of type T (or of a "
                      "class derived from T); elements that only convert to T are not routed");
        return same_or_derived || proxy;
    }
    return false;
}

// Makes the stored object: a callable's wrapper, or the destination itself.
template <typename S, typename... Args>
S* create(Args&&... args)
{
    if constexpr (is_callable_destination<S>::value) {
        return new S(std::in_place, std::forward<Args>(args)...);
    } else {
        return new S(std::forward<Args>(args)...);
    }
}

} // namespace ostrel::detail

#endif
