// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Elements that can be handed over, for the handover tests, the
// differential test and the fuzzer: an item counts every copy and move made
// of it, carries a serial that tells it apart from every other, and records
// who owns it. A moved-from item is hollow: no serial, no value.
#ifndef OSTREL_TEST_ITEMS_HPP
#define OSTREL_TEST_ITEMS_HPP

#include <ostream>
#include <utility>

namespace ostrel_test {

/// Copies and moves of every item of the program.
struct item_tally {
    long copies = 0;
    long moves = 0;
    long serials = 0; // the last serial handed out
};

inline item_tally& items_made()
{
    static item_tally instance;
    return instance;
}

/// Who owns an item: a destination's id, or the caller who made it.
constexpr int caller = -100;

/// A move-only element. It owns its serial: moving it takes the serial, the
/// value and the holder along and leaves a hollow item behind.
class item {
public:
    explicit item(int value_) : val(value_), id(++items_made().serials) {}

    item(item&& other) noexcept
        : val(std::exchange(other.val, hollow)), id(std::exchange(other.id, 0)), owner(other.owner)
    {
        ++items_made().moves;
    }

    item& operator=(item&& other) noexcept
    {
        val = std::exchange(other.val, hollow);
        id = std::exchange(other.id, 0);
        owner = other.owner;
        ++items_made().moves;
        return *this;
    }

    item& operator=(const item&) = delete;
    ~item() = default;

    /// What the destinations look at; `hollow` once moved from.
    int value() const { return val; }
    /// Unique among the items made; 0 once moved from.
    int serial() const { return id; }
    /// Whether this object still holds its element.
    bool whole() const { return id != 0; }
    /// Who took it last: `caller` until a destination takes it.
    int holder() const { return owner; }
    void held_by(int who) { owner = who; }

    static constexpr int hollow = -1;

    friend std::ostream& operator<<(std::ostream& os, const item& i)
    {
        return os << "item " << i.val << " #" << i.id << " of " << i.owner;
    }

protected:
    // A copy is a new element with the same value: a serial of its own.
    item(const item& other) : val(other.val), id(++items_made().serials), owner(other.owner) { ++items_made().copies; }

private:
    int val;
    int id;
    int owner = caller;
};

/// The copyable variant: copies are counted, as moves are.
class copyable_item : public item {
public:
    using item::item;
    copyable_item(const copyable_item& other) : item(other) {}
    copyable_item(copyable_item&&) noexcept = default;
    copyable_item& operator=(const copyable_item& other)
    {
        copyable_item copy(other);
        return *this = std::move(copy);
    }
    copyable_item& operator=(copyable_item&&) noexcept = default;
    ~copyable_item() = default;
};

/// Copies and moves made while it lives.
class item_counter {
public:
    item_counter() : copies0(items_made().copies), moves0(items_made().moves) {}
    long copies() const { return items_made().copies - copies0; }
    long moves() const { return items_made().moves - moves0; }

private:
    long copies0;
    long moves0;
};

} // namespace ostrel_test

#endif
