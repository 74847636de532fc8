// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// testpriority: a fresh bench per call at the given priorities; the verdict
// depends only on the order relation between them.
#include "program.hpp"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

namespace {

using ostrel_test::describe;
using ostrel_test::main_run_lists;
using ostrel_test::priorities;
using ostrel_test::verdict;
using ostrel_test::verdict_of;
using ostrel_test::word_list;

// Wraps testpriority in verdict_of, whose passed and output fields every test here reads. The
// lambda captures by reference, so first and last reach testpriority as the caller's own iterator
// type, which lets one template serve vector iterators, list iterators and raw pointers.
template <typename It>
verdict run_testpriority(unsigned p_letter, unsigned p_length, unsigned p_initial, It first, It last)
{
    return verdict_of([&] { return testpriority(p_letter, p_length, p_initial, first, last); });
}

// Runs testpriority over the shared word list of a fresh run, the same words that main_run_lists
// was built from.
verdict run_on_word_list(unsigned p_letter, unsigned p_length, unsigned p_initial)
{
    return run_testpriority(p_letter, p_length, p_initial, word_list().begin(), word_list().end());
}

TEST(TestPriority, NonIncreasingPrioritiesPassSilently)
{
    // Each triple in non_increasing_priorities must reproduce the main run's lists, so
    // testpriority has to report a pass and print nothing at all.
    for (const priorities& p : ostrel_test::non_increasing_priorities) {
        const verdict v = run_on_word_list(p.letter, p.length, p.initial);
        EXPECT_TRUE(v.passed) << describe(p);
        EXPECT_EQ(v.output, "") << describe(p);
    }
}

TEST(TestPriority, InitialLetterFirstTakesWordsWithAFromList0)
{
    // At 0, 1, 2 the word_sorter for 'a' reaches the front, so list 0 comes
    // out short.
    const verdict v = run_on_word_list(0, 1, 2);
    EXPECT_FALSE(v.passed);
    EXPECT_EQ(v.output, "Contains letter a failed\n");
}

TEST(TestPriority, EmptyRangeFailsOnList0)
{
    // An empty range leaves all lists empty, and the size of list 0 is the first check, so its
    // line is the only output.
    const verdict v = run_testpriority(3, 2, 1, word_list().begin(), word_list().begin());
    EXPECT_FALSE(v.passed);
    EXPECT_EQ(v.output, "Contains letter a failed\n");
}

TEST(TestPriority, LeavesTheWordListUnchanged)
{
    // A private copy, so that a change made through the iterators would show against before
    // without touching the shared word list.
    std::vector<std::string> words = word_list();
    const std::vector<std::string> before = words;
    run_testpriority(3, 2, 0, words.begin(), words.end());
    run_testpriority(0, 1, 2, words.begin(), words.end());
    EXPECT_EQ(words, before);
}

TEST(TestPriority, LeavesAnotherBenchsListsUntouched)
{
    test_bench bench(3, 2, 1);
    // This bench is filled before the three calls; each call builds its own bench, so these lists
    // must still equal the main run's afterwards.
    route(bench.router, word_list().begin(), word_list().end());
    run_on_word_list(3, 2, 0);
    run_on_word_list(3, 1, 0);
    run_on_word_list(2, 1, 0);
    EXPECT_EQ(bench.lists, main_run_lists());
}

TEST(TestPriority, RepeatedCallsStartFromEmptyLists)
{
    // A second passing call would fail if the first call's words were still
    // in its lists.
    const priorities cases[] = {{3, 2, 1}, {0, 1, 2}};
    // One passing and one failing triple, each run twice in a row; equal verdicts show that no
    // state carries over from one call to the next.
    for (const priorities& p : cases) {
        const verdict first = run_on_word_list(p.letter, p.length, p.initial);
        const verdict second = run_on_word_list(p.letter, p.length, p.initial);
        EXPECT_EQ(second.passed, first.passed) << describe(p);
        EXPECT_EQ(second.output, first.output) << describe(p);
    }
}

TEST(TestPriority, AcceptsOtherIteratorsOverStrings)
{
    // A std::list gives bidirectional iterators that are not contiguous, while the pointers below
    // walk the vector's own storage.
    const std::list<std::string> linked(word_list().begin(), word_list().end());
    const verdict from_list = run_testpriority(3, 2, 1, linked.begin(), linked.end());
    EXPECT_TRUE(from_list.passed);
    EXPECT_EQ(from_list.output, "");

    const std::string* data = word_list().data();
    const verdict from_pointers = run_testpriority(3, 2, 1, data, data + word_list().size());
    EXPECT_TRUE(from_pointers.passed);
    EXPECT_EQ(from_pointers.output, "");
}

} // namespace
