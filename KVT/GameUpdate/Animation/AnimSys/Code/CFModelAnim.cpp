/*
 * Samples one animation's mapped key data at a given time and delivers it as pose channels, node
 * weights, visibility bits, flag reports and root motion. Evaluate hands the key-track groups on
 * and decodes visibility itself, while ApplyWeightKeys and ReportFlagKeys push their results into
 * the control. Most paths first pass a track's node through TargetNode, which rejects nodes that
 * cannot be driven. The sampling methods are const and keep no playback position, so times may be
 * asked for in any order, but the mapped block must outlive the views until ForgetMappedData drops
 * them.
 */
#include "GameUpdate/Animation/AnimSys/Code/CFModelAnim.h"

#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimationNode.h"

namespace
{

constexpr float kByteToUnit = 0.003921568859f; // 1/255

// Any width other than 1 is read as two bytes per frame number.
std::uint32_t FrameOf(const std::uint8_t* frames, std::uint8_t width, std::uint32_t k)
{
    return width == 1 ? frames[k] : KeyTrack_U16(frames + 2 * k);
}

// Interpolated byte keys: the first frame[k] >= f among 1 .. n-1 (f = trunc(time) + 1 in the
// width of the frame numbers), then v(k-1) .. v(k); v(n-1) when none qualifies.
template <typename V>
float InterpolateBytes(const std::uint8_t* values, const std::uint8_t* frames, std::uint8_t width,
                       std::uint32_t n, float time, V v)
{
    // The extra 1 makes a key that falls exactly on the current frame start its segment, not end
    // it. With frames 0, 10, 20 and time 10, f is 11, so the pair 10 to 20 is chosen with u = 0. n
    // must be at least 1, because the fallback reads values[n - 1].
    const std::uint32_t f = (KeyTrack_WholeFrame(time) + 1) & (width == 1 ? 0xFFu : 0xFFFFu);
    for (std::uint32_t k = 1; k < n; ++k)
    {
        const std::uint32_t b = FrameOf(frames, width, k);
        if (b < f)
            continue;
        const std::uint32_t a = FrameOf(frames, width, k - 1);
        // Equal frame numbers would divide by zero below, so the later value is taken as it is.
        if (b <= a)
            return v(values[k]);
        // For frames 0 and 10 at time 4.5, u is 0.45: 55% of the earlier value and 45% of the
        // later.
        const float u = (time - static_cast<float>(a)) / (static_cast<float>(b) - static_cast<float>(a));
        return v(values[k - 1]) * (1.0f - u) + v(values[k]) * u;
    }
    return v(values[n - 1]);
}

// Keys of {u32 frame, value...} with a stride: A = the key of frame i, B = of frame i + 1.
// Returns the key index pair found (-1 when absent).
void FrameKeys(const std::uint8_t* keys, std::uint32_t stride, std::uint32_t n, std::uint32_t i,
               std::int64_t& a, std::int64_t& b)
{
    a = b = -1;
    for (std::uint32_t k = 0; k < n; ++k)
    {
        const std::uint32_t frame = KeyTrack_U32(keys + k * stride);
        if (frame == i)
            a = k;
        else if (frame == i + 1)
        {
            // Stopping here relies on ascending frames, where the key of frame i has already been
            // passed.
            b = k;
            break;
        }
    }
}

Vec3 RootKey(const RootMotion& r, std::uint32_t k)
{
    Vec3 v;
    const std::uint8_t* p = r.keys + 16 * k;
    v.x = KeyTrack_F32(p + 4);
    v.y = KeyTrack_F32(p + 8);
    v.z = KeyTrack_F32(p + 12);
    return v;
}

// Keys are matched by exact frame number, so blending needs keys on both neighbouring frames: t =
// 2.25 mixes frames 2 and 3 at 75% and 25%. If just one of them exists it is used unblended, and
// if neither does the last key is held, even when t falls in a gap between keys.
Vec3 RootAt(const RootMotion& r, float t)
{
    if (r.keyCount == 0)
        return Vec3{};
    const std::uint32_t i = KeyTrack_WholeFrame(t);
    std::int64_t a, b;
    FrameKeys(r.keys, 16, r.keyCount, i, a, b);
    if (a >= 0 && b >= 0)
    {
        const float u = t - static_cast<float>(i);
        const Vec3 ka = RootKey(r, static_cast<std::uint32_t>(a));
        const Vec3 kb = RootKey(r, static_cast<std::uint32_t>(b));
        Vec3 v;
        v.x = ka.x * (1.0f - u) + kb.x * u;
        v.y = ka.y * (1.0f - u) + kb.y * u;
        v.z = ka.z * (1.0f - u) + kb.z * u;
        return v;
    }
    if (a >= 0)
        return RootKey(r, static_cast<std::uint32_t>(a));
    if (b >= 0)
        return RootKey(r, static_cast<std::uint32_t>(b));
    return RootKey(r, r.keyCount - 1u);
}

// The node an entry drives, or -1: mapped through remap, below 256 and the control's nodes.
std::int64_t TargetNode(std::uint32_t node, std::span<const std::int32_t> remap, CIAnimControl* control)
{
    // An empty remap means the node numbers are used directly. With remap {4, -1}, node 0 becomes
    // 4, while node 1 (unmapped) and node 2 (past the end) give -1.
    if (!remap.empty())
    {
        if (node >= remap.size() || remap[node] < 0)
            return -1;
        node = static_cast<std::uint32_t>(remap[node]);
    }
    if (node >= kAnimMaxNodes || (control && node >= control->GetNodeCount()))
        return -1;
    return node;
}

} // namespace

// The source must be a different object, since the lists here are emptied before the source's are
// read. A failure does not stop the copy: the remaining members are still copied and the result is
// false.
bool CFModelAnim::CopyFrom(const CFModelAnim& o)
{
    bool ok = name.CopyFrom(o.name);
    firstFrame = o.firstFrame;
    lastFrame = o.lastFrame;
    frameRate = o.frameRate;
    // The call stands before && so that it still runs after an earlier failure; the other copy
    // steps keep the same order.
    ok = CopyMaskGroup(masks, o.masks) && ok;
    m_aTriggerLists.Clear(false);
    for (std::uint32_t i = 0; i < o.m_aTriggerLists.count; ++i)
        ok = m_aTriggerLists.Add(o.m_aTriggerLists[i], false) >= 0 && ok;
    flagTrackCount = o.flagTrackCount;
    weightTrackCount = o.weightTrackCount;
    visibilityTrackCount = o.visibilityTrackCount;
    // Elements are copied by value, so the key pointers inside them still refer to the source's
    // mapped block.
    auto copy = [&ok](auto& to, const auto& from)
    {
        to.Destroy();
        for (const auto& e : from)
            ok = to.Add(e) && ok;
    };
    copy(weightTracks, o.weightTracks);
    copy(weightItems, o.weightItems);
    copy(visibilityTracks, o.visibilityTracks);
    copy(flagTracks, o.flagTracks);
    hasRootMotion = o.hasRootMotion;
    rootMotion = o.rootMotion;
    for (int g = 0; g < kGroupCount; ++g)
    {
        ok = groups[g].CopyFrom(o.groups[g]) && ok;
        quant[g] = o.quant[g];
    }
    boundsMin = o.boundsMin;
    boundsMax = o.boundsMax;
    weightsStreamed = o.weightsStreamed;
    dataVersion = o.dataVersion;
    return ok;
}

// Name, masks, trigger lists, frame range and bounds survive. With the lists empty and the root
// motion flag cleared, later sampling calls find nothing to read.
void CFModelAnim::ForgetMappedData()
{
    for (KeyTrackGroup& g : groups)
        g.Empty();
    weightTracks.Destroy();
    weightItems.Destroy();
    visibilityTracks.Destroy();
    flagTracks.Destroy();
    weightTrackCount = visibilityTrackCount = flagTrackCount = 0;
    hasRootMotion = false;
    rootMotion = RootMotion{};
}

void CFModelAnim::Evaluate(std::span<Vec3> outRotations, std::span<Vec3> outTranslations,
                           std::span<Vec3> outScales, NodeBitSet* visibility,
                           std::span<const std::int32_t> remap, float time, std::uint32_t mode,
                           std::span<const float> weights, const NodeBitSet* rotationMask,
                           const NodeBitSet* translationMask, const NodeBitSet* scaleMask,
                           bool* reportedVisibility) const
{
    // Both arrays are indexed by the kGroup constants, so their order must stay rotation,
    // translation, scale.
    const std::span<Vec3> outs[kGroupCount] = {outRotations, outTranslations, outScales};
    const NodeBitSet* groupMasks[kGroupCount] = {rotationMask, translationMask, scaleMask};
    for (int g = 0; g < kGroupCount; ++g)
        if (groups[g].TrackCount() != 0)
            EvaluateKeyTrackGroup(quant[g], groups[g], outs[g], remap, time, lastFrame, mode, weights,
                                  groupMasks[g]);
    // An early return leaves reportedVisibility untouched, so the caller must initialise it.
    if (!visibility || visibilityTracks.count == 0)
        return;
    if (reportedVisibility)
        *reportedVisibility = true;
    const std::uint32_t whole = KeyTrack_WholeFrame(time);
    for (const VisibilityEntry& e : visibilityTracks)
    {
        const std::int64_t node = TargetNode(e.node, remap, nullptr);
        if (node < 0)
            continue;
        // Each key toggles the state, starting from visible. Frames 10 and 20 show the node before
        // 10, hide it from 10 and show it again from 20; a key at frame 0 hides it from the start.
        // Mode and weights play no part, so the animation evaluated last decides the bit.
        bool visible = true;
        for (std::uint32_t k = 0; k < e.keyCount && KeyTrack_U16(e.frames + 2 * k) <= whole; ++k)
            visible = !visible;
        if (visible)
            visibility->Set(static_cast<std::uint32_t>(node));
        else
            visibility->Reset(static_cast<std::uint32_t>(node));
    }
}

bool CFModelAnim::WeightValue(const WeightItem& item, float time, float& value) const
{
    // The streamed test comes first because it overrides the layout chosen by dataVersion.
    if (weightsStreamed)
    {
        value = StreamedScalarDecode(item.slot, item.frameCount, time);
        return true;
    }
    if (dataVersion >= 10)
    {
        // Bytes map to -0.5 up to about 1.49, which leaves room on both sides of the 0 to 1 range:
        // 64 gives 0 and 192 gives 1.
        value = InterpolateBytes(item.keys, item.frames, item.frameWidth, item.keyCount, time,
                                 [](std::uint8_t b) { return static_cast<float>(b) / 128.0f - 0.5f; });
        return true;
    }
    if (item.keyCount == 0)
        return false;
    // Same lookup as RootAt, with 8-byte keys: blend when both frames have keys, otherwise take
    // the one found, otherwise hold the last key.
    const std::uint32_t i = KeyTrack_WholeFrame(time);
    std::int64_t a, b;
    FrameKeys(item.keys, 8, item.keyCount, i, a, b);
    auto key = [&](std::int64_t k) { return KeyTrack_F32(item.keys + 8 * k + 4); };
    if (a >= 0 && b >= 0)
    {
        const float u = time - static_cast<float>(i);
        value = key(a) * (1.0f - u) + key(b) * u;
    }
    else if (a >= 0)
        value = key(a);
    else if (b >= 0)
        value = key(b);
    else
        value = key(item.keyCount - 1);
    return true;
}

void CFModelAnim::ApplyWeightKeys(
    CIAnimControl* control, std::span<const std::int32_t> remap, float time, std::uint32_t mode, float weight,
    const NodeBitSet* mask, std::uint32_t /*setDataVersion: the items were laid out by it at load*/) const
{
    if (!control)
        return;
    for (const WeightEntry& e : weightTracks)
    {
        const std::int64_t node = TargetNode(e.node, remap, control);
        // The mask is tested with the remapped node, so its bits follow the control's numbering; a
        // null mask lets all nodes through.
        if (node < 0 || (mask && !mask->Test(static_cast<std::uint32_t>(node))))
            continue;
        AnimationNode* target = control->GetNode(static_cast<std::uint32_t>(node));
        if (!target)
            continue;
        for (std::uint32_t i = 0; i < e.itemCount; ++i)
        {
            // firstItem and itemCount must describe a range inside weightItems; it is not checked
            // here.
            const WeightItem& item = weightItems[e.firstItem + i];
            // An item naming a weight the node lacks is skipped.
            if (item.index >= target->GetWeightCount())
                continue;
            float value;
            if (!WeightValue(item, time, value))
                continue;
            // With a current weight of 0.2, a value of 0.8 and a blend weight of 0.25, replace
            // stores 0.2, weighted blending 0.35 and adding 0.4. A streamed value is stored
            // unscaled in replace mode, here 0.8. Other modes change nothing.
            if (mode == kBlendReplace)
                target->SetWeight(item.index, weightsStreamed ? value : value * weight);
            else if (mode == kBlendWeight || mode == kBlendAdd)
            {
                float* w = target->GetWeight(item.index);
                if (!w)
                    continue;
                *w = mode == kBlendWeight ? *w * (1.0f - weight) + value * weight : *w + value * weight;
            }
        }
    }
}

void CFModelAnim::ResetWeights(CIAnimControl* control, std::span<const std::int32_t> remap) const
{
    if (!control)
        return;
    for (const WeightEntry& e : weightTracks)
    {
        const std::int64_t node = TargetNode(e.node, remap, control);
        AnimationNode* target = node < 0 ? nullptr : control->GetNode(static_cast<std::uint32_t>(node));
        if (!target)
            continue;
        for (std::uint32_t i = 0; i < e.itemCount; ++i)
            target->SetWeight(i, 0.0f);
    }
}

// No remap is used, so nodes are reported under the animation's own numbering, limited by the
// control's node count.
void CFModelAnim::ReportFlagKeys(CIAnimControl* control, float time) const
{
    if (!control)
        return;
    const std::uint32_t f = KeyTrack_WholeFrame(time) + 1;
    for (const FlagEntry& e : flagTracks)
    {
        const std::int64_t node = TargetNode(e.node, {}, control);
        if (node < 0)
            continue;
        if (e.countA != 0)
        {
            // Starts from the last value, which also covers a single key, then steps back to the
            // key before the first frame above f. With frames 0 and 10, time 8 gives f = 9 and the
            // first value; time 9 gives f = 10 and the second.
            std::uint8_t value = e.valuesA[e.countA - 1];
            for (std::uint32_t k = 1; k < e.countA; ++k)
                if (KeyTrack_U16(e.framesA + 2 * k) > (f & 0xFFFFu))
                {
                    value = e.valuesA[k - 1];
                    break;
                }
            control->OnFlagByte(static_cast<std::uint32_t>(node), e.idA, value);
        }
        // The count test also meets the need of InterpolateBytes for at least one key.
        if (e.countB != 0)
        {
            const float value =
                InterpolateBytes(e.valuesB, e.framesB, 2, e.countB, time,
                                 [](std::uint8_t b) { return static_cast<float>(b) * kByteToUnit; });
            control->OnFlagValue(static_cast<std::uint32_t>(node), e.idB, value);
        }
    }
}

void CFModelAnim::GetRootMotion(float t1, float t2, bool zeroWhenStatic, Vec3& out) const
{
    out = Vec3{};
    if (!hasRootMotion)
        return;
    // Static motion does not depend on t1 and t2: the caller gets the whole last key, or zero when
    // zeroWhenStatic is set.
    if (rootMotion.flags & 1u)
    {
        if (!zeroWhenStatic && rootMotion.keyCount != 0)
            out = RootKey(rootMotion, rootMotion.keyCount - 1u);
        return;
    }
    // Keys hold accumulated positions, so the motion over an interval is a difference. Nothing
    // wraps here: t2 below t1 gives the backward displacement, and a caller that loops must add
    // the total itself.
    const Vec3 a = RootAt(rootMotion, t1);
    const Vec3 b = RootAt(rootMotion, t2);
    out.x = b.x - a.x;
    out.y = b.y - a.y;
    out.z = b.z - a.z;
}

void CFModelAnim::GetTotalRootMotion(Vec3& out) const
{
    out = Vec3{};
    if (hasRootMotion && rootMotion.keyCount != 0)
        out = RootKey(rootMotion, rootMotion.keyCount - 1u);
}

// Looks at the first weight track only and returns its node number without remapping.
bool CFModelAnim::GetWeightNode(std::uint32_t& out) const
{
    if (weightTracks.count == 0)
    {
        out = 0xFFFFFFFFu;
        return false;
    }
    out = weightTracks[0].node;
    return true;
}

void CFModelAnim::GetBounds(Vec3& min, Vec3& max) const
{
    min = boundsMin;
    max = boundsMax;
}
