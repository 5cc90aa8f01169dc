#include "Memory/BlockHeap.h"

#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr int kSlot = 3;

// A block heap in slot kSlot over a buffer of its own, destroyed with the fixture.
struct TestBlockHeap
{
    // The base is always 256 bytes past a 1024-byte boundary, so layouts that depend on large
    // alignments are the same on every run, whatever address the allocator returns.
    TestBlockHeap(std::uint32_t size, std::uint32_t a = 16, std::uint32_t a2 = 128, std::uint32_t x = 0)
        : size(size), storage(static_cast<std::uint8_t*>(std::aligned_alloc(1024, size + 1024))),
          buffer(storage + 256)
    {
        span = BLOCKHEAP_create(kSlot, "TEST", buffer, size, a, a2, x, false, false, true);
    }
    ~TestBlockHeap()
    {
        BLOCKHEAP_destroy(kSlot);
        std::free(storage);
    }
    std::uint32_t Offset(const void* p) const
    {
        return std::uint32_t(static_cast<const std::uint8_t*>(p) - buffer);
    }
    const BlockHeader* Header(const void* payload) const
    {
        return reinterpret_cast<const BlockHeader*>(static_cast<const std::uint8_t*>(payload) - 16);
    }
    std::vector<std::uint8_t> Snapshot() const { return {buffer, buffer + size}; }
    // Free blocks as (offset, span), low to high.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> FreeBlocks() const
    {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const BlockHeader* b = BLOCKHEAP_firstfree(kSlot); b; b = BLOCKHEAP_nextfree(kSlot, b))
            out.emplace_back(Offset(b), b->size);
        return out;
    }
    void* Alloc(std::int32_t n, std::uint32_t flags = 0) { return BLOCKHEAP_alloc("test", n, kSlot | flags); }

    std::uint32_t size;
    std::uint8_t* storage; // what was allocated
    std::uint8_t* buffer;  // the heap's base inside it
    std::uint32_t span;
};
} // namespace

TEST(BlockHeap, CreateLaysOutSentinelsAndTheFirstBlock)
{
    struct Case
    {
        std::uint32_t a, a2, x;
    };
    for (const Case c : {Case{16, 128, 0}, Case{32, 64, 16}, Case{16, 256, 32}})
    {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.a2 << " " << c.x);
        TestBlockHeap t(4096, c.a, c.a2, c.x);
        const BlockHeader* low = BLOCKHEAP_header(kSlot, 0);
        EXPECT_EQ(low->tag, kBlockTagSentinel);
        EXPECT_EQ(low->size, 108u);
        EXPECT_EQ(low->flags, kSlot | kBlockSentinelFlag);
        const std::uint32_t high = 4096 - c.x - 48;
        const BlockHeader* hi = BLOCKHEAP_header(kSlot, high);
        EXPECT_EQ(hi->tag, kBlockTagSentinel);
        EXPECT_EQ(hi->size, 0u);
        EXPECT_EQ(hi->flags, kSlot | kBlockSentinelFlag | kBlockFromTop);
        const std::uint32_t first = ((c.x + 172 + c.a2 - 1) / c.a2) * c.a2 - 16;
        const auto blocks = t.FreeBlocks();
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0].first, first);
        EXPECT_EQ(blocks[0].second, high - first);
        EXPECT_EQ(t.span, high - first);
        EXPECT_EQ(BLOCKHEAP_header(kSlot, first)->tag, kBlockTagFree);
        EXPECT_EQ(BLOCKHEAP_extra("test", kSlot), c.x);
    }
}

TEST(BlockHeap, CreateRefusesMemoryTooSmall)
{
    std::uint8_t* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(128, 256));
    EXPECT_EQ(BLOCKHEAP_create(kSlot, "TINY", buffer, 200, 16, 128, 0, false, false, false), 0u);
    EXPECT_EQ(BLOCKHEAP_base(kSlot), nullptr);
    EXPECT_EQ(BLOCKHEAP_create(kSlot, "ODD", buffer + 4, 250, 16, 16, 0, false, false, false), 0u);
    EXPECT_EQ(BLOCKHEAP_alloc("test", 1, kSlot), nullptr);
    std::free(buffer);
}

TEST(BlockHeap, SmallRequestsKeepTheirSize)
{
    TestBlockHeap t(4096);
    std::uint8_t* last = nullptr;
    for (std::int32_t n = 0; n <= 8; ++n)
    {
        SCOPED_TRACE(n);
        std::uint8_t* p = static_cast<std::uint8_t*>(t.Alloc(n));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(BLOCKHEAP_size(p), std::uint32_t(n));
        EXPECT_EQ(BLOCKHEAP_end(p), p + n);
        EXPECT_EQ(BLOCKHEAP_flags(p) & kBlockHeapIndexMask, std::uint32_t(kSlot));
        EXPECT_EQ(t.Header(p)->tag, kBlockTagAllocated);
        if (last)
        {
            EXPECT_GE(p - last, 8 + 16); // eight payload bytes and the next header
        }
        std::memset(p, 0xCD, 8);
        last = p;
    }
}

TEST(BlockHeap, PlacementByFlags)
{
    TestBlockHeap t(65536, 16, 256);
    // Holes of 1040, 528 and 1040 bytes between small live blocks, and the top filled.
    void* h1 = t.Alloc(1024);
    void* s1 = t.Alloc(16);
    void* h2 = t.Alloc(512);
    void* s2 = t.Alloc(16);
    void* h3 = t.Alloc(1024);
    void* s3 = t.Alloc(16);
    const auto before = t.FreeBlocks();
    ASSERT_EQ(before.size(), 1u);
    void* top = t.Alloc(std::int32_t(before[0].second - 32));
    ASSERT_TRUE(h1 && s1 && h2 && s2 && h3 && s3 && top);
    ASSERT_TRUE(t.FreeBlocks().empty());
    const std::uint32_t o1 = t.Offset(h1) - 16;
    const std::uint32_t o2 = t.Offset(h2) - 16;
    const std::uint32_t o3 = t.Offset(h3) - 16;
    BLOCKHEAP_free(h1);
    BLOCKHEAP_free(h2);
    BLOCKHEAP_free(h3);
    const auto holes = t.FreeBlocks();
    ASSERT_EQ(holes.size(), 3u);
    ASSERT_EQ(holes[0].second, holes[2].second);

    struct Case
    {
        const char* what;
        std::int32_t size;
        std::uint32_t flags;
        std::uint32_t payload; // expected offset
    };
    const Case cases[] = {
        {"lowest fit, at its bottom", 100, 0, o1 + 16},
        {"lowest fit that holds it", 600, 0, o1 + 16},
        {"highest fit, at its top", 100, kBlockFromTop, (holes[2].first + holes[2].second - 100) & ~15u},
        {"largest span, first met from the bottom", 100, kBlockLargest, o1 + 16},
        {"largest span, first met from the top", 100, kBlockLargest | kBlockFromTop,
         (holes[2].first + holes[2].second - 100) & ~15u},
        {"too large for every hole", 1100, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        void* p = t.Alloc(c.size, c.flags);
        if (c.payload == 0)
        {
            EXPECT_EQ(p, nullptr);
            continue;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(t.Offset(p), c.payload);
        EXPECT_TRUE(BLOCKHEAP_free(p));
        EXPECT_EQ(t.FreeBlocks(), holes);
    }
    (void)o2;
    (void)o3;

    // The second alignment: a payload on a 256-byte boundary.
    void* aligned = t.Alloc(10, kBlockAlign2);
    ASSERT_NE(aligned, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 256, 0u);
    EXPECT_TRUE(BLOCKHEAP_free(aligned));
    EXPECT_EQ(t.FreeBlocks(), holes);
}

TEST(BlockHeap, SplitOnlyBeyondTheMargin)
{
    // With alignment 16 a remainder of up to 15 + 48 bytes stays with the block.
    struct Case
    {
        std::int32_t lessThanSpan;
        std::size_t freeBlocks;
    };
    for (const Case c : {Case{31 + 63, 0}, Case{31 + 64, 1}})
    {
        SCOPED_TRACE(c.lessThanSpan);
        TestBlockHeap t(4096);
        void* p = t.Alloc(std::int32_t(t.span) - c.lessThanSpan);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(t.FreeBlocks().size(), c.freeBlocks);
        EXPECT_TRUE(BLOCKHEAP_free(p));
        EXPECT_EQ(t.FreeBlocks().size(), 1u);
        EXPECT_EQ(t.FreeBlocks()[0].second, t.span);
    }
}

TEST(BlockHeap, ReleasingEverythingInAnyOrderRestoresTheFirstBlock)
{
    const std::uint32_t flagChoices[] = {0, kBlockFromTop, kBlockAlign2, kBlockLargest};
    for (unsigned seed = 1; seed <= 5; ++seed)
    {
        for (int count : {1, 3, 20, 150})
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " count " << count);
            TestBlockHeap t(1 << 18);
            const auto fresh = t.FreeBlocks();
            std::mt19937 rng(seed);
            std::vector<void*> blocks;
            for (int i = 0; i < count; ++i)
            {
                void* p = t.Alloc(std::int32_t(rng() % 700), flagChoices[rng() % 4]);
                ASSERT_NE(p, nullptr);
                blocks.push_back(p);
            }
            std::shuffle(blocks.begin(), blocks.end(), rng);
            for (void* p : blocks)
                ASSERT_TRUE(BLOCKHEAP_free(p));
            EXPECT_EQ(t.FreeBlocks(), fresh);
        }
    }
}

TEST(BlockHeap, GapsLeftBelowABlockAreReclaimedOnRelease)
{
    struct Case
    {
        const char* what;
        std::uint32_t flags;
        std::uint32_t alignment;
        std::int32_t lessThanSpan; // request = first span - this
    };
    const Case cases[] = {
        {"from the top, whole first block", kBlockFromTop, 0, 40},
        {"large alignment at the bottom", 0, 1024, 1100},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TestBlockHeap t(8192);
        const auto fresh = t.FreeBlocks();
        void* p = BLOCKHEAP_allocaligned("test", std::int32_t(t.span) - c.lessThanSpan, c.alignment, 0,
                                         kSlot | c.flags);
        ASSERT_NE(p, nullptr);
        EXPECT_GT(t.Offset(p) - 16, fresh[0].first); // placed above the first block's start
        EXPECT_TRUE(BLOCKHEAP_free(p));
        EXPECT_EQ(t.FreeBlocks(), fresh);
    }
}

TEST(BlockHeap, ReleaseOfNoLiveBlockIsRefused)
{
    TestBlockHeap t(4096);
    void* a = t.Alloc(100);
    void* b = t.Alloc(100);
    EXPECT_TRUE(BLOCKHEAP_free(b));
    std::uint8_t foreign[64] = {};
    BlockHeader fake = {kBlockTagAllocated, kSlot, 16, 0, 0};
    std::memcpy(foreign + 16, &fake, sizeof(fake));

    struct Case
    {
        const char* what;
        void* p;
        bool result;
    };
    const Case cases[] = {
        {"null", nullptr, true},
        {"a foreign pointer", foreign + 32, false},
        {"released twice", b, false},
        {"inside a block", static_cast<std::uint8_t*>(a) + 32, false},
        {"the heap record", t.buffer + 16, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = t.Snapshot();
        EXPECT_EQ(BLOCKHEAP_free(c.p), c.result);
        EXPECT_EQ(t.Snapshot(), before);
        if (c.p)
        {
            EXPECT_EQ(BLOCKHEAP_shrink(c.p, 8), nullptr);
        }
        EXPECT_EQ(t.Snapshot(), before);
    }
    // A payload whose heap slot has been emptied.
    BLOCKHEAP_destroy(kSlot);
    EXPECT_FALSE(BLOCKHEAP_free(a));
}

TEST(BlockHeap, Shrink)
{
    {
        SCOPED_TRACE("-1 grows over the following free block");
        TestBlockHeap t(4096);
        void* p = t.Alloc(100);
        const std::uint32_t payloadSpan = t.span - 16;
        EXPECT_EQ(BLOCKHEAP_shrink(p, -1), p);
        EXPECT_EQ(BLOCKHEAP_size(p), payloadSpan);
        EXPECT_TRUE(t.FreeBlocks().empty());
        EXPECT_TRUE(BLOCKHEAP_free(p));
        EXPECT_EQ(t.FreeBlocks().size(), 1u);
    }
    struct Case
    {
        const char* what;
        std::int32_t tail; // bytes left behind the new size
        std::size_t freed;
    };
    for (const Case& c : {Case{"a tail of 768 stays", 768, 0}, Case{"a tail of 784 is freed", 784, 1}})
    {
        SCOPED_TRACE(c.what);
        TestBlockHeap t(8192);
        void* p = t.Alloc(2000);
        void* fence = t.Alloc(16); // keeps the block's neighbour allocated
        const BlockHeader* h = t.Header(p);
        const std::int32_t payloadSpan = std::int32_t(h->next - t.Offset(h) - 16);
        const std::size_t freeBefore = t.FreeBlocks().size();
        EXPECT_EQ(BLOCKHEAP_shrink(p, payloadSpan - c.tail), p);
        EXPECT_EQ(BLOCKHEAP_size(p), std::uint32_t(payloadSpan - c.tail));
        EXPECT_EQ(t.FreeBlocks().size(), freeBefore + c.freed);
        EXPECT_TRUE(BLOCKHEAP_free(fence));
        EXPECT_TRUE(BLOCKHEAP_free(p));
        EXPECT_EQ(t.FreeBlocks().size(), 1u);
    }
    {
        SCOPED_TRACE("to 3 bytes");
        TestBlockHeap t(8192);
        void* p = t.Alloc(2000);
        void* fence = t.Alloc(16);
        EXPECT_EQ(BLOCKHEAP_shrink(p, 3), p);
        EXPECT_EQ(BLOCKHEAP_size(p), 3u);
        const BlockHeader* h = t.Header(p);
        EXPECT_EQ(h->next - t.Offset(h), 32u); // header and eight payload bytes, aligned
        EXPECT_EQ(BLOCKHEAP_shrink(p, -5), p); // below -1: unchanged
        EXPECT_EQ(BLOCKHEAP_size(p), 3u);
        BLOCKHEAP_free(fence);
        BLOCKHEAP_free(p);
        EXPECT_EQ(t.FreeBlocks().size(), 1u);
    }
}

TEST(BlockHeap, OneRecordInTwoSlotsIsDestroyedOnce)
{
    CoreGeneralAllocatorSpy spy;
    void* block = GeneralAlloc(4096);
    ASSERT_NE(BLOCKHEAP_create(5, "SHARED", block, 4096, 16, 16, 0, false, false, true), 0u);
    ASSERT_TRUE(BLOCKHEAP_setownedblock(5, block));
    ASSERT_TRUE(BLOCKHEAP_share(9, 5));
    void* p = BLOCKHEAP_alloc("test", 10, 9);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(BLOCKHEAP_free(p));
    BLOCKHEAP_destroyall();
    EXPECT_EQ(spy.releases, 1);
    EXPECT_EQ(BLOCKHEAP_base(5), nullptr);
    EXPECT_EQ(BLOCKHEAP_base(9), nullptr);
    EXPECT_FALSE(BLOCKHEAP_destroy(5));
}

TEST(BlockHeap, NegativeAndHugeSizesGiveNull)
{
    TestBlockHeap t(4096);
    for (std::int32_t n : {-1, INT_MIN, INT_MAX, 0x7FFFFFF0, 4096})
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(t.Alloc(n), nullptr);
    }
    EXPECT_EQ(t.FreeBlocks().size(), 1u);
    EXPECT_EQ(BLOCKHEAP_alloc("test", 16, 17), nullptr); // an empty slot
}

namespace
{
int g_hookCalls[4];
BlockHeapRequest g_lastRequest;
void* g_reserve = nullptr;
int g_oomCalls = 0;
std::int32_t g_oomSize = 0;

void CountHook(int i, const BlockHeapRequest* r)
{
    ++g_hookCalls[i];
    g_lastRequest = *r;
}

int ReleaseReserve(int tag, std::int32_t size, std::uint32_t)
{
    ++g_oomCalls;
    g_oomSize = size;
    if (tag != 0 || !g_reserve)
        return 0;
    BLOCKHEAP_free(g_reserve);
    g_reserve = nullptr;
    return 1;
}
} // namespace

TEST(BlockHeap, RequestHooksAndTheOutOfMemoryHook)
{
    TestBlockHeap t(4096);
    std::fill(std::begin(g_hookCalls), std::end(g_hookCalls), 0);
    BLOCKHEAP_sethooks(
        kSlot, [](const BlockHeapRequest* r) { CountHook(0, r); },
        [](const BlockHeapRequest* r) { CountHook(1, r); },
        [](const BlockHeapRequest* r) { CountHook(2, r); },
        [](const BlockHeapRequest* r) { CountHook(3, r); });
    void* p = t.Alloc(40);
    EXPECT_EQ(g_hookCalls[0], 1);
    EXPECT_EQ(g_hookCalls[1], 1);
    EXPECT_EQ(g_lastRequest.size, 40);
    EXPECT_EQ(g_lastRequest.result, p);
    BLOCKHEAP_free(p);
    EXPECT_EQ(g_hookCalls[2], 1);
    EXPECT_EQ(g_hookCalls[3], 1);
    EXPECT_EQ(g_lastRequest.result, p);
    BLOCKHEAP_sethooks(kSlot, nullptr, nullptr, nullptr, nullptr);

    // The hook frees a reserve and asks for another search.
    g_reserve = t.Alloc(3000);
    g_oomCalls = 0;
    BLOCKHEAP_setoutofmemory(&ReleaseReserve);
    void* big = t.Alloc(2000);
    EXPECT_NE(big, nullptr);
    EXPECT_EQ(g_oomCalls, 1);
    EXPECT_EQ(g_oomSize, 2000);
    EXPECT_EQ(t.Alloc(3500), nullptr); // the hook has nothing left to give
    EXPECT_EQ(g_oomCalls, 2);
    BLOCKHEAP_setoutofmemory(nullptr);
    BLOCKHEAP_free(big);
}
