// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A subscription that ends when its scope ends, and a priority changed in
// place through a connection.
#include <ostrel/router>

#include <iostream>

int main()
{
    ostrel::router<int, ostrel::priority_order> r;
    r.set_default([](const int& n) { std::cout << n << ": nobody\n"; });
    const ostrel::connection evens = r.add_destination(
        [](const int& n) {
            if (n % 2 != 0) {
                return false;
            }
            std::cout << n << ": evens\n";
            return true;
        },
        1);

    {
        const ostrel::scoped_connection audit = r.add_destination(
            [](const int& n) {
                std::cout << n << ": audit\n";
                return false; // looks at everything, takes nothing
            },
            2);
        r.route(4);
    } // the audit ends here

    r.route(6);
    std::cout << "audit gone, " << r.size() << " destination left\n";

    evens.set_priority(7); // same connection, new priority
    evens.disconnect();
    r.route(8);
    std::cout << "evens connected: " << std::boolalpha << evens.connected() << '\n';
}
