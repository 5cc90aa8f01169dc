// The flow's growable array: growth by steps, failed growth, sorted search.
#include "GameFlow/FlowArray.h"

#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

// Checks the array's two uses: as a list that grows by a fixed step and survives a failed
// allocation unchanged, and as a sorted set filled through UpperBound and searched with
// FindSorted.
TEST(FlowArray, GrowsByStepsAndKeepsItselfWhenGrowthFails)
{
    CoreCountingMemory heap;
    CoreCountingMemory failing;
    FlowArray<std::uint32_t> a(64);
    a.SetMemory(&heap);
    for (std::uint32_t i = 0; i < 129; ++i)
        ASSERT_TRUE(a.Append(i));
    // With a step of 64 the array grows at elements 1, 65 and 129, so 129 elements give 3 * 64 =
    // 192.
    EXPECT_EQ(a.Capacity(), 192u);
    EXPECT_EQ(heap.Live(), 1u) << "each growth frees the old block";
    for (std::uint32_t i = 0; i < 129; ++i)
        ASSERT_EQ(a[i], i);
    a.Release();
    EXPECT_EQ(heap.Live(), 0u);

    failing.failAt = 2; // the third growth
    a.SetMemory(&failing);
    for (std::uint32_t i = 0; i < 128; ++i)
        ASSERT_TRUE(a.InsertAt(0, i));
    EXPECT_FALSE(a.InsertAt(64, 999));
    EXPECT_EQ(a.Count(), 128u);
    EXPECT_EQ(a.Capacity(), 128u);
    for (std::uint32_t i = 0; i < 128; ++i)
        ASSERT_EQ(a[i], 127 - i);
    EXPECT_TRUE(a.InsertAt(64, 999)) << "a later growth may succeed";
    EXPECT_EQ(a.Capacity(), 192u);
    EXPECT_EQ(a[64], 999u);
    // Inserting at the front left a[64] = 127 - 64 = 63; the insertion moved it up by one.
    EXPECT_EQ(a[65], 63u);
    EXPECT_FALSE(a.InsertAt(a.Count() + 1, 1)) << "no position past the count";
}

TEST(FlowArray, SortedInsertAndSearch)
{
    CoreCountingMemory heap;
    FlowArray<std::uint32_t> a(4);
    a.SetMemory(&heap);
    EXPECT_EQ(a.FindSorted(5), -1) << "empty";
    // Values above 0x7FFFFFFF are included because a signed comparison would sort them before 0.
    for (std::uint32_t v : {0x90000000u, 7u, 0xFFFFFFFFu, 0u, 300u})
        ASSERT_TRUE(a.InsertAt(a.UpperBound(v), v));
    const std::uint32_t want[] = {0u, 7u, 300u, 0x90000000u, 0xFFFFFFFFu};
    for (std::uint32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ(a[i], want[i]);
        EXPECT_EQ(a.FindSorted(want[i]), static_cast<int>(i));
    }
    EXPECT_EQ(a.FindSorted(8), -1);
    EXPECT_EQ(a.FindSorted(0x90000001u), -1);
}
