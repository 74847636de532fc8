// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Scripted reactions for probes: "when destination X is offered element e,
// add these destinations / disconnect or re-prioritise one / block one or
// end a block / clear the router / set or reset the default / route that
// element / throw", and
// "when the router's copy of destination X is destroyed, do these" (all but
// throw). The same script drives a real router of either order
// (basic_live_runner) and the model (model_runner), so their traces can be
// compared offer by offer and death by death. A kit makes the live
// router's destinations and routes its elements: probes over ints here,
// items handed over in handover_kit.hpp.
#ifndef OSTREL_TEST_SCRIPTED_HPP
#define OSTREL_TEST_SCRIPTED_HPP

#include "heap_model.hpp"
#include "probe.hpp"

#include <ostrel/connection>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

namespace ostrel_test {

/// Thrown by a scripted `raise`.
struct probe_error {
    int id;
    int element;
};

struct action {
    enum kind {
        add,           // add destination `id` with `priority` and `accepts`
        set_default,   // make destination `id` (with `accepts`) the default
        route,         // route `element` through the same router
        route_guarded, // the same, catching a probe_error
        raise,         // throw probe_error{offered id, offered element}
        disconnect,    // disconnect destination `id` through its connection
        set_priority,  // give destination `id` the priority `priority`
        clear,         // disconnect every destination
        drop_scoped,   // hand `id`'s connection to a scoped_connection that goes at once
        reset_default, // remove the default
        block,         // begin a block on destination `id` through its connection, held until an unblock
        unblock,       // end held block number `id` modulo the blocks held, oldest first (none held: nothing)
    };
    kind what;
    int id = 0;
    std::uint32_t priority = 0;
    std::uint64_t accepts = 0;
    int element = 0;
};

/// Actions to run on the first offer of `element` to destination `id`, or,
/// with `element` any_element, on its first offer of any element.
struct trigger {
    int id;
    int element;
    std::vector<action> actions;
};

/// A list of one-shot triggers: each fires at most once.
class script {
public:
    /// As a trigger's element: any element offered (not a death).
    static constexpr int any_element = -3;

    void when(int id, int element, std::vector<action> actions)
    {
        triggers.push_back(trigger{id, element, std::move(actions)});
        fired.push_back(false);
    }

    /// Actions to run when the router's copy of destination `id` is
    /// destroyed. They must not throw: no `raise`, and no route that can
    /// meet one.
    void when_destroyed(int id, std::vector<action> actions) { when(id, step::died, std::move(actions)); }

    /// The actions due for this offer, or null; marks them as used.
    const std::vector<action>* take(int id, int element)
    {
        for (std::size_t i = 0; i < triggers.size(); ++i) {
            const bool matches =
                triggers[i].element == element || (triggers[i].element == any_element && element != step::died);
            if (!fired[i] && triggers[i].id == id && matches) {
                fired[i] = true;
                return &triggers[i].actions;
            }
        }
        return nullptr;
    }

private:
    std::vector<trigger> triggers;
    std::vector<bool> fired;
};

/// Receives the death of the router's copy of a scripted destination.
class mourner {
public:
    virtual void on_death(int id) = 0;

protected:
    mourner() = default;
    mourner(const mourner&) = default;
    mourner& operator=(const mourner&) = default;
    ~mourner() = default;
};

/// A probe that reports its death. It cannot be copied: the router builds
/// it in place, so that every death reported is that of the router's copy.
class mortal_probe : public probe {
public:
    mortal_probe(int id_, std::uint64_t accepts_, journal* log_, reactor* hook_, mourner* watcher_)
        : probe(id_, accepts_, log_, hook_), watcher(watcher_)
    {
    }
    mortal_probe(const mortal_probe&) = delete;
    mortal_probe& operator=(const mortal_probe&) = delete;
    ~mortal_probe() override { watcher->on_death(id()); }

private:
    mourner* watcher;
};

/// How a live runner makes its destinations and routes its elements: here
/// probes over ints, routed by reference. Another kit (handover_kit.hpp)
/// routes elements that destinations take over; it also reports each
/// routing's outcome as a step of the trace, which the model predicts.
struct int_kit {
    using element_type = int;
    static constexpr bool reports_outcomes = false;

    template <typename Router>
    ostrel::connection add(Router& r, int id, std::uint32_t priority, std::uint64_t accepts, journal* log,
                           reactor* hook, mourner* watcher)
    {
        return r.template emplace_destination<mortal_probe>(priority, id, accepts, log, hook, watcher);
    }

    template <typename Router>
    void set_default(Router& r, int id, std::uint64_t accepts, journal* log, reactor* hook, mourner* watcher)
    {
        r.template emplace_default<mortal_probe>(id, accepts, log, hook, watcher);
    }

    template <typename Router>
    void route(Router& r, int element, journal&)
    {
        const int* position = &element;
        r.distribute(position);
    }

    static int id_of(const ostrel::destination<int>& d) { return static_cast<const probe&>(d).id(); }

    /// The step that records a routing's outcome, for kits that report them.
    static step outcome(int, int, bool) { return step{}; }
};

/// Whether a router type asks its destinations in ostrel::priority_order.
template <typename Router>
struct orders_by_priority : std::false_type {
};
template <typename T>
struct orders_by_priority<ostrel::router<T, ostrel::priority_order>> : std::true_type {
};

/// Runs a script against a real router, with destinations and elements
/// made by `Kit`. Destinations added by the script react to the same
/// script. With `deaths` on, each death of the router's copy of a
/// destination is journalled as step{id, step::died} and runs the actions
/// scripted for it.
template <typename Router, typename Kit = int_kit>
class basic_live_runner : public reactor, public mourner {
public:
    basic_live_runner(Router& r_, journal& log_, script s_) : r(r_), log(log_), actions(std::move(s_)) {}
    basic_live_runner(const basic_live_runner&) = delete;
    basic_live_runner& operator=(const basic_live_runner&) = delete;
    ~basic_live_runner() = default;

    /// Turns the journalling of deaths, and the actions they run, on or off.
    void record_deaths(bool on) { deaths = on; }

    void add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        connections[id] = kit.add(r, id, priority, accepts, &log, this, this);
    }

    void set_default(int id, std::uint64_t accepts) { kit.set_default(r, id, accepts, &log, this, this); }

    /// The connection of destination `id`; inert for an id never added.
    ostrel::connection connection_of(int id) const
    {
        const auto it = connections.find(id);
        return it != connections.end() ? it->second : ostrel::connection();
    }

    void disconnect(int id) { connection_of(id).disconnect(); }
    void set_priority(int id, std::uint32_t priority) { connection_of(id).set_priority(priority); }
    void drop_scoped(int id) { const ostrel::scoped_connection scoped(connection_of(id)); }

    // The block is made before it is stored: making and ending one may
    // release copies, whose destructors may block and unblock in turn.
    void block(int id)
    {
        ostrel::scoped_block made(connection_of(id));
        blocks.push_back(std::move(made));
    }

    void unblock(int pick)
    {
        if (blocks.empty()) {
            return;
        }
        const auto at = blocks.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(pick) % blocks.size());
        ostrel::scoped_block ending = std::move(*at);
        blocks.erase(at);
        ending.unblock();
    }

    void when(int id, int element, std::vector<action> due) { actions.when(id, element, std::move(due)); }

    void route(int element) { kit.route(r, element, log); }

    void on_offer(int id, int element) override
    {
        if (const std::vector<action>* due = actions.take(id, element)) {
            run(*due, id, element);
        }
    }

    void on_death(int id) override
    {
        if (!deaths) {
            return;
        }
        log.offers.push_back(step{id, step::died});
        if (const std::vector<action>* due = actions.take(id, step::died)) {
            run(*due, id, step::died);
        }
    }

private:
    void run(const std::vector<action>& due, int id, int element)
    {
        for (const action& a : due) {
            switch (a.what) {
            case action::add:
                add(a.id, a.priority, a.accepts);
                break;
            case action::set_default:
                set_default(a.id, a.accepts);
                break;
            case action::route:
                route(a.element);
                break;
            case action::route_guarded:
                try {
                    route(a.element);
                } catch (const probe_error&) {
                    // swallowed: the outer walk goes on
                }
                break;
            case action::raise:
                throw probe_error{id, element};
            case action::disconnect:
                disconnect(a.id);
                break;
            case action::set_priority:
                set_priority(a.id, a.priority);
                break;
            case action::clear:
                r.clear();
                break;
            case action::drop_scoped:
                drop_scoped(a.id);
                break;
            case action::reset_default:
                r.reset_default();
                break;
            case action::block:
                block(a.id);
                break;
            case action::unblock:
                unblock(a.id);
                break;
            }
        }
    }

    Router& r;
    journal& log;
    script actions;
    std::map<int, ostrel::connection> connections;
    std::vector<ostrel::scoped_block> blocks; // held, oldest first; they may outlive the router
    bool deaths = false;
    Kit kit;
};

using live_runner = basic_live_runner<int_router>;

/// Runs the same script against the model and predicts the offers, and,
/// with `deaths` on, the deaths of the router's copies.
class model_runner {
public:
    explicit model_runner(script s_, bool by_priority = false) : model(by_priority), actions(std::move(s_))
    {
        model.on_release = [this](int id) { died(id); };
    }
    model_runner(const model_runner&) = delete;
    model_runner& operator=(const model_runner&) = delete;
    ~model_runner() = default;

    heap_model model;

    void record_deaths(bool on) { deaths = on; }

    /// Adds `id`; its connection is known once the addition returns, as
    /// the router's is: destructors that the addition runs cannot reach it.
    void add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        model.add(id, priority, accepts);
        connected.insert(id);
    }

    void set_default(int id) { model.set_default(id); }

    /// Through the connection of `id`, as known so far.
    void disconnect(int id)
    {
        if (connected.count(id) != 0) {
            model.remove(id);
        }
    }
    void set_priority(int id, std::uint32_t priority)
    {
        if (connected.count(id) != 0) {
            model.set_priority(id, priority);
        }
    }

    /// Begins a block through the connection of `id`, which blocks
    /// something only when `id` is held; the block is held until unblock().
    void block(int id)
    {
        const bool effective = connected.count(id) != 0 && model.block(id, true);
        blocks.emplace_back(id, effective);
    }

    /// Ends held block number `pick` modulo the blocks held, oldest first.
    void unblock(int pick)
    {
        if (blocks.empty()) {
            return;
        }
        const auto at = blocks.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(pick) % blocks.size());
        const std::pair<int, bool> ending = *at;
        blocks.erase(at);
        if (ending.second) {
            model.block(ending.first, false);
        }
    }

    void when(int id, int element, std::vector<action> due) { actions.when(id, element, std::move(due)); }

    /// Appends the predicted offers for `element` to `expected`; returns
    /// false when the routing ends with a probe_error.
    bool route(int element, trace& expected)
    {
        return change(expected, [&] { walk(element); });
    }

    /// Makes a change with `f`, appending the deaths (and what they run) to
    /// `expected`; returns false when it ends with a probe_error.
    template <typename F>
    bool change(trace& expected, F&& f)
    {
        sink = &expected;
        bool ok = true;
        try {
            f();
        } catch (const probe_error&) {
            ok = false;
        }
        sink = nullptr;
        return ok;
    }

    /// Destinations held (pending ones included) plus the default.
    long destinations() const { return static_cast<long>(model.size()) + (model.has_default() ? 1 : 0); }

    /// When set, each routing ends with the step it returns for the element,
    /// the id the model's route returned and whether that is the default.
    step (*outcome)(int element, int result, bool defaulted) = nullptr;

    /// Routes `element` through the model, inside change().
    void walk(int element)
    {
        bool defaulted = false;
        const int result = model.route(
            element, [&](int id, int e) { offer(id, e); }, &defaulted);
        if (outcome != nullptr) {
            record(outcome(element, result, defaulted));
        }
    }

private:
    void offer(int id, int element)
    {
        record(step{id, element});
        if (const std::vector<action>* due = actions.take(id, element)) {
            run(*due, id, element);
        }
    }

    void died(int id)
    {
        if (!deaths) {
            return;
        }
        record(step{id, step::died});
        if (const std::vector<action>* due = actions.take(id, step::died)) {
            run(*due, id, step::died);
        }
    }

    void record(const step& s)
    {
        if (sink != nullptr) {
            sink->push_back(s);
        }
    }

    void run(const std::vector<action>& due, int id, int element)
    {
        for (const action& a : due) {
            switch (a.what) {
            case action::add:
                add(a.id, a.priority, a.accepts);
                break;
            case action::set_default:
                model.set_default(a.id);
                break;
            case action::route:
                walk(a.element);
                break;
            case action::route_guarded:
                try {
                    walk(a.element);
                } catch (const probe_error&) {
                }
                break;
            case action::raise:
                throw probe_error{id, element};
            case action::disconnect:
            case action::drop_scoped:
                disconnect(a.id);
                break;
            case action::set_priority:
                set_priority(a.id, a.priority);
                break;
            case action::clear:
                model.clear();
                break;
            case action::reset_default:
                model.reset_default();
                break;
            case action::block:
                block(a.id);
                break;
            case action::unblock:
                unblock(a.id);
                break;
            }
        }
    }

    script actions;
    std::set<int> connected;                  // the ids whose connections have been handed out
    std::vector<std::pair<int, bool>> blocks; // held: the id, and whether the block blocks it
    trace* sink = nullptr;
    bool deaths = false;
};

/// A real router and the model, driven by the same script and the same calls.
/// Every call returns the steps that the router and the model took: offers,
/// and, with deaths recorded, the deaths of copies and what they ran; with
/// a kit that reports them, the outcome of each routing.
template <typename Router, typename Kit = int_kit>
class basic_twin {
public:
    using kit_type = Kit;

    explicit basic_twin(const script& s = script(), bool record_deaths = false)
        : live(r, log, s), predicted(s, orders_by_priority<Router>::value)
    {
        live.record_deaths(record_deaths);
        predicted.record_deaths(record_deaths);
        if constexpr (Kit::reports_outcomes) {
            predicted.outcome = &Kit::outcome;
        }
    }
    basic_twin(const basic_twin&) = delete;
    basic_twin& operator=(const basic_twin&) = delete;

    // The router goes after this: its copies die without running scripts.
    ~basic_twin() { live.record_deaths(false); }

    /// The offers made by the router and by the model, and whether each
    /// ended with a probe_error.
    struct outcome {
        trace actual;
        trace expected;
        bool actual_threw = false;
        bool expected_threw = false;
    };

    outcome add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        return both([&] { live.add(id, priority, accepts); }, [&] { predicted.add(id, priority, accepts); });
    }

    outcome set_default(int id, std::uint64_t accepts)
    {
        return both([&] { live.set_default(id, accepts); }, [&] { predicted.set_default(id); });
    }

    outcome disconnect(int id)
    {
        return both([&] { live.disconnect(id); }, [&] { predicted.disconnect(id); });
    }

    outcome drop_scoped(int id)
    {
        return both([&] { live.drop_scoped(id); }, [&] { predicted.disconnect(id); });
    }

    outcome set_priority(int id, std::uint32_t priority)
    {
        return both([&] { live.set_priority(id, priority); }, [&] { predicted.set_priority(id, priority); });
    }

    outcome clear()
    {
        return both([&] { r.clear(); }, [&] { predicted.model.clear(); });
    }

    outcome block(int id)
    {
        return both([&] { live.block(id); }, [&] { predicted.block(id); });
    }

    outcome unblock(int pick)
    {
        return both([&] { live.unblock(pick); }, [&] { predicted.unblock(pick); });
    }

    outcome reset_default()
    {
        return both([&] { r.reset_default(); }, [&] { predicted.model.reset_default(); });
    }

    outcome route(int element)
    {
        return both([&] { live.route(element); }, [&] { predicted.walk(element); });
    }

    /// The connection of destination `id` (inert when never added).
    ostrel::connection connection_of(int id) const { return live.connection_of(id); }

    /// The model's view of the router outside walks.
    const heap_model& model() const { return predicted.model; }

    /// Adds a trigger to the script of both.
    void when(int id, int element, const std::vector<action>& due)
    {
        live.when(id, element, due);
        predicted.when(id, element, due);
    }

    /// Adds a death trigger to the script of both.
    void when_destroyed(int id, const std::vector<action>& due) { when(id, step::died, due); }

    /// Destinations the model holds, the default included.
    long destinations() const { return predicted.destinations(); }

    journal log; // declared before the router: its probes write into it until they die

private:
    basic_live_runner<Router, Kit> live; // declared before the router: its probes report their deaths to it

public:
    Router r;

private:
    template <typename Live, typename Model>
    outcome both(Live&& on_router, Model&& on_model)
    {
        outcome result;
        log.offers.clear();
        try {
            on_router();
        } catch (const probe_error&) {
            result.actual_threw = true;
        }
        result.actual = log.offers;
        result.expected_threw = !predicted.change(result.expected, on_model);
        return result;
    }

    model_runner predicted;
};

using twin = basic_twin<int_router>;

/// The bench of the scripted walk tests: destinations 1, 2 and 3 at
/// priorities 5, 3 and 1, each accepting only its own id as element, and the
/// default `twin_default`, which accepts nothing, so that the element
/// `unaccepted` walks them all and ends at the default.
constexpr int twin_default = 40;
constexpr int unaccepted = 9;

inline std::unique_ptr<twin> three_destination_twin(const script& s)
{
    auto t = std::make_unique<twin>(s);
    t->add(1, 5, accept_only(1));
    t->add(2, 3, accept_only(2));
    t->add(3, 1, accept_only(3));
    t->set_default(twin_default, accept_none);
    return t;
}

inline action add_action(int id, std::uint32_t priority, std::uint64_t accepts)
{
    return action{action::add, id, priority, accepts, 0};
}

inline action default_action(int id, std::uint64_t accepts)
{
    return action{action::set_default, id, 0, accepts, 0};
}

inline action route_action(int element)
{
    return action{action::route, 0, 0, 0, element};
}

inline action guarded_route_action(int element)
{
    return action{action::route_guarded, 0, 0, 0, element};
}

inline action raise_action()
{
    return action{action::raise, 0, 0, 0, 0};
}

inline action disconnect_action(int id)
{
    return action{action::disconnect, id, 0, 0, 0};
}

inline action priority_action(int id, std::uint32_t priority)
{
    return action{action::set_priority, id, priority, 0, 0};
}

inline action clear_action()
{
    return action{action::clear, 0, 0, 0, 0};
}

inline action drop_scoped_action(int id)
{
    return action{action::drop_scoped, id, 0, 0, 0};
}

inline action reset_default_action()
{
    return action{action::reset_default, 0, 0, 0, 0};
}

inline action block_action(int id)
{
    return action{action::block, id, 0, 0, 0};
}

inline action unblock_action(int pick)
{
    return action{action::unblock, pick, 0, 0, 0};
}

} // namespace ostrel_test

#endif
