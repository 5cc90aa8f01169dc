// The vector transform against the 64-bit reference: the same samples for every kind of block a
// picture can hold, up to the coefficient extremes where the 32-bit steps are closest to overflowing.
#include "Platform/MacroblockIdct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{

std::uint32_t g_state = 7;
std::uint32_t Next()
{
    g_state = g_state * 1664525u + 1013904223u;
    return g_state >> 8;
}

// Transforms a raster block both ways; the first place where they differ, or -1.
int FirstDifference(const int (&raster)[64])
{
    alignas(16) std::int16_t columns[64];
    alignas(16) std::int16_t samples[64];
    unsigned rows = 0;
    int reference[64];
    for (int i = 0; i < 64; ++i)
    {
        columns[8 * (i & 7) + (i >> 3)] = static_cast<std::int16_t>(raster[i]);
        if (raster[i])
            rows |= 1u << (i >> 3);
        reference[i] = raster[i];
    }
    MacroblockIdct::Reference(reference);
    // The rows given exactly, and every row marked.
    for (unsigned mask : {rows, 0xFFu})
    {
        MacroblockIdct::Transform(columns, mask, samples);
        for (int i = 0; i < 64; ++i)
            if (samples[i] != reference[i])
                return i;
    }
    return -1;
}

std::string Show(const int (&raster)[64])
{
    std::string s;
    for (int v : raster)
        s += std::to_string(v) + " ";
    return s;
}

} // namespace

TEST(MacroblockIdct, VectorTransformGivesTheReferenceSamples)
{
    struct Case
    {
        const char* name;
        int count;    // nonzero coefficients drawn (64: all)
        int range;    // magnitudes 0..range
        int rowLimit; // coefficients only in rows below this
    };
    const Case cases[] = {
        {"sparse, small", 4, 64, 8},
        {"sparse, low rows only", 6, 400, 4},
        {"dense, picture-like", 64, 300, 8},
        {"dense, full range", 64, 2048, 8},
        {"dense, low rows, full range", 64, 2048, 4},
    };
    for (const Case& c : cases)
        for (int n = 0; n < 4000; ++n)
        {
            int raster[64] = {};
            for (int k = 0; k < c.count; ++k)
            {
                const int at = c.count == 64 ? k : static_cast<int>(Next() % 64);
                if (at >> 3 >= c.rowLimit)
                    continue;
                int v = static_cast<int>(Next() % static_cast<std::uint32_t>(c.range + 1));
                if (Next() & 1)
                    v = -v;
                raster[at] = std::clamp(v, -2048, 2047);
            }
            const int at = FirstDifference(raster);
            ASSERT_EQ(at, -1) << c.name << ": " << Show(raster);
        }
}

TEST(MacroblockIdct, ExtremeCoefficientsGiveTheReferenceSamples)
{
    // Every coefficient at -2048 or 2047 in patterns of signs that line up with the basis (so the
    // row and column sums reach their largest), and each coefficient alone at both extremes.
    for (int pattern = 0; pattern < 256; ++pattern)
        for (int flip = 0; flip < 4; ++flip)
        {
            int raster[64];
            for (int i = 0; i < 64; ++i)
            {
                const int r = i >> 3, c = i & 7;
                const bool low =
                    ((pattern >> c) & 1) ^ ((flip & 1) && (r & 1)) ^ ((flip & 2) && ((pattern >> r) & 1));
                raster[i] = low ? -2048 : 2047;
            }
            ASSERT_EQ(FirstDifference(raster), -1) << Show(raster);
        }
    for (int i = 0; i < 64; ++i)
        for (int v : {-2048, 2047, -1, 1})
        {
            int raster[64] = {};
            raster[i] = v;
            ASSERT_EQ(FirstDifference(raster), -1) << i << " " << v;
        }
}
