/*
 * Maps host buffers into a 32-bit script address space and checks the translation both ways. Map
 * gives a window's base address or 0, Resolve turns an address and a length into a host pointer or
 * null, and ToScript goes from a host pointer back to an address. Each test builds its own space,
 * so no windows carry over from one to the next.
 */
#include "VELT/Script/ScriptSpace.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(ScriptSpace, OnlyWholeRangesInsideOneWindowResolve)
{
    auto space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> a(100), b(70000);
    const std::uint32_t baseA = space->Map(a.data(), 100);
    const std::uint32_t baseB = space->Map(b.data(), 70000);
    ASSERT_NE(baseA, 0u);
    ASSERT_NE(baseB, 0u);
    EXPECT_EQ(baseA % 0x10000, 0u);
    EXPECT_GE(baseA, 0x01000000u);
    // The first buffer needs one 0x10000 page, yet the next base lies at least two pages on, so
    // running off the end of one window doesn't lead into the next.
    EXPECT_GE(baseB, baseA + 0x20000) << "a free page follows each window";

    struct Case
    {
        const char* what;
        std::uint32_t address;
        std::uint32_t bytes;
        std::uint8_t* want;
    };
    // A range must fit whole: four bytes at offset 96 end exactly at 100, while at 97 they would
    // need byte 100. The straddling range starts at offset 90 of the first window and ends inside
    // the second, so checking only its two ends would not refuse it. The last row's end wraps to 0
    // in 32 bits.
    const Case cases[] = {
        {"first byte", baseA, 1, a.data()},
        {"last byte", baseA + 99, 1, a.data() + 99},
        {"last word", baseA + 96, 4, a.data() + 96},
        {"one past", baseA + 100, 1, nullptr},
        {"word over the end", baseA + 97, 4, nullptr},
        {"second window's second page", baseB + 0x10000, 4, b.data() + 0x10000},
        {"range straddling both windows", baseA + 90, baseB - baseA, nullptr},
        {"zero", 0, 1, nullptr},
        {"small number", 16, 4, nullptr},
        {"native address", 0xF0000010, 1, nullptr},
        {"top of the space", 0xFFFFFFFC, 4, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(space->Resolve(c.address, c.bytes, false), c.want);
    }
    EXPECT_EQ(space->ToScript(a.data() + 5), baseA + 5);
    const int elsewhere = 0;
    // Zero means the pointer lies in no window, which is unambiguous because address 0 doesn't
    // resolve.
    EXPECT_EQ(space->ToScript(&elsewhere), 0u);
}

TEST(ScriptSpace, AnAddressKeptFromAnUnmappedWindowStaysInvalid)
{
    auto space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> a(64);
    const std::uint32_t first = space->Map(a.data(), 64);
    space->Unmap(first);
    EXPECT_EQ(space->Resolve(first, 4, false), nullptr);
    // The same buffer and size are mapped straight after the unmap, when reusing the base would be
    // easiest. A new base keeps the stale address from reaching the new window.
    const std::uint32_t again = space->Map(a.data(), 64);
    EXPECT_NE(again, first);
    EXPECT_EQ(space->Resolve(first, 4, false), nullptr);
    EXPECT_EQ(space->Resolve(again, 4, false), a.data());
}

TEST(ScriptSpace, AtMostSixtyFourWindowsAndNoneForNothing)
{
    auto space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> a(16);
    EXPECT_EQ(space->Map(a.data(), 0), 0u);
    EXPECT_EQ(space->Map(nullptr, 16), 0u);
    // One buffer may back many windows at once. Filling the whole table here also shows that the
    // two refused calls above used up no window.
    for (int i = 0; i < ScriptSpace::kMaxWindows; ++i)
        ASSERT_NE(space->Map(a.data(), 16), 0u) << i;
    EXPECT_EQ(space->Map(a.data(), 16), 0u);
    space->Clear();
    EXPECT_EQ(space->WindowCount(), 0);
}
