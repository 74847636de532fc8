// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Helpers over the test program's functions: capturing std::cout and a
// verdict, the word list of a fresh run, the result lists and counts that a
// correct run leaves, and the priority combinations that route like it.
#ifndef OSTREL_TEST_PROGRAM_HPP
#define OSTREL_TEST_PROGRAM_HPP

#include "priority3_nofallthrough.hpp"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace ostrel_test {

/// Redirects std::cout into a string for the lifetime of the object.
class cout_capture {
public:
    cout_capture() : previous(std::cout.rdbuf(buffer.rdbuf())) {}
    ~cout_capture() { std::cout.rdbuf(previous); }

    cout_capture(const cout_capture&) = delete;
    cout_capture& operator=(const cout_capture&) = delete;

    std::string str() const { return buffer.str(); }

private:
    std::ostringstream buffer; // declared first: it must exist before the swap
    std::streambuf* previous;
};

/// What a check of the program returned and what it wrote.
struct verdict {
    bool passed;
    std::string output;
};

/// Runs `check()`, which returns the verdict of validate or testpriority,
/// with std::cout captured.
template <typename Check>
verdict verdict_of(Check&& check)
{
    cout_capture capture;
    const bool passed = check();
    return {passed, capture.str()};
}

using result_lists = std::array<std::vector<std::string>, result_list_count>;

/// The sizes of the result lists after the main run, as the report prints
/// them: words with 'a', of length 1, of length 2, then by first character
/// 'a' (none: they all contain it) to 'z', then the default's '{'.
constexpr std::array<std::size_t, result_list_count> reported_counts = [] {
    std::array<std::size_t, result_list_count> counts{};
    counts[0] = 4267;
    counts[1] = 18954;
    counts[2] = 18252;
    counts[3] = 0;
    for (std::size_t i = 4; i < result_list_count; ++i) {
        counts[i] = 676;
    }
    return counts;
}();

/// Priorities of the letter, length and initial-letter destinations.
struct priorities {
    unsigned letter;
    unsigned length;
    unsigned initial;
};

/// Combinations that never rise in the order the program adds its
/// destinations, so that they route like the main run: the program's three
/// other combinations, the main run's, and others of the same order relation
/// with other values or ties.
constexpr priorities non_increasing_priorities[] = {
    {3, 2, 0}, {3, 1, 0}, {2, 1, 0}, {3, 2, 1}, {7, 5, 5}, {0, 0, 0}, {4294967295U, 4294967295U, 0},
};

inline std::string describe(const priorities& p)
{
    return std::to_string(p.letter) + ", " + std::to_string(p.length) + ", " + std::to_string(p.initial);
}

/// The 27 characters that words are made of: 'a' to 'z', then '{'.
inline std::string alphabet()
{
    std::string chars;
    for (char c = 'a'; c <= '{'; ++c) {
        chars += c;
    }
    return chars;
}

/// createinputstring on an empty list, from the generator's initial state
/// (the state that seeding with 1 gives, as in a fresh program).
inline std::vector<std::string> fresh_word_list()
{
    std::vector<std::string> words;
    std::srand(1);
    createinputstring(words);
    return words;
}

/// The word list of a fresh run, generated once per program.
inline const std::vector<std::string>& word_list()
{
    static const std::vector<std::string> words = fresh_word_list();
    return words;
}

/// The result lists of the main run: the word list routed through a bench
/// at priorities 3, 2, 1. Built once per program.
inline const result_lists& main_run_lists()
{
    static const result_lists lists = [] {
        test_bench bench(3, 2, 1);
        route(bench.router, word_list().begin(), word_list().end());
        return bench.lists;
    }();
    return lists;
}

} // namespace ostrel_test

#endif
