// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Instantiates every member of the concurrent router under both orders,
// for strings and for move-only elements handed over, member templates
// included, so that the compiler and the static analysers
// see all of it.
#include "sample/destinations.hpp"
#include "takers.hpp"

#include <ostrel/concurrent_router>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using list_inserter = std::back_insert_iterator<std::vector<std::string>>;

// Explicit instantiation compiles every non-template member of the concurrent router, for a
// copyable and for a move-only element, under the default order and under priority_order.
template class ostrel::concurrent_router<std::string>;
template class ostrel::concurrent_router<std::string, ostrel::priority_order>;
template class ostrel::concurrent_router<std::unique_ptr<std::string>>;
template class ostrel::concurrent_router<std::unique_ptr<std::string>, ostrel::priority_order>;

namespace ostrel_test {

// Not called: it exists so that the member templates are instantiated.
template <typename Order>
void route_words_concurrently(ostrel::concurrent_router<std::string, Order>& r, const std::vector<std::string>& words,
                              std::vector<std::string>& out)
{
    // A temporary destination takes the moving form of add_destination, at priority 3.
    r.add_destination(contains_letter<list_inserter>(std::back_inserter(out), 'a'), 3);
    // `kept` is a const lvalue, so the next call and the later set_default take the copying forms.
    const my_default<list_inserter> kept(std::back_inserter(out));
    r.add_destination(kept, 1);
    r.add_destination([&out](const std::string& w) { return w.empty() || out.empty(); }, 1);
    // The `template` keyword is needed because the type of `r` depends on Order; the arguments
    // after the priority construct word_sorter in place.
    const ostrel::connection c =
        r.template emplace_destination<word_sorter<list_inserter>>(1, std::back_inserter(out), 'c');
    // The three set_default forms follow: a callable that returns nothing, a copied destination,
    // and construction in place.
    r.set_default([&out](const std::string& w) { out.push_back(w); });
    r.set_default(kept);
    r.template emplace_default<my_default<list_inserter>>(std::back_inserter(out));
    for (auto it = words.begin(); it != words.end(); ++it) {
        r.distribute(it);
    }
    (void)r.route(words.front());
    (void)r.distribute(words.begin(), words.end());
    (void)c.set_priority(4);
    (void)c.connected();
    {
        // A block made from the connection is moved into a new block and then moved back, so both
        // the move constructor and the move assignment are compiled.
        ostrel::scoped_block block(c);
        ostrel::scoped_block moved_block(std::move(block));
        block = std::move(moved_block);
        (void)c.blocked();
        block.unblock();
    }
    // Both overloads of for_each_destination are instantiated: one without the connection argument
    // and one with it.
    r.for_each_destination([&out](std::uint32_t, const ostrel::destination<std::string>&) { out.clear(); });
    r.for_each_destination([](std::uint32_t, const ostrel::destination<std::string>&, const ostrel::connection& d) {
        (void)d.connected();
    });
    (void)r.size();
    (void)r.empty();
    (void)r.has_default();
    r.reset_default();
    c.disconnect();
    (void)c.disconnect_and_wait();
    r.clear();
}

// These explicit instantiations compile the function body for each order even though nothing calls
// it.
template void route_words_concurrently(ostrel::concurrent_router<std::string>&, const std::vector<std::string>&,
                                       std::vector<std::string>&);
template void route_words_concurrently(ostrel::concurrent_router<std::string, ostrel::priority_order>&,
                                       const std::vector<std::string>&, std::vector<std::string>&);

// Not called: it exists so that the member templates are instantiated for
// a move-only element.
template <typename Order>
void hand_over_jobs_concurrently(ostrel::concurrent_router<job, Order>& r, std::vector<job>& jobs,
                                 std::vector<job>& kept)
{
    // add_takers stores destinations and defaults that take a job over, by every adding form, and
    // returns one connection. route_jobs then routes jobs by every form.
    const ostrel::connection c = add_takers(r, kept);
    route_jobs(r, jobs);
    r.for_each_destination(
        [](std::uint32_t, const ostrel::destination<job>&, const ostrel::connection& d) { (void)d.connected(); });
    (void)r.size();
    r.reset_default();
    (void)c.disconnect_and_wait();
    r.clear();
}

// As above, one instantiation per order for the move-only element.
template void hand_over_jobs_concurrently(ostrel::concurrent_router<job>&, std::vector<job>&, std::vector<job>&);
template void hand_over_jobs_concurrently(ostrel::concurrent_router<job, ostrel::priority_order>&, std::vector<job>&,
                                          std::vector<job>&);

} // namespace ostrel_test
