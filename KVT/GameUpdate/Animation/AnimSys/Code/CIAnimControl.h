// CIAnimControl: one posed skeleton of the animation library. It holds the animation sets bound
// to it (with their node mappings), the playback state, the trigger manager and the rotation/
// scaling store of its skeleton; the game's model control supplies the nodes through the
// virtual operations. Sets sit in slots whose index is the set field of their AnimHandles.
//
// Operations on null, stale or foreign handles (index 127, past an array, or an empty slot) do
// nothing. A derived class calls Shutdown in its own destructor while its nodes still exist;
// the base destructor then only frees what is left, without asking the nodes anything.
#pragma once

#include "Common/Vector.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimState.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"

#include <cstdint>

class AnimationNode;
class CFModelAnim;
class CIAnimSetBase;
class CIModelRotationScalingStore;
class CIModelToModelMapping;

class CIAnimControl
{
public:
    CIAnimControl() = default;
    virtual ~CIAnimControl();
    CIAnimControl(const CIAnimControl&) = delete;
    CIAnimControl& operator=(const CIAnimControl&) = delete;

    // One pointer-sized value of the game's control (the library does not call it).
    virtual void* GetUserData() = 0;
    virtual std::uint32_t GetNodeCount() = 0;
    virtual AnimationNode* GetNode(std::uint32_t index) = 0;
    // Whether another control has the same skeleton.
    virtual bool IsSameModel(const CIAnimControl* other) = 0;
    // The bounding box of the animations now playing.
    virtual void SetAnimBounds(const Vec3& min, const Vec3& max) = 0;
    // Index of a node of this control, -1 when it is not one.
    virtual std::int32_t FindNodeIndex(const AnimationNode* node) = 0;
    virtual void GetBounds(Vec3& min, Vec3& max) = 0;
    // An interpolated flag key of a playing animation (node, flag id, value).
    virtual void OnFlagValue(std::uint32_t node, std::uint8_t flagId, float value) = 0;
    // A stepped flag key of a playing animation (node, flag id, byte).
    virtual void OnFlagByte(std::uint32_t node, std::uint8_t flagId, std::uint8_t value) = 0;

    // Binds a set (nothing when it is bound already); with useMapping and a node table of its
    // own, through a mapping onto this control's nodes. Returns its slot, -1 when memory runs out.
    std::int32_t BindAnimSet(CIAnimSetBase* set, bool useMapping);
    // Removes the set's entries from every channel, releases its mapping and empties its slot.
    void UnbindAnimSet(std::uint32_t setIndex, bool tearingDown);
    // The slot of a bound set, -1 when it is not bound.
    std::int32_t FindSetIndex(const CIAnimSetBase* set) const;
    // The handle of the first animation of that name (any case) over the sets in slot order;
    // kAnimNullHandle when none.
    std::uint32_t FindAnim(const char* name, std::uint32_t* out = nullptr) const;
    // The animation a handle names, null for none.
    CFModelAnim* GetAnim(std::uint32_t animHandle) const;
    CIAnimSetBase* GetSet(std::uint32_t setIndex) const;
    CIModelToModelMapping* GetBinding(std::uint32_t setIndex) const;

    // Queues an animation on a channel.
    void PlayAnim(std::uint32_t channelHandle, std::uint32_t animHandle, std::uint32_t flags, float speed,
                  AnimEndCallback callback, void* callbackData, const char* stopSetName);
    // Advances the state by dt and, with a set bound, writes node weights, reports flag keys
    // and poses the nodes.
    void Update(float dt);
    // Releases the store, destroys every layer and unbinds every set.
    void Shutdown();

    // Channel operations by handle (nothing for an unknown one).
    bool FlushChannel(std::uint32_t channelHandle);
    bool ResumeChannel(std::uint32_t channelHandle);
    void SetChannelTime(std::uint32_t channelHandle, float frame, bool seekTriggers);
    // The layer's weight was written: triggers on it are re-timed.
    void OnLayerWeightChanged(std::uint32_t layerHandle);

    std::uint32_t flags = 0; // bit 0: a set is bound
    FlexArrayImD<CIAnimSetBase*> m_apAnimSets{10};
    FlexArrayImD<CIModelToModelMapping*> m_aapMappedModelBindings{10};
    CIModelRotationScalingStore* rotationScalingStore = nullptr;
    std::int32_t userId = -1;
    CITriggerManager triggerManager;
    CIAnimState state;
    Vec3 scale{1.0f, 1.0f, 1.0f, 0.0f};

private:
    void Teardown(CIAnimControl* model);
};
