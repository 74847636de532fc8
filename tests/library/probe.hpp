// A destination that writes down everything that happens to it, so that the
// tests can see which destinations the router asks, in which order, and when
// the router's copies die.
#ifndef OSTREL_TESTS_PROBE_HPP
#define OSTREL_TESTS_PROBE_HPP

#include <ostrel/destination>

#include <cstddef>
#include <map>
#include <vector>

namespace ostrel_test {

/// One offer of an element to a destination.
struct offer {
    int id;             // the probe that was asked
    int element;        // the element's value
    const int* address; // where the element lived, to tell a reference from a copy
};

/// What a family of probes saw. Copies of a probe keep its id, so "destroyed"
/// counts the original and every copy the router made of it.
struct journal {
    std::vector<offer> offers;
    std::vector<int> destruction_order;
    std::map<int, int> destroyed;
    int live = 0;

    /// The ids of the probes asked, in the order they were asked.
    std::vector<int> asked() const
    {
        std::vector<int> ids;
        for (const offer& o : offers) {
            ids.push_back(o.id);
        }
        return ids;
    }

    /// The elements that the probe `id` was offered, in order.
    std::vector<int> offered_to(int id) const
    {
        std::vector<int> elements;
        for (const offer& o : offers) {
            if (o.id == id) {
                elements.push_back(o.element);
            }
        }
        return elements;
    }
};

/// Answers every offer with `accepts` and records it in the journal.
class probe : public ostrel::destination<int> {
  public:
    probe(journal& log_, int id_, bool accepts_ = true) : log(&log_), id(id_), accepts(accepts_) { ++log->live; }
    probe(const probe& other) : ostrel::destination<int>(other), log(other.log), id(other.id), accepts(other.accepts)
    {
        ++log->live;
    }
    probe& operator=(const probe&) = delete;
    ~probe() override
    {
        --log->live;
        ++log->destroyed[id];
        log->destruction_order.push_back(id);
    }

    bool distribute(const int& element) override
    {
        log->offers.push_back({id, element, &element});
        return accepts;
    }

  private:
    journal* log;
    int id;
    bool accepts;
};

} // namespace ostrel_test

#endif
