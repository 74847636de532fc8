// The replacement allocation functions behind counting_new.hpp.
#include "counting_new.hpp"

#include <cstdlib>

namespace {

// Counts every block that obtain returns; arm and disarm leave it alone, so a test can compare it
// before and after a call.
std::size_t allocation_count = 0;
// Rises on each block obtained and falls on each non-null release, so after balanced new and
// delete it is back where it started.
std::ptrdiff_t live_count = 0;
// arm(n) makes the nth allocation request from then on fail: with arm(2) the first call takes
// countdown to 1 and passes, the second takes it to 0 and fails. Once fired it stays 0 until armed
// again.
std::size_t countdown = 0; // 0: nothing armed
bool failure_fired = false;

// Returns true when this allocation is the one armed to fail.
bool injected_failure() noexcept
{
    // The decrement runs only when armed, so an unarmed countdown never wraps below zero.
    if (countdown == 0 || --countdown != 0) {
        return false;
    }
    failure_fired = true;
    return true;
}

void* obtain(std::size_t size, std::size_t alignment) noexcept
{
    if (size == 0) {
        // e.g. new of a zero-size type still gets its own block.
        size = 1; // every allocation must return a distinct pointer
    }
    void* block = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        block = std::malloc(size);
    } else {
        // aligned_alloc wants a size that is a multiple of the alignment.
        const std::size_t rounded = (size + alignment - 1) / alignment * alignment;
        // e.g. size 10 at alignment 64 gives (10 + 63) / 64 * 64 = 64.
        block = std::aligned_alloc(alignment, rounded);
    }
    // A failed malloc or aligned_alloc is not counted, so the counts reflect only blocks that
    // exist.
    if (block != nullptr) {
        ++allocation_count;
        ++live_count;
    }
    return block;
}

void* allocate_or_throw(std::size_t size, std::size_t alignment)
{
    // The injected failure is checked before obtain, so a failed request neither takes memory nor
    // moves either count.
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
    // Mirrors obtain: null never counted, so deleting null leaves live_count unchanged.
    if (block != nullptr) {
        --live_count;
        std::free(block);
    }
}

// Passed by the non-aligned forms so that they always take the malloc path.
constexpr std::size_t plain = alignof(std::max_align_t);

std::size_t value(std::align_val_t alignment) noexcept
{
    return static_cast<std::size_t>(alignment);
}

} // namespace

namespace counting_new {

std::size_t allocations() noexcept
{
    return allocation_count;
}

std::ptrdiff_t live_blocks() noexcept
{
    return live_count;
}

void arm(std::size_t n) noexcept
{
    countdown = n;
    // Clears the flag so fired() reports only on the current arming.
    failure_fired = false;
}

void disarm() noexcept
{
    countdown = 0;
}

bool fired() noexcept
{
    return failure_fired;
}

} // namespace counting_new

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

// Every delete form ends in std::free, which releases blocks from both malloc and aligned_alloc,
// so the size and alignment arguments are not needed.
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
    // Alignments above alignof(std::max_align_t) go to aligned_alloc through obtain.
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
