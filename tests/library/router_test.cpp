// What a router does with an element: the first destination that accepts it
// ends its journey, the default gets what nobody accepted, and the router
// owns copies of its destinations.
#include <ostrel/router>

#include "probe.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <list>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace {

using ostrel_test::journal;
using ostrel_test::probe;

// Offers every element of the range, in order.
template <typename It> void route(ostrel::router<int>& r, It first, It last)
{
    // The iterator itself, not the element, is passed to the router's distribute, which is why any
    // input iterator over int works here.
    for (; first != last; ++first) {
        r.distribute(first);
    }
}

// Lets the tests pass a braced list: it becomes a temporary vector that lives until the end of the
// full expression, which outlives the whole walk.
void route(ostrel::router<int>& r, const std::vector<int>& elements)
{
    route(r, elements.begin(), elements.end());
}

TEST(Router, WithNoDestinationsAndNoDefaultAnElementIsDroppedSilently)
{
    ostrel::router<int> r;
    route(r, {1, 2, 3});
    SUCCEED();
}

TEST(Router, WithNoDestinationsEveryElementGoesToTheDefault)
{
    journal log;
    ostrel::router<int> r;
    // The probe is a temporary, so the router must keep its own copy to have anything left to
    // offer elements to.
    r.set_default(probe(log, 0));

    route(r, {1, 2, 3});

    EXPECT_EQ(log.offered_to(0), (std::vector<int>{1, 2, 3}));
}

TEST(Router, TheFirstDestinationThatAcceptsEndsTheWalk)
{
    journal log;
    ostrel::router<int> r;
    // A asks at priority 3, above B at 2; the next test shows that higher numbers are asked first.
    r.add_destination(probe(log, 'A', true), 3);
    r.add_destination(probe(log, 'B', true), 2);
    r.set_default(probe(log, 'D'));

    route(r, {7});

    EXPECT_EQ(log.asked(), std::vector<int>{'A'});
}

TEST(Router, AFallThroughPassesTheElementOnToTheNextDestination)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe(log, 'A', false), 3);
    r.add_destination(probe(log, 'B', true), 2);
    r.add_destination(probe(log, 'C', true), 1);
    r.set_default(probe(log, 'D'));

    route(r, {7});

    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'B'}));
}

TEST(Router, WhenEveryDestinationFallsThroughAllOfThemAndTheDefaultGetTheElement)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe(log, 'A', false), 3);
    r.add_destination(probe(log, 'B', false), 2);
    r.set_default(probe(log, 'D'));

    route(r, {7});

    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'B', 'D'}));
    EXPECT_EQ(log.offered_to('D'), std::vector<int>{7});
}

TEST(Router, TheDefaultsAnswerIsIgnored)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe(log, 'A', false), 1);
    // The default answers false, yet the second element starts a new walk from A, so that answer
    // changes nothing.
    r.set_default(probe(log, 'D', false));

    route(r, {1, 2});

    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'D', 'A', 'D'}));
}

TEST(Router, TheElementIsPassedOnByReferenceNeverCopied)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe(log, 'A', false), 1);
    r.set_default(probe(log, 'D'));
    const std::vector<int> elements{1, 2};

    route(r, elements);

    // Two offers per element, A then D. Each recorded address is the vector's own, so the int
    // reached both probes by reference.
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
    r.set_default(probe(log, 0));

    const int array[] = {1, 2};
    route(r, std::begin(array), std::end(array));
    const std::list<int> list{3, 4};
    route(r, list.cbegin(), list.cend());
    std::istringstream stream("5 6");
    // A single-pass iterator: each position can be read only once, so the router must not revisit
    // one.
    route(r, std::istream_iterator<int>(stream), std::istream_iterator<int>());

    EXPECT_EQ(log.offered_to(0), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST(Router, EachElementMeetsTheConfigurationOfTheMomentItIsRouted)
{
    journal log;
    ostrel::router<int> r;
    r.add_destination(probe(log, 'A', false), 1);
    // At this point only A exists, and A falls through.
    route(r, {1}); // nobody accepts and there is no default: dropped
    r.set_default(probe(log, 'D'));
    route(r, {2});
    r.add_destination(probe(log, 'B', true), 2);
    route(r, {3});

    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'A', 'D', 'B'}));
    EXPECT_EQ(log.offered_to('D'), std::vector<int>{2});
}

TEST(Router, SettingTheDefaultAgainDeletesTheFirstCopyAndKeepsOnlyTheSecond)
{
    journal log;
    const probe first(log, 1);
    const probe second(log, 2);
    ostrel::router<int> r;

    // first and second are const lvalues; the router copies them, as the destruction counts below
    // show.
    r.set_default(first);
    route(r, {10});
    r.set_default(second);

    EXPECT_EQ(log.destroyed[1], 1); // the router's copy; the caller's object lives on
    EXPECT_EQ(log.destroyed[2], 0);
    route(r, {20});
    EXPECT_EQ(log.offered_to(1), std::vector<int>{10});
    EXPECT_EQ(log.offered_to(2), std::vector<int>{20});
}

TEST(Router, DestroyingTheRouterDeletesEachCopyOnceAndLeavesTheCallersObjectsAlone)
{
    journal log;
    const probe a(log, 'A');
    const probe b(log, 'B');
    const probe d(log, 'D');
    {
        ostrel::router<int> r;
        r.add_destination(a, 1);
        r.add_destination(b, 2);
        r.set_default(d);
        // Six probes alive: the caller's three plus the router's three copies.
        EXPECT_EQ(log.live, 6);
    }
    EXPECT_EQ(log.live, 3);
    EXPECT_EQ(log.destroyed['A'], 1);
    EXPECT_EQ(log.destroyed['B'], 1);
    EXPECT_EQ(log.destroyed['D'], 1);
}

TEST(Router, ARouterReleasesItsDefaultFirstThenItsDestinationsInStorageOrder)
{
    journal log;
    const probe p1(log, 1);
    const probe p2(log, 2);
    const probe p3(log, 3);
    const probe d(log, 'D');
    {
        ostrel::router<int> r;
        r.add_destination(p1, 1);
        r.add_destination(p3, 3); // storage order becomes 3, 1
        r.add_destination(p2, 2); // then 3, 1, 2
        r.set_default(d);
        // Only the deaths of the router's copies are recorded at the closing brace; the caller's
        // probes outlive the check.
        log.destruction_order.clear();
    }
    // The default goes first, then the destinations in the storage order shown above, not in
    // priority order.
    EXPECT_EQ(log.destruction_order, (std::vector<int>{'D', 3, 1, 2}));
}

TEST(Router, CopiesSurviveTheHandleTrafficOfGrowthAndSiftUp)
{
    journal log;
    constexpr int count = 100;
    {
        ostrel::router<int> r;
        // The priority (i * 37) % 11 runs through 0 to 10, for example i = 1 gives 4, i = 2 gives
        // 8 and i = 3 gives 1.
        for (int i = 0; i != count; ++i) {
            // Scrambled priorities, so that push-heap moves handles around while the vector grows.
            r.add_destination(probe(log, i, false), static_cast<unsigned>((i * 37) % 11));
        }
        EXPECT_EQ(log.live, count);
        for (int i = 0; i != count; ++i) {
            // One death per id means that growing and reordering the storage moved no probe by
            // copying and destroying it.
            EXPECT_EQ(log.destroyed[i], 1) << "only the temporary of destination " << i << " is gone";
        }
        route(r, {1});
        // All 100 probes fall through and there is no default, so each of them is asked exactly
        // once.
        EXPECT_EQ(log.offers.size(), static_cast<std::size_t>(count));
    }
    EXPECT_EQ(log.live, 0);
    for (int i = 0; i != count; ++i) {
        // At the end, each id has lost its temporary and the router's single copy.
        EXPECT_EQ(log.destroyed[i], 2) << "destination " << i;
    }
}

// Throws for one element value and accepts the others.
class refuses_to_handle : public ostrel::destination<int> {
  public:
    // Stores the one value that makes distribute throw.
    explicit refuses_to_handle(int bad_) : bad(bad_) {}
    bool distribute(const int& element) override
    {
        if (element == bad) {
            throw std::runtime_error("cannot handle this element");
        }
        // Every other value falls through with false, so the walk goes on to the next destination.
        return false;
    }

  private:
    int bad;
};

TEST(Router, AnExceptionFromADestinationPropagatesAndTheRouterStaysUsable)
{
    journal log;
    ostrel::router<int> r;
    // Priority 2 puts this destination ahead of A at 1, so it is asked before any probe.
    r.add_destination(refuses_to_handle(13), 2);
    r.add_destination(probe(log, 'A', false), 1);
    r.set_default(probe(log, 'D'));

    EXPECT_THROW(route(r, {13}), std::runtime_error);
    EXPECT_TRUE(log.offers.empty()); // the walk stopped where the exception left it

    // 14 falls through refuses_to_handle, which records nothing, then through A to the default.
    route(r, {14});
    EXPECT_EQ(log.asked(), (std::vector<int>{'A', 'D'}));
}

} // namespace
