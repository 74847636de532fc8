// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
#include <longest_word.hpp>

longest_word::longest_word(std::string& longest_) : longest(&longest_) {}

bool longest_word::distribute(const std::string& word)
{
    if (word.size() > longest->size()) {
        *longest = word;
    }
    return false;
}
