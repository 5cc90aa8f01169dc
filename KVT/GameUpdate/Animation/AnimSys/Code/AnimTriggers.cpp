/*
 * Merges the triggers of animations playing on several layers and fires the merged triggers as
 * playback reaches them. Lists with the same name and node share a process-wide id, and a manager
 * keeps one set per id. A set holds blended triggers sorted by time, each with a chain of
 * activations in layer order; the first activation is the base, and the blended time counts in the
 * frames of its cursor. A playback step asks NextTriggerTime, passes the result to MarkDue, and
 * lets FireAllDue call the handler. Lists need their id before AcceptTriggerList and must keep it
 * until RemoveActivations.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"

#include "EventSystem/AnimTriggerEvent.h"
#include "EventSystem/Router.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimState.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimSys/Code/TriggerList.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

namespace
{

constexpr const char* kTriggerTag = AnimTag::kTrigger;

// Used when no other handler is set: passes the name and user id to the event router and drops the
// lateness and the node.
class DefaultTriggerHandler final : public CITriggerHandler
{
public:
    bool Fire(const char* name, std::uint32_t, std::int32_t userId, float, AnimationNode*) override
    {
        AnimTriggerEvent event{name, 0, 0.0f, 0.0f, 0.0f, userId, 1};
        Router::Raise(event);
        return true;
    }
};

CITriggerHandler* g_handler = nullptr;
FlexArrayImP<CIUniqueIDMapping> g_idMappings;
std::int32_t g_nextId = 0;
float g_audioTriggerOffset = 0.0f;

// The audio lists whose times follow Anim.AudioTriggerOffset: the rest of the name after
// "ON_AUDIO_" or "OFF_AUDIO_" begins with one of these (case-sensitive).
const char* const kTimedAudio[] = {"SPEECH", "INTRO", "OUTRO", "U", "WINs", "CATCHGLT", "CHLANGE"};

bool TimedAudioName(const char* name)
{
    if (!name)
        return false;
    const char* rest = nullptr;
    if (std::strncmp(name, "ON_AUDIO_", 9) == 0)
        rest = name + 9;
    else if (std::strncmp(name, "OFF_AUDIO_", 10) == 0)
        rest = name + 10;
    if (!rest)
        return false;
    // Only the start has to match: ON_AUDIO_INTRO_2 leaves INTRO_2 and passes, ON_AUDIO_CROWD
    // leaves CROWD and does not, and any rest beginning with a capital U passes.
    for (const char* prefix : kTimedAudio)
        if (std::strncmp(rest, prefix, std::strlen(prefix)) == 0)
            return true;
    return false;
}

bool SameName(const char* a, const char* b)
{
    return a == b || (a && b && AnimSys_NamesEqual(a, b));
}

// The head entry of the channel a cursor belongs to.
const AnimQueueEntry* HeadOf(const PlayCursor* cursor)
{
    return cursor && cursor->owner ? cursor->owner->Head() : nullptr;
}

float HeadSpeed(const PlayCursor* cursor)
{
    const AnimQueueEntry* e = HeadOf(cursor);
    return e ? e->speed : 0.0f;
}

// Turns a trigger time into a frame number of its animation: time 0.5 at frame rate 30 with first
// frame 10 gives 0.5 * 30 + 10 = 25.
float LocalFrame(const TriggerActivation& a)
{
    return *a.timePtr * a.anim->frameRate + static_cast<float>(a.anim->firstFrame);
}

TriggerActivation* NewActivation(const float* timePtr, CIAnimLayer* layer, PlayCursor* cursor,
                                 const CFModelAnim* anim)
{
    void* p = AnimSys_Alloc(sizeof(TriggerActivation), kTriggerTag, 92);
    if (!p)
        return nullptr;
    auto* a = new (p) TriggerActivation();
    // Points into the trigger list instead of copying the time, so the list must outlive its
    // activations; an offset added to the list later also shows up in LocalFrame.
    a->timePtr = timePtr;
    a->layer = layer;
    a->cursor = cursor;
    a->anim = anim;
    return a;
}

void FreeChain(TriggerActivation* a)
{
    while (a)
    {
        TriggerActivation* next = a->next;
        AnimSys_Free(a, kTriggerTag, 107);
        a = next;
    }
}

std::uint32_t Position(const TriggerActivation* a)
{
    return a->layer ? a->layer->position : 0xFFFFFFFFu;
}

// Links a into the chain before the first activation of a higher layer position.
void LinkByPosition(TriggerActivation*& head, TriggerActivation* a)
{
    TriggerActivation** at = &head;
    // Equal positions are passed over, so a newcomer goes behind them; one from a lower layer than
    // the whole chain becomes the new base.
    while (*at && Position(*at) <= Position(a))
        at = &(*at)->next;
    a->next = *at;
    *at = a;
}

// Adjacent swaps of strictly misordered neighbours: equal times keep their order.
void SortByTime(FlexArrayImD<BlendedTrigger>& triggers)
{
    for (std::uint32_t i = 1; i < triggers.count; ++i)
        for (std::uint32_t j = i; j > 0 && triggers[j - 1].time > triggers[j].time; --j)
            std::swap(triggers[j - 1], triggers[j]);
}

// A trigger's local frame brought into the frames of a blended trigger's base channel.
float InBaseFrames(const BlendedTrigger& b, float local, const PlayCursor* cursor, float speed)
{
    if (!b.first)
        return local;
    const float baseSpeed = HeadSpeed(b.first->cursor);
    const float baseTime = b.first->cursor->time;
    // Scales the distance still to go by the two speeds. With base speed 1 at frame 20 and this
    // cursor at speed 2 and frame 10, local frame 30 gives 0.5 * (30 - 10) + 20 = 30. A stopped
    // cursor uses a ratio of 1 to avoid dividing by zero.
    const float ratio = speed != 0.0f ? baseSpeed / speed : 1.0f;
    return ratio * (local - cursor->time) + baseTime;
}

// Greedy nearest pairing of the smaller side (small elements) with the larger: pairOfSmall and
// pairOfLarge (kTriggerMatchLimit each) receive the partner's index or -1. Each pass pairs every
// unpaired element of the smaller side; a steal only happens for a strictly smaller distance, so
// the passes end. The cap is a bound for the unforeseen.
template <typename Distance>
void PairNearest(std::uint32_t small, std::uint32_t large, const Distance& dist, std::int32_t* pairOfSmall,
                 std::int32_t* pairOfLarge)
{
    float pairDistance[kTriggerMatchLimit];
    for (std::uint32_t i = 0; i < kTriggerMatchLimit; ++i)
    {
        pairOfSmall[i] = pairOfLarge[i] = -1;
        pairDistance[i] = FLT_MAX;
    }
    // Small elements at 10 and 12 against large ones at 12, 40 and 50: the first takes 12 at
    // distance 2, the second takes it over at distance 0, and the next pass gives the first 40.
    // The pass after that finds nothing unpaired and stops.
    for (std::uint32_t pass = 0; pass <= small * large + 1; ++pass)
    {
        bool unpaired = false;
        for (std::uint32_t s = 0; s < small; ++s)
        {
            if (pairOfSmall[s] >= 0)
                continue;
            unpaired = true;
            // Infinity rather than FLT_MAX, because the caller's distance turns infinite and NaN
            // results into FLT_MAX, and those must still count as smaller than best.
            float best = INFINITY;
            std::int32_t taken = -1;
            for (std::uint32_t l = 0; l < large; ++l)
            {
                const float d = dist(s, l);
                if (!(d < best))
                    continue;
                const std::int32_t partner = pairOfLarge[l];
                if (partner >= 0 && partner != static_cast<std::int32_t>(s) && !(d < pairDistance[partner]))
                    continue;
                if (partner >= 0 && partner != static_cast<std::int32_t>(s))
                    pairOfSmall[partner] = -1;
                if (taken >= 0)
                    pairOfLarge[taken] = -1;
                pairOfLarge[l] = static_cast<std::int32_t>(s);
                pairOfSmall[s] = static_cast<std::int32_t>(l);
                pairDistance[s] = d;
                best = d;
                taken = static_cast<std::int32_t>(l);
            }
        }
        if (!unpaired)
            break;
    }
}

} // namespace

CITriggerHandler& AnimSys_DefaultTriggerHandler()
{
    static DefaultTriggerHandler handler;
    return handler;
}

void AnimSys_SetTriggerHandler(CITriggerHandler* handler)
{
    g_handler = handler;
}

// A change made through this reference reaches only lists that get their id afterwards; for timed
// audio lists already registered, the old value is part of their times.
float& AnimSys_AudioTriggerOffset()
{
    return g_audioTriggerOffset;
}

FlexArrayImP<CIUniqueIDMapping>& AnimSys_TriggerIdMappings()
{
    return g_idMappings;
}

bool AnimSys_InitTriggerIds()
{
    AnimSys_ReleaseTriggerIds();
    g_idMappings.growBy = 50;
    g_nextId = 0;
    return g_idMappings.Grow(AnimMemTag_Use("CITriggerManager_m_aIDMappings"), 400);
}

void AnimSys_ReleaseTriggerIds()
{
    // Writes to every list still registered, so a list has to leave through
    // ClearTriggerListUniqueID before it is freed.
    for (std::uint32_t i = 0; i < g_idMappings.count; ++i)
        for (TriggerList* list : g_idMappings[i]->m_apTriggerLists)
            list->uniqueId = -1;
    g_idMappings.Clear(false);
}

void SetTriggerListUniqueID(TriggerList* list)
{
    // A list that already has an id is left alone, which keeps the audio offset from being added
    // twice while it is registered.
    if (!list || list->uniqueId != -1)
        return;
    if (TimedAudioName(list->name.Get()))
    {
        const float offset = g_audioTriggerOffset;
        list->time += offset;
        for (TriggerNode* n = list->next; n; n = n->next)
            n->time += offset;
    }
    for (std::uint32_t i = 0; i < g_idMappings.count; ++i)
    {
        CIUniqueIDMapping* m = g_idMappings[i];
        if (m->m_apTriggerLists.count == 0)
            continue;
        // Comparing with the first list is enough, since a mapping takes in only lists of the same
        // node and name. The comparison ignores case, unlike the audio prefixes above.
        const TriggerList* firstList = m->m_apTriggerLists[0];
        if (firstList->nodeIndex == list->nodeIndex && SameName(firstList->name.Get(), list->name.Get()))
        {
            // If this fails the list keeps id -1, and AcceptTriggerList ignores it.
            if (m->m_apTriggerLists.Add(list))
                list->uniqueId = m->id;
            return;
        }
    }
    void* p = AnimSys_Alloc(sizeof(CIUniqueIDMapping), kTriggerTag, 191);
    if (!p)
        return;
    auto* m = new (p) CIUniqueIDMapping();
    if (!m->m_apTriggerLists.Add(list) || g_idMappings.Add(m, true) < 0)
    {
        m->~CIUniqueIDMapping();
        AnimSys_Free(p, kTriggerTag, 197);
        return;
    }
    // Numbered only once both additions have succeeded, so a failed attempt uses up no id.
    m->id = g_nextId++;
    list->uniqueId = m->id;
}

void ClearTriggerListUniqueID(TriggerList* list)
{
    if (!list || list->uniqueId == -1)
        return;
    for (std::uint32_t i = 0; i < g_idMappings.count; ++i)
    {
        CIUniqueIDMapping* m = g_idMappings[i];
        if (m->id != list->uniqueId)
            continue;
        for (std::uint32_t j = 0; j < m->m_apTriggerLists.count; ++j)
            if (m->m_apTriggerLists[j] == list)
            {
                m->m_apTriggerLists.RemoveAt(j);
                break;
            }
        if (m->m_apTriggerLists.count == 0)
        {
            g_idMappings.RemoveAt(i);
            m->~CIUniqueIDMapping();
            AnimSys_Free(m, kTriggerTag, 220);
        }
        break;
    }
    list->uniqueId = -1;
}

void SetTriggerListUniqueIDs(CIAnimSetBase* set)
{
    if (!set)
        return;
    for (std::uint32_t a = 0; a < set->GetModelAnimCount(); ++a)
    {
        CFModelAnim* anim = set->GetModelAnim(a);
        for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
            SetTriggerListUniqueID(anim->m_aTriggerLists[i]);
    }
}

void ClearTriggerListUniqueIDs(CFAnimSet* set)
{
    if (!set)
        return;
    for (std::uint32_t a = 0; a < set->GetModelAnimCount(); ++a)
    {
        CFModelAnim* anim = set->GetModelAnim(a);
        for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
            ClearTriggerListUniqueID(anim->m_aTriggerLists[i]);
    }
}

// ---- manager ------------------------------------------------------------------------------

CITriggerManager::~CITriggerManager()
{
    Clear();
}

// Empties the slot but leaves it in the array with id -1, so TakeSet can use it again; that is why
// loops over m_aTriggerSets check the id.
void CITriggerManager::FreeSet(CITriggerSet& set)
{
    for (BlendedTrigger& b : set.m_aBlendedTriggers)
        FreeChain(b.first);
    set.m_aBlendedTriggers.Destroy();
    set.id = -1;
    set.name = nullptr;
    set.node = -1;
}

void CITriggerManager::Clear()
{
    for (CITriggerSet& s : m_aTriggerSets)
        FreeSet(s);
    m_aTriggerSets.Destroy();
}

CITriggerSet* CITriggerManager::FindSet(std::int32_t id)
{
    // -1 marks free slots, so looking it up would return an unused set.
    if (id == -1)
        return nullptr;
    for (CITriggerSet& s : m_aTriggerSets)
        if (s.id == id)
            return &s;
    return nullptr;
}

CITriggerSet* CITriggerManager::TakeSet(const TriggerList* list)
{
    CITriggerSet* slot = nullptr;
    for (CITriggerSet& s : m_aTriggerSets)
        if (s.id == -1)
        {
            slot = &s;
            break;
        }
    if (!slot)
    {
        if (m_aTriggerSets.capacity == 0 &&
            !m_aTriggerSets.Grow(AnimMemTag_Use("CITriggerManager_m_aTriggerSets"), 2))
            return nullptr;
        if (!m_aTriggerSets.Add(CITriggerSet()))
            return nullptr;
        slot = &m_aTriggerSets[m_aTriggerSets.count - 1];
    }
    slot->id = list->uniqueId;
    // Borrowed from the list, not copied: it is valid only as long as that list keeps its string.
    slot->name = list->name.Get();
    slot->node = list->nodeIndex;
    return slot;
}

bool CITriggerManager::InsertBlended(CITriggerSet& set, float time, TriggerActivation* activation)
{
    BlendedTrigger b;
    b.time = time;
    b.first = activation;
    if (!set.m_aBlendedTriggers.Add(b))
        return false;
    // Before the first trigger whose time is not smaller.
    FlexArrayImD<BlendedTrigger>& t = set.m_aBlendedTriggers;
    // Needs the rest of the array sorted; AcceptTriggerList sorts once more at its end because
    // joins may have moved times. Adding 10 to 5, 10, 20 puts the new 10 ahead of the old one.
    for (std::uint32_t j = t.count - 1; j > 0 && t[j - 1].time >= time; --j)
        std::swap(t[j - 1], t[j]);
    return true;
}

// Walks the layers from firstLayer on and folds in the frame at which each moving activation would
// fire, converted to the base's frames. Returns true when the time changed, which tells the caller
// to sort the set again. Needs the chain in the order of the layer list, since both are walked in
// step.
bool CITriggerManager::RecomputeBlendedTime(BlendedTrigger& b, const CITriggerSet& set,
                                            const CIAnimLayer* firstLayer)
{
    if (!b.first)
        return false;
    const float old = b.time;
    float time = b.time;
    const TriggerActivation* a = b.first;
    const TriggerActivation* base = b.first;
    const float baseSpeed = HeadSpeed(base->cursor);
    const float baseTime = base->cursor->time;
    bool replace = false;
    for (const CIAnimLayer* l = firstLayer; l && a; l = l->next)
    {
        // Makes the next contribution replace the time instead of blending, even when this layer
        // has no activation of its own; the flag holds until a moving activation uses it.
        if (l->mode & 1u)
            replace = true;
        if (a->layer != l)
            continue;
        const TriggerActivation* current = a;
        a = a->next;
        const float speed = HeadSpeed(current->cursor);
        // A channel that does not move has nothing to say about when the trigger falls.
        if (speed == 0.0f)
            continue;
        const float local = LocalFrame(*current);
        const float t =
            current == base ? local : (baseSpeed / speed) * (local - current->cursor->time) + baseTime;
        // With weight 0.25, t 40 and a time so far of 20, the result is 0.25 * 40 + 0.75 * 20 =
        // 25.
        if ((l->mode & 2u) && !replace)
            time = l->weight * t + (1.0f - l->weight) * time;
        else if ((l->mode & 8u) && !replace)
        {
            // This mode takes the weight of the set's node; a node outside the table weighs 0 and
            // leaves the time as it was.
            const float w =
                l->nodeWeights && set.node >= 0 && static_cast<std::uint32_t>(set.node) < l->nodeWeightCount
                    ? l->nodeWeights[set.node]
                    : 0.0f;
            time = w * t + (1.0f - w) * time;
        }
        else
        {
            time = t;
            replace = false;
        }
    }
    b.time = time;
    if (time == old)
        return false;
    // A fired trigger is armed again only if its new time lies clearly ahead in the playing
    // direction: more than 3 frames at rate 30. Smaller shifts leave it fired, so a slight change
    // of weight does not fire it a second time.
    if (b.flags & kTriggerFired)
    {
        const float rate = base->anim->frameRate;
        const float ahead = baseSpeed >= 0.0f ? time - baseTime : baseTime - time;
        if (ahead > 0.1f * rate)
            b.flags &= ~kTriggerFired;
    }
    return true;
}

// A list seen for the first time: every trigger becomes a blended trigger of its own, in list order.
CITriggerSet* CITriggerManager::StartSet(TriggerList* list, CIAnimLayer* layer, PlayCursor* cursor,
                                         const CFModelAnim* anim)
{
    CITriggerSet* set = TakeSet(list);
    if (!set)
        return nullptr;
    const TriggerNode* node = nullptr;
    // The first time is stored in the list itself and the rest in its nodes, so a null node stands
    // for the list's own time.
    for (const float* t = &list->time; t;
         node = node ? node->next : list->next, t = node ? &node->time : nullptr)
    {
        TriggerActivation* a = NewActivation(t, layer, cursor, anim);
        BlendedTrigger b;
        b.first = a;
        if (a)
            b.time = LocalFrame(*a);
        // When memory runs out the triggers added so far are kept; only an empty set is given back
        // below.
        if (!a || !set->m_aBlendedTriggers.Add(b))
        {
            FreeChain(a);
            break;
        }
    }
    if (set->m_aBlendedTriggers.count == 0)
    {
        FreeSet(*set);
        return nullptr;
    }
    SortByTime(set->m_aBlendedTriggers);
    return set;
}

// Adds one playing list to the set with its id in one of three ways: the first list starts the
// set, a list on a merging layer joins existing triggers where it can, and others add triggers of
// their own. Lists without an id are ignored.
CITriggerSet* CITriggerManager::AcceptTriggerList(TriggerList* list, CIAnimLayer* layer, PlayCursor* cursor,
                                                  const CFModelAnim* anim, const CIAnimLayer* firstLayer,
                                                  std::uint32_t acceptMode)
{
    if (!list || list->uniqueId == -1 || !anim || !cursor)
        return nullptr;
    CITriggerSet* set = FindSet(list->uniqueId);
    if (!set)
        return StartSet(list, layer, cursor, anim);

    // The list's trigger times, in order.
    std::uint32_t n = list->TimeCount();
    const std::uint32_t m = set->m_aBlendedTriggers.count;
    auto nthTime = [list](std::uint32_t k) -> const float*
    {
        if (k == 0)
            return &list->time;
        const TriggerNode* t = list->next;
        for (std::uint32_t i = 1; i < k && t; ++i)
            t = t->next;
        return t ? &t->time : nullptr;
    };
    const float speed = HeadSpeed(cursor);
    auto insertNew = [&](const float* t)
    {
        TriggerActivation* a = NewActivation(t, layer, cursor, anim);
        if (a && !InsertBlended(*set, LocalFrame(*a), a))
            FreeChain(a);
    };
    auto join = [&](std::uint32_t j, const float* t)
    {
        TriggerActivation* a = NewActivation(t, layer, cursor, anim);
        if (!a)
            return;
        BlendedTrigger& b = set->m_aBlendedTriggers[j];
        LinkByPosition(b.first, a);
        RecomputeBlendedTime(b, *set, firstLayer);
    };

    // Merging needs a layer mode containing 1, 2 or 8 and an acceptMode without 1; otherwise each
    // time becomes a separate trigger.
    const bool merges = (layer->mode & (1u | 2u | 8u)) != 0 && (acceptMode & 1u) == 0;
    if (!merges)
    {
        for (const TriggerNode* t = nullptr; n-- > 0;)
        {
            const float* p = t ? &t->time : &list->time;
            insertNew(p);
            t = t ? t->next : list->next;
        }
    }
    else if (n == m)
    {
        // Equal counts pair by position without comparing times: the k-th time joins the k-th
        // trigger. No sorting happens until the end, so the indices hold.
        const TriggerNode* t = nullptr;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            join(k, t ? &t->time : &list->time);
            t = t ? t->next : list->next;
        }
    }
    else
    {
        // Greedy nearest-time matching over at most kTriggerMatchLimit of each side; triggers past
        // the limit are inserted unmatched.
        const float* times[kTriggerMatchLimit];
        const std::uint32_t nt = std::min(n, kTriggerMatchLimit);
        const std::uint32_t nb = std::min(m, kTriggerMatchLimit);
        {
            const TriggerNode* t = nullptr;
            for (std::uint32_t k = 0; k < nt; ++k)
            {
                times[k] = t ? &t->time : &list->time;
                t = t ? t->next : list->next;
            }
        }
        float local[kTriggerMatchLimit];
        for (std::uint32_t k = 0; k < nt; ++k)
            local[k] = *times[k] * anim->frameRate + static_cast<float>(anim->firstFrame);
        auto distance = [&](std::uint32_t k, std::uint32_t j)
        {
            const BlendedTrigger& b = set->m_aBlendedTriggers[j];
            const float d = std::fabs(b.time - InBaseFrames(b, local[k], cursor, speed));
            return d < FLT_MAX ? d : FLT_MAX; // infinities and NaN still pair
        };
        // PairNearest wants the smaller side first. With 3 times and 2 blended triggers the
        // triggers choose, and one time is left over for insertion; with 2 times and 5 triggers
        // both times join and three triggers stay as they were.
        const bool triggersSmaller = nt <= nb;
        const std::uint32_t small = triggersSmaller ? nt : nb;
        const std::uint32_t large = triggersSmaller ? nb : nt;
        auto dist = [&](std::uint32_t s, std::uint32_t l)
        { return triggersSmaller ? distance(s, l) : distance(l, s); };
        std::int32_t pairOfSmall[kTriggerMatchLimit];
        std::int32_t pairOfLarge[kTriggerMatchLimit];
        PairNearest(small, large, dist, pairOfSmall, pairOfLarge);
        // Joins first (indices of the blended triggers stay put), then the inserts.
        std::int32_t blendedOf[kTriggerMatchLimit];
        for (std::uint32_t k = 0; k < nt; ++k)
            blendedOf[k] = triggersSmaller ? pairOfSmall[k] : pairOfLarge[k];
        for (std::uint32_t k = 0; k < nt; ++k)
            if (blendedOf[k] >= 0)
                join(static_cast<std::uint32_t>(blendedOf[k]), times[k]);
        for (std::uint32_t k = 0; k < nt; ++k)
            if (blendedOf[k] < 0)
                insertNew(times[k]);
        for (std::uint32_t k = nt; k < n; ++k)
            if (const float* t = nthTime(k))
                insertNew(t);
    }
    // Joins can change times and so break the order that InsertBlended and the pairing by position
    // rely on.
    SortByTime(set->m_aBlendedTriggers);
    return set;
}

void CITriggerManager::AcceptTriggerLists(const CFModelAnim* anim, CIAnimLayer* layer, PlayCursor* cursor,
                                          const CIAnimLayer* firstLayer, std::uint32_t acceptMode)
{
    if (!anim)
        return;
    for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
        AcceptTriggerList(anim->m_aTriggerLists[i], layer, cursor, anim, firstLayer, acceptMode);
}

void CITriggerManager::RemoveActivations(const TriggerList* list, const PlayCursor* cursor,
                                         const CIAnimLayer* firstLayer)
{
    // The set is found through the list's id, so this has to come before ClearTriggerListUniqueID;
    // afterwards the activations would stay behind, pointing into the list.
    CITriggerSet* set = list ? FindSet(list->uniqueId) : nullptr;
    if (!set)
        return;
    FlexArrayImD<BlendedTrigger>& t = set->m_aBlendedTriggers;
    // Runs backwards so that removing an element does not shift those still to be visited.
    for (std::uint32_t j = t.count; j-- > 0;)
    {
        TriggerActivation** at = &t[j].first;
        while (*at)
        {
            if ((*at)->cursor == cursor)
            {
                TriggerActivation* gone = *at;
                *at = gone->next;
                AnimSys_Free(gone, kTriggerTag, 520);
            }
            else
                at = &(*at)->next;
        }
        // No blended trigger stays without an activation; FireAllDue reads b->first without a
        // check.
        if (!t[j].first)
            t.RemoveAt(j);
    }
    if (t.count == 0)
    {
        FreeSet(*set);
        return;
    }
    bool changed = false;
    // The call stands left of the || so that it runs for every trigger; the other way round it
    // would stop after the first change.
    for (BlendedTrigger& b : t)
        changed = RecomputeBlendedTime(b, *set, firstLayer) || changed;
    if (changed)
        SortByTime(t);
}

void CITriggerManager::RemoveHeadActivations(const CFModelAnim* anim, const PlayCursor* cursor,
                                             const CIAnimLayer* firstLayer)
{
    if (!anim)
        return;
    for (std::uint32_t i = 0; i < anim->m_aTriggerLists.count; ++i)
        RemoveActivations(anim->m_aTriggerLists[i], cursor, firstLayer);
}

// Touches only triggers whose base runs on this cursor, since their times count in its frames; a
// trigger that the cursor merely joined keeps its state.
void CITriggerManager::RearmCursor(const PlayCursor* cursor)
{
    for (CITriggerSet& s : m_aTriggerSets)
        if (s.id != -1)
            for (BlendedTrigger& b : s.m_aBlendedTriggers)
                if (b.first && b.first->cursor == cursor)
                    b.flags &= ~(kTriggerFired | kTriggerDue);
}

// Time until the base cursor reaches the trigger, or FLT_MAX for never: no head entry, a frozen
// one, cursor flag 1 or no movement.
float CITriggerManager::TimeUntil(const BlendedTrigger& b)
{
    const PlayCursor* base = b.first ? b.first->cursor : nullptr;
    const AnimQueueEntry* e = HeadOf(base);
    if (!e || (e->flags & AnimEntry::kFrozen) || (base->cursorFlags & 1u))
        return FLT_MAX;
    const float divisor = e->speed * b.first->anim->frameRate;
    if (divisor == 0.0f)
        return FLT_MAX;
    // Trigger at 40, cursor at 25, speed 0.5, frame rate 30: 15 / 15 = 1. Backwards both signs
    // flip, so trigger 10 with speed -1 gives -15 / -30 = 0.5.
    const float t = (b.time - base->time) / divisor;
    // A trigger already passed but not fired gives 0 and so comes due at once; NaN fails the test
    // too and counts as never.
    if (!(t > 0.0f))
        return t != t ? FLT_MAX : 0.0f;
    return t;
}

float CITriggerManager::NextTriggerTime() const
{
    float next = FLT_MAX;
    for (const CITriggerSet& s : m_aTriggerSets)
        if (s.id != -1)
            for (const BlendedTrigger& b : s.m_aBlendedTriggers)
                if (!(b.flags & kTriggerFired))
                {
                    const float t = TimeUntil(b);
                    if (t < next)
                        next = t;
                }
    return next;
}

void CITriggerManager::MarkDue(float next, float remaining)
{
    if (next > remaining)
        return;
    // The exact comparison works because next came from the same calculation; no cursor, speed or
    // blended time may change between NextTriggerTime and this call. Triggers that fall at the
    // same moment are all marked.
    for (CITriggerSet& s : m_aTriggerSets)
        if (s.id != -1)
            for (BlendedTrigger& b : s.m_aBlendedTriggers)
                if (!(b.flags & kTriggerFired) && TimeUntil(b) == next)
                    b.flags |= kTriggerDue;
}

void CITriggerManager::FireAllDue(CIAnimControl* control, std::int32_t userId)
{
    CITriggerHandler& handler = g_handler ? *g_handler : AnimSys_DefaultTriggerHandler();
    // One trigger at a time, scanning from the start after each: the handler may change every
    // set, trigger and queue of this control.
    for (;;)
    {
        CITriggerSet* set = nullptr;
        BlendedTrigger* b = nullptr;
        for (CITriggerSet& s : m_aTriggerSets)
        {
            if (s.id == -1)
                continue;
            for (BlendedTrigger& t : s.m_aBlendedTriggers)
                if ((t.flags & kTriggerDue) && !(t.flags & kTriggerFired))
                {
                    set = &s;
                    b = &t;
                    break;
                }
            if (b)
                break;
        }
        if (!b)
            return;
        // A stop armed by ArmStop freezes the head entry of its channel before the handler runs,
        // and its flag is cleared so that it acts once.
        for (TriggerActivation* a = b->first; a; a = a->next)
            if (a->flags & kActivationStop)
            {
                a->flags &= ~kActivationStop;
                if (a->cursor && a->cursor->owner)
                    if (AnimQueueEntry* e = a->cursor->owner->Head())
                        e->flags |= AnimEntry::kFrozen;
            }
        // Marked before the call: the scan starts over afterwards and would otherwise find the
        // same trigger again, and b may no longer exist once the handler returns.
        b->flags |= kTriggerFired;
        b->flags &= ~kTriggerDue;
        // How far the cursor has run past the trigger: trigger 40, cursor 43, frame rate 30, speed
        // 1 gives 3 / 30 = 0.1. It stays 0 without a head entry or movement.
        float lateness = 0.0f;
        if (const AnimQueueEntry* e = HeadOf(b->first->cursor))
        {
            const float divisor = b->first->anim->frameRate * e->speed;
            if (divisor != 0.0f)
                lateness = -(b->time - b->first->cursor->time) / divisor;
        }
        AnimationNode* node =
            set->node >= 0 && control ? control->GetNode(static_cast<std::uint32_t>(set->node)) : nullptr;
        // The name is copied: the handler may unload the set that holds it.
        const std::string name = set->name ? set->name : "";
        const std::int32_t nameIsNull = set->name == nullptr;
        handler.Fire(nameIsNull ? nullptr : name.c_str(), 0, userId, lateness, node);
    }
}

// Looks for the nearest unfired trigger ahead of boundary that has an activation on this cursor,
// and marks that activation so that FireAllDue freezes its channel. A set name takes precedence
// over the id; stopSetId receives the id found, or -1.
bool CITriggerManager::ArmStop(const char* setName, std::int32_t* stopSetId, const PlayCursor* cursor,
                               float boundary, bool forward)
{
    CITriggerSet* set = nullptr;
    if (setName)
    {
        for (CITriggerSet& s : m_aTriggerSets)
            if (s.id != -1 && SameName(s.name, setName))
            {
                set = &s;
                break;
            }
    }
    else if (stopSetId)
        set = FindSet(*stopSetId);
    TriggerActivation* best = nullptr;
    float bestDistance = 0.0f;
    if (set)
        for (BlendedTrigger& b : set->m_aBlendedTriggers)
        {
            if (b.flags & kTriggerFired)
                continue;
            // Playing forward from boundary 20, triggers at 15, 22 and 30 give -5, 2 and 10, so 22
            // is chosen; one exactly on the boundary does not count.
            const float d = forward ? b.time - boundary : boundary - b.time;
            if (!(d > 0.0f) || (best && !(d < bestDistance)))
                continue;
            for (TriggerActivation* a = b.first; a; a = a->next)
                if (a->cursor == cursor)
                {
                    best = a;
                    bestDistance = d;
                    break;
                }
        }
    if (!best)
    {
        if (stopSetId)
            *stopSetId = -1;
        return false;
    }
    best->flags |= kActivationStop;
    if (stopSetId)
        *stopSetId = set->id;
    return true;
}

void CITriggerManager::SeekTriggers(const PlayCursor* cursor, float fromTime, float toTime)
{
    // Equal times count as forward. Going from 10 to 30 marks triggers at 10, 20 and 30 as fired,
    // so the jump does not set them off; going back from 30 to 10 arms them again.
    const bool forward = toTime >= fromTime;
    for (CITriggerSet& s : m_aTriggerSets)
        if (s.id != -1)
            for (BlendedTrigger& b : s.m_aBlendedTriggers)
            {
                if (!b.first || b.first->cursor != cursor)
                    continue;
                if (forward && fromTime <= b.time && b.time <= toTime)
                    b.flags |= kTriggerFired;
                else if (!forward && toTime <= b.time && b.time <= fromTime)
                    b.flags &= ~(kTriggerFired | kTriggerDue);
            }
}

// Rebuilds each chain from the present layer positions, because RecomputeBlendedTime needs it to
// match the layer list. Activations at equal positions keep their order.
void CITriggerManager::ResortActivations()
{
    for (CITriggerSet& s : m_aTriggerSets)
        if (s.id != -1)
            for (BlendedTrigger& b : s.m_aBlendedTriggers)
            {
                TriggerActivation* chain = b.first;
                b.first = nullptr;
                while (chain)
                {
                    TriggerActivation* a = chain;
                    chain = chain->next;
                    LinkByPosition(b.first, a);
                }
            }
}

void CITriggerManager::OnLayerWeightChanged(const CIAnimLayer* layer, const CIAnimLayer* firstLayer)
{
    for (CITriggerSet& s : m_aTriggerSets)
    {
        if (s.id == -1)
            continue;
        bool changed = false;
        for (BlendedTrigger& b : s.m_aBlendedTriggers)
            for (const TriggerActivation* a = b.first; a; a = a->next)
                if (a->layer == layer)
                {
                    // One recompute covers the whole chain, so the search ends at the first
                    // activation on this layer. The set is sorted only if a time moved.
                    changed = RecomputeBlendedTime(b, s, firstLayer) || changed;
                    break;
                }
        if (changed)
            SortByTime(s.m_aBlendedTriggers);
    }
}
