// Shared helpers of the driver tests: capturing std::cout, the word list of
// a fresh run, and the result lists that a correct run leaves.
#ifndef OSTREL_TESTS_DRIVER_TEST_SUPPORT_HPP
#define OSTREL_TESTS_DRIVER_TEST_SUPPORT_HPP

#include "priority3_nofallthrough.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace driver_test {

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

using result_lists = std::array<std::vector<std::string>, result_list_count>;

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

/// The word list of a fresh run, generated once per test program.
inline const std::vector<std::string>& word_list()
{
    static const std::vector<std::string> words = fresh_word_list();
    return words;
}

/// The result lists of the main run: the word list routed through a bench
/// at priorities 3, 2, 1. Built once per test program.
inline const result_lists& main_run_lists()
{
    static const result_lists lists = [] {
        test_bench bench(3, 2, 1);
        route(bench.router, word_list().begin(), word_list().end());
        return bench.lists;
    }();
    return lists;
}

} // namespace driver_test

#endif
