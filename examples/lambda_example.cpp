// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Routes log lines with lambdas: the first handler that takes a line ends
// its journey, and the router tells whether anybody took it.
#include <ostrel/router>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

int main()
{
    std::vector<std::string> errors;
    ostrel::router<std::string, ostrel::priority_order> r;
    r.add_destination(
        [&errors](const std::string& line) {
            if (line.rfind("error:", 0) != 0) {
                return false; // not ours: fall through
            }
            errors.push_back(line);
            return true;
        },
        2);
    r.add_destination([](const std::string& line) { return line.empty(); }, 1); // drop blank lines
    r.set_default([](const std::string& line) { std::cout << "unhandled: " << line << '\n'; });

    const bool taken = r.route("error: disk full");
    std::cout << "taken: " << std::boolalpha << taken << '\n';

    const std::vector<std::string> lines{"", "error: no route", "hello"};
    const std::size_t accepted = r.distribute(lines.begin(), lines.end());
    std::cout << accepted << " of " << lines.size() << " lines taken, " << errors.size() << " errors\n";

    r.for_each_destination([](std::uint32_t priority, const ostrel::destination<std::string>&) {
        std::cout << "asks a destination of priority " << priority << '\n';
    });
}
