/*
 * Tests the memory layer of the animation library over a counting allocator: the growable arrays,
 * the region heap with its free list, and the table of exit functions. The fixture binds the
 * allocator with a region size of 0, and a test that examines the heap asks for a region of an
 * exact size, so that offsets and headers can be worked out by hand. Teardown empties the heap and
 * the exit table before it unbinds the allocator, and then no allocation may be left alive.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImP.h"
#include "GameUpdate/Animation/Common/Memory/MainHeapImplementation.h"
#include "GameUpdate/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{

// The library's allocator slots bound to a counting IMemory for one test; the heap and the exit
// table are reset when it ends.
class AnimMemoryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        AnimSys_SetAllocator(&memory);
        AnimSys_SetRegion(&memory, 0);
    }
    void TearDown() override
    {
        // The order matters: the heap and the exit functions can still hand memory back, so they
        // go while the allocator is bound, and the live count is read last.
        MainHeapImplementation::Release();
        while (AnimSys_ExitFunctionCount() != 0)
            AnimSys_RunExitFunctions();
        AnimSys_SetAllocator(nullptr);
        AnimSys_SetRegion(nullptr, 0);
        EXPECT_EQ(memory.Live(), 0u);
    }
    // The heap over a fresh region of `bytes`.
    MainHeapImplementation& Heap(std::uint32_t bytes)
    {
        // The old heap has to go first, or Get would not build a new one over the region set here.
        MainHeapImplementation::Release();
        AnimSys_SetRegion(&memory, bytes);
        return MainHeapImplementation::Get();
    }
    std::uint32_t Offset(MainHeapImplementation& h, void* p)
    {
        // The result counts from the region start to the user pointer, which lies 4 bytes behind
        // the block start when there is no padding.
        return static_cast<std::uint32_t>(static_cast<std::uint8_t*>(p) - h.regionBase);
    }
    std::uint32_t HeaderOf(void* p)
    {
        // The word before the user pointer holds twice the block size, which leaves bit 0 free to
        // mark a padded block. A 24-byte block without padding therefore reads 48.
        std::uint32_t v;
        std::memcpy(&v, static_cast<std::uint8_t*>(p) - 4, 4);
        return v;
    }

    CoreCountingMemory memory;
    AnimPrintCapture print;
};

TEST_F(AnimMemoryFixture, FlexArrayGrowsByItsStepKeepingOrder)
{
    // With a step of 10 the first ten elements fill the capacity exactly, and the eleventh forces
    // the growth to 20.
    FlexArrayImD<int> a(10);
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(a.Add(i));
    EXPECT_EQ(a.capacity, 10u);
    ASSERT_TRUE(a.Add(10));
    EXPECT_EQ(a.capacity, 20u);
    EXPECT_EQ(a.count, 11u);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(a[i], i);
    // The header in front of the elements holds the capacity.
    std::uint32_t header;
    std::memcpy(&header, reinterpret_cast<std::uint8_t*>(a.data) - 16, 4);
    EXPECT_EQ(header, 20u);

    // Shrinking below the count keeps the first elements.
    ASSERT_TRUE(a.Grow("test", 4));
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.capacity, 4u);
    EXPECT_EQ(a[3], 3);
}

TEST_F(AnimMemoryFixture, BorrowedFlexArrayIsNeverFreedOrGrown)
{
    int file[3] = {7, 8, 9};
    const std::size_t frees = memory.frees.size();
    {
        // The inner scope ends the array's life before the frees are compared, so a destructor
        // that freed the borrowed block would show.
        FlexArrayImD<int> a;
        a.Borrow(file, 3);
        EXPECT_FALSE(a.Add(1));
        // Grow answers true for a borrowed array although data still points to the caller's block,
        // so true alone does not mean that there is room for ten.
        EXPECT_TRUE(a.Grow("test", 10));
        EXPECT_EQ(a.data, file);
    }
    EXPECT_EQ(memory.frees.size(), frees);
    EXPECT_EQ(file[2], 9);
}

TEST_F(AnimMemoryFixture, FlexArrayMovesNonTrivialElements)
{
    // The step of 1 makes the second Add reallocate, and a unique_ptr cannot be copied, so the
    // first element has to be moved across.
    FlexArrayImD<std::unique_ptr<std::string>> a(1);
    ASSERT_TRUE(a.Add(std::make_unique<std::string>("one")));
    ASSERT_TRUE(a.Add(std::make_unique<std::string>("two")));
    EXPECT_EQ(*a[0], "one");
    EXPECT_EQ(*a[1], "two");
}

TEST_F(AnimMemoryFixture, FlexArrayOfPointersOwnsItsElements)
{
    FlexArrayImP<std::string> a(2);
    std::string s = "copy";
    // Add returns the index of the new element. Null still adds one, here an empty string, and the
    // third element takes the capacity from 2 to 4.
    EXPECT_EQ(a.Add(&s, false), 0);
    EXPECT_EQ(a.Add(nullptr, false), 1);
    EXPECT_EQ(a.Add(nullptr, false), 2);
    EXPECT_EQ(a.capacity, 4u);
    EXPECT_EQ(*a[0], "copy");
    EXPECT_TRUE(a[1]->empty());
    a.Clear(false);
    EXPECT_EQ(a.count, 0u);
}

TEST_F(AnimMemoryFixture, FailedGrowthChangesNothing)
{
    FlexArrayImD<int> a(2);
    ASSERT_TRUE(a.Add(1));
    ASSERT_TRUE(a.Add(2));
    // The array is full at 2, so the third Add needs memory and meets the refusal.
    memory.failAll = true;
    EXPECT_FALSE(a.Add(3));
    memory.failAll = false;
    EXPECT_EQ(a.count, 2u);
    EXPECT_EQ(a.capacity, 2u);
    EXPECT_EQ(a[1], 2);
}

TEST_F(AnimMemoryFixture, HeapTakesSmallRemaindersWholeAndSplitsLargerOnes)
{
    // Region = 12-byte sentinel + one free block; a 1-byte request wants 12 bytes.
    struct Case
    {
        const char* what;
        std::uint32_t freeBlock;
        std::uint32_t header; // size × 2 of the block handed out
        std::uint32_t left;   // free bytes after it
    };
    // Both sides of the limit: in a free block of 88 bytes the request leaves 76, too few to split
    // off, so the header reads 176. In one of 92 bytes it leaves 80, which stay free, and the
    // header reads 24.
    const Case kCases[] = {
        {"want + 76 is taken whole", 12 + 76, (12 + 76) * 2, 0},
        {"want + 80 is split", 12 + 80, 12 * 2, 80},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        MainHeapImplementation& h = Heap(12 + c.freeBlock);
        void* p = h.Alloc(1, 4, true, false);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Offset(h, p), 12u + 4u);
        EXPECT_EQ(HeaderOf(p), c.header);
        // Offset 0 is the sentinel, so a next link of 0 leads back to it and means that the free
        // list is empty.
        const std::uint32_t next = h.BlockNext(0);
        EXPECT_EQ(next == 0 ? 0u : h.BlockSize(next), c.left);
        EXPECT_TRUE(h.CheckFreeList());
        h.Free(p);
        // In the split case this also shows that the freed 12 bytes and the 80 behind them were
        // merged into one block of 92.
        EXPECT_EQ(h.BlockSize(h.BlockNext(0)), c.freeBlock);
    }
}

TEST_F(AnimMemoryFixture, HeapAlignsAndMarksPaddedHeaders)
{
    MainHeapImplementation& h = Heap(4096);
    // A region from malloc starts 16-aligned; a 24-byte block moves the next one to ≡ 4 (mod 16).
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(h.regionBase) % 16, 0u);
    // 20 bytes and the 4-byte header make a block of 24. It starts at 12 behind the sentinel, so
    // the next free block starts at 36, which is 4 above a multiple of 16.
    void* first = h.Alloc(20, 4, true, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(HeaderOf(first), 24u * 2);
    const std::uint32_t block = h.BlockNext(0);
    ASSERT_EQ(block % 16, 4u);
    void* p = h.Alloc(1, 16, true, false);
    ASSERT_NE(p, nullptr);
    // Without padding the pointer would be at 36 + 4 = 40. The next multiple of 16 is 48, so 8
    // bytes are skipped, and that number is kept in the byte just before the header.
    EXPECT_EQ(Offset(h, p), block + 12);
    EXPECT_EQ(HeaderOf(p) & 1u, 1u);
    EXPECT_EQ(static_cast<std::uint8_t*>(p)[-5], 8);
    h.Free(p);
    h.Free(first);
    EXPECT_EQ(h.BlockSize(h.BlockNext(0)), 4096u - 12);
    EXPECT_TRUE(h.CheckFreeList());
}

TEST_F(AnimMemoryFixture, HeapHighSideTakesTheTopOfTheRegion)
{
    MainHeapImplementation& h = Heap(1024);
    void* p = h.Alloc(100, 4, false, false);
    ASSERT_NE(p, nullptr);
    // 100 bytes and the header take the top 104, so the block starts at 920 and the pointer is at
    // 924. That leaves 920 - 12 = 908 bytes on the low side, too few for the 950 asked for next.
    EXPECT_EQ(Offset(h, p), 1024u - 104 + 4);
    EXPECT_EQ(h.highBottom, 1024u - 104);
    EXPECT_EQ(h.Alloc(950, 4, true, false), nullptr);
    EXPECT_TRUE(print.Has("Out of Memory!!"));
    h.Free(p);
}

TEST_F(AnimMemoryFixture, ProgrammingErrorsPrintAndRefuse)
{
    AnimHeap* heap = AnimHeap_GetDefault();
    AnimSys_SetRegion(&memory, 1024);
    EXPECT_EQ(heap->Alloc(8, 0, 1, 0, 0, 0, false), nullptr);
    EXPECT_TRUE(print.Has("reserved must be 0"));

    // The default heap's release took slot 1; fill the rest and one more.
    for (int i = AnimSys_ExitFunctionCount(); i < kAnimSysExitSlots; ++i)
        ASSERT_TRUE(AnimSys_RegisterExitFunction([] {}));
    EXPECT_FALSE(AnimSys_RegisterExitFunction([] {}));
    EXPECT_EQ(AnimSys_ExitFunctionCount(), kAnimSysExitSlots);
    EXPECT_TRUE(print.Has("exit table full"));

    // The switch is on only while the heap is built, yet the Alloc below must still notice the
    // broken link, so the heap has to take the setting over at construction.
    MainHeapImplementation::SetCheckEachAllocSwitch(true);
    MainHeapImplementation& h = Heap(1024);
    MainHeapImplementation::SetCheckEachAllocSwitch(false);
    h.SetWord(h.BlockNext(0), 4, 500); // next link of the only free block now points into it
    EXPECT_EQ(h.Alloc(8, 4, true, false), nullptr);
    EXPECT_TRUE(print.Has("Next/Prev pointer mismatch in freelist"));
    int bogus = 0;
    h.Free(&bogus);
    EXPECT_TRUE(print.Has("Trying to free memory block which is outside heap range"));
}

// At file scope because the exit functions capture nothing and need somewhere to write.
std::string g_order;

TEST_F(AnimMemoryFixture, ExitTableRunsNewestFirstAndCountsWhatItFound)
{
    g_order.clear();
    AnimSys_RegisterExitFunction([] { g_order += "a"; });
    AnimSys_RegisterExitFunction([] { g_order += "b"; });
    AnimSys_RegisterExitFunction(
        []
        {
            g_order += "c";
            AnimSys_RegisterExitFunction([] { g_order += "d"; }); // registered meanwhile: runs too
        });
    // "c" runs first and registers "d", which is then the newest entry and runs before "b" and
    // "a". The printed count is 3 because it covers the entries present at the start and leaves
    // out "d".
    AnimSys_RunExitFunctions();
    EXPECT_EQ(g_order, "cdba");
    EXPECT_EQ(print.All(),
              "\n*************************\n3 Exit Functions Processed\n*************************\n\n");
}

TEST_F(AnimMemoryFixture, DefaultHeapIsBuiltOnceAndReleasedByItsExitFunction)
{
    // Peek never builds the heap; the first use of a tag does. The second use finds it there, so
    // only one exit function is registered.
    EXPECT_EQ(AnimHeap_PeekDefault(), nullptr);
    AnimMemTag_Use("CFAnimSet_m_aModelAnims");
    AnimHeap* heap = AnimHeap_PeekDefault();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->name, "AnimHeap");
    AnimMemTag_Use("CSerialiser_m_aStream");
    EXPECT_EQ(AnimSys_ExitFunctionCount(), 1);
    AnimSys_RunExitFunctions();
    EXPECT_EQ(AnimHeap_PeekDefault(), nullptr);
}

} // namespace
