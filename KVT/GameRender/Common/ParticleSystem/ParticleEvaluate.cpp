/*
 * Turns a particle's birth time, seed and settings into one billboard record, or reports that the
 * particle is not alive. ParticleEvaluate draws the lifetime first and rejects dead particles,
 * then builds the motion in the local frame and takes it to world space, and last works out
 * rotation, size and colour. Waveforms scale the colour through lookup tables shared by all calls.
 * Nothing else is kept between calls, so the same inputs and seed repeat the same draws, and their
 * order is part of each effect's look.
 */
#include "GameRender/Common/ParticleSystem/ParticleEvaluate.h"

#include "Common/Matrix44.h"

#include <bit>
#include <cmath>

namespace
{

constexpr int kTableSize = 512;

struct Tables
{
    float t[6][kTableSize];
    Tables()
    {
        std::uint32_t x = 0x12345678u;
        for (int i = 0; i < kTableSize; ++i)
        {
            const float f = static_cast<float>(i);
            // Stored before the step, so entry 0 comes from the starting value itself: 0x5678 /
            // 65535, about 0.338.
            t[0][i] = static_cast<float>(x & 0xFFFF) / 65535.0f;
            x = x * 69069u + 41u;
            t[1][i] = f / 511.0f;
            t[2][i] = 1.0f - f / 511.0f;
            t[3][i] = i < 256 ? 1.0f : 0.0f;
            t[4][i] = std::sin(2.0f * 3.14159265358979f * f / 511.0f);
            t[5][i] = i < 256 ? f / 256.0f : 1.0f - (f - 256.0f) / 256.0f;
        }
    }
};

// trunc(v) as a channel: clamped to 0..255 in floating point first, NaN giving 0.
std::uint32_t Channel(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 255.0f ? 255u : static_cast<std::uint32_t>(v);
}

// Base + a draw times the variance on each axis, the first draw going to z, then y, then x.
Vec4 Spread(const Vec4& base, const Vec4& variance, ParticleRandom& r)
{
    // One statement per draw fixes the order, which a single expression would not guarantee. Draws
    // are never negative, so the variance is added to one side of the base and the base is not the
    // centre.
    Vec4 v = base;
    v.z += r.Draw() * variance.z;
    v.y += r.Draw() * variance.y;
    v.x += r.Draw() * variance.x;
    v.w = 0.0f;
    return v;
}

Vec4 Times(const Vec4& a, const Vec4& b)
{
    return Vec4{a.x * b.x, a.y * b.y, a.z * b.z, 0.0f};
}

} // namespace

const float* ParticleWaveformTable(std::uint32_t type)
{
    // Built on the first call. Types count from 1, and any type outside 1 to 6 gives null, which
    // Evaluate turns into a constant base.
    static const Tables tables;
    return type >= 1 && type <= 6 ? tables.t[type - 1] : nullptr;
}

float ParticleWaveform::Evaluate(float age) const
{
    const float* table = ParticleWaveformTable(type);
    float v = base;
    if (table)
    {
        // The index's conversion is bounded first: any age or setting gives a table entry.
        const double at = (static_cast<double>(age) * freq + phase) * 511.0;
        // fmod keeps the value within the range of the 64-bit cast, and the mask then wraps it
        // into the table, negatives included: -1 becomes entry 511. With freq 1 and phase 0, age
        // 0.5 gives 255.5, so entry 255.
        const double bounded = std::isfinite(at) ? std::fmod(std::trunc(at), 4294967296.0) : 0.0;
        const auto index = static_cast<std::uint32_t>(static_cast<std::int64_t>(bounded)) & 511u;
        v = table[index] + base;
    }
    v = std::fmin(v, clampMax);
    v = std::fmax(v, clampMin);
    return v;
}

float ParticleAge(std::uint64_t now, std::uint64_t birth)
{
    // The unsigned subtraction survives a wrap of the low word: birth 0xFFFFFF00 and now
    // 0x100000100 give 512, or 0.512 s. A birth later than now gives a negative age.
    const auto d =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(birth));
    return static_cast<float>(d) / 1000.0f;
}

bool ParticleEvaluate(ParticleState& state, std::uint64_t now, std::uint64_t birth, std::uint32_t seed,
                      const ParticleBehaviour& b, const ParticleDescriptor& d,
                      const ParticleWaveform* waveformRgb, const ParticleWaveform* waveformAlpha,
                      const Matrix44& frame)
{
    ParticleRandom r{seed};
    float age = ParticleAge(now, birth);
    const float life = b.lifeBase + r.Draw() * b.lifeVariance;
    // Reversed particles run from life down to 0, so motion, waveforms and fades all play
    // backwards; past the end the age turns negative and the next test rejects it.
    if (b.flags & ParticleBehaviour::kReverse)
        age = life - age;
    if (age > life || age < 0.0f || std::isnan(age))
        return false;

    Vec4 offset = Spread(b.posBase, b.posVariance, r);
    Vec4 velocity = Spread(b.velBase, b.velVariance, r);
    Vec4 acceleration = Spread(b.accBase, b.accVariance, r);
    if (b.flags & ParticleBehaviour::kRadial)
    {
        // The direction is weighted by velocity before it is normalised, so an axis without
        // velocity gets no ring offset. If the length is 0, velocity and acceleration become zero
        // too.
        Vec4 dir;
        dir.z = -1.0f + 2.0f * r.Draw();
        dir.y = -1.0f + 2.0f * r.Draw();
        dir.x = -1.0f + 2.0f * r.Draw();
        dir = Times(velocity, dir);
        const float len = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (len > 0.0f)
            dir = Vec4{dir.x / len, dir.y / len, dir.z / len, 0.0f};
        const Vec4 ring = Times(dir, b.ringRadius);
        offset = Vec4{offset.x + ring.x, offset.y + ring.y, offset.z + ring.z, 0.0f};
        velocity = Times(velocity, dir);
        acceleration = Times(acceleration, dir);
    }
    const float age2 = age * age;
    // Acceleration is the plain factor of age squared, with no half: 2 at age 3 adds 18.
    const float px = offset.x + velocity.x * age + acceleration.x * age2;
    const float py = offset.y + velocity.y * age + acceleration.y * age2;
    const float pz = offset.z + velocity.z * age + acceleration.z * age2;
    const Vec4 world = Matrix44_TransformPoint(frame, px, py, pz);

    float rotation = 0.0f;
    // These draws, like the radial ones, happen only when the flag is set, so toggling a flag
    // shifts the size draws that follow.
    if (b.flags & ParticleBehaviour::kRotate)
    {
        const float r0 = b.rotBase + r.Draw() * b.rotVariance;
        const float r1 = b.rotVelBase + r.Draw() * b.rotVelVariance;
        const float r2 = b.rotAccBase + r.Draw() * b.rotAccVariance;
        rotation = r0 + r1 * age + r2 * age2;
    }
    const float s0 = b.sizeBase + r.Draw() * b.sizeVariance;
    const float s1 = b.sizeVelBase + r.Draw() * b.sizeVelVariance;
    const float s2 = b.sizeAccBase + r.Draw() * b.sizeAccVariance;
    const float size = s0 + s1 * age + s2 * age2;

    std::uint32_t red = d.rgba & 0xFF, green = (d.rgba >> 8) & 0xFF, blue = (d.rgba >> 16) & 0xFF;
    if (waveformRgb)
    {
        const float w = waveformRgb->Evaluate(age);
        red = Channel(static_cast<float>(red) * w);
        green = Channel(static_cast<float>(green) * w);
        blue = Channel(static_cast<float>(blue) * w);
    }
    std::uint32_t a = d.rgba >> 24;
    if (waveformAlpha)
        a = Channel(static_cast<float>(a) * waveformAlpha->Evaluate(age));
    // With a = 200, alphaFadeIn 0.25 and f 0.125, alpha is 100; with alphaFadeOut 0.75 and f 0.875
    // it is 100 again. A fade-in of 0 or a fade-out of 1 never reaches its division, as f stays
    // within 0 to 1.
    const float f = age / life;
    std::uint32_t alpha = a;
    if (f < b.alphaFadeIn)
        alpha = Channel(static_cast<float>(a) * f / b.alphaFadeIn);
    else if (f > b.alphaFadeOut)
        alpha = Channel(static_cast<float>(a) * (1.0f - (f - b.alphaFadeOut) / (1.0f - b.alphaFadeOut)));

    state.x = world.x;
    state.y = world.y;
    state.z = world.z;
    state.unused0 = 0;
    state.colour = red | green << 8 | blue << 16 | alpha << 24;
    state.rotation = rotation;
    state.halfSize = size;
    state.unused1 = std::bit_cast<std::uint32_t>(1.0f);
    return true;
}
