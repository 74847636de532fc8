// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A job dispatcher: workers take over the jobs they can do, the first that
// can do a job keeps it, and the default parks the jobs nobody could do.
#include <ostrel/router>

#include <cstddef>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct job {
    std::string kind;
    int size;
};

using job_ptr = std::unique_ptr<job>;

// Takes over the jobs of its kind up to a size, and queues them.
class worker : public ostrel::owning_destination<job_ptr> {
public:
    worker(std::string name_, std::string kind_, int largest_)
        : name(std::move(name_)), kind(std::move(kind_)), largest(largest_)
    {
    }

    bool take(job_ptr& j) override
    {
        if (j->kind != kind || j->size > largest) {
            return false; // not for us: left whole for the next worker
        }
        std::cout << name << " takes " << j->kind << ' ' << j->size << '\n';
        queue.push_back(std::move(j)); // ours from now on
        return true;
    }

private:
    std::string name;
    std::string kind;
    int largest;
    std::vector<job_ptr> queue;
};

int main()
{
    ostrel::router<job_ptr, ostrel::priority_order> dispatcher;
    dispatcher.add_destination(
        [](const job_ptr& j) {
            std::cout << "audit: " << j->kind << ' ' << j->size << '\n';
            return false; // looks at every job, takes none
        },
        4);
    dispatcher.add_destination(worker("quick", "resize", 10), 3); // small resizes first
    dispatcher.add_destination(worker("heavy", "resize", 1000), 2);
    dispatcher.add_destination(
        [](job_ptr& j) { // a callable taking a job_ptr& takes it over too
            if (j->kind != "encode") {
                return false;
            }
            std::cout << "encoder runs " << j->kind << ' ' << j->size << '\n';
            j.reset(); // done at once
            return true;
        },
        1);
    std::vector<job_ptr> parked;
    dispatcher.set_default([&parked](job_ptr& j) { parked.push_back(std::move(j)); });

    std::vector<job_ptr> incoming;
    incoming.push_back(std::make_unique<job>(job{"resize", 5}));
    incoming.push_back(std::make_unique<job>(job{"resize", 500}));
    incoming.push_back(std::make_unique<job>(job{"encode", 1}));
    incoming.push_back(std::make_unique<job>(job{"print", 2}));
    const std::size_t had =
        dispatcher.distribute(std::make_move_iterator(incoming.begin()), std::make_move_iterator(incoming.end()));
    std::cout << had << " of " << incoming.size() << " jobs handed over, " << parked.size() << " parked\n";

    // Without a default, a job that nobody takes stays with its caller.
    dispatcher.reset_default();
    auto urgent = std::make_unique<job>(job{"print", 3});
    if (!dispatcher.route(std::move(urgent))) {
        std::cout << "nobody took " << urgent->kind << ' ' << urgent->size << ": still ours\n";
    }
}
