// SPDX-License-Identifier: BSL-1.0
// Instantiates every member of the router and of the sample destinations,
// member templates included, so that the compiler and the static analysers
// see all of the header-only code, not only the parts other tests happen
// to use.
#include "sample/destinations.hpp"

#include <ostrel/router>

#include <iterator>
#include <string>
#include <vector>

using list_inserter = std::back_insert_iterator<std::vector<std::string>>;

template class ostrel::router<std::string>;
template class contains_letter<list_inserter>;
template class length_counter<list_inserter>;
template class word_sorter<list_inserter>;
template class my_default<list_inserter>;

namespace ostrel_test {

// Not called: it exists so that the member templates are instantiated.
void route_words(ostrel::router<std::string>& r, const std::vector<std::string>& words, std::vector<std::string>& out)
{
    r.add_destination(contains_letter<list_inserter>(std::back_inserter(out), 'a'), 3);
    r.add_destination(length_counter<list_inserter>(std::back_inserter(out), 1), 2);
    r.add_destination(word_sorter<list_inserter>(std::back_inserter(out), 'b'), 1);
    r.set_default(my_default<list_inserter>(std::back_inserter(out)));
    for (auto it = words.begin(); it != words.end(); ++it) {
        r.distribute(it);
    }
}

} // namespace ostrel_test
