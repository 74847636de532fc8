// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// A translation unit that includes <ostrel/concurrent_router> and routes through one
// concurrent router, as the original interface allows: destination classes,
// add_destination, set_default and distribute(it).
#include <ostrel/concurrent_router>

#include <cstddef>
#include <vector>

namespace {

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
    std::vector<int>* out;
};

class everything : public ostrel::destination<int> {
public:
    explicit everything(std::vector<int>* out_) : out(out_) {}
    bool distribute(const int& element) override
    {
        out->push_back(element);
        return true;
    }

private:
    std::vector<int>* out;
};

} // namespace

std::size_t route_all(const std::vector<int>& values, std::vector<int>& even, std::vector<int>& other)
{
    ostrel::concurrent_router<int> r;
    r.add_destination(evens(&even), 1);
    r.set_default(everything(&other));
    for (auto it = values.begin(); it != values.end(); ++it) {
        r.distribute(it);
    }
    return even.size();
}
