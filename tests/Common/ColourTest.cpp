/*
 * Runs packed colours through ConvertColourToArgb against a table of exact results, and copies a
 * light set, then spot-checks one value from each filled array.
 */
#include "Common/Colour.h"
#include "Common/LightSet.h"

#include <gtest/gtest.h>

TEST(Colour, ConvertColourToArgbDoublesAlphaAndSwapsRedAndBlue)
{
    struct Case
    {
        const char* what;
        std::uint32_t packed;
        std::uint32_t want;
    };
    // Alpha 0x7F is 127 and doubles to 254 (0xFE), while the low byte 0xFF moves up to bits 16 to
    // 23.
    const Case kCases[] = {
        {"alpha 128 is opaque", 0x80282010u, 0xFF102028u},
        {"alpha 64 doubles to 128", 0x40000000u, 0x80000000u},
        {"alpha above 128 clamps", 0xFFFFFFFFu, 0xFFFFFFFFu},
        {"alpha 127 gives 254", 0x7F0000FFu, 0xFEFF0000u},
        {"zero", 0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConvertColourToArgb(c.packed), c.want);
    }
}

TEST(Colour, LightSetCopiesEveryVector)
{
    LightSet a{};
    for (int i = 0; i < 4; ++i)
    {
        a.colour[1][i] = 0.5f + static_cast<float>(i);
        a.ambient[i] = 0.25f * static_cast<float>(i);
        a.direction[2][i] = -1.0f * static_cast<float>(i);
    }
    LightSet b{};
    CopyLightSet(b, a);
    EXPECT_EQ(b.colour[1][3], 3.5f);
    EXPECT_EQ(b.ambient[2], 0.5f);
    EXPECT_EQ(b.direction[2][1], -1.0f);
    // 28 floats: padding or a new field stops the build.
    static_assert(sizeof(LightSet) == 28 * sizeof(float));
}
