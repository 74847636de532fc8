// SPDX-License-Identifier: BSL-1.0
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_CONFIG_HPP
#define OSTREL_DETAIL_CONFIG_HPP

/// @file
/// Compiler switches shared by the library's headers.

#if __cplusplus < 201703L && (!defined(_MSVC_LANG) || _MSVC_LANG < 201703L)
#error "ostrel needs C++17 or later (-std=c++17)"
#endif

// NOLINTBEGIN(cppcoreguidelines-macro-usage): these must be macros.

// Keeps rarely taken paths out of the inlined routing loop.
#if defined(__GNUC__)
#define OSTREL_COLD __attribute__((cold, noinline))
#else
#define OSTREL_COLD
#endif

// Builds without exceptions (-fno-exceptions): a failed allocation ends the
// program inside operator new, so the recovery paths are never reached, and
// a rejected argument aborts where it would have thrown.
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define OSTREL_EXCEPTIONS 1
#define OSTREL_TRY try
#define OSTREL_CATCH_ALL catch (...)
#define OSTREL_RETHROW throw
#else
#define OSTREL_EXCEPTIONS 0
#define OSTREL_TRY if (true)
#define OSTREL_CATCH_ALL else
#define OSTREL_RETHROW ((void)0)
#endif

// NOLINTEND(cppcoreguidelines-macro-usage)

#endif
