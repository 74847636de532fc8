// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The version header is reachable the way the consumer found ostrel and,
// when the build names the version it expects (the version that the CMake
// package or the pkg-config file reports), carries that version.
#include <ostrel/version>

#ifdef OSTREL_EXPECTED_MAJOR
static_assert(OSTREL_VERSION_MAJOR == OSTREL_EXPECTED_MAJOR, "major version differs from the package's");
static_assert(OSTREL_VERSION_MINOR == OSTREL_EXPECTED_MINOR, "minor version differs from the package's");
static_assert(OSTREL_VERSION_PATCH == OSTREL_EXPECTED_PATCH, "patch version differs from the package's");
#endif

// OSTREL_VERSION is usable in #if, as documented.
#if !defined(OSTREL_VERSION) || OSTREL_VERSION < 10000
#error "OSTREL_VERSION is missing or below 1.0.0"
#endif
