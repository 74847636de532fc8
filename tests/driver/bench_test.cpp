// test_bench and route: where each word of the word list lands.
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace {

using driver_test::main_run_lists;
using driver_test::result_lists;
using driver_test::word_list;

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
    EXPECT_EQ(lists[0].size(), 4267U);
    EXPECT_EQ(lists[1].size(), 18954U);
    EXPECT_EQ(lists[2].size(), 18252U);
    EXPECT_EQ(lists[3].size(), 0U);
    for (std::size_t i = 4; i < 30; ++i) {
        EXPECT_EQ(lists[i].size(), 676U) << "list " << i;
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

TEST(TestBench, EqualOrderedPrioritiesRouteLikeTheMainRun)
{
    const unsigned priorities[][3] = {{3, 2, 0}, {3, 1, 0}, {2, 1, 0}, {7, 5, 5}, {0, 0, 0}};
    for (const auto& p : priorities) {
        test_bench bench(p[0], p[1], p[2]);
        route(bench.router, word_list().begin(), word_list().end());
        EXPECT_EQ(bench.lists, main_run_lists()) << p[0] << ", " << p[1] << ", " << p[2];
    }
}

TEST(TestBench, RouteOfAnEmptyRangeLeavesEveryListEmpty)
{
    test_bench bench(3, 2, 1);
    route(bench.router, word_list().begin(), word_list().begin());
    EXPECT_EQ(bench.lists, result_lists{});
}

} // namespace
