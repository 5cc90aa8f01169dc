// Particle evaluation from the birth time alone: motion, lives, fades, waveforms and colours that
// stay inside their bytes.
#include "GameRender/Common/ParticleSystem/ParticleEvaluate.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"

#include "Common/Matrix44.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

// Bundles the inputs of one evaluation with the state it writes. The tests change single fields of
// the behaviour or descriptor and leave the rest at their defaults, so the expected numbers below
// also pin those defaults, among them a life of one second.
struct Rig
{
    ParticleBehaviour b;
    ParticleDescriptor d;
    Matrix44 frame = Matrix44_Identity();
    ParticleState s{};
    // Times are in milliseconds. Each call evaluates into the same s, so a result needed after the
    // next call must be copied first. A null waveform leaves its channels unmodulated.
    bool At(std::uint64_t now, std::uint64_t birth, const ParticleWaveform* rgb = nullptr,
            const ParticleWaveform* alpha = nullptr, std::uint32_t seed = 99)
    {
        return ParticleEvaluate(s, now, birth, seed, b, d, rgb, alpha, frame);
    }
};

} // namespace

TEST(Particles, AFountainParticleRisesWithItsAgeAndDiesAfterItsLife)
{
    Rig r;
    r.b.velBase = Vec4{0.0f, 2.0f, 0.0f, 0.0f};
    // Row 3 of the matrix holds the translation, so a particle with no sideways velocity stays at
    // x = 5.
    r.frame.m[3][0] = 5.0f; // the locator's position
    for (const std::uint64_t age : {0u, 250u, 1000u})
    {
        SCOPED_TRACE(age);
        ASSERT_TRUE(r.At(3000 + age, 3000));
        EXPECT_NEAR(r.s.x, 5.0f, 1e-5f);
        // The velocity is in units a second and the age in milliseconds: at 250 ms the height is 2
        // * 0.25 = 0.5.
        EXPECT_NEAR(r.s.y, 2.0f * static_cast<float>(age) / 1000.0f, 1e-5f);
        EXPECT_NEAR(r.s.z, 0.0f, 1e-5f);
        EXPECT_EQ(r.s.colour, 0x80808080u);
        EXPECT_EQ(r.s.halfSize, 1.0f);
        EXPECT_EQ(r.s.rotation, 0.0f) << "no rotation without DO_ROTATE";
        // The field is compared as an integer; 0x3F800000 is the bit pattern of 1.0f.
        EXPECT_EQ(r.s.unused1, 0x3F800000u);
    }
    // An age of 1001 ms is dead while the loop's 1000 ms was alive, so the end of the life is
    // inclusive.
    EXPECT_FALSE(r.At(4001, 3000)) << "past its life";
    EXPECT_FALSE(r.At(2999, 3000)) << "not born yet";
    // The age is the signed difference of the low words: a birth just before a wrap of the low word.
    EXPECT_TRUE(r.At(0x100000010ull, 0xFFFFFF00ull));
    // 0x10 - 0xFFFFFF00 in 32 bits is 0x110, an age of 272 ms.
    EXPECT_NEAR(r.s.y, 2.0f * 0.272f, 1e-5f);
    r.b.flags = ParticleBehaviour::kReverse;
    ASSERT_TRUE(r.At(3250, 3000));
    // At 250 ms of a 1000 ms life the reversed particle stands where a forward one is at 750 ms,
    // at height 1.5.
    EXPECT_NEAR(r.s.y, 2.0f * 0.75f, 1e-5f) << "played backwards";
}

TEST(Particles, TheSameSeedGivesTheSameParticleAndVariancesAreWidths)
{
    Rig r;
    r.b.velVariance = Vec4{1.0f, 1.0f, 1.0f, 0.0f};
    r.b.sizeVariance = 2.0f;
    r.b.flags = ParticleBehaviour::kRotate | ParticleBehaviour::kRadial;
    r.b.rotVelBase = 1.0f;
    r.b.ringRadius = Vec4{1.0f, 1.0f, 1.0f, 0.0f};
    ASSERT_TRUE(r.At(1500, 1000, nullptr, nullptr, 7));
    const ParticleState first = r.s;
    ASSERT_TRUE(r.At(1500, 1000, nullptr, nullptr, 7));
    // Compares bytes, not values within a tolerance: the random draws must depend on the seed
    // alone, with no generator state carried from one call to the next.
    EXPECT_EQ(std::memcmp(&first, &r.s, sizeof first), 0);
    ASSERT_TRUE(r.At(1500, 1000, nullptr, nullptr, 8));
    EXPECT_NE(first.x, r.s.x);
    EXPECT_GE(first.halfSize, 1.0f) << "a variance is added to the base";
    // The base of 1 plus a draw between 0 and the variance of 2 gives 1 to 3; a variance centred
    // on the base would give 0 to 2.
    EXPECT_LE(first.halfSize, 3.0f);
    for (float v : {first.x, first.y, first.z, first.rotation})
        EXPECT_TRUE(std::isfinite(v));
}

TEST(Particles, FadesWaveformsAndChannelsStayInTheirBytes)
{
    Rig r;
    r.b.alphaFadeIn = 0.25f;
    ASSERT_TRUE(r.At(1125, 1000));
    EXPECT_EQ(r.s.colour >> 24, 64u) << "f 0.125 of a fade-in of 0.25: half the alpha";
    // The fade-in is switched off so that the next alpha comes from the fade-out alone. At 0.75 of
    // the life, 0.25 of the 0.5 fade-out is left, which halves 128 to 64.
    r.b.alphaFadeIn = 0.0f;
    r.b.alphaFadeOut = 0.5f;
    ASSERT_TRUE(r.At(1750, 1000));
    EXPECT_EQ(r.s.colour >> 24, 64u) << "half way through the fade-out";

    // A square wave on alpha: full below 256/511 s, none after, back at the wrap.
    Rig w;
    ParticleWaveform square;
    square.type = ParticleWaveform::kSquare;
    // The last sample is 1010 ms after birth, which the default life of one second would not
    // reach.
    w.b.lifeBase = 2.0f;
    // 0.5 s * 511 is 255.5, still in the high half of the table; 0.502 s gives 256.5, in the low
    // half.
    ASSERT_TRUE(w.At(1000 + 500, 1000, nullptr, &square));
    EXPECT_EQ(w.s.colour >> 24, 128u);
    ASSERT_TRUE(w.At(1000 + 502, 1000, nullptr, &square));
    EXPECT_EQ(w.s.colour >> 24, 0u);
    ASSERT_TRUE(w.At(1000 + 1010, 1000, nullptr, &square));
    EXPECT_EQ(w.s.colour >> 24, 128u);

    // A modulation above 1 saturates each channel instead of wrapping it, and alpha stays a byte.
    ParticleWaveform twice;
    twice.base = 2.0f;
    twice.clampMax = 2.0f;
    Rig c;
    c.d.rgba = 0x80C8C8C8u; // 200 each
    ASSERT_TRUE(c.At(1100, 1000, &twice, nullptr));
    // 200 * 2 is 400, which would wrap to 144 in a byte. Alpha keeps its 0x80 because only the RGB
    // waveform is passed.
    EXPECT_EQ(c.s.colour, 0x80FFFFFFu) << "255, not 144";
    ParticleWaveform huge;
    huge.base = 1e30f;
    // With no upper clamp the 1e30 leaves the waveform intact, so the bound has to come from the
    // conversion to a byte. Alpha may then rise above its usual 0x80, up to 0xFF.
    huge.clampMax = std::numeric_limits<float>::infinity();
    ASSERT_TRUE(c.At(1100, 1000, nullptr, &huge));
    EXPECT_EQ(c.s.colour, 0xFFC8C8C8u);
}

TEST(Particles, WaveformTablesAndIndices)
{
    struct Case
    {
        std::uint32_t type;
        float age, phase, freq, base, lo, hi, want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Rows follow the field order of Case. Ages select a table entry by truncation: 0.5 * 511
    // gives entry 255, and 0.25 * 511 gives 127, hence the odd fractions. In the phase row, 0.1 +
    // 0.5 lands on entry 306, in the square's low half.
    const Case kCases[] = {
        {ParticleWaveform::kNoise, 0.0f, 0, 1, 0, 0, 1, static_cast<float>(0x5678) / 65535.0f},
        {ParticleWaveform::kSaw, 0.5f, 0, 1, 0, 0, 1, 255.0f / 511.0f},
        {ParticleWaveform::kSawInv, 0.5f, 0, 1, 0, 0, 1, 1.0f - 255.0f / 511.0f},
        {ParticleWaveform::kTriangle, 0.5f, 0, 1, 0, 0, 1, 255.0f / 256.0f},
        {ParticleWaveform::kSin, 0.25f, 0, 1, 0, -1, 1, std::sin(2.0f * 3.14159265f * 127.0f / 511.0f)},
        {ParticleWaveform::kSin, 0.25f, 0, 1, 0, 0, 1, std::sin(2.0f * 3.14159265f * 127.0f / 511.0f)},
        {ParticleWaveform::kSquare, 0.1f, 0.5f, 1, 0, 0, 1, 0.0f},    // the phase moves it on half a cycle
        {ParticleWaveform::kSquare, 0.1f, 0, 1, 0.5f, 0, 1.2f, 1.2f}, // clamped from 1.5
        {ParticleWaveform::kNone, 0.3f, 0, 1, 0.25f, 0, 1, 0.25f},    // no table: the base alone
        {ParticleWaveform::kSquare, nan, 0, 1, 0, 0, 1, 1.0f},        // index 0
        {ParticleWaveform::kSquare, 1e30f, 0, 1, 0, 0, 1, 1.0f},      // bounded before conversion
        {9, 0.3f, 0, 1, 0.5f, 0, 1, 0.5f},                            // an unknown type has no table
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " at " << c.age);
        ParticleWaveform w;
        w.type = c.type;
        w.phase = c.phase;
        w.freq = c.freq;
        w.base = c.base;
        w.clampMin = c.lo;
        w.clampMax = c.hi;
        // Neighbouring saw entries differ by about 0.002, so this tolerance catches an index that
        // is off by one.
        EXPECT_NEAR(w.Evaluate(c.age), c.want, 1e-6f);
    }
}

TEST(Particles, TheCellDrawWrapsParticlesIntoTheCellAheadOfTheCameraAndFadesThemWithDistance)
{
    // c 10, the camera at the origin looking along +x: the cell spans 0..20 in x and -10..10 in z.
    const Vec4 camera{0.0f, 0.0f, 0.0f, 0.0f}, forward{1.0f, 0.0f, 0.0f, 0.0f};
    struct Case
    {
        float x, z;
        float wantX, wantZ;
    };
    // The cell is 20 wide, so coordinates move by multiples of 20: 23 becomes 3, and z = 12
    // becomes -8. -47 needs three widths to reach 13, so a single correction step would not pass.
    const Case kCases[] = {
        {23.0f, 0.0f, 3.0f, 0.0f},  {-47.0f, 0.0f, 13.0f, 0.0f},
        {5.0f, 12.0f, 5.0f, -8.0f}, {20.0f, -10.0f, 20.0f, -10.0f}, // on the bounds: kept
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.x);
        ParticleState s{};
        s.x = c.x;
        s.z = c.z;
        s.colour = 0x80112233u;
        ParticleCellWrap(s, camera, forward, 10.0f, 0x40AABBCCu);
        EXPECT_NEAR(s.x, c.wantX, 1e-4f);
        EXPECT_NEAR(s.z, c.wantZ, 1e-4f);
        EXPECT_EQ(s.colour & 0x00FFFFFFu, 0x00AABBCCu) << "the descriptor's RGB";
    }
    ParticleState at{};
    at.colour = 0x80000000u;
    ParticleCellWrap(at, camera, forward, 10.0f, 0);
    // The colour argument is 0 here, so the 128 shows that alpha is taken from the particle's
    // state and only RGB from the argument.
    EXPECT_EQ(at.colour >> 24, 128u) << "a particle at the camera keeps its alpha";
    ParticleState far{};
    // x = 20 lies on the cell's bound, so wrapping leaves the particle there, at the full fade
    // distance of 2c = 20. Alpha is then 128 - 108.8 = 19.2, truncated to 19.
    far.x = 20.0f;
    far.y = 5.0f;
    far.colour = 0x80000000u;
    ParticleCellWrap(far, camera, forward, 10.0f, 0);
    EXPECT_EQ(far.colour >> 24, static_cast<std::uint32_t>(128.0f - 128.0f * 0.85f)) << "from 2c on";
}
