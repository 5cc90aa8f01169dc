/*
 * Turns trail templates into live emitters and, on each update, samples their locators into ribbon
 * buckets. AddTemplate takes emitters from a fixed pool and binds them to a locator, a trigger and
 * a groper handle; RemoveTemplate finds them again by name hash and gives all of it back. Update
 * decides whether an emitter records, and Emit gets it a bucket and adds points at the template's
 * rate. A bucket refers to its emitter through the address of params, so emitters must stay in
 * place while they own one.
 */
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"

#include "Common/Matrix44.h"
#include "Common/NameHash.h"
#include "Common/Quat.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/TrailSystem/TrailBucketManager.h"
#include "Host/AsciiText.h"

#include <cmath>
#include <cstdio>

namespace
{

// The most points interpolated in one Emit call, which bounds the work after a long frame.
constexpr int kMaxFillIn = 8;

// The table is the manager's own, so that making it takes nothing from the heap the start-up's
// loading image is decoded from.
TrailEmitter g_table[TrailEmitterManager::kEmitters];

struct Emitters
{
    TrailEmitter* table = nullptr;
    TrailEmitter* free = nullptr;
    TrailEmitter* used = nullptr;
    int freeCount = 0;
    int usedCount = 0;
};

Emitters g_emitters;

using Name = char[TrailTemplate::kName * 2 + 2];

// "node" alone when parent is the given word, else "parent_node"; false when it does not fit.
bool JoinOr(Name& out, const char* parent, const char* alone, const char* node)
{
    if (AsciiEqualNoCase(parent, alone))
        return std::snprintf(out, sizeof out, "%s", node) < static_cast<int>(sizeof out);
    return FxJoinName(out, sizeof out, parent, node);
}

TrailEmitter* Take()
{
    TrailEmitter* e = g_emitters.free;
    if (!e)
        return nullptr;
    // The free head moves on before the reset below wipes e->next.
    g_emitters.free = e->next;
    --g_emitters.freeCount;
    *e = TrailEmitter{};
    e->next = g_emitters.used;
    g_emitters.used = e;
    ++g_emitters.usedCount;
    return e;
}

// Gives back the emitter's locator, trigger, groper handle and buckets; the emitter stays listed.
void Drop(TrailEmitter& e)
{
    ParticleSystem& fx = ParticleSystem::Get();
    if (e.params.locator)
        fx.ReleaseLocator(e.params.locator);
    if (e.params.trigger)
        fx.ReleaseTrigger(e.params.trigger);
    GroperDirector::Release(e.params.groper);
    // Buckets are matched by the address of these params, and they have to go before the emitter
    // can be taken again with other settings.
    TrailBucketManager::ReleaseOwnedBy(&e.params);
    // This clears next too, so the caller must have unlinked the emitter already.
    e = TrailEmitter{};
}

void Bind(TrailEmitter& e, const TrailTemplate& t, const char* locator, const char* trigger)
{
    ParticleSystem& fx = ParticleSystem::Get();
    // The whole copy comes first; made later, it would overwrite the locator, trigger and groper
    // bound below.
    e.params = t.params;
    e.params.locator = fx.Locators().FindOrAdd(locator);
    if (e.params.locator)
        e.params.locator->payload.hidden = 0;
    e.params.trigger = fx.Triggers().FindOrAdd(trigger);
    e.params.groper = GroperDirector::Acquire(0, t.material, 30);
}

float Speed(const FxLocator& l)
{
    return std::sqrt(l.velocity.x * l.velocity.x + l.velocity.y * l.velocity.y + l.velocity.z * l.velocity.z);
}

} // namespace

void TrailEmitterManager::Init()
{
    // On a repeated Init this gives back the groper handles of the emitters still listed, before
    // the table is overwritten.
    Shutdown();
    g_emitters.table = g_table;
    for (int i = kEmitters - 1; i >= 0; --i)
    {
        TrailEmitter* e = &g_table[i];
        *e = TrailEmitter{};
        e->next = g_emitters.free;
        g_emitters.free = e;
    }
    g_emitters.freeCount = kEmitters;
}

void TrailEmitterManager::Shutdown()
{
    // The particle system, which owns the locators and triggers, goes first at the render system's
    // shutdown and frees its lists whole: only the groper handles are given back here.
    for (TrailEmitter* e = g_emitters.used; e; e = e->next)
        GroperDirector::Release(e->params.groper);
    g_emitters = Emitters{};
}

// A locator parent without leaves gives one emitter with the template's own names; otherwise there
// is one for each leaf whose names fit. If the trigger parent has leaves as well, the trigger name
// is built from the locator's leaf, which pairs the two within one instance. If not, all the
// instances share a single trigger name.
void TrailEmitterManager::AddTemplate(const TrailTemplate& t)
{
    FxScopeIterator triggerWalk;
    const bool triggerLeaves = FxScope_First(triggerWalk, t.triggerParent) != nullptr;
    FxScopeIterator walk;
    const char* leaf = FxScope_First(walk, t.locatorParent);
    Name locator, trigger;
    if (!leaf)
    {
        if (!JoinOr(locator, t.locatorParent, "WORLD", t.locatorNode) ||
            !JoinOr(trigger, t.triggerParent, "GLOBAL", t.triggerNode))
            return;
        if (TrailEmitter* e = Take())
            Bind(*e, t, locator, trigger);
        return;
    }
    for (; leaf; leaf = FxScope_Next(walk))
    {
        const bool named = FxJoinName(locator, sizeof locator, leaf, t.locatorNode) &&
                           (triggerLeaves ? FxJoinName(trigger, sizeof trigger, leaf, t.triggerNode)
                                          : JoinOr(trigger, t.triggerParent, "GLOBAL", t.triggerNode));
        // A name that does not fit costs only this leaf, whereas an empty pool ends the loop, as
        // later leaves would find none either.
        if (!named)
            continue;
        TrailEmitter* e = Take();
        if (!e)
            return;
        Bind(*e, t, locator, trigger);
    }
}

// Takes out every emitter with the template's name hash; the other settings are not compared.
// After a removal link stays put, because it already leads to the following emitter.
void TrailEmitterManager::RemoveTemplate(const TrailTemplate& t)
{
    const std::uint32_t hash = t.params.nameHash;
    TrailEmitter** link = &g_emitters.used;
    while (*link)
    {
        TrailEmitter* e = *link;
        if (e->params.nameHash != hash)
        {
            link = &e->next;
            continue;
        }
        *link = e->next;
        --g_emitters.usedCount;
        Drop(*e);
        e->next = g_emitters.free;
        g_emitters.free = e;
        ++g_emitters.freeCount;
    }
}

void TrailEmitterManager::Update(std::uint64_t now)
{
    for (TrailEmitter* e = g_emitters.used; e; e = e->next)
    {
        const TrailParams& p = e->params;
        // A missing trigger counts as off. The emitter runs when on equals the wanted bit, so a
        // wantedState of 0 records while the trigger is off.
        const bool on = p.trigger && p.trigger->payload.state != 0;
        const bool wanted = (p.wantedState & 1) != 0;
        if (on != wanted || !p.locator || Speed(p.locator->payload) < p.speedThreshold)
        {
            // The stopped test lets the segment advance once per stop rather than on every idle
            // update. The bucket is kept, so the points already recorded go on fading.
            if (e->bucket && !e->bucket->stopped)
            {
                e->bucket->stopped = 1;
                ++e->bucket->segmentCounter;
            }
            continue;
        }
        Emit(*e, now);
    }
}

// Needs a locator, which Update has checked before calling.
void TrailEmitterManager::Emit(TrailEmitter& e, std::uint64_t now)
{
    if (!e.bucket)
    {
        TrailBucket* b = TrailBucketManager::Acquire();
        if (!b)
            return;
        // A bucket taken over from another ribbon is no longer that emitter's.
        for (TrailEmitter* other = g_emitters.used; other; other = other->next)
            if (other->bucket == b)
                other->bucket = nullptr;
        // Acquire returned the bucket without an owner, and AddPoint reads the widths and spin
        // through this pointer.
        b->owner = &e.params;
        e.bucket = b;
    }
    TrailBucket& b = *e.bucket;
    const Matrix44& frame = e.params.locator->payload.frame;
    const Vec4 position{frame.m[3][0], frame.m[3][1], frame.m[3][2], 0.0f};
    Quat orientation{0.0f, 0.0f, 0.0f, 1.0f};
    if (!(e.params.flags & kTrailRotIgnore))
        orientation = Matrix44_ToQuat(frame);
    // Without a rate there is nothing to fill in: each update records the current state.
    if (!b.hasPoints || b.stopped || !(e.params.rate > 0.0f))
    {
        TrailBucketManager::AddPoint(b, position, orientation, now);
        return;
    }
    const float rate = e.params.rate;
    const float dt =
        static_cast<float>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(b.lastPointTime)) *
        0.001f;
    // Nothing is recorded until more than one rate interval has passed. The last point's time
    // stays as it is, so short frames add up.
    if (!(dt > rate))
        return;
    // Copied because AddPoint overwrites these fields, and each interpolation must start from the
    // same old state.
    const Vec4 fromPosition = b.lastPosition;
    const Quat fromOrientation = b.lastOrientation;
    const std::uint64_t fromTime = b.lastPointTime;
    int filled = 0;
    // With rate 0.01 and dt 0.035 this adds points near 10, 20 and 30 ms, at fractions of about
    // 0.29, 0.57 and 0.86. The remaining 5 ms count towards the next update.
    for (int k = 1; filled < kMaxFillIn; ++k)
    {
        const float x = static_cast<float>(k) * rate;
        if (!(x < dt))
            break;
        const float f = x / dt;
        const Vec4 at{fromPosition.x + (position.x - fromPosition.x) * f,
                      fromPosition.y + (position.y - fromPosition.y) * f,
                      fromPosition.z + (position.z - fromPosition.z) * f, 0.0f};
        Quat q;
        Quat_Slerp(q, fromOrientation, orientation, f);
        const float whole = std::trunc(x);
        // Whole seconds are converted as integers and only the rest goes through float
        // milliseconds: 1.25 gives 1000 + 250.
        std::uint64_t stamp = fromTime + static_cast<std::uint64_t>(whole) * 1000u +
                              static_cast<std::uint64_t>(std::trunc((x - whole) * 1000.0f));
        // A stamp after now would read as a huge age in RenderBucket and end the walk there.
        if (stamp > now)
            stamp = now;
        TrailBucketManager::AddPoint(b, at, q, stamp);
        ++filled;
    }
    // When the cap is reached the current state is added too, so the ribbon catches up with the
    // locator. With rate 0.01 and dt 0.5, points near 10 to 80 ms are followed by one at 500, and
    // a single quad spans the rest.
    if (filled == kMaxFillIn)
        TrailBucketManager::AddPoint(b, position, orientation, now);
}

int TrailEmitterManager::Index(const TrailEmitter* e)
{
    const std::ptrdiff_t i = e && g_emitters.table ? e - g_emitters.table : -1;
    return i >= 0 && i < kEmitters ? static_cast<int>(i) : -1;
}

TrailEmitter* TrailEmitterManager::Used()
{
    return g_emitters.used;
}

int TrailEmitterManager::UsedCount()
{
    return g_emitters.usedCount;
}

int TrailEmitterManager::FreeCount()
{
    return g_emitters.freeCount;
}
