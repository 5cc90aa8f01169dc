/*
 * Slides a central burst from a start to a target point while particles spray from it. Start arms
 * the run, the first Update after it seeds the particles, further Updates move the burst and count
 * down to Stop, and Render draws the resulting state. Particles carry their own times, so those
 * still alive outlast the run.
 */
#include "Common/Random.h"
#include "HUD/HudKinds.h"

#include <cmath>

namespace
{

// The low 32 bits of a time as the particles keep it.
std::int64_t Ms32(std::uint64_t t)
{
    // Going through int32 sign-extends bit 31: 2^32 + 5 gives 5 and 2^31 gives -2^31, the same
    // range as the stored particle times.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t));
}

} // namespace

HudIntroBurst::HudIntroBurst(std::uint32_t mask, float px, float py) : HudElement(mask, px, py) {}

void HudIntroBurst::Subscribe()
{
    HudRegisterFlatMaterial(burst, "burst_central", 5);
    HudRegisterFlatMaterial(particle, "intro_burst", 5);
}

void HudIntroBurst::Unsubscribe()
{
    HudReleaseMaterial(burst);
    HudReleaseMaterial(particle);
}

void HudIntroBurst::FreeParticles()
{
    for (Particle& p : particles)
        p = Particle{};
}

// Leaves target, alphaCap and depth as they are, so a caller sets those itself. Old particles are
// freed so that the first Update can seed all 30.
void HudIntroBurst::Start(std::uint8_t burstSide, float startX, float startY, std::int32_t frames)
{
    side = burstSide;
    start[0] = startX;
    start[1] = startY;
    totalFrames = framesLeft = frames;
    running = 1;
    current[0] = startX;
    current[1] = startY;
    FreeParticles();
}

void HudIntroBurst::Stop()
{
    running = 0;
    framesLeft = totalFrames = -1;
    alphaCap = 255;
    depth = -1.0f;
}

void HudIntroBurst::Update(RenderViewSet*, const std::uint64_t* time)
{
    const std::int64_t now = Ms32(*time);
    // Expiry comes before the running test, so particles left over after Stop are still freed.
    for (Particle& p : particles)
        if (p.endTime != -1 && p.endTime < now)
            p = Particle{};
    if (!running)
        return;
    if (framesLeft == totalFrames)
    {
        const float p = static_cast<float>(totalFrames) * 41.667f * 0.0333333f;
        for (int k = 0; k < kParticles; ++k)
        {
            Particle& q = particles[k];
            if (q.endTime != -1)
                continue;
            // With 72 frames p is about 100, so particle k starts about 50 * k ms from now, the
            // last (k = 29) after about 1450 ms.
            q.startTime = static_cast<std::int32_t>(now + HudTrunc(static_cast<float>(k) * p * 0.5f));
            q.endTime = q.startTime + Random_Next() % 2000;
            float angle = static_cast<float>(Random_Next()) * 9.587673e-05f;
            // Negating the angle flips dx but not dy, since sine is odd and cosine even.
            if (side == 0)
                angle = -angle;
            q.originX = q.originY = -1.0f;
            q.dx = static_cast<float>(Random_Next() % 50) * std::sin(angle);
            q.dy = static_cast<float>(Random_Next() % 75) * std::cos(angle);
        }
    }
    if (totalFrames > 0)
        for (int a = 0; a < 2; ++a)
            if (target[a] - current[a] != 0.0f)
                current[a] += (target[a] - start[a]) / static_cast<float>(totalFrames);
    framesLeft -= 1;
    if (framesLeft < 0)
        Stop();
}

void HudIntroBurst::Render(const RenderView*, const std::uint64_t* time, const Matrix44& matrix)
{
    const std::int64_t now = Ms32(*time);
    if (framesLeft >= 0 && totalFrames > 0)
    {
        const float f = 1.0f - static_cast<float>(framesLeft) / static_cast<float>(totalFrames);
        // The sine argument runs from about 60 to 120 degrees, so alpha is about 220 at both ends
        // and 254 halfway.
        const int a = HudTrunc(255.0f * std::sin(1.0461504f + f * 1.0461504f));
        HudDrawQuadZ(burst, matrix, x, y, current[0], current[1], 128.0f, 128.0f, side == 0 ? 0.0f : 1.0f,
                     0.0f, side == 0 ? 1.0f : 0.0f, 1.0f, 255, 255, 255, a < alphaCap ? a : alphaCap, depth);
    }
    for (Particle& p : particles)
    {
        // The strict end test also skips a particle whose lifetime came out as 0, which would
        // divide by zero below.
        if (p.endTime == -1 || !(p.startTime <= now && now < p.endTime))
            continue;
        const float t = static_cast<float>(now - p.startTime) / static_cast<float>(p.endTime - p.startTime);
        // The origin is fixed at the first draw, so the particle leaves from wherever the moving
        // burst is by then.
        if (p.originX == -1.0f && p.originY == -1.0f)
        {
            p.originX = current[0];
            p.originY = current[1];
        }
        // Halfway through its life a particle is 48 units wide, offset by 52 and has alpha 191.
        const float s = t * 96.0f;
        const float ox = p.originX + t * p.dx + (64.0f - s / 4.0f);
        const float oy = p.originY + t * p.dy + (64.0f - s / 4.0f);
        const int a = HudTrunc((1.0f - t * t) * 255.0f);
        HudDrawElementQuad(*this, particle, matrix, ox, oy, s, s, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255,
                           a < alphaCap ? a : alphaCap);
    }
}
