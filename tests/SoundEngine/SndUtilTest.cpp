/*
 * Pins the sound engine's numeric helpers to exact values or tight tolerances, calling them
 * directly with no engine or device running. Integer and bit-level results are compared exactly,
 * while the float sine, cosine and root series get a tolerance where they approximate. The random
 * generator keeps state between calls, so its test seeds it before comparing the sequence.
 */
#include "SoundEngine/SndUtil.h"
#include "SoundEngine/Snd_local.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A full turn is 1024 steps, so 256 is a quarter turn, and the peak is 65535. Adding 512 steps
// flips the sign, which the last check uses: step 128 must mirror step 640.
TEST(SndUtil, SineTableQuadrantsAndNegativeAngles)
{
    EXPECT_EQ(SND_sin16(0), 0);
    EXPECT_EQ(SND_sin16(256), 65535);
    EXPECT_EQ(SND_sin16(512), 0);
    EXPECT_EQ(SND_sin16(768), -65535);
    // Negative angles wrap through two's complement.
    EXPECT_EQ(SND_sin16(-256), -65535);
    EXPECT_EQ(SND_sin16(-768), 65535);
    EXPECT_EQ(SND_sin16(128), -SND_sin16(128 + 512));
}

TEST(SndUtil, RandomGeneratorSequenceAndRange)
{
    SND_randomseed(0);
    EXPECT_EQ(SND_random(), 0x559A51EDu);
    EXPECT_EQ(SND_random(), 0x274EA7F5u);
    EXPECT_EQ(SND_random(), 0xE827F7E0u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(SND_randomrange(0), 0);
    // Asking for 70000 must still give values within -65536..65532 in steps of 4. The two 60000
    // checks make a generator stuck in a narrow band fail.
    int lo = 0, hi = 0;
    for (int i = 0; i < 20000; ++i)
    {
        const int32_t v = SND_randomrange(70000);
        EXPECT_EQ(v % 4, 0);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_GE(lo, -65536);
    EXPECT_LE(hi, 65532);
    EXPECT_LT(lo, -60000);
    EXPECT_GT(hi, 60000);
}

TEST(SndUtil, BigEndianFieldsAreBounded)
{
    const uint8_t twoBytes[] = {0xFF, 0xFE};
    const uint8_t fourBytes[] = {0xFF, 0xFF, 0xFF, 0xFE};
    const uint8_t mixed[] = {0x7F, 0x80, 0x00, 0x01};
    int32_t v = 0;
    EXPECT_EQ(SND_readbe(twoBytes, 2, 0, 2, &v), 0);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(SND_readbe(fourBytes, 4, 0, 4, &v), 0);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(SND_readbe(mixed, 4, 1, 1, &v), 0);
    EXPECT_EQ(v, -128);
    EXPECT_EQ(SND_readbe(mixed, 4, 0, 3, &v), 0);
    EXPECT_EQ(v, 0x7F8000);
    // A refused read must leave the output alone, so 1234 has to survive three failures: offset 2
    // with width 4, offset 5 in four bytes, and a width of 5.
    v = 1234;
    EXPECT_LT(SND_readbe(mixed, 4, 2, 4, &v), 0); // past the end
    EXPECT_LT(SND_readbe(mixed, 4, 5, 1, &v), 0);
    EXPECT_LT(SND_readbe(mixed, 4, 0, 5, &v), 0);
    EXPECT_EQ(v, 1234);
}

TEST(SndUtil, FeatureDetectionFromIdentificationResults)
{
    struct Case
    {
        const char* what;
        SNDCPUIDSET ids;
        uint8_t want;
    };
    SNDCPUIDSET sse{};
    sse.hasCpuid = true;
    sse.leaf0[0] = 1;
    sse.leaf1[2] = 1u << 25;
    SNDCPUIDSET old = sse;
    old.osTooOldForSSE = true;
    SNDCPUIDSET packed = sse;
    packed.leaf80000001[2] = 1u << 31;
    SNDCPUIDSET none{};
    SNDCPUIDSET noLeaves = sse;
    // The flag in leaf1 is still set here, but a leaf0[0] of 0 must keep it from counting, so the
    // result drops from 3 to 1.
    noLeaves.leaf0[0] = 0;
    const Case cases[] = {
        {"system too old for SSE", old, 1},  {"SSE", sse, 3},
        {"SSE and packed-float", packed, 7}, {"no identification", none, 1},
        {"no leaves", noLeaves, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SND_detectfeatures(c.ids), c.want);
    }
    EXPECT_EQ(SND_processfeatures() & 1, 1);
    EXPECT_EQ(SND_processfeatures(), SND_processfeatures());
}

TEST(SndUtil, SineAndCosineReduceTheirArgument)
{
    const float twoPi = 6.2831853f;
    EXPECT_NEAR(SND_sinf(twoPi), 0.0f, 1e-5f);
    EXPECT_NEAR(SND_cosf(twoPi), 1.0f, 1e-5f);
    EXPECT_NEAR(SND_sinf(4.0f * 3.14159265f - 0.5f), std::sin(-0.5f), 1e-5f);
    // Infinities and NaN cannot be reduced to an angle and give 0, for the cosine too.
    EXPECT_EQ(SND_sinf(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(SND_cosf(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(SND_sinf(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_LE(std::fabs(SND_sinf(1e30f)), 1.0001f); // finishes, and stays a sine
    for (float x = 0.0f; x <= 1.5707963f; x += 0.01f)
    {
        EXPECT_NEAR(SND_sinf(x), std::sin(x), 2e-6f);
        EXPECT_NEAR(SND_cosf(x), std::cos(x), 2e-6f);
    }
}

TEST(SndUtil, SquareRootSeriesAndDelayLengths)
{
    EXPECT_FLOAT_EQ(SND_sqrtseries(0.0f), 1.0f);
    EXPECT_NEAR(SND_sqrtseries(0.21f), std::sqrt(1.21f), 1e-4f);
    EXPECT_NEAR(SND_sqrtseries(-0.19f), std::sqrt(0.81f), 1e-4f);
    // Lengths are 16 times a prime: 132 to 136 are all composite, so the search from 132 ends at
    // 137.
    EXPECT_EQ(SND_delaylength(44100, 50), 16u * 137u);
    EXPECT_EQ(SND_delaylength(44100, 5), 16u * 3u); // at least 3
    EXPECT_EQ(SND_nextprime(132, 3), 137u);
}

TEST(SndUtil, DirectionVector)
{
    // A quarter turn is 0x4000 for both angles.
    float x, y, z;
    SND_position3d(0x4000, 0, &x, &y, &z); // to the right
    EXPECT_EQ(x, 65534.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    SND_position3d(0, 0, &x, &y, &z); // ahead
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(z, 65534.0f);
    SND_position3d(0, 0x4000, &x, &y, &z); // straight up
    EXPECT_EQ(y, 65535.0f);
    EXPECT_EQ(z, 0.0f);
}
