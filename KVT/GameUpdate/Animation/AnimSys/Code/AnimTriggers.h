// Animation triggers at play time: list identities, the per-control trigger manager, and the
// handler that turns a fired trigger into an AnimTriggerEvent.
//
// Every trigger list with the same identity (bound node index and name, any case) shares one
// process-wide id. When an animation starts on a channel its lists are accepted by the control's
// manager: lists of one identity playing on several channels at once are merged, trigger by
// trigger, into blended triggers whose time follows the layers' blend; each blended trigger
// keeps one activation per channel, base channel (lowest layer position) first, and fires once.
// Times of blended triggers are frames of the base channel's animation. Lists without an id
// (sets bound without a trigger file) are not accepted and never fire. Main thread only; a
// trigger's handler may re-enter the control, so nothing here keeps an element address across
// a Fire.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImP.h"

#include <cstdint>

class AnimationNode;
class CFModelAnim;
class CIAnimChannel;
class CIAnimControl;
class CIAnimLayer;
class CIAnimSetBase;
class TriggerList;
struct PlayCursor;

// Receives every fired trigger.
class CITriggerHandler
{
public:
    virtual ~CITriggerHandler() = default;
    virtual bool Fire(const char* name, std::uint32_t zero, std::int32_t userId, float lateness,
                      AnimationNode* node) = 0;
};

// The process-wide handler: raises AnimTriggerEvent {name, 0, 0, 0, 0, userId, 1} (nothing while
// the type is unregistered); lateness and node are not passed on.
CITriggerHandler& AnimSys_DefaultTriggerHandler();
// Replaces the handler the managers fire into (null restores the default); for tests and tools.
void AnimSys_SetTriggerHandler(CITriggerHandler* handler);

// The tuning value Anim.AudioTriggerOffset (seconds): added to every time of an audio list of the
// timed kinds when the list gets its id.
float& AnimSys_AudioTriggerOffset();

// One list identity: its lists and id.
struct CIUniqueIDMapping
{
    FlexArrayImD<TriggerList*> m_apTriggerLists{96};
    std::int32_t id = -1;
};

// The identities (400 slots, growing by 50) and the id counter, set up by AnimSys_Init.
FlexArrayImP<CIUniqueIDMapping>& AnimSys_TriggerIdMappings();
bool AnimSys_InitTriggerIds();
void AnimSys_ReleaseTriggerIds();

// Gives a list without an id the id of its identity (a new one when it has none); applies the
// audio offset first. Nothing for a list that has an id.
void SetTriggerListUniqueID(TriggerList* list);
// The list leaves its identity (an identity left empty goes); its id becomes -1.
void ClearTriggerListUniqueID(TriggerList* list);
// Every list of every animation of a set.
void SetTriggerListUniqueIDs(CIAnimSetBase* set);

// One channel on which a blended trigger plays.
struct TriggerActivation
{
    std::uint32_t flags = 0;        // bit 0: stop mark (the channel's head holds when this fires)
    const float* timePtr = nullptr; // the trigger's time in seconds, in its list
    CIAnimLayer* layer = nullptr;
    PlayCursor* cursor = nullptr;
    const CFModelAnim* anim = nullptr;
    TriggerActivation* next = nullptr;
};

struct BlendedTrigger
{
    std::uint32_t flags = 0; // bit 0 fired, bit 1 due
    float time = 0.0f;       // frames of the base channel
    TriggerActivation* first = nullptr;
};

constexpr std::uint32_t kTriggerFired = 1u;
constexpr std::uint32_t kTriggerDue = 2u;
constexpr std::uint32_t kActivationStop = 1u;
// The most triggers of either side that the nearest-time matching pairs.
constexpr std::uint32_t kTriggerMatchLimit = 256;

struct CITriggerSet
{
    std::int32_t id = -1; // -1: a free slot
    const char* name = nullptr;
    std::int32_t node = -1;
    FlexArrayImD<BlendedTrigger> m_aBlendedTriggers{5};
};

class CITriggerManager
{
public:
    CITriggerManager() = default;
    ~CITriggerManager();
    CITriggerManager(const CITriggerManager&) = delete;
    CITriggerManager& operator=(const CITriggerManager&) = delete;

    // Registers a list playing on a channel (its head entry plays anim); acceptMode bit 0 keeps
    // its triggers apart from other channels'. Returns the set, null for a list without an id or
    // when memory runs out.
    CITriggerSet* AcceptTriggerList(TriggerList* list, CIAnimLayer* layer, PlayCursor* cursor,
                                    const CFModelAnim* anim, const CIAnimLayer* firstLayer,
                                    std::uint32_t acceptMode);
    // Every list of anim on the cursor's channel.
    void AcceptTriggerLists(const CFModelAnim* anim, CIAnimLayer* layer, PlayCursor* cursor,
                            const CIAnimLayer* firstLayer, std::uint32_t acceptMode);
    // Drops the cursor's activations of a list's set; empty triggers and sets go, the rest are
    // re-timed.
    void RemoveActivations(const TriggerList* list, const PlayCursor* cursor, const CIAnimLayer* firstLayer);
    void RemoveHeadActivations(const CFModelAnim* anim, const PlayCursor* cursor,
                               const CIAnimLayer* firstLayer);
    // Clears fired and due of every trigger based on cursor (a loop restarted).
    void RearmCursor(const PlayCursor* cursor);
    // Seconds until the next unfired trigger is due (0 at least), FLT_MAX for none.
    float NextTriggerTime() const;
    // Marks due every unfired trigger due in exactly `next` seconds, when that is not after `remaining`.
    void MarkDue(float next, float remaining);
    // Fires every due trigger, set by set in order, one at a time; a handler's changes are seen
    // by the next one (a trigger they remove or re-arm does not fire).
    void FireAllDue(CIAnimControl* control, std::int32_t userId);
    // Puts the stop mark for cursor on the unfired trigger of the named set (any case), or of
    // the set stopSetId names when name is null, nearest after (forward) or before boundary.
    // Writes the set's id to stopSetId; -1 and false when there is none.
    bool ArmStop(const char* setName, std::int32_t* stopSetId, const PlayCursor* cursor, float boundary,
                 bool forward);
    // Forward from..to marks the cursor's triggers in between fired; backwards re-arms them.
    void SeekTriggers(const PlayCursor* cursor, float fromTime, float toTime);
    // Activation chains sorted again by layer position (a layer moved).
    void ResortActivations();
    // Re-times every trigger with an activation on layer.
    void OnLayerWeightChanged(const CIAnimLayer* layer, const CIAnimLayer* firstLayer);
    // Frees every set and activation.
    void Clear();

    // Seconds until a blended trigger is due from its base channel's time (0 at least); FLT_MAX
    // when the base does not move (speed or rate 0, frozen, paused).
    static float TimeUntil(const BlendedTrigger& trigger);
    // Re-blends a trigger's time across the layers; true when it changed.
    static bool RecomputeBlendedTime(BlendedTrigger& trigger, const CITriggerSet& set,
                                     const CIAnimLayer* firstLayer);

    FlexArrayImD<CITriggerSet> m_aTriggerSets{10};

private:
    CITriggerSet* FindSet(std::int32_t id);
    CITriggerSet* TakeSet(const TriggerList* list);
    CITriggerSet* StartSet(TriggerList* list, CIAnimLayer* layer, PlayCursor* cursor,
                           const CFModelAnim* anim);
    bool InsertBlended(CITriggerSet& set, float time, TriggerActivation* activation);
    void FreeSet(CITriggerSet& set);
};
