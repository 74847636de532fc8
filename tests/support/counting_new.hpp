// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// Replacement global operator new/delete that counts allocations and can be
// armed to fail one of the next allocations with std::bad_alloc.
//
// Linking the ostrel_counting_new object library into an executable
// replaces every form of the global allocation functions (plain, array,
// nothrow, sized, aligned) for the whole program: the allocation tests count
// and fail allocations with it, the benchmarks count them. Nothing else
// changes: memory comes from malloc and goes back to free, so valgrind and
// the sanitizers still see every block.
//
// Arming is single-threaded by design, like the code it tests.
#ifndef OSTREL_TEST_COUNTING_NEW_HPP
#define OSTREL_TEST_COUNTING_NEW_HPP

#include <cstddef>
#include <new>

namespace ostrel_test {

/// Successful allocations since the program started.
std::size_t allocations() noexcept;

/// Blocks allocated through operator new and not yet released.
std::ptrdiff_t live_blocks() noexcept;

/// Makes the n-th allocation from now (n >= 1) fail: the throwing forms
/// throw std::bad_alloc, the nothrow forms return null. The failure fires
/// once; allocations after it succeed again.
void arm_failure(std::size_t n) noexcept;

/// Makes every allocation from now on fail, until disarm_failure().
void fail_every_allocation() noexcept;

/// Cancels a pending failure, or the failure of every allocation.
void disarm_failure() noexcept;

/// True when the failure armed last has fired.
bool failure_fired() noexcept;

/// How a call made with an armed failure ended.
enum class outcome {
    completed, // the call returned and the failure never fired
    failed,    // the failure fired and the call threw std::bad_alloc
    swallowed, // the failure fired but the call returned normally
};

/// Runs `op()` with the n-th allocation inside it failing; disarms again
/// before returning. Exceptions other than the injected std::bad_alloc
/// propagate.
template <typename Op>
outcome fail_at(std::size_t n, Op&& op)
{
    arm_failure(n);
    try {
        op();
    } catch (const std::bad_alloc&) {
        const bool injected = failure_fired();
        disarm_failure();
        if (!injected) {
            throw;
        }
        return outcome::failed;
    } catch (...) {
        disarm_failure();
        throw;
    }
    const bool injected = failure_fired();
    disarm_failure();
    return injected ? outcome::swallowed : outcome::completed;
}

/// Counts the allocations made by `op()`.
template <typename Op>
std::size_t allocations_during(Op&& op)
{
    const std::size_t before = allocations();
    op();
    return allocations() - before;
}

} // namespace ostrel_test

#endif
