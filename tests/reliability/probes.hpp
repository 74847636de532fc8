// Destinations for the reliability tests and the fuzzer: they record every
// element they are offered, accept a chosen subset of elements, can run a
// caller's reaction (re-entrant calls, exceptions) from inside distribute,
// and count their own constructions and destructions.
#ifndef OSTREL_TESTS_PROBES_HPP
#define OSTREL_TESTS_PROBES_HPP

#include <ostrel/router>

#include <cstdint>
#include <ostream>
#include <vector>

namespace probes {

/// Elements are ints; a probe looks at the element modulo 64.
constexpr int element_range = 64;

/// Accept masks: bit e set means the probe accepts element e.
constexpr std::uint64_t accept_all = ~std::uint64_t{0};
constexpr std::uint64_t accept_none = 0;
constexpr std::uint64_t accept_only(int element)
{
    return std::uint64_t{1} << (static_cast<unsigned>(element) % element_range);
}

/// One offer of an element to a destination.
struct step {
    int id;
    int element;
    friend bool operator==(const step& a, const step& b) { return a.id == b.id && a.element == b.element; }
    friend bool operator!=(const step& a, const step& b) { return !(a == b); }
    friend std::ostream& operator<<(std::ostream& os, const step& s)
    {
        return os << s.id << '<' << s.element;
    }
};

/// The offers seen, in order. Reserve capacity up front to record without
/// allocating.
using trace = std::vector<step>;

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

/// A recording destination over ints. Copies share the log and the reactor
/// (both are borrowed), so copying a probe never allocates.
class probe : public ostrel::destination<int> {
public:
    probe(int id_, std::uint64_t accepts_, trace* log_ = nullptr, reactor* hook_ = nullptr)
        : ident(id_), accepts(accepts_), log(log_), hook(hook_)
    {
        ++probe_census().constructed;
    }

    probe(const probe& other)
        : ostrel::destination<int>(other), ident(other.ident), accepts(other.accepts), log(other.log),
          hook(other.hook)
    {
        ++probe_census().constructed;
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
    }

    bool distribute(const int& element) override
    {
        if (log != nullptr) {
            log->push_back(step{ident, element});
        }
        if (hook != nullptr) {
            hook->on_offer(ident, element);
        }
        return ((accepts >> (static_cast<unsigned>(element) % element_range)) & 1U) != 0;
    }

    int id() const { return ident; }

private:
    static constexpr std::uint32_t alive = 0xA11CE5EDU;
    static constexpr std::uint32_t dead = 0xDEADU;

    int ident;
    std::uint64_t accepts;
    trace* log;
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

} // namespace probes

#endif
