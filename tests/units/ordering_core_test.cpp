// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel::detail::ordering_core on its own, under both orders, with the
// router's destination handle: every change is recorded at once and the
// sequence that walks read follows at settle(); removed slots refuse at
// once and their copies are released at settle, last removed first, each
// into a core that is consistent again, whatever its destructor does.
#include <ostrel/detail/ordering_core.hpp>
#include <ostrel/router>

#include "heap_model.hpp"
#include "probe.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

// A probe whose destructor first runs a function.
class mortal : public probe {
public:
    // Keeps a pointer to the fixture's on_death rather than a copy, so whatever a case assigns to
    // that function later, or the reset to nullptr in TearDown, is what the destructor sees when
    // it finally runs.
    mortal(int id_, journal* log_, std::function<void()>* on_death_)
        : probe(id_, accept_none, log_), on_death(on_death_)
    {
    }
    mortal(const mortal&) = delete;
    mortal& operator=(const mortal&) = delete;
    ~mortal() override
    {
        // An empty std::function would throw bad_function_call if called, so the destructor tests
        // it first; this is what lets a mortal die quietly after a case or TearDown has reset
        // on_death.
        if (*on_death) {
            (*on_death)();
        }
    }

private:
    // Points at the fixture's member on_death, which is declared before core and so is destroyed
    // after it; the fixture's destructor also empties the core first.
    std::function<void()>* on_death;
};

template <typename Order>
class OrderingCore : public ::testing::Test {
public:
    // Public, so that the cases of a table can drive the fixture.
    using core_type = ostrel::detail::ordering_core<int, handle, Order>;
    // Picks which column of expected orders a case compares against; any Order other than
    // priority_order is treated as the heap order.
    static constexpr bool by_priority = std::is_same_v<Order, ostrel::priority_order>;

    // As the routers do: the core is emptied before it goes.
    ~OrderingCore() override
    {
        // clear() only makes the slots refuse, as the clear cases show (log.live stays 4 until
        // settle), so settle() is needed to release the copies before the core itself is
        // destroyed.
        core.clear(false);
        core.settle();
    }

    // Adds probe `id`; its key in the core rises by 10 from 10, so that
    // keys in between are never held. `walking`: as during a walk, which
    // holds the sequence.
    std::uint64_t add(int id, std::uint32_t priority, bool walking = false, probe* made = nullptr)
    {
        // `walking` tells the core that a walk holds the sequence, so any room it needs is made in
        // a spare buffer instead of moving the slots the walk reads; the addition itself joins the
        // sequence only at settle() either way.
        core.reserve_one_more(walking);
        const std::uint64_t key = next_key;
        // Keys go 10, 20, 30, ..., so a lookup of 5, 15 or 50 is known to miss; for example the
        // first add gets 10 and leaves 20 for the next.
        next_key += 10;
        // `made` lets a case hand in its own probe, such as a mortal; otherwise a fresh probe
        // logging to `log` is made. TearDown expects log.live to reach 0, so the core is expected
        // to release every probe handed to it.
        core.add(handle(made != nullptr ? made : new probe(id, accept_none, &log), priority), key);
        // A letter added again after a clear overwrites its old key here, so later lookups go to
        // the newest addition.
        keys[id] = key;
        return key;
    }

    // find() gives the index among all recorded additions, or the core's size when the key is not
    // there; keys.at throws for a letter never added.
    std::size_t index_of(int id) const { return core.find(keys.at(id)); }
    void remove(int id) { core.remove(index_of(id)); }
    void set_priority(int id, std::uint32_t priority) { core.set_priority(index_of(id), priority); }

    // The probes of the sequence, 0 for a slot that refuses (a removed one).
    std::vector<int> sequence() const
    {
        std::vector<int> out;
        // Walks the sequence that walks read, from begin() to end(), not the recorded additions;
        // it is empty until the first settle().
        for (const ostrel::detail::slot<int>* h = core.begin(); h != core.end(); ++h) {
            const auto* p = dynamic_cast<const probe*>(h->target);
            // A removed slot's target is not a probe, so the cast gives null; such a slot must
            // still refuse a distribution, and is reported as 0.
            EXPECT_TRUE(p != nullptr || !h->target->distribute(0)) << "a dead slot refuses";
            out.push_back(p != nullptr ? p->id() : 0);
        }
        return out;
    }

    // What for_each lists: (probe, key), the key 0 when not asked for.
    template <bool with_ids>
    std::vector<std::pair<int, std::uint64_t>> listed() const
    {
        std::vector<std::pair<int, std::uint64_t>> out;
        core.template for_each<with_ids>([&](const ostrel::detail::slot<int>& h, std::uint64_t key) {
            // static_cast is enough here because for_each is expected to skip dead slots, so every
            // listed target is a probe.
            out.emplace_back(static_cast<const probe*>(h.target)->id(), key);
        });
        return out;
    }
    std::vector<int> listed_ids() const
    {
        std::vector<int> out;
        for (const auto& entry : listed<false>()) {
            out.push_back(entry.first);
        }
        return out;
    }

    void TearDown() override
    {
        // Reset first, so that a mortal still in the core when it is cleared below runs no
        // callback that captured a finished case's locals.
        on_death = nullptr;
        core.clear(false);
        core.settle();
        EXPECT_EQ(core.size(), 0U);
        EXPECT_EQ(core.begin(), core.end());
        EXPECT_EQ(log.live, 0);
        // Counted across all probes ever made, so a probe released twice by any test is caught
        // here.
        EXPECT_EQ(probe_census().destroyed_twice, 0);
    }

    // Declared before core, so the journal is still alive when the core's remaining probes are
    // destroyed and record themselves in it.
    journal log;
    std::function<void()> on_death;
    core_type core;
    std::map<int, std::uint64_t> keys;
    std::uint64_t next_key = 10;
};

struct order_name {
    template <typename Order>
    static std::string GetName(int)
    {
        // Only the two orders listed below are ever given, so every type other than heap_order is
        // named priority_order.
        return std::is_same_v<Order, ostrel::heap_order> ? "heap_order" : "priority_order";
    }
};

using orders = ::testing::Types<ostrel::heap_order, ostrel::priority_order>;
TYPED_TEST_SUITE(OrderingCore, orders, order_name);

// Additions made during a walk all join at settle, each as if added on its
// own; made one at a time outside walks, they give the same order.
TYPED_TEST(OrderingCore, AdditionsJoinAtSettleInTheOrderOfThePolicy)
{
    struct order_case {
        const char* name;
        std::vector<std::pair<int, std::uint32_t>> additions;
        std::vector<int> heap;
        std::vector<int> by_priority;
    };
    // Under the heap order, A goes to the root; B (1) is not above its parent A (1); Z (3) beats
    // its parent A (1) and swaps, giving Z B A. By priority the ties keep the order added: Z A B.
    // For the unsigned case, 0xFFFFFFFF is largest, then 0x80000000, then 0x7FFFFFFF.
    const order_case cases[] = {
        // Z's push-heap step sends A to the end.
        {"A1 B1 Z3", {{'A', 1}, {'B', 1}, {'Z', 3}}, {'Z', 'B', 'A'}, {'Z', 'A', 'B'}},
        {"2, 0, 1", {{'a', 2}, {'b', 0}, {'c', 1}}, {'a', 'b', 'c'}, {'a', 'c', 'b'}},
        {"ascending", {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}}, {'d', 'c', 'b', 'a'}, {'d', 'c', 'b', 'a'}},
        {"5, 1, 5: a parent of equal priority stops the second 5",
         {{'a', 5}, {'b', 1}, {'c', 5}},
         {'a', 'b', 'c'},
         {'a', 'c', 'b'}},
        {"compared as unsigned values",
         {{'a', 0x7FFFFFFFU}, {'b', 0xFFFFFFFFU}, {'c', 0x80000000U}},
         {'b', 'a', 'c'},
         {'b', 'c', 'a'}},
    };
    for (const order_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int>& expected = TestFixture::by_priority ? c.by_priority : c.heap;
        std::vector<int> in_order_added;
        for (const auto& a : c.additions) {
            // Each addition is made as during a walk, so none may enter the sequence until
            // settle().
            this->add(a.first, a.second, true);
            in_order_added.push_back(a.first);
        }
        EXPECT_EQ(this->core.size(), c.additions.size()) << "recorded at once";
        EXPECT_TRUE(this->sequence().empty()) << "the walk's sequence is left alone";
        EXPECT_EQ(this->listed_ids(), in_order_added) << "those still to join are listed in the order added";
        this->core.settle();
        EXPECT_EQ(this->sequence(), expected);
        EXPECT_EQ(this->listed_ids(), expected);
        // The core is emptied and settled between passes so that the second pass starts from
        // nothing and re-adds the same letters under new keys.
        this->core.clear(false);
        this->core.settle();

        // The same additions, each settled on its own, must reach the same order as the batch
        // settled once.
        for (const auto& a : c.additions) {
            this->add(a.first, a.second);
            this->core.settle();
        }
        EXPECT_EQ(this->sequence(), expected) << "one at a time";
        this->core.clear(false);
        this->core.settle();
    }
}

TYPED_TEST(OrderingCore, ARemovedSlotRefusesAtOnceAndItsCopyIsReleasedAtSettle)
{
    this->add('A', 5);
    this->add('B', 3);
    this->add('C', 4);
    this->add('D', 1);
    // A5 B3 C4 D1 gives A B C D as a heap, since no child beats its parent, and A C B D by
    // priority.
    this->core.settle();
    EXPECT_EQ(this->sequence(), TestFixture::by_priority ? (std::vector<int>{'A', 'C', 'B', 'D'})
                                                         : (std::vector<int>{'A', 'B', 'C', 'D'}));

    this->remove('B');
    EXPECT_EQ(this->core.size(), 3U);
    // The removed key is no longer found, so find() returns the size, which has already dropped to
    // 3.
    EXPECT_EQ(this->index_of('B'), this->core.size());
    EXPECT_EQ(this->sequence(),
              TestFixture::by_priority ? (std::vector<int>{'A', 'C', 0, 'D'}) : (std::vector<int>{'A', 0, 'C', 'D'}))
        << "the slot stays where it is, and refuses";
    EXPECT_EQ(this->listed_ids(), (std::vector<int>{'A', 'C', 'D'}));
    // The copy of B stays alive while the dead slot remains, since a walk may still be inside it.
    EXPECT_EQ(this->log.destroyed('B'), 0) << "a walk may still be running it";

    // An addition removed before it joins never takes a slot.
    this->add('E', 9, true);
    this->remove('E');
    EXPECT_EQ(this->sequence().size(), 4U);
    // A, B, C, D and E are all still alive: E's copy also waits for settle() although it never
    // held a slot.
    EXPECT_EQ(this->log.live, 5);

    this->core.settle();
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'C', 'D'}));
    EXPECT_EQ(this->log.destroyed('B'), 1);
    EXPECT_EQ(this->log.destroyed('E'), 1);
    EXPECT_EQ(this->log.live, 3);
}

TYPED_TEST(OrderingCore, ANewPriorityTakesEffectAtSettle)
{
    struct priority_case {
        const char* name;
        std::vector<std::pair<int, std::uint32_t>> additions;
        std::vector<std::pair<int, std::uint32_t>> changes; // made in turn, then settled once
        std::vector<int> heap_before;
        std::vector<int> heap_after;
        std::vector<int> priority_before;
        std::vector<int> priority_after;
    };
    // Each expected order after settle matches adding the destinations in their original order
    // with their final priorities; for "two changes at once" as a heap, A0, then B3 swaps above
    // it, C2 stays under B, D4 climbs past A and then B, giving D B C A.
    const priority_case cases[] = {
        {"raised to the front",
         {{'A', 5}, {'B', 3}, {'C', 4}},
         {{'B', 9}},
         {'A', 'B', 'C'},
         {'B', 'A', 'C'},
         {'A', 'C', 'B'},
         {'B', 'A', 'C'}},
        {"lowered to an equal priority: its original turn among equals",
         {{'A', 2}, {'B', 5}, {'C', 2}},
         {{'B', 2}},
         {'B', 'A', 'C'},
         {'A', 'B', 'C'},
         {'B', 'A', 'C'},
         {'A', 'B', 'C'}},
        {"lowered, then raised back before settle",
         {{'A', 3}, {'B', 3}, {'C', 3}},
         {{'A', 1}, {'A', 3}},
         {'A', 'B', 'C'},
         {'A', 'B', 'C'},
         {'A', 'B', 'C'},
         {'A', 'B', 'C'}},
        {"two changes at once",
         {{'A', 4}, {'B', 3}, {'C', 2}, {'D', 1}},
         {{'D', 4}, {'A', 0}},
         {'A', 'B', 'C', 'D'},
         {'D', 'B', 'C', 'A'},
         {'A', 'B', 'C', 'D'},
         {'D', 'B', 'C', 'A'}},
    };
    for (const priority_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A reference model fed the same additions and changes; its order must agree with the
        // core's after settle.
        heap_model model(TestFixture::by_priority);
        for (const auto& a : c.additions) {
            this->add(a.first, a.second);
            model.add(a.first, a.second, accept_none);
        }
        this->core.settle();
        const std::vector<int>& before = TestFixture::by_priority ? c.priority_before : c.heap_before;
        const std::vector<int>& after = TestFixture::by_priority ? c.priority_after : c.heap_after;
        EXPECT_EQ(this->sequence(), before);
        // Priorities are read straight from the slots so the next check can show a change leaves
        // them alone until settle().
        std::vector<std::uint32_t> priorities_before;
        for (const ostrel::detail::slot<int>* h = this->core.begin(); h != this->core.end(); ++h) {
            priorities_before.push_back(h->priority);
        }

        for (const auto& change : c.changes) {
            this->set_priority(change.first, change.second);
            model.set_priority(change.first, change.second);
        }
        EXPECT_EQ(this->sequence(), before) << "nothing moves before settle";
        std::vector<std::uint32_t> priorities_now;
        for (const ostrel::detail::slot<int>* h = this->core.begin(); h != this->core.end(); ++h) {
            priorities_now.push_back(h->priority);
        }
        EXPECT_EQ(priorities_now, priorities_before) << "the slots keep their old priorities until then";

        this->core.settle();
        EXPECT_EQ(this->sequence(), after);
        EXPECT_EQ(model.order(), after) << "the model";
        this->core.clear(false);
        this->core.settle();
    }

    // Re-prioritised before it joins, an addition joins with its new priority.
    this->add('A', 5);
    this->add('B', 3);
    this->core.settle();
    this->add('C', 1, true);
    // C is re-prioritised before it joins; as a heap A5, B3, then C9 climbs past A, giving C B A;
    // by priority C A B.
    this->set_priority('C', 9);
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'B'}));
    this->core.settle();
    EXPECT_EQ(this->sequence(),
              TestFixture::by_priority ? (std::vector<int>{'C', 'A', 'B'}) : (std::vector<int>{'C', 'B', 'A'}));
}

TYPED_TEST(OrderingCore, ClearReleasesTheLastAskedFirstOrTheFirstAskedFirst)
{
    struct clear_case {
        bool first_asked_last;
        std::vector<int> released;
    };
    // A, B, C asked in that order under both orders; D still to join.
    const clear_case cases[] = {
        {true, {'D', 'C', 'B', 'A'}},
        {false, {'A', 'B', 'C', 'D'}},
    };
    for (const clear_case& c : cases) {
        // With the first asked last, the releases run D, still to join, first, then C B A, the
        // asked ones backwards; otherwise the reverse.
        SCOPED_TRACE(c.first_asked_last ? "the first asked last" : "the first asked first");
        this->add('A', 5);
        this->add('B', 3);
        this->add('C', 1);
        this->core.settle();
        this->add('D', 2, true);
        this->log.destruction_order.clear();

        this->core.clear(c.first_asked_last);
        EXPECT_EQ(this->core.size(), 0U);
        // The three slots of the sequence stay in place but refuse; D never had one.
        EXPECT_EQ(this->sequence(), (std::vector<int>{0, 0, 0})) << "every slot refuses at once";
        EXPECT_TRUE(this->listed_ids().empty());
        EXPECT_EQ(this->log.live, 4);
        for (const int id : {'A', 'B', 'C', 'D'}) {
            // With the size now 0, every lookup misses and gives 0.
            EXPECT_EQ(this->index_of(id), 0U);
        }

        this->core.settle();
        EXPECT_TRUE(this->sequence().empty());
        EXPECT_EQ(this->log.destruction_order, c.released);
    }
}

// A block keeps the addition and its turn but takes its slot out at
// settle(); until then the slot is still asked. Ending the last block puts
// it back at settle(), at its turn, with the priority it has by then. An
// addition blocked before it joins never takes a slot.
TYPED_TEST(OrderingCore, ABlockedAdditionLosesItsSlotAtSettleAndTakesItBackAtItsTurn)
{
    this->add('A', 1);
    this->add('B', 1);
    this->add('C', 1);
    this->core.settle();
    const auto block = [this](int id, bool on) {
        const std::size_t i = this->index_of(id);
        return on ? this->core.block(i) : this->core.unblock(i);
    };
    EXPECT_TRUE(block('B', true));
    // Two blocks are now in force on B; the second only nests inside the first.
    EXPECT_FALSE(block('B', true)) << "a nested block changes nothing more";
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'B', 'C'})) << "asked until settle";
    this->core.settle();
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'C'}));
    EXPECT_EQ(this->listed_ids(), (std::vector<int>{'A', 'C'}));
    // The size still counts the blocked addition, while asked() counts only the slots in the
    // sequence.
    EXPECT_EQ(this->core.size(), 3U);
    EXPECT_EQ(this->core.asked(), 2U);

    // B's priority is changed while it is blocked, and D is blocked before it ever joins, so it
    // never takes a slot.
    this->set_priority('B', 0);
    this->add('D', 1, true);
    EXPECT_TRUE(block('D', true));
    EXPECT_EQ(this->listed_ids(), (std::vector<int>{'A', 'C'})) << "a blocked addition to join is not listed";
    this->core.settle();
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'C'}));

    // Two blocks were placed on B, so the first unblock only ends the nested one; the second ends
    // the last and returns true; a third finds none.
    EXPECT_FALSE(block('B', false));
    EXPECT_TRUE(block('B', false));
    EXPECT_FALSE(block('B', false)) << "no block in force: nothing";
    EXPECT_TRUE(block('D', false));
    this->set_priority('B', 1);
    this->core.settle();
    // All four at priority 1 again, so B takes back its turn between A and C, and D joins after
    // them.
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'B', 'C', 'D'}));
    EXPECT_EQ(this->core.asked(), 4U);

    // Removed while blocked: its block goes with it, and no slot is killed.
    EXPECT_TRUE(block('C', true));
    this->core.settle();
    this->remove('C');
    // C's slot went at the earlier settle, so removing it leaves no dead slot behind.
    EXPECT_EQ(this->sequence(), (std::vector<int>{'A', 'B', 'D'}));
    this->core.settle();
    EXPECT_EQ(this->core.asked(), 3U);
    EXPECT_EQ(this->log.destroyed('C'), 1);
}

TYPED_TEST(OrderingCore, ClearReleasesTheBlockedAfterTheAskedOnesOrBeforeThem)
{
    struct clear_case {
        bool first_asked_last;
        std::vector<int> released;
    };
    // A and C asked, B blocked, D blocked before it joins, E still to join.
    const clear_case cases[] = {
        {true, {'E', 'D', 'B', 'C', 'A'}},
        {false, {'A', 'C', 'B', 'D', 'E'}},
    };
    for (const clear_case& c : cases) {
        SCOPED_TRACE(c.first_asked_last ? "the first asked last" : "the first asked first");
        this->add('A', 5);
        this->add('B', 3);
        this->add('C', 1);
        this->core.block(this->index_of('B'));
        this->core.settle();
        this->add('D', 2, true);
        this->core.block(this->index_of('D'));
        this->add('E', 2, true);
        this->log.destruction_order.clear();
        this->core.clear(c.first_asked_last);
        this->core.settle();
        EXPECT_EQ(this->log.destruction_order, c.released);
        EXPECT_EQ(this->core.asked(), 0U);
    }
}

// While a walk holds the sequence, the room for more is made in a spare
// buffer, which settle() swaps in; the walk's sequence never moves.
TYPED_TEST(OrderingCore, RoomMadeDuringAWalkIsSwappedInAtSettle)
{
    heap_model model(TestFixture::by_priority);
    int id = 1;
    for (; id <= 4; ++id) {
        // Priorities cycle through id % 3, so ids 1 to 4 get 1, 2, 0, 1, with ties and a zero
        // among them.
        this->add(id, static_cast<std::uint32_t>(id % 3));
        model.add(id, static_cast<std::uint32_t>(id % 3), accept_none);
        this->core.settle();
    }
    const ostrel::detail::slot<int>* const begin = this->core.begin();
    const ostrel::detail::slot<int>* const end = this->core.end();
    const std::vector<int> walked = this->sequence();
    for (; id <= 20; ++id) {
        this->add(id, static_cast<std::uint32_t>(id % 3), true);
        model.add(id, static_cast<std::uint32_t>(id % 3), accept_none);
        // ASSERT stops the loop at the first addition that moves the walk's sequence.
        ASSERT_EQ(this->core.begin(), begin) << "addition " << id;
        ASSERT_EQ(this->core.end(), end);
    }
    EXPECT_EQ(this->sequence(), walked);
    this->core.settle();
    // The spare buffer built up during the walk replaces the old storage at settle().
    EXPECT_NE(this->core.begin(), begin) << "the spare buffer took its place";
    EXPECT_EQ(this->sequence(), model.order());
    // The keys moved along (priority_order keeps them beside the slots).
    for (const auto& [listed_id, key] : this->template listed<true>()) {
        EXPECT_EQ(key, this->keys.at(listed_id));
    }
}

TYPED_TEST(OrderingCore, FindGivesTheIndexInTheAdditionsOrTheSize)
{
    this->add('A', 1); // key 10
    this->add('B', 5); // 20
    this->add('C', 3); // 30
    this->core.settle();
    this->add('D', 9, true); // 40, still to join
    struct lookup {
        std::uint64_t key;
        std::size_t index;
    };
    const auto expect_found = [this](const std::vector<lookup>& lookups) {
        for (const lookup& l : lookups) {
            EXPECT_EQ(this->core.find(l.key), l.index) << "key " << l.key;
        }
    };
    // D is still to join but is already counted, so the size is 4 and every unknown key gives 4.
    expect_found({{10, 0}, {20, 1}, {30, 2}, {40, 3}, {5, 4}, {15, 4}, {50, 4}});
    this->remove('A');
    // Removing A shifts the others down by one, and its key now misses with the new size 3;
    // settle() changes none of these indices.
    expect_found({{10, 3}, {20, 0}, {30, 1}, {40, 2}});
    this->core.settle();
    expect_found({{10, 3}, {20, 0}, {30, 1}, {40, 2}});
}

TYPED_TEST(OrderingCore, ForEachListsTheSequenceThenTheAdditionsToJoinWithOrWithoutTheirKeys)
{
    const std::uint64_t a = this->add('A', 1);
    const std::uint64_t b = this->add('B', 1);
    const std::uint64_t z = this->add('Z', 3);
    this->core.settle();
    const std::uint64_t q = this->add('Q', 9, true);
    using listing = std::vector<std::pair<int, std::uint64_t>>;
    EXPECT_EQ(this->template listed<true>(), TestFixture::by_priority
                                                 ? (listing{{'Z', z}, {'A', a}, {'B', b}, {'Q', q}})
                                                 : (listing{{'Z', z}, {'B', b}, {'A', a}, {'Q', q}}));
    // The key of Q, still to join, is known even when keys are not asked for.
    EXPECT_EQ(this->template listed<false>(), TestFixture::by_priority
                                                  ? (listing{{'Z', 0}, {'A', 0}, {'B', 0}, {'Q', q}})
                                                  : (listing{{'Z', 0}, {'B', 0}, {'A', 0}, {'Q', q}}))
        << "without ids, the sequence's keys are not looked up";
    this->remove('B');
    EXPECT_EQ(this->template listed<true>(), (listing{{'Z', z}, {'A', a}, {'Q', q}})) << "a dead slot is skipped";
    this->core.settle();
    // As a heap, A1 then Z3 swaps above it, then Q9 climbs past Z, giving Q A Z; by priority Q Z
    // A.
    EXPECT_EQ(this->template listed<true>(), TestFixture::by_priority ? (listing{{'Q', q}, {'Z', z}, {'A', a}})
                                                                      : (listing{{'Q', q}, {'A', a}, {'Z', z}}));
}

TYPED_TEST(OrderingCore, RemovedCopiesAreReleasedLastRemovedFirst)
{
    enum class then { nothing, clear_first_asked_last, clear_first_asked_first };
    struct release_case {
        const char* name;
        std::vector<int> removed;
        then after;
        std::vector<int> released;
    };
    // A5 B3 C4 D1: A B C D in heap order, A C B D by priority.
    const release_case cases[] = {
        {"three removals", {'B', 'D', 'A'}, then::nothing, {'A', 'D', 'B'}},
        // B removed, then A C D in consultation order: released D C A B.
        {"a removal, then clear with the first asked last", {'B'}, then::clear_first_asked_last, {'D', 'C', 'A', 'B'}},
        {"a removal, then clear with the first asked first",
         {'B'},
         then::clear_first_asked_first,
         {'A', 'C', 'D', 'B'}},
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.name);
        this->add('A', 5);
        this->add('B', 3);
        this->add('C', 4);
        this->add('D', 1);
        this->core.settle();
        this->log.destruction_order.clear();
        for (const int id : c.removed) {
            this->remove(id);
        }
        if (c.after != then::nothing) {
            this->core.clear(c.after == then::clear_first_asked_last);
        }
        // Neither removal nor clear releases anything before settle().
        EXPECT_TRUE(this->log.destruction_order.empty());
        this->core.settle();
        // B was removed before the clear, so its copy goes after everything the clear released.
        EXPECT_EQ(this->log.destruction_order, c.released);
        this->core.clear(false);
        this->core.settle();
    }
}

// The copy of a removed destination is out of every list before its
// destructor runs, and the rest are in order: the destructor may look, and
// may change the core and settle it again.
TYPED_TEST(OrderingCore, ADestructorThatCallsBackDuringTheReleaseFindsTheCoreConsistent)
{
    using fixture = TestFixture;
    struct callback_case {
        const char* name;
        std::function<void(fixture&, heap_model&)> act;
        std::vector<int> released; // after the dying A
    };
    const callback_case cases[] = {
        {"looks only", [](fixture&, heap_model&) {}, {}},
        {"removes another",
         [](fixture& f, heap_model& m) {
             f.remove('C');
             m.remove('C');
             f.core.settle();
         },
         {'C'}},
        {"adds one",
         [](fixture& f, heap_model& m) {
             f.add('E', 9);
             m.add('E', 9, accept_none);
             f.core.settle();
         },
         {}},
        {"changes a priority",
         [](fixture& f, heap_model& m) {
             f.set_priority('D', 8);
             m.set_priority('D', 8);
             f.core.settle();
         },
         {}},
        {"clears",
         [](fixture& f, heap_model& m) {
             f.core.clear(true);
             m.clear();
             f.core.settle();
         },
         {'D', 'B', 'C'}},
    };
    for (const callback_case& c : cases) {
        SCOPED_TRACE(c.name);
        heap_model model(fixture::by_priority);
        const auto expect_consistent = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(this->sequence(), model.order());
            EXPECT_EQ(this->listed_ids(), model.order());
            EXPECT_EQ(this->core.size(), model.size());
            for (const auto& [id, key] : this->template listed<true>()) {
                EXPECT_EQ(key, this->keys.at(id));
                EXPECT_LT(this->core.find(key), this->core.size());
            }
            for (const ostrel::detail::slot<int>* h = this->core.begin(); h != this->core.end(); ++h) {
                // Checks the share count of every live slot's copy while a destructor is running.
                EXPECT_EQ(*h->count, 2) << "one share in the additions, one in the sequence";
            }
        };
        bool ran = false;
        this->on_death = [&] {
            ran = true;
            // By the time A's destructor runs, its key already misses.
            EXPECT_EQ(this->index_of('A'), this->core.size()) << "the dying one is gone";
            expect_consistent("as A's destructor starts");
            this->log.destruction_order.clear();
            c.act(*this, model);
            expect_consistent("after A's destructor changed the core");
            EXPECT_EQ(this->log.destruction_order, c.released);
        };
        // A is the mortal whose destructor runs the case's action when its copy is released.
        this->add('A', 5, false, new mortal('A', &this->log, &this->on_death));
        this->add('B', 3);
        this->add('C', 4);
        this->add('D', 1);
        for (const auto& [id, priority] :
             std::vector<std::pair<int, std::uint32_t>>{{'A', 5}, {'B', 3}, {'C', 4}, {'D', 1}}) {
            model.add(id, priority, accept_none);
        }
        this->core.settle();

        this->remove('A');
        model.remove('A');
        // A's release, and so the callback, happens inside this settle().
        this->core.settle();
        EXPECT_TRUE(ran);
        // The callback captured this case's locals, so it is emptied before they go out of scope.
        this->on_death = nullptr;
        expect_consistent("once settled");
        EXPECT_EQ(this->log.destroyed('A'), 1);
        this->core.clear(false);
        this->core.settle();
    }
}

} // namespace
