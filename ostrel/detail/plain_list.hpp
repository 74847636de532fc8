// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// ostrel: a header-only router that offers elements to prioritised destinations.
#ifndef OSTREL_DETAIL_PLAIN_LIST_HPP
#define OSTREL_DETAIL_PLAIN_LIST_HPP

// The ordering core's lists: an array of trivially copyable values.

#include <ostrel/detail/config.hpp>

#include <cassert>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace ostrel::detail {

// A std::vector's subset that the ordering core uses, for values that move
// as plain memory. Only reserve() allocates: everything that adds a value
// needs the room made beforehand (the core makes it ahead of every change,
// so that a change cannot fail halfway), and asserts it. Compiled in every
// unit that adds a destination, it is a few lines where std::vector's
// growth paths would be instantiated for each of the core's value types.
// Like std::vector, it keeps its end as a pointer: a walk reads begin() and
// end() once per element, and a count would cost it a multiplication.
template <typename E>
class plain_list {
    static_assert(std::is_trivially_copyable_v<E> && std::is_trivially_destructible_v<E>,
                  "plain_list holds values that move as plain memory");

public:
    plain_list() = default;
    plain_list(const plain_list&) = delete;
    plain_list& operator=(const plain_list&) = delete;
    plain_list(plain_list&&) = delete;
    plain_list& operator=(plain_list&&) = delete;
    ~plain_list() { ::operator delete(first); }

    [[nodiscard]] E* begin() noexcept { return first; }
    [[nodiscard]] E* end() noexcept { return last; }
    [[nodiscard]] const E* begin() const noexcept { return first; }
    [[nodiscard]] const E* end() const noexcept { return last; }
    [[nodiscard]] const E* data() const noexcept { return first; }
    [[nodiscard]] std::size_t size() const noexcept { return static_cast<std::size_t>(last - first); }
    [[nodiscard]] std::size_t capacity() const noexcept { return static_cast<std::size_t>(stop - first); }
    [[nodiscard]] bool empty() const noexcept { return last == first; }
    [[nodiscard]] E& operator[](std::size_t i) noexcept { return first[i]; }
    [[nodiscard]] const E& operator[](std::size_t i) const noexcept { return first[i]; }
    [[nodiscard]] E& back() noexcept { return last[-1]; }
    [[nodiscard]] const E& back() const noexcept { return last[-1]; }

    // Makes room for `wanted` values; may throw std::bad_alloc, and then
    // nothing changed.
    void reserve(std::size_t wanted)
    {
        if (wanted <= capacity()) {
            return;
        }
        E* const fresh = static_cast<E*>(::operator new(wanted * sizeof(E)));
        const std::size_t n = size();
        if (n != 0) {
            std::memcpy(static_cast<void*>(fresh), first, n * sizeof(E));
        }
        ::operator delete(first);
        first = fresh;
        last = fresh + n;
        stop = fresh + wanted;
    }

    void push_back(const E& value) noexcept
    {
        assert(last != stop && "ostrel: a list grew without the room made for it");
        *last++ = value;
    }
    void pop_back() noexcept { --last; }
    void clear() noexcept { last = first; }
    // Shortens the list to `n` values.
    void resize(std::size_t n) noexcept
    {
        assert(n <= size());
        last = first + n;
    }

    void insert(E* at, const E& value) noexcept
    {
        assert(last != stop && "ostrel: a list grew without the room made for it");
        std::memmove(static_cast<void*>(at + 1), at, static_cast<std::size_t>(last - at) * sizeof(E));
        *at = value;
        ++last;
    }
    // Appends [from, to), which lies outside this list.
    void insert(E* at, const E* from, const E* to) noexcept
    {
        assert(at == last && to - from <= stop - last);
        if (from != to) {
            std::memcpy(static_cast<void*>(at), from, static_cast<std::size_t>(to - from) * sizeof(E));
            last += to - from;
        }
    }

    void erase(E* at) noexcept
    {
        std::memmove(static_cast<void*>(at), at + 1, static_cast<std::size_t>(last - at - 1) * sizeof(E));
        --last;
    }
    // Erases [from, end()).
    void erase(E* from, E* to) noexcept
    {
        assert(to == last);
        static_cast<void>(to);
        last = from;
    }

    void swap(plain_list& other) noexcept
    {
        E* const f = first;
        E* const l = last;
        E* const s = stop;
        first = other.first;
        last = other.last;
        stop = other.stop;
        other.first = f;
        other.last = l;
        other.stop = s;
    }

private:
    E* first = nullptr; // the values are [first, last), the room [first, stop)
    E* last = nullptr;
    E* stop = nullptr;
};

} // namespace ostrel::detail

#endif
