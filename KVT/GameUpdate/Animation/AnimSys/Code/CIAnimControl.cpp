/*
 * Binds animation sets to numbered slots, turns names into handles made of slot and animation
 * index, and drives playback through the layer state. m_apAnimSets and m_aapMappedModelBindings
 * run in parallel and must change length together. A set is bound first, FindAnim then yields a
 * handle, PlayAnim resolves it, and Update advances time before writing the results to the nodes.
 * Bit 0 of flags is raised by binding and gates that output.
 */
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"

CIAnimControl::~CIAnimControl()
{
    // The derived part is gone: nothing may ask the nodes now.
    Teardown(nullptr);
}

// Passing this lets the layers still reach the control while they are destroyed, so call it while
// the derived object is whole; the destructor can only pass null.
void CIAnimControl::Shutdown()
{
    Teardown(this);
}

void CIAnimControl::Teardown(CIAnimControl* model)
{
    if (rotationScalingStore)
    {
        CIModelRotationScalingStore::Release(rotationScalingStore, this);
        rotationScalingStore = nullptr;
    }
    // Layers go before the sets because their playing entries were given pointers to animations
    // and bindings of those sets.
    state.DestroyAllLayers(triggerManager, model);
    // From the last slot down; unbinding trims the empty slots behind it.
    while (m_apAnimSets.count != 0)
    {
        const std::uint32_t last = m_apAnimSets.count - 1;
        if (m_apAnimSets[last])
            UnbindAnimSet(last, true);
        else
        {
            // UnbindAnimSet returns at once for an empty slot, so without this trim the loop would
            // never end.
            m_apAnimSets.Resize(last);
            m_aapMappedModelBindings.Resize(last);
        }
    }
    m_apAnimSets.Destroy();
    m_aapMappedModelBindings.Destroy();
    triggerManager.Clear();
    // UnbindAnimSet leaves this bit alone during teardown, so it is cleared here.
    flags &= ~1u;
}

std::int32_t CIAnimControl::FindSetIndex(const CIAnimSetBase* set) const
{
    // Empty slots hold null, so a null argument would otherwise match one of them.
    if (!set)
        return -1;
    for (std::uint32_t i = 0; i < m_apAnimSets.count; ++i)
        if (m_apAnimSets[i] == set)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t CIAnimControl::BindAnimSet(CIAnimSetBase* set, bool useMapping)
{
    if (!set)
        return -1;
    // Binding a set twice returns its existing slot; useMapping is then ignored.
    if (const std::int32_t bound = FindSetIndex(set); bound >= 0)
        return bound;
    // The first hole is reused before the arrays grow: with slots {A, empty, C} the new set gets
    // 1.
    std::uint32_t slot = m_apAnimSets.count;
    for (std::uint32_t i = 0; i < m_apAnimSets.count; ++i)
        if (!m_apAnimSets[i])
        {
            slot = i;
            break;
        }
    // Set index 127 means none.
    if (slot >= kAnimNoIndex)
        return -1;
    if (slot == m_apAnimSets.count)
    {
        // Room is secured in both arrays before either grows, so a failed allocation cannot leave
        // them with different lengths.
        if (!m_apAnimSets.Reserve(1) || !m_aapMappedModelBindings.Reserve(1))
            return -1;
        m_apAnimSets.Add(nullptr);
        m_aapMappedModelBindings.Add(nullptr);
    }
    CIModelToModelMapping* binding = nullptr;
    if (useMapping && set->m_paNodeNames)
        binding = CIModelToModelMapping::CreateMappingIfNecessary(this, nullptr, set);
    m_apAnimSets[slot] = set;
    m_aapMappedModelBindings[slot] = binding;
    flags |= 1u;
    return static_cast<std::int32_t>(slot);
}

void CIAnimControl::UnbindAnimSet(std::uint32_t setIndex, bool tearingDown)
{
    if (setIndex >= m_apAnimSets.count || !m_apAnimSets[setIndex])
        return;
    CIAnimControl* model = tearingDown ? nullptr : this;
    // Entries playing from this set must be removed while its animations and binding still exist.
    state.RemoveAnimSetAnims(triggerManager, model, setIndex);
    CIModelToModelMapping::Release(m_aapMappedModelBindings[setIndex]);
    m_apAnimSets[setIndex] = nullptr;
    m_aapMappedModelBindings[setIndex] = nullptr;
    // Only trailing empty slots are trimmed. A hole in the middle stays, because closing it would
    // renumber the later sets and break their handles. With {A, empty, C}, unbinding slot 2 leaves
    // just {A}.
    while (m_apAnimSets.count && !m_apAnimSets[m_apAnimSets.count - 1])
    {
        m_apAnimSets.Resize(m_apAnimSets.count - 1);
        m_aapMappedModelBindings.Resize(m_aapMappedModelBindings.count - 1);
    }
    if (m_apAnimSets.count == 0)
    {
        m_apAnimSets.Destroy();
        m_aapMappedModelBindings.Destroy();
    }
    if (!tearingDown && m_apAnimSets.count == 0)
        flags &= ~1u;
    state.RecomputeMasks(model);
}

// When several sets contain the name, the lowest slot wins. A null name, or one not found, gives
// kAnimNullHandle, which is also written to out.
std::uint32_t CIAnimControl::FindAnim(const char* name, std::uint32_t* out) const
{
    std::uint32_t handle = kAnimNullHandle;
    for (std::uint32_t i = 0; i < m_apAnimSets.count && name; ++i)
    {
        std::uint32_t index;
        if (m_apAnimSets[i] && m_apAnimSets[i]->FindModelAnimByName(name, &index))
        {
            handle = AnimHandle_Make(i, index);
            break;
        }
    }
    if (out)
        *out = handle;
    return handle;
}

CIAnimSetBase* CIAnimControl::GetSet(std::uint32_t setIndex) const
{
    return setIndex < m_apAnimSets.count ? m_apAnimSets[setIndex] : nullptr;
}

CIModelToModelMapping* CIAnimControl::GetBinding(std::uint32_t setIndex) const
{
    return setIndex < m_aapMappedModelBindings.count ? m_aapMappedModelBindings[setIndex] : nullptr;
}

// A handle holds no more than slot and index, so once a slot is rebound an old handle resolves
// against the new set; drop handles when their set is unbound.
CFModelAnim* CIAnimControl::GetAnim(std::uint32_t animHandle) const
{
    CIAnimSetBase* set = GetSet(AnimHandle_SetIndex(animHandle));
    const std::uint32_t a = AnimHandle_AnimIndex(animHandle);
    return set && a < set->GetModelAnimCount() ? set->GetModelAnim(a) : nullptr;
}

void CIAnimControl::PlayAnim(std::uint32_t channelHandle, std::uint32_t animHandle, std::uint32_t entryFlags,
                             float speed, AnimEndCallback callback, void* callbackData,
                             const char* stopSetName)
{
    CFModelAnim* anim = GetAnim(animHandle);
    // A handle that does not resolve is ignored silently, and the callback is not passed on.
    if (!anim)
        return;
    state.PlayAnim(channelHandle, anim, animHandle, GetBinding(AnimHandle_SetIndex(animHandle)),
                   triggerManager, entryFlags, this, speed, callback, callbackData, stopSetName);
}

void CIAnimControl::Update(float dt)
{
    // A dt of zero or less freezes time, yet the pose is still written below for the current
    // moment.
    if (dt > 0.0f)
        state.Update(this, triggerManager, userId, dt);
    if (flags & 1u)
    {
        state.ApplyNodeWeights(this);
        state.ReportNodeFlags(this);
        state.ApplyPose(this, scale, rotationScalingStore);
    }
}

bool CIAnimControl::FlushChannel(std::uint32_t channelHandle)
{
    CIAnimChannel* c = state.Channel(channelHandle);
    if (!c)
        return false;
    // FlushQueue may fill in node; the fade starts after the flush because it needs that result.
    std::int32_t node = -1;
    const bool had = c->FlushQueue(state, triggerManager, this, true, &node);
    state.BeginWeightFade(node);
    return had;
}

bool CIAnimControl::ResumeChannel(std::uint32_t channelHandle)
{
    CIAnimChannel* c = state.Channel(channelHandle);
    return c && c->Resume(triggerManager);
}

void CIAnimControl::SetChannelTime(std::uint32_t channelHandle, float frame, bool seekTriggers)
{
    CIAnimChannel* c = state.Channel(channelHandle);
    if (!c || !c->Head())
        return;
    // The seek must come before SetTime, as it takes the cursor's present time as the start of the
    // range to cover.
    if (seekTriggers)
        triggerManager.SeekTriggers(&c->cursor, c->cursor.time, frame);
    c->SetTime(frame);
}

void CIAnimControl::OnLayerWeightChanged(std::uint32_t layerHandle)
{
    if (const CIAnimLayer* l = state.Layer(layerHandle))
        triggerManager.OnLayerWeightChanged(l, state.first);
}
