// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The move-only element of the two instantiation files, and what both do
// with it on either router: add and set takers of every kind, and route it
// in every form, handed over or not.
#ifndef OSTREL_TEST_COMPILE_TAKERS_HPP
#define OSTREL_TEST_COMPILE_TAKERS_HPP

#include <ostrel/connection>
#include <ostrel/destination>

#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ostrel_test {

using job = std::unique_ptr<std::string>;

class job_taker : public ostrel::owning_destination<job> {
public:
    explicit job_taker(std::vector<job>* kept_) : kept(kept_) {}
    bool take(job& j) override
    {
        kept->push_back(std::move(j));
        return true;
    }
    bool look(const job& j) override { return j == nullptr; }

private:
    std::vector<job>* kept;
};

// Adds to `r` destinations and defaults of every kind that takes a job over
// (and one that only looks), by every adding form; returns the connection
// of one of them.
template <typename Router>
ostrel::connection add_takers(Router& r, std::vector<job>& kept)
{
    const job_taker taker(&kept);
    r.add_destination(taker, 3);
    r.add_destination(job_taker(&kept), 2);
    const ostrel::connection c = r.template emplace_destination<job_taker>(1, &kept);
    const auto by_lvalue = [&kept](job& j) {
        kept.push_back(std::move(j));
        return true;
    };
    r.add_destination(by_lvalue, 1);
    r.add_destination(
        [&kept](job&& j) {
            kept.push_back(std::move(j));
            return true;
        },
        1);
    r.add_destination([](const job& j) { return j == nullptr; }, 1);
    r.template emplace_destination<decltype(by_lvalue)>(1, by_lvalue);
    r.set_default(taker);
    r.set_default(job_taker(&kept));
    r.template emplace_default<job_taker>(&kept);
    r.set_default([&kept](job& j) { kept.push_back(std::move(j)); });
    r.set_default([&kept](job&& j) { kept.push_back(std::move(j)); });
    r.set_default([](const job&) {});
    return c;
}

// Routes `jobs` through `r` by every form: handed over, by value and by
// range, and by const reference.
template <typename Router>
void route_jobs(Router& r, std::vector<job>& jobs)
{
    (void)r.route(std::move(jobs.front()));
    (void)r.route(jobs.back());
    r.distribute(jobs.begin());
    r.distribute(std::make_move_iterator(jobs.begin()));
    (void)r.distribute(jobs.begin(), jobs.end());
    (void)r.distribute(jobs.cbegin(), jobs.cend());
    (void)r.distribute(std::make_move_iterator(jobs.begin()), std::make_move_iterator(jobs.end()));
}

} // namespace ostrel_test

#endif
