// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Routes words past the library's destination to a default that counts them:
// the exit status tells whether both saw every word.
#include <longest_word.hpp>
#include <ostrel/router>

#include <iostream>
#include <string>
#include <vector>

namespace {

class counter : public ostrel::destination<std::string> {
public:
    explicit counter(int& count_) : count(&count_) {}
    bool distribute(const std::string&) override
    {
        ++*count;
        return true;
    }

private:
    int* count;
};

} // namespace

int main()
{
    std::string longest;
    int count = 0;
    ostrel::router<std::string> r;
    r.add_destination(longest_word(longest), 1);
    r.set_default(counter(count));

    const std::vector<std::string> words{"ab", "abcd", "abc"};
    for (auto it = words.begin(); it != words.end(); ++it) {
        r.distribute(it);
    }
    std::cout << longest << ' ' << count << '\n';
    return longest == "abcd" && count == 3 ? 0 : 1;
}
