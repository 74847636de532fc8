// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A shared library built with its symbols hidden, as many are, that routes
// through a router the program made: the router's code inside it is the
// library's own copy.
#ifndef OSTREL_TEST_ROUTING_LIBRARY_HPP
#define OSTREL_TEST_ROUTING_LIBRARY_HPP

#include <ostrel/concurrent_router>

/// Routes `element` through `r`, from inside the library.
__attribute__((visibility("default"))) bool route_in_library(ostrel::concurrent_router<int>& r, int element);

#endif
