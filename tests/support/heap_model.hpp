// SPDX-License-Identifier: BSL-1.0
// An independent model of the router's consultation order, for the order,
// re-entrancy, exception, differential and allocation tests and the fuzzer.
//
// The router keeps its destinations in the storage order of a binary
// max-heap built by one sift-up per insertion: the newcomer goes to the
// back and rises past every parent of strictly lower priority (a parent of
// equal priority stops it). Elements are offered in that storage order. A
// destination added while an element is being routed joins the heap only
// once the outermost routing call has ended.
#ifndef OSTREL_TEST_HEAP_MODEL_HPP
#define OSTREL_TEST_HEAP_MODEL_HPP

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ostrel_test {

class heap_model {
public:
    struct entry {
        int id;
        std::uint32_t priority;
        std::uint64_t accepts;
    };

    void add(int id, std::uint32_t priority, std::uint64_t accepts)
    {
        storage.push_back(entry{id, priority, accepts});
        if (walks == 0) {
            settle();
        }
    }

    void set_default(int id) { default_id = id; }
    bool has_default() const { return default_id >= 0; }

    /// Destinations held, those waiting for the end of a walk included.
    std::size_t size() const { return storage.size(); }

    /// Ids in consultation order.
    std::vector<int> order() const
    {
        std::vector<int> ids;
        for (std::size_t i = 0; i < heap_size; ++i) {
            ids.push_back(storage[i].id);
        }
        return ids;
    }

    /// Routes `element`: calls offer(id, element) for each destination the
    /// router consults, in order, then for the default if nobody accepted.
    /// `offer` may call back into the model (add, set_default, route).
    /// Returns the id of the destination that accepted, the default's id,
    /// or -1 when the element was dropped.
    template <typename Offer>
    int route(int element, Offer&& offer)
    {
        const walk_guard guard(*this);
        const std::size_t end = heap_size;
        for (std::size_t i = 0; i != end; ++i) {
            const entry current = storage[i]; // storage may grow in offer()
            offer(current.id, element);
            if (((current.accepts >> (static_cast<unsigned>(element) % 64U)) & 1U) != 0) {
                return current.id;
            }
        }
        const int fallback = default_id;
        if (fallback >= 0) {
            offer(fallback, element);
        }
        return fallback;
    }

private:
    class walk_guard {
    public:
        explicit walk_guard(heap_model& m) : model(m) { ++model.walks; }
        ~walk_guard()
        {
            if (--model.walks == 0) {
                model.settle();
            }
        }
        walk_guard(const walk_guard&) = delete;
        walk_guard& operator=(const walk_guard&) = delete;

    private:
        heap_model& model;
    };

    void settle()
    {
        while (heap_size < storage.size()) {
            sift_up(heap_size);
            ++heap_size;
        }
    }

    // Lifts storage[i] while its parent has a strictly lower priority.
    void sift_up(std::size_t i)
    {
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (!(storage[parent].priority < storage[i].priority)) {
                break;
            }
            std::swap(storage[parent], storage[i]);
            i = parent;
        }
    }

    std::vector<entry> storage;
    std::size_t heap_size = 0; // storage[0, heap_size) is the heap
    int default_id = -1;
    int walks = 0;
};

} // namespace ostrel_test

#endif
