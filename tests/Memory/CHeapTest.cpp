#include "Memory/CHeap.h"

#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr std::uint32_t kSize = 8192;

// A heap created over a 128-byte aligned buffer of its own.
struct TestHeap
{
    explicit TestHeap(std::uint32_t size = kSize, std::uint32_t alignment = 16)
        : buffer(static_cast<std::uint8_t*>(std::aligned_alloc(128, size)))
    {
        heap.SetAlignment(alignment);
        heap.Create("TEST", size, buffer);
    }
    ~TestHeap()
    {
        heap.Close();
        std::free(buffer);
    }
    std::uint8_t* buffer;
    CHeap heap;
};

const HeapBlockHeader* HeaderOf(const void* p)
{
    return reinterpret_cast<const HeapBlockHeader*>(static_cast<const std::uint8_t*>(p) - 16);
}

// Walks the free list: ascending, never two adjacent blocks, and free + used = S - 64.
void ExpectSound(const CHeap& heap)
{
    const std::uint32_t tail = heap.GetSize() - 16;
    std::uint32_t at = heap.HeaderAt(32)->next;
    std::uint32_t prevEnd = 0;
    std::uint64_t free = 0;
    while (at != tail)
    {
        const HeapBlockHeader* h = heap.HeaderAt(at);
        ASSERT_NE(h, nullptr);
        EXPECT_NE(at, prevEnd) << "adjacent free blocks";
        EXPECT_GT(at, prevEnd);
        prevEnd = at + h->size;
        free += h->size;
        at = h->next;
    }
    EXPECT_EQ(free + heap.GetStats().used, heap.GetSize() - 64u);
}
} // namespace

TEST(Heap, FreshLayout)
{
    TestHeap t;
    const CHeap& h = t.heap;
    for (std::uint32_t off : {0u, 16u, 32u, kSize - 16})
    {
        SCOPED_TRACE(off);
        EXPECT_EQ(h.HeaderAt(off)->magic, kHeapMagicLive);
        EXPECT_EQ(h.HeaderAt(off)->size, 0u);
    }
    EXPECT_EQ(h.HeaderAt(0)->prev, kHeapNoLink);
    EXPECT_EQ(h.HeaderAt(0)->next, 16u);
    EXPECT_EQ(h.HeaderAt(kSize - 16)->next, kHeapNoLink);
    EXPECT_EQ(h.HeaderAt(32)->next, 48u);
    EXPECT_EQ(h.HeaderAt(48)->size, kSize - 64);
    EXPECT_EQ(h.CountFreeBlocks(), 1u);
    EXPECT_EQ(h.GetStats().used, 0u);
}

TEST(Heap, ZeroByteRequestsTakeOneAlignedBlock)
{
    struct Case
    {
        std::uint32_t alignment;
        std::uint32_t block;
    };
    for (const Case c : {Case{16, 16}, Case{32, 32}})
    {
        SCOPED_TRACE(c.alignment);
        TestHeap t(kSize, c.alignment);
        void* a = t.heap.Alloc(0, "test", 1);
        void* b = t.heap.Alloc(0, "test", 2);
        ASSERT_TRUE(a && b);
        EXPECT_NE(a, b);
        EXPECT_EQ(HeaderOf(a)->size, c.block);
        EXPECT_EQ(HeaderOf(b)->size, c.block);
        EXPECT_EQ(t.heap.GetStats().used, 2 * c.block);
        EXPECT_EQ((static_cast<std::uint8_t*>(a) - t.buffer) % c.alignment, 0);
    }
}

TEST(Heap, SuccessiveAllocationsComeFromTheTopDown)
{
    TestHeap t;
    std::uint8_t* last = t.buffer + kSize - 16; // the free-list tail sentinel
    for (std::uint32_t size : {1u, 100u, 16u, 0u, 250u})
    {
        std::uint8_t* p = static_cast<std::uint8_t*>(t.heap.Alloc(size, "test", 3));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p - 16 + HeaderOf(p)->size, last) << size;
        last = p - 16;
    }
    // The used list holds the newest block first.
    EXPECT_EQ(t.heap.HeaderAt(0)->next, std::uint32_t(last - t.buffer));
}

TEST(Heap, SmallRemainderIsHandedOutWhole)
{
    // The free block is S - 64 = 8128 bytes.
    struct Case
    {
        std::uint32_t request;
        std::uint32_t used;
        std::uint32_t freeBlocks;
    };
    const Case cases[] = {
        {8128 - 16 - 16, 8128, 0}, // remainder 16: whole block
        {8128 - 16, 8128, 0},      // exact fit
        {8128 - 32 - 16, 8096, 1}, // remainder 32: split
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.request);
        TestHeap t;
        void* p = t.heap.Alloc(c.request, "test", 4);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(t.heap.GetStats().used, c.used);
        EXPECT_EQ(HeaderOf(p)->size, c.used);
        EXPECT_EQ(t.heap.CountFreeBlocks(), c.freeBlocks);
        t.heap.Free(p, "test", 5);
        EXPECT_EQ(t.heap.CountFreeBlocks(), 1u);
        EXPECT_EQ(t.heap.LargestFreeBlock(), kSize - 64);
    }
}

TEST(Heap, ReleaseMergesWithEveryFreeNeighbour)
{
    // Four blocks b[0] (highest) .. b[3] (lowest); the target b[1] or b[2] is released last.
    struct Case
    {
        const char* what;
        std::vector<int> first; // released before the target
        int target;
        std::uint32_t freeBlocks; // afterwards, counting the low remainder
    };
    const Case cases[] = {
        {"neither neighbour free", {}, 1, 2},
        {"upper neighbour free", {0}, 1, 2},
        {"lower neighbour free", {2}, 1, 2},
        {"both neighbours free", {0, 2}, 1, 2},
        {"lower neighbour adjoins the low remainder", {3}, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestHeap t;
        void* b[4];
        for (void*& p : b)
            p = t.heap.Alloc(64, "test", 6);
        for (int i : c.first)
            t.heap.Free(b[i], "test", 7);
        t.heap.Free(b[c.target], "test", 8);
        ExpectSound(t.heap);
        EXPECT_EQ(t.heap.CountFreeBlocks(), c.freeBlocks);
    }
}

TEST(Heap, ReleasingEverythingInAnyOrderRestoresOneBlock)
{
    for (unsigned seed = 1; seed <= 6; ++seed)
    {
        for (int count : {1, 2, 7, 40, 120})
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " count " << count);
            TestHeap t(65536, seed % 2 ? 16 : 32);
            std::mt19937 rng(seed);
            std::vector<void*> blocks;
            for (int i = 0; i < count; ++i)
            {
                void* p = t.heap.Alloc(rng() % 300, "test", 9);
                ASSERT_NE(p, nullptr);
                blocks.push_back(p);
            }
            std::shuffle(blocks.begin(), blocks.end(), rng);
            for (void* p : blocks)
            {
                t.heap.Free(p, "test", 10);
                ExpectSound(t.heap);
            }
            EXPECT_EQ(t.heap.CountFreeBlocks(), 1u);
            EXPECT_EQ(t.heap.LargestFreeBlock(), 65536u - 64);
            EXPECT_EQ(t.heap.GetStats().used, 0u);
            EXPECT_EQ(t.heap.GetStats().freeCount, std::uint32_t(count));
        }
    }
}

TEST(Heap, ReleaseOfNoLiveBlockIsRefusedAndChangesNothing)
{
    TestHeap t;
    void* a = t.heap.Alloc(64, "test", 11);
    void* b = t.heap.Alloc(64, "test", 12);
    t.heap.Free(b, "test", 13);
    std::uint8_t outside[64] = {};
    std::memcpy(outside + 16, "BMEM", 4); // even a plausible header outside is refused

    struct Case
    {
        const char* what;
        void* p;
        bool reported;
    };
    const Case cases[] = {
        {"null", nullptr, false},
        {"outside the heap", outside + 32, true},
        {"inside a block", static_cast<std::uint8_t*>(a) + 16, true},
        {"released twice", b, true},
        {"a header that is a sentinel", t.buffer + 48, true},
        {"the free block", t.buffer + 64, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> before(t.buffer, t.buffer + kSize);
        const HeapStats stats = t.heap.GetStats();
        CoreHeapLogCapture log;
        t.heap.Free(c.p, "test", 14);
        EXPECT_EQ(std::vector<std::uint8_t>(t.buffer, t.buffer + kSize), before);
        EXPECT_EQ(t.heap.GetStats().freeCount, stats.freeCount);
        EXPECT_EQ(t.heap.GetStats().used, stats.used);
        if (c.reported)
        {
            char want[128];
            std::snprintf(want, sizeof(want),
                          "FREE FAILED free block 0x%08X not inserted into free list (FILE:test, line:14)\n",
                          HeapManager::AddressOffset(c.p));
            EXPECT_EQ(log.lines, std::vector<std::string>{want});
        }
        else
            EXPECT_TRUE(log.lines.empty());
    }
    t.heap.Free(a, "test", 15);
    EXPECT_EQ(t.heap.CountFreeBlocks(), 1u);
}

TEST(Heap, FailedAllocationReportsAndReturnsNull)
{
    struct Case
    {
        const char* what;
        std::uint32_t request;
        const char* message;
    };
    const Case cases[] = {
        {"size that wraps in 32 bits", 0xFFFFFFF0u, "ALLOCATION FAILED -1 (FILE:big.cpp, LINE:7)\n"},
        {"larger than any free block", kSize, "ALLOCATION FAILED 8208 (FILE:big.cpp, LINE:7)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestHeap t;
        void* keep = t.heap.Alloc(1000, "test", 1);
        CoreHeapLogCapture log;
        EXPECT_EQ(t.heap.Alloc(c.request, "big.cpp", 7), nullptr);
        const std::vector<std::string> want = {c.message, "LARGEST FREE BLOCK\t7104\n",
                                               "TOTAL FREE MEMORY\t7104\n"};
        EXPECT_EQ(log.lines, want);
        EXPECT_EQ(t.heap.GetStats().used, 1024u);
        t.heap.Free(keep, "test", 2);
    }
}

TEST(Heap, OpenOnItsOwnBlock)
{
    CoreGeneralAllocatorSpy spy;
    CHeap heap;
    ASSERT_TRUE(heap.OpenNamed(4000, "OWN"));
    EXPECT_EQ(heap.GetSize(), 4000u);
    EXPECT_EQ(spy.requests, std::vector<std::size_t>{4000 + 15});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap.GetBase()) % 16, 0u);
    void* p = heap.Alloc(10, "test", 1);
    EXPECT_NE(p, nullptr);
    {
        CoreHeapLogCapture log;
        EXPECT_FALSE(heap.OpenNamed(8000, "OWN"));
        EXPECT_EQ(log.lines, std::vector<std::string>{"CHeap::Open : OWN already open"});
        EXPECT_EQ(heap.GetSize(), 4000u);
        EXPECT_EQ(heap.GetStats().used, 32u);
    }
    heap.Close();
    EXPECT_EQ(spy.releases, 1);
    EXPECT_FALSE(heap.IsCreated());
}

TEST(Heap, OpenWithTheGeneralAllocatorFailing)
{
    CoreGeneralAllocatorSpy spy;
    spy.fail = true;
    CHeap heap;
    CoreHeapLogCapture log;
    EXPECT_FALSE(heap.OpenNamed(5000, "NOPE"));
    ASSERT_GE(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "HEAP Allocation FAILED for NOPE (size=5K)!! \n");
    EXPECT_TRUE(log.Contains("| Heap                   | Size     | Used     | Address         |\n"));
    EXPECT_FALSE(heap.IsCreated());
    EXPECT_EQ(heap.Alloc(1, "test", 2), nullptr);
}

TEST(Heap, UncreatedAndClosedHeapsRefuseEverything)
{
    std::uint8_t* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(128, 1024));
    std::memset(buffer, 0xAB, 1024);
    CHeap never;
    CHeap closed;
    closed.Create("CLOSED", 1024, buffer);
    void* live = closed.Alloc(16, "test", 1);
    closed.Close();
    const std::vector<std::uint8_t> before(buffer, buffer + 1024);
    CHeap tiny; // too small for the sentinels and a block
    tiny.Create("TINY", 64, buffer);

    for (CHeap* heap : {&never, &closed, &tiny})
    {
        SCOPED_TRACE(heap->GetName());
        CoreHeapLogCapture log;
        EXPECT_EQ(heap->Alloc(16, "late.cpp", 3), nullptr);
        heap->Free(live, "late.cpp", 4);
        ASSERT_EQ(log.lines.size(), 2u);
        EXPECT_EQ(log.lines[0], "ALLOCATION FAILED 32 (FILE:late.cpp, LINE:3)\n");
        EXPECT_EQ(log.lines[1].rfind("FREE FAILED free block 0x", 0), 0u);
        EXPECT_NE(log.lines[1].find("(FILE:late.cpp, line:4)"), std::string::npos);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 1024), before);
    std::free(buffer);
}

TEST(Heap, NestedAllocationFromTheLogIsReportedNotDeadlocked)
{
    TestHeap t(1024);
    static CHeap* heap = nullptr;
    static void* nested = nullptr;
    heap = &t.heap;
    nested = nullptr;
    CoreHeapLogCapture log;
    log.onText = [](CoreHeapLogCapture*, const char* text)
    {
        if (std::strncmp(text, "ALLOCATION FAILED", 17) == 0 && !nested)
            nested = heap->Alloc(16, "nested", 1);
    };
    EXPECT_TRUE(t.heap.IsBusy() == false);
    EXPECT_EQ(t.heap.Alloc(4096, "outer", 2), nullptr);
    EXPECT_NE(nested, nullptr);
    EXPECT_TRUE(log.Contains("CHeap::Alloc - WARNING Already in Alloc (not REENTRANT!)\n"));
    EXPECT_FALSE(t.heap.IsBusy());
    t.heap.Free(nested, "nested", 3);
    EXPECT_EQ(t.heap.GetStats().used, 0u);

    // The same for a release reported from inside a refused release.
    static void* pending = nullptr;
    pending = t.heap.Alloc(16, "pending", 4);
    log.lines.clear();
    log.onText = [](CoreHeapLogCapture*, const char* text)
    {
        if (std::strncmp(text, "FREE FAILED", 11) == 0 && pending)
        {
            void* p = pending;
            pending = nullptr;
            heap->Free(p, "nested", 5);
        }
    };
    int outside = 0;
    t.heap.Free(&outside, "outer", 6);
    EXPECT_TRUE(log.Contains("CHeap::Free - WARNING Already in Free (not REENTRANT!)\n"));
    EXPECT_EQ(t.heap.GetStats().used, 0u);
    EXPECT_FALSE(t.heap.IsBusy());
}
