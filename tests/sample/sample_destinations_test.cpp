// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The four sample destinations over strings: each stores exactly the strings
// it accepts and never lets an accepted string fall through.
#include "sample/destinations.hpp" // first, so that the header is seen to compile on its own

#include <ostrel/router>

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using list = std::vector<std::string>;
using inserter = std::back_insert_iterator<list>;

// One case: the string to offer and whether the destination should accept it.
struct row {
    std::string input;
    bool accepted;
};

// Offers each row's string on its own, through the base class, and checks the
// answer and that the list got the string exactly when it was accepted.
void check(ostrel::destination<std::string>& dest, list& stored, const std::vector<row>& rows)
{
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "input \"" << r.input << "\"");
        // The list is cleared before each offer, so afterwards it holds only what this offer
        // appended.
        stored.clear();
        EXPECT_EQ(dest.distribute(r.input), r.accepted);
        // When accepted, the list must hold exactly the input once. When rejected, it must be
        // empty.
        EXPECT_EQ(stored, r.accepted ? list{r.input} : list{});
    }
}

TEST(ContainsLetter, AcceptsTheStringsThatContainTheLetterAnywhereCaseSensitively)
{
    list stored;
    contains_letter<inserter> dest(std::back_inserter(stored), 'a');
    check(dest, stored,
          {
              {"bad", true},
              {"a", true},
              {"xyza", true},
              {"b", false},
              {"", false},
              {"A", false},
              {"{{{", false},
          });
}

TEST(LengthCounter, AcceptsTheStringsOfExactlyItsLength)
{
    list stored;
    length_counter<inserter> two(std::back_inserter(stored), 2);
    // "{{" is accepted because only the length counts, not the characters.
    check(two, stored, {{"ab", true}, {"{{", true}, {"a", false}, {"abc", false}, {"", false}});

    length_counter<inserter> zero(std::back_inserter(stored), 0);
    // A length of zero accepts just the empty string.
    check(zero, stored, {{"", true}, {"a", false}});
}

TEST(WordSorter, AcceptsTheStringsWhoseFirstCharacterIsItsLetterIgnoringCase)
{
    list stored;
    word_sorter<inserter> upper(std::back_inserter(stored), 'B');
    // An upper-case letter matches first characters of either case, so "bcd" and "Bcd" both pass.
    check(upper, stored, {{"bcd", true}, {"Bcd", true}, {"b", true}, {"abc", false}, {"cb", false}, {"", false}});

    word_sorter<inserter> lower(std::back_inserter(stored), 'b');
    check(lower, stored, {{"Bcd", true}, {"bcd", true}});

    // '{' follows 'z' but is no case of it.
    word_sorter<inserter> brace(std::back_inserter(stored), '{');
    check(brace, stored, {{"{a", true}, {"za", false}, {"Za", false}});

    // Bytes outside ASCII compare unchanged.
    word_sorter<inserter> high(std::back_inserter(stored), '\xC4');
    check(high, stored, {{"\xC4x", true}, {"\xE4x", false}});
}

TEST(WordSorter, TheEmptyStringMatchesOnlyTheNulCharacter)
{
    list stored;
    word_sorter<inserter> nul(std::back_inserter(stored), '\0');
    // The empty string is accepted while "a" is rejected, so with '\0' nothing but the empty
    // string fits.
    check(nul, stored, {{"", true}, {"a", false}});
}

TEST(MyDefault, AcceptsEveryStringTheEmptyOneIncluded)
{
    list stored;
    my_default<inserter> dest{std::back_inserter(stored)};
    check(dest, stored, {{"", true}, {"a", true}, {"{{{", true}});
}

TEST(SampleDestinations, ACopyAppendsToTheSameListAsItsOriginal)
{
    list stored;
    // `original` is taken by value and then copied. Both hold back_insert_iterators into the same
    // `stored`, so two accepts leave the word in it twice.
    const auto offer_through_original_and_copy = [&stored](auto original, const std::string& word) {
        stored.clear();
        auto copy = original;
        EXPECT_TRUE(original.distribute(word));
        EXPECT_TRUE(copy.distribute(word));
        EXPECT_EQ(stored, (list{word, word}));
    };
    offer_through_original_and_copy(contains_letter<inserter>(std::back_inserter(stored), 'a'), "a");
    offer_through_original_and_copy(length_counter<inserter>(std::back_inserter(stored), 1), "a");
    offer_through_original_and_copy(word_sorter<inserter>(std::back_inserter(stored), 'a'), "a");
    offer_through_original_and_copy(my_default<inserter>(std::back_inserter(stored)), "a");
}

TEST(SampleDestinations, WorkOverOtherOutputIterators)
{
    std::string buffer[3];
    // A plain pointer serves as the output iterator. Each accepted string is written into the next
    // array slot.
    contains_letter<std::string*> dest(buffer, 'a');
    for (const char* word : {"ab", "b", "ca"}) {
        dest.distribute(word);
    }
    EXPECT_EQ(buffer[0], "ab");
    EXPECT_EQ(buffer[1], "ca");
    // "b" was rejected and used no slot, so the two accepted strings fill slots 0 and 1 and slot 2
    // stays empty.
    EXPECT_EQ(buffer[2], "");
}

TEST(SampleDestinations, InARouterEachStringLandsInTheListOfTheFirstDestinationThatAcceptsIt)
{
    list with_a;
    list length_1;
    list length_2;
    list initial_b;
    list rest;
    ostrel::router<std::string> r;
    // Higher priorities are asked first, so the 'a' test comes before the length tests and the
    // initial-'b' test comes last.
    r.add_destination(contains_letter<inserter>(std::back_inserter(with_a), 'a'), 3);
    r.add_destination(length_counter<inserter>(std::back_inserter(length_1), 1), 2);
    r.add_destination(length_counter<inserter>(std::back_inserter(length_2), 2), 2);
    r.add_destination(word_sorter<inserter>(std::back_inserter(initial_b), 'b'), 1);
    r.set_default(my_default<inserter>(std::back_inserter(rest)));

    const list words{"abc", "b", "bb", "bcd", "cd", "{{{", "", "Bxy", "ba", "a"};
    for (auto it = words.begin(); it != words.end(); ++it) {
        r.distribute(it);
    }

    // "ba" contains 'a', so it lands here even though its length is 2 and it starts with 'b'.
    EXPECT_EQ(with_a, (list{"abc", "ba", "a"}));
    EXPECT_EQ(length_1, (list{"b"}));
    // "bb" has length 2, so it is caught here before the initial-'b' test at priority 1 is
    // reached.
    EXPECT_EQ(length_2, (list{"bb", "cd"}));
    // Neither "bcd" nor "Bxy" has an 'a' or length 1 or 2. Both start with 'b' when case is
    // ignored.
    EXPECT_EQ(initial_b, (list{"bcd", "Bxy"}));
    // "{{{" and "" pass every test without being accepted, so the default stores them in arrival
    // order.
    EXPECT_EQ(rest, (list{"{{{", ""}));
}

} // namespace
