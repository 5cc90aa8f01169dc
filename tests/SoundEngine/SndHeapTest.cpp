/*
 * Checks an allocator that hands out 16-byte steps from one block of memory supplied by the
 * caller. The calls take no heap argument, so they work on the block initialised last, and each
 * test begins by building its own. The bookkeeping lies inside that same block, which lets the
 * tests read the header or compare all the bytes.
 */
#include "SoundEngine/SndHeap.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct Heap
{
    alignas(16) std::vector<uint8_t> block;
    explicit Heap(uint32_t size) : block(size) { SNDHEAP_init(block.data(), size); }
    const SNDHEAPHEADER& header() const { return *reinterpret_cast<const SNDHEAPHEADER*>(block.data()); }
    uint8_t* base() { return block.data() + header().dataBase; }
};

} // namespace

TEST(SndHeap, HeaderAndRoundingToSixteen)
{
    Heap h(4096);
    EXPECT_EQ(h.header().size, 4096u);
    EXPECT_EQ(h.header().limit, 4096u - 47);
    EXPECT_EQ(h.header().count, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(h.base()) % 16, 0u);
    uint8_t* a = static_cast<uint8_t*>(SNDHEAP_alloc(1));
    uint8_t* b = static_cast<uint8_t*>(SNDHEAP_alloc(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(b - a, 16);
    // The header counts blocks downwards, while SNDHEAP_blockcount gives the positive number.
    EXPECT_EQ(h.header().count, -2);
    // Each block costs 8 bytes of descriptor, so two of them lower the limit by 16.
    EXPECT_EQ(h.header().limit, 4096u - 47 - 16);
}

TEST(SndHeap, FirstFitReusesGapsInOffsetOrder)
{
    Heap h(4096);
    uint8_t* a = static_cast<uint8_t*>(SNDHEAP_alloc(16));
    uint8_t* b = static_cast<uint8_t*>(SNDHEAP_alloc(32));
    uint8_t* c = static_cast<uint8_t*>(SNDHEAP_alloc(16));
    ASSERT_TRUE(a && b && c);
    SNDHEAP_free(b);
    EXPECT_EQ(SNDHEAP_alloc(16), b);
    // The gap of 32 has 16 bytes left after the previous call, too few for 48, so this block goes
    // behind c.
    EXPECT_EQ(SNDHEAP_alloc(48), c + 16);
    EXPECT_EQ(SNDHEAP_blockcount(), 4);
}

TEST(SndHeap, UnknownOutsideAndRepeatedFreesChangeNothing)
{
    Heap h(4096);
    uint8_t* a = static_cast<uint8_t*>(SNDHEAP_alloc(64));
    SNDHEAP_alloc(64);
    // Comparing the whole block covers header and descriptors as well as the data.
    const std::vector<uint8_t> before = h.block;
    int outside = 0;
    SNDHEAP_free(a + 16);   // inside a block, not its start
    SNDHEAP_free(&outside); // not in the heap at all
    SNDHEAP_free(nullptr);
    EXPECT_EQ(h.block, before);
    SNDHEAP_free(a);
    const std::vector<uint8_t> freed = h.block;
    SNDHEAP_free(a);
    EXPECT_EQ(h.block, freed);
    EXPECT_EQ(SNDHEAP_blockcount(), 1);
}

TEST(SndHeap, FullAndTinyBlocksGiveNull)
{
    Heap h(256);
    int n = 0;
    while (SNDHEAP_alloc(16))
        ++n;
    // Every block and its descriptor fit between the data base and the block end.
    EXPECT_GT(n, 0);
    EXPECT_LE(h.header().dataBase + n * 16u + n * 8u, 256u);
    EXPECT_EQ(SNDHEAP_peakpercent(), static_cast<int32_t>((256u - h.header().lowWater) * 100 / 256));
    for (uint32_t size : {0u, 8u, 24u, 40u})
    {
        SCOPED_TRACE(size);
        std::vector<uint8_t> tiny(size + 1);
        // This moves the allocator to the tiny block; size 0 comes with a null pointer.
        SNDHEAP_init(size ? tiny.data() : nullptr, size);
        EXPECT_EQ(SNDHEAP_alloc(1), nullptr);
        EXPECT_EQ(SNDHEAP_blockcount(), 0);
    }
}

TEST(SndHeap, ArmedFailureHitsTheNthAllocationOnce)
{
    Heap h(4096);
    SNDHEAP_failnth(2);
    EXPECT_FALSE(SNDHEAP_failfired());
    EXPECT_NE(SNDHEAP_alloc(16), nullptr);
    EXPECT_FALSE(SNDHEAP_failfired());
    EXPECT_EQ(SNDHEAP_alloc(16), nullptr);
    EXPECT_TRUE(SNDHEAP_failfired());
    EXPECT_EQ(SNDHEAP_blockcount(), 1) << "the failed allocation takes nothing";
    EXPECT_NE(SNDHEAP_calloc(16), nullptr) << "disarmed once fired";
    SNDHEAP_failnth(1);
    // Arming and disarming with no allocation between them must leave nothing pending, and the
    // fired flag from before is cleared.
    SNDHEAP_failnth(0);
    EXPECT_FALSE(SNDHEAP_failfired());
    EXPECT_NE(SNDHEAP_alloc(16), nullptr) << "0 turns the hook off";
    EXPECT_NE(SNDHEAP_allocin(h.block.data(), 16), nullptr);
}
