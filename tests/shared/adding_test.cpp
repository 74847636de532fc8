// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Every way of giving both routers a destination or a default: destination
// classes and callables, copied from an lvalue, moved from an rvalue, or
// built in place; the router keeps and calls its own copy. A null or empty
// callable, or a constructor that throws, leaves the router as it was; a
// new default is made before the old one goes.
#include "contract.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

TYPED_TEST_SUITE(Contract, kinds, kind_name);

// Where takes_even records what it is asked, because a plain function has no state of its own. It
// must point at a live vector whenever takes_even can be called, so the first test sets it before
// routing and puts it back to null at the end.
std::vector<int>* pointer_seen = nullptr;

bool takes_even(const int& element)
{
    pointer_seen->push_back(element);
    return element % 2 == 0;
}

// Unlike takes_even, its divisor and its sink travel inside each copy, so the router's stored copy
// needs no global.
struct takes_multiples {
    int of;
    std::vector<int>* seen;
    bool operator()(const int& element) const
    {
        seen->push_back(element);
        return element % of == 0;
    }
};

// Holds its state through a std::unique_ptr, so it can only be moved.
class move_only : public ostrel::destination<int> {
public:
    // The sink pointer is held in a unique_ptr, which deletes the copy constructor. distribute
    // records every element it is given and accepts only the value stored in accepted.
    move_only(std::vector<int>* seen, int accepted_)
        : sink(std::make_unique<std::vector<int>*>(seen)), accepted(accepted_)
    {
    }
    bool distribute(const int& element) override
    {
        (*sink)->push_back(element);
        return element == accepted;
    }

private:
    std::unique_ptr<std::vector<int>*> sink;
    int accepted;
};

// Each form stores a destination that is asked in its turn: an lvalue
// probe, a move-only class, one built in place, a lambda, a function by
// name and by address, a function object. Added from the highest priority
// down, so that both orders ask them as added.
TYPED_TEST(Contract, DestinationClassesAndEveryKindOfCallableAreDestinations)
{
    journal log;
    std::vector<int> by_move_only;
    std::vector<int> by_lambda;
    std::vector<int> by_pointer;
    std::vector<int> by_object;
    // This must be set before any route below, because both takes_even entries write through it.
    pointer_seen = &by_pointer;
    typename TestFixture::router_type r;
    const probe p(1, accept_only(1), &log);
    r.add_destination(p, 8);                           // copied
    r.add_destination(move_only(&by_move_only, 2), 7); // moved
    // The template argument names the type. After the priority 6, the remaining arguments (3,
    // accept_only(3), &log) go to the probe constructor, so this probe has id 3 and accepts only
    // 3.
    r.template emplace_destination<probe>(6, 3, accept_only(3), &log);
    r.add_destination(
        [&](const int& e) {
            by_lambda.push_back(e);
            return e == 4;
        },
        5);
    r.add_destination(takes_even, 4);
    r.add_destination(takes_multiples{5, &by_object}, 3);
    r.add_destination(&takes_even, 2);
    // A lambda without captures converts to a plain function pointer, so this is stored as one
    // more pointer callable; it accepts only 7.
    bool (*const function)(const int&) = [](const int& e) { return e == 7; };
    r.add_destination(function, 1);
    // Eight entries, one for each add or emplace; takes_even added by name and again by address
    // counts as two.
    EXPECT_EQ(r.size(), 8U);
    EXPECT_EQ(priorities(r), (std::vector<std::uint32_t>{8, 7, 6, 5, 4, 3, 2, 1}));

    // Each element stops at the first destination that accepts it, asked from priority 8 down to
    // 1. So 1 is taken by the copied probe, 2 by move_only, 3 by the emplaced probe and 4 by the
    // lambda. 5 is taken by takes_multiples, because it is odd but a multiple of 5.
    for (int e = 1; e <= 5; ++e) {
        EXPECT_TRUE(r.route(e)) << e;
    }
    // 7 passes both takes_even entries and takes_multiples before the function pointer at priority
    // 1 takes it.
    EXPECT_TRUE(r.route(7));
    // 9 is odd, not a multiple of 5 and not 7, so all eight destinations are asked and none
    // accepts.
    EXPECT_FALSE(r.route(9));
    // Only the two probes write to the journal. route(1) and route(2) stop before probe 3, so each
    // gives a lone 1, and the five later elements each give 1 then 3.
    EXPECT_EQ(log.asked(), (std::vector<int>{1, 1, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3}));
    EXPECT_EQ(by_move_only, (std::vector<int>{2, 3, 4, 5, 7, 9}));
    EXPECT_EQ(by_lambda, (std::vector<int>{4, 5, 7, 9}));
    // takes_even is asked twice for each element that reaches it: by name
    // at 4, by address at 2, with takes_multiples between them.
    EXPECT_EQ(by_pointer, (std::vector<int>{5, 7, 7, 9, 9}));
    EXPECT_EQ(by_object, (std::vector<int>{5, 7, 9}));
    pointer_seen = nullptr;
}

// A default may be a callable that returns nothing or a destination; its
// answer never counts.
TYPED_TEST(Contract, ACallableThatReturnsNothingOrADestinationCanBeTheDefault)
{
    journal log;
    typename TestFixture::router_type r;
    r.add_destination(probe(1, accept_only(1), &log), 1);
    int defaulted = 0;
    // Returning void, this default has no answer to give, and route(7) still returns false after
    // it runs.
    r.set_default([&](const int&) { ++defaulted; });
    EXPECT_TRUE(r.has_default());
    EXPECT_FALSE(r.route(7));
    EXPECT_EQ(defaulted, 1);
    // This default accepts everything, yet route(8) returns false. defaulted staying at 1 shows
    // that the lambda default was replaced.
    r.template emplace_default<probe>(9, accept_all, &log);
    // The journal is cleared so that it holds only the next route's offers.
    log.offers.clear();
    EXPECT_FALSE(r.route(8));
    EXPECT_EQ(defaulted, 1);
    EXPECT_EQ(log.asked(), (std::vector<int>{1, 9}));
    const probe d(10, accept_all, &log);
    r.set_default(d);
    log.offers.clear();
    EXPECT_FALSE(r.route(8));
    // The router's copy of d replaces the emplaced probe 9, so id 10 now follows 1.
    EXPECT_EQ(log.asked(), (std::vector<int>{1, 10}));
    r.reset_default();
    EXPECT_FALSE(r.has_default());
    log.offers.clear();
    EXPECT_FALSE(r.route(8));
    EXPECT_EQ(log.asked(), (std::vector<int>{1}));
}

// Counts its calls in its own state and accepts on its second call; counts
// the copies made of it.
struct second_call_taker {
    int* copies;
    int calls = 0;
    explicit second_call_taker(int* copies_) : copies(copies_) {}
    // Every duplicate goes through this constructor: it bumps the shared counter and carries calls
    // over, so a copy taken after some calls would continue their count.
    second_call_taker(const second_call_taker& other) : copies(other.copies), calls(other.calls) { ++*copies; }
    // With moves deleted, the router can keep this object only by copying it.
    second_call_taker(second_call_taker&&) = delete;
    second_call_taker& operator=(const second_call_taker&) = delete;
    second_call_taker& operator=(second_call_taker&&) = delete;
    ~second_call_taker() = default;
    bool operator()(const int&) { return ++calls == 2; }
};

TYPED_TEST(Contract, TheRouterKeepsAndCallsItsOwnCopyOfAFunctionObject)
{
    int copies = 0;
    second_call_taker mine(&copies);
    typename TestFixture::router_type r;
    r.add_destination(mine, 1);
    // Exactly one copy, made by add_destination.
    EXPECT_EQ(copies, 1);
    // The router's copy counts its calls as 1 and then 2, so it accepts on the second route.
    EXPECT_FALSE(r.route(1));
    EXPECT_TRUE(r.route(2)) << "the copy keeps its state from one call to the next";
    EXPECT_EQ(mine.calls, 0) << "the caller's object was called, not the router's copy";
    EXPECT_EQ(copies, 1) << "routing copies nothing";
}

// Counts the copies and moves made of it.
struct instrumented : ostrel::destination<int> {
    struct counts {
        int copies = 0;
        int moves = 0;
    };
    counts* c;
    explicit instrumented(counts* c_) : c(c_) {}
    // Each constructor copies or moves the base as well, and records the event in the shared
    // counts object.
    instrumented(const instrumented& other) : ostrel::destination<int>(other), c(other.c) { ++c->copies; }
    instrumented(instrumented&& other) noexcept : ostrel::destination<int>(std::move(other)), c(other.c) { ++c->moves; }
    instrumented& operator=(const instrumented&) = delete;
    instrumented& operator=(instrumented&&) = delete;
    ~instrumented() override = default;
    bool distribute(const int&) override { return true; }
};

TYPED_TEST(Contract, AnRvalueIsMovedIntoTheRouterAndAnLvalueCopied)
{
    instrumented::counts dest;
    instrumented::counts dflt;
    typename TestFixture::router_type r;
    // Both are temporaries: each is moved once into the router and never copied.
    r.add_destination(instrumented(&dest), 1);
    r.set_default(instrumented(&dflt));
    EXPECT_EQ(dest.copies, 0);
    EXPECT_EQ(dest.moves, 1);
    EXPECT_EQ(dflt.copies, 0);
    EXPECT_EQ(dflt.moves, 1);

    const instrumented lvalue(&dest);
    r.add_destination(lvalue, 1);
    // The lvalue destination and the new default both count into dest, so there are two copies.
    // Replacing the moved default adds no move.
    r.set_default(lvalue);
    EXPECT_EQ(dest.copies, 2);
    EXPECT_EQ(dest.moves, 1);
}

TYPED_TEST(Contract, MoveOnlyDestinationsAndCallablesWork)
{
    std::vector<int> seen;
    std::vector<int> defaulted;
    typename TestFixture::router_type r;
    r.add_destination(move_only(&seen, 8), 2);
    auto owned = std::make_unique<int>(7);
    // The closure owns a unique_ptr, so it can be moved but not copied; it accepts only 7.
    r.add_destination([p = std::move(owned)](const int& e) { return e == *p; }, 3);
    // Another move-only closure, used here as the default: it records each element it receives and
    // returns nothing.
    r.set_default([p = std::make_unique<std::vector<int>*>(&defaulted)](const int& e) { (*p)->push_back(e); });

    // Priority 3 is asked before priority 2. 7 is taken by the closure, 8 passes the closure and
    // goes to move_only, and 9 passes both and reaches the default, which leaves route returning
    // false.
    EXPECT_TRUE(r.route(7));
    EXPECT_TRUE(r.route(8));
    EXPECT_FALSE(r.route(9));
    EXPECT_EQ(seen, (std::vector<int>{8, 9}));
    EXPECT_EQ(defaulted, (std::vector<int>{9}));
    r.reset_default();
    // Priority 5 is asked before the closure at 3 and accepts 1, so this time defaulted is filled
    // by a destination rather than by a default.
    r.add_destination(move_only(&defaulted, 1), 5);
    EXPECT_TRUE(r.route(1));
    EXPECT_EQ(defaulted, (std::vector<int>{9, 1}));
}

// Neither copyable nor movable: it can only be built where it lives.
class pinned : public ostrel::destination<int> {
public:
    // All copies and moves are deleted, so the only way into a router is an emplace call that
    // passes constructor arguments.
    pinned(std::vector<int>* seen_, int accepted_) : seen(seen_), accepted(accepted_) {}
    pinned(const pinned&) = delete;
    pinned& operator=(const pinned&) = delete;
    pinned(pinned&&) = delete;
    pinned& operator=(pinned&&) = delete;
    ~pinned() override = default;
    bool distribute(const int& element) override
    {
        seen->push_back(element);
        return element == accepted;
    }

private:
    std::vector<int>* seen;
    int accepted;
};

struct pinned_callable {
    std::vector<int>* seen;
    explicit pinned_callable(std::vector<int>* seen_) : seen(seen_) {}
    pinned_callable(const pinned_callable&) = delete;
    pinned_callable& operator=(const pinned_callable&) = delete;
    pinned_callable(pinned_callable&&) = delete;
    pinned_callable& operator=(pinned_callable&&) = delete;
    ~pinned_callable() = default;
    void operator()(const int& element) const { seen->push_back(-element); }
};

TYPED_TEST(Contract, EmplacedDestinationsAndDefaultsNeedNeitherCopyNorMove)
{
    std::vector<int> seen;
    typename TestFixture::router_type r;
    // Priority 4, built as pinned(&seen, 1). The returned connection reports the emplaced
    // destination as connected.
    const ostrel::connection c = r.template emplace_destination<pinned>(4, &seen, 1);
    r.template emplace_destination<pinned>(9, &seen, 2);
    // The default is built from &seen alone and records each element it receives, negated.
    r.template emplace_default<pinned_callable>(&seen);
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(r.has_default());

    // 1 is refused at priority 9 and taken at priority 4. 3 is refused by both and reaches the
    // default, which records -3.
    EXPECT_TRUE(r.route(1));
    EXPECT_FALSE(r.route(3));
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 3, 3, -3}));
}

// --- What leaves the router as it was ------------------------------------

TYPED_TEST(Contract, NullOrEmptyCallablesAreRejectedAndLeaveTheRouterAsItWas)
{
    typename TestFixture::router_type r;
    // Each of these is null or empty, so every add or set below must throw invalid_argument.
    bool (*const null_function)(const int&) = nullptr;
    const std::function<bool(const int&)> empty_function;
    const std::function<void(const int&)> empty_default;
    r.add_destination([](const int&) { return false; }, 1);
    r.add_destination([](const int& e) { return e == 2; }, 5);
    // Run once without a default and once with one, to show that a rejection also leaves an
    // existing default in place.
    const auto rejected_all = [&] {
        EXPECT_THROW(r.add_destination(null_function, 2), std::invalid_argument);
        EXPECT_THROW(r.add_destination(empty_function, 2), std::invalid_argument);
        EXPECT_THROW(r.add_destination(std::function<bool(const int&)>(), 2), std::invalid_argument);
        // With no constructor arguments, emplace builds an empty std::function, which is rejected
        // just like one passed in.
        EXPECT_THROW(r.template emplace_destination<std::function<bool(const int&)>>(2), std::invalid_argument);
        EXPECT_THROW(r.set_default(null_function), std::invalid_argument);
        EXPECT_THROW(r.set_default(empty_default), std::invalid_argument);
        EXPECT_THROW(r.set_default(std::function<void(const int&)>()), std::invalid_argument);
        EXPECT_THROW(r.template emplace_default<std::function<void(const int&)>>(), std::invalid_argument);
        // Still only the two lambdas, listed in descending priority.
        EXPECT_EQ(priorities(r), (std::vector<std::uint32_t>{5, 1}));
        EXPECT_EQ(r.size(), 2U);
    };

    rejected_all();
    EXPECT_FALSE(r.has_default());
    EXPECT_FALSE(r.route(1));

    int defaulted = 0;
    r.set_default([&](const int&) { ++defaulted; });
    rejected_all();
    EXPECT_TRUE(r.has_default());
    // 1 is refused by both lambdas (the one at priority 5 takes only 2, the one at priority 1
    // takes nothing), so it reaches the default.
    EXPECT_FALSE(r.route(1));
    EXPECT_EQ(defaulted, 1) << "the default set before is still in place";
    EXPECT_TRUE(r.route(2));
}

// A constructor that throws, for any reason.
class refuses_to_be_built : public probe {
public:
    // The probe base is complete before the throw, so its destructor runs and the journal counts
    // one destruction of id 77 per attempt.
    explicit refuses_to_be_built(journal* log_) : probe(77, accept_none, log_) { throw std::runtime_error("no"); }
};

TYPED_TEST(Contract, AThrowingConstructorLeavesTheRouterAsItWas)
{
    journal log;
    typename TestFixture::router_type r;
    r.add_destination(probe(1, accept_none, &log), 1);
    r.add_destination(probe(2, accept_none, &log), 5);
    r.set_default(probe(9, accept_none, &log));
    // A snapshot of priorities and ids, compared again after both failed builds.
    const auto before = listing(r);

    EXPECT_THROW(r.template emplace_destination<refuses_to_be_built>(3, &log), std::runtime_error);
    EXPECT_THROW(r.template emplace_default<refuses_to_be_built>(&log), std::runtime_error);

    EXPECT_EQ(listing(r), before);
    EXPECT_EQ(r.size(), 2U);
    ASSERT_TRUE(r.has_default());
    log.offers.clear();
    r.route(1);
    // Probe 2 at priority 5 is asked first, then probe 1, then default 9, and all refuse. This
    // shows the failed default did not replace probe 9.
    EXPECT_EQ(log.asked(), (std::vector<int>{2, 1, 9}));
    EXPECT_EQ(log.destroyed(77), 2) << "the half-built ones, once each";
}

TYPED_TEST(Contract, SettingTheDefaultAgainReleasesTheFirstCopyAndKeepsOnlyTheSecond)
{
    journal log;
    const probe first(1, accept_all, &log);
    const probe second(2, accept_all, &log);
    typename TestFixture::router_type r;

    // The router takes a copy, while the caller's first and second stay alive, so three probes are
    // live after this line.
    r.set_default(first);
    r.route(10);
    r.set_default(second);

    // Replacing the default releases only the copy of first. What remains is the two caller
    // objects plus the copy of second, hence live is 3.
    EXPECT_EQ(log.destroyed(1), 1) << "the router's copy; the caller's object lives on";
    EXPECT_EQ(log.destroyed(2), 0);
    EXPECT_EQ(log.live, 3);
    r.route(20);
    EXPECT_EQ(log.offered_to(1), std::vector<int>{10});
    EXPECT_EQ(log.offered_to(2), std::vector<int>{20});
    r.reset_default();
    EXPECT_EQ(log.destroyed(2), 1);
    // After the reset, only the caller's two objects remain.
    EXPECT_EQ(log.live, 2);
}

// A default that holds its successor; the router is handed the successor
// from inside the default it replaces.
class default_with_successor : public probe {
public:
    // Hands the caller a pointer to this object wherever it was built, so the test can reach the
    // router's own default.
    default_with_successor(int id_, journal* log_, default_with_successor** self)
        : probe(id_, accept_none, log_), successor(id_ + 1, accept_none, log_)
    {
        *self = this;
    }
    // Its id is one above its owner's, and it refuses everything.
    probe successor;
};

TYPED_TEST(Contract, TheNewDefaultMayBeMadeFromInsideTheOldOne)
{
    journal log;
    // The successor is handed over once by const reference to set_default, and once as the
    // constructor argument of an emplaced probe.
    for (const bool by_copy : {true, false}) {
        SCOPED_TRACE(by_copy ? "copied" : "built in place");
        typename TestFixture::router_type r;
        default_with_successor* current = nullptr;
        r.template emplace_default<default_with_successor>(10, &log, &current);
        if (by_copy) {
            // The argument lives inside the default being replaced, so the new copy has to exist
            // before that default is destroyed.
            r.set_default(current->successor);
        } else {
            r.template emplace_default<probe>(current->successor);
        }
        log.offers.clear();
        r.route(3);
        // Only the new default, id 11, is asked, since no destination was ever added.
        EXPECT_EQ(log.asked(), (std::vector<int>{11}));
    }
    // Both routers are gone by this point, and with them every probe they built.
    EXPECT_EQ(log.live, 0);
}

} // namespace
