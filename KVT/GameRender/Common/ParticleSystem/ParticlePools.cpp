/*
 * Runs the birth and storage side of the particles. Update works out an emitter's rate, asks
 * EmissionCondition whether its trigger and timing allow births, and calls Emit for each one that
 * is due; Emit puts the birth time into the emitter's chain of buckets and takes another bucket
 * when all of them are full. A drawing pass calls Restart and then Next on a bucket, which turns
 * stored births into particle states. Create has to succeed before anything can be taken.
 */
#include "GameRender/Common/ParticleSystem/ParticlePools.h"

#include "Memory/IMemory.h"
#include "Platform/pc/PCDisplaySettings.h"

#include <cmath>
#include <cstring>
#include <new>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\ParticleSystem\\ParticlePools";

// Bucket base states count on across re-creations of the pools.
std::uint32_t g_bucketsMade = 0;

float Length(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Seconds from the trigger's start to t, less the pause: the signed 64-bit difference.
double SincePause(std::uint64_t t, std::uint64_t start, float pause)
{
    // Both times are unsigned, so a t before start wraps, and the signed cast turns that into a
    // negative number. With start 5000, t 4000 and a pause of 0.5 the result is -1 - 0.5 = -1.5.
    return static_cast<double>(static_cast<std::int64_t>(t - start)) / 1000.0 - pause;
}

// trunc of a finite double within the 64-bit range, else 0.
std::int64_t Trunc(double v)
{
    return std::isfinite(v) && std::fabs(v) < 9.0e18 ? static_cast<std::int64_t>(v) : 0;
}

// Decides whether births from e.nextEmission onwards may happen. A trigger that is off but has a
// start time still lets a descriptor emit up to emitterLifeBase, as long as it neither repeats nor
// has an infinite life.
bool EmissionCondition(const ParticleEmitter& e, const ParticleDescriptor& d, const ParticleBehaviour& b,
                       float speed, std::uint64_t now)
{
    if (!e.active)
        return false;
    if (speed < b.velThresh)
        return false;
    const FxTrigger* trigger = FxPayload<FxTrigger>(d.trigger);
    const bool on = trigger && trigger->state != 0;
    if (!on && (!trigger || trigger->startTime == 0))
        return false;
    const std::uint64_t start = trigger ? trigger->startTime : 0;
    // A just-taken emitter has nextEmission 0, so once the trigger has a start time tNext is
    // negative, and Update moves nextEmission to now without a birth.
    const double tNext = SincePause(e.nextEmission, start, d.pauseTime);
    const double tNow = SincePause(now, start, d.pauseTime);
    if (tNext < 0.0)
        return false;
    // A repeat without a period emits as without the repeat.
    if ((d.flags & ParticleDescriptor::kRepeat) && d.repeatTime > 0.0f)
    {
        if (!on)
            return false;
        const double period = d.repeatTime;
        // With a period of 5 s and a life of 1 s, tNext 5.4 gives k = 1 and lies 0.4 s into the
        // period, which emits; 7.2 lies 2.2 s in, which does not.
        const std::int64_t k = Trunc(tNext / period);
        if (tNext - static_cast<double>(k) * period < d.emitterLifeBase)
            return true;
        // Past the life, emission resumes only when now lies in another period: tNext 7.2 with
        // tNow 10.1 compares 2 with 1.
        return Trunc(tNow / period) != k;
    }
    if (d.emitterLifeInfinite)
        return on;
    return tNext >= 0.0 && tNext <= d.emitterLifeBase;
}

} // namespace

Matrix44 ParticleFrame(const ParticleDescriptor& d)
{
    const FxLocator* l = FxPayload<FxLocator>(d.locator);
    if (!l)
        return Matrix44_Identity();
    if (!(d.flags & ParticleDescriptor::kIgnoreRot))
        return l->frame;
    Matrix44 m = Matrix44_Identity();
    m.m[3][0] = l->frame.m[3][0];
    m.m[3][1] = l->frame.m[3][1];
    m.m[3][2] = l->frame.m[3][2];
    return m;
}

bool ParticleBucket::Add(const Matrix44& frame, std::uint64_t birth)
{
    if (mask == 0xFFFFFFFFu)
        return false;
    // The full-mask test above is what ends this search; with all 32 bits set, slot would reach
    // 32, and that shift is undefined.
    int slot = 0;
    while (mask & (1u << slot))
        ++slot;
    births[slot] = birth;
    const ParticleDescriptor* d = owner && owner->descriptor ? &owner->descriptor->payload : nullptr;
    if (d && (d->flags & ParticleDescriptor::kDynamicPlacement))
        frames[slot] = frame;
    newest = birth;
    mask |= 1u << slot;
    return true;
}

// Has to run before the first Next of a walk. Each walk starts from the same base, so a slot meets
// the same random value every time.
void ParticleBucket::Restart()
{
    cursor = 0;
    running = base;
}

bool ParticleBucket::Next(std::uint64_t now, ParticleState& out)
{
    const ParticleDescriptor* d = owner && owner->descriptor ? &owner->descriptor->payload : nullptr;
    const ParticleBehaviour* b = d ? FxPayload<ParticleBehaviour>(d->behaviour) : nullptr;
    if (!b)
        return false;
    if (const FxLocator* l = FxPayload<FxLocator>(d->locator); l && l->hidden)
        return false;
    const Matrix44 frame = ParticleFrame(*d);
    const ParticleWaveform* rgb = FxPayload<ParticleWaveform>(d->waveformRgb);
    const ParticleWaveform* alpha = FxPayload<ParticleWaveform>(d->waveformAlpha);
    const bool dynamic = (d->flags & ParticleDescriptor::kDynamicPlacement) != 0;
    while (cursor < static_cast<std::uint32_t>(kSlots))
    {
        const std::uint32_t slot = cursor++;
        // The generator steps for empty slots too, so a slot's value depends on base and its
        // number alone, and a particle keeps its seed when its neighbours die.
        running = running * 69069u + 41u;
        if (!(mask & (1u << slot)))
            continue;
        const std::uint64_t birth = births[slot];
        const std::uint32_t seed =
            static_cast<std::uint32_t>(birth) + static_cast<std::uint32_t>(birth >> 32) + running;
        if (ParticleEvaluate(out, now, birth, seed, *b, *d, rgb, alpha, dynamic ? frames[slot] : frame))
            return true;
        // The low 32 bits are subtracted and read as signed, so the difference also holds across a
        // 32-bit wrap and for births ahead of now. A slot that yields nothing but lies within
        // 2,000 ms stays taken.
        const auto since =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(birth));
        if (since > 2000 || since < -2000)
            mask &= ~(1u << slot);
    }
    return false;
}

bool ParticlePools::Create(IMemory* memory)
{
    Release();
    if (!memory)
        return false;
    m_memory = memory;
    void* buckets = memory->Alloc(sizeof(ParticleBucket) * kBuckets, kSource, __LINE__);
    void* births =
        memory->Alloc(sizeof(std::uint64_t) * kBuckets * ParticleBucket::kSlots, kSource, __LINE__);
    void* frames = memory->Alloc(sizeof(Matrix44) * kBuckets * ParticleBucket::kSlots, kSource, __LINE__);
    void* emitters = memory->Alloc(sizeof(ParticleEmitter) * kEmitters, kSource, __LINE__);
    if (!buckets || !births || !frames || !emitters ||
        reinterpret_cast<std::uintptr_t>(frames) % alignof(Matrix44))
    {
        for (void* p : {buckets, births, frames, emitters})
            memory->Free(p, kSource, __LINE__);
        m_memory = nullptr;
        return false;
    }
    m_buckets = static_cast<ParticleBucket*>(buckets);
    m_births = static_cast<std::uint64_t*>(births);
    m_frames = static_cast<Matrix44*>(frames);
    m_emitters = static_cast<ParticleEmitter*>(emitters);
    std::memset(m_births, 0, sizeof(std::uint64_t) * kBuckets * ParticleBucket::kSlots);
    for (int i = 0; i < kBuckets * ParticleBucket::kSlots; ++i)
        ::new (&m_frames[i]) Matrix44(Matrix44_Identity());
    m_freeBuckets = nullptr;
    // Linking from the last index down leaves bucket 0 at the head, so buckets are first handed
    // out in index order.
    for (int k = kBuckets - 1; k >= 0; --k)
    {
        ParticleBucket* b = ::new (&m_buckets[k]) ParticleBucket();
        b->index = k;
        b->births = m_births + k * ParticleBucket::kSlots;
        b->frames = m_frames + k * ParticleBucket::kSlots;
        b->listNext = m_freeBuckets;
        m_freeBuckets = b;
    }
    // g_bucketsMade runs on from earlier calls, so pools made again get new bases. The first
    // bucket of all gets 0x12345678 + 42 = 0x123456A2.
    for (int k = 0; k < kBuckets; ++k)
        m_buckets[k].base = 0x12345678u + 42u * ++g_bucketsMade;
    m_freeEmitters = nullptr;
    for (int k = kEmitters - 1; k >= 0; --k)
    {
        ParticleEmitter* e = ::new (&m_emitters[k]) ParticleEmitter();
        e->index = k;
        e->listNext = m_freeEmitters;
        m_freeEmitters = e;
    }
    m_usedBuckets = nullptr;
    m_usedEmitters = nullptr;
    return true;
}

void ParticlePools::Release()
{
    if (m_memory)
        for (void* p : {static_cast<void*>(m_buckets), static_cast<void*>(m_births),
                        static_cast<void*>(m_frames), static_cast<void*>(m_emitters)})
            m_memory->Free(p, kSource, __LINE__);
    *this = ParticlePools{};
}

int ParticlePools::CatchUpLimit(int fxDetail)
{
    return fxDetail <= 0 ? 2 : fxDetail == 1 ? 32 : 1024;
}

// Undoes the ownership and the contents only. listNext is left alone, so the bucket keeps its
// place in the used list.
void ParticlePools::Unchain(ParticleBucket* b)
{
    ParticleEmitter* owner = b->owner;
    if (owner)
        for (ParticleBucket** at = &owner->chain; *at; at = &(*at)->chainNext)
            if (*at == b)
            {
                *at = b->chainNext;
                break;
            }
    b->owner = nullptr;
    b->chainNext = nullptr;
    b->mask = 0;
}

ParticleBucket* ParticlePools::TakeBucket()
{
    ParticleBucket* taken = nullptr;
    if (m_freeBuckets)
    {
        taken = m_freeBuckets;
        m_freeBuckets = taken->listNext;
        taken->listNext = m_usedBuckets;
        m_usedBuckets = taken;
    }
    else
    {
        // Only Create fills the free list, so after 128 takes every bucket is in the used list,
        // and reuse changes its owner but not its place there.
        for (ParticleBucket* b = m_usedBuckets; b && !taken; b = b->listNext)
            if (b->mask == 0)
                taken = b;
        if (!taken)
            for (ParticleBucket* b = m_usedBuckets; b; b = b->listNext)
                if (!taken || b->newest < taken->newest)
                    taken = b;
    }
    if (taken)
        Unchain(taken);
    return taken;
}

ParticleEmitter* ParticlePools::TakeEmitter(ParticleDescriptorEntry* descriptor)
{
    ParticleEmitter* e = m_freeEmitters;
    if (!e)
        return nullptr;
    m_freeEmitters = e->listNext;
    // The limit belongs to the pools, not to one emitter, so a changed detail setting reaches all
    // emitters at the next take.
    m_catchUp = CatchUpLimit(PCDisplay::Screen().fxDetail);
    e->on = 0;
    e->active = 1;
    e->nextEmission = 0;
    e->descriptor = descriptor;
    e->chain = nullptr;
    e->listNext = m_usedEmitters;
    m_usedEmitters = e;
    return e;
}

void ParticlePools::ReturnAll(const ParticleDescriptorEntry* descriptor)
{
    // at points at the link that leads to e. Removing e rewrites that link, so the walk goes on
    // from the same place without a step.
    for (ParticleEmitter** at = &m_usedEmitters; *at;)
    {
        ParticleEmitter* e = *at;
        if (e->descriptor != descriptor)
        {
            at = &e->listNext;
            continue;
        }
        *at = e->listNext;
        // Its buckets stay used for TakeBucket, but belong to nobody and hold nothing.
        for (ParticleBucket* b = e->chain; b;)
        {
            ParticleBucket* next = b->chainNext;
            b->owner = nullptr;
            b->chainNext = nullptr;
            b->mask = 0;
            b = next;
        }
        e->chain = nullptr;
        e->active = 0;
        e->on = 0;
        e->descriptor = nullptr;
        e->listNext = m_freeEmitters;
        m_freeEmitters = e;
    }
}

int ParticlePools::EmittersOf(const ParticleDescriptorEntry* descriptor) const
{
    int n = 0;
    for (const ParticleEmitter* e = m_usedEmitters; e; e = e->listNext)
        n += e->descriptor == descriptor ? 1 : 0;
    return n;
}

int ParticlePools::UsedEmitterCount() const
{
    int n = 0;
    for (const ParticleEmitter* e = m_usedEmitters; e; e = e->listNext)
        ++n;
    return n;
}

int ParticlePools::UsedBucketCount() const
{
    int n = 0;
    for (const ParticleBucket* b = m_usedBuckets; b; b = b->listNext)
        ++n;
    return n;
}

void ParticlePools::Update(ParticleEmitter& e, std::uint64_t now)
{
    ParticleDescriptor* d = e.descriptor ? &e.descriptor->payload : nullptr;
    const ParticleBehaviour* b = d ? FxPayload<ParticleBehaviour>(d->behaviour) : nullptr;
    if (!b)
        return;
    const FxLocator* locator = FxPayload<FxLocator>(d->locator);
    const float speed = locator ? Length(locator->velocity) : 0.0f;
    // Peeks at a copy of the state, so the random part of the rate stays the same between updates
    // until Emit draws.
    const ParticleRandom peek{e.random};
    float rate =
        speed * b->emissionRateVelScale + b->emissionRateBase + peek.Peek() * b->emissionRateVariance;
    // The maximum is applied before the minimum, so the minimum wins if they cross. The floor of
    // 0.1 a second keeps the interval at 10,000 ms or less.
    rate = std::fmin(rate, b->emissionRateClampMax);
    rate = std::fmax(rate, b->emissionRateClampMin);
    rate = std::fmax(rate, 0.1f);
    const float interval = 1000.0f / rate;
    if (!EmissionCondition(e, *d, *b, speed, now))
    {
        // Moving nextEmission along while births are not allowed keeps the blocked time from being
        // made up in a burst later.
        e.nextEmission = now;
        return;
    }
    const std::uint64_t start = e.nextEmission;
    int n = m_catchUp;
    float sum = 0.0f;
    // At rate 50 the interval is 20 ms: from 1000 to a now of 1033, births fall at 1000 and 1020,
    // and 1040 waits for a later update. Summing the float interval from start keeps its fractions
    // within one update.
    while (e.nextEmission < now)
    {
        if (n == 0)
        {
            e.nextEmission = now;
            break;
        }
        Emit(e, e.nextEmission);
        sum += interval;
        e.nextEmission = start + static_cast<std::uint64_t>(Trunc(sum));
        --n;
    }
    // Reached too when the last allowed birth ended the loop by itself, so a spent limit always
    // leaves nextEmission at now.
    if (n == 0)
        e.nextEmission = now;
}

void ParticlePools::Emit(ParticleEmitter& e, std::uint64_t birth)
{
    ParticleRandom r{e.random};
    // Three steps are taken for each birth and their values dropped; storing the state changes
    // what Update peeks at next.
    r.Draw();
    r.Draw();
    r.Draw();
    e.random = r.state;
    const Matrix44 frame = e.descriptor ? ParticleFrame(e.descriptor->payload) : Matrix44_Identity();
    for (ParticleBucket* b = e.chain; b; b = b->chainNext)
        if (b->Add(frame, birth))
            return;
    ParticleBucket* b = TakeBucket();
    if (!b)
        return;
    // The owner must be set before Add, which reads the owner's descriptor to decide whether the
    // birth frame is kept.
    b->owner = &e;
    b->chainNext = e.chain;
    e.chain = b;
    b->mask = 0;
    b->Add(frame, birth);
}

bool ParticlePools::Consistent() const
{
    if (!m_buckets)
        return true;
    int seen[kBuckets] = {};
    int listed = 0;
    // The bound on listed ends the walk even when a list loops: it stops after 129 visits, and the
    // count test then fails.
    for (const ParticleBucket* b = m_freeBuckets; b && listed <= kBuckets; b = b->listNext, ++listed)
        ++seen[b->index];
    for (const ParticleBucket* b = m_usedBuckets; b && listed <= kBuckets; b = b->listNext, ++listed)
        ++seen[b->index];
    if (listed != kBuckets)
        return false;
    for (int k = 0; k < kBuckets; ++k)
        if (seen[k] != 1)
            return false;
    int emitterSeen[kEmitters] = {};
    int emitters = 0;
    for (const ParticleEmitter* e = m_freeEmitters; e && emitters <= kEmitters; e = e->listNext, ++emitters)
        ++emitterSeen[e->index];
    for (const ParticleEmitter* e = m_usedEmitters; e && emitters <= kEmitters; e = e->listNext, ++emitters)
    {
        ++emitterSeen[e->index];
        int chained = 0;
        for (const ParticleBucket* b = e->chain; b; b = b->chainNext)
            if (b->owner != e || ++chained > kBuckets)
                return false;
    }
    if (emitters != kEmitters)
        return false;
    for (int k = 0; k < kEmitters; ++k)
        if (emitterSeen[k] != 1)
            return false;
    // Every owned bucket is in its owner's chain, and its owner is in use.
    for (int k = 0; k < kBuckets; ++k)
    {
        const ParticleBucket& b = m_buckets[k];
        if (!b.owner)
            continue;
        bool found = false;
        for (const ParticleBucket* c = b.owner->chain; c && !found; c = c->chainNext)
            found = c == &b;
        bool ownerUsed = false;
        for (const ParticleEmitter* e = m_usedEmitters; e && !ownerUsed; e = e->listNext)
            ownerUsed = e == b.owner;
        if (!found || !ownerUsed)
            return false;
    }
    return true;
}
