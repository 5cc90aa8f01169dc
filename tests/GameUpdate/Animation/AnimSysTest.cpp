/*
 * Checks how the animation library starts and stops, and how codecs are hashed to ids and found in
 * the registry. Apart from the hash test, each test brings the library up itself on a counting
 * allocator with the printed text captured, and expects no live allocation once the library is
 * down. The registry and the library state are shared by the whole process, so a test that skipped
 * AnimSys_Shutdown would disturb the next one.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/DecompressionManager.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyCodecs.h"
#include "GameUpdate/Animation/AnimTestSupport.h"

#include <gtest/gtest.h>

namespace
{

TEST(AnimSysCodecId, HashesNamesFromTheirLastCharacter)
{
    struct Case
    {
        const char* name;
        std::uint32_t id;
    };
    // The two-letter rows show the order: for "ab" the last letter goes first, 98 * 16 + 97 =
    // 0x681, and the result sits above a zero low byte as 0x68100. "ba" gives 97 * 16 + 98 =
    // 0x672.
    const Case kCases[] = {
        {"NoCompress3", 0x6A91F700u}, {"NoCompressFrameSafe3", 0xD90A5400u},
        {"CEDHAT_3", 0x85CB0700u},    {"CEDHAT_3.2", 0x86990700u},
        {"Streamed3", 0x37F03F00u},   {"ab", 0x00068100u},
        {"ba", 0x00067200u},          {"", 0u},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnimSys_CodecId(c.name), c.id);
        EXPECT_EQ(AnimSys_CodecId(c.name) & 0xFFu, 0u);
    }
    // Characters are signed 8-bit values.
    EXPECT_NE(AnimSys_CodecId("\xE9t\xE9"), AnimSys_CodecId("\x69t\x69"));
}

TEST(AnimSys, InitRegistersTheFiveCodecsInOrderAndShutdownRestoresTheStart)
{
    CoreCountingMemory memory;
    AnimPrintCapture print;
    // The second pass shows that a shutdown leaves a state from which the library can start again.
    for (int run = 0; run < 2; ++run)
    {
        ASSERT_TRUE(AnimSys_Init(&memory, 0));
        const auto records = CDecompressionManager::Records();
        ASSERT_EQ(records.size(), 5u);
        const std::uint32_t ids[] = {0x6A91F700u, 0xD90A5400u, 0x85CB0700u, 0x86990700u, 0x37F03F00u};
        for (std::size_t i = 0; i < 5; ++i)
        {
            EXPECT_EQ(records[i].id, ids[i]);
            EXPECT_EQ(records[i].write, nullptr);
        }
        std::uint32_t index = 99;
        EXPECT_TRUE(CDecompressionManager::FindDecompressor(0x86990700u, &index));
        EXPECT_EQ(index, 3u);
        // A failed search sets the index to 0, which is also a valid position, so callers must
        // test the return value.
        EXPECT_FALSE(CDecompressionManager::FindDecompressor(0x12345600u, &index));
        EXPECT_EQ(index, 0u);
        // The trigger pool's first block: 24 × 256 + 4 bytes.
        bool pool = false;
        for (const auto& a : memory.allocs)
            pool = pool ||
                   (a.size == 24 * 256 + 4 && a.file == "GameUpdate\\Animation\\Common\\FixedSizeMemPool");
        EXPECT_TRUE(pool);
        // Drops the text printed since the start, so the comparison below sees only what the
        // shutdown prints.
        print.lines().clear();
        AnimSys_Shutdown();
        EXPECT_EQ(print.All(),
                  "\n*************************\n1 Exit Functions Processed\n*************************\n\n");
        EXPECT_EQ(memory.Live(), 0u);
        EXPECT_TRUE(CDecompressionManager::Records().empty());
        EXPECT_EQ(AnimHeap_PeekDefault(), nullptr);
    }
    // Down: nothing more is printed or freed.
    print.lines().clear();
    AnimSys_Shutdown();
    EXPECT_TRUE(print.lines().empty());
}

TEST(AnimSys, RegistryGrowsByTenAndFindsTheFirstOfEqualIds)
{
    CoreCountingMemory memory;
    AnimPrintCapture print;
    ASSERT_TRUE(AnimSys_Init(&memory, 0));
    EXPECT_EQ(CDecompressionManager::Capacity(), 10u);
    for (std::uint32_t i = 0; i < 6; ++i)
        ASSERT_TRUE(CDecompressionManager::RegisterDecompressor(
            {0x100u * (i + 1), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 8}));
    EXPECT_EQ(CDecompressionManager::Records().size(), 11u);
    EXPECT_EQ(CDecompressionManager::Capacity(), 20u);
    // A duplicate id is accepted and stored last; its non-null codec data marks it. The search
    // still stops at the earlier record, index 5 + 2 = 7, behind the five built-in codecs and ids
    // 0x100 and 0x200.
    ASSERT_TRUE(CDecompressionManager::RegisterDecompressor(
        {0x300u, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, 8}));
    std::uint32_t index;
    ASSERT_TRUE(CDecompressionManager::FindDecompressor(0x300u, &index));
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(CDecompressionManager::Find(0x300u)->codecData, nullptr);
    AnimSys_Shutdown();
    EXPECT_EQ(memory.Live(), 0u);
}

TEST(AnimSys, FailedAllocationDuringInitLeavesNothingAndTheLibraryDown)
{
    // Count the allocations of a good start, then fail each one in turn.
    int total;
    {
        CoreCountingMemory memory;
        AnimPrintCapture print;
        ASSERT_TRUE(AnimSys_Init(&memory, 0));
        total = static_cast<int>(memory.allocs.size());
        AnimSys_Shutdown();
    }
    // Keeps the loop below from passing with nothing to fail.
    ASSERT_GE(total, 3);
    for (int n = 0; n < total; ++n)
    {
        SCOPED_TRACE(n);
        CoreCountingMemory memory;
        AnimPrintCapture print;
        // Allocations count from 0, so n runs over every one of a good start. Init has to undo its
        // own work, as no shutdown follows a failed start.
        memory.failAt = n;
        EXPECT_FALSE(AnimSys_Init(&memory, 0));
        EXPECT_EQ(print.All(), "AnimSys_Init WARNING: out of memory\n");
        EXPECT_EQ(memory.Live(), 0u);
        EXPECT_FALSE(AnimSys_IsUp());
        EXPECT_TRUE(CDecompressionManager::Records().empty());
        EXPECT_EQ(CFAnimSet::Load("Any.FAs"), nullptr);
        EXPECT_EQ(AnimSys_ExitFunctionCount(), 0);
    }
}

} // namespace
