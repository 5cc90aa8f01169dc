// The playback state of one animation control: layers in evaluation order, each with channels,
// each channel with a queue of animations whose head plays.
//
// Times are frames of each animation's own numbering; steps arrive in seconds. An update cuts
// its step into slices that end exactly where an animation ends or a trigger falls due, so ends,
// end callbacks and triggers run in time order at their exact instants (ties compare exact
// floats and share one slice). Handles pack indices: layer in bits 18-24, channel in bits 25-31,
// 127 meaning none; a handle whose index is past its array or names an empty slot does nothing.
// End callbacks and trigger handlers may call back into the control: the update keeps no element
// address across them and reads the queues again afterwards. Main thread only.
#pragma once

#include "Common/Vector.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimString.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/NodeBitSet.h"

#include <cstdint>

class CFModelAnim;
class CIAnimChannel;
class CIAnimControl;
class CIModelRotationScalingStore;
class CIModelToModelMapping;
class CITriggerManager;

// The null handle of every kind.
constexpr std::uint32_t kAnimNullHandle = 0xFFFFFFFFu;
constexpr std::uint32_t kAnimNoIndex = 127;

inline std::uint32_t AnimHandle_SetIndex(std::uint32_t h)
{
    return h & 0x7Fu;
}
inline std::uint32_t AnimHandle_AnimIndex(std::uint32_t h)
{
    return (h >> 7) & 0x7FFu;
}
inline std::uint32_t AnimHandle_Make(std::uint32_t setIndex, std::uint32_t animIndex)
{
    return 0xFFFC0000u | ((animIndex & 0x7FFu) << 7) | (setIndex & 0x7Fu);
}
inline std::uint32_t LayerHandle_Make(std::uint32_t layerIndex)
{
    return ((layerIndex & 0x7Fu) << 18) | ~(0x7Fu << 18);
}
inline std::uint32_t ChannelHandle_Make(std::uint32_t layerIndex, std::uint32_t channelIndex)
{
    return (((layerIndex & 0x7Fu) | ((channelIndex & 0x7Fu) << 7)) << 18) | 0x3FFFFu;
}
inline std::uint32_t Handle_LayerIndex(std::uint32_t h)
{
    return (h >> 18) & 0x7Fu;
}
inline std::uint32_t Handle_ChannelIndex(std::uint32_t h)
{
    return (h >> 25) & 0x7Fu;
}

// Entry flags: bits 0-27 the caller's, 28-31 the library's.
namespace AnimEntry
{
constexpr std::uint32_t kLoop = 1u << 0;
constexpr std::uint32_t kReverse = 1u << 1;
constexpr std::uint32_t kHold = 1u << 2;
constexpr std::uint32_t kSeparateTriggers = 1u << 5;
constexpr std::uint32_t kEndInSlice = 1u << 27;
constexpr std::uint32_t kStopArmed = 1u << 28;
constexpr std::uint32_t kFrozen = 1u << 29;
constexpr std::uint32_t kEnded = 1u << 30;
constexpr std::uint32_t kCallbackPending = 1u << 31;
constexpr std::uint32_t kLibraryBits = 0xF0000000u;
} // namespace AnimEntry

// Called once when an entry reaches its end (held, stopped or finished): the channel's handle
// bits 18-31 with the entry's animation handle bits 0-17, always 1, the flags without bit 31.
using AnimEndCallback = void (*)(void* callbackData, std::uint32_t handle, std::uint32_t one,
                                 std::uint32_t flags);

// The part of a channel that trigger bookkeeping points to.
struct PlayCursor
{
    std::uint32_t cursorFlags = 0; // bit 0: paused
    float time = 0.0f;             // frames of the head entry's animation
    CIAnimChannel* owner = nullptr;
    float step = 0.0f; // seconds of the slice being applied
};

struct AnimQueueEntry
{
    std::uint32_t flags = 0;
    float speed = 0.0f; // negative plays backwards
    CFModelAnim* anim = nullptr;
    std::uint32_t animHandle = kAnimNullHandle;
    AnimEndCallback callback = nullptr;
    void* callbackData = nullptr;
    CIModelToModelMapping* binding = nullptr;
};

class CIAnimState;
class CIAnimLayer;

class CIAnimChannel
{
public:
    CIAnimChannel();
    virtual ~CIAnimChannel();
    CIAnimChannel(const CIAnimChannel&) = delete;
    CIAnimChannel& operator=(const CIAnimChannel&) = delete;

    // Queues an entry; an entry alone in the queue starts at once (masks, time, triggers, and
    // the stop at the first trigger of stopSetName). False when the queue cannot grow.
    bool PlayAnim(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model, CFModelAnim* anim,
                  std::uint32_t animHandle, std::uint32_t flags, float speed, AnimEndCallback callback,
                  void* callbackData, const char* stopSetName, CIModelToModelMapping* binding);
    // Empties the queue without callbacks; with resolveWeightNode the head's weight node (mapped)
    // is written to *outNode (-1 when none) and the masks are recomputed. True when it held any.
    bool FlushQueue(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model, bool resolveWeightNode,
                    std::int32_t* outNode);
    // Removes every entry of a set index; a new head starts as a head does. True when any went.
    bool RemoveAnimSetAnims(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                            std::uint32_t setIndex, bool resolveWeightNode, std::int32_t* outNode);
    // Queue length, the head's time to end, handle, flags and speed; any pointer may be null.
    // An empty queue gives 0, 0 and the null handle.
    void GetStatus(std::uint32_t* count, float* timeToEnd, std::uint32_t* animHandle, std::uint32_t* flags,
                   float* speed) const;
    // The head's time, clamped to its frames; nothing on an empty queue.
    void SetTime(float t);
    // Unfreezes a frozen head (re-arming an armed stop at the next trigger); false otherwise.
    bool Resume(CITriggerManager& tm);
    // Seconds from frame t to the entry's end (0 at least); FLT_MAX at speed 0.
    static float TimeToEnd(const AnimQueueEntry& entry, float t);

    AnimQueueEntry* Head() { return m_aAnimQueue.count ? &m_aAnimQueue[0] : nullptr; }
    const AnimQueueEntry* Head() const { return m_aAnimQueue.count ? &m_aAnimQueue[0] : nullptr; }

    AnimString name;
    std::uint32_t handle = kAnimNullHandle;
    PlayCursor cursor;
    FlexArrayImD<AnimQueueEntry> m_aAnimQueue{4};
    MaskGroup masks; // the head's masks through its binding (512 bits each)
    std::int32_t stopSetId = -1;
    CIAnimLayer* layer = nullptr;
    // The head is a zero-length loop held for the rest of this update.
    bool zeroLoopHeld = false;

    // Starts the head: masks, time, masks recomputed, triggers registered.
    void StartHead(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model);
    // Advances the head by cursor.step.
    void Advance();
};

class CIAnimLayer
{
public:
    CIAnimLayer() = default;
    virtual ~CIAnimLayer();
    CIAnimLayer(const CIAnimLayer&) = delete;
    CIAnimLayer& operator=(const CIAnimLayer&) = delete;

    // A channel in the first empty slot or appended; its handle goes to the channel and *outHandle.
    // False when there is no room (127 channels) or memory.
    bool CreateChannel(std::uint32_t* outHandle, const char* channelName);
    // Flushes, frees and empties a slot; false when it was empty.
    bool DestroyChannel(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model, std::uint32_t index);
    void DestroyAllChannels(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model);
    void FlushAll(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model);
    void RemoveAnimSetAnims(CIAnimState& state, CITriggerManager& tm, CIAnimControl* model,
                            std::uint32_t setIndex);
    CIAnimChannel* Channel(std::uint32_t index) const
    {
        return index < m_apAnimChannels.count ? m_apAnimChannels[index] : nullptr;
    }

    AnimString name;
    CIAnimLayer* prev = nullptr;
    CIAnimLayer* next = nullptr;
    FlexArrayImD<CIAnimChannel*> m_apAnimChannels{1};
    std::uint32_t mode = 1; // 1 replace, 2 blend by weight, 4 add by weight, 8 blend by node weights
    float weight = 1.0f;
    const float* nodeWeights = nullptr; // mode 8, by node
    std::uint32_t nodeWeightCount = 0;
    std::uint32_t position = 0xFFFFFFFFu; // index in list order, -1 until placed
    std::uint32_t index = 0;              // slot in the state's layer array
};

class CIAnimState
{
public:
    CIAnimState() = default;
    ~CIAnimState();
    CIAnimState(const CIAnimState&) = delete;
    CIAnimState& operator=(const CIAnimState&) = delete;

    // The union and uncovered mask groups over nodeCount nodes; false when memory runs out.
    bool CreateMasks(std::uint32_t nodeCount);

    // A layer (mode 1, weight 1) placed before beforeLayer (the null handle: at the end).
    bool CreateLayer(std::uint32_t* outHandle, CITriggerManager& tm, const char* layerName,
                     std::uint32_t beforeLayer);
    bool MoveLayer(CITriggerManager& tm, std::uint32_t layer, std::uint32_t beforeLayer);
    // Destroys a layer and its channels; masks recomputed unless tearing down. False for an
    // empty or unknown slot.
    bool DestroyLayer(CITriggerManager& tm, CIAnimControl* model, std::uint32_t index, bool tearingDown);
    void DestroyAllLayers(CITriggerManager& tm, CIAnimControl* model);

    CIAnimLayer* Layer(std::uint32_t handle) const;
    CIAnimChannel* Channel(std::uint32_t channelHandle) const;
    // The layer at a list position, null past the end.
    CIAnimLayer* LayerAt(std::uint32_t position) const;

    // Queues anim on a channel (library flag bits dropped); a running node-weight fade is
    // cancelled when anim drives a weight node.
    void PlayAnim(std::uint32_t channelHandle, CFModelAnim* anim, std::uint32_t animHandle,
                  CIModelToModelMapping* binding, CITriggerManager& tm, std::uint32_t flags,
                  CIAnimControl* model, float speed, AnimEndCallback callback, void* callbackData,
                  const char* stopSetName);
    // Advances every channel by dt seconds (nothing for dt <= 0).
    void Update(CIAnimControl* control, CITriggerManager& tm, std::int32_t userId, float dt);
    void RecomputeMasks(CIAnimControl* control);
    void ApplyPose(CIAnimControl* control, const Vec3& scale, const CIModelRotationScalingStore* store);
    void ApplyNodeWeights(CIAnimControl* control);
    void ReportNodeFlags(CIAnimControl* control);
    void RemoveAnimSetAnims(CITriggerManager& tm, CIAnimControl* model, std::uint32_t setIndex);
    // Fades the weight node by dt (or, with a target, jumps to it).
    void FadeWeightNode(CIAnimControl* control, float dt, bool hasTarget, float target);
    // Starts a fade of a channel's weight node as a flush or removal resolved it.
    void BeginWeightFade(std::int32_t node);

    std::uint32_t flags = 0; // bit 0: a moded layer animates nodes no lower layer does
    FlexArrayImD<CIAnimLayer*> m_apLayers{2};
    CIAnimLayer* first = nullptr;
    CIAnimLayer* last = nullptr;
    MaskGroup masks;     // union: rotation, translation, scale, any, node weights, node flags
    MaskGroup uncovered; // rotation, translation, scale
    std::int32_t weightNode = -1;
    float weightNodeWeight = 0.0f;

private:
    bool FindNextEvent(float remaining, CITriggerManager& tm, float* next);
    void ProcessEnds(CIAnimControl* control, CITriggerManager& tm);
    void Renumber();
};
