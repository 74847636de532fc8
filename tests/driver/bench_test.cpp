// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// test_bench and route: where each word of the word list lands.
#include "program.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using ostrel_test::main_run_lists;
using ostrel_test::result_lists;
using ostrel_test::word_list;

// The first rule that applies: contains 'a' -> 0, length 1 -> 1, length 2
// -> 2, first character 'a'..'z' in either case -> 3 + offset, else 29.
std::size_t expected_list(const std::string& word)
{
    if (word.find('a') != std::string::npos) {
        return 0;
    }
    if (word.size() == 1) {
        return 1;
    }
    if (word.size() == 2) {
        return 2;
    }
    const int first = std::tolower(static_cast<unsigned char>(word.c_str()[0]));
    if (first >= 'a' && first <= 'z') {
        return 3 + static_cast<std::size_t>(first - 'a');
    }
    return 29;
}

template <typename Words>
result_lists sort_by_rules(const Words& words)
{
    result_lists lists;
    for (const std::string& w : words) {
        lists[expected_list(w)].push_back(w);
    }
    return lists;
}

TEST(TestBench, MainPrioritiesPutEachWordIntoTheFirstListWhoseRuleApplies)
{
    // Same lists, same order within each list: words arrive in list order.
    EXPECT_EQ(main_run_lists(), sort_by_rules(word_list()));
}

TEST(TestBench, MainRunListSizesAreTheReportedCounts)
{
    const result_lists& lists = main_run_lists();
    for (std::size_t i = 0; i < lists.size(); ++i) {
        EXPECT_EQ(lists[i].size(), ostrel_test::reported_counts[i]) << "list " << i;
    }
}

TEST(TestBench, RoutesWordsOutsideTheWordListByTheSameRules)
{
    // Upper case, the empty string and bytes outside the alphabet.
    const std::vector<std::string> words = {"", "A", "Bcd", "bcde", "{", "|xyz", "Zzz", "xa", "bc", "~~~", "QRS"};
    test_bench bench(3, 2, 1);
    route(bench.router, words.begin(), words.end());
    EXPECT_EQ(bench.lists, sort_by_rules(words));
}

TEST(TestBench, NonIncreasingPrioritiesRouteLikeTheMainRun)
{
    for (const ostrel_test::priorities& p : ostrel_test::non_increasing_priorities) {
        test_bench bench(p.letter, p.length, p.initial);
        route(bench.router, word_list().begin(), word_list().end());
        EXPECT_EQ(bench.lists, main_run_lists()) << ostrel_test::describe(p);
    }
}

TEST(TestBench, RouteOfAnEmptyRangeLeavesEveryListEmpty)
{
    test_bench bench(3, 2, 1);
    route(bench.router, word_list().begin(), word_list().begin());
    EXPECT_EQ(bench.lists, result_lists{});
}

} // namespace
