// The particle pools and emitters: emission over frames with its catch-up limit, the walk that
// frees dead particles, hidden locators, repeats without a period, returned emitters whose buckets
// must not follow them, and the locators' velocity estimate.
#include "GameRender/Common/ParticleSystem/ParticlePools.h"

#include "Memory/MallocMemory.h"
#include "Platform/pc/PCDisplaySettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

class Pools : public testing::Test
{
protected:
    void SetUp() override
    {
        PCDisplay::ResetSettings();
        behaviours.Init(&memory);
        descriptors.Init(&memory);
        locators.Init(&memory);
        triggers.Init(&memory);
        ASSERT_TRUE(pools.Create(&memory));
        trigger = triggers.FindOrAdd("ALWAYS_ON");
        trigger->payload.state = 1;
        locator = locators.FindOrAdd("CENTRE");
    }
    void TearDown() override
    {
        pools.Release();
        for (ParticleHashListBase* l :
             {static_cast<ParticleHashListBase*>(&behaviours),
              static_cast<ParticleHashListBase*>(&descriptors), static_cast<ParticleHashListBase*>(&locators),
              static_cast<ParticleHashListBase*>(&triggers)})
            l->Clear();
        PCDisplay::ResetSettings();
    }

    // A fountain: 10 a second, a life of 1 s, rising at 2 units a second, on ALWAYS_ON at CENTRE.
    ParticleDescriptorEntry* Fountain(const char* name)
    {
        auto* b = behaviours.FindOrAdd(name);
        b->payload.emissionRateBase = 10.0f;
        b->payload.emissionRateClampMax = 100.0f;
        b->payload.velBase = Vec4{0.0f, 2.0f, 0.0f, 0.0f};
        auto* d = descriptors.FindOrAdd(name);
        d->payload.behaviour = b;
        d->payload.locator = locator;
        d->payload.trigger = trigger;
        return d;
    }

    // Runs the emitter at now and walks its chain: the live particles' states.
    std::vector<ParticleState> Frame(ParticleEmitter& e, std::uint64_t now)
    {
        pools.Update(e, now);
        return Walk(e, now);
    }
    std::vector<ParticleState> Walk(ParticleEmitter& e, std::uint64_t now)
    {
        std::vector<ParticleState> out;
        for (ParticleBucket* b = e.chain; b; b = b->chainNext)
        {
            b->Restart();
            for (ParticleState s; b->Next(now, s);)
                out.push_back(s);
        }
        return out;
    }

    MallocMemory memory;
    ParticleHashList<ParticleBehaviour> behaviours;
    ParticleHashList<ParticleDescriptor> descriptors;
    ParticleHashList<FxLocator> locators;
    ParticleHashList<FxTrigger> triggers;
    ParticleHashList<FxTrigger>::Entry* trigger = nullptr;
    ParticleHashList<FxLocator>::Entry* locator = nullptr;
    ParticlePools pools;
};

} // namespace

TEST_F(Pools, AFountainCatchesUpThenKeepsTenParticlesAlive)
{
    ParticleEmitter* e = pools.TakeEmitter(Fountain("F"));
    ASSERT_NE(e, nullptr);
    for (std::uint64_t now = 1000; now <= 2000; now += 100)
    {
        SCOPED_TRACE(now);
        const std::vector<ParticleState> live = Frame(*e, now);
        ASSERT_EQ(live.size(), 10u) << "a particle exactly its life old is still alive";
        for (const ParticleState& s : live)
        {
            EXPECT_NEAR(s.x, 0.0f, 1e-5f);
            EXPECT_GE(s.y, 0.0f);
            EXPECT_LE(s.y, 2.0f + 1e-5f);
            // Births fall on whole 100 ms steps: the height is twice an age of whole tenths.
            EXPECT_NEAR(std::fmod(s.y * 5.0f + 1e-4f, 1.0f), 0.0f, 1e-3f);
        }
        EXPECT_TRUE(pools.Consistent());
    }
    EXPECT_EQ(pools.UsedBucketCount(), 1);

    // The same frame again evaluates the same particles.
    const std::vector<ParticleState> a = Walk(*e, 2000), b = Walk(*e, 2000);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0);
}

TEST_F(Pools, TheCatchUpLimitFollowsFxDetail)
{
    PCDisplay::Screen().fxDetail = 0;
    ParticleEmitter* e = pools.TakeEmitter(Fountain("F"));
    const std::vector<ParticleState> live = Frame(*e, 1000);
    ASSERT_EQ(live.size(), 2u) << "births at 0 and 100 ms only";
    EXPECT_EQ(e->nextEmission, 1000u) << "the backlog is dropped";
    EXPECT_EQ(ParticlePools::CatchUpLimit(1), 32);
    EXPECT_EQ(ParticlePools::CatchUpLimit(2), 1024);
}

TEST_F(Pools, DeadParticlesKeepTheirSlotUntilTwoSecondsOldAndHiddenLocatorsHideThem)
{
    auto* d = Fountain("F");
    behaviours.Find("F")->payload.emissionRateBase = 0.1f; // one birth, then none for 10 s
    ParticleEmitter* e = pools.TakeEmitter(d);
    pools.Update(*e, 1);
    ASSERT_NE(e->chain, nullptr);
    ParticleBucket& bucket = *e->chain;
    EXPECT_EQ(bucket.mask, 1u);
    EXPECT_EQ(Walk(*e, 500).size(), 1u);
    locator->payload.hidden = 1;
    EXPECT_TRUE(Walk(*e, 500).empty());
    locator->payload.hidden = 0;
    EXPECT_EQ(Walk(*e, 500).size(), 1u) << "the same particle is back";
    EXPECT_TRUE(Walk(*e, 1500).empty());
    EXPECT_EQ(bucket.mask, 1u) << "not drawn, still held";
    EXPECT_TRUE(Walk(*e, 2001).empty());
    EXPECT_EQ(bucket.mask, 0u) << "freed once more than 2,000 ms old";
}

TEST_F(Pools, ARepeatWithoutAPeriodEmitsAsWithoutTheRepeat)
{
    auto* d = Fountain("F");
    d->payload.flags = ParticleDescriptor::kRepeat;
    ParticleEmitter* e = pools.TakeEmitter(d);
    const std::vector<ParticleState> live = Frame(*e, 1000);
    EXPECT_EQ(live.size(), 10u);
    for (const ParticleState& s : live)
        EXPECT_TRUE(std::isfinite(s.y));
}

TEST_F(Pools, AReturnedEmitterLeavesItsBucketsBehindEmptyAndOwnerless)
{
    ParticleDescriptorEntry* a = Fountain("A");
    ParticleDescriptorEntry* b = Fountain("B");
    behaviours.Find("B")->payload.velBase = Vec4{0.0f, 0.0f, 3.0f, 0.0f};
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE(round);
        // A just-taken emitter catches up with births since 0 (dead but for the last second's).
        const std::uint64_t t = 1000 + 3000 * static_cast<std::uint64_t>(round);
        ParticleEmitter* ea = pools.TakeEmitter(a);
        ASSERT_NE(ea, nullptr);
        Frame(*ea, t);
        EXPECT_EQ(Frame(*ea, t + 1000).size(), 10u);
        ASSERT_TRUE(pools.Consistent());
        pools.ReturnAll(a);
        EXPECT_EQ(pools.EmittersOf(a), 0);
        ASSERT_TRUE(pools.Consistent());
        // The same emitter, taken again for another descriptor, draws only its own particles.
        ParticleEmitter* eb = pools.TakeEmitter(b);
        ASSERT_EQ(eb, ea);
        EXPECT_TRUE(Walk(*eb, t + 1000).empty()) << "the returned descriptor's particles vanished";
        for (const std::uint64_t now : {t + 1000, t + 2000})
            for (const ParticleState& s : Frame(*eb, now))
                EXPECT_EQ(s.y, 0.0f) << "a particle of the returned descriptor";
        EXPECT_EQ(Walk(*eb, t + 2000).size(), 10u);
        ASSERT_TRUE(pools.Consistent());
        pools.ReturnAll(b);
        ASSERT_TRUE(pools.Consistent());
    }
    EXPECT_EQ(pools.UsedEmitterCount(), 0);
}

TEST_F(Pools, AFullPoolHandsOutNothingAndTheOldestBucketIsReclaimed)
{
    auto* d = Fountain("F");
    int taken = 0;
    while (pools.TakeEmitter(d))
        ++taken;
    EXPECT_EQ(taken, ParticlePools::kEmitters);
    EXPECT_EQ(pools.TakeEmitter(d), nullptr);
    // Every bucket full: each emitter's first births fill a bucket of its own until none is free,
    // then the bucket with the oldest newest birth goes to the next emitter.
    ParticleEmitter* first = nullptr;
    for (ParticleEmitter* e = pools.UsedEmitters(); e; e = e->listNext)
        first = e; // the oldest
    int n = 0;
    for (ParticleEmitter* e = pools.UsedEmitters(); e && n < ParticlePools::kBuckets; e = e->listNext, ++n)
        for (int k = 0; k < ParticleBucket::kSlots; ++k)
            pools.Emit(*e, 100 + static_cast<std::uint64_t>(n));
    EXPECT_EQ(pools.UsedBucketCount(), ParticlePools::kBuckets);
    ASSERT_TRUE(pools.Consistent());
    pools.Emit(*first, 5000);
    ASSERT_NE(first->chain, nullptr);
    EXPECT_EQ(first->chain->newest, 5000u);
    EXPECT_EQ(first->chain->mask, 1u) << "the taken bucket's particles are gone";
    EXPECT_EQ(pools.UsedEmitters()->chain, nullptr) << "the newest emitter's bucket was the oldest";
    EXPECT_TRUE(pools.Consistent());
    pools.ReturnAll(d);
    EXPECT_TRUE(pools.Consistent());
}

TEST(FxLocatorVelocity, StartsOnceTheLocatorHasBeenSetTwice)
{
    FxLocator l;
    std::vector<float> speeds;
    for (int i = 0; i < 5; ++i)
    {
        Matrix44 m = Matrix44_Identity();
        m.m[3][0] = static_cast<float>(i);
        FxLocator_SetFrame(l, m, 1000 + 100 * static_cast<std::uint64_t>(i));
        speeds.push_back(l.velocity.x);
        EXPECT_TRUE(std::isfinite(l.velocity.x));
    }
    EXPECT_EQ(speeds[0], 0.0f);
    EXPECT_EQ(speeds[1], 0.0f) << "no step from the identity frame's origin";
    EXPECT_NEAR(speeds[2], 10.0f, 1e-3f);
    EXPECT_NEAR(speeds[4], 10.0f, 1e-3f);
    EXPECT_EQ(l.frame.m[3][0], 4.0f);
    // A second update within 5 ms keeps the estimate.
    Matrix44 far = Matrix44_Identity();
    far.m[3][0] = 100.0f;
    FxLocator_SetFrame(l, far, 1403);
    EXPECT_NEAR(l.velocity.x, 10.0f, 1e-3f);
}
