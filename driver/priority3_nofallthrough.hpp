// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The test program priority3_nofallthrough: it routes a fixed list of short
// words through a router of sample destinations into 30 result lists and
// checks where every word landed.
#ifndef PRIORITY3_NOFALLTHROUGH_HPP
#define PRIORITY3_NOFALLTHROUGH_HPP

#include <ostrel/router>

#include <array>
#include <cstddef>
#include <string>
#include <vector>

/// Number of result lists of a test bench.
inline constexpr std::size_t result_list_count = 30;

/// The 30 result lists plus a router whose destinations write into them:
/// list 0 takes words containing 'a' (priority p_letter), lists 1 and 2
/// words of length 1 and 2 (p_length), lists 3 to 28 words by first letter
/// 'a' to 'z' (p_initial), and list 29, the default, everything else.
/// The router's destinations refer to the lists, so a bench never moves.
struct test_bench {
    test_bench(unsigned p_letter, unsigned p_length, unsigned p_initial);

    // Declared before the lists, so the lists (29 down to 0) are released
    // before the router; destinations never touch their list when destroyed.
    ostrel::router<std::string> router;
    std::array<std::vector<std::string>, result_list_count> lists;
};

/// Appends every word of length 1 to 3 over 'a'..'z' and '{' (each prefix of
/// each of the 27^3 triples, in loop order) to `list`, then shuffles the whole
/// list with the unseeded std::rand. Entries already present are kept.
void createinputstring(std::vector<std::string>& list);

/// Checks the 30 result lists starting at `lists` against the outcome of a
/// correct run. Returns true silently, or writes the first discrepancy as
/// one line on std::cout and returns false.
bool validate(std::vector<std::string>* lists);

/// Offers every element of [first, last), in order, to `r`.
template <typename It>
void route(ostrel::router<std::string>& r, It first, It last)
{
    for (; first != last; ++first) {
        r.distribute(first);
    }
}

/// Routes [first, last) through a fresh test bench at the given priorities
/// and returns validate's verdict on its lists; writes nothing but
/// validate's failure line.
template <typename It>
bool testpriority(unsigned p_letter, unsigned p_length, unsigned p_initial, It first, It last)
{
    test_bench bench(p_letter, p_length, p_initial);
    route(bench.router, first, last);
    return validate(bench.lists.data());
}

#endif
