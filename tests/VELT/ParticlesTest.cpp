// The front end's particles: emission counts, slot order, lives and fading, the shared generator,
// and emitter values that would make undefined integers.
#include "VELT/CVELT_ParticleSystem.h"

#include "VELT/FrontendRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{

// Keeps copies of the quads in the order Update hands them over, so a test can look at them after
// the call.
struct Recorder final : CVELT_ParticleQueue
{
    struct Drawn
    {
        int slot;
        CVELT_ParticleQuad quad;
    };
    std::vector<Drawn> quads;
    void Quad(int slot, const CVELT_ParticleQuad& quad) override { quads.push_back({slot, quad}); }
};

struct Rig
{
    std::unique_ptr<CVELT_ParticleState> state = std::make_unique<CVELT_ParticleState>();
    Recorder queue;
    // The generator is shared by the whole process, so each new Rig starts it over; a second Rig
    // in one test resets it for the first one too.
    Rig() { FrontendRandom::Reset(); }
    // One frame with these emitters; the quads drawn in it.
    std::vector<Recorder::Drawn> Frame(std::initializer_list<const CVELT_ParticleEmitter*> emitters)
    {
        // Particles keep the address of the emitter that spawned them, so an emitter passed here
        // must outlive its particles in the state. Update empties the emitter list, which is why
        // each frame registers its emitters again.
        queue.quads.clear();
        for (const CVELT_ParticleEmitter* e : emitters)
            EXPECT_TRUE(CVELT_ParticleSystem::Register(*state, e));
        CVELT_ParticleSystem::Update(*state, queue);
        EXPECT_EQ(state->emitterCount, 0);
        return queue.quads;
    }
    int Live() const
    {
        // A slot counts as taken while its emitter pointer is set.
        int n = 0;
        for (const CVELT_Particle& p : state->particles)
            n += p.emitter ? 1 : 0;
        return n;
    }
};

// The rate is in particles a second and the life in seconds. A frame is one tick of 1/24 second,
// so a rate of 48 gives 2 particles a frame and a life of 1 gives 24 ticks. Fields not set here
// keep their defaults.
CVELT_ParticleEmitter Emitter(float rate, float life)
{
    CVELT_ParticleEmitter e;
    e.rateBase = rate;
    e.lifeBase = life;
    e.sizeBase = 2.0f;
    e.red = e.green = e.blue = 1.0f;
    return e;
}

} // namespace

TEST(Particles, TheGeneratorIsTheClassicFifteenBitOne)
{
    FrontendRandom::Reset();
    // These are the first values of the Microsoft C rand() seeded with 1: 1 * 214013 + 2531011 =
    // 2745024, and 2745024 >> 16 = 41.
    EXPECT_EQ(FrontendRandom::Next(), 41u);
    EXPECT_EQ(FrontendRandom::Next(), 18467u);
    EXPECT_EQ(FrontendRandom::Next(), 6334u);
    FrontendRandom::Reset();
    EXPECT_EQ(FrontendRandom::Unit(), 41.0f / 32767.0f);
}

TEST(Particles, RatesFillFreeSlotsFromTheEmittersInOrder)
{
    Rig rig;
    const CVELT_ParticleEmitter fast = Emitter(48.0f, 10.0f);
    const CVELT_ParticleEmitter slow = Emitter(23.0f, 10.0f);
    EXPECT_EQ(rig.Frame({&slow}).size(), 0u) << "trunc(23 / 24) is 0";
    // Only fast is registered in this frame, so both quads are its own: 48 / 24 = 2.
    EXPECT_EQ(rig.Frame({&fast}).size(), 2u);

    Rig two;
    const CVELT_ParticleEmitter a = Emitter(72.0f, 10.0f);
    const CVELT_ParticleEmitter b = Emitter(72.0f, 10.0f);
    two.Frame({&a, &b});
    // 72 / 24 = 3 for each emitter: a takes slots 0 to 2 and b slots 3 to 5.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(two.state->particles[i].emitter, i < 3 ? &a : &b) << i;
    EXPECT_EQ(two.Live(), 6);
    // The next frame steps those six and fills the next free slots.
    EXPECT_EQ(two.Frame({&a, &b}).size(), 12u);
    // Lives of 240 ticks keep slots 0 to 5 taken, so a goes on at 6 and b ends at 11.
    EXPECT_EQ(two.state->particles[6].emitter, &a);
    EXPECT_EQ(two.state->particles[11].emitter, &b);

    CVELT_ParticleEmitter off = Emitter(480.0f, 10.0f);
    off.emitting = 0;
    Rig none;
    // At this rate 480 / 24 = 20 particles would appear if emitting were set.
    none.Frame({&off});
    EXPECT_EQ(none.Live(), 0);
    EXPECT_EQ(off.pending, 0);
    Rig full;
    // Register takes the same address again and again, so duplicates use up places like any other
    // emitter.
    for (int i = 0; i < CVELT_ParticleState::kEmitters; ++i)
        ASSERT_TRUE(CVELT_ParticleSystem::Register(*full.state, &off));
    EXPECT_FALSE(CVELT_ParticleSystem::Register(*full.state, &off)) << "32 emitters at most";
}

TEST(Particles, LivesAndFading)
{
    // A life of 0 ticks is freed on its spawn step and never drawn.
    Rig zero;
    const CVELT_ParticleEmitter dead = Emitter(24.0f, 0.0f);
    EXPECT_TRUE(zero.Frame({&dead}).empty());
    EXPECT_EQ(zero.Live(), 0);

    // A life of 1 tick is drawn once, with life 0, then freed.
    Rig one;
    const CVELT_ParticleEmitter brief = Emitter(24.0f, 1.0f / 24.0f);
    ASSERT_EQ(one.Frame({&brief}).size(), 1u);
    EXPECT_EQ(one.state->particles[0].life, 0);
    EXPECT_TRUE(one.Frame({}).empty());
    EXPECT_EQ(one.Live(), 0);

    // Solid 1 never fades; solid 0 fades over the whole life.
    Rig solid;
    CVELT_ParticleEmitter keep = Emitter(24.0f, 1.0f);
    keep.solid = 1.0f;
    const auto q = solid.Frame({&keep});
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(solid.state->particles[0].fadeTicks, 0);
    EXPECT_EQ(q[0].quad.vertexAlpha, 255u);
    Rig fade;
    const CVELT_ParticleEmitter fading = Emitter(24.0f, 1.0f);
    const auto f = fade.Frame({&fading});
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(fade.state->particles[0].fadeTicks, 24);
    // The spawn frame already takes one tick off, so 23 of 24 are left: 23 / 24 * 128 is 122.67,
    // cut to 122 and doubled to 244.
    EXPECT_EQ(f[0].quad.vertexAlpha, 2u * static_cast<std::uint32_t>(23.0f / 24.0f * 128.0f));
}

TEST(Particles, MotionAndTheQuad)
{
    Rig rig;
    CVELT_ParticleEmitter e = Emitter(24.0f, 10.0f);
    e.x = 100.0f;
    e.y = 50.0f;
    e.directionX = 3.0f; // normalised
    e.speedBase = 24.0f;
    e.accelerationY = 24.0f;
    e.sizeGrowth = 24.0f;
    const auto q = rig.Frame({&e});
    ASSERT_EQ(q.size(), 1u);
    const CVELT_Particle& p = rig.state->particles[0];
    // The direction (3, 0) is scaled to length 1 before the speed applies, so vx is 24 and not 72.
    EXPECT_FLOAT_EQ(p.vx, 24.0f);
    // One tick adds 24 / 24 = 1 to vy, and the position then moves by the new velocity; moving
    // first would leave y at 50.
    EXPECT_FLOAT_EQ(p.vy, 1.0f);
    EXPECT_FLOAT_EQ(p.x, 101.0f);
    EXPECT_FLOAT_EQ(p.y, 50.0f + 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(p.size, 3.0f);
    // The corners lie at half the size's diagonal from the centre.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(std::hypot(q[0].quad.x[i] - p.x, q[0].quad.y[i] - p.y), 1.5f * std::sqrt(2.0f), 1e-4f);
    // Forget frees the particles that still hold this emitter's address.
    CVELT_ParticleSystem::Forget(*rig.state, &e);
    EXPECT_EQ(rig.Live(), 0);
}

TEST(Particles, NaNInfiniteAndHugeValuesGiveDefinedParticles)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {nan, inf, -inf, 1e30f, -1e30f})
    {
        SCOPED_TRACE(v);
        for (int field = 0; field < 4; ++field)
        {
            Rig rig;
            CVELT_ParticleEmitter e = Emitter(48.0f, 1.0f);
            (field == 0 ? e.rateBase : field == 1 ? e.lifeBase : field == 2 ? e.solid : e.speedBase) = v;
            for (int frame = 0; frame < 3; ++frame)
                rig.Frame({&e});
            // Even an infinite or huge life must not give more than the 24 ticks of the ordinary
            // one.
            for (const CVELT_Particle& p : rig.state->particles)
                EXPECT_LE(p.life, 24);
        }
    }
    // 2^31 is the first float above the int range. -2^31 would fit in an int but gives 0 as well;
    // values inside the range are cut toward zero.
    EXPECT_EQ(CVELT_ParticleSystem::ToTicks(2147483648.0f), 0);
    EXPECT_EQ(CVELT_ParticleSystem::ToTicks(-2147483648.0f), 0);
    EXPECT_EQ(CVELT_ParticleSystem::ToTicks(-2.9f), -2);
}
