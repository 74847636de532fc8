// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A translation unit that uses the router's whole API: destination classes
// and lambdas, moved and in-place destinations, route(value), the range
// form, connections and scoped connections, inspection and moves.
#include <ostrel/connection>
#include <ostrel/router>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Refuses odd elements so that a destination further on, or the default, can take them; each
// accepted element is appended to the caller's vector.
class evens : public ostrel::destination<int> {
public:
    explicit evens(std::vector<int>* out_) : out(out_) {}
    bool distribute(const int& element) override
    {
        if (element % 2 != 0) {
            return false;
        }
        out->push_back(element);
        return true;
    }

private:
    // Not owned: the vector must stay alive for as long as the router can call distribute.
    std::vector<int>* out;
};

// Neither copyable nor movable: only emplace_destination can add it.
class threshold : public ostrel::destination<int> {
public:
    threshold(int limit_, std::vector<int>* out_) : limit(limit_), out(out_) {}
    threshold(const threshold&) = delete;
    threshold& operator=(const threshold&) = delete;
    bool distribute(const int& element) override
    {
        if (element < limit) {
            return false;
        }
        out->push_back(element);
        return true;
    }

private:
    int limit;
    std::vector<int>* out;
};

} // namespace

std::size_t route_all(const std::vector<int>& values, std::vector<int>& even, std::vector<int>& other)
{
    ostrel::router<int> r;
    r.add_destination(evens(&even), 1);
    // 5 is the priority; 1000 and &other go to threshold's constructor, so it takes only elements
    // of 1000 or more.
    r.emplace_destination<threshold>(5, 1000, &other);
    auto counter = std::make_unique<int>(0);
    // The captured unique_ptr makes this lambda move-only; it accepts an element only when it
    // equals the number of calls so far, counting from 1.
    r.add_destination([c = std::move(counter)](const int& e) { return e == ++*c; }, 3);
    const ostrel::connection negatives =
        r.add_destination([&other](const int& e) { return e < 0 && (other.push_back(e), true); }, 4);
    r.set_default([&other](const int& e) { other.push_back(e); });
    // Every value is routed twice, once through the range form and once through route.
    std::size_t accepted = r.distribute(values.begin(), values.end());
    for (const int v : values) {
        accepted += r.route(v) ? 1 : 0;
    }
    negatives.set_priority(0);
    {
        const ostrel::scoped_connection temporary = r.add_destination([](const int& e) { return e == 7; }, 9);
        accepted += r.route(7) ? 1 : 0;
    }
    negatives.disconnect();
    std::size_t priorities = 0;
    // Sums the priorities of the destinations still connected after the disconnect.
    r.for_each_destination(
        [&](ostrel::router<int>::priority_type p, const ostrel::destination<int>&) { priorities += p; });
    ostrel::router<int> moved(std::move(r));
    accepted += moved.size() + (moved.has_default() ? 1 : 0) + priorities;
    moved.reset_default();
    moved.clear();
    return accepted + (moved.empty() ? 0 : 1);
}
