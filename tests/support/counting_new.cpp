// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The replacement allocation functions behind counting_new.hpp. A
// translation unit of its own, so that the code under measurement in the
// benchmarks calls them out of line, as it would call the library's.
#include "counting_new.hpp"

#include <atomic>
#include <cstdlib>

namespace {

// The atomics only keep a stray thread of a library from being undefined
// behaviour: a relaxed load and store, not a locked read-modify-write, so
// that counting does not slow the allocating code the benchmarks time.
std::atomic<std::size_t> allocation_count{0};
std::atomic<std::ptrdiff_t> live_count{0};
std::size_t countdown = 0; // 0: nothing armed
bool failing_all = false;
bool fired = false;

template <typename Counter>
void add(std::atomic<Counter>& counter, Counter delta) noexcept
{
    counter.store(counter.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

// Returns true when this allocation is the one armed to fail.
bool injected_failure() noexcept
{
    if (failing_all) {
        fired = true;
        return true;
    }
    if (countdown == 0 || --countdown != 0) {
        return false;
    }
    fired = true;
    return true;
}

void* obtain(std::size_t size, std::size_t alignment) noexcept
{
    if (size == 0) {
        size = 1; // every allocation must return a distinct pointer
    }
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        block = std::aligned_alloc(alignment, rounded);
    }
    if (block != nullptr) {
        add<std::size_t>(allocation_count, 1);
        add<std::ptrdiff_t>(live_count, 1);
    }
    return block;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment)
{
    if (injected_failure()) {
        throw std::bad_alloc();
    }
    void* block = obtain(size, alignment);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept
{
    if (injected_failure()) {
        return nullptr;
    }
    return obtain(size, alignment);
}

void release(void* block) noexcept
{
    if (block != nullptr) {
        add<std::ptrdiff_t>(live_count, -1);
        std::free(block);
    }
}

constexpr std::size_t plain = alignof(std::max_align_t);

std::size_t value(std::align_val_t alignment) noexcept
{
    return static_cast<std::size_t>(alignment);
}

} // namespace

namespace ostrel_test {

std::size_t allocations() noexcept
{
    return allocation_count.load(std::memory_order_relaxed);
}

std::ptrdiff_t live_blocks() noexcept
{
    return live_count.load(std::memory_order_relaxed);
}

void arm_failure(std::size_t n) noexcept
{
    countdown = n;
    fired = false;
}

void fail_every_allocation() noexcept
{
    failing_all = true;
    fired = false;
}

void disarm_failure() noexcept
{
    countdown = 0;
    failing_all = false;
}

bool failure_fired() noexcept
{
    return fired;
}

} // namespace ostrel_test

// Plain and array forms.
void* operator new(std::size_t size)
{
    return allocate_or_throw(size, plain);
}

void* operator new[](std::size_t size)
{
    return allocate_or_throw(size, plain);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size, plain);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size, plain);
}

void operator delete(void* block) noexcept
{
    release(block);
}

void operator delete[](void* block) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    release(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept
{
    release(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    release(block);
}

// Over-aligned forms.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocate_or_throw(size, value(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocate_or_throw(size, value(alignment));
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size, value(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocate_or_null(size, value(alignment));
}

void operator delete(void* block, std::align_val_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::align_val_t) noexcept
{
    release(block);
}

void operator delete(void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}

void operator delete[](void* block, std::size_t, std::align_val_t) noexcept
{
    release(block);
}

void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(block);
}

void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    release(block);
}
