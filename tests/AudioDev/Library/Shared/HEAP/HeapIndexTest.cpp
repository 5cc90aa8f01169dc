// The heap's free-block index must choose exactly the blocks its list walk chooses: two heaps, one
// searching through the index and one walking its lists, replay the same allocations and frees
// and must hand out the same offsets and keep the same free lists after every step.
#include "AudioDev/Library/Shared/HEAP/Heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

namespace
{

using FreeList = std::vector<std::pair<uint32_t, uint32_t>>;

FreeList FreeBlocks(const Heap& heap)
{
    FreeList out;
    heap.VisitFree(
        [](void* c, uint32_t offset, uint32_t size) {
            static_cast<FreeList*>(c)->push_back({offset, size});
        },
        &out);
    return out;
}

struct Pattern
{
    const char* name;
    uint32_t region;
    uint32_t maxSize; // user sizes 1 .. maxSize
    int topPercent;   // share of allocations from the top
    int allocPercent; // share of steps that allocate while blocks are live
    int steps;
    int comb; // blocks allocated first, every other one then freed, to leave many holes
};

void PrintTo(const Pattern& p, std::ostream* os)
{
    *os << p.name;
}

// A small generator of the test's own, so every run replays the same steps.
struct Lcg
{
    uint32_t x;
    uint32_t Next()
    {
        x = x * 1664525u + 1013904223u;
        return x >> 8;
    }
};

class HeapIndex : public ::testing::TestWithParam<Pattern>
{
};

TEST_P(HeapIndex, ChoosesTheBlocksTheWalkChooses)
{
    const Pattern& p = GetParam();
    Heap indexed, walked;
    walked.SetIndexed(false);
    ASSERT_TRUE(indexed.Init(nullptr, p.region));
    ASSERT_TRUE(walked.Init(nullptr, p.region));
    ASSERT_TRUE(indexed.Indexed());
    ASSERT_FALSE(walked.Indexed());

    Lcg rng{0x1234u + p.region};
    std::vector<std::pair<uint8_t*, uint8_t*>> live;
    size_t failures = 0, maxFree = 0;
    for (int i = 0; i < p.comb; ++i)
    {
        const bool top = static_cast<int>(rng.Next() % 100) < p.topPercent;
        auto* a = static_cast<uint8_t*>(indexed.Alloc(1 + i % p.maxSize, top));
        auto* b = static_cast<uint8_t*>(walked.Alloc(1 + i % p.maxSize, top));
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a - indexed.Base(), b - walked.Base());
        live.push_back({a, b});
    }
    for (size_t i = live.size(); i-- > 0;)
        if (i % 2 == 0)
        {
            ASSERT_TRUE(indexed.Free(live[i].first));
            ASSERT_TRUE(walked.Free(live[i].second));
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
        }
    for (int step = 0; step < p.steps; ++step)
    {
        SCOPED_TRACE(step);
        const bool alloc = live.empty() || static_cast<int>(rng.Next() % 100) < p.allocPercent;
        if (alloc)
        {
            const uint32_t size = 1 + rng.Next() % p.maxSize;
            const bool top = static_cast<int>(rng.Next() % 100) < p.topPercent;
            auto* a = static_cast<uint8_t*>(indexed.Alloc(size, top));
            auto* b = static_cast<uint8_t*>(walked.Alloc(size, top));
            ASSERT_EQ(a == nullptr, b == nullptr);
            if (a == nullptr)
            {
                ++failures;
                continue;
            }
            ASSERT_EQ(a - indexed.Base(), b - walked.Base());
            live.push_back({a, b});
        }
        else
        {
            const size_t k = rng.Next() % live.size();
            ASSERT_TRUE(indexed.Free(live[k].first));
            ASSERT_TRUE(walked.Free(live[k].second));
            live[k] = live.back();
            live.pop_back();
        }
        const FreeList freeList = FreeBlocks(indexed);
        ASSERT_EQ(freeList, FreeBlocks(walked));
        maxFree = std::max(maxFree, freeList.size());
    }
    EXPECT_EQ(indexed.GetStats().bytesFree, walked.GetStats().bytesFree);
    EXPECT_EQ(indexed.GetStats().peak, walked.GetStats().peak);
    // Each pattern must reach what it is there for: a full heap, or more free blocks than the
    // index first holds.
    if (p.region <= 8192)
        EXPECT_GT(failures, 0u);
    else
        EXPECT_GT(maxFree, 256u);
    for (const auto& [a, b] : live)
    {
        ASSERT_TRUE(indexed.Free(a));
        ASSERT_TRUE(walked.Free(b));
    }
    EXPECT_EQ(FreeBlocks(indexed), FreeBlocks(walked));
    EXPECT_EQ(FreeBlocks(indexed).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Patterns, HeapIndex,
                         ::testing::Values(Pattern{"full_small_heap", 4096, 200, 33, 60, 3000, 0},
                                           Pattern{"bottom_only_many_holes", 1u << 20, 96, 0, 50, 6000, 1200},
                                           Pattern{"top_only_many_holes", 1u << 20, 96, 100, 50, 6000, 1200},
                                           Pattern{"both_ends_mixed_sizes", 1u << 21, 4000, 33, 55, 6000,
                                                   800},
                                           Pattern{"both_ends_full", 8192, 700, 50, 70, 3000, 0}),
                         [](const ::testing::TestParamInfo<Pattern>& info) { return info.param.name; });

// The index is built from the lists when it is switched on, so a heap that walked for a while goes
// on choosing what the walk chooses.
TEST(HeapIndexSwitch, TurningTheIndexOnMidwayReadsTheListsAsTheyAre)
{
    Heap switched, walked;
    switched.SetIndexed(false);
    walked.SetIndexed(false);
    ASSERT_TRUE(switched.Init(nullptr, 65536));
    ASSERT_TRUE(walked.Init(nullptr, 65536));
    std::vector<std::pair<void*, void*>> blocks;
    for (int i = 0; i < 60; ++i)
        blocks.push_back(
            {switched.Alloc(16 + 16 * (i % 5), i % 3 == 0), walked.Alloc(16 + 16 * (i % 5), i % 3 == 0)});
    for (int i = 0; i < 60; i += 2)
    {
        ASSERT_TRUE(switched.Free(blocks[i].first));
        ASSERT_TRUE(walked.Free(blocks[i].second));
    }
    switched.SetIndexed(true);
    ASSERT_TRUE(switched.Indexed());
    for (uint32_t size : {8u, 40u, 72u, 500u})
        for (bool top : {false, true})
        {
            auto* a = static_cast<uint8_t*>(switched.Alloc(size, top));
            auto* b = static_cast<uint8_t*>(walked.Alloc(size, top));
            ASSERT_NE(a, nullptr);
            ASSERT_EQ(a - switched.Base(), b - walked.Base());
        }
    EXPECT_EQ(FreeBlocks(switched), FreeBlocks(walked));
}

} // namespace
