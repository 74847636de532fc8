// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Uses the library as an outside project would, and checks the ordering
// contract once and routing from threads (concurrent_use.cpp): the exit
// status tells whether the results were right.
#include <ostrel/router>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Takes the words of one length and writes down every word it was offered.
class by_length : public ostrel::destination<std::string> {
public:
    by_length(std::string& trace_, std::string::size_type length_) : trace(&trace_), length(length_) {}

    bool distribute(const std::string& word) override
    {
        *trace += std::to_string(length);
        return word.size() == length;
    }

private:
    std::string* trace;
    std::string::size_type length;
};

class rest : public ostrel::destination<std::string> {
public:
    explicit rest(std::string& trace_) : trace(&trace_) {}

    bool distribute(const std::string&) override
    {
        *trace += 'd';
        return false; // ignored: the default has the last word
    }

private:
    std::string* trace;
};

} // namespace

bool concurrent_router_routes_from_two_threads(); // concurrent_use.cpp

int main()
{
    std::string trace;
    ostrel::router<std::string> r;
    r.add_destination(by_length(trace, 1), 1);
    r.add_destination(by_length(trace, 3), 3); // sifts up to the front
    r.add_destination(by_length(trace, 2), 2);
    r.set_default(rest(trace));

    const std::vector<std::string> words{"abc", "a", "ab", "abcd"};
    for (auto it = words.begin(); it != words.end(); ++it) {
        r.distribute(it);
        trace += ' ';
    }

    // Storage order 3, 1, 2: "ab" is offered to 1 before 2, "abcd" reaches the default.
    const std::string expected = "3 31 312 312d ";
    std::cout << trace << '\n';
    if (trace != expected) {
        std::cout << "expected " << expected << '\n';
        return 1;
    }
    return concurrent_router_routes_from_two_threads() ? 0 : 1;
}
