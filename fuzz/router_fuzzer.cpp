// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// libFuzzer target: decodes its input into a sequence of router operations
// (additions at chosen priorities, defaults, elements routed, handles
// copied, assigned and destroyed, destinations disconnected, re-prioritised
// or dropped with a scoped connection, clear and reset_default, and
// destinations that do all of that or route through the router from inside
// distribute, or from the destructors of the router's copies) and checks
// every routed element, and every death of a copy, against the model, and
// every reference count against the handles and destination copies actually
// alive. The first byte picks the order (heap_order or priority_order),
// whether destructors run scripted actions, whether the router routes
// items that its odd destinations take over (handover_kit.hpp): then every
// routing also checks what route reported and who owns the element after,
// and whether blocks are begun and ended too (scoped_block, between
// elements and by the scripts): then every check of the listing also
// checks which destinations are blocked.
#include "handover_kit.hpp"
#include "probe.hpp"
#include "random_actions.hpp"
#include "scripted.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace ostrel_test;

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "router_fuzzer: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what)
{
    if (!ok) {
        fail(what);
    }
}

// Reads the input byte by byte; past the end it yields zeros.
class reader {
public:
    reader(const std::uint8_t* data_, std::size_t size_) : data(data_), size(size_) {}

    bool done() const { return at >= size; }

    std::uint8_t byte() { return at < size ? data[at++] : 0; }

    // A number in [0, n), n <= 256, from one byte.
    int below(int n) { return byte() % n; }

    std::uint32_t word()
    {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) {
            w = (w << 8) | byte();
        }
        return w;
    }

    // Ties, both ends of the range and arbitrary values.
    std::uint32_t priority()
    {
        const std::uint8_t b = byte();
        switch (b % 4) {
        case 0:
            return 0;
        case 1:
            return 0xFFFFFFFFU - (b >> 2U) % 2U;
        case 2:
            return (b >> 2U) % 4U;
        default:
            return word();
        }
    }

    std::uint64_t accepts()
    {
        const std::uint8_t b = byte();
        switch (b % 4) {
        case 0:
            return accept_none;
        case 1:
            return accept_all;
        case 2:
            return accept_only(b >> 2U);
        default:
            return (std::uint64_t{word()} << 32U) | word();
        }
    }

    int element() { return byte() % element_range; }

private:
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

constexpr int max_destinations = 96;
constexpr int max_triggers = 32;
constexpr std::size_t max_handles = 16;

// One run: a router with its model, and a pool of free-standing handles.
template <typename Router, typename Kit = int_kit>
class session {
public:
    using twin_type = basic_twin<Router, Kit>;

    session(bool mourning_, bool blocking_) : mourning(mourning_), blocking(blocking_) {}

    void run(reader& in)
    {
        while (!in.done()) {
            step(in);
            check_counts();
        }
        bench.reset();
        handles.clear();
        check(probe_census().live() == 0, "a destination copy outlived every owner");
        check(probe_census().destroyed_twice == 0, "a destination was destroyed twice");
    }

private:
    void step(reader& in)
    {
        switch (in.byte() % 12) {
        case 0:
        case 1:
            if (added < max_destinations) {
                const std::uint32_t priority = in.priority();
                compare(bench->add(next_id++, priority, in.accepts()));
                ++added;
            }
            break;
        case 2:
            compare(bench->set_default(next_default++, in.accepts()));
            break;
        case 3:
        case 4:
        case 11:
            route(in.element());
            break;
        case 5:
            add_trigger(in);
            break;
        case 6:
            if (handles.size() < max_handles) {
                const int id = 3000 + static_cast<int>(handles.size());
                const std::uint64_t accepts = in.accepts();
                handles.push_back(handle(new probe(id, accepts), in.priority()));
            }
            break;
        case 7:
            if (!handles.empty() && handles.size() < max_handles) {
                const handle copy(handles[in.byte() % handles.size()]);
                handles.push_back(copy);
            }
            break;
        case 8:
            if (!handles.empty()) {
                handle& target = handles[in.byte() % handles.size()];
                target = handles[in.byte() % handles.size()]; // self-assignment included
            }
            break;
        case 9:
            if (!handles.empty()) {
                handles.erase(handles.begin() + static_cast<std::ptrdiff_t>(in.byte() % handles.size()));
            }
            break;
        default:
            reconfigure(in);
            break;
        }
    }

    void reconfigure(reader& in)
    {
        const std::uint8_t how = in.byte();
        if (blocking && (how >> 7U) != 0) {
            if (((how >> 6U) & 1U) != 0) {
                compare(bench->block(target(in)));
            } else {
                compare(bench->unblock(in.byte()));
            }
            check_listing();
            return;
        }
        switch (how % 4) {
        case 0:
            bench = std::make_unique<twin_type>(script(), true); // the old router goes
            added = 0;
            triggers = 0;
            break;
        case 1:
            compare(bench->disconnect(target(in)));
            break;
        case 2: {
            const int id = target(in);
            compare(bench->set_priority(id, in.priority()));
            break;
        }
        default:
            switch ((how >> 2U) % 8) {
            case 0:
                compare(bench->clear());
                break;
            case 1:
            case 2:
                compare(bench->reset_default());
                break;
            default:
                compare(bench->drop_scoped(target(in)));
                break;
            }
            break;
        }
        check_listing();
    }

    // A destination the router has, or had, or one a script adds.
    int target(reader& in)
    {
        const std::uint8_t who = in.byte();
        if (who % 4 == 0 || next_id == 0) {
            return 1000 + (who >> 2U) % 8;
        }
        return (who >> 2U) % next_id;
    }

    // Outside walks, the router holds what the model holds, and blocks what
    // the model blocks.
    void check_listing() const
    {
        if (blocking) {
            // The scripts' additions take ids from 1000 up.
            for (const int first : {0, 1000}) {
                for (int id = first; id < (first == 0 ? next_id : next_added); ++id) {
                    check(bench->connection_of(id).blocked() == bench->model().blocked(id),
                          "the router and the model disagree on a block");
                }
            }
        }
        check(bench->r.size() == bench->model().size(), "the router's size differs from the model's");
        check(bench->r.has_default() == bench->model().has_default(), "the router and the model disagree on a default");
        std::vector<std::pair<std::uint32_t, int>> listed;
        bench->r.for_each_destination(
            [&](std::uint32_t priority, const ostrel::destination<typename Kit::element_type>& d) {
                listed.emplace_back(priority, Kit::id_of(d));
            });
        std::vector<std::pair<std::uint32_t, int>> modelled = bench->model().listing();
        std::sort(listed.begin(), listed.end());
        std::sort(modelled.begin(), modelled.end());
        check(listed == modelled, "the router's destinations differ from the model's");
    }

    // The offers and deaths of one call, the router's against the model's.
    void compare(const typename twin_type::outcome& o)
    {
        check(o.actual == o.expected, "the router's offers or deaths differ from the model's");
        check(o.actual_threw == o.expected_threw, "the router and the model disagree on an exception");
    }

    void route(int element)
    {
        compare(bench->route(element));
        check_listing();
    }

    // "When destination X is offered e": X is one the router has, its
    // default, or one that another trigger will add.
    void add_trigger(reader& in)
    {
        if (triggers >= max_triggers) {
            return;
        }
        ++triggers;
        const std::uint8_t who = in.byte();
        int id = 0;
        if (who % 4 == 0) {
            id = next_default - 1;
        } else if (who % 4 == 1) {
            id = 1000 + (who >> 2U) % 8;
        } else {
            id = next_id > 0 ? (who >> 2U) % next_id : 0;
        }
        // With mourning on, half the triggers fire on deaths, and no action
        // raises: a walk run by a destructor must not throw.
        const bool on_death = mourning && (who >> 7U) != 0;
        const int element = on_death ? step::died : in.element();
        const std::vector<action> actions = random_actions(
            in, next_added, next_default, blocking ? blocking_kinds : connection_kinds, next_id, !mourning);
        bench->when(id, element, actions);
    }

    // Each handle's count equals the handles sharing its counter, and the
    // live destination copies are exactly those the router and the pool own.
    void check_counts() const
    {
        long distinct_targets = 0;
        for (std::size_t i = 0; i < handles.size(); ++i) {
            int sharing = 0;
            bool first = true;
            for (std::size_t j = 0; j < handles.size(); ++j) {
                if (handles[j].count == handles[i].count) {
                    check(handles[j].target == handles[i].target, "handles share a count but not a target");
                    ++sharing;
                    first = first && j >= i;
                }
            }
            check(*handles[i].count == sharing, "a handle's count is not the number of its copies");
            distinct_targets += first ? 1 : 0;
        }
        check(probe_census().live() == bench->destinations() + distinct_targets,
              "live destination copies differ from those owned");
        check(probe_census().destroyed_twice == 0, "a destination was destroyed twice");
    }

    bool mourning;
    bool blocking;
    std::unique_ptr<twin_type> bench = std::make_unique<twin_type>(script(), true);
    std::vector<handle> handles;
    int next_id = 0;
    int added = 0;
    int next_added = 1000;
    int next_default = 2000;
    int triggers = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    reader in(data, size);
    const std::uint8_t how = in.byte();
    const bool mourning = (how & 2U) != 0;
    const bool handover = (how & 8U) != 0;
    const bool blocking = (how & 16U) != 0;
    if (handover && (how & 1U) != 0) {
        session<ostrel::router<item, ostrel::priority_order>, handover_kit> s(mourning, blocking);
        s.run(in);
    } else if (handover) {
        session<ostrel::router<item>, handover_kit> s(mourning, blocking);
        s.run(in);
    } else if ((how & 1U) != 0) {
        session<ostrel::router<int, ostrel::priority_order>> s(mourning, blocking);
        s.run(in);
    } else {
        session<int_router> s(mourning, blocking);
        s.run(in);
    }
    return 0;
}
