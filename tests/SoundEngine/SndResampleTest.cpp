// Resampling kernels: every variant of one interpolation gives the same bits, reads only its input
// area and writes only its outputs; the feature bits choose the variant.
#include "SoundEngine/SndResample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

TEST(SndResample, VariantsGiveIdenticalBitsInsideTheirBuffers)
{
    const SNDKERNEL linear[3] = {SNDKERNEL_linear, SNDKERNEL_linearpair, SNDKERNEL_linearsse};
    const SNDKERNEL cubic[3] = {SNDKERNEL_cubic, SNDKERNEL_cubicpair, SNDKERNEL_cubicsse};
    std::vector<int32_t> counts;
    for (int n = 1; n <= 17; ++n)
        counts.push_back(n);
    counts.push_back(255);
    counts.push_back(256);
    for (int interp = 0; interp < 2; ++interp)
    {
        const SNDKERNEL* set = interp ? cubic : linear;
        const int32_t h = interp; // the cubic kernels keep one sample before the position
        for (uint32_t step : {0x8000u, 0xC000u, 0x10001u, 0x3FFFFu, 0x40000u})
        {
            for (uint32_t start : {0u, 0x4000u << 16, 0xFFFFu << 16})
            {
                for (int32_t n : counts)
                {
                    const int32_t m = static_cast<int32_t>(
                        (uint64_t{step} * static_cast<uint64_t>(n) + (start >> 16)) >> 16);
                    std::vector<float> src(static_cast<size_t>(m + 4)); // exactly the input area
                    for (size_t i = 0; i < src.size(); ++i)
                        src[i] = static_cast<float>(std::sin(0.37 * static_cast<double>(i)) * 20000.0);
                    std::vector<float> ref;
                    int32_t refIndex = 0;
                    uint32_t refFrac = 0;
                    for (int v = 0; v < 3; ++v)
                    {
                        std::vector<float> dst(static_cast<size_t>(n)); // exactly the outputs
                        int32_t index = h;
                        uint32_t frac = start;
                        set[v](n, src.data(), dst.data(), &index, &frac, static_cast<int32_t>(step >> 16),
                               step << 16);
                        if (v == 0)
                        {
                            ref = dst;
                            refIndex = index;
                            refFrac = frac;
                            continue;
                        }
                        ASSERT_EQ(0,
                                  std::memcmp(dst.data(), ref.data(), sizeof(float) * static_cast<size_t>(n)))
                            << interp << " variant " << v << " step " << step << " n " << n;
                        ASSERT_EQ(index, refIndex);
                        ASSERT_EQ(frac, refFrac);
                    }
                    if (start == 0)
                    {
                        EXPECT_EQ(ref[0], src[static_cast<size_t>(h)]) << "fraction 0 returns the sample";
                    }
                }
            }
        }
    }
}

TEST(SndResample, FeatureBitsChooseTheVariant)
{
    struct Case
    {
        uint8_t features;
        SNDKERNEL linear, cubic;
    };
    const Case cases[] = {{7, SNDKERNEL_linearsse, SNDKERNEL_cubicsse},
                          {5, SNDKERNEL_linearpair, SNDKERNEL_cubicpair},
                          {1, SNDKERNEL_linear, SNDKERNEL_cubic}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(SNDKERNEL_choose(false, c.features), c.linear) << int(c.features);
        EXPECT_EQ(SNDKERNEL_choose(true, c.features), c.cubic) << int(c.features);
        SNDRESAMPLENODE node;
        SNDNODE_resampleinit(&node, true, c.features);
        EXPECT_EQ(node.kernel, c.cubic);
    }
}
