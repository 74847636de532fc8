// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// createinputstring: the composition of the word list, the counts that the
// report derives from it, and how it shuffles.
#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostrel_test::alphabet;
using ostrel_test::fresh_word_list;
using ostrel_test::reported_counts;
using ostrel_test::word_list;

constexpr std::size_t words_per_length = 27 * 27 * 27;
constexpr std::size_t generated = 3 * words_per_length;

bool contains_a(const std::string& s)
{
    return s.find('a') != std::string::npos;
}

std::map<std::string, std::size_t> multiplicities(const std::vector<std::string>& words)
{
    std::map<std::string, std::size_t> counts;
    for (const std::string& w : words) {
        ++counts[w];
    }
    return counts;
}

// The words in the order of the three nested loops, before any shuffle.
std::vector<std::string> loop_order()
{
    std::vector<std::string> words;
    for (char i : alphabet()) {
        for (char j : alphabet()) {
            for (char k : alphabet()) {
                words.push_back(std::string{i});
                words.push_back(std::string{i, j});
                words.push_back(std::string{i, j, k});
            }
        }
    }
    return words;
}

// Exchanges each position p from 1 up with position rand() % (p + 1).
void shuffle_with_rand(std::vector<std::string>& words)
{
    for (std::size_t p = 1; p < words.size(); ++p) {
        const std::size_t r = static_cast<std::size_t>(std::rand()) % (p + 1);
        std::swap(words[p], words[r]);
    }
}

TEST(WordList, HoldsEveryWordOfLengthOneToThreeWithItsMultiplicityAndNothingElse)
{
    const std::vector<std::string>& words = word_list();
    ASSERT_EQ(words.size(), generated);

    // A one-character word per pair (j, k), a two-character word per k,
    // each three-character word once.
    std::map<std::string, std::size_t> expected;
    for (char x : alphabet()) {
        expected[std::string{x}] = 27 * 27;
        for (char y : alphabet()) {
            expected[std::string{x, y}] = 27;
            for (char z : alphabet()) {
                expected[std::string{x, y, z}] = 1;
            }
        }
    }
    EXPECT_EQ(multiplicities(words), expected);
    EXPECT_EQ(std::count(words.begin(), words.end(), std::string()), 0);
}

TEST(WordList, AWordOfOneCharacterAppears729TimesOfTwo27TimesOfThreeOnceAndAnyOtherNever)
{
    const std::map<std::string, std::size_t> counts = multiplicities(word_list());
    const std::pair<const char*, std::size_t> cases[] = {
        {"a", 729}, {"{", 729}, {"z", 729}, {"ab", 27}, {"{a", 27},  {"{{", 27}, {"abc", 1}, {"a{{", 1},
        {"{{{", 1}, {"zzz", 1}, {"", 0},    {"|", 0},   {"aaaa", 0}, {"A", 0},   {"`", 0},
    };
    for (const auto& [word, count] : cases) {
        const auto found = counts.find(word);
        EXPECT_EQ(found == counts.end() ? std::size_t{0} : found->second, count) << "word '" << word << "'";
    }
}

TEST(WordList, YieldsTheCountsOfTheReport)
{
    const std::vector<std::string>& words = word_list();
    const auto count_if = [&](auto pred) {
        return static_cast<std::size_t>(std::count_if(words.begin(), words.end(), pred));
    };

    EXPECT_EQ(count_if(contains_a), reported_counts[0]);
    EXPECT_EQ(count_if([](const std::string& w) { return w.size() == 1 && !contains_a(w); }), reported_counts[1]);
    EXPECT_EQ(count_if([](const std::string& w) { return w.size() == 2 && !contains_a(w); }), reported_counts[2]);

    // Three-character words without 'a', by first character: none for 'a',
    // 26 * 26 for each of 'b' to 'z' and '{'.
    const std::string chars = alphabet();
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char first = chars[i];
        const std::size_t n =
            count_if([first](const std::string& w) { return w.size() == 3 && w[0] == first && !contains_a(w); });
        EXPECT_EQ(n, reported_counts[3 + i]) << "first character '" << first << "'";
    }
}

TEST(WordList, IsTheLoopOrderShuffledByOneRandDrawPerPosition)
{
    std::vector<std::string> expected = loop_order();
    std::srand(1);
    shuffle_with_rand(expected);
    const int next_draw = std::rand();

    std::vector<std::string> words;
    std::srand(1);
    createinputstring(words);
    EXPECT_EQ(words, expected);
    // Exactly n - 1 draws: the generator stands where the reference left it.
    EXPECT_EQ(std::rand(), next_draw);
}

TEST(WordList, IsNeitherInLoopOrderNorSorted)
{
    const std::vector<std::string>& words = word_list();
    EXPECT_NE(words, loop_order());
    EXPECT_FALSE(std::is_sorted(words.begin(), words.end()));
}

TEST(WordList, KeepsEntriesAlreadyPresentAndShufflesThemWithTheNewOnes)
{
    const std::vector<std::string> old_entries = {"first old", "second old", "third old"};
    std::vector<std::string> words = old_entries;
    std::srand(1);
    createinputstring(words);

    ASSERT_EQ(words.size(), old_entries.size() + generated);
    for (const std::string& old : old_entries) {
        EXPECT_EQ(std::count(words.begin(), words.end(), old), 1) << old;
    }
    // The old entries were not left at the front.
    EXPECT_FALSE(std::equal(old_entries.begin(), old_entries.end(), words.begin()));

    // The new entries are those of a call on an empty list.
    std::vector<std::string> added;
    std::copy_if(words.begin(), words.end(), std::back_inserter(added), [&](const std::string& w) {
        return std::find(old_entries.begin(), old_entries.end(), w) == old_entries.end();
    });
    EXPECT_EQ(multiplicities(added), multiplicities(word_list()));

    // Old and new entries go through one shuffle over the whole list.
    std::vector<std::string> expected = old_entries;
    const std::vector<std::string> generated_words = loop_order();
    expected.insert(expected.end(), generated_words.begin(), generated_words.end());
    std::srand(1);
    shuffle_with_rand(expected);
    EXPECT_EQ(words, expected);
}

TEST(WordList, OrderDependsOnlyOnTheStateOfRand)
{
    // From the same state: the same order.
    EXPECT_EQ(fresh_word_list(), fresh_word_list());

    // A second call right after the first continues the generator's
    // sequence and so gives the same words in another order.
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::srand(1);
    createinputstring(first);
    createinputstring(second);
    EXPECT_NE(first, second);
    EXPECT_EQ(multiplicities(first), multiplicities(second));
}

} // namespace
