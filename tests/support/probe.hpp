// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Recording destinations over ints, for the router tests, the allocation
// suite and the fuzzer: a probe writes every offer into a journal, accepts a
// chosen subset of elements, can run a reaction (re-entrant calls,
// exceptions) from inside distribute, and counts its constructions and
// destructions.
#ifndef OSTREL_TEST_PROBE_HPP
#define OSTREL_TEST_PROBE_HPP

#include <ostrel/router>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <utility>
#include <vector>

namespace ostrel_test {

/// Elements are ints; a probe looks at the element modulo 64.
constexpr int element_range = 64;

/// Accept masks: bit e set means the probe accepts element e.
constexpr std::uint64_t accept_all = ~std::uint64_t{0};
constexpr std::uint64_t accept_none = 0;
constexpr std::uint64_t accept_only(int element)
{
    return std::uint64_t{1} << (static_cast<unsigned>(element) % element_range);
}

/// One offer of an element to a destination. `address` tells a reference
/// from a copy; it takes no part in comparisons, so that offers can be
/// compared with a model's predictions.
struct step {
    int id;
    int element;
    const int* address = nullptr;

    friend bool operator==(const step& a, const step& b) { return a.id == b.id && a.element == b.element; }
    friend bool operator!=(const step& a, const step& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const step& s)
    {
        return s.element == died ? os << '~' << s.id : os << s.id << '<' << s.element;
    }

    /// The element of a step that records the death of probe `id` instead
    /// of an offer.
    static constexpr int died = -1;
};

/// Offers in the order they were made.
using trace = std::vector<step>;

/// What a family of probes saw: every offer and every destruction. Copies of
/// a probe keep its id, so destroyed(id) counts the original and each copy.
/// Recording allocates only beyond the reserved capacity; the allocation
/// tests reserve enough that no probe allocates.
struct journal {
    trace offers;
    std::vector<int> destruction_order;
    int live = 0;

    void reserve(std::size_t n)
    {
        offers.reserve(n);
        destruction_order.reserve(n);
    }

    /// The ids of the probes asked, in the order they were asked.
    std::vector<int> asked() const
    {
        std::vector<int> ids;
        for (const step& s : offers) {
            ids.push_back(s.id);
        }
        return ids;
    }

    /// The elements that the probe `id` was offered, in order.
    std::vector<int> offered_to(int id) const
    {
        std::vector<int> elements;
        for (const step& s : offers) {
            if (s.id == id) {
                elements.push_back(s.element);
            }
        }
        return elements;
    }

    /// How many probes of this id have been destroyed.
    long destroyed(int id) const { return std::count(destruction_order.begin(), destruction_order.end(), id); }
};

/// Constructions and destructions of every probe of the program.
struct census {
    long constructed = 0;
    long destroyed = 0;
    long destroyed_twice = 0; // destructor run on an object already destroyed
    long live() const { return constructed - destroyed; }
};

inline census& probe_census()
{
    static census instance;
    return instance;
}

/// Code run by a probe each time it is offered an element, after recording
/// the offer and before answering. It may call into the router, throw, ...
class reactor {
public:
    virtual void on_offer(int id, int element) = 0;

protected:
    reactor() = default;
    reactor(const reactor&) = default;
    reactor& operator=(const reactor&) = default;
    ~reactor() = default;
};

/// A reactor that calls a function on each offer, for tests that script
/// their reactions inline.
class callback_reactor : public reactor {
public:
    explicit callback_reactor(std::function<void(int, int)> f_) : f(std::move(f_)) {}
    void on_offer(int id, int element) override { f(id, element); }

private:
    std::function<void(int, int)> f;
};

/// A recording destination over ints. Copies share the journal and the
/// reactor (both are borrowed), so copying a probe never allocates.
class probe : public ostrel::destination<int> {
public:
    probe(int id_, std::uint64_t accepts_, journal* log_ = nullptr, reactor* hook_ = nullptr)
        : ident(id_), accepts(accepts_), log(log_), hook(hook_)
    {
        born();
    }

    probe(const probe& other)
        : ostrel::destination<int>(other), ident(other.ident), accepts(other.accepts), log(other.log), hook(other.hook)
    {
        born();
    }

    probe& operator=(const probe&) = delete;

    ~probe() override
    {
        // Reading `state` after a double delete is itself undefined; the
        // sanitizer builds catch that case for certain, this catches it in
        // the plain build as long as the memory has not been reused.
        if (state != alive) {
            ++probe_census().destroyed_twice;
        }
        state = dead;
        ++probe_census().destroyed;
        if (log != nullptr) {
            --log->live;
            log->destruction_order.push_back(ident);
        }
    }

    bool distribute(const int& element) override
    {
        if (log != nullptr) {
            log->offers.push_back(step{ident, element, &element});
        }
        if (hook != nullptr) {
            hook->on_offer(ident, element);
        }
        return ((accepts >> (static_cast<unsigned>(element) % element_range)) & 1U) != 0;
    }

    int id() const { return ident; }

private:
    void born()
    {
        ++probe_census().constructed;
        if (log != nullptr) {
            ++log->live;
        }
    }

    static constexpr std::uint32_t alive = 0xA11CE5EDU;
    static constexpr std::uint32_t dead = 0xDEADU;

    int ident;
    std::uint64_t accepts;
    journal* log;
    reactor* hook;
    std::uint32_t state = alive;
};

/// A probe whose copy constructor allocates, so that copying it into the
/// router can fail half-way through the destination's own construction.
class heavy_probe : public probe {
public:
    using probe::probe;

private:
    std::vector<int> ballast = std::vector<int>(8, 0);
};

using int_router = ostrel::router<int>;
using handle = int_router::destination_handle;

} // namespace ostrel_test

#endif
