// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The Boost.Signals2 combiner of the comparisons: calls the slots in order
// and stops at the first that returns true, as the router does.
#ifndef OSTREL_BENCH_FIRST_ACCEPTOR_HPP
#define OSTREL_BENCH_FIRST_ACCEPTOR_HPP

namespace ostrel_bench {

struct first_acceptor {
    using result_type = bool;

    template <typename It>
    bool operator()(It first, It last) const
    {
        for (; first != last; ++first) {
            if (*first) {
                return true;
            }
        }
        return false;
    }
};

} // namespace ostrel_bench

#endif
