// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
#include <ostrel/router>

#include <iostream>

int main()
{
    ostrel::router<int, ostrel::priority_order> r;
    r.add_destination([](const int& n) { return n < 0; }, 3);      // asked first: takes the negative numbers
    r.add_destination([](const int& n) { return n % 2 == 0; }, 2); // asked next: takes the even ones
    r.set_default([](const int& n) { std::cout << "nobody took " << n << '\n'; });

    for (const int n : {-3, 4, 7}) {
        const bool taken = r.route(n); // false when the element went to the default
        std::cout << n << (taken ? " taken\n" : " not taken\n");
    }
}
