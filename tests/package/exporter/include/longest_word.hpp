// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A destination that a library built on ostrel hands to its users.
#ifndef LONGEST_WORD_HPP
#define LONGEST_WORD_HPP

#include <ostrel/destination>

#include <string>

// Writes down the longest word offered so far and takes none, so that every
// word falls through to the next destination.
class longest_word : public ostrel::destination<std::string> {
public:
    explicit longest_word(std::string& longest_);
    bool distribute(const std::string& word) override;

private:
    std::string* longest;
};

#endif
