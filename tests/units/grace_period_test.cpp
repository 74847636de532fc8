// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The grace periods on their own: a period that has not passed while a
// reader that entered before it is inside its walk, and has once it left;
// a sleeping writer woken by the end of the walk it waits for; records
// handed from a thread that ends to the next, under a new serial.
#include <ostrel/detail/grace_period.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <utility>

namespace {

using namespace ostrel::detail;

// A thread inside one walk until released.
class reader_in_walk {
public:
    reader_in_walk()
        : thread([this] {
              const read_section section;
              record = current_record;
              entered = true;
              while (!leave.load()) {
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
        while (!entered.load()) {
            std::this_thread::yield();
        }
    }
    ~reader_in_walk() { release(); }
    reader_in_walk(const reader_in_walk&) = delete;
    reader_in_walk& operator=(const reader_in_walk&) = delete;
    void release()
    {
        leave = true;
        if (thread.joinable()) {
            thread.join();
        }
    }
    reader_record* record = nullptr;

private:
    std::atomic<bool> entered{false};
    std::atomic<bool> leave{false};
    std::thread thread;
};

TEST(ConcurrentGracePeriod, PassesOnlyOnceTheReadersThatEnteredBeforeItHaveLeft)
{
    reader_in_walk reader;
    const std::uint64_t g = advance_period();
    EXPECT_LT(safe_period(), g);
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        wait_for_readers(g);
        waited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(waited.load());
    // The sleeping writer asked to be woken.
    EXPECT_NE(reader.record->attention.load() & reader_record::wake_requested, 0U);
    reader.release();
    waiter.join();
    EXPECT_TRUE(waited.load());
    EXPECT_GE(safe_period(), g);
    // The end of the walk cleared the request and woke the writer.
    EXPECT_EQ(reader.record->attention.load() & reader_record::wake_requested, 0U);
    EXPECT_GE(reader.record->wakes.load(), 1U);
}

TEST(ConcurrentGracePeriod, AReaderThatEntersAfterTheAdvanceDoesNotHoldItUp)
{
    const std::uint64_t g = advance_period();
    reader_in_walk reader; // entered at g or later
    EXPECT_GE(reader.record->entered.load(), g);
    EXPECT_GE(safe_period(), g);
    wait_for_readers(g); // returns at once
}

TEST(ConcurrentGracePeriod, AWalkInsideAWalkLeavesTheRecordToTheOutermost)
{
    std::thread([] {
        const read_section outer;
        const std::uint64_t entered = current_record->entered.load();
        advance_period();
        {
            const read_section inner;
            EXPECT_EQ(current_record->entered.load(), entered);
        }
        EXPECT_EQ(current_record->entered.load(), entered);
        EXPECT_TRUE(inside_walk());
    }).join();
}

TEST(ConcurrentGracePeriod, ARecordHandedBackIsReusedUnderANewSerial)
{
    // The record and the serial that a new thread's first walk gets.
    const auto first_walk = [] {
        std::pair<reader_record*, std::uint64_t> seen{};
        std::thread([&seen] {
            const read_section section;
            seen = {current_record, current_record->serial};
        }).join();
        return seen;
    };
    const auto [first, first_serial] = first_walk();
    EXPECT_FALSE(first->in_use.load());
    EXPECT_EQ(first->entered.load(), 0U);
    const auto [second, second_serial] = first_walk();
    EXPECT_EQ(second, first);
    EXPECT_NE(second_serial, first_serial);
}

} // namespace
