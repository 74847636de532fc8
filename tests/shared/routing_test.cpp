// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What both routers do with an element and tell about themselves: the first
// destination that accepts an element ends its journey, the default gets
// what nobody accepted and its answer is ignored, route and both distribute
// forms report the outcome, elements are passed by reference from any input
// iterator, exceptions from destinations propagate and leave the router
// usable, and size, empty, has_default, clear and reset_default agree.
#include "contract.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace ostrel_test;

// Runs every test below once for each type in kinds, naming each instance with kind_name, so each
// contract is checked against every router kind listed there.
TYPED_TEST_SUITE(Contract, kinds, kind_name);

// Offers every element, one call each.
template <typename R>
void route_each(R& r, const std::vector<int>& elements)
{
    // Each element goes through the single-iterator form of distribute, which offers only the
    // element the iterator points at, so a vector of n elements makes n separate walks.
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        r.distribute(it);
    }
}

TYPED_TEST(Contract, AnElementEndsAtTheFirstDestinationThatAcceptsItOrElseAtTheDefault)
{
    struct destination {
        int id;
        bool accepts;
    };
    struct row {
        const char* contract;
        std::vector<destination> destinations; // added at priorities 3, 2, 1
        std::vector<int> asked;
    };
    const row rows[] = {
        {"the first destination that accepts ends the walk", {{'A', true}, {'B', true}}, {'A'}},
        {"a fall through passes the element on to the next destination",
         {{'A', false}, {'B', true}, {'C', true}},
         {'A', 'B'}},
        {"when every destination falls through, all of them and the default get the element",
         {{'A', false}, {'B', false}},
         {'A', 'B', 'D'}},
        {"with no destinations, the default gets the element", {}, {'D'}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.contract);
        journal log;
        typename TestFixture::router_type r;
        // Priorities count down from 3, so the first destination listed is asked first: A at 3, B
        // at 2, C at 1.
        unsigned priority = 3;
        for (const destination& d : c.destinations) {
            r.add_destination(probe(d.id, d.accepts ? accept_all : accept_none, &log), priority--);
        }
        // The default 'D' is set after the destinations and accepts everything, so it appears in
        // asked only when every destination refused.
        r.set_default(probe('D', accept_all, &log));

        route_each(r, {7});

        EXPECT_EQ(log.asked(), c.asked);
        // Every offer, the default's included, carries the same element 7.
        for (const step& s : log.offers) {
            EXPECT_EQ(s.element, 7);
        }
    }
}

TYPED_TEST(Contract, WithNoDestinationsAndNoDefaultAnElementIsDroppedSilently)
{
    journal log;
    typename TestFixture::router_type r;
    // Routing with neither destinations nor a default must not throw, and route reports nothing
    // accepted.
    EXPECT_NO_THROW(route_each(r, {1, 2, 3}));
    EXPECT_FALSE(r.route(4));

    // Nothing was kept back for a default set later.
    r.set_default(probe(0, accept_all, &log));
    route_each(r, {5});
    // Only 5 reaches the default: elements 1, 2 and 3, routed earlier, were dropped for good.
    EXPECT_EQ(log.offered_to(0), std::vector<int>{5});
}

// Each form of routing reports the same outcome: route() whether a
// destination accepted, distribute(first, last) how many did; the default's
// own answer never counts.
TYPED_TEST(Contract, RouteAndBothDistributeFormsTellWhetherADestinationAccepted)
{
    struct row {
        const char* name;
        bool with_default;
        bool default_accepts;
        int element;
        bool accepted;       // what route() returns
        int default_reached; // how many times the default ran
    };
    const row rows[] = {
        {"accepted by a destination", true, true, 2, true, 0},
        {"went to a default that accepts", true, true, 5, false, 1},
        {"went to a default that refuses", true, false, 5, false, 1},
        {"dropped without a default", false, false, 5, false, 0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        journal log;
        typename TestFixture::router_type r;
        // Destination 1 takes only element 1 and is asked first. Destination 2, at priority 1,
        // takes only 2. Element 5 is taken by neither.
        r.add_destination(probe(1, accept_only(1), &log), 2);
        r.add_destination(probe(2, accept_only(2), &log), 1);
        if (c.with_default) {
            r.set_default(probe(9, c.default_accepts ? accept_all : accept_none, &log));
        }
        // route returns true only when a destination accepted. A default that accepts still gives
        // false, as in the second row.
        EXPECT_EQ(r.route(c.element), c.accepted);
        EXPECT_EQ(log.offered_to(9).size(), static_cast<std::size_t>(c.default_reached));
        const int one[] = {c.element};
        // The range form counts accepted elements, so one element gives 1 or 0, following route.
        EXPECT_EQ(r.distribute(std::begin(one), std::end(one)), c.accepted ? 1U : 0U);
        r.distribute(std::begin(one));
        // route, the range form and the single-iterator form each walk once. A row whose default
        // runs once therefore ends with three offers to it, and a row without one ends with none.
        EXPECT_EQ(log.offered_to(9).size(), static_cast<std::size_t>(3 * c.default_reached));
    }

    // A range walks each element in turn, and counts what the destinations took.
    journal log;
    typename TestFixture::router_type r;
    // Destination 1 takes 1 and 3, destination 2 takes 2 and 3, and 3 stops at destination 1
    // because it is asked first.
    r.add_destination(probe(1, accept_only(1) | accept_only(3), &log), 2);
    r.add_destination(probe(2, accept_only(2) | accept_only(3), &log), 1);
    r.set_default(probe(0, accept_all, &log));
    const std::vector<int> elements{1, 2, 3, 4};
    // Elements 1, 2 and 3 are accepted. Element 4 reaches the default, whose answer does not
    // count, so the result is 3, not 4.
    EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 3U);
    EXPECT_EQ(log.offers, (trace{{1, 1}, {1, 2}, {2, 2}, {1, 3}, {1, 4}, {2, 4}, {0, 4}}));
    log.offers.clear();
    // The single-iterator form offers only element 4, not the rest of the range after it.
    r.distribute(elements.begin() + 3);
    EXPECT_TRUE(r.route(2));
    EXPECT_EQ(log.offers, (trace{{1, 4}, {2, 4}, {0, 4}, {1, 2}, {2, 2}}));
    // An empty range offers nothing and returns 0. The log keeps the five offers from above.
    EXPECT_EQ(r.distribute(elements.begin(), elements.begin()), 0U);
    EXPECT_EQ(log.offers.size(), 5U);
}

TYPED_TEST(Contract, TheElementIsPassedOnByReferenceNeverCopied)
{
    journal log;
    typename TestFixture::router_type r;
    r.add_destination(probe('A', accept_only(1) | accept_only(3), &log), 1);
    r.set_default(probe('D', accept_none, &log));

    const std::vector<int> elements{1, 2};
    route_each(r, elements);
    // Element 1 is accepted by A. Element 2 is refused by A and then by the default, so there are
    // three offers in all.
    ASSERT_EQ(log.offers.size(), 3U);
    // The address each probe saw is that of the vector's own element, not of a copy.
    EXPECT_EQ(log.offers[0].address, &elements[0]);
    EXPECT_EQ(log.offers[1].address, &elements[1]);
    EXPECT_EQ(log.offers[2].address, &elements[1]);
    log.offers.clear();
    // route on an lvalue hands that same object to each destination and to the default.
    r.route(elements[1]);
    ASSERT_EQ(log.offers.size(), 2U);
    EXPECT_EQ(log.offers[0].address, &elements[1]);
    EXPECT_EQ(log.offers[1].address, &elements[1]);

    // A range, in order, each offer referring to the element in the list.
    log.offers.clear();
    // A std::list holds its elements in separate nodes, so the check below also covers iterators
    // over non-contiguous storage.
    const std::list<int> listed{3, 2, 1, 4};
    // A accepts 3 and 1, which gives 2. Elements 2 and 4 fall through to the refusing default.
    EXPECT_EQ(r.distribute(listed.begin(), listed.end()), 2U);
    EXPECT_EQ(log.offered_to('A'), (std::vector<int>{3, 2, 1, 4}));
    EXPECT_EQ(log.offered_to('D'), (std::vector<int>{2, 4}));
    for (const step& s : log.offers) {
        // The offer counts only if its address is that of one of the list's own nodes.
        bool in_list = false;
        for (const int& e : listed) {
            in_list = in_list || &e == s.address;
        }
        EXPECT_TRUE(in_list) << s;
    }
    EXPECT_EQ(r.distribute(listed.end(), listed.end()), 0U);
}

TYPED_TEST(Contract, DistributeAcceptsAnyInputIteratorOverTheElementType)
{
    journal log;
    typename TestFixture::router_type r;
    r.set_default(probe(0, accept_all, &log));

    const int array[] = {1, 2};
    r.distribute(std::begin(array), std::end(array));
    const std::list<int> list{3, 4};
    r.distribute(list.cbegin(), list.cend());
    // The single-iterator form offers only 3, which is why 3 appears twice in the expected list.
    r.distribute(list.cbegin());
    std::istringstream stream("5 6");
    // A single-pass istream_iterator reads 5 and 6 from the stream, each offered as it is read.
    r.distribute(std::istream_iterator<int>(stream), std::istream_iterator<int>());

    EXPECT_EQ(log.offered_to(0), (std::vector<int>{1, 2, 3, 4, 3, 5, 6}));
}

TYPED_TEST(Contract, EachElementMeetsTheConfigurationOfTheMomentItIsRouted)
{
    journal log;
    typename TestFixture::router_type r;
    r.add_destination(probe('A', accept_none, &log), 1);
    route_each(r, {1}); // nobody accepts and there is no default: dropped
    r.set_default(probe('D', accept_all, &log));
    route_each(r, {2});
    // B, at priority 2, outranks A, so element 3 is taken by B and A is never asked for it.
    r.add_destination(probe('B', accept_all, &log), 2);
    route_each(r, {3});

    // Element 1 went to A alone, element 2 to A and then D, and element 3 to B alone.
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'A', 'D', 'B'}));
    EXPECT_EQ(log.offered_to('D'), std::vector<int>{2});
}

TYPED_TEST(Contract, RouteTakesAValueForAPointerElementType)
{
    std::vector<std::string> taken;
    typename TypeParam::template router<const char*> r;
    r.add_destination(
        [&](const char* const& s) {
            taken.emplace_back(s);
            return s[0] == 'a';
        },
        1);
    const char* const text = "apple";
    EXPECT_TRUE(r.route(text));
    // A string literal is passed straight to route and arrives at the destination as the pointer.
    EXPECT_FALSE(r.route("pear"));
    const std::vector<const char*> words{"ant", "bee", "asp"};
    // "ant" and "asp" start with 'a', so the count is 2.
    EXPECT_EQ(r.distribute(words.begin(), words.end()), 2U);
    EXPECT_EQ(taken, (std::vector<std::string>{"apple", "pear", "ant", "bee", "asp"}));
}

TYPED_TEST(Contract, DistributingAVectorOfBoolRoutesItsProxies)
{
    // Iterating a std::vector<bool> yields proxy objects rather than bool references, so the
    // router must turn each proxy into a const bool& for the destination.
    typename TypeParam::template router<bool> r;
    std::vector<bool> seen;
    r.add_destination(
        [&](const bool& b) {
            seen.push_back(b);
            return b;
        },
        1);
    const std::vector<bool> flags{true, false, true, true};
    // The three true flags are accepted, so the count is 3.
    EXPECT_EQ(r.distribute(flags.begin(), flags.end()), 3U);
    // begin()+1 points at the single false flag, which is appended to seen.
    r.distribute(flags.begin() + 1);
    EXPECT_EQ(seen, (std::vector<bool>{true, false, true, true, false}));
}

// --- Exceptions from destinations -------------------------------------

// Throws for one element value and lets the others fall through.
class refuses_to_handle : public ostrel::destination<int> {
public:
    // Throws only for the element equal to bad. Every other element is refused, so it passes on to
    // the next destination.
    explicit refuses_to_handle(int bad_) : bad(bad_) {}
    bool distribute(const int& element) override
    {
        if (element == bad) {
            throw std::runtime_error("cannot handle this element");
        }
        return false;
    }

private:
    int bad;
};

TYPED_TEST(Contract, AnExceptionFromADestinationPropagatesAndTheRouterStaysUsable)
{
    journal log;
    typename TestFixture::router_type r;
    // The thrower, at priority 3, is asked first, and its connection is kept for the disconnect
    // below.
    const ostrel::connection thrower = r.add_destination(refuses_to_handle(13), 3);
    // At priority 2, this destination throws a std::string, which does not derive from
    // std::exception, for element 14.
    r.add_destination(
        [](const int& e) {
            if (e == 14) {
                throw std::string("unlucky");
            }
            return false;
        },
        2);
    r.add_destination(probe('A', accept_only(1) | accept_only(2) | accept_only(3), &log), 1);
    r.set_default(probe('D', accept_all, &log));

    const int bad = 13;
    // A pointer to one int serves as the iterator for the single-iterator form.
    EXPECT_THROW(r.distribute(&bad), std::runtime_error);
    EXPECT_THROW(r.route(14), std::string);
    // Both throws happened before A or the default was reached, so the probes recorded nothing.
    EXPECT_TRUE(log.offers.empty()) << "the walk stopped where the exception left it";
    EXPECT_TRUE(r.route(1));
    EXPECT_FALSE(r.route(5));
    // Element 1 is accepted by A. Element 5 is refused by A and goes to D.
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'A', 'D'}));

    // In a range, the elements before the one that threw are routed.
    log.offers.clear();
    const std::vector<int> range{2, 3, 13, 1};
    EXPECT_THROW(r.distribute(range.begin(), range.end()), std::runtime_error);
    // Elements 2 and 3 reached A before 13 threw. Element 1, after it, was never offered.
    EXPECT_EQ(log.offered_to('A'), (std::vector<int>{2, 3}));
    // Starting again after the element that threw routes 1, and A accepts it.
    EXPECT_EQ(r.distribute(range.begin() + 3, range.end()), 1U);

    // The walks ended: nothing can be running the thrower any more.
    EXPECT_TRUE(thrower.disconnect_and_wait());
    EXPECT_TRUE(r.route(3));
    // With the thrower gone, 13 passes through the lambda and A without a throw. The default takes
    // it, so route returns false.
    EXPECT_FALSE(r.route(13));
}

// An exception type of the caller's, thrown by a destination written
// directly against ostrel::destination.
struct caller_error : std::runtime_error {
    // Carries a code beside the message, so the catch below can check that the whole derived
    // object arrived.
    caller_error(const std::string& what_, int code_) : std::runtime_error(what_), code(code_) {}
    int code;
};

class raising : public ostrel::destination<int> {
public:
    // A negative element throws. An even one is accepted, and an odd one falls through to the
    // default.
    bool distribute(const int& element) override
    {
        if (element < 0) {
            throw caller_error("negative element", element);
        }
        return element % 2 == 0;
    }
};

TYPED_TEST(Contract, TheExceptionArrivesWithItsDynamicTypeAndContents)
{
    int defaulted = 0;
    typename TestFixture::router_type r;
    r.add_destination(raising(), 1);
    // This default is a lambda returning nothing, and it only counts how often it runs.
    r.set_default([&](const int&) { ++defaulted; });

    const int negative = -7;
    try {
        r.distribute(&negative);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
        // The caught object is still a caller_error rather than a sliced std::exception, so its
        // message and code survive.
        EXPECT_EQ(typeid(e), typeid(caller_error));
        EXPECT_STREQ(e.what(), "negative element");
        EXPECT_EQ(dynamic_cast<const caller_error&>(e).code, -7);
    }
    // The exception ended the walk before the default could run.
    EXPECT_EQ(defaulted, 0);

    const int odd = 3;
    // Element 3 is odd, so raising refuses it and the default runs once.
    r.distribute(&odd);
    EXPECT_EQ(defaulted, 1);
}

// --- What a router tells about itself ----------------------------------

TYPED_TEST(Contract, SizeEmptyHasDefaultClearAndResetDefaultAgree)
{
    journal log;
    typename TestFixture::router_type r;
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
    // clear destroys the two destination probes, and only the default's probe is still alive.
    EXPECT_EQ(log.live, 1);
    EXPECT_FALSE(r.route(5));
    EXPECT_EQ(log.asked(), (std::vector<int>{9}));

    r.reset_default();
    EXPECT_FALSE(r.has_default());
    // reset_default destroys the default's probe as well.
    EXPECT_EQ(log.live, 0);
    EXPECT_FALSE(r.route(5));
    // The earlier offer to 9 is the only one logged, because this element reached nobody.
    EXPECT_EQ(log.offers.size(), 1U) << "with neither, the element is dropped";
    r.reset_default(); // nothing to reset
    r.clear();         // nothing to clear
    // Priority 0 is a valid priority: the destination is counted and accepts.
    r.add_destination(probe(3, accept_all, &log), 0);
    EXPECT_EQ(r.size(), 1U);
    EXPECT_TRUE(r.route(5));
}

} // namespace
