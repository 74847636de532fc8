// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What every ostrel header reads first: the check for C++17, and the macros
// through which the headers handle exceptions, so that they also compile
// with exceptions disabled (-fno-exceptions).
#ifndef OSTREL_DETAIL_CONFIG_HPP_INCLUDED
#define OSTREL_DETAIL_CONFIG_HPP_INCLUDED

// Stop at once under an older standard, with one line, instead of after
// pages of errors from the code that follows. An #error would not do: g++
// and clang go on after it. A header that cannot be found stops every
// compiler at once, with one error that names the header: here, what is
// wrong. MSVC reports its language level in _MSVC_LANG.
#if defined(_MSVC_LANG) ? _MSVC_LANG < 201703L : __cplusplus < 201703L
#include <ostrel needs C++17 or newer> // compile with -std=c++17
#endif

// NOLINTBEGIN(cppcoreguidelines-macro-usage)

// Whether exceptions are enabled in this translation unit.
#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define OSTREL_HAS_EXCEPTIONS 1
#else
#define OSTREL_HAS_EXCEPTIONS 0
#endif

// Cleanup on the way out of a failure:
//   OSTREL_TRY { ... } OSTREL_CATCH_ALL { undo; OSTREL_RETHROW; }
// Without exceptions nothing can be thrown: the guarded block runs as it is
// and the handler is compiled but never entered. A failed allocation then
// ends the program inside operator new, before any handler could run.
#if OSTREL_HAS_EXCEPTIONS
#define OSTREL_TRY try
#define OSTREL_CATCH_ALL catch (...)
#define OSTREL_RETHROW throw
#else
#define OSTREL_TRY
#define OSTREL_CATCH_ALL if constexpr (false)
#define OSTREL_RETHROW static_cast<void>(0)
#endif

// Keeps rarely taken paths out of the inlined routing loop.
#if defined(__GNUC__)
#define OSTREL_COLD __attribute__((cold, noinline))
#else
#define OSTREL_COLD
#endif

// Keeps a function that many instantiations share out of each of them.
#if defined(__GNUC__)
#define OSTREL_NOINLINE __attribute__((noinline))
#else
#define OSTREL_NOINLINE
#endif

// The state that every concurrent router of a process shares (the grace
// periods' domain and each thread's record) must exist once per process,
// also where shared libraries are built with -fvisibility=hidden: exported
// with default visibility, the dynamic linker binds every library's
// references to one copy. (A library loaded with dlopen's RTLD_LOCAL, or a
// Windows DLL, keeps its own: routers must not cross it.)
#if defined(__GNUC__) && !defined(_WIN32)
#define OSTREL_SHARED_STATE __attribute__((visibility("default")))
#else
#define OSTREL_SHARED_STATE
#endif

// NOLINTEND(cppcoreguidelines-macro-usage)

#endif
