/*
 * Turns effect scripts into geometry templates and keeps a fixed pool of instances that place and
 * time them. ParseBuffer reads the blocks and hands each template to AddTemplate or
 * RemoveTemplate; adding creates instances and ties them to locator and trigger entries owned by
 * the particle system. IsVisible and Evaluate then work out an instance's state from its template,
 * its trigger's times and the given clock, so nothing is stepped from frame to frame. Init must
 * come first, since it builds the free list that instances are taken from.
 */
#include "GameRender/Common/DynamicGeomSystem/DynGeomManager.h"

#include "Common/NameHash.h"
#include "Common/ScriptReader.h"
#include "GameRender/Common/DynamicGeomSystem/DynGeomParser.h"
#include "GameRender/Common/EffectScriptLines.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Host/AsciiText.h"
#include "Platform/DebugPrint.h"

#include <cstdio>
#include <cstring>

namespace
{

// A material block's texture name, keyed by the material's name.
struct MaterialTexture
{
    char texture[256] = {};
};

// "node" alone when parent is the given word, else "parent_node"; false when it does not fit.
bool JoinOr(char (&out)[DynGeomParseRecord::kName * 2 + 2], const char* parent, const char* alone,
            const char* node)
{
    // With "WORLD" as the lone word, parent "WORLD" and node "goal" give "goal". snprintf returns
    // the length it needed, so a result not below the buffer size means the name was cut and
    // counts as a failure.
    if (AsciiEqualNoCase(parent, alone))
        return std::snprintf(out, sizeof out, "%s", node) < static_cast<int>(sizeof out);
    return FxJoinName(out, sizeof out, parent, node);
}

// The elapsed seconds from a trigger time to now, over the low 32 bits of both.
float Age(std::uint64_t now, std::uint64_t then)
{
    // Unsigned subtraction stays right when the millisecond counter wraps: now 0x10 and then
    // 0xFFFFFFF0 give 0x20, or 0.032 s. A trigger time later than now gives a huge age, not a
    // negative one.
    return static_cast<float>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(then)) / 1000.0f;
}

float Lerp(float a, float b, float f)
{
    return a + (b - a) * f;
}

// Blends the four bytes separately so that no channel carries into its neighbour. The result is
// truncated: 0 to 255 at f = 0.5 gives 127.
std::uint32_t LerpChannels(std::uint32_t a, std::uint32_t b, float f)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const float c = ca + (cb - ca) * f;
        // f may lie outside 0 to 1, so the value is clamped before the cast; NaN fails both tests
        // and gives 0.
        const std::uint32_t v = c >= 255.0f ? 255u : (c > 0.0f ? static_cast<std::uint32_t>(c) : 0u);
        out |= v << shift;
    }
    return out;
}

// Values of span i (0 start to middle, 1 middle to end) at fraction f.
void Between(DynGeomState& s, const DynGeomTemplate& t, int i, float f)
{
    // Reads entries i and i + 1 of the three keys, so i may only be 0 or 1.
    s.depth = Lerp(t.depth[i], t.depth[i + 1], f);
    s.width = Lerp(t.width[i], t.width[i + 1], f);
    s.height = Lerp(t.height[i], t.height[i + 1], f);
    s.colour = LerpChannels(t.colour[i], t.colour[i + 1], f);
}

void At(DynGeomState& s, const DynGeomTemplate& t, int i)
{
    s.depth = t.depth[i];
    s.width = t.width[i];
    s.height = t.height[i];
    s.colour = t.colour[i];
}

// a / span along span i; a span of no length takes its end values at once.
void Along(DynGeomState& s, const DynGeomTemplate& t, int i, float a, float span)
{
    // Keeps the division below from a zero span, for example the second span of a template whose
    // life equals its mid.
    if (span == 0.0f)
        At(s, t, i + 1);
    else
        Between(s, t, i, a / span);
}

} // namespace

DynGeomManager& DynGeomManager::Get()
{
    static DynGeomManager instance;
    return instance;
}

void DynGeomManager::Init(IMemory* heap)
{
    m_heap = heap;
    m_templates.Init(heap);
    m_free = m_active = nullptr;
    m_activeCount = 0;
    // Pushing from the last slot down leaves m_pool[0] at the head, so instances are handed out in
    // array order at first.
    for (int i = kInstances - 1; i >= 0; --i)
    {
        m_pool[i] = DynGeomInstance{};
        m_pool[i].next = m_free;
        m_free = &m_pool[i];
    }
    m_freeCount = kInstances;
}

void DynGeomManager::Shutdown()
{
    // The entries hold the material handles, so these are released before Clear drops the entries.
    for (DynGeomTemplateEntry* e = m_templates.First(); e; e = ParticleHashList<DynGeomTemplate>::Next(e))
        GroperDirector::Release(e->payload.material);
    m_templates.Clear();
    // With the free list empty, AllocInstance returns null until Init runs again.
    m_free = m_active = nullptr;
    m_freeCount = m_activeCount = 0;
}

DynGeomInstance* DynGeomManager::AllocInstance(DynGeomTemplateEntry* entry)
{
    if (!m_free || m_freeCount == 0)
        return nullptr;
    DynGeomInstance* d = m_free;
    // The link must be taken before the slot is reset, as the reset clears it.
    m_free = d->next;
    *d = DynGeomInstance{};
    d->templ = entry;
    d->next = m_active;
    m_active = d;
    // The two counts move in opposite directions here and in Release, so between Init and Shutdown
    // their sum stays kInstances.
    --m_freeCount;
    ++m_activeCount;
    return d;
}

void DynGeomManager::AddTemplate(const DynGeomParseRecord& record)
{
    ParticleSystem& fx = ParticleSystem::Get();
    FxScopeIterator triggerWalk;
    // Tells whether the trigger's parent is itself a scope with leaves, which decides below how
    // trigger names are built.
    const bool triggerLeaves = FxScope_First(triggerWalk, record.triggerParent) != nullptr;
    FxScopeIterator walk;
    const char* leaf = FxScope_First(walk, record.locatorParent);
    DynGeomTemplateEntry* entry = m_templates.FindOrAdd(record.name);
    if (!entry)
    {
        DebugPrint("DynGeom: no memory for the template %s; it is left out\n", record.name);
        return;
    }
    entry->payload = record.values;
    // Must follow the copy of the values, which overwrites the whole payload including the
    // material handle.
    entry->payload.material = GroperDirector::Acquire(0, record.material, 30);
    char locator[DynGeomParseRecord::kName * 2 + 2];
    char trigger[DynGeomParseRecord::kName * 2 + 2];
    // Captures the two name buffers by reference, so both must be filled before each call. A
    // locator or trigger that cannot be had stays null, and IsVisible then hides the instance.
    const auto bind = [&](DynGeomInstance* d)
    {
        if (auto* l = fx.Locators().FindOrAdd(locator))
        {
            l->payload.hidden = 0;
            d->locator = l;
        }
        d->trigger = fx.Triggers().FindOrAdd(trigger);
    };
    // A locator parent that is no scope gets a single instance. If a name does not fit, that
    // instance stays unbound and hidden, and keeps its slot until the template is removed.
    if (!leaf)
    {
        DynGeomInstance* d = AllocInstance(entry);
        if (!d)
            return;
        if (JoinOr(locator, record.locatorParent, "WORLD", record.locatorNode) &&
            JoinOr(trigger, record.triggerParent, "GLOBAL", record.triggerNode))
            bind(d);
        return;
    }
    for (; leaf; leaf = FxScope_Next(walk))
    {
        if (!m_free)
            break;
        // When both parents are scopes, the trigger takes the locator's current leaf, so each
        // instance follows its own: leaf "P1" with nodes "hand" and "boost" gives P1_hand and
        // P1_boost. Otherwise all the instances share one trigger. A name that does not fit skips
        // just this leaf.
        const bool named =
            FxJoinName(locator, sizeof locator, leaf, record.locatorNode) &&
            (triggerLeaves ? FxJoinName(trigger, sizeof trigger, leaf, record.triggerNode)
                           : JoinOr(trigger, record.triggerParent, "GLOBAL", record.triggerNode));
        if (!named)
            continue;
        if (DynGeomInstance* d = AllocInstance(entry))
            bind(d);
    }
}

// The caller must have unlinked d from the active list already, because its next pointer is reused
// here for the free list.
void DynGeomManager::Release(DynGeomInstance* d)
{
    ParticleSystem& fx = ParticleSystem::Get();
    if (d->locator)
        fx.ReleaseLocator(d->locator);
    if (d->trigger)
        fx.ReleaseTrigger(d->trigger);
    *d = DynGeomInstance{};
    d->next = m_free;
    m_free = d;
    --m_activeCount;
    ++m_freeCount;
}

void DynGeomManager::RemoveTemplate(const DynGeomParseRecord& record)
{
    DynGeomTemplateEntry* entry = m_templates.Find(record.name);
    if (!entry)
        return;
    GroperDirector::Release(entry->payload.material);
    // Walking by the address of the link lets an instance be cut out without tracking its
    // predecessor, the list head included.
    DynGeomInstance** link = &m_active;
    while (*link)
    {
        DynGeomInstance* d = *link;
        if (d->templ != entry)
        {
            link = &d->next;
            continue;
        }
        *link = d->next;
        Release(d);
    }
    // Comes last because instances point at the entry, and the loop above compares against that
    // address.
    m_templates.ReleaseByName(record.name);
}

void DynGeomManager::ParseBuffer(const char* text, std::uint32_t size, bool adding, const char* source)
{
    if (!text)
        return;
    // Collected in a pass of its own, so a GEOM block may use a MATERIAL block that stands later
    // in the text.
    ParticleHashList<MaterialTexture> materials;
    materials.Init(m_heap);
    ScriptReader r;
    ScriptReader_Begin(&r, text, size);
    while (ScriptReader_NextLine(&r))
    {
        if (!EffectBlockHeader(r, "MATERIAL"))
            continue;
        auto* m = materials.FindOrAdd(ScriptReader_Token(&r, 4));
        // The block is read to its end even without an entry, so its lines are not taken for
        // headers. A TEXTURE line with fewer than three tokens stores "NULL".
        while (ScriptReader_NextLine(&r) && !EffectBlockEnds(r))
            if (m && r.tokenCount > 0 && AsciiEqualNoCase(ScriptReader_Token(&r, 0), "TEXTURE"))
                std::snprintf(m->payload.texture, sizeof m->payload.texture, "%s",
                              r.tokenCount >= 3 ? ScriptReader_Token(&r, 2) : "NULL");
    }
    ScriptReader_Begin(&r, text, size);
    DynGeomParseRecord record;
    while (ScriptReader_NextLine(&r))
    {
        if (!EffectBlockHeader(r, "GEOM"))
            continue;
        const bool named = DynGeomParser::BeginTemplate(record, ScriptReader_Token(&r, 4));
        if (!named)
            DebugPrint("DynGeom: %s: a template name of 128 characters or more; its block is left out\n",
                       source ? source : "?");
        // The lines of a rejected block are still consumed, which leaves the reader at the next
        // block.
        while (ScriptReader_NextLine(&r) && !EffectBlockEnds(r))
            if (named)
                DynGeomParser::ParseGeomLine(record, r);
        if (!named)
            continue;
        // Swaps the material's name for its texture's; a material with no block in this text keeps
        // its own name.
        if (auto* m = static_cast<ParticleHashList<MaterialTexture>::Entry*>(
                materials.FindKey(HashNameNoCase(record.material))))
            std::snprintf(record.material, sizeof record.material, "%.127s", m->payload.texture);
        if (adding)
            AddTemplate(record);
        else
            RemoveTemplate(record);
    }
    materials.Clear();
}

bool DynGeomManager::IsVisible(const DynGeomInstance& d, std::uint64_t now) const
{
    if (!d.templ || !d.trigger || !d.locator || d.locator->payload.hidden)
        return false;
    const DynGeomTemplate& t = d.templ->payload;
    const FxTrigger& trigger = d.trigger->payload;
    // A trigger that has never been on has no times to count from: a burst or a transition on
    // it would otherwise play as if it had fired at time 0.
    if ((t.flags & (kDynGeomBurst | kDynGeomTransition)) && trigger.state == 0 && trigger.startTime == 0)
        return false;
    if (t.flags & kDynGeomBurst)
    {
        // Both ends count: with pause 0.5 and life 2 the burst shows from 0.5 s to 2.5 s after the
        // trigger's start.
        const float a = Age(now, trigger.startTime) - t.pause;
        return a >= 0.0f && a <= t.life;
    }
    if (t.flags & kDynGeomTransition)
    {
        // While on, it shows from the end of the pause with no time limit. Once off, it lasts for
        // the second span only: life 2 and mid 0.5 leave 1.5 s after lastOn.
        if (trigger.state != 0)
            return Age(now, trigger.startTime) >= t.pause;
        return Age(now, trigger.lastOn) < t.life - t.mid;
    }
    return trigger.state != 0;
}

DynGeomState DynGeomManager::Evaluate(const DynGeomInstance& d, std::uint64_t now) const
{
    DynGeomState s;
    if (!d.templ)
        return s;
    const DynGeomTemplate& t = d.templ->payload;
    s.position = t.posBase;
    s.rotation = t.rotBase;
    At(s, t, 0);
    const FxTrigger* trigger = d.trigger ? &d.trigger->payload : nullptr;
    float a = 0.0f;
    // Burst is tested before transition, as in IsVisible, so a template with both flags is a burst
    // in both places.
    if ((t.flags & kDynGeomBurst) && trigger)
    {
        // With mid 0.5 and life 2, a = 0.25 is halfway through the first span and a = 1.25 halfway
        // through the second. The age is not bounded here, so outside IsVisible's window the
        // values run past the keys.
        a = Age(now, trigger->startTime) - t.pause;
        if (a < t.mid)
            Along(s, t, 0, a, t.mid);
        else
            Along(s, t, 1, a - t.mid, t.life - t.mid);
    }
    else if ((t.flags & kDynGeomTransition) && trigger)
    {
        if (trigger->state != 0)
        {
            a = Age(now, trigger->startTime) - t.pause;
            if (a < t.mid)
                Along(s, t, 0, a, t.mid);
            else
                At(s, t, 1);
        }
        else
        {
            // The clock restarts at lastOn, and the second span plays from the middle key to the
            // end.
            a = Age(now, trigger->lastOn);
            Along(s, t, 1, a, t.life - t.mid);
        }
    }
    else
        return s;
    // Rotation is a rate times the same seconds that drove the keys; a template with neither flag
    // has returned above with its base rotation.
    s.rotation.x = t.rotBase.x + t.rotVel.x * a;
    s.rotation.y = t.rotBase.y + t.rotVel.y * a;
    s.rotation.z = t.rotBase.z + t.rotVel.z * a;
    return s;
}
