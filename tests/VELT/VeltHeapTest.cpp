/*
 * Checks the block heap through its public calls and, where the layout matters, through the
 * 16-byte header in front of each payload. Most cases build a small heap over a vector, make a few
 * allocations whose sizes and neighbours force one path, and compare the free byte count with a
 * sum of headers and payloads. Validate walks along as the check that the pool is still
 * consistent. The later cases add long random use, headers damaged on purpose, and objects freed
 * without naming their heap.
 */
#include "VELT/CVELT_Heap.h"

#include "Common/Random.h"
#include "VELT/VeltStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{

// A heap over its own pool. The 0xCD fill means a header word that was never written reads
// 0xCDCDCDCD, not a plausible 0.
struct HeapRig
{
    explicit HeapRig(std::uint32_t size = 4096, std::uint32_t base = 0) : pool(size, 0xCD)
    {
        heap.Create(pool.data(), size, "Test", base);
    }
    void* Alloc(std::uint32_t size, int mode = CVELT_Heap::kModeBestFit)
    {
        void* p = nullptr;
        EXPECT_EQ(heap.Alloc(size, mode, &p), velt::kOk);
        return p;
    }
    // Reads one of the four little-endian header words: 0 is the size, 1 is 2 in a live block or
    // the link in a free one, 2 concerns the previous block, 3 is the block's self word.
    std::uint32_t HeaderWord(void* payload, int word)
    {
        const std::uint8_t* h = static_cast<std::uint8_t*>(payload) - 16 + 4 * word;
        return h[0] | h[1] << 8 | h[2] << 16 | static_cast<std::uint32_t>(h[3]) << 24;
    }
    std::vector<std::uint8_t> pool;
    CVELT_Heap heap;
};

} // namespace

TEST(VeltHeap, StartsAsOneFreeBlockAndTakesSixteenByteBlocks)
{
    HeapRig r(4096, 0x01000000);
    EXPECT_EQ(r.heap.FreeBytes(), 4096u - 16);
    // Starts non-null, so the check below proves that a request for 0 bytes writes null as well as
    // succeeding.
    void* none = &r;
    EXPECT_EQ(r.heap.Alloc(0, 1, &none), velt::kOk);
    EXPECT_EQ(none, nullptr);
    void* p = r.Alloc(1);
    EXPECT_EQ(static_cast<std::uint8_t*>(p) - r.pool.data(), 16);
    EXPECT_EQ(r.HeaderWord(p, 0), 16u);
    EXPECT_EQ(r.HeaderWord(p, 1), 2u);
    EXPECT_EQ(r.HeaderWord(p, 2), 0u) << "first block has no previous";
    EXPECT_EQ(r.HeaderWord(p, 3), 0x01000000u) << "self word is the base word plus the offset";
    // One byte is rounded up to 16, and there are now two headers, the block's and the free
    // rest's: 4096 - 48 = 4048.
    EXPECT_EQ(r.heap.FreeBytes(), 4096u - 16 - 16 - 16);
    EXPECT_TRUE(r.heap.Validate());
}

TEST(VeltHeap, SplitsOnlyBlocksMoreThanThirtyTwoBytesTooBig)
{
    // Reusing 48 bytes for 16 leaves 32, which stays with the block; reusing 64 leaves 48, enough
    // for a 16-byte header and 32 bytes of payload, so it splits.
    for (auto [spare, split] : {std::pair{48u, false}, std::pair{64u, true}})
    {
        SCOPED_TRACE(spare);
        HeapRig r(1024);
        void* tail = nullptr;
        void* a = r.Alloc(spare);
        // The tail block stays live, so the freed block cannot merge with the free rest and is the
        // tightest fit for the next request.
        ASSERT_EQ(r.heap.Alloc(16, 1, &tail), velt::kOk);
        ASSERT_EQ(r.heap.Free(a), velt::kOk);
        void* p = r.Alloc(16);
        EXPECT_EQ(p, a);
        EXPECT_EQ(r.heap.BlockSize(p), split ? 16u : spare);
        EXPECT_TRUE(r.heap.Validate());
    }
}

TEST(VeltHeap, FreeingNeighboursInAnyOrderMergesThemBack)
{
    // All six orders, so a block is freed with a free neighbour before it, after it, on both sides
    // and on neither.
    const int orders[][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders)
    {
        HeapRig r(512);
        void* p[3] = {r.Alloc(32), r.Alloc(48), r.Alloc(16)};
        for (int i : order)
        {
            ASSERT_EQ(r.heap.Free(p[i]), velt::kOk);
            ASSERT_TRUE(r.heap.Validate());
        }
        EXPECT_EQ(r.heap.FreeBytes(), 512u - 16);
        // 496 bytes at the first address can only be had if everything is one block again.
        EXPECT_EQ(r.Alloc(512 - 16), p[0]);
    }
}

TEST(VeltHeap, RefusesPointersThatAreNoLiveBlock)
{
    HeapRig r;
    void* p = r.Alloc(64);
    void* q = r.Alloc(64);
    std::uint8_t outside[32];
    EXPECT_EQ(r.heap.Free(nullptr), velt::kOk);
    // The 16 bytes of offset keep a header read in front of the pointer inside the array.
    EXPECT_EQ(r.heap.Free(outside + 16), velt::kHeapBadPointer);
    EXPECT_EQ(r.heap.Free(static_cast<std::uint8_t*>(p) + 16), velt::kHeapBadPointer) << "inside a block";
    EXPECT_EQ(r.heap.Free(static_cast<std::uint8_t*>(p) + 4), velt::kHeapBadPointer) << "not aligned";
    EXPECT_EQ(r.heap.Free(r.pool.data()), velt::kHeapBadPointer) << "the pool's first header";
    EXPECT_EQ(r.heap.Free(p), velt::kOk);
    // q is still live and nothing precedes p, so p merged with nothing and its header survives to
    // be recognised as free.
    EXPECT_EQ(r.heap.Free(p), velt::kHeapAlreadyFree);
    EXPECT_EQ(r.heap.Resize(static_cast<std::uint8_t*>(q) + 32, 16), velt::kHeapBadPointer);
    EXPECT_TRUE(r.heap.Validate());
}

TEST(VeltHeap, SizesNearTheTopOfTheRangeFailBeforeRounding)
{
    HeapRig r;
    void* p = r.Alloc(32);
    void* out = &r;
    // Rounding up to 16 first would wrap: 0xFFFFFFF1 + 15 is 0 in 32 bits, and a huge request
    // would look like an empty one. 4097 is just one byte more than the whole pool.
    for (std::uint32_t size : {0xFFFFFFFFu, 0xFFFFFFF1u, 4097u})
    {
        EXPECT_EQ(r.heap.Alloc(size, 1, &out), velt::kHeapNoMemory);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(r.heap.Resize(p, size), velt::kHeapNoMemory);
    }
    // There is plenty of room for 16 bytes, so these two fail on the mode alone, with the same
    // status as a full heap.
    EXPECT_EQ(r.heap.Alloc(16, 3, &out), velt::kHeapNoMemory) << "mode 3";
    EXPECT_EQ(r.heap.Alloc(16, 0, &out), velt::kHeapNoMemory) << "mode 0";
    EXPECT_EQ(r.heap.BlockSize(p), 32u);
}

TEST(VeltHeap, GrowsIntoAFreeNeighbourOnlyAndShrinksByFortyEightOrMore)
{
    HeapRig r(1024);
    void* a = r.Alloc(64);
    void* b = r.Alloc(64);
    EXPECT_EQ(r.heap.Resize(a, 128), velt::kHeapCannotGrow);
    EXPECT_EQ(r.heap.BlockSize(a), 64u);
    ASSERT_EQ(r.heap.Free(b), velt::kOk);
    EXPECT_EQ(r.heap.Resize(a, 128), velt::kOk);
    EXPECT_EQ(r.heap.BlockSize(a), 128u);
    EXPECT_TRUE(r.heap.Validate());
    EXPECT_EQ(r.heap.Resize(a, 96), velt::kOk) << "32 bytes back: left as it is";
    EXPECT_EQ(r.heap.BlockSize(a), 128u);
    // 128 to 80 gives back 48 bytes, a header and 32 of payload, where the 32 bytes above were too
    // few.
    EXPECT_EQ(r.heap.Resize(a, 80), velt::kOk);
    EXPECT_EQ(r.heap.BlockSize(a), 80u);
    EXPECT_TRUE(r.heap.Validate());
    // Only two headers are left, so the 48 bytes joined the free neighbour; as a block of their
    // own they would cost a third header and give 896, not 912.
    EXPECT_EQ(r.heap.FreeBytes(), 1024u - 32 - 80);
}

TEST(VeltHeap, RandomUseKeepsThePoolConsistent)
{
    for (std::uint32_t flags :
         {CVELT_Heap::kFlagCreated, CVELT_Heap::kFlagCreated | CVELT_Heap::kFlagUpperSplit})
        for (int mode : {CVELT_Heap::kModeBestFit, CVELT_Heap::kModeLargest})
        {
            SCOPED_TRACE(mode);
            HeapRig r(65536);
            r.heap.SetFlags(flags);
            // The seed depends only on mode and flags, so a failing step comes up again on the
            // next run.
            Random_Seed(static_cast<std::uint32_t>(mode * 7 + static_cast<int>(flags)));
            std::vector<void*> live;
            for (int step = 0; step < 25000; ++step)
            {
                const int what = Random_Next() % 3;
                // With nothing live it must allocate, which also keeps the modulo below from
                // dividing by zero.
                if (what == 0 || live.empty())
                {
                    void* p = nullptr;
                    const std::uint32_t size = 1 + static_cast<std::uint32_t>(Random_Next() % 1024);
                    const std::uint32_t s = r.heap.Alloc(size, mode, &p);
                    ASSERT_TRUE(s == velt::kOk || s == velt::kHeapNoMemory);
                    if (p)
                    {
                        // Fills the whole requested size, so a payload that overlapped a header
                        // would make Validate fail in this step.
                        std::memset(p, 0x5A, size);
                        live.push_back(p);
                    }
                }
                else
                {
                    const std::size_t i = static_cast<std::size_t>(Random_Next()) % live.size();
                    if (what == 1)
                    {
                        ASSERT_EQ(r.heap.Free(live[i]), velt::kOk);
                        live.erase(live.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                    else
                    {
                        // Resize works in place and hands back no new pointer, so live[i] stays
                        // valid whether it succeeds or not.
                        const std::uint32_t s =
                            r.heap.Resize(live[i], 1 + static_cast<std::uint32_t>(Random_Next() % 1024));
                        ASSERT_TRUE(s == velt::kOk || s == velt::kHeapCannotGrow);
                    }
                }
                ASSERT_TRUE(r.heap.Validate()) << "step " << step;
            }
        }
}

TEST(VeltHeap, ABentHeaderFailsTheCallsThatMeetItWithoutHanging)
{
    // Overwrites one header word behind the heap's back, numbered as in HeaderWord.
    auto put = [](void* payload, int word, std::uint32_t v)
    { std::memcpy(static_cast<std::uint8_t*>(payload) - 16 + 4 * word, &v, 4); };
    {
        SCOPED_TRACE("a used block's self word");
        HeapRig r(1024);
        void* a = r.Alloc(64);
        void* b = r.Alloc(64);
        put(b, 3, 0x4444);
        EXPECT_EQ(r.heap.Free(b), velt::kHeapBadPointer);
        EXPECT_EQ(r.heap.Resize(b, 16), velt::kHeapBadPointer);
        EXPECT_EQ(r.heap.Free(a), velt::kHeapBadPointer) << "its neighbour is checked before a merge";
        put(b, 0, 0xFFFFFFF0u);
        EXPECT_EQ(r.heap.Free(b), velt::kHeapBadPointer);
        EXPECT_FALSE(r.heap.Validate());
    }
    for (std::uint32_t link : {0x12345679u, 0u})
    {
        SCOPED_TRACE(link ? "a free link into nowhere" : "a free link to itself");
        HeapRig r(1024);
        void* a = r.Alloc(64);
        void* b = r.Alloc(64);
        // Keeps b from merging with the free rest, so b stays a free block with a link of its own
        // to damage.
        r.Alloc(64);
        ASSERT_EQ(r.heap.Free(b), velt::kOk);
        // a's header and payload take 16 + 64 = 80 bytes, so a's self word + 80 is b's own; the 1
        // is part of a link's form. With base 0 that is 81.
        put(b, 1, link ? link : r.HeaderWord(a, 3) + 80 + 1);
        void* out = nullptr;
        // b holds only 64 bytes while the free rest of 768 would do, so the search goes on through
        // b's bent link. A link to itself would keep an unchecked search going round for ever.
        EXPECT_EQ(r.heap.Alloc(700, 1, &out), velt::kHeapBadPointer);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(r.heap.Alloc(700, 2, &out), velt::kHeapBadPointer);
        EXPECT_FALSE(r.heap.Validate());
    }
}

TEST(VeltHeap, OwnedObjectsAreAlignedAndFreedThroughTheirPrefix)
{
    alignas(16) static std::uint8_t pool[1024];
    CVELT_Heap heap;
    heap.Create(pool, sizeof pool, "Owned");
    void* a = heap.AllocOwned(40);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    const std::uint32_t before = heap.FreeBytes();
    // FreeOwned is given no heap and must find it from the prefix in front of the object.
    EXPECT_EQ(CVELT_Heap::FreeOwned(a), velt::kOk);
    EXPECT_GT(heap.FreeBytes(), before);
    std::uint8_t elsewhere[64] = {};
    EXPECT_EQ(CVELT_Heap::FreeOwned(elsewhere + 16), velt::kHeapBadPointer);
    EXPECT_EQ(heap.AllocOwned(4096), nullptr);
}
