// Counts the benchmark binary's heap allocations: counting_new.cpp replaces
// every form of the global operator new with one that counts a call.
#ifndef OSTREL_BENCH_COUNTING_NEW_HPP
#define OSTREL_BENCH_COUNTING_NEW_HPP

#include <cstddef>

/// The number of calls to any global operator new since the program began.
std::size_t allocations_so_far() noexcept;

#endif
