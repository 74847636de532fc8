// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The everyday API: callables and move-only or in-place destinations, the
// outcome of route(value) and distribute(first, last), what a router can
// tell about itself, clear and reset_default (inside walks too), and moving
// a router.
#include "probe.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

// The ids of the router's destinations and their priorities, in
// consultation order.
std::vector<std::pair<std::uint32_t, int>> listing(const int_router& r)
{
    // Each pair is (priority, probe id). The static_cast is unchecked, so every destination in the
    // router must be a probe; this helper only suits routers built from probes.
    std::vector<std::pair<std::uint32_t, int>> out;
    r.for_each_destination([&](std::uint32_t priority, const ostrel::destination<int>& d) {
        out.emplace_back(priority, static_cast<const probe&>(d).id());
    });
    return out;
}

// After every test, checks that each probe the test created has been destroyed, and that none was
// destroyed twice. This is how the tests below catch a router that leaks or double-deletes a copy.
class EverydayApi : public ::testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

// --- Callables ----------------------------------------------------------

std::vector<int>* pointer_seen = nullptr;

// Logs through the global pointer_seen, which must point at a live vector whenever the router may
// call this. Accepts even elements.
bool takes_even(const int& element)
{
    pointer_seen->push_back(element);
    return element % 2 == 0;
}

// Carries its divisor and its log as state, so the router has to store the object itself, not just
// a function.
struct takes_multiples {
    int of;
    std::vector<int>* seen;
    bool operator()(const int& element) const
    {
        seen->push_back(element);
        return element % of == 0;
    }
};

// The expected vectors pin the consultation order 3, 2, 0, 1. Element 9 is logged twice by the two
// takes_even destinations before the object at priority 1 accepts it. Element 7 is refused by all
// four and reaches the default.
TEST_F(EverydayApi, LambdasFunctionPointersAndFunctionObjectsAreDestinationsAndAVoidLambdaIsADefault)
{
    std::vector<int> by_lambda;
    std::vector<int> by_pointer;
    std::vector<int> by_object;
    std::vector<int> by_default;
    pointer_seen = &by_pointer;
    int_router r;
    r.add_destination(
        [&](const int& e) {
            by_lambda.push_back(e);
            return e > 100;
        },
        3);
    // The same function, added once by name and once by explicit address, makes two separate
    // destinations that share one log.
    r.add_destination(takes_even, 2);
    r.add_destination(&takes_even, 0); // asked third (heap order), after the first has refused
    r.add_destination(takes_multiples{3, &by_object}, 1);
    r.set_default([&](const int& e) { by_default.push_back(e); });
    EXPECT_EQ(r.size(), 4U);

    const std::vector<int> elements{101, 4, 9, 7};
    // Three are accepted: 101 by the lambda, 4 by takes_even at priority 2, and 9 by the object.
    // Element 7 only reaches the default, which is not counted.
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 3U);
    EXPECT_EQ(by_lambda, (std::vector<int>{101, 4, 9, 7}));
    EXPECT_EQ(by_pointer, (std::vector<int>{4, 9, 9, 7, 7}));
    EXPECT_EQ(by_object, (std::vector<int>{9, 7}));
    EXPECT_EQ(by_default, (std::vector<int>{7}));
    // Unset so that no later call writes through a pointer to this test's vectors once they are
    // gone.
    pointer_seen = nullptr;
}

// Counts its calls in its own state and accepts on its second call; counts
// the copies made of it.
struct second_call_taker {
    int* copies;
    int calls = 0;
    explicit second_call_taker(int* copies_) : copies(copies_) {}
    // A copy carries calls across, so a copy made after a call resumes the count; every copy is
    // tallied.
    second_call_taker(const second_call_taker& other) : copies(other.copies), calls(other.calls) { ++*copies; }
    // With the move constructor deleted, the router can store this only by copying, even from a
    // temporary.
    second_call_taker(second_call_taker&&) = delete;
    second_call_taker& operator=(const second_call_taker&) = delete;
    second_call_taker& operator=(second_call_taker&&) = delete;
    ~second_call_taker() = default;
    // Non-const, so the router calls its stored copy without const. Returns true only on exactly
    // the second call.
    bool operator()(const int&) { return ++calls == 2; }
};

TEST_F(EverydayApi, TheRouterKeepsAndCallsItsOwnCopyOfAFunctionObject)
{
    int copies = 0;
    second_call_taker mine(&copies);
    int_router r;
    r.add_destination(mine, 1);
    // Adding an lvalue makes exactly one copy.
    EXPECT_EQ(copies, 1);
    EXPECT_FALSE(r.route(1));
    EXPECT_TRUE(r.route(2)) << "the copy keeps its state from one call to the next";
    EXPECT_EQ(mine.calls, 0) << "the caller's object was called, not the router's copy";
    EXPECT_EQ(copies, 1) << "routing copies nothing";
}

// Counts the copies and moves made of it.
struct instrumented : ostrel::destination<int> {
    // The tallies live outside the object, so they survive both the copies and the moved-from
    // objects.
    struct counts {
        int copies = 0;
        int moves = 0;
    };
    counts* c;
    explicit instrumented(counts* c_) : c(c_) {}
    instrumented(const instrumented& other) : ostrel::destination<int>(other), c(other.c) { ++c->copies; }
    instrumented(instrumented&& other) noexcept : ostrel::destination<int>(std::move(other)), c(other.c) { ++c->moves; }
    instrumented& operator=(const instrumented&) = delete;
    instrumented& operator=(instrumented&&) = delete;
    ~instrumented() override = default;
    bool distribute(const int&) override { return true; }
};

TEST_F(EverydayApi, AnRvalueIsMovedIntoTheRouterAndAnLvalueCopied)
{
    instrumented::counts dest;
    instrumented::counts dflt;
    int_router r;
    r.add_destination(instrumented(&dest), 1);
    r.set_default(instrumented(&dflt));
    EXPECT_EQ(dest.copies, 0);
    // One move from the temporary into the router's storage, and no copy.
    EXPECT_EQ(dest.moves, 1);
    EXPECT_EQ(dflt.copies, 0);
    EXPECT_EQ(dflt.moves, 1);

    const instrumented lvalue(&dest);
    r.add_destination(lvalue, 1);
    // The lvalue costs one copy and no further move: moves stays at 1 from the first addition.
    EXPECT_EQ(dest.copies, 1);
    EXPECT_EQ(dest.moves, 1);
}

// Holds its state through a std::unique_ptr, so it can only be moved.
class move_only : public ostrel::destination<int> {
public:
    // The unique_ptr member deletes the copy operations, so this type can only reach the router by
    // move.
    explicit move_only(std::vector<int>* seen) : sink(std::make_unique<std::vector<int>*>(seen)) {}
    bool distribute(const int& element) override
    {
        (*sink)->push_back(element);
        return true;
    }

private:
    std::unique_ptr<std::vector<int>*> sink;
};

TEST_F(EverydayApi, MoveOnlyDestinationsAndCallablesWork)
{
    std::vector<int> seen;
    std::vector<int> defaulted;
    int_router r;
    r.add_destination(move_only(&seen), 2);
    auto owned = std::make_unique<int>(7);
    r.add_destination([p = std::move(owned)](const int& e) { return e == *p; }, 3);
    r.set_default([p = std::make_unique<std::vector<int>*>(&defaulted)](const int& e) { (*p)->push_back(e); });

    // Priority 3 is asked first and accepts only 7, so 7 never reaches the move-only destination.
    // Element 8 is refused by the lambda and taken by it, which is why seen holds just 8.
    EXPECT_TRUE(r.route(7));
    EXPECT_TRUE(r.route(8));
    EXPECT_EQ(seen, (std::vector<int>{8}));
    // With the default gone, the new destination at priority 5 accepts 1 itself. So defaulted gets
    // 1 from that destination, not from the old default.
    r.reset_default();
    r.add_destination(move_only(&defaulted), 5);
    EXPECT_TRUE(r.route(1));
    EXPECT_EQ(defaulted, (std::vector<int>{1}));
}

// Neither copyable nor movable: it can only be built where it lives.
class pinned : public ostrel::destination<int> {
public:
    pinned(std::vector<int>* seen_, int accepted_) : seen(seen_), accepted(accepted_) {}
    pinned(const pinned&) = delete;
    pinned& operator=(const pinned&) = delete;
    pinned(pinned&&) = delete;
    pinned& operator=(pinned&&) = delete;
    ~pinned() override = default;
    bool distribute(const int& element) override
    {
        seen->push_back(element);
        // Logs every offer and accepts only `accepted`.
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
    // Logs the negated element, so the default's entries can be told apart from the pinned
    // destinations' entries in the shared log.
    void operator()(const int& element) const { seen->push_back(-element); }
};

TEST_F(EverydayApi, EmplacedDestinationsAndDefaultsNeedNeitherCopyNorMove)
{
    std::vector<int> seen;
    int_router r;
    // The priority comes first and the remaining arguments go to pinned's constructor: (seen,
    // accepted 1) at priority 4.
    const ostrel::connection c = r.emplace_destination<pinned>(4, &seen, 1);
    r.emplace_destination<pinned>(9, &seen, 2);
    r.emplace_default<pinned_callable>(&seen);
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(r.has_default());

    EXPECT_TRUE(r.route(1));
    EXPECT_FALSE(r.route(3));
    // For 1, priority 9 (accepting 2) refuses and priority 4 accepts. For 3, both refuse and the
    // default logs -3.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 3, 3, -3}));
}

// --- Outcomes -----------------------------------------------------------

struct outcome_case {
    const char* name;
    // Whether a default is installed before routing.
    bool with_default;
    int element;
    bool accepted;       // what route() returns
    int default_reached; // how many times the default ran
};

void PrintTo(const outcome_case& c, std::ostream* os)
{
    *os << c.name;
}

// Destination 1 takes only 1 and destination 2 only 2, so 2 is accepted and 5 is refused by both.
// The default refuses everything, and route reports false even when the default ran.
const outcome_case outcome_cases[] = {
    {"accepted_by_a_destination", true, 2, true, 0},
    {"went_to_the_default", true, 5, false, 1},
    {"dropped_without_a_default", false, 5, false, 0},
};

class RouteOutcome : public EverydayApi, public ::testing::WithParamInterface<outcome_case> {};

TEST_P(RouteOutcome, RouteTellsWhetherADestinationAccepted)
{
    const outcome_case& c = GetParam();
    journal log;
    int_router r;
    r.add_destination(probe(1, accept_only(1), &log), 2);
    r.add_destination(probe(2, accept_only(2), &log), 1);
    if (c.with_default) {
        r.set_default(probe(9, accept_none, &log));
    }
    EXPECT_EQ(r.route(c.element), c.accepted);
    // offered_to(9) lists each element the default saw, so its size counts the default's calls.
    EXPECT_EQ(log.offered_to(9).size(), static_cast<std::size_t>(c.default_reached));
    // The range form counts the same way.
    const int one[] = {c.element};
    // Zero or one, matching route's bool.
    EXPECT_EQ(r.distribute(std::begin(one), std::end(one)), c.accepted ? 1U : 0U);
}

INSTANTIATE_TEST_SUITE_P(Cases, RouteOutcome, ::testing::ValuesIn(outcome_cases),
                         [](const ::testing::TestParamInfo<outcome_case>& info) { return info.param.name; });

TEST_F(EverydayApi, RouteTakesAValueForAPointerElementType)
{
    std::vector<std::string> taken;
    ostrel::router<const char*> r;
    r.add_destination(
        [&](const char* const& s) {
            taken.emplace_back(s);
            return s[0] == 'a';
        },
        1);
    const char* const text = "apple";
    // route takes the pointer by value, so a named pointer and a string literal (after decay) can
    // both be passed.
    EXPECT_TRUE(r.route(text));
    EXPECT_FALSE(r.route("pear"));
    const std::vector<const char*> words{"ant", "bee", "asp"};
    // "ant" and "asp" start with 'a', so the count is 2.
    EXPECT_EQ(r.distribute(words.begin(), words.end()), 2U);
    EXPECT_EQ(taken, (std::vector<std::string>{"apple", "pear", "ant", "bee", "asp"}));
}

TEST_F(EverydayApi, DistributingARangeRoutesEachElementInOrderByReferenceAndCountsTheAccepted)
{
    journal log;
    int_router r;
    r.add_destination(probe(1, accept_only(1) | accept_only(3), &log), 1);
    r.set_default(probe(9, accept_none, &log));
    const std::list<int> elements{3, 2, 1, 4};
    // Elements 3 and 1 are accepted, giving 2; elements 2 and 4 fall through to the default.
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 2U);
    EXPECT_EQ(log.offered_to(1), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(log.offered_to(9), (std::vector<int>{2, 4}));
    // Every offer refers to the element in the list, not a copy.
    for (const step& s : log.offers) {
        // Compares addresses: an offer made on a copy would point outside the list.
        bool in_list = false;
        for (const int& e : elements) {
            in_list = in_list || &e == s.address;
        }
        EXPECT_TRUE(in_list) << s;
    }
    // An empty range offers nothing and counts 0.
    EXPECT_EQ(r.distribute(elements.end(), elements.end()), 0U);
}

TEST_F(EverydayApi, DistributingAVectorOfBoolRoutesItsProxies)
{
    ostrel::router<bool> r;
    std::vector<bool> seen;
    r.add_destination(
        [&](const bool& b) {
            seen.push_back(b);
            return b;
        },
        1);
    const std::vector<bool> flags{true, false, true, true};
    // Three of the four flags are true.
    EXPECT_EQ(r.distribute(flags.begin(), flags.end()), 3U);
    EXPECT_EQ(seen, flags);
}

// --- What a router tells about itself -----------------------------------

TEST_F(EverydayApi, SizeEmptyHasDefaultClearAndResetDefaultAgree)
{
    journal log;
    int_router r;
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(r.size(), 0U);
    EXPECT_FALSE(r.has_default());
    r.add_destination(probe(1, accept_all, &log), 1);
    r.add_destination(probe(2, accept_all, &log), 2);
    r.set_default(probe(9, accept_all, &log));
    EXPECT_FALSE(r.empty());
    EXPECT_EQ(r.size(), 2U);
    EXPECT_TRUE(r.has_default());

    // clear deletes both destinations at once, outside any walk; the default's probe is the one
    // left alive.
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(r.has_default()) << "clear leaves the default";
    EXPECT_EQ(log.live, 1);
    EXPECT_FALSE(r.route(5));
    // Only the default is asked, and route still returns false.
    EXPECT_EQ(log.asked(), (std::vector<int>{9}));

    r.reset_default();
    EXPECT_FALSE(r.has_default());
    EXPECT_EQ(log.live, 0);
    EXPECT_FALSE(r.route(5));
    // offers still holds only the earlier offer to 9.
    EXPECT_EQ(log.offers.size(), 1U) << "with neither, the element is dropped";
    r.reset_default(); // nothing to reset
    r.add_destination(probe(3, accept_all, &log), 0);
    EXPECT_TRUE(r.route(5));
}

// Adds `adds` when it is first offered an element.
class adding_reactor : public reactor {
public:
    adding_reactor(int_router& r_, journal& log_, std::vector<std::pair<int, std::uint32_t>> adds_)
        : r(r_), log(log_), adds(std::move(adds_))
    {
    }
    // Ignores which probe and element triggered it. Empties adds after the first call, so later
    // offers add nothing.
    void on_offer(int, int) override
    {
        for (const auto& a : adds) {
            r.add_destination(probe(a.first, accept_none, &log), a.second);
        }
        adds.clear();
    }

private:
    int_router& r;
    journal& log;
    std::vector<std::pair<int, std::uint32_t>> adds;
};

TEST_F(EverydayApi, ForEachDestinationShowsTheConsultationOrderWithPendingAdditionsLast)
{
    journal log;
    int_router r;
    // P at 50 and Q at 0 are added from inside the first walk, when A is offered.
    adding_reactor hook(r, log, {{'P', 50}, {'Q', 0}});
    r.add_destination(probe('A', accept_none, &log, &hook), 1);
    r.add_destination(probe('B', accept_none, &log), 1);
    r.add_destination(probe('Z', accept_none, &log), 3);
    // Z at 3 sits on top. The tie at 1 lists B before A, the order this router leaves them in
    // after adding A first.
    const std::vector<std::pair<std::uint32_t, int>> heap_order{{3, 'Z'}, {1, 'B'}, {1, 'A'}};
    EXPECT_EQ(listing(r), heap_order);
    // A is offered last, and the additions it makes are not asked in this walk.
    r.route(0);
    EXPECT_EQ(log.asked(), (std::vector<int>{'Z', 'B', 'A'}));

    // P and Q wait to join, in the order added, after the heap.
    EXPECT_EQ(listing(r),
              (std::vector<std::pair<std::uint32_t, int>>{{3, 'Z'}, {1, 'B'}, {1, 'A'}, {50, 'P'}, {0, 'Q'}}));
    // size counts the two pending additions.
    EXPECT_EQ(r.size(), 5U);
    log.offers.clear();
    r.route(0);
    // The second walk joins them first. P at 50 now leads, Q at 0 comes last, and the A/B tie at 1
    // comes out in the opposite order.
    EXPECT_EQ(listing(r),
              (std::vector<std::pair<std::uint32_t, int>>{{50, 'P'}, {3, 'Z'}, {1, 'A'}, {1, 'B'}, {0, 'Q'}}));
    EXPECT_EQ(log.asked(), (std::vector<int>{'P', 'Z', 'A', 'B', 'Q'}));
}

// --- Moving a router ----------------------------------------------------

TEST_F(EverydayApi, MoveConstructionTakesEverythingAndLeavesAnEmptyUsableRouter)
{
    journal log;
    int_router from;
    const ostrel::connection c = from.add_destination(probe(1, accept_only(1), &log), 2);
    from.add_destination(probe(2, accept_only(2), &log), 1);
    from.set_default(probe(9, accept_none, &log));

    int_router to(std::move(from));
    EXPECT_EQ(to.size(), 2U);
    EXPECT_TRUE(to.has_default());
    EXPECT_TRUE(from.empty()); // NOLINT(bugprone-use-after-move): the moved-from state is documented
    EXPECT_FALSE(from.has_default());
    EXPECT_EQ(log.live, 3) << "nothing copied or deleted";

    // The connection follows its destination.
    EXPECT_TRUE(c.connected());
    // Priority 0 puts destination 1 below destination 2 in the new router. So 2 is asked first and
    // accepts element 2 alone.
    EXPECT_TRUE(c.set_priority(0));
    EXPECT_TRUE(to.route(2));
    EXPECT_EQ(log.asked(), (std::vector<int>{2}));
    c.disconnect();
    EXPECT_EQ(to.size(), 1U);

    // The moved-from router works as a new one.
    EXPECT_FALSE(from.route(1));
    const ostrel::connection d = from.add_destination(probe(3, accept_all, &log), 0);
    EXPECT_TRUE(from.route(1));
    EXPECT_TRUE(d.connected());
    EXPECT_NE(c, d);
}

TEST_F(EverydayApi, MoveAssignmentReleasesTheOldDestinationsAndTheirConnectionsTurnInert)
{
    journal log;
    int_router to;
    const ostrel::connection old = to.add_destination(probe(1, accept_all, &log), 1);
    to.set_default(probe(8, accept_none, &log));
    int_router from;
    const ostrel::connection moved = from.add_destination(probe(2, accept_all, &log), 1);
    // Without this, destroyed(1) would also count the temporary passed to add_destination, and
    // would read 2.
    log.destruction_order.clear(); // the temporaries

    to = std::move(from);
    // The assignment deletes the router's old destination and its old default, once each.
    EXPECT_EQ(log.destroyed(1), 1);
    EXPECT_EQ(log.destroyed(8), 1);
    EXPECT_FALSE(old.connected());
    old.disconnect();
    EXPECT_FALSE(old.set_priority(3));
    EXPECT_TRUE(moved.connected());
    // from had no default, so none comes over, and the old default is not kept.
    EXPECT_FALSE(to.has_default());
    EXPECT_TRUE(to.route(5));
    EXPECT_EQ(log.asked(), (std::vector<int>{2}));

    int_router& same = to; // through a reference: compilers warn about a plain self-move
    to = std::move(same);  // self-move leaves it as it was
    EXPECT_TRUE(moved.connected());
    EXPECT_EQ(to.size(), 1U);
}

// --- clear and reset_default during a walk ------------------------------

// Calls `act` on its first offer of any element.
class once : public reactor {
public:
    // Any callable taking (id, element) is stored in the std::function.
    template <typename F>
    explicit once(F f) : act(std::move(f))
    {
    }
    void on_offer(int id, int element) override
    {
        if (!done) {
            // Set before act runs, so an offer made from inside act, as when it re-enters the
            // router, does not fire act again and cannot recurse without end.
            done = true;
            act(id, element);
        }
    }

private:
    std::function<void(int, int)> act;
    bool done = false;
};

TEST_F(EverydayApi, ClearDuringAWalkStopsItAtOnceAndDeletesTheCopiesWhenTheOutermostWalkEnds)
{
    journal log;
    int_router r;
    long live_inside = -1;
    once nested([&](int, int) {
        r.clear();
        live_inside = log.live;
    });
    once outer([&](int, int) { r.route(1); });
    r.add_destination(probe(1, accept_none, &log, &outer), 3);
    r.add_destination(probe(2, accept_none, &log, &nested), 2);
    r.add_destination(probe(3, accept_none, &log), 1);
    r.set_default(probe(9, accept_none, &log));
    log.destruction_order.clear(); // the temporaries

    // Outer walk: 1 gets 0 and re-enters with element 1. Inner walk: 1 again (its reactor is
    // already spent), then 2, which clears. The inner walk then skips 3 and goes to the default.
    // The outer walk does the same once 1 refuses.
    EXPECT_FALSE(r.route(0));
    // 1 re-enters with element 1; 2 clears; neither walk asks 3, both reach the default.
    EXPECT_EQ(log.offers, (trace{{1, 0}, {1, 1}, {2, 1}, {9, 1}, {9, 0}}));
    EXPECT_EQ(live_inside, 4) << "the copies live on until the outermost walk ends";
    // Only the default outlives clear.
    EXPECT_EQ(log.live, 1);
    // The three deletions come after the outer route returns, in the order 3, 2, 1.
    EXPECT_EQ(log.destruction_order, (std::vector<int>{3, 2, 1}));
    EXPECT_TRUE(r.empty());
}

TEST_F(EverydayApi, ResetDefaultDuringAWalkDropsTheElementAndDeletesTheOldDefaultWhenTheWalkEnds)
{
    journal log;
    int_router r;
    long live_inside = -1;
    once resetter([&](int, int) {
        r.reset_default();
        live_inside = log.live;
    });
    r.add_destination(probe(1, accept_none, &log, &resetter), 1);
    r.set_default(probe(9, accept_none, &log));
    log.destruction_order.clear(); // the temporaries

    EXPECT_FALSE(r.route(0));
    // Only 1 is asked. With the default reset inside the walk, the element is dropped rather than
    // offered to 9.
    EXPECT_EQ(log.asked(), (std::vector<int>{1}));
    // Destination 1 and the old default are both still alive while the walk runs.
    EXPECT_EQ(live_inside, 2);
    EXPECT_EQ(log.destroyed(9), 1);
    EXPECT_FALSE(r.has_default());
}

TEST_F(EverydayApi, TheDefaultMayResetItself)
{
    journal log;
    int_router r;
    once resetter([&](int, int) { r.reset_default(); });
    r.set_default(probe(9, accept_none, &log, &resetter));
    log.destruction_order.clear(); // the temporary
    const std::vector<int> elements{1, 2};
    // The result is 0: the default saw element 1, but it does not count as accepting, and element
    // 2 finds no default at all.
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 0U);
    EXPECT_EQ(log.asked(), (std::vector<int>{9})) << "the second element is dropped";
    EXPECT_EQ(log.destroyed(9), 1);
}

// --- Preconditions, checked by assertions in debug builds ---------------

class EverydayApiDeathTest : public ::testing::Test {};

TEST_F(EverydayApiDeathTest, MovingARouterDuringItsOwnWalkAsserts)
{
#ifdef NDEBUG
    // The expected message comes from an assertion that NDEBUG removes, so there is nothing to
    // observe.
    GTEST_SKIP() << "assertions are compiled out";
#else
    EXPECT_DEBUG_DEATH(
        {
            int_router r;
            r.add_destination(
                [&](const int&) {
                    // Moves r from inside its own walk; the lambda captures r by reference so that
                    // it can.
                    int_router thief(std::move(r));
                    return true;
                },
                1);
            r.route(0);
        },
        "moved during one of its own walks");
#endif
}

TEST_F(EverydayApiDeathTest, DestroyingARouterDuringItsOwnWalkAsserts)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    EXPECT_DEBUG_DEATH(
        {
            auto r = std::make_unique<int_router>();
            int_router* raw = r.get();
            raw->add_destination(
                [&](const int&) {
                    // Destroys the router through the unique_ptr captured by reference while
                    // raw->route is still running; raw keeps the call reachable after the reset.
                    r.reset();
                    return true;
                },
                1);
            raw->route(0);
        },
        "destroyed during one of its own walks");
#endif
}

} // namespace
