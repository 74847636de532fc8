// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Scripted reactions for probes: "when destination X is offered element e,
// add these destinations / disconnect or re-prioritise one / clear the
// router / set or reset the default / route that element / throw".
// The same script drives a real router (live_runner) and the model
// (model_runner), so their traces can be compared offer by offer.
#ifndef OSTREL_TEST_SCRIPTED_HPP
#define OSTREL_TEST_SCRIPTED_HPP

#include "heap_model.hpp"
#include "probe.hpp"

#include <ostrel/connection>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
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
    };
    kind what;
    int id = 0;
    std::uint32_t priority = 0;
    std::uint64_t accepts = 0;
    int element = 0;
};

/// Actions to run on the first offer of `element` to destination `id`.
struct trigger {
    int id;
    int element;
    std::vector<action> actions;
};

/// A list of one-shot triggers: each fires at most once.
class script {
public:
    void when(int id, int element, std::vector<action> actions)
    {
        triggers.push_back(trigger{id, element, std::move(actions)});
        fired.push_back(false);
    }

    /// The actions due for this offer, or null; marks them as used.
    const std::vector<action>* take(int id, int element)
    {
        for (std::size_t i = 0; i < triggers.size(); ++i) {
            if (!fired[i] && triggers[i].id == id && triggers[i].element == element) {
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

/// Runs a script against a real router. Destinations added by the script
/// react to the same script.
class live_runner : public reactor {
public:
    live_runner(int_router& r_, journal& log_, script s_) : r(r_), log(log_), actions(std::move(s_)) {}
    live_runner(const live_runner&) = delete;
    live_runner& operator=(const live_runner&) = delete;
    ~live_runner() = default;

    void add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        connections[id] = r.add_destination(probe(id, accepts, &log, this), priority);
    }

    void set_default(int id, std::uint64_t accepts) { r.set_default(probe(id, accepts, &log, this)); }

    /// The connection of destination `id`; inert for an id never added.
    ostrel::connection connection_of(int id) const
    {
        const auto it = connections.find(id);
        return it != connections.end() ? it->second : ostrel::connection();
    }

    void disconnect(int id) { connection_of(id).disconnect(); }
    void set_priority(int id, std::uint32_t priority) { connection_of(id).set_priority(priority); }
    void drop_scoped(int id) { const ostrel::scoped_connection scoped(connection_of(id)); }

    void when(int id, int element, std::vector<action> due) { actions.when(id, element, std::move(due)); }

    void route(int element)
    {
        const int* position = &element;
        r.distribute(position);
    }

    void on_offer(int id, int element) override
    {
        const std::vector<action>* due = actions.take(id, element);
        if (due == nullptr) {
            return;
        }
        for (const action& a : *due) {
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
            }
        }
    }

private:
    int_router& r;
    journal& log;
    script actions;
    std::map<int, ostrel::connection> connections;
};

/// Runs the same script against the model and predicts the offers.
class model_runner {
public:
    explicit model_runner(script s_) : actions(std::move(s_)) {}

    heap_model model;

    void add(int id, std::uint32_t priority, std::uint64_t accepts) { model.add(id, priority, accepts); }
    void set_default(int id) { model.set_default(id); }

    void when(int id, int element, std::vector<action> due) { actions.when(id, element, std::move(due)); }

    /// Appends the predicted offers for `element` to `expected`; returns
    /// false when the routing ends with a probe_error.
    bool route(int element, trace& expected)
    {
        try {
            walk(element, expected);
        } catch (const probe_error&) {
            return false;
        }
        return true;
    }

    /// Destinations held (pending ones included) plus the default.
    long destinations() const { return static_cast<long>(model.size()) + (model.has_default() ? 1 : 0); }

private:
    void walk(int element, trace& expected)
    {
        model.route(element, [&](int id, int e) { offer(id, e, expected); });
    }

    void offer(int id, int element, trace& expected)
    {
        expected.push_back(step{id, element});
        const std::vector<action>* due = actions.take(id, element);
        if (due == nullptr) {
            return;
        }
        for (const action& a : *due) {
            switch (a.what) {
            case action::add:
                model.add(a.id, a.priority, a.accepts);
                break;
            case action::set_default:
                model.set_default(a.id);
                break;
            case action::route:
                walk(a.element, expected);
                break;
            case action::route_guarded:
                try {
                    walk(a.element, expected);
                } catch (const probe_error&) {
                }
                break;
            case action::raise:
                throw probe_error{id, element};
            case action::disconnect:
            case action::drop_scoped:
                model.remove(a.id);
                break;
            case action::set_priority:
                model.set_priority(a.id, a.priority);
                break;
            case action::clear:
                model.clear();
                break;
            case action::reset_default:
                model.reset_default();
                break;
            }
        }
    }

    script actions;
};

/// A real router and the model, driven by the same script and the same calls.
class twin {
public:
    explicit twin(const script& s = script()) : live(r, log, s), predicted(s) {}

    void add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        live.add(id, priority, accepts);
        predicted.add(id, priority, accepts);
    }

    void set_default(int id, std::uint64_t accepts)
    {
        live.set_default(id, accepts);
        predicted.set_default(id);
    }

    void disconnect(int id)
    {
        live.disconnect(id);
        predicted.model.remove(id);
    }

    void drop_scoped(int id)
    {
        live.drop_scoped(id);
        predicted.model.remove(id);
    }

    void set_priority(int id, std::uint32_t priority)
    {
        live.set_priority(id, priority);
        predicted.model.set_priority(id, priority);
    }

    void clear()
    {
        r.clear();
        predicted.model.clear();
    }

    void reset_default()
    {
        r.reset_default();
        predicted.model.reset_default();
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

    /// The offers made by the router and by the model for one element, and
    /// whether each ended with a probe_error.
    struct outcome {
        trace actual;
        trace expected;
        bool actual_threw = false;
        bool expected_threw = false;
    };

    outcome route(int element)
    {
        outcome result;
        log.offers.clear();
        try {
            live.route(element);
        } catch (const probe_error&) {
            result.actual_threw = true;
        }
        result.actual = log.offers;
        result.expected_threw = !predicted.route(element, result.expected);
        return result;
    }

    /// Destinations the model holds, the default included.
    long destinations() const { return predicted.destinations(); }

    journal log; // declared before the router: its probes write into it until they die
    int_router r;

private:
    live_runner live;
    model_runner predicted;
};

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

} // namespace ostrel_test

#endif
