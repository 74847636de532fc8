// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// validate: correct lists pass silently; each discrepancy yields exactly
// the one line of the first check that fails.
#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using ostrel_test::main_run_lists;
using ostrel_test::result_lists;
using ostrel_test::verdict;

// Hands validate the address of the first of the result_list_count vectors; lists is the caller's
// copy, so tests can compare it before and after.
verdict run_validate(result_lists& lists)
{
    return ostrel_test::verdict_of([&] { return validate(lists.data()); });
}

// The line that names a string of the wrong first character, the character
// written as it is (the NUL character included).
std::string wrong_initial_line(char letter, char first)
{
    // Adding a char to a std::string appends exactly one byte, so a '\0' first character becomes
    // an embedded NUL inside the line instead of ending it. For example, wrong_initial_line('b',
    // 'c') gives "String in begins with b container contains a string beginning with c" plus a
    // newline.
    return std::string("String in begins with ") + letter + " container contains a string beginning with " + first +
           "\n";
}

using mutation = std::function<void(result_lists&)>;

// name labels the test and its printout, mutate edits a copy of the main run's lists, and
// expected_line is the whole output that validate must write.
struct failing_case {
    const char* name;
    mutation mutate;
    std::string expected_line;
};

// Shown by GoogleTest in place of the case's bytes.
void PrintTo(const failing_case& c, std::ostream* os)
{
    *os << c.name;
}

// A case's name, for the test's name.
struct case_name {
    // GoogleTest builds each parameterised test's name from this string, so every case name is a
    // distinct identifier of letters and digits.
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

TEST(Validate, CorrectListsPassSilently)
{
    result_lists lists = main_run_lists();
    const verdict v = run_validate(lists);
    EXPECT_TRUE(v.passed);
    EXPECT_EQ(v.output, "");
}

// The "cab" in list 4 makes validate fail, so the check for unchanged lists also covers a run that
// writes a failure line.
TEST(Validate, LeavesTheListsUnchanged)
{
    result_lists lists = main_run_lists();
    lists[4][0] = "cab";
    const result_lists before = lists;
    run_validate(lists);
    EXPECT_EQ(lists, before);
}

TEST(Validate, SameListsTwiceGiveTheSameResultAndOutput)
{
    result_lists good = main_run_lists();
    const verdict good1 = run_validate(good);
    const verdict good2 = run_validate(good);
    EXPECT_EQ(good1.passed, good2.passed);
    EXPECT_EQ(good1.output, good2.output);

    result_lists bad = main_run_lists();
    // The default list keeps its size, so its size check passes and the first failure is the wrong
    // first character 'b' in a list named by '{'.
    bad[29].back() = "bcd";
    const verdict bad1 = run_validate(bad);
    const verdict bad2 = run_validate(bad);
    EXPECT_FALSE(bad1.passed);
    EXPECT_FALSE(bad2.passed);
    EXPECT_EQ(bad1.output, wrong_initial_line('{', 'b'));
    EXPECT_EQ(bad2.output, bad1.output);
}

// Parameterised over failing_case, so each array below becomes its own family of instances.
class ValidateFailure : public testing::TestWithParam<failing_case> {};

TEST_P(ValidateFailure, WritesOnlyTheLineOfTheFirstFailedCheck)
{
    // Every case starts from a fresh copy of the correct lists, so a mutation never leaks into
    // another case.
    result_lists lists = main_run_lists();
    GetParam().mutate(lists);
    const verdict v = run_validate(lists);
    EXPECT_FALSE(v.passed);
    EXPECT_EQ(v.output, GetParam().expected_line);
}

// Expected lines shared by both case arrays below; each is the whole output, including its
// newline.
const std::string list0_size = "Contains letter a failed\n";
const std::string list0_string = "String in a container does not contain a\n";
const std::string list1_size = "Length 1 failed\n";
const std::string list1_length = "String in length 1 container contains a string of not length 1\n";
const std::string list1_a = "String in length 1 container contains an a\n";
const std::string list2_size = "Length 2 failed\n";
const std::string list2_length = "String in length 2 container contains a string of not length 2\n";
const std::string list2_a = "String in length 2 container contains an a\n";

// One failure of each check, in the order validate makes them.
const failing_case each_check[] = {
    // 1: size of list 0, before any of its strings.
    failing_case{"List0OneShort", [](result_lists& l) { l[0].pop_back(); }, list0_size},
    failing_case{"List0OneOver", [](result_lists& l) { l[0].push_back("bcd"); }, list0_size},
    failing_case{"List0Empty", [](result_lists& l) { l[0].clear(); }, list0_size},
    // 2: every string of list 0 holds a lower-case 'a'.
    failing_case{"List0StringWithoutA", [](result_lists& l) { l[0][0] = "bcd"; }, list0_string},
    failing_case{"List0UpperCaseA", [](result_lists& l) { l[0].back() = "A"; }, list0_string},
    failing_case{"List0EmptyString", [](result_lists& l) { l[0][100] = ""; }, list0_string},
    // 3, 4a, 4b: list 1, its size, then each string's length before its 'a'.
    failing_case{"List1OneShort", [](result_lists& l) { l[1].pop_back(); }, list1_size},
    failing_case{"List1OneOver", [](result_lists& l) { l[1].push_back("b"); }, list1_size},
    failing_case{"List1TwoCharacters", [](result_lists& l) { l[1][0] = "bb"; }, list1_length},
    failing_case{"List1DoubleAFailsLengthFirst", [](result_lists& l) { l[1].back() = "aa"; }, list1_length},
    failing_case{"List1EmptyString", [](result_lists& l) { l[1][7] = ""; }, list1_length},
    failing_case{"List1LetterA", [](result_lists& l) { l[1][3] = "a"; }, list1_a},
    // 5, 6a, 6b: the same for list 2.
    failing_case{"List2OneShort", [](result_lists& l) { l[2].pop_back(); }, list2_size},
    failing_case{"List2OneOver", [](result_lists& l) { l[2].push_back("bc"); }, list2_size},
    failing_case{"List2ThreeCharacters", [](result_lists& l) { l[2][0] = "bcd"; }, list2_length},
    failing_case{"List2SingleAFailsLengthFirst", [](result_lists& l) { l[2].back() = "a"; }, list2_length},
    failing_case{"List2ContainsA", [](result_lists& l) { l[2][5] = "ba"; }, list2_a},
    // 7: list 3 must stay empty; its strings are not looked at.
    failing_case{"List3HoldsAWordWithA", [](result_lists& l) { l[3].push_back("abc"); }, "Begins letter a failed\n"},
    failing_case{"List3HoldsAnyString", [](result_lists& l) { l[3].push_back("xyz"); }, "Begins letter a failed\n"},
    // 8: sizes of lists 4 to 28, named by their letter.
    failing_case{"List4OneShort", [](result_lists& l) { l[4].pop_back(); }, "Begins letter b failed\n"},
    failing_case{"List16OneOver", [](result_lists& l) { l[16].push_back("nnn"); }, "Begins letter n failed\n"},
    failing_case{"List28OneShort", [](result_lists& l) { l[28].pop_back(); }, "Begins letter z failed\n"},
    // 8a: first character, compared without case folding, before the 'a'.
    failing_case{"List4CabFailsFirstCharacter", [](result_lists& l) { l[4][0] = "cab"; }, wrong_initial_line('b', 'c')},
    failing_case{"List4UpperCaseInitial", [](result_lists& l) { l[4][9] = "Bcd"; }, wrong_initial_line('b', 'B')},
    failing_case{"List4EmptyStringNamesNul", [](result_lists& l) { l[4].back() = ""; }, wrong_initial_line('b', '\0')},
    failing_case{"List17EmptyStringNamesNul", [](result_lists& l) { l[17][3] = ""; }, wrong_initial_line('o', '\0')},
    failing_case{"List28WordOfList27", [](result_lists& l) { l[28][0] = "yyy"; }, wrong_initial_line('z', 'y')},
    // 8b: a word with an 'a' after the right first character.
    failing_case{"List4ContainsA", [](result_lists& l) { l[4][0] = "bab"; },
                 "Begins letter b contains the letter 'a'\n"},
    failing_case{"List28ContainsA", [](result_lists& l) { l[28].back() = "zza"; },
                 "Begins letter z contains the letter 'a'\n"},
    // 8c: length 2 or less, with the length written out.
    failing_case{"List4TwoCharacters", [](result_lists& l) { l[4][0] = "bc"; },
                 "Begins letter b contains a string of length 2\n"},
    failing_case{"List4OneCharacter", [](result_lists& l) { l[4][1] = "b"; },
                 "Begins letter b contains a string of length 1\n"},
    failing_case{"List28TwoCharacters", [](result_lists& l) { l[28].back() = "zz"; },
                 "Begins letter z contains a string of length 2\n"},
    // 9: size of the default's list.
    failing_case{"List29OneShort", [](result_lists& l) { l[29].pop_back(); }, "Default case failed\n"},
    failing_case{"List29OneOver", [](result_lists& l) { l[29].push_back("{{{"); }, "Default case failed\n"},
    // 9a, 9b, 9c: the default's strings, named by '{'.
    failing_case{"List29WordOfList4", [](result_lists& l) { l[29].back() = "bcd"; }, wrong_initial_line('{', 'b')},
    failing_case{"List29EmptyStringNamesNul", [](result_lists& l) { l[29][0] = ""; }, wrong_initial_line('{', '\0')},
    failing_case{"List29ContainsA", [](result_lists& l) { l[29][0] = "{ab"; },
                 "Begins letter { contains the letter 'a'\n"},
    failing_case{"List29TwoCharacters", [](result_lists& l) { l[29][0] = "{b"; },
                 "Begins letter { contains a string of length 2\n"},
    failing_case{"List29OneCharacter", [](result_lists& l) { l[29].back() = "{"; },
                 "Begins letter { contains a string of length 1\n"},
};

// Each case becomes a test named EachCheck/ValidateFailure.WritesOnlyTheLineOfTheFirstFailedCheck/
// followed by the case's name. List n for n from 4 to 28 is named by the letter 'a' + (n - 3): 4
// gives 'b', 16 gives 'n', 17 gives 'o' and 28 gives 'z', and list 29 is named by '{', the
// character after 'z'.
INSTANTIATE_TEST_SUITE_P(EachCheck, ValidateFailure, testing::ValuesIn(each_check), case_name{});

const failing_case first_failure_only[] = {
    // Lists are checked in index order and the first failure ends the check.
    failing_case{"List0SizeBeforeEverythingElse",
                 [](result_lists& l) {
                     // Lists 1, 3 and 29 are broken too, but list 0's size comes first, so its
                     // line alone is expected.
                     l[0].pop_back();
                     l[1][0] = "a";
                     l[3].push_back("abc");
                     l[29].clear();
                 },
                 list0_size},
    failing_case{"List0StringBeforeList1String",
                 [](result_lists& l) {
                     // Both lists hold a bad string, and list 0's string check runs before
                     // anything in list 1.
                     l[0][0] = "bcd";
                     l[1][0] = "a";
                 },
                 list0_string},
    failing_case{"List1StringBeforeList2Size",
                 [](result_lists& l) {
                     // "bb" fails list 1's length check, so list 2's size, which is one short, is
                     // never reached.
                     l[1][0] = "bb";
                     l[2].pop_back();
                 },
                 list1_length},
    failing_case{"List2StringBeforeList3",
                 [](result_lists& l) {
                     // "ba" has length 2, so only the 'a' check of list 2 fails, and it does so
                     // before list 3's emptiness is looked at.
                     l[2].back() = "ba";
                     l[3].push_back("abc");
                 },
                 list2_a},
    failing_case{"List3BeforeList4",
                 [](result_lists& l) {
                     // List 3 is non-empty and list 4 is short, and list 3 comes first.
                     l[3].push_back("abc");
                     l[4].pop_back();
                 },
                 "Begins letter a failed\n"},
    failing_case{"List4StringBeforeList5Size",
                 [](result_lists& l) {
                     // "bc" begins with 'b' and has no 'a', so among list 4's checks only the
                     // length check fails, and list 5 is never reached.
                     l[4][0] = "bc";
                     l[5].pop_back();
                 },
                 "Begins letter b contains a string of length 2\n"},
    failing_case{"List4SizeBeforeList5String",
                 [](result_lists& l) {
                     // The order of the edits inside the lambda is irrelevant; list 4's size is
                     // checked before any string of list 5.
                     l[5][0] = "cab";
                     l[4].pop_back();
                 },
                 "Begins letter b failed\n"},
    failing_case{"EarlierStringOfTheSameList",
                 [](result_lists& l) {
                     // In list 6 ('d'), the 'a' of "dad" at position 10 is reported. The wrong
                     // first character of "cdd" at position 20 is not, although for a single
                     // string the first-character check runs before the 'a' check: an earlier
                     // string wins.
                     l[6][10] = "dad";
                     l[6][20] = "cdd";
                 },
                 "Begins letter d contains the letter 'a'\n"},
    failing_case{"List28BeforeList29",
                 [](result_lists& l) {
                     // A one-character word in list 28 is reported before the stray "bcd" in the
                     // default list.
                     l[28][0] = "z";
                     l[29][0] = "bcd";
                 },
                 "Begins letter z contains a string of length 1\n"},
    // A word moved from list 4 to list 5 makes both sizes wrong.
    failing_case{"WordMovedToTheNextList",
                 [](result_lists& l) {
                     // The moved word is a 'b' word that now sits in list 5, but list 4 is one
                     // short, and that size check comes first.
                     l[5].push_back(l[4].back());
                     l[4].pop_back();
                 },
                 "Begins letter b failed\n"},
    failing_case{"ListsFourAndFiveExchanged", [](result_lists& l) { std::swap(l[4], l[5]); },
                 wrong_initial_line('b', 'c')},
};

// Exchanging lists 4 and 5 passes both size checks, because each expected count is 26 * 26 = 676;
// the first string of list 4 then begins with 'c'.
INSTANTIATE_TEST_SUITE_P(FirstFailureOnly, ValidateFailure, testing::ValuesIn(first_failure_only), case_name{});

// No expected line is needed, because an accepted run must print nothing.
struct passing_case {
    const char* name;
    mutation mutate;
};

// Prints only the name, as for failing_case, because the std::function member has no readable
// bytes to show.
void PrintTo(const passing_case& c, std::ostream* os)
{
    *os << c.name;
}

class ValidateAccepts : public testing::TestWithParam<passing_case> {};

TEST_P(ValidateAccepts, ListsThatMeetEveryExpectation)
{
    // Each accepted mutation keeps every list size and every per-string property listed in the
    // failing cases.
    result_lists lists = main_run_lists();
    GetParam().mutate(lists);
    const verdict v = run_validate(lists);
    EXPECT_TRUE(v.passed);
    EXPECT_EQ(v.output, "");
}

// Changes that keep every size and every per-string property: the checks
// look at nothing else.
const passing_case properties_only[] = {
    passing_case{"LongerWordInList4", [](result_lists& l) { l[4][0] = "bcde"; }},
    passing_case{"LongerWordInList29", [](result_lists& l) { l[29].back() = "{{{{{"; }},
    passing_case{"LongerWordWithAInList0", [](result_lists& l) { l[0][0] = "xyzzya"; }},
    passing_case{"DuplicateWords", [](result_lists& l) { l[1].assign(l[1].size(), "q"); }},
    passing_case{"ReversedLists",
                 [](result_lists& l) {
                     // Reversal changes only the order within each list, so a pass shows that
                     // validate does not check order.
                     for (auto& list : l) {
                         std::reverse(list.begin(), list.end());
                     }
                 }},
};

// A separate instantiation gives each accepted case its own test named
// PropertiesOnly/ValidateAccepts.ListsThatMeetEveryExpectation/ followed by its name.
INSTANTIATE_TEST_SUITE_P(PropertiesOnly, ValidateAccepts, testing::ValuesIn(properties_only), case_name{});

} // namespace
