/*
 * Drives point lights in StadiumLights from effect triggers. AddTemplate stores a template and
 * binds instances from a fixed pool to a locator and a trigger by name; RemoveTemplate gives them
 * back. WriteLights then walks the used instances: UpdateState claims or frees a light slot,
 * Evaluate works out position, colour and radius, and WriteLight stores them in the slot. The
 * pool, its lists and the templates are file-level state shared by every caller, so Init must run
 * before templates are added.
 */
#include "GameRender/Common/FXLightSystem/FXLightManager.h"

#include "Common/Matrix44.h"
#include "GameRender/Common/ParticleSystem/FxScope.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/StadiumLights.h"
#include "Host/AsciiText.h"
#include "Platform/DebugPrint.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr std::uint8_t kEffectOwner = 1;

// The instances are the manager's own, so that making them takes nothing from the heap the
// start-up's loading image is decoded from; template entries come from the heap as files arrive.
FXLightInstance g_table[FXLightManager::kInstances];

// After Init each table element is on exactly one of the two lists, linked through next, and the
// two counts add up to kInstances.
struct Lights
{
    FXLightInstance* table = nullptr;
    FXLightInstance* free = nullptr;
    FXLightInstance* used = nullptr;
    int freeCount = 0;
    int usedCount = 0;
};

Lights g_lights;
ParticleHashList<FXLightTemplate> g_templates;

using Name = char[FXLightParseRecord::kName * 2 + 2];

// When the parent is the word in alone, the node is the full name; otherwise the two are joined.
// False means that the name did not fit, and callers then bind nothing under it.
bool JoinOr(Name& out, const char* parent, const char* alone, const char* node)
{
    if (AsciiEqualNoCase(parent, alone))
        return std::snprintf(out, sizeof out, "%s", node) < static_cast<int>(sizeof out);
    return FxJoinName(out, sizeof out, parent, node);
}

// Seconds since the trigger fired, over the low 32 bits of both times.
float SinceFired(const FxTrigger& t, std::uint64_t now)
{
    // The unsigned subtraction stays right when the low 32 bits wrap: a start of 0xFFFFFF00 and a
    // now of 0x00000100 give 512 ms, or 0.512 s. A start later than now gives a huge time, not a
    // negative one.
    return static_cast<float>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(t.startTime)) *
           0.001f;
}

// Each byte is blended on its own, since blending the whole word would carry between channels.
// Fractions are dropped, so halfway from 0 to 255 is 127, and the clamp covers an f outside 0 to
// 1.
std::uint32_t LerpChannels(std::uint32_t a, std::uint32_t b, float f)
{
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float ca = static_cast<float>((a >> shift) & 0xFF);
        const float cb = static_cast<float>((b >> shift) & 0xFF);
        const float c = std::trunc(ca + (cb - ca) * f);
        const std::uint32_t v = c >= 255.0f ? 255u : (c > 0.0f ? static_cast<std::uint32_t>(c) : 0u);
        out |= v << shift;
    }
    return out;
}

FXLightInstance* Take(FXLightTemplateEntry* entry)
{
    FXLightInstance* in = g_lights.free;
    if (!in)
        return nullptr;
    // The next link has to be read before the reset below clears it.
    g_lights.free = in->next;
    --g_lights.freeCount;
    *in = FXLightInstance{};
    in->templ = entry;
    in->next = g_lights.used;
    g_lights.used = in;
    ++g_lights.usedCount;
    return in;
}

// FindOrAdd makes an entry that does not exist yet, so a light can be bound before anything else
// uses the name. A null trigger keeps the light off in UpdateState.
void Bind(FXLightInstance& in, const char* locator, const char* trigger)
{
    ParticleSystem& fx = ParticleSystem::Get();
    in.locator = fx.Locators().FindOrAdd(locator);
    if (in.locator)
        in.locator->payload.hidden = 0;
    in.trigger = fx.Triggers().FindOrAdd(trigger);
}

// Can be called on an instance that is already off, as Shutdown and RemoveTemplate do; with no
// slot there is nothing to free.
void SwitchOff(FXLightInstance& in)
{
    if (in.slot >= 0)
        StadiumLights::Get().FreePointLight(in.slot);
    in.slot = -1;
    in.active = 0;
}

} // namespace

void FXLightInstance::UpdateState(std::uint64_t now)
{
    bool on = false;
    if (templ && trigger)
    {
        const FXLightTemplate& t = templ->payload;
        const FxTrigger& tr = trigger->payload;
        // A steady light follows the trigger's state. A burst runs for life seconds from the start
        // time, even if the trigger goes off sooner.
        if (!(t.flags & kFXLightBurst))
            on = tr.state != 0;
        // A trigger that has never been on has not fired: its burst would otherwise count from 0.
        else if (tr.state != 0 || tr.startTime != 0)
            on = SinceFired(tr, now) < t.life;
    }
    // Slots change hands only when the light switches. active is set whatever AddPointLight
    // returned, so a slot is asked for once per switch-on and not on every call. WriteLight
    // replaces the initial values right afterwards.
    if (on && !active)
    {
        slot = StadiumLights::Get().AddPointLight(Vec4{1.0f, 1.0f, 1.0f, 0.0f}, Vec4{}, 0.0f, kEffectOwner);
        active = 1;
    }
    else if (!on && active)
        SwitchOff(*this);
}

FXLightState FXLightInstance::Evaluate(std::uint64_t now) const
{
    FXLightState s;
    if (!templ)
        return s;
    const FXLightTemplate& t = templ->payload;
    s.position = t.offset;
    if (locator)
        s.position = Matrix44_TransformPoint(locator->payload.frame, t.offset.x, t.offset.y, t.offset.z);
    s.colour = t.startColour;
    s.radius = t.startRadius;
    // Steady lights have no timeline and keep the start colour and radius.
    if (!(t.flags & kFXLightBurst) || !trigger)
        return s;
    const float since = SinceFired(trigger->payload, now);
    // No time to the middle starts at the middle values; no time after it holds them.
    if (since < t.mid && t.mid > 0.0f)
    {
        // With mid 0.5, life 2 and radii 1, 3 and 0, a time of 0.25 s gives f 0.5 and radius 2. At
        // 1.25 s the second part has span 1.5, f 0.5 and radius 1.5.
        const float f = since / t.mid;
        s.radius = t.startRadius + (t.midRadius - t.startRadius) * f;
        s.colour = LerpChannels(t.startColour, t.midColour, f);
        return s;
    }
    const float span = t.life - t.mid;
    // Not clamped here: WriteLight calls this only after UpdateState has found the time below
    // life, which keeps f under 1.
    const float f = span > 0.0f ? (since - t.mid) / span : 0.0f;
    s.radius = t.midRadius + (t.endRadius - t.midRadius) * f;
    s.colour = LerpChannels(t.midColour, t.endColour, f);
    return s;
}

void FXLightInstance::WriteLight(std::uint64_t now)
{
    UpdateState(now);
    if (!active || slot < 0 || slot >= LightList::kPoints)
        return;
    const FXLightState s = Evaluate(now);
    PointLight& p = StadiumLights::Get().List().points[slot];
    // A channel of 128 is full strength, 1.0, and 255 reaches about 1.99. The top byte is not
    // used.
    p.colour = Vec4{static_cast<float>(s.colour & 0xFF) / 128.0f,
                    static_cast<float>((s.colour >> 8) & 0xFF) / 128.0f,
                    static_cast<float>((s.colour >> 16) & 0xFF) / 128.0f, 0.0f};
    p.position = s.position;
    p.size = s.radius;
    p.sizeSquared = s.radius * s.radius;
}

void FXLightManager::Init(IMemory* heap)
{
    // Frees the slots of an earlier run before the table is reset, since the reset would lose
    // their numbers.
    Shutdown();
    g_templates.Init(heap);
    g_lights.table = g_table;
    // Built from the back, so the free list starts at element 0 and hands instances out in table
    // order.
    for (int i = kInstances - 1; i >= 0; --i)
    {
        FXLightInstance* in = &g_table[i];
        *in = FXLightInstance{};
        in->next = g_lights.free;
        g_lights.free = in;
    }
    g_lights.freeCount = kInstances;
}

void FXLightManager::Shutdown()
{
    for (FXLightInstance* in = g_lights.used; in; in = in->next)
        SwitchOff(*in);
    g_templates.Clear();
    // Both lists are now empty, so Take returns null until Init runs again.
    g_lights = Lights{};
}

void FXLightManager::AddTemplate(const FXLightParseRecord& record)
{
    FxScopeIterator triggerWalk;
    const bool triggerLeaves = FxScope_First(triggerWalk, record.triggerParent) != nullptr;
    FxScopeIterator walk;
    const char* leaf = FxScope_First(walk, record.locatorParent);
    FXLightTemplateEntry* entry = g_templates.FindOrAdd(record.name);
    if (!entry)
    {
        DebugPrint("FXLights: no memory for the light %s; it is left out\n", record.name);
        return;
    }
    // Instances point at the entry, so adding a name again changes the lights already bound to it
    // as well.
    entry->payload = record.values;
    Name locator, trigger;
    // With no leaf under the locator's parent, one instance is bound to the names as the record
    // gives them.
    if (!leaf)
    {
        if (!JoinOr(locator, record.locatorParent, "WORLD", record.locatorNode) ||
            !JoinOr(trigger, record.triggerParent, "GLOBAL", record.triggerNode))
            return;
        if (FXLightInstance* in = Take(entry))
            Bind(*in, locator, trigger);
        return;
    }
    for (; leaf; leaf = FxScope_Next(walk))
    {
        // When the trigger's parent has leaves too, the trigger is named after the locator's leaf,
        // so each instance answers to its own leaf's trigger. A name that is too long skips that
        // leaf alone.
        const bool named =
            FxJoinName(locator, sizeof locator, leaf, record.locatorNode) &&
            (triggerLeaves ? FxJoinName(trigger, sizeof trigger, leaf, record.triggerNode)
                           : JoinOr(trigger, record.triggerParent, "GLOBAL", record.triggerNode));
        if (!named)
            continue;
        // An empty pool ends the walk; instances made for earlier leaves stay.
        FXLightInstance* in = Take(entry);
        if (!in)
            return;
        Bind(*in, locator, trigger);
    }
}

void FXLightManager::RemoveTemplate(const FXLightParseRecord& record)
{
    FXLightTemplateEntry* entry = g_templates.Find(record.name);
    if (!entry)
        return;
    ParticleSystem& fx = ParticleSystem::Get();
    // link points at whichever pointer leads to the current instance, so the head and later
    // elements are unlinked alike. The walk covers the whole list, since a template may have
    // several instances.
    FXLightInstance** link = &g_lights.used;
    while (*link)
    {
        FXLightInstance* in = *link;
        if (in->templ != entry)
        {
            link = &in->next;
            continue;
        }
        *link = in->next;
        --g_lights.usedCount;
        // Gives back what Bind obtained through FindOrAdd.
        if (in->locator)
            fx.ReleaseLocator(in->locator);
        if (in->trigger)
            fx.ReleaseTrigger(in->trigger);
        // Must come before the reset, which would forget the slot and leave its light claimed.
        SwitchOff(*in);
        *in = FXLightInstance{};
        in->next = g_lights.free;
        g_lights.free = in;
        ++g_lights.freeCount;
    }
    // Released last, when no used instance points at the entry any more.
    g_templates.Release(entry);
}

void FXLightManager::WriteLights(std::uint64_t now)
{
    for (FXLightInstance* in = g_lights.used; in; in = in->next)
        in->WriteLight(now);
}

int FXLightManager::Index(const FXLightInstance* in)
{
    // Null gives -1, and so does every pointer before Init has set the table.
    const std::ptrdiff_t i = in && g_lights.table ? in - g_lights.table : -1;
    return i >= 0 && i < kInstances ? static_cast<int>(i) : -1;
}

FXLightInstance* FXLightManager::Used()
{
    return g_lights.used;
}

int FXLightManager::UsedCount()
{
    return g_lights.usedCount;
}

int FXLightManager::FreeCount()
{
    return g_lights.freeCount;
}

ParticleHashList<FXLightTemplate>& FXLightManager::Templates()
{
    return g_templates;
}
