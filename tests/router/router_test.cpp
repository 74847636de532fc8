// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// What a router does with an element: the first destination that accepts it
// ends its journey, the default gets what nobody accepted, and the router
// owns copies of its destinations.
#include <ostrel/router>

#include "probe.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <sstream>
#include <vector>

namespace {

using ostrel_test::accept_all;
using ostrel_test::accept_none;
using ostrel_test::journal;
using ostrel_test::probe;

// Offers every element of the range, in order.
template <typename It>
void route(ostrel::router<int>& r, It first, It last)
{
    // Passes the iterator itself rather than the element, so the router does the dereferencing;
    // the address tests below depend on this to see the caller's own objects.
    for (; first != last; ++first) {
        r.distribute(first);
    }
}

// Lets a test route a braced list such as {1, 2, 3}; the temporary vector lives until this call
// returns, so every reference a destination is handed stays valid while it is routed.
void route(ostrel::router<int>& r, const std::vector<int>& elements)
{
    route(r, elements.begin(), elements.end());
}

TEST(Router, WithNoDestinationsAndNoDefaultAnElementIsDroppedSilently)
{
    journal log;
    ostrel::router<int> r;
    EXPECT_NO_THROW(route(r, {1, 2, 3}));

    // Nothing was kept back for a default set later.
    r.set_default(probe(0, accept_all, &log));
    // Only 4 reaches the newly set default, which shows that the earlier elements 1, 2 and 3 were
    // not queued for it.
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
    // Destinations are added in list order at priorities 3, 2 and 1. In the second row, A at 3
    // falls through and B at 2 accepts, so C at 1 is never asked and the default gets nothing.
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
        // The counter goes down for each destination, so each one in a row outranks every
        // destination listed after it.
        unsigned priority = 3;
        for (const destination& d : c.destinations) {
            r.add_destination(probe(d.id, d.accepts ? accept_all : accept_none, &log), priority--);
        }
        r.set_default(probe('D', accept_all, &log));

        route(r, {7});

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

    // D rejects both elements, yet the second element still starts over at A. Nothing carries over
    // from D's answer.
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

    // There are four offers, A and then D for each of the two elements. Each recorded address is
    // the vector's own element, so both destinations saw the same object.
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
    // An istream_iterator is single-pass, so this also shows that the router reads each position
    // only once.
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

    // Element 1 asks only A. Element 2 asks A and then D. Element 3 asks only B, because B at
    // priority 2 outranks A at 1 and accepts, so neither A nor D is asked.
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'A', 'D', 'B'}));
    EXPECT_EQ(log.offered_to('D'), std::vector<int>{2});
}

TEST(Router, SettingTheDefaultAgainDeletesTheFirstCopyAndKeepsOnlyTheSecond)
{
    journal log;
    const probe first(1, accept_all, &log);
    const probe second(2, accept_all, &log);
    ostrel::router<int> r;

    r.set_default(first);
    route(r, {10});
    r.set_default(second);

    // The router held a copy of `first`, and replacing the default deleted that copy. The local
    // `first` has not been destroyed.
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
        // Six are live: the three caller objects plus the router's three copies.
        EXPECT_EQ(log.live, 6);
    }
    // Leaving the scope deleted only the three copies, so the caller's three objects remain.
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
        log.destruction_order.clear();
    }
    // The default goes first. The destinations follow in storage order 3, 1, 2, which matches
    // neither priority order nor insertion order.
    EXPECT_EQ(log.destruction_order, (std::vector<int>{'D', 3, 1, 2}));
}

TEST(Router, CopiesSurviveTheHandleTrafficOfGrowthAndSiftUp)
{
    journal log;
    constexpr int count = 100;
    {
        ostrel::router<int> r;
        for (int i = 0; i != count; ++i) {
            // Scrambled priorities, so that push-heap moves handles around while the vector grows.
            r.add_destination(probe(i, accept_none, &log), static_cast<unsigned>((i * 37) % 11));
        }
        // Each temporary probe was destroyed after the router copied it, leaving exactly one
        // router copy per destination.
        EXPECT_EQ(log.live, count);
        for (int i = 0; i != count; ++i) {
            EXPECT_EQ(log.destroyed(i), 1) << "only the temporary of destination " << i << " is gone";
        }
        route(r, {1});
        // Every destination falls through and there is no default, so all 100 are asked once and
        // the element is dropped.
        EXPECT_EQ(log.offers.size(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(log.live, 0);
    for (int i = 0; i != count; ++i) {
        // Each id is destroyed twice: once for its temporary and once for the router's copy.
        EXPECT_EQ(log.destroyed(i), 2) << "destination " << i;
    }
}

} // namespace
