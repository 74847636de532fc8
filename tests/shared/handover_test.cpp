// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Handing elements over, on both routers: route(T&&) and distribute over
// move iterators give each element to at most one owner (the destination
// that took it, the default, or, when nobody did, the caller), with no copy
// and at most one move whatever the number of destinations; looking
// destinations never see an element another took; owning destinations are
// offered look() when routed by const reference; every kind of taking
// callable; connections, exceptions and nested routing around a taker; a
// router of std::unique_ptr through every member; and a trivially copyable
// or const element routed as it always was.
#include "contract.hpp"
#include "items.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

TYPED_TEST_SUITE(Contract, kinds, kind_name);

template <typename T>
struct type_tag {
    using type = T;
};

// Runs `f` for the move-only item and the copyable one.
template <typename F>
void for_both_items(F&& f)
{
    {
        SCOPED_TRACE("move-only item");
        f(type_tag<item>{});
    }
    {
        SCOPED_TRACE("copyable item");
        f(type_tag<copyable_item>{});
    }
}

bool wants(std::uint64_t accepts, int value)
{
    return ((accepts >> (static_cast<unsigned>(value) % element_range)) & 1U) != 0;
}

// What the destinations of one test were offered, and what they took.
template <typename I>
struct desk {
    struct offer {
        int id;
        int value;
        bool whole;
        char how; // 'd' distribute, 't' take, 'l' look
        const I* address;
    };
    std::vector<offer> offers;
    std::deque<I> held; // a deque: keeping an element moves it once, and never again

    void saw(int id, const I& e, char how) { offers.push_back(offer{id, e.value(), e.whole(), how, &e}); }

    void keep(int id, I& e)
    {
        held.push_back(std::move(e));
        held.back().held_by(id);
    }

    std::vector<int> asked() const
    {
        std::vector<int> out;
        for (const offer& o : offers) {
            out.push_back(o.id);
        }
        return out;
    }

    // Every offer was of a whole element.
    bool only_whole_seen() const
    {
        for (const offer& o : offers) {
            if (!o.whole) {
                return false;
            }
        }
        return true;
    }

    // The one owner of the element `serial`, among the caller's `mine` and
    // what the takers hold; -1 when nobody or more than one holds it.
    int owner_of(int serial, const I& mine) const
    {
        int owners = mine.serial() == serial ? 1 : 0;
        int owner = owners != 0 ? caller : -1;
        for (const I& e : held) {
            if (e.serial() == serial) {
                ++owners;
                owner = e.holder();
            }
        }
        return owners == 1 ? owner : -1;
    }
};

// Looks at each element and accepts those of its mask, without taking them.
template <typename I>
class looker : public ostrel::destination<I> {
public:
    looker(int id_, std::uint64_t accepts_, desk<I>* d_) : id(id_), accepts(accepts_), d(d_) {}
    bool distribute(const I& e) override
    {
        d->saw(id, e, 'd');
        return wants(accepts, e.value());
    }

private:
    int id;
    std::uint64_t accepts;
    desk<I>* d;
};

// Takes the elements of its mask. Routed by const reference it is offered
// look(), which it leaves to the base: it declines.
template <typename I>
class taker : public ostrel::owning_destination<I> {
public:
    taker(int id_, std::uint64_t accepts_, desk<I>* d_) : id(id_), accepts(accepts_), d(d_) {}
    bool take(I& e) override
    {
        d->saw(id, e, 't');
        if (!wants(accepts, e.value())) {
            return false;
        }
        d->keep(id, e);
        return true;
    }

protected:
    int id;
    std::uint64_t accepts;
    desk<I>* d;
};

// A taker that, routed by const reference, accepts what it would take.
template <typename I>
class looking_taker : public taker<I> {
public:
    using taker<I>::taker;
    bool look(const I& e) override
    {
        this->d->saw(this->id, e, 'l');
        return wants(this->accepts, e.value());
    }
};

constexpr int default_id = 9;

// A destination of a table: 'L' looker, 'T' taker, and for the default also
// 'V', a callable that returns nothing and takes whatever it is offered.
struct destination_plan {
    char kind;
    int id;
    std::uint64_t accepts;
};

template <typename R, typename I>
void add(R& r, const destination_plan& s, std::uint32_t priority, desk<I>& d)
{
    if (s.kind == 'L') {
        r.add_destination(looker<I>(s.id, s.accepts, &d), priority);
    } else {
        r.add_destination(taker<I>(s.id, s.accepts, &d), priority);
    }
}

template <typename R, typename I>
void set_default(R& r, char kind, std::uint64_t accepts, desk<I>& d)
{
    switch (kind) {
    case 'L':
        r.set_default(looker<I>(default_id, accepts, &d));
        break;
    case 'T':
        r.set_default(taker<I>(default_id, accepts, &d));
        break;
    case 'V':
        r.set_default([&d](I& e) {
            d.saw(default_id, e, 't');
            d.keep(default_id, e);
        });
        break;
    default:
        break;
    }
}

TYPED_TEST(Contract, AnElementHandedOverHasExactlyOneOwnerAfterwards)
{
    struct row {
        const char* contract;
        std::vector<destination_plan> destinations; // added from the highest priority down
        char fallback;                              // '-' for none
        std::uint64_t fallback_accepts;
        int owner; // caller: nobody took it
        bool returned;
        std::vector<int> asked;
    };
    const row rows[] = {
        {"the first taker that accepts owns it", {{'T', 1, accept_all}, {'T', 2, accept_all}}, 'V', 0, 1, true, {1}},
        {"a taker that declines leaves it whole for the next",
         {{'T', 1, accept_none}, {'T', 2, accept_all}},
         'V',
         0,
         2,
         true,
         {1, 2}},
        {"a looker that accepts ends the journey and the caller keeps it",
         {{'L', 1, accept_all}, {'T', 2, accept_all}},
         'V',
         0,
         caller,
         true,
         {1}},
        {"lookers that decline pass it on whole",
         {{'L', 1, accept_none}, {'L', 2, accept_none}, {'T', 3, accept_all}},
         '-',
         0,
         3,
         true,
         {1, 2, 3}},
        {"nobody accepts: an owning default callable takes it",
         {{'T', 1, accept_none}, {'L', 2, accept_none}},
         'V',
         0,
         default_id,
         true,
         {1, 2, default_id}},
        {"nobody accepts: an owning default takes it",
         {{'L', 1, accept_none}},
         'T',
         accept_all,
         default_id,
         true,
         {1, default_id}},
        {"an owning default that declines had it all the same: the caller keeps it",
         {{'T', 1, accept_none}},
         'T',
         accept_none,
         caller,
         true,
         {1, default_id}},
        {"a looking default had it: the caller keeps it",
         {{'T', 1, accept_none}},
         'L',
         accept_none,
         caller,
         true,
         {1, default_id}},
        {"nobody had it: the caller's object is untouched",
         {{'T', 1, accept_none}, {'L', 2, accept_none}},
         '-',
         0,
         caller,
         false,
         {1, 2}},
        {"no destination and no default", {}, '-', 0, caller, false, {}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.contract);
        for_both_items([&](auto tag) {
            using I = typename decltype(tag)::type;
            desk<I> d;
            typename TypeParam::template router<I> r;
            std::uint32_t priority = 10;
            for (const destination_plan& s : c.destinations) {
                add(r, s, priority--, d);
            }
            set_default(r, c.fallback, c.fallback_accepts, d);

            I mine(5);
            const int serial = mine.serial();
            const item_counter counted;
            EXPECT_EQ(r.route(std::move(mine)), c.returned);
            EXPECT_EQ(counted.copies(), 0);
            EXPECT_EQ(counted.moves(), c.owner == caller ? 0 : 1);
            EXPECT_EQ(d.owner_of(serial, mine), c.owner);
            EXPECT_EQ(mine.whole(), c.owner == caller) << "the caller's object is hollow exactly when it was taken";
            EXPECT_EQ(d.asked(), c.asked);
            EXPECT_TRUE(d.only_whole_seen());
            for (const auto& o : d.offers) {
                EXPECT_EQ(o.address, &mine) << "offered by reference";
                EXPECT_NE(o.how, 'l') << "handed over, a taker is offered take(), never look()";
            }
        });
    }
}

// No copy, and one move (into the taker) whatever the number of
// destinations before it: each is offered the caller's own object.
TYPED_TEST(Contract, HandingOverCopiesNothingAndMovesOnceWhateverTheNumberOfDestinations)
{
    for (const int lookers : {0, 1, 8, 64}) {
        SCOPED_TRACE(std::to_string(lookers) + " refusing destinations first");
        for_both_items([&](auto tag) {
            using I = typename decltype(tag)::type;
            desk<I> d;
            typename TypeParam::template router<I> r;
            for (int i = 0; i < lookers; ++i) {
                if (i % 2 == 0) {
                    r.add_destination(looker<I>(100 + i, accept_none, &d), 200);
                } else {
                    r.add_destination(
                        [&d, i](const I& e) {
                            d.saw(100 + i, e, 'd');
                            return false;
                        },
                        200);
                }
            }
            r.add_destination(taker<I>(1, accept_only(1), &d), 1);
            set_default(r, 'V', 0, d);

            std::vector<I> elements;
            for (int v = 0; v < 4; ++v) {
                elements.emplace_back(v % 2); // 1s for the taker, 0s for the default
            }
            const item_counter counted;
            for (I& e : elements) {
                EXPECT_TRUE(r.route(std::move(e)));
            }
            EXPECT_EQ(counted.copies(), 0);
            EXPECT_EQ(counted.moves(), 4);
            std::vector<I> range;
            for (int v = 0; v < 4; ++v) {
                range.emplace_back(v % 2);
            }
            const item_counter range_counted;
            EXPECT_EQ(r.distribute(std::make_move_iterator(range.begin()), std::make_move_iterator(range.end())), 4U);
            EXPECT_EQ(range_counted.copies(), 0);
            EXPECT_EQ(range_counted.moves(), 4);

            ASSERT_EQ(d.held.size(), 8U);
            for (const I& e : d.held) {
                EXPECT_EQ(e.holder(), e.value() == 1 ? 1 : default_id);
            }
            EXPECT_EQ(d.offers.size(), static_cast<std::size_t>(8 * (lookers + 1) + 4));
            EXPECT_TRUE(d.only_whole_seen());
        });
    }
}

// route(T&&) is false only when nobody had the element, which is then the
// caller's, untouched: the caller may try again.
TYPED_TEST(Contract, AnElementThatNobodyHadIsTheCallersToRetry)
{
    using job_router = typename TypeParam::template router<std::unique_ptr<int>>;
    job_router r;
    std::vector<std::unique_ptr<int>> retried;
    const auto retry = [&retried](std::unique_ptr<int>& job) { retried.push_back(std::move(job)); };
    std::vector<int> done;
    const auto worker = [&done](std::unique_ptr<int>& job) {
        if (*job % 2 != 0) {
            return false;
        }
        done.push_back(*job);
        job.reset();
        return true;
    };

    for (int n = 1; n <= 4; ++n) {
        auto job = std::make_unique<int>(n);
        if (!r.route(std::move(job))) {
            retry(job);
        }
    }
    ASSERT_EQ(retried.size(), 4U) << "with no destination, every job comes back";
    for (const auto& job : retried) {
        EXPECT_NE(job, nullptr);
    }

    r.add_destination(worker, 1);
    std::vector<std::unique_ptr<int>> again = std::move(retried);
    retried.clear();
    for (auto& job : again) {
        if (!r.route(std::move(job))) {
            retry(job);
        }
    }
    EXPECT_EQ(done, (std::vector<int>{2, 4}));
    ASSERT_EQ(retried.size(), 2U);
    EXPECT_EQ(*retried[0], 1);
    EXPECT_EQ(*retried[1], 3);
}

// A looking destination is asked only before the taker, and sees the
// caller's whole element; those after it never see the element at all.
TYPED_TEST(Contract, LookingDestinationsNeverSeeAnElementAnotherTook)
{
    for_both_items([&](auto tag) {
        using I = typename decltype(tag)::type;
        desk<I> d;
        typename TypeParam::template router<I> r;
        r.add_destination(looker<I>(1, accept_none, &d), 5);
        r.add_destination(
            [&d](const I& e) {
                d.saw(2, e, 'd');
                return false;
            },
            4);
        r.add_destination(taker<I>(3, accept_only(3), &d), 3);
        r.add_destination(looker<I>(4, accept_only(4), &d), 2);
        r.add_destination(
            [&d](const I& e) {
                d.saw(5, e, 'd');
                return false;
            },
            1);
        set_default(r, 'L', accept_all, d);

        std::vector<I> elements;
        for (const int v : {3, 4, 7}) {
            elements.emplace_back(v);
        }
        EXPECT_EQ(r.distribute(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())), 3U);
        EXPECT_TRUE(d.only_whole_seen());
        EXPECT_EQ(d.asked(), (std::vector<int>{1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 4, 5, default_id}));
        EXPECT_FALSE(elements[0].whole());
        EXPECT_TRUE(elements[1].whole()) << "accepted by a looker: still the caller's";
        EXPECT_TRUE(elements[2].whole()) << "had by a looking default: still the caller's";
        ASSERT_EQ(d.held.size(), 1U);
        EXPECT_EQ(d.held[0].holder(), 3);
    });
}

// Routed by const reference (route, distribute(it), distribute over plain
// iterators), nothing is taken: an owning destination is offered look(),
// which declines unless overridden, and taking callables decline.
TYPED_TEST(Contract, OwningDestinationsRoutedByConstReferenceAreOfferedLook)
{
    for_both_items([&](auto tag) {
        using I = typename decltype(tag)::type;
        desk<I> d;
        typename TypeParam::template router<I> r;
        r.add_destination(taker<I>(1, accept_all, &d), 5);
        r.add_destination(looking_taker<I>(2, accept_only(2), &d), 4);
        r.add_destination(
            [&d](I& e) {
                d.keep(3, e);
                return true;
            },
            3);
        r.add_destination(
            [&d](I&& e) {
                d.keep(4, e);
                return true;
            },
            2);
        r.set_default(looking_taker<I>(default_id, accept_all, &d));

        std::vector<I> elements;
        elements.emplace_back(2);
        elements.emplace_back(6);
        const item_counter counted;
        EXPECT_TRUE(r.route(elements[0]));
        EXPECT_FALSE(r.route(elements[1])) << "the default's answer does not count by const reference";
        r.distribute(elements.begin());
        EXPECT_EQ(r.distribute(elements.cbegin(), elements.cend()), 1U);
        EXPECT_EQ(counted.copies(), 0);
        EXPECT_EQ(counted.moves(), 0);
        EXPECT_TRUE(d.held.empty());
        EXPECT_TRUE(elements[0].whole());
        EXPECT_TRUE(elements[1].whole());
        // The taker that does not override look() is never shown to the
        // destination: the base declines for it.
        EXPECT_EQ(d.asked(), (std::vector<int>{2, 2, default_id, 2, 2, 2, default_id}));
        for (const auto& o : d.offers) {
            EXPECT_EQ(o.how, 'l');
        }
    });
}

// A callable taking T& or T&& takes the element when it moves from it, and
// is offered nothing to take by const reference. A default that returns
// nothing takes whatever it is offered.
TYPED_TEST(Contract, CallablesTakingByLvalueOrRvalueReferenceTakeTheElement)
{
    for_both_items([&](auto tag) {
        using I = typename decltype(tag)::type;
        desk<I> d;
        typename TypeParam::template router<I> r;
        r.add_destination(
            [&d](I& e) {
                d.saw(1, e, 't');
                if (e.value() != 1) {
                    return false;
                }
                d.keep(1, e);
                return true;
            },
            3);
        r.add_destination(
            [&d](I&& e) {
                d.saw(2, e, 't');
                if (e.value() != 2) {
                    return false; // bound, not moved: still whole for the next
                }
                d.keep(2, e);
                return true;
            },
            2);
        r.set_default([&d](I&& e) {
            d.saw(default_id, e, 't');
            d.keep(default_id, e);
        });

        for (const int v : {1, 2, 3}) {
            I mine(v);
            const int serial = mine.serial();
            const item_counter counted;
            EXPECT_TRUE(r.route(std::move(mine)));
            EXPECT_EQ(counted.copies(), 0);
            EXPECT_EQ(counted.moves(), 1);
            EXPECT_EQ(d.owner_of(serial, mine), v == 3 ? default_id : v);
        }
        EXPECT_EQ(d.asked(), (std::vector<int>{1, 1, 2, 1, 2, default_id}));
        EXPECT_TRUE(d.only_whole_seen());
    });
}

// A callable taking the element by value is called with an rvalue: for a
// move-only element the parameter is moved from the caller's object before
// the callable runs, so that the callable owns the element whatever it
// answers. It must answer true: had it declined, the destinations after it
// and the caller would find a hollow element. A copyable element is
// offered to it by const reference, as to any looking callable, which
// copies it into the parameter and leaves the caller's alone.
TYPED_TEST(Contract, ACallableTakingTheElementByValue)
{
    {
        desk<item> d;
        typename TypeParam::template router<item> r;
        r.add_destination(
            [&d](item e) {
                d.saw(1, e, 't');
                d.keep(1, e);
                return true;
            },
            2);
        item mine(4);
        const int serial = mine.serial();
        const item_counter counted;
        EXPECT_TRUE(r.route(std::move(mine)));
        EXPECT_EQ(counted.copies(), 0);
        EXPECT_EQ(counted.moves(), 2) << "into the parameter, then into the desk";
        EXPECT_EQ(d.owner_of(serial, mine), 1);

        // Declining does not give it back: the element went with the parameter.
        typename TypeParam::template router<item> wrong;
        wrong.add_destination([](item) { return false; }, 2);
        wrong.add_destination(looker<item>(2, accept_none, &d), 1);
        item lost(5);
        EXPECT_FALSE(wrong.route(std::move(lost)));
        EXPECT_FALSE(lost.whole());
        ASSERT_EQ(d.offers.size(), 2U);
        EXPECT_FALSE(d.offers.back().whole) << "the destination after it saw a hollow element";
    }
    {
        desk<copyable_item> d;
        typename TypeParam::template router<copyable_item> r;
        r.add_destination(
            [&d](copyable_item e) {
                d.saw(1, e, 'd');
                return e.value() == 4;
            },
            2);
        copyable_item mine(4);
        const item_counter counted;
        EXPECT_TRUE(r.route(std::move(mine)));
        EXPECT_EQ(counted.copies(), 1);
        EXPECT_EQ(counted.moves(), 0);
        EXPECT_TRUE(mine.whole());
    }
}

// Holds what it needs through a std::unique_ptr: it can only be moved, or
// built in place.
template <typename I>
class move_only_taker {
public:
    move_only_taker(int id_, int wanted_, desk<I>* d_) : wanted(std::make_unique<int>(wanted_)), id(id_), d(d_) {}
    bool operator()(I& e) const
    {
        d->saw(id, e, 't');
        if (e.value() != *wanted) {
            return false;
        }
        d->keep(id, e);
        return true;
    }

private:
    std::unique_ptr<int> wanted;
    int id;
    desk<I>* d;
};

// A taking destination can be stored in every way a looking one can:
// moved in, built in place, as a class or a callable, and as the default.
TYPED_TEST(Contract, TakersCanBeMoveOnlyOrBuiltInPlace)
{
    for_both_items([&](auto tag) {
        using I = typename decltype(tag)::type;
        desk<I> d;
        typename TypeParam::template router<I> r;
        r.add_destination(move_only_taker<I>(1, 1, &d), 4);
        r.template emplace_destination<move_only_taker<I>>(3, 2, 2, &d);
        r.template emplace_destination<taker<I>>(2, 3, accept_only(3), &d);
        r.template emplace_default<move_only_taker<I>>(default_id, 4, &d);

        std::vector<I> elements;
        for (int v = 1; v <= 5; ++v) {
            elements.emplace_back(v);
        }
        EXPECT_EQ(r.distribute(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())), 5U)
            << "the default had each of the others, even one it declined";
        ASSERT_EQ(d.held.size(), 4U);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(d.held[i].value(), static_cast<int>(i) + 1);
            EXPECT_EQ(d.held[i].holder(), i < 3 ? static_cast<int>(i) + 1 : default_id);
        }
        EXPECT_TRUE(elements[4].whole()) << "declined by every taker: still in the range";
    });
}

TYPED_TEST(Contract, ConnectionsDisconnectAndRePrioritiseTakers)
{
    desk<item> d;
    typename TypeParam::template router<item> r;
    const ostrel::connection a = r.add_destination(taker<item>(1, accept_all, &d), 1);
    const ostrel::connection b = r.template emplace_destination<taker<item>>(2, 2, accept_all, &d);
    int serial = 0;
    const auto hand = [&](int value) {
        item mine(value);
        serial = mine.serial();
        const bool had = r.route(std::move(mine));
        return had ? d.owner_of(serial, mine) : (mine.whole() ? 0 : -1);
    };

    EXPECT_EQ(hand(1), 2);
    EXPECT_TRUE(a.set_priority(3));
    EXPECT_EQ(hand(2), 1);
    std::vector<std::uint32_t> listed;
    r.for_each_destination([&](std::uint32_t p, const ostrel::destination<item>& dest, const ostrel::connection& c) {
        EXPECT_NE(dynamic_cast<const ostrel::owning_destination<item>*>(&dest), nullptr);
        listed.push_back(p);
        EXPECT_TRUE(c == a || c == b);
    });
    EXPECT_EQ(listed, (std::vector<std::uint32_t>{3, 2}));
    a.disconnect();
    EXPECT_EQ(hand(3), 2);
    {
        const ostrel::scoped_connection scoped = b;
    }
    EXPECT_EQ(hand(4), 0) << "nobody left: the caller keeps it";
    EXPECT_TRUE(r.empty());
    EXPECT_EQ(d.held.size(), 3U);
}

// Over move iterators every element is handed over, and the count is of
// those had; distribute(it) over a move iterator hands *it over. Over
// ordinary iterators, nothing is taken.
TYPED_TEST(Contract, RangesOverMoveIteratorsHandEachElementOver)
{
    for_both_items([&](auto tag) {
        using I = typename decltype(tag)::type;
        desk<I> d;
        typename TypeParam::template router<I> r;
        r.add_destination(taker<I>(1, accept_only(1) | accept_only(3), &d), 3);
        r.add_destination(looker<I>(2, accept_only(2), &d), 2);

        std::vector<I> elements;
        for (int v = 1; v <= 5; ++v) {
            elements.emplace_back(v);
        }
        EXPECT_EQ(r.distribute(elements.begin(), elements.end()), 1U) << "by const reference: only the looker";
        EXPECT_TRUE(d.held.empty());

        const item_counter counted;
        EXPECT_EQ(r.distribute(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())), 3U);
        EXPECT_EQ(counted.copies(), 0);
        EXPECT_EQ(counted.moves(), 2);
        const bool whole_after[] = {false, true, false, true, true};
        for (std::size_t i = 0; i < elements.size(); ++i) {
            EXPECT_EQ(elements[i].whole(), whole_after[i]) << "element " << i;
        }
        EXPECT_EQ(r.distribute(std::make_move_iterator(elements.end()), std::make_move_iterator(elements.end())), 0U);

        r.set_default([&d](I& e) { d.keep(default_id, e); });
        r.distribute(std::make_move_iterator(elements.begin() + 3));
        r.distribute(elements.begin() + 4);
        EXPECT_FALSE(elements[3].whole());
        EXPECT_TRUE(elements[4].whole()) << "an ordinary iterator routes by const reference";
        ASSERT_EQ(d.held.size(), 3U);
        EXPECT_EQ(d.held[2].holder(), default_id);
        EXPECT_TRUE(d.only_whole_seen());
    });
}

struct job {
    int n;
    std::string what;
};

// Every member of a router of move-only elements, used as it would be.
TYPED_TEST(Contract, ARouterOfUniquePtrsUsesEveryMember)
{
    using job_ptr = std::unique_ptr<job>;
    using router_type = typename TypeParam::template router<job_ptr>;
    std::vector<job_ptr> evens;
    std::vector<job_ptr> parked;
    std::vector<int> looked;
    router_type r;
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(r.has_default());

    const auto even_worker = [&evens](job_ptr& j) {
        if (j->n % 2 != 0) {
            return false;
        }
        evens.push_back(std::move(j));
        return true;
    };
    const ostrel::connection w = r.add_destination(even_worker, 2); // copied from an lvalue
    const ostrel::connection l = r.add_destination(
        [&looked](const job_ptr& j) {
            looked.push_back(j->n);
            return j->n == 5;
        },
        3);
    const auto park = [&parked](job_ptr&& j) { parked.push_back(std::move(j)); };
    r.set_default(park); // copied from an lvalue
    EXPECT_EQ(r.size(), 2U);
    EXPECT_TRUE(r.has_default());

    auto one = std::make_unique<job>(job{1, "one"});
    auto two = std::make_unique<job>(job{2, "two"});
    auto five = std::make_unique<job>(job{5, "five"});
    EXPECT_TRUE(r.route(std::move(one)));
    EXPECT_TRUE(r.route(std::move(two)));
    EXPECT_TRUE(r.route(std::move(five)));
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(two, nullptr);
    ASSERT_NE(five, nullptr) << "accepted by a looking destination: still ours";
    EXPECT_TRUE(r.route(five)) << "by const reference";
    EXPECT_NE(five, nullptr);

    std::vector<job_ptr> batch;
    for (int n = 6; n <= 9; ++n) {
        batch.push_back(std::make_unique<job>(job{n, "batch"}));
    }
    EXPECT_EQ(r.distribute(batch.begin(), batch.end()), 0U) << "by const reference the default does not count";
    for (const job_ptr& j : batch) {
        EXPECT_NE(j, nullptr) << "nothing is taken by const reference";
    }
    r.distribute(std::make_move_iterator(batch.begin()));
    EXPECT_EQ(batch[0], nullptr);
    EXPECT_EQ(r.distribute(std::make_move_iterator(batch.begin() + 1), std::make_move_iterator(batch.end())), 3U);
    for (const job_ptr& j : batch) {
        EXPECT_EQ(j, nullptr);
    }

    std::vector<int> listed;
    r.for_each_destination(
        [&](std::uint32_t p, const ostrel::destination<job_ptr>&) { listed.push_back(static_cast<int>(p)); });
    r.for_each_destination([&](std::uint32_t, const ostrel::destination<job_ptr>&, const ostrel::connection& c) {
        EXPECT_TRUE(c == w || c == l);
    });
    EXPECT_EQ(listed, (std::vector<int>{3, 2}));

    r.template emplace_destination<decltype(even_worker)>(1, even_worker);
    r.set_default([](job_ptr& j) { j.reset(); }); // moved in: takes and drops
    r.template emplace_default<decltype(park)>(park);
    auto seven = std::make_unique<job>(job{7, "seven"});
    EXPECT_TRUE(r.route(std::move(seven)));
    EXPECT_EQ(seven, nullptr);
    r.reset_default();
    auto nine = std::make_unique<job>(job{9, "nine"});
    EXPECT_FALSE(r.route(std::move(nine)));
    EXPECT_NE(nine, nullptr);
    r.clear();
    EXPECT_TRUE(r.empty());
    EXPECT_FALSE(w.connected());
    auto ten = std::make_unique<job>(job{10, "ten"});
    EXPECT_FALSE(r.route(std::move(ten)));
    EXPECT_NE(ten, nullptr);

    std::vector<int> even_ns;
    for (const job_ptr& j : evens) {
        even_ns.push_back(j->n);
    }
    std::vector<int> parked_ns;
    for (const job_ptr& j : parked) {
        parked_ns.push_back(j->n);
    }
    EXPECT_EQ(even_ns, (std::vector<int>{2, 6, 8}));
    EXPECT_EQ(parked_ns, (std::vector<int>{1, 7, 9, 7}));
    EXPECT_EQ(looked, (std::vector<int>{1, 2, 5, 5, 6, 7, 8, 9, 6, 7, 8, 9, 7, 9}));
}

// Throws from take(), after taking the element or before.
template <typename I>
class throwing_taker : public ostrel::owning_destination<I> {
public:
    throwing_taker(bool after_, desk<I>* d_) : after(after_), d(d_) {}
    bool take(I& e) override
    {
        if (e.value() != 13) {
            return false;
        }
        if (after) {
            d->keep(1, e);
        }
        throw std::runtime_error("taker");
    }

private:
    bool after;
    desk<I>* d;
};

// An exception leaves the element to whoever moved from it: the taker that
// threw after taking it owns it; one that threw before leaves the caller's
// object whole. The router stays usable, and in a range the elements before
// the one that threw were handed over, those after it are untouched.
TYPED_TEST(Contract, AnExceptionLeavesTheElementToWhoeverHadIt)
{
    for (const bool after : {true, false}) {
        SCOPED_TRACE(after ? "thrown after taking" : "thrown before taking");
        desk<item> d;
        typename TypeParam::template router<item> r;
        r.add_destination(throwing_taker<item>(after, &d), 2);
        r.add_destination(taker<item>(2, accept_all, &d), 1);

        item mine(13);
        const int serial = mine.serial();
        EXPECT_THROW(r.route(std::move(mine)), std::runtime_error);
        EXPECT_EQ(d.owner_of(serial, mine), after ? 1 : caller);

        std::vector<item> elements;
        for (const int v : {1, 13, 2}) {
            elements.emplace_back(v);
        }
        EXPECT_THROW(r.distribute(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end())),
                     std::runtime_error);
        EXPECT_FALSE(elements[0].whole());
        EXPECT_EQ(elements[1].whole(), !after);
        EXPECT_TRUE(elements[2].whole());

        item next(3);
        EXPECT_TRUE(r.route(std::move(next))) << "the router stays usable";
        EXPECT_EQ(d.held.back().holder(), 2);
        EXPECT_EQ(d.held.size(), after ? 4U : 2U);
    }
}

// Routes the element on from inside take(): by const reference, so that
// the other router's takers may not take it, or by std::move, which hands
// it over there.
template <typename I, typename R>
class relay : public ostrel::owning_destination<I> {
public:
    relay(R* next_, bool by_move_, desk<I>* d_) : next(next_), by_move(by_move_), d(d_) {}
    bool take(I& e) override
    {
        d->saw(1, e, 't');
        if (by_move) {
            return next->route(std::move(e));
        }
        next->route(static_cast<const I&>(e));
        d->saw(1, e, 't'); // whole still, or only_whole_seen() fails
        d->keep(1, e);
        return true;
    }

private:
    R* next;
    bool by_move;
    desk<I>* d;
};

// Routes the element it is only shown on, by const reference.
template <typename I, typename R>
class looking_relay : public ostrel::destination<I> {
public:
    explicit looking_relay(R* next_) : next(next_) {}
    bool distribute(const I& e) override { return next->route(e); }

private:
    R* next;
};

TYPED_TEST(Contract, RoutingOnFromInsideATakerHandsOverOnlyByMove)
{
    using router_type = typename TypeParam::template router<item>;
    for (const bool by_move : {false, true}) {
        SCOPED_TRACE(by_move ? "routed on by std::move" : "routed on by const reference");
        desk<item> d;
        router_type next;
        next.add_destination(taker<item>(2, accept_all, &d), 2);
        next.set_default(looker<item>(default_id, accept_none, &d));
        router_type r;
        r.add_destination(relay<item, router_type>(&next, by_move, &d), 1);

        item mine(5);
        const int serial = mine.serial();
        EXPECT_TRUE(r.route(std::move(mine)));
        EXPECT_EQ(d.owner_of(serial, mine), by_move ? 2 : 1);
        EXPECT_TRUE(d.only_whole_seen());
        EXPECT_EQ(d.asked(), by_move ? (std::vector<int>{1, 2}) : (std::vector<int>{1, default_id, 1}));
    }

    // Through the same router, by const reference: a nested walk, whose
    // takers are offered look() only.
    desk<item> d;
    router_type r;
    bool nested = false;
    r.add_destination(
        [&](item& e) {
            d.saw(1, e, 't');
            if (!nested) {
                nested = true;
                EXPECT_FALSE(r.route(static_cast<const item&>(e)));
            }
            d.keep(1, e);
            return true;
        },
        2);
    r.add_destination(looking_taker<item>(2, accept_none, &d), 1);
    item mine(5);
    EXPECT_TRUE(r.route(std::move(mine)));
    EXPECT_EQ(d.asked(), (std::vector<int>{1, 2}));
    EXPECT_EQ(d.offers[1].how, 'l');
    ASSERT_EQ(d.held.size(), 1U);
    EXPECT_EQ(d.held[0].holder(), 1);
}

// As owning_destination documents: while an element is handed over, a plain
// destination that routes that very object on, by const reference, through
// another router hands it over there too. It should then answer true.
TYPED_TEST(Contract, ALookerThatRoutesTheElementOnHandsItOver)
{
    using router_type = typename TypeParam::template router<item>;
    desk<item> d;
    router_type next;
    next.add_destination(taker<item>(2, accept_all, &d), 1);
    router_type r;
    r.add_destination(looking_relay<item, router_type>(&next), 2);
    r.add_destination(looker<item>(3, accept_all, &d), 1);

    item mine(5);
    const int serial = mine.serial();
    EXPECT_TRUE(r.route(std::move(mine)));
    EXPECT_EQ(d.owner_of(serial, mine), 2);
    EXPECT_EQ(d.asked(), (std::vector<int>{2})) << "the looker after it is not asked: the relay accepted";
}

// A trivially copyable element is copied whatever happens, and a const one
// cannot be moved from: route(T&&) routes them as route(const T&) does, and
// tells only whether a destination, not the default, accepted.
TYPED_TEST(Contract, TriviallyCopyableAndConstElementsAreRoutedAsBefore)
{
    class looks_only : public ostrel::owning_destination<int> {
    public:
        explicit looks_only(std::vector<int>* seen_) : seen(seen_) {}
        bool take(int&) override
        {
            ADD_FAILURE() << "a trivially copyable element is never handed over";
            return false;
        }
        bool look(const int& n) override
        {
            seen->push_back(n);
            return n == 1;
        }

    private:
        std::vector<int>* seen;
    };

    std::vector<int> seen;
    std::vector<int> defaulted;
    typename TypeParam::template router<int> r;
    r.add_destination(looks_only(&seen), 1);
    r.set_default([&defaulted](const int& n) { defaulted.push_back(n); });
    int one = 1;
    int two = 2;
    EXPECT_TRUE(r.route(std::move(one)));
    EXPECT_FALSE(r.route(std::move(two))) << "the default's having it does not count";
    std::vector<int> numbers{1, 2, 3};
    EXPECT_EQ(r.distribute(std::make_move_iterator(numbers.begin()), std::make_move_iterator(numbers.end())), 1U);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 1, 2, 3}));
    EXPECT_EQ(defaulted, (std::vector<int>{2, 2, 3}));

    typename TypeParam::template router<const copyable_item> c;
    desk<copyable_item> d;
    c.set_default([&d](const copyable_item& e) { d.saw(default_id, e, 'd'); });
    copyable_item mine(4);
    const item_counter counted;
    EXPECT_FALSE(c.route(std::move(mine)));
    EXPECT_TRUE(mine.whole());
    EXPECT_EQ(counted.copies() + counted.moves(), 0);
    EXPECT_EQ(d.asked(), (std::vector<int>{default_id}));
}

} // namespace
