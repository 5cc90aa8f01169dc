// Resampling kernels: every variant of one interpolation gives the same bits, reads only its input
// area and writes only its outputs; the feature bits choose the variant.
#include "SoundEngine/SndResample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// The first kernel in each set is the plain variant and serves as the reference; the other two
// must match it bit for bit. Input and output vectors are sized exactly, so an access past either
// end leaves the allocation, where a memory checker can report it.
TEST(SndResample, VariantsGiveIdenticalBitsInsideTheirBuffers)
{
    const SNDKERNEL linear[3] = {SNDKERNEL_linear, SNDKERNEL_linearpair, SNDKERNEL_linearsse};
    const SNDKERNEL cubic[3] = {SNDKERNEL_cubic, SNDKERNEL_cubicpair, SNDKERNEL_cubicsse};
    std::vector<int32_t> counts;
    for (int n = 1; n <= 17; ++n)
        counts.push_back(n);
    // Counts 1 to 17 cover each remainder modulo 4 and modulo 8 at least twice, which exercises
    // the tails a kernel working in groups has to finish; 255 and 256 do the same for a long
    // block.
    counts.push_back(255);
    counts.push_back(256);
    for (int interp = 0; interp < 2; ++interp)
    {
        const SNDKERNEL* set = interp ? cubic : linear;
        const int32_t h = interp; // the cubic kernels keep one sample before the position
        // Steps are 16.16 input samples per output: 0.5, 0.75, just over 1, just under 4 and
        // exactly 4.
        for (uint32_t step : {0x8000u, 0xC000u, 0x10001u, 0x3FFFFu, 0x40000u})
        {
            // The fraction sits in the upper 16 bits: zero, a quarter, and the largest 16-bit
            // fraction, which carries into the index almost at once.
            for (uint32_t start : {0u, 0x4000u << 16, 0xFFFFu << 16})
            {
                for (int32_t n : counts)
                {
                    // Whole input samples passed over n outputs. With step 0xC000, n = 3 and a
                    // start of 0x4000, 0x24000 + 0x4000 = 0x28000, so m is 2.
                    const int32_t m = static_cast<int32_t>(
                        (uint64_t{step} * static_cast<uint64_t>(n) + (start >> 16)) >> 16);
                    // The cubic position ends at 1 + m, which leaves one sample before it and two
                    // after it inside the area; the linear position ends at m.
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
                        // The step is passed in two parts: whole samples, and the fraction moved
                        // to the top of a 32-bit word, where the shift drops the whole part. A
                        // step of 0x3FFFF becomes 3 and 0xFFFF0000.
                        set[v](n, src.data(), dst.data(), &index, &frac, static_cast<int32_t>(step >> 16),
                               step << 16);
                        if (v == 0)
                        {
                            ref = dst;
                            refIndex = index;
                            refFrac = frac;
                            continue;
                        }
                        // Bytes are compared, not floats, so even a zero of the other sign counts
                        // as a difference.
                        ASSERT_EQ(0,
                                  std::memcmp(dst.data(), ref.data(), sizeof(float) * static_cast<size_t>(n)))
                            << interp << " variant " << v << " step " << step << " n " << n;
                        // Index and fraction are where the next block goes on, so a variant that
                        // left them different would drift even with equal samples.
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

TEST(SndResample, VariantsAgreeOnFractionsWithLowBits)
{
    // The resampler feeds fractions with the low 16 bits clear; a caller may not. The cubic kernels
    // drop them on each advance, the linear ones keep them, and every variant must do the same.
    const SNDKERNEL kernels[2][3] = {{SNDKERNEL_linear, SNDKERNEL_linearpair, SNDKERNEL_linearsse},
                                     {SNDKERNEL_cubic, SNDKERNEL_cubicpair, SNDKERNEL_cubicsse}};
    // The longest run moves 256 outputs by just under 2 samples each, about 512 in all, so this
    // test stays well inside 4096 samples and checks values, not bounds.
    std::vector<float> src(4096);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<float>(std::sin(0.11 * static_cast<double>(i)) * 30000.0);
    for (const auto& set : kernels)
        for (const uint32_t start : {0x0000FFFFu, 0x1234ABCDu, 0xFFFF8001u})
            for (const uint32_t stepFrac : {0x8000FFFFu, 0x00010001u, 0xFFFFFFFFu})
                for (const int32_t n : {1, 3, 4, 5, 9, 256})
                {
                    std::vector<float> ref(static_cast<size_t>(n));
                    int32_t refIndex = 1;
                    uint32_t refFrac = start;
                    set[0](n, src.data(), ref.data(), &refIndex, &refFrac, 1, stepFrac);
                    for (int v = 1; v < 3; ++v)
                    {
                        std::vector<float> dst(static_cast<size_t>(n));
                        int32_t index = 1;
                        uint32_t frac = start;
                        set[v](n, src.data(), dst.data(), &index, &frac, 1, stepFrac);
                        ASSERT_EQ(0,
                                  std::memcmp(dst.data(), ref.data(), sizeof(float) * static_cast<size_t>(n)))
                            << "variant " << v << " start " << start << " step " << stepFrac << " n " << n;
                        ASSERT_EQ(index, refIndex);
                        // The whole word is compared, so a variant that keeps or drops the low 16
                        // bits differently fails even when its samples agree.
                        ASSERT_EQ(frac, refFrac);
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
    // Going from 7 to 5 clears bit 1 and gives up the sse kernels; going from 5 to 1 clears bit 2
    // and gives up the pair kernels.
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

namespace
{

// THD+N in dB of a 1 kHz tone from 22050 Hz resampled to `rate` through the resampler node: the
// residual after a least-squares fit of the tone (sine, cosine, offset) against the tone's level.
double thdn(bool cubic, uint8_t features, int rate)
{
    // Two seconds of input for one second of output, so the last full block cannot run past the
    // end.
    std::vector<float> in(22050 * 2);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>(16000.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 22050.0));
    SNDBUFNODE src;
    SNDNODE_bufinit(&src, in.data());
    SNDRESAMPLENODE rs;
    SNDNODE_resampleinit(&rs, cubic, features);
    // 44100 gives exactly 32768, while 48000 gives 30105.6, rounded to 30106. That rounding shifts
    // the tone slightly, so the fit takes its frequency from the step.
    rs.step = static_cast<uint32_t>(std::lround(22050.0 * 65536.0 / rate));
    rs.node.in1 = &src.node;
    const int n = rate; // one second out
    std::vector<float> out(static_cast<size_t>(n)), work(4096), buf(4096);
    for (int at = 0; at < n; at += 256)
    {
        rs.node.process(&rs.node, 256, work.data(), buf.data(), 0);
        // A full block is requested each time, but only what fits is kept: at 44100 the last block
        // supplies 68 samples.
        std::memcpy(out.data() + at, buf.data(), sizeof(float) * static_cast<size_t>(std::min(256, n - at)));
    }
    // The effective rate is 22050 x 65536 / step; fit over the second half.
    const double f = 1000.0 / (22050.0 * 65536.0 / rs.step); // cycles per output sample
    double m[3][3] = {}, v[3] = {};
    const int from = n / 2;
    for (int i = from; i < n; ++i)
    {
        const double b[3] = {std::sin(2 * M_PI * f * i), std::cos(2 * M_PI * f * i), 1.0};
        for (int r = 0; r < 3; ++r)
        {
            // Sine and cosine are fitted separately, so the resampler's delay and gain are
            // absorbed by the fit and do not count as distortion.
            v[r] += b[r] * out[static_cast<size_t>(i)];
            for (int c = 0; c < 3; ++c)
                m[r][c] += b[r] * b[c];
        }
    }
    // Solve the 3 x 3 normal equations.
    for (int p = 0; p < 3; ++p)
        for (int r = p + 1; r < 3; ++r)
        {
            // Elimination needs no pivoting: over many cycles the diagonal is near 11025, 11025
            // and 22050 at 44100 Hz, and the other terms are small beside it.
            const double k = m[r][p] / m[p][p];
            for (int c = 0; c < 3; ++c)
                m[r][c] -= k * m[p][c];
            v[r] -= k * v[p];
        }
    double x[3];
    for (int r = 2; r >= 0; --r)
    {
        double s = v[r];
        for (int c = r + 1; c < 3; ++c)
            s -= m[r][c] * x[c];
        x[r] = s / m[r][r];
    }
    double err = 0, sig = 0;
    for (int i = from; i < n; ++i)
    {
        const double fit = x[0] * std::sin(2 * M_PI * f * i) + x[1] * std::cos(2 * M_PI * f * i) + x[2];
        err += (out[static_cast<size_t>(i)] - fit) * (out[static_cast<size_t>(i)] - fit);
        sig += fit * fit;
    }
    // Both sums are powers, hence the factor 10: a residual of 1/10000 of the signal is -40 dB.
    return 10 * std::log10(err / sig);
}

} // namespace

TEST(SndResample, DistortionOfEachInterpolation)
{
    struct Case
    {
        bool cubic;
        int rate;
        double limit;
    };
    // Measured: linear -45.9 / -50.3 dB, cubic -82.3 / -71.3 dB (to 44100 / 48000).
    const Case cases[] = {{false, 44100, -44}, {true, 44100, -78}, {false, 48000, -48}, {true, 48000, -68}};
    for (const Case& c : cases)
    {
        for (uint8_t features : {0, 2, 4})
        {
            const double d = thdn(c.cubic, features, c.rate);
            EXPECT_LE(d, c.limit) << (c.cubic ? "cubic" : "linear") << " to " << c.rate;
        }
    }
}
