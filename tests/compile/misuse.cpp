// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Misuses of the library that must not compile. Each check defines one
// OSTREL_MISUSE_* macro and expects the compiler to reject the marked line
// with the diagnostic named in CMakeLists.txt; with no macro defined the file
// must compile, which shows that each rejection comes from its own line.
#include <ostrel/router>

#include <memory>
#include <string>
#include <vector>

namespace misuse {

class accepts_all : public ostrel::destination<int> {
public:
    bool distribute(const int&) override { return true; }
};

// Not a destination at all, although it has the right member.
class lookalike {
public:
    bool distribute(const int&) { return true; }
};

// A destination of another element type.
class for_strings : public ostrel::destination<std::string> {
public:
    bool distribute(const std::string&) override { return true; }
};

class hidden_base : private ostrel::destination<int> {
public:
    bool distribute(const int&) override { return true; }
};

class still_abstract : public ostrel::destination<int> {};

class move_only : public ostrel::destination<int> {
public:
    move_only() = default;
    move_only(const move_only&) = delete;
    move_only(move_only&&) = default;
    bool distribute(const int&) override { return true; }
};

// Converts to int only by way of double.
struct converts_through_double {
    operator double() const { return 2.9; } // NOLINT(google-explicit-constructor)
};

// Neither copyable nor movable: only emplace_destination can store it.
class pinned : public ostrel::destination<int> {
public:
    pinned() = default;
    pinned(const pinned&) = delete;
    pinned& operator=(const pinned&) = delete;
    bool distribute(const int&) override { return true; }
};

bool is_even(const int& n)
{
    return n % 2 == 0;
}

struct base_element {};
struct derived_element : base_element {};

void use(const still_abstract& abstract_one)
{
    // Elements of a class derived from T, and a proxy that converts to
    // exactly T, are routed as they are.
    ostrel::router<base_element> by_base;
    const std::vector<derived_element> derived{derived_element()};
    by_base.distribute(derived.begin());
    ostrel::router<bool> by_bit;
    const std::vector<bool> bits{true};
    by_bit.distribute(bits.begin());

    ostrel::router<int> r;
    r.add_destination(accepts_all(), 1);
    r.set_default(accepts_all());
    // Move-only and pinned destinations, callables of every kind, a default
    // that returns nothing.
    r.add_destination(move_only(), 1);
    r.set_default(move_only());
    r.emplace_destination<pinned>(1);
    r.emplace_default<pinned>();
    r.add_destination([](const int& n) { return n > 0; }, 1);
    r.add_destination(is_even, 1);
    r.add_destination(&is_even, 1);
    r.set_default([](const int&) {});
    r.emplace_destination<bool (*)(const int&)>(1, &is_even);

    const std::vector<int> numbers{1};
    r.distribute(numbers.begin());
    (void)abstract_one;

    // A move-only element: callables that look, take by T& or by T&&, and
    // a default that takes and returns nothing.
    ostrel::router<std::unique_ptr<int>> jobs;
    jobs.add_destination([](const std::unique_ptr<int>& j) { return j == nullptr; }, 1);
    jobs.add_destination([](std::unique_ptr<int>& j) { return j != nullptr; }, 1);
    jobs.add_destination([](std::unique_ptr<int>&& j) { return j != nullptr; }, 1);
    jobs.set_default([](std::unique_ptr<int>& j) { j.reset(); });

#if defined(OSTREL_MISUSE_ADD_UNRELATED_TYPE)
    r.add_destination(lookalike(), 1);
#elif defined(OSTREL_MISUSE_DEFAULT_UNRELATED_TYPE)
    r.set_default(lookalike());
#elif defined(OSTREL_MISUSE_ADD_OTHER_ELEMENT_TYPE)
    r.add_destination(for_strings(), 1);
#elif defined(OSTREL_MISUSE_ADD_PRIVATE_BASE)
    r.add_destination(hidden_base(), 1);
#elif defined(OSTREL_MISUSE_DEFAULT_PRIVATE_BASE)
    r.set_default(hidden_base());
#elif defined(OSTREL_MISUSE_ADD_ABSTRACT)
    r.add_destination(abstract_one, 1);
#elif defined(OSTREL_MISUSE_DEFAULT_ABSTRACT)
    r.set_default(abstract_one);
#elif defined(OSTREL_MISUSE_ADD_NOT_COPYABLE)
    const move_only kept;
    r.add_destination(kept, 1);
#elif defined(OSTREL_MISUSE_DEFAULT_NOT_COPYABLE)
    const move_only kept;
    r.set_default(kept);
#elif defined(OSTREL_MISUSE_ADD_NOT_MOVABLE)
    r.add_destination(pinned(), 1);
#elif defined(OSTREL_MISUSE_ADD_VOID_CALLABLE)
    r.add_destination([](const int&) {}, 1);
#elif defined(OSTREL_MISUSE_DEFAULT_WRONG_CALLABLE)
    r.set_default([](const std::string&) { return true; });
#elif defined(OSTREL_MISUSE_ADD_UNRELATED_TAKING_CALLABLE)
    jobs.add_destination([](std::unique_ptr<long>& j) { return j != nullptr; }, 1);
#elif defined(OSTREL_MISUSE_ADD_VOID_TAKING_CALLABLE)
    jobs.add_destination([](std::unique_ptr<int>& j) { j.reset(); }, 1);
#elif defined(OSTREL_MISUSE_ADD_TAKING_CALLABLE_OF_COPIED_ELEMENT)
    r.add_destination([](int& n) { return n == 1; }, 1);
#elif defined(OSTREL_MISUSE_DEFAULT_UNRELATED_TAKING_CALLABLE)
    jobs.set_default([](std::unique_ptr<long>&& j) { j.reset(); });
#elif defined(OSTREL_MISUSE_EMPLACE_WRONG_ARGUMENTS)
    r.emplace_destination<accepts_all>(1, 42);
#elif defined(OSTREL_MISUSE_DISTRIBUTE_OTHER_ELEMENT_TYPE)
    const std::vector<std::string> words{"one"};
    r.distribute(words.begin());
#elif defined(OSTREL_MISUSE_DISTRIBUTE_CONVERTED_NUMBER)
    const std::vector<double> fractions{2.9};
    r.distribute(fractions.begin());
#elif defined(OSTREL_MISUSE_DISTRIBUTE_CONVERTED_STRING)
    ostrel::router<std::string> by_string;
    const std::vector<const char*> literals{"one"};
    by_string.distribute(literals.begin());
#elif defined(OSTREL_MISUSE_DISTRIBUTE_PROXY_TO_OTHER_TYPE)
    const std::vector<converts_through_double> proxies(1);
    r.distribute(proxies.begin());
#elif defined(OSTREL_MISUSE_DISTRIBUTE_VALUE)
    r.distribute(42);
#elif defined(OSTREL_MISUSE_COPY_ROUTER)
    ostrel::router<int> copy(r);
#elif defined(OSTREL_MISUSE_ASSIGN_ROUTER)
    ostrel::router<int> other;
    other = r;
#elif defined(OSTREL_MISUSE_SLICE_DESTINATION)
    accepts_all a;
    accepts_all b;
    ostrel::destination<int>& base_a = a;
    ostrel::destination<int>& base_b = b;
    base_a = base_b; // would copy only the base part
#endif
}

} // namespace misuse
