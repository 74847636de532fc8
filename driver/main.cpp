// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
#include "priority3_nofallthrough.hpp"

#include <array>
#include <iostream>

// Builds a test bench at priorities 3, 2 and 1, fills the word list and routes it through the
// bench. It then prints how many words each of the 30 result lists received, followed by
// validate's verdict. Three more priority combinations follow, each run by testpriority on a fresh
// bench over the same words.
int main()
{
    std::cout << "\n\n\nTest:  priority3_nofallthrough\n\n"
              << "Test router with 3 priorities (No fall through)\n"
              << "***********************************************\n\n"
              << "(Note: Fall through means that a destination\n"
              << "passes the element on to the next destination.\n\n"
              << "**********************************************\n\n"
              << "Results:\n\n";

    // The letter destination is asked before the length ones, so a word containing 'a' never
    // reaches list 1 or 2: "ab" lands in list 0.
    test_bench bench(3, 2, 1);
    // Only valid while bench lives, since it refers to the bench's own array.
    const auto& lists = bench.lists;

    std::vector<std::string> words;
    createinputstring(words);
    route(bench.router, words.begin(), words.end());

    std::cout << "Results of testing urgent, high and normal priorities" << std::endl;
    std::cout << "words containing the letter (lowercase) a: " << lists[0].size() << std::endl;
    std::cout << "words of length 1: " << lists[1].size() << std::endl;
    std::cout << "words of length 2: " << lists[2].size() << std::endl;
    std::cout << "counts for all other words, based on starting "
              << "character, case insensitive" << std::endl;
    for (int i = 0; i < 26; ++i) {
        // List 3 stays empty: every word that begins with 'a' was already taken by list 0.
        std::cout << static_cast<char>('a' + i) << ": " << lists[3 + static_cast<std::size_t>(i)].size() << std::endl;
    }
    // List 29, the default, collects the words that begin with '{', the character after 'z'.
    std::cout << "Default: " << lists[29].size() << std::endl;

    if (validate(bench.lists.data())) {
        std::cout << "Passed test for urgent, high and normal priorities" << std::endl;
    } else {
        std::cout << "Failed test for urgent, high and normal priorities" << std::endl;
    }

    struct combination {
        const char* announcement;
        unsigned p_letter, p_length, p_initial;
        const char* passed;
        const char* failed;
    };
    // Every row keeps letter above length above initial, so validate's expected counts still hold
    // for each.
    static constexpr std::array<combination, 3> combinations{{
        {"Testing urgent, high and low priority", 3, 2, 0, "Passed test for urgent high and low priority",
         "Failed test for urgent high and low priority"},
        {"Testing urgent, normal and low priority", 3, 1, 0, "Passed test for urgent, normal and low priority",
         "Failed test for urgent, normal and low priority"},
        {"Testing high, normal and low priority", 2, 1, 0, "Passed test for high, normal and low priority",
         "Failed test for high, normal and low priority"},
    }};
    for (const combination& c : combinations) {
        std::cout << c.announcement << std::endl;
        // Reuses the same shuffled words; on failure only validate's first discrepancy line is
        // printed.
        const bool passed = testpriority(c.p_letter, c.p_length, c.p_initial, words.begin(), words.end());
        std::cout << (passed ? c.passed : c.failed) << std::endl;
    }

    std::cout << "\n*************     END OF RESULTS     *************\n\n";
    return 0;
}
