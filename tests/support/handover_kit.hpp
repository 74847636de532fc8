// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The kit of scripted runs that hand elements over, for the differential
// test and the fuzzer: the router routes items, destinations with an odd id
// take what they accept (owning destinations) and the others only look,
// and each element is handed over by route(T&&), by distribute over move
// iterators, or routed by const reference, by its value. Every routing
// ends with a step that tells whether route reported the element had and
// who owns it afterwards; the model predicts the same step from where the
// element ended. Offers of a hollow element, copies, and an element taken
// twice or lost show in the trace as steps the model never predicts.
#ifndef OSTREL_TEST_HANDOVER_KIT_HPP
#define OSTREL_TEST_HANDOVER_KIT_HPP

#include "items.hpp"
#include "probe.hpp"
#include "scripted.hpp"

#include <ostrel/connection>
#include <ostrel/destination>

#include <cstdint>
#include <iterator>
#include <map>
#include <utility>

namespace ostrel_test {

/// Who took which item, by serial.
struct ownership_ledger {
    std::map<int, int> owners;
    bool taken_twice = false;

    void took(int serial, int id)
    {
        if (!owners.emplace(serial, id).second) {
            taken_twice = true;
        }
    }
};

/// Steps that only a fault produces.
struct handover_fault {
    static constexpr int hollow_offered = -2; // as an offer's element
    static constexpr int copied = -20;        // as a step's id
    static constexpr int taken_twice = -21;
    static constexpr int lost = -22;
    static constexpr int hollow_after_throw = -23;
};

/// The ids of outcome steps; the element of the step is the owner.
constexpr int outcome_had = -10;
constexpr int outcome_not_had = -11;

/// Whether the destination or default `id` takes what it accepts.
constexpr bool takes(int id)
{
    return id % 2 != 0;
}

/// How the element of this value is routed: 0 by route(T&&), 1 by
/// distribute over move iterators, 2 by route(const T&).
constexpr int form_of(int element)
{
    return element % 3;
}

/// A destination over items, with a probe's bookkeeping: it journals every
/// offer, runs the reaction, answers by its mask, counts itself in the
/// census and reports its death. `Base` is ostrel::destination<item>, for
/// the lookers, or ostrel::owning_destination<item>, for the takers.
template <typename Base>
class item_probe : public Base {
public:
    item_probe(int id_, std::uint64_t accepts_, journal* log_, reactor* hook_, mourner* watcher_,
               ownership_ledger* ledger_)
        : ident(id_), accepts(accepts_), log(log_), hook(hook_), watcher(watcher_), ledger(ledger_)
    {
        ++probe_census().constructed;
        ++log->live;
    }
    item_probe(const item_probe&) = delete;
    item_probe& operator=(const item_probe&) = delete;
    ~item_probe() override
    {
        ++probe_census().destroyed;
        --log->live;
        log->destruction_order.push_back(ident);
        watcher->on_death(ident);
    }

    int id() const { return ident; }

protected:
    // Journals the offer and runs the reaction (which may throw); returns
    // whether the mask accepts the element.
    bool offered(const item& e)
    {
        const int element = e.whole() ? e.value() : handover_fault::hollow_offered;
        log->offers.push_back(step{ident, element});
        hook->on_offer(ident, element);
        return ((accepts >> (static_cast<unsigned>(element) % element_range)) & 1U) != 0;
    }

    int ident;
    std::uint64_t accepts;
    journal* log;
    reactor* hook;
    mourner* watcher;
    ownership_ledger* ledger;
};

class looking_item_probe final : public item_probe<ostrel::destination<item>> {
public:
    using item_probe::item_probe;
    bool distribute(const item& e) override { return offered(e); }
};

class taking_item_probe final : public item_probe<ostrel::owning_destination<item>> {
public:
    using item_probe::item_probe;
    bool take(item& e) override
    {
        if (!offered(e)) {
            return false;
        }
        ledger->took(e.serial(), ident);
        const item kept(std::move(e));
        return true;
    }
    bool look(const item& e) override { return offered(e); }
};

/// Makes the lookers and takers, routes items in the three forms, and
/// reports the outcome of each routing as a step.
struct handover_kit {
    using element_type = item;
    static constexpr bool reports_outcomes = true;

    ownership_ledger ledger;

    template <typename Router>
    ostrel::connection add(Router& r, int id, std::uint32_t priority, std::uint64_t accepts, journal* log,
                           reactor* hook, mourner* watcher)
    {
        if (takes(id)) {
            return r.template emplace_destination<taking_item_probe>(priority, id, accepts, log, hook, watcher,
                                                                     &ledger);
        }
        return r.template emplace_destination<looking_item_probe>(priority, id, accepts, log, hook, watcher, &ledger);
    }

    // A taking default takes whatever it is offered: the model does not
    // know the default's mask.
    template <typename Router>
    void set_default(Router& r, int id, std::uint64_t accepts, journal* log, reactor* hook, mourner* watcher)
    {
        if (takes(id)) {
            r.template emplace_default<taking_item_probe>(id, accept_all, log, hook, watcher, &ledger);
        } else {
            r.template emplace_default<looking_item_probe>(id, accepts, log, hook, watcher, &ledger);
        }
    }

    template <typename Router>
    void route(Router& r, int element, journal& log)
    {
        item mine(element);
        const int serial = mine.serial();
        const item_counter counted;
        bool had = false;
        try {
            switch (form_of(element)) {
            case 0:
                had = r.route(std::move(mine));
                break;
            case 1:
                had = r.distribute(std::make_move_iterator(&mine), std::make_move_iterator(&mine + 1)) == 1;
                break;
            default:
                had = r.route(static_cast<const item&>(mine));
                break;
            }
        } catch (...) {
            // The scripts throw before a destination takes anything.
            if (!mine.whole()) {
                log.offers.push_back(step{handover_fault::hollow_after_throw, element});
            }
            throw;
        }
        if (counted.copies() != 0) {
            log.offers.push_back(step{handover_fault::copied, element});
        }
        if (ledger.taken_twice) {
            ledger.taken_twice = false;
            log.offers.push_back(step{handover_fault::taken_twice, element});
        }
        const auto taken = ledger.owners.find(serial);
        int owner = caller;
        if (mine.whole() == (taken != ledger.owners.end())) {
            log.offers.push_back(step{handover_fault::lost, element}); // neither owns it, or both
        } else if (!mine.whole()) {
            owner = taken->second;
        }
        log.offers.push_back(step{had ? outcome_had : outcome_not_had, owner});
    }

    static int id_of(const ostrel::destination<item>& d)
    {
        if (const auto* t = dynamic_cast<const taking_item_probe*>(&d)) {
            return t->id();
        }
        return static_cast<const looking_item_probe&>(d).id();
    }

    /// What the model predicts: route(const T&) had the element only when a
    /// destination accepted it; the forms that hand over had it when a
    /// destination or the default did, and it is then the taker's, if a
    /// taker had it.
    static step outcome(int element, int result, bool defaulted)
    {
        if (form_of(element) == 2) {
            return step{result >= 0 && !defaulted ? outcome_had : outcome_not_had, caller};
        }
        return step{result >= 0 ? outcome_had : outcome_not_had, result >= 0 && takes(result) ? result : caller};
    }
};

} // namespace ostrel_test

#endif
