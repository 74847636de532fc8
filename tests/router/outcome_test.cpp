// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What a router does with an element and what it tells about itself: the
// first destination that accepts an element ends its journey, the default
// gets what nobody accepted, route and distribute report the outcome, any
// callable can be a destination or the default, the router owns copies of
// its destinations (moved, copied or built in place), and size, empty,
// has_default, clear and reset_default agree.
#include <ostrel/router>

#include "probe.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <list>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

// Offers every element of the range, in order.
template <typename It>
void route(ostrel::router<int>& r, It first, It last)
{
    // Each element goes to the single-argument distribute as an iterator to it, so the router sees
    // the element where it lives; TheElementIsPassedOnByReferenceNeverCopied compares those
    // addresses with the vector's slots.
    for (; first != last; ++first) {
        r.distribute(first);
    }
}

// A brace list such as {1, 2, 3} binds here as a temporary vector that lives until this call
// returns, so its iterators stay valid through every walk.
void route(ostrel::router<int>& r, const std::vector<int>& elements)
{
    route(r, elements.begin(), elements.end());
}

class Outcome : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Runs after every Outcome test, the RouteOutcome cases included: a probe still alive
        // means some copy outlived its router, and destroyed_twice counts copies released more
        // than once. Tests written as TEST(Router, ...) do not get these checks.
        EXPECT_EQ(probe_census().live(), 0);
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }
};

// --- Where an element ends ---------------------------------------------

TEST(Router, WithNoDestinationsAndNoDefaultAnElementIsDroppedSilently)
{
    journal log;
    ostrel::router<int> r;
    // With neither destinations nor a default, routing must not throw; the three elements simply
    // go nowhere.
    EXPECT_NO_THROW(route(r, {1, 2, 3}));

    // Nothing was kept back for a default set later.
    r.set_default(probe(0, accept_all, &log));
    route(r, {4});
    EXPECT_EQ(log.offered_to(0), std::vector<int>{4});
}

TEST(Router, WithNoDestinationsEveryElementGoesToTheDefault)
{
    journal log;
    ostrel::router<int> r;
    r.set_default(probe(0, accept_all, &log));

    route(r, {1, 2, 3});

    EXPECT_EQ(log.offered_to(0), (std::vector<int>{1, 2, 3}));
}

TEST(Router, AnElementEndsAtTheFirstDestinationThatAcceptsItOrElseAtTheDefault)
{
    struct destination {
        int id;
        bool accepts;
    };
    struct row {
        const char* contract;
        std::vector<destination> destinations; // added at priorities 3, 2, 1
        std::vector<int> asked;
        std::vector<int> offered_to_default;
    };
    // Each row gives the destinations in the order they are added, every id asked in order (the
    // default is 'D') and what the default was offered; the element routed is always 7.
    const row rows[] = {
        {"the first destination that accepts ends the walk", {{'A', true}, {'B', true}}, {'A'}, {}},
        {"a fall through passes the element on to the next destination",
         {{'A', false}, {'B', true}, {'C', true}},
         {'A', 'B'},
         {}},
        {"when every destination falls through, all of them and the default get the element",
         {{'A', false}, {'B', false}},
         {'A', 'B', 'D'},
         {7}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.contract);
        journal log;
        ostrel::router<int> r;
        // Counting down gives the first destination the highest priority, so in the second row A
        // gets 3, B gets 2 and C gets 1, and they are asked in that order.
        unsigned priority = 3;
        for (const destination& d : c.destinations) {
            r.add_destination(probe(d.id, d.accepts ? accept_all : accept_none, &log), priority--);
        }
        r.set_default(probe('D', accept_all, &log));

        route(r, {7});

        // asked() lists every id offered the element, so in the first row the lone 'A' shows that
        // B was never consulted once A accepted.
        EXPECT_EQ(log.asked(), c.asked);
        EXPECT_EQ(log.offered_to('D'), c.offered_to_default);
    }
}

TEST(Router, TheDefaultsAnswerIsIgnored)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe('A', accept_none, &log), 1);
    r.set_default(probe('D', accept_none, &log));

    route(r, {1, 2});

    // Each element goes to A and then to D. The default refusing does not make the router retry,
    // and it does not hold back the second element.
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'D', 'A', 'D'}));
}

TEST(Router, TheElementIsPassedOnByReferenceNeverCopied)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe('A', accept_none, &log), 1);
    r.set_default(probe('D', accept_all, &log));
    const std::vector<int> elements{1, 2};

    route(r, elements);

    // There are two offers per element, A then D. Each must carry the address of the vector slot,
    // which shows the element was passed on and not copied.
    ASSERT_EQ(log.offers.size(), 4u);
    EXPECT_EQ(log.offers[0].address, &elements[0]);
    EXPECT_EQ(log.offers[1].address, &elements[0]);
    EXPECT_EQ(log.offers[2].address, &elements[1]);
    EXPECT_EQ(log.offers[3].address, &elements[1]);
}

TEST(Router, DistributeAcceptsAnyInputIteratorOverTheElementType)
{
    journal log;
    ostrel::router<int> r;
    r.set_default(probe(0, accept_all, &log));

    const int array[] = {1, 2};
    route(r, std::begin(array), std::end(array));
    const std::list<int> list{3, 4};
    route(r, list.cbegin(), list.cend());
    std::istringstream stream("5 6");
    // istream_iterator is single pass; the values it reads are offered just like the elements of
    // the array and the list.
    route(r, std::istream_iterator<int>(stream), std::istream_iterator<int>());

    EXPECT_EQ(log.offered_to(0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Router, EachElementMeetsTheConfigurationOfTheMomentItIsRouted)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe('A', accept_none, &log), 1);
    route(r, {1}); // nobody accepts and there is no default: dropped
    r.set_default(probe('D', accept_all, &log));
    route(r, {2});
    r.add_destination(probe('B', accept_all, &log), 2);
    route(r, {3});

    // Element 1 reaches only A and is dropped. Element 2 goes to A and then to the new default.
    // Element 3 meets B first at priority 2, and B accepts, so A is not asked for it.
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'A', 'D', 'B'}));
    EXPECT_EQ(log.offered_to('D'), std::vector<int>{2});
}

// --- The router's own copies -------------------------------------------

TEST(Router, SettingTheDefaultAgainDeletesTheFirstCopyAndKeepsOnlyTheSecond)
{
    journal log;
    const probe first(1, accept_all, &log);
    const probe second(2, accept_all, &log);
    ostrel::router<int> r;

    // first is an lvalue, so the router stores its own copy and the caller's probe stays alive
    // beside it.
    r.set_default(first);
    route(r, {10});
    r.set_default(second);

    EXPECT_EQ(log.destroyed(1), 1); // the router's copy; the caller's object lives on
    EXPECT_EQ(log.destroyed(2), 0);
    route(r, {20});
    EXPECT_EQ(log.offered_to(1), std::vector<int>{10});
    EXPECT_EQ(log.offered_to(2), std::vector<int>{20});
}

TEST(Router, DestroyingTheRouterDeletesEachCopyOnceAndLeavesTheCallersObjectsAlone)
{
    journal log;
    const probe a('A', accept_all, &log);
    const probe b('B', accept_all, &log);
    const probe d('D', accept_all, &log);
    {
        ostrel::router<int> r;
        r.add_destination(a, 1);
        r.add_destination(b, 2);
        r.set_default(d);
        // Six probes are alive: the three the caller owns and the router's copy of each.
        EXPECT_EQ(log.live, 6);
    }
    // Leaving the scope destroys the router, which takes its three copies with it and leaves the
    // caller's three.
    EXPECT_EQ(log.live, 3);
    EXPECT_EQ(log.destroyed('A'), 1);
    EXPECT_EQ(log.destroyed('B'), 1);
    EXPECT_EQ(log.destroyed('D'), 1);
}

TEST(Router, ARouterReleasesItsDefaultFirstThenItsDestinationsInStorageOrder)
{
    journal log;
    const probe p1(1, accept_all, &log);
    const probe p2(2, accept_all, &log);
    const probe p3(3, accept_all, &log);
    const probe d('D', accept_all, &log);
    {
        ostrel::router<int> r;
        r.add_destination(p1, 1);
        r.add_destination(p3, 3); // storage order becomes 3, 1
        r.add_destination(p2, 2); // then 3, 1, 2
        r.set_default(d);
        // Everything recorded before this point is forgotten, so the vector holds only what the
        // router's destruction releases.
        log.destruction_order.clear();
    }
    EXPECT_EQ(log.destruction_order, (std::vector<int>{'D', 3, 1, 2}));
}

TEST(Router, CopiesSurviveTheHandleTrafficOfGrowthAndSiftUp)
{
    journal log;
    constexpr int count = 100;
    {
        ostrel::router<int> r;
        // Priorities (i * 37) % 11 range over 0 to 10. For i = 1 that is 37 % 11 = 4 and for i = 2
        // it is 74 % 11 = 8, so consecutive additions land in scrambled places.
        for (int i = 0; i != count; ++i) {
            // Scrambled priorities, so that push-heap moves handles around while the vector grows.
            r.add_destination(probe(i, accept_none, &log), static_cast<unsigned>((i * 37) % 11));
        }
        // Only the router's copies remain; each temporary probe died at the end of its
        // add_destination statement.
        EXPECT_EQ(log.live, count);
        for (int i = 0; i != count; ++i) {
            EXPECT_EQ(log.destroyed(i), 1) << "only the temporary of destination " << i << " is gone";
        }
        // Every destination refuses and there is no default, so the single element is offered to
        // each of the 100 copies exactly once.
        route(r, {1});
        EXPECT_EQ(log.offers.size(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(log.live, 0);
    for (int i = 0; i != count; ++i) {
        // Each id is destroyed twice: the temporary during the loop and the router's copy when the
        // router died.
        EXPECT_EQ(log.destroyed(i), 2) << "destination " << i;
    }
}

// --- Callables ----------------------------------------------------------

std::vector<int>* pointer_seen = nullptr;

// Records through the global pointer_seen, which the test must set before routing; accepts even
// elements only.
bool takes_even(const int& element)
{
    pointer_seen->push_back(element);
    return element % 2 == 0;
}

// A function object that carries its own divisor and its own record, and accepts multiples of of.
struct takes_multiples {
    int of;
    std::vector<int>* seen;
    bool operator()(const int& element) const
    {
        seen->push_back(element);
        return element % of == 0;
    }
};

TEST_F(Outcome, LambdasFunctionPointersAndFunctionObjectsAreDestinationsAndAVoidLambdaIsADefault)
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
    r.add_destination(takes_even, 2);
    r.add_destination(&takes_even, 0); // asked third (heap order), after the first has refused
    r.add_destination(takes_multiples{3, &by_object}, 1);
    r.set_default([&](const int& e) { by_default.push_back(e); });
    // size counts destinations only: four were added, and the default is not one of them.
    EXPECT_EQ(r.size(), 4U);

    const std::vector<int> elements{101, 4, 9, 7};
    // Trace: the lambda takes 101. takes_even at priority 2 takes 4. For 9, both takes_even
    // entries refuse and the multiple-of-3 object takes it. For 7, all four refuse and it goes to
    // the default. That makes three accepted, and by_object seeing 9 only after both takes_even
    // calls shows the order 3, 2, 0, 1.
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 3U);
    EXPECT_EQ(by_lambda, (std::vector<int>{101, 4, 9, 7}));
    EXPECT_EQ(by_pointer, (std::vector<int>{4, 9, 9, 7, 7}));
    EXPECT_EQ(by_object, (std::vector<int>{9, 7}));
    EXPECT_EQ(by_default, (std::vector<int>{7}));
    // pointer_seen pointed at a vector local to this test.
    pointer_seen = nullptr;
}

// Counts its calls in its own state and accepts on its second call; counts
// the copies made of it.
struct second_call_taker {
    int* copies;
    // copies is shared with the caller, while calls belongs to each object, so the router's copy
    // counts its calls apart from the caller's object.
    int calls = 0;
    explicit second_call_taker(int* copies_) : copies(copies_) {}
    second_call_taker(const second_call_taker& other) : copies(other.copies), calls(other.calls) { ++*copies; }
    // With moves deleted, the router can store this only by copying, and the copy constructor
    // above counts each copy.
    second_call_taker(second_call_taker&&) = delete;
    second_call_taker& operator=(const second_call_taker&) = delete;
    second_call_taker& operator=(second_call_taker&&) = delete;
    ~second_call_taker() = default;
    // Returns true only when this object's count reaches exactly 2; any later call refuses again.
    bool operator()(const int&) { return ++calls == 2; }
};

TEST_F(Outcome, TheRouterKeepsAndCallsItsOwnCopyOfAFunctionObject)
{
    int copies = 0;
    second_call_taker mine(&copies);
    int_router r;
    r.add_destination(mine, 1);
    EXPECT_EQ(copies, 1);
    // The router's copy is on its first call and refuses; the second call on that same copy
    // accepts.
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
    instrumented(const instrumented& other) : ostrel::destination<int>(other), c(other.c) { ++c->copies; }
    // The base part is moved along with the rest, so the destination base travels with the object.
    instrumented(instrumented&& other) noexcept : ostrel::destination<int>(std::move(other)), c(other.c) { ++c->moves; }
    instrumented& operator=(const instrumented&) = delete;
    instrumented& operator=(instrumented&&) = delete;
    ~instrumented() override = default;
    bool distribute(const int&) override { return true; }
};

TEST_F(Outcome, AnRvalueIsMovedIntoTheRouterAndAnLvalueCopied)
{
    instrumented::counts dest;
    instrumented::counts dflt;
    int_router r;
    // Temporaries bind as rvalues: each is moved into the router once and never copied.
    r.add_destination(instrumented(&dest), 1);
    r.set_default(instrumented(&dflt));
    EXPECT_EQ(dest.copies, 0);
    EXPECT_EQ(dest.moves, 1);
    EXPECT_EQ(dflt.copies, 0);
    EXPECT_EQ(dflt.moves, 1);

    const instrumented lvalue(&dest);
    // The lvalue is copied once, and the move count stays at the one left by the rvalue above.
    r.add_destination(lvalue, 1);
    EXPECT_EQ(dest.copies, 1);
    EXPECT_EQ(dest.moves, 1);
}

// Holds its state through a std::unique_ptr, so it can only be moved.
class move_only : public ostrel::destination<int> {
public:
    explicit move_only(std::vector<int>* seen) : sink(std::make_unique<std::vector<int>*>(seen)) {}
    bool distribute(const int& element) override
    {
        (*sink)->push_back(element);
        return true;
    }

private:
    // unique_ptr cannot be copied, so this class's implicit copy constructor is deleted and only a
    // move can put it into the router.
    std::unique_ptr<std::vector<int>*> sink;
};

TEST_F(Outcome, MoveOnlyDestinationsAndCallablesWork)
{
    std::vector<int> seen;
    std::vector<int> defaulted;
    int_router r;
    r.add_destination(move_only(&seen), 2);
    auto owned = std::make_unique<int>(7);
    r.add_destination([p = std::move(owned)](const int& e) { return e == *p; }, 3);
    r.set_default([p = std::make_unique<std::vector<int>*>(&defaulted)](const int& e) { (*p)->push_back(e); });

    // The lambda at priority 3 is asked first and accepts only 7.
    EXPECT_TRUE(r.route(7));
    // 8 passes the lambda and is taken by move_only at priority 2, so the default never runs.
    EXPECT_TRUE(r.route(8));
    EXPECT_EQ(seen, (std::vector<int>{8}));
    r.reset_default();
    // At priority 5, this move_only is asked ahead of the other two and takes 1 into defaulted,
    // the vector the removed default used to fill.
    r.add_destination(move_only(&defaulted), 5);
    EXPECT_TRUE(r.route(1));
    EXPECT_EQ(defaulted, (std::vector<int>{1}));
}

// Neither copyable nor movable: it can only be built where it lives.
class pinned : public ostrel::destination<int> {
public:
    // Records every element it is offered and accepts only the one equal to accepted.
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

TEST_F(Outcome, EmplacedDestinationsAndDefaultsNeedNeitherCopyNorMove)
{
    std::vector<int> seen;
    int_router r;
    // The first argument is the priority and the rest go to pinned's constructor, here priority 4
    // accepting 1. The connection refers to the destination built in place.
    const ostrel::connection c = r.emplace_destination<pinned>(4, &seen, 1);
    r.emplace_destination<pinned>(9, &seen, 2);
    r.emplace_default<pinned_callable>(&seen);
    EXPECT_TRUE(c.connected());
    EXPECT_TRUE(r.has_default());

    EXPECT_TRUE(r.route(1));
    EXPECT_FALSE(r.route(3));
    // Element 1: the priority-9 pinned, which accepts 2, refuses, and the priority-4 one accepts.
    // Element 3: both refuse and the default records -3. route still returns false although the
    // default ran.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 3, 3, -3}));
}

// --- What route and distribute report ----------------------------------

struct outcome_case {
    const char* name;
    bool with_default;
    int element;
    bool accepted;       // what route() returns
    int default_reached; // how many times the default ran
};

// Lets googletest print a case by its name in failure messages instead of dumping its bytes.
void PrintTo(const outcome_case& c, std::ostream* os)
{
    *os << c.name;
}

const outcome_case outcome_cases[] = {
    {"accepted_by_a_destination", true, 2, true, 0},
    {"went_to_the_default", true, 5, false, 1},
    {"dropped_without_a_default", false, 5, false, 0},
};

class RouteOutcome : public Outcome, public ::testing::WithParamInterface<outcome_case> {};

TEST_P(RouteOutcome, RouteTellsWhetherADestinationAccepted)
{
    const outcome_case& c = GetParam();
    journal log;
    int_router r;
    // Destination 1 at priority 2 is asked first and accepts only 1; destination 2 at priority 1
    // accepts only 2; the default refuses everything.
    r.add_destination(probe(1, accept_only(1), &log), 2);
    r.add_destination(probe(2, accept_only(2), &log), 1);
    if (c.with_default) {
        r.set_default(probe(9, accept_none, &log));
    }
    EXPECT_EQ(r.route(c.element), c.accepted);
    // This is checked before the range call below, which can reach the default once more.
    EXPECT_EQ(log.offered_to(9).size(), static_cast<std::size_t>(c.default_reached));
    // The range form counts the same way.
    const int one[] = {c.element};
    // The range form returns how many of its elements were accepted, here zero or one.
    EXPECT_EQ(r.distribute(std::begin(one), std::end(one)), c.accepted ? 1U : 0U);
}

// The case names become test-name suffixes, so they must stay valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, RouteOutcome, ::testing::ValuesIn(outcome_cases),
                         [](const ::testing::TestParamInfo<outcome_case>& info) { return info.param.name; });

TEST_F(Outcome, RouteTakesAValueForAPointerElementType)
{
    std::vector<std::string> taken;
    // With a pointer element type, route takes the pointer itself, so both a named const char* and
    // a string literal can be routed.
    ostrel::router<const char*> r;
    r.add_destination(
        [&](const char* const& s) {
            // Copies into std::string so that the record compares text and not pointer values.
            taken.emplace_back(s);
            return s[0] == 'a';
        },
        1);
    const char* const text = "apple";
    EXPECT_TRUE(r.route(text));
    EXPECT_FALSE(r.route("pear"));
    const std::vector<const char*> words{"ant", "bee", "asp"};
    // ant and asp start with 'a' and are accepted; bee is not.
    EXPECT_EQ(r.distribute(words.begin(), words.end()), 2U);
    EXPECT_EQ(taken, (std::vector<std::string>{"apple", "pear", "ant", "bee", "asp"}));
}

TEST_F(Outcome, DistributingARangeRoutesEachElementInOrderByReferenceAndCountsTheAccepted)
{
    journal log;
    int_router r;
    // The accept_only predicates combine with |, so probe 1 accepts 3 and 1 and refuses 2 and 4.
    r.add_destination(probe(1, accept_only(1) | accept_only(3), &log), 1);
    r.set_default(probe(9, accept_none, &log));
    const std::list<int> elements{3, 2, 1, 4};
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 2U);
    EXPECT_EQ(log.offered_to(1), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(log.offered_to(9), (std::vector<int>{2, 4}));
    // Every offer refers to the element in the list, not a copy.
    for (const step& s : log.offers) {
        bool in_list = false;
        for (const int& e : elements) {
            in_list = in_list || &e == s.address;
        }
        EXPECT_TRUE(in_list) << s;
    }
    // An empty range offers nothing and counts zero.
    EXPECT_EQ(r.distribute(elements.end(), elements.end()), 0U);
}

TEST_F(Outcome, DistributingAVectorOfBoolRoutesItsProxies)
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
    // vector<bool> iterators yield proxy objects rather than bool references, yet each value still
    // reaches the lambda as const bool&. Three of the four flags are true and accepted.
    EXPECT_EQ(r.distribute(flags.begin(), flags.end()), 3U);
    EXPECT_EQ(seen, flags);
}

// --- What a router tells about itself -----------------------------------

TEST_F(Outcome, SizeEmptyHasDefaultClearAndResetDefaultAgree)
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

    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_TRUE(r.has_default()) << "clear leaves the default";
    // Only the default's copy remains, because clear destroyed both destination copies.
    EXPECT_EQ(log.live, 1);
    // The default accepts all, yet route reports false, because only a destination's acceptance
    // counts.
    EXPECT_FALSE(r.route(5));
    EXPECT_EQ(log.asked(), (std::vector<int>{9}));

    r.reset_default();
    EXPECT_FALSE(r.has_default());
    EXPECT_EQ(log.live, 0);
    EXPECT_FALSE(r.route(5));
    // The count is still the single offer made before.
    EXPECT_EQ(log.offers.size(), 1U) << "with neither, the element is dropped";
    r.reset_default(); // nothing to reset
    r.add_destination(probe(3, accept_all, &log), 0);
    // A priority-0 destination is enough once it is the only one.
    EXPECT_TRUE(r.route(5));
}

} // namespace
