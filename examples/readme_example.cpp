// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Routes numbers to the first destination that takes them, by priority,
// and what nobody takes to a default.
#include <ostrel/router>

#include <iostream>
#include <vector>

// Takes the numbers above a threshold.
class above : public ostrel::destination<int> {
public:
    explicit above(int limit_) : limit(limit_) {}
    bool distribute(const int& n) override
    {
        if (n <= limit) {
            return false; // fall through to the next destination
        }
        std::cout << n << " is above " << limit << '\n';
        return true;
    }

private:
    int limit;
};

// Takes whatever nobody else wanted.
class leftover : public ostrel::destination<int> {
public:
    bool distribute(const int& n) override
    {
        std::cout << n << " went to the default\n";
        return true;
    }
};

int main()
{
    ostrel::router<int, ostrel::priority_order> r;
    r.add_destination(above(100), 2); // asked first: higher priority
    r.add_destination(above(10), 1);
    r.set_default(leftover());

    const std::vector<int> numbers{5, 50, 500};
    for (auto it = numbers.begin(); it != numbers.end(); ++it) {
        r.distribute(it);
    }
}
