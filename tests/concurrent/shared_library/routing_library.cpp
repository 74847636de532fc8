// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
#include "routing_library.hpp"

bool route_in_library(ostrel::concurrent_router<int>& r, int element)
{
    return r.route(element);
}
