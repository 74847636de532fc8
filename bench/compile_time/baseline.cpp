// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The reference translation unit of bench/compile_time/measure: only
// <vector>, <memory> and <algorithm>, used a little.
#include <algorithm>
#include <memory>
#include <vector>

int largest_of(const std::vector<int>& values)
{
    const auto heap = std::make_unique<std::vector<int>>(values);
    std::make_heap(heap->begin(), heap->end());
    return heap->empty() ? 0 : heap->front();
}
