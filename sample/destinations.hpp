// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Sample destinations over strings: each stores the strings it accepts
// through an output iterator and never lets an accepted string fall through.
#ifndef OSTREL_SAMPLE_DESTINATIONS_HPP
#define OSTREL_SAMPLE_DESTINATIONS_HPP

#include <ostrel/destination>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

/// Accepts the strings that contain `letter` anywhere (case-sensitive).
template <typename OutIt>
class contains_letter : public ostrel::destination<std::string> {
public:
    contains_letter(OutIt out_, char letter_) : out(out_), letter(letter_) {}

    bool distribute(const std::string& s) override
    {
        if (s.find(letter) >= s.size()) {
            return false;
        }
        *out++ = s;
        return true;
    }

private:
    OutIt out;
    char letter;
};

/// Accepts the strings of exactly `length` characters (bytes).
template <typename OutIt>
class length_counter : public ostrel::destination<std::string> {
public:
    length_counter(OutIt out_, std::int32_t length_) : out(out_), length(length_) {}

    bool distribute(const std::string& s) override
    {
        // A negative length matches no string.
        if (length < 0 || s.size() != static_cast<std::size_t>(length)) {
            return false;
        }
        *out++ = s;
        return true;
    }

private:
    OutIt out;
    std::int32_t length;
};

/// Accepts the strings whose first character is `letter`, ignoring case the
/// way std::tolower does in the current C locale: in the default "C" locale
/// only 'A' to 'Z' fold, while other locales may fold other bytes or fold
/// differently (under a Turkish locale 'I' need not fold to 'i'). Both the
/// letter, at construction, and each string's first character go through
/// tolower. The empty string's first character is its terminating NUL.
template <typename OutIt>
class word_sorter : public ostrel::destination<std::string> {
public:
    word_sorter(OutIt out_, char letter_) : out(out_), letter(lower(letter_)) {}

    bool distribute(const std::string& s) override
    {
        if (lower(s.c_str()[0]) != letter) {
            return false;
        }
        *out++ = s;
        return true;
    }

private:
    // tolower is only defined for the values of unsigned char (and EOF), so
    // bytes above 0x7F must not reach it as negative chars.
    static char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

    OutIt out;
    char letter;
};

/// Accepts every string: the catch-all for what nobody else took.
template <typename OutIt>
class my_default : public ostrel::destination<std::string> {
public:
    explicit my_default(OutIt out_) : out(out_) {}

    bool distribute(const std::string& s) override
    {
        *out++ = s;
        return true;
    }

private:
    OutIt out;
};

#endif
