// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
#include "priority3_nofallthrough.hpp"

#include "sample/destinations.hpp"

#include <array>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <utility>

namespace {

using list_inserter = std::back_insert_iterator<std::vector<std::string>>;

// The 27 characters of the words: 'a' to 'z', then '{', the one after 'z'.
constexpr int alphabet_size = 27;
constexpr std::size_t generated_words = std::size_t{3} * alphabet_size * alphabet_size * alphabet_size;

bool contains_a(const std::string& s)
{
    return s.find('a') != std::string::npos;
}

// How many words of the generated list each result list receives when the
// destinations are consulted in the order they are added: the figures that
// validate checks.
constexpr std::size_t words_with_a = 4267;
constexpr std::size_t words_of_length_1 = 18954;
constexpr std::size_t words_of_length_2 = 18252;
constexpr std::size_t words_per_initial = 676; // each of 'b' .. 'z' and the default's '{'

// The bench reserves these, so that no list reallocates (moving all its
// words) while it fills.
constexpr std::array<std::size_t, result_list_count> expected_sizes = [] {
    std::array<std::size_t, result_list_count> sizes{};
    sizes[0] = words_with_a;
    sizes[1] = words_of_length_1;
    sizes[2] = words_of_length_2;
    sizes[3] = 0; // every word that begins with 'a' contains it
    for (std::size_t i = 4; i < result_list_count; ++i) {
        sizes[i] = words_per_initial;
    }
    return sizes;
}();

// The default's list holds the words that begin with the character after 'z'.
constexpr char default_letter = '{';

// Checks the list of the word_sorter for `letter`, or the default's list:
// the count first, then each string's first character, its 'a' and its length.
bool validate_initial_list(const std::vector<std::string>& list, char letter)
{
    if (list.size() != words_per_initial) {
        if (letter == default_letter) {
            std::cout << "Default case failed" << std::endl;
        } else {
            std::cout << "Begins letter " << letter << " failed" << std::endl;
        }
        return false;
    }
    for (const std::string& s : list) {
        if (s.c_str()[0] != letter) {
            std::cout << "String in begins with " << letter << " container contains a string beginning with "
                      << s.c_str()[0] << std::endl;
            return false;
        }
        if (contains_a(s)) {
            std::cout << "Begins letter " << letter << " contains the letter 'a'" << std::endl;
            return false;
        }
        if (s.size() <= 2) {
            std::cout << "Begins letter " << letter << " contains "
                      << "a string of length " << s.size() << std::endl;
            return false;
        }
    }
    return true;
}

// Checks list 1 or 2: the count, then each string's length and its 'a'.
bool validate_length_list(const std::vector<std::string>& list, std::size_t length, std::size_t expected)
{
    if (list.size() != expected) {
        std::cout << "Length " << length << " failed" << std::endl;
        return false;
    }
    for (const std::string& s : list) {
        if (s.size() != length) {
            std::cout << "String in length " << length << " container contains a string of "
                      << "not length " << length << std::endl;
            return false;
        }
        if (contains_a(s)) {
            std::cout << "String in length " << length << " container contains an a" << std::endl;
            return false;
        }
    }
    return true;
}

} // namespace

test_bench::test_bench(unsigned p_letter, unsigned p_length, unsigned p_initial)
{
    for (std::size_t i = 0; i < result_list_count; ++i) {
        lists[i].reserve(expected_sizes[i]);
    }
    router.add_destination(contains_letter<list_inserter>(std::back_inserter(lists[0]), 'a'), p_letter);
    router.add_destination(length_counter<list_inserter>(std::back_inserter(lists[1]), 1), p_length);
    router.add_destination(length_counter<list_inserter>(std::back_inserter(lists[2]), 2), p_length);
    for (int i = 0; i < 26; ++i) {
        const word_sorter<list_inserter> sorter(std::back_inserter(lists[3 + static_cast<std::size_t>(i)]),
                                                static_cast<char>('a' + i));
        router.add_destination(sorter, p_initial);
    }
    router.set_default(my_default<list_inserter>(std::back_inserter(lists[29])));
}

void createinputstring(std::vector<std::string>& list)
{
    list.reserve(list.size() + generated_words);
    for (int i = 0; i < alphabet_size; ++i) {
        for (int j = 0; j < alphabet_size; ++j) {
            for (int k = 0; k < alphabet_size; ++k) {
                std::string s;
                s += static_cast<char>('a' + i);
                list.push_back(s);
                s += static_cast<char>('a' + j);
                list.push_back(s);
                s += static_cast<char>('a' + k);
                list.push_back(std::move(s)); // s starts afresh at the next step
            }
        }
    }

    // Exchange each position p from 1 up with one drawn from [0, p].
    for (std::size_t p = 1; p < list.size(); ++p) {
        const auto r = static_cast<std::size_t>(std::rand()) % (p + 1);
        if (r != p) {
            std::swap(list[p], list[r]);
        }
    }
}

bool validate(std::vector<std::string>* lists)
{
    if (lists[0].size() != words_with_a) {
        std::cout << "Contains letter a failed" << std::endl;
        return false;
    }
    for (const std::string& s : lists[0]) {
        if (!contains_a(s)) {
            std::cout << "String in a container does not contain a" << std::endl;
            return false;
        }
    }
    if (!validate_length_list(lists[1], 1, words_of_length_1) ||
        !validate_length_list(lists[2], 2, words_of_length_2)) {
        return false;
    }
    if (!lists[3].empty()) {
        std::cout << "Begins letter " << 'a' << " failed" << std::endl;
        return false;
    }
    for (int i = 1; i < 26; ++i) {
        if (!validate_initial_list(lists[3 + i], static_cast<char>('a' + i))) {
            return false;
        }
    }
    return validate_initial_list(lists[29], default_letter);
}
