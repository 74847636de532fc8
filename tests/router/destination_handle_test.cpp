// SPDX-License-Identifier: BSL-1.0
// Copyright The ostrel authors
// The shared, reference-counted handle through which a router owns its
// destinations.
#include <ostrel/router> // first, so that the header is seen to compile on its own

#include "probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace {

using ostrel_test::accept_all;
using ostrel_test::handle;
using ostrel_test::journal;
using ostrel_test::probe;

TEST(DestinationHandle, ConstructionOwnsTheTargetWithACountOfOne)
{
    journal log;
    auto* target = new probe(1, accept_all, &log);
    const handle h(target, 7);

    EXPECT_EQ(h.target, target);
    ASSERT_NE(h.count, nullptr);
    EXPECT_EQ(*h.count, 1);
    EXPECT_EQ(h.priority, 7u);
}

TEST(DestinationHandle, TheOnlyHandleDeletesItsDestinationThroughTheVirtualDestructor)
{
    journal log;
    {
        const handle h(new probe(1, accept_all, &log), 0);
        EXPECT_EQ(log.live, 1);
    }
    // probe's own destructor ran, although the handle only knows the base.
    EXPECT_EQ(log.live, 0);
    EXPECT_EQ(log.destroyed(1), 1);
}

TEST(DestinationHandle, CopiesShareTheTargetAndTheCount)
{
    journal log;
    const handle original(new probe(1, accept_all, &log), 3);
    const handle copy(original);

    EXPECT_EQ(copy.target, original.target);
    EXPECT_EQ(copy.count, original.count);
    EXPECT_EQ(copy.priority, 3u);
    EXPECT_EQ(*original.count, 2);
    EXPECT_EQ(log.live, 1); // copying a handle never copies the destination
}

// GCC 12 cannot follow the shared count and warns that reading it after a
// sibling handle is released may touch freed memory; the counter is freed
// only at the third release, which is what this test checks (and the
// sanitizer builds would report a real use after free).
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
TEST(DestinationHandle, AHandleCopiedTwiceDeletesItsDestinationOnlyAtTheThirdDestruction)
{
    journal log;
    std::optional<handle> first;
    first.emplace(new probe(1, accept_all, &log), 0);
    std::optional<handle> second(*first);
    std::optional<handle> third(*first);
    ASSERT_EQ(*first->count, 3);

    first.reset();
    EXPECT_EQ(*second->count, 2);
    EXPECT_EQ(log.destroyed(1), 0);

    second.reset();
    EXPECT_EQ(*third->count, 1);
    EXPECT_EQ(log.destroyed(1), 0);

    third.reset();
    EXPECT_EQ(log.destroyed(1), 1);
}
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic pop
#endif

TEST(DestinationHandle, SelfAssignmentLeavesTheCountAndTheDestinationAlone)
{
    journal log;
    handle h(new probe(1, accept_all, &log), 4);
    auto* const target = h.target;
    const handle& same = h; // through a reference, so that the compiler lets it pass

    h = same;

    EXPECT_EQ(h.target, target);
    EXPECT_EQ(*h.count, 1);
    EXPECT_EQ(h.priority, 4u);
    EXPECT_EQ(log.destroyed(1), 0);
}

TEST(DestinationHandle, AssignmentFromACopyOfItselfLeavesTheCountAndTheDestinationAlone)
{
    journal log;
    handle h(new probe(1, accept_all, &log), 4);
    const handle copy(h);

    h = copy;

    EXPECT_EQ(h.target, copy.target);
    EXPECT_EQ(*h.count, 2);
    EXPECT_EQ(log.destroyed(1), 0);
}

TEST(DestinationHandle, AssigningOverTheLastReferenceDeletesTheOldDestinationAndSharesTheNewOne)
{
    journal log;
    {
        handle a(new probe(1, accept_all, &log), 1);
        const handle b(new probe(2, accept_all, &log), 2);

        a = b;

        EXPECT_EQ(log.destroyed(1), 1);
        EXPECT_EQ(log.destroyed(2), 0);
        EXPECT_EQ(a.target, b.target);
        EXPECT_EQ(a.count, b.count);
        EXPECT_EQ(a.priority, 2u);
        EXPECT_EQ(*b.count, 2);
    }
    EXPECT_EQ(log.destroyed(1), 1);
    EXPECT_EQ(log.destroyed(2), 1);
    EXPECT_EQ(log.live, 0);
}

TEST(DestinationHandle, AssigningOverASharedReferenceOnlyDropsThatShare)
{
    journal log;
    handle a(new probe(1, accept_all, &log), 1);
    const handle other_share_of_a(a);
    const handle b(new probe(2, accept_all, &log), 2);

    a = b;

    EXPECT_EQ(log.destroyed(1), 0);
    EXPECT_EQ(*other_share_of_a.count, 1);
    EXPECT_EQ(*b.count, 2);
}

TEST(DestinationHandle, ANullTargetIsSharedLikeAnyOtherAndToleratedWhenTheLastShareGoes)
{
    // Only the counter is freed; the sanitizer builds would catch a bad delete.
    std::optional<handle> h;
    h.emplace(nullptr, 0);
    std::optional<handle> copy(*h);
    EXPECT_EQ(copy->target, nullptr);
    EXPECT_EQ(copy->count, h->count);
    EXPECT_EQ(*copy->count, 2);
    h.reset();
    copy.reset();
}

TEST(DestinationHandle, LessThanComparesPrioritiesOnlyStrictlyAndAsUnsignedValues)
{
    struct row {
        std::uint32_t left;
        std::uint32_t right;
        bool less;
    };
    const row rows[] = {
        {0, 0, false},
        {5, 5, false},
        {1, 2, true},
        {2, 1, false},
        {0, 0xFFFFFFFFu, true}, // as signed numbers the order would flip
        {0x7FFFFFFFu, 0x80000000u, true},
        {0xFFFFFFFFu, 0xFFFFFFFEu, false},
    };
    journal log;
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.left << " < " << r.right);
        const handle left(new probe(1, accept_all, &log), r.left);
        const handle right(new probe(2, accept_all, &log), r.right);
        EXPECT_EQ(left < right, r.less);
    }
}

} // namespace
