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
    [[nodiscard]] E* end() noexcept { return first + count; }
    [[nodiscard]] const E* begin() const noexcept { return first; }
    [[nodiscard]] const E* end() const noexcept { return first + count; }
    [[nodiscard]] const E* data() const noexcept { return first; }
    [[nodiscard]] std::size_t size() const noexcept { return count; }
    [[nodiscard]] std::size_t capacity() const noexcept { return room; }
    [[nodiscard]] bool empty() const noexcept { return count == 0; }
    [[nodiscard]] E& operator[](std::size_t i) noexcept { return first[i]; }
    [[nodiscard]] const E& operator[](std::size_t i) const noexcept { return first[i]; }
    [[nodiscard]] E& back() noexcept { return first[count - 1]; }
    [[nodiscard]] const E& back() const noexcept { return first[count - 1]; }

    // Makes room for `wanted` values; may throw std::bad_alloc, and then
    // nothing changed.
    void reserve(std::size_t wanted)
    {
        if (wanted <= room) {
            return;
        }
        E* const fresh = static_cast<E*>(::operator new(wanted * sizeof(E)));
        if (count != 0) {
            std::memcpy(static_cast<void*>(fresh), first, count * sizeof(E));
        }
        ::operator delete(first);
        first = fresh;
        room = wanted;
    }

    void push_back(const E& value) noexcept
    {
        assert(count < room && "ostrel: a list grew without the room made for it");
        first[count++] = value;
    }
    void pop_back() noexcept { --count; }
    void clear() noexcept { count = 0; }
    // Shortens the list to `n` values.
    void resize(std::size_t n) noexcept
    {
        assert(n <= count);
        count = n;
    }

    void insert(E* at, const E& value) noexcept
    {
        assert(count < room && "ostrel: a list grew without the room made for it");
        std::memmove(static_cast<void*>(at + 1), at, static_cast<std::size_t>(end() - at) * sizeof(E));
        *at = value;
        ++count;
    }
    // Appends [from, to), which lies outside this list.
    void insert(E* at, const E* from, const E* to) noexcept
    {
        assert(at == end() && count + static_cast<std::size_t>(to - from) <= room);
        if (from != to) {
            std::memcpy(static_cast<void*>(at), from, static_cast<std::size_t>(to - from) * sizeof(E));
            count += static_cast<std::size_t>(to - from);
        }
    }

    void erase(E* at) noexcept
    {
        std::memmove(static_cast<void*>(at), at + 1, static_cast<std::size_t>(end() - at - 1) * sizeof(E));
        --count;
    }
    // Erases [from, end()).
    void erase(E* from, E* to) noexcept
    {
        assert(to == end());
        static_cast<void>(to);
        count = static_cast<std::size_t>(from - first);
    }

    void swap(plain_list& other) noexcept
    {
        E* const f = first;
        const std::size_t c = count;
        const std::size_t r = room;
        first = other.first;
        count = other.count;
        room = other.room;
        other.first = f;
        other.count = c;
        other.room = r;
    }

private:
    E* first = nullptr;
    std::size_t count = 0;
    std::size_t room = 0;
};

} // namespace ostrel::detail

#endif
