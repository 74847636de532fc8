// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Instantiates every member of the router and of the sample destinations,
// and of a router of move-only elements with takers of every kind,
// member templates included, so that the compiler and the static analysers
// see all of the header-only code, not only the parts other tests happen
// to use.
#include "sample/destinations.hpp"
#include "takers.hpp"

#include <ostrel/router>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using list_inserter = std::back_insert_iterator<std::vector<std::string>>;

template class ostrel::router<std::string>;
template class ostrel::router<std::string, ostrel::priority_order>;
template class ostrel::router<std::unique_ptr<std::string>>;
template class ostrel::router<std::unique_ptr<std::string>, ostrel::priority_order>;
template class contains_letter<list_inserter>;
template class length_counter<list_inserter>;
template class word_sorter<list_inserter>;
template class my_default<list_inserter>;

namespace ostrel_test {

// Not called: it exists so that the member templates are instantiated.
template <typename Router>
void route_words(Router& r, const std::vector<std::string>& words, std::vector<std::string>& out)
{
    r.add_destination(contains_letter<list_inserter>(std::back_inserter(out), 'a'), 3);
    r.add_destination(length_counter<list_inserter>(std::back_inserter(out), 1), 2);
    r.add_destination(word_sorter<list_inserter>(std::back_inserter(out), 'b'), 1);
    r.set_default(my_default<list_inserter>(std::back_inserter(out)));
    for (auto it = words.begin(); it != words.end(); ++it) {
        r.distribute(it);
    }

    // The forms added beside them: callables, moves, in-place construction,
    // values and ranges, inspection, connections and moves of the router.
    const my_default<list_inserter> kept(std::back_inserter(out));
    r.add_destination(kept, 1);
    r.add_destination([&out](const std::string& w) { return w.empty() || out.empty(); }, 1);
    const ostrel::connection c =
        r.template emplace_destination<word_sorter<list_inserter>>(1, std::back_inserter(out), 'c');
    r.set_default([&out](const std::string& w) { out.push_back(w); });
    r.template emplace_default<my_default<list_inserter>>(std::back_inserter(out));
    (void)r.route(words.front());
    (void)r.distribute(words.begin(), words.end());
    (void)c.set_priority(4);
    const ostrel::scoped_connection scoped = c;
    (void)scoped.connected();
    {
        ostrel::scoped_block block(c);
        ostrel::scoped_block moved_block(std::move(block));
        block = std::move(moved_block);
        (void)c.blocked();
        block.unblock();
    }
    r.for_each_destination([&out](std::uint32_t, const ostrel::destination<std::string>&) { out.clear(); });
    r.for_each_destination([](std::uint32_t, const ostrel::destination<std::string>&,
                              const ostrel::connection& listed) { (void)listed.disconnect_and_wait(); });
    (void)r.size();
    (void)r.empty();
    (void)r.has_default();
    r.reset_default();
    Router moved(std::move(r));
    r = std::move(moved);
    c.disconnect();
    r.clear();
}

template void route_words(ostrel::router<std::string>&, const std::vector<std::string>&, std::vector<std::string>&);
template void route_words(ostrel::router<std::string, ostrel::priority_order>&, const std::vector<std::string>&,
                          std::vector<std::string>&);

// Not called: it exists so that the member templates are instantiated for
// a move-only element.
template <typename Router>
void hand_over_jobs(Router& r, std::vector<job>& jobs, std::vector<job>& kept)
{
    const ostrel::connection c = add_takers(r, kept);
    route_jobs(r, jobs);
    r.for_each_destination([](std::uint32_t, const ostrel::destination<job>&) {});
    r.for_each_destination([](std::uint32_t, const ostrel::destination<job>&, const ostrel::connection& listed) {
        (void)listed.set_priority(2);
    });
    (void)r.size();
    (void)r.empty();
    (void)r.has_default();
    r.reset_default();
    Router moved(std::move(r));
    r = std::move(moved);
    c.disconnect();
    r.clear();
}

template void hand_over_jobs(ostrel::router<job>&, std::vector<job>&, std::vector<job>&);
template void hand_over_jobs(ostrel::router<job, ostrel::priority_order>&, std::vector<job>&, std::vector<job>&);

} // namespace ostrel_test
