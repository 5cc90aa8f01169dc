/*
 * Reads groups of key tracks from a stream plus a mapped block, copies them, and blends their
 * decoded values into a per-node output. Reading resolves the codec and lets its fix-up build one
 * track per node index; evaluation then runs the group's decode function over those tracks. A null
 * decode marks a group with nothing to evaluate. The node-written bytes are shared by evaluations,
 * so they must be cleared before a new output is built up.
 */
#include "GameUpdate/Animation/AnimSys/Code/KeyTrackGroup.h"

#include "Common/ByteReader.h"
#include "GameUpdate/Animation/AnimSys/Code/NodeBitSet.h"

namespace
{

std::uint8_t g_nodeWritten[kAnimMaxNodes] = {};

} // namespace

std::uint8_t* AnimSys_NodeWritten()
{
    return g_nodeWritten;
}

void AnimSys_ClearNodeWritten()
{
    for (std::uint8_t& b : g_nodeWritten)
        b = 0;
}

bool KeyTrackGroup::CopyFrom(const KeyTrackGroup& other)
{
    // Codec id and stride are copied even from an empty group, but decode then stays null, so
    // evaluating the copy does nothing.
    Empty();
    codecId = other.codecId;
    stride = other.stride;
    if (other.nodeIndices.count == 0)
        return true;
    if (!nodeIndices.Assign(other.nodeIndices.data, other.nodeIndices.count) ||
        !tracks.Grow("KeyTrackGroup_tracks", other.tracks.count))
    {
        Empty();
        return false;
    }
    for (const KeyTrack& t : other.tracks)
        tracks.Add(t);
    decode = other.decode;
    return true;
}

void KeyTrackGroup::Empty()
{
    nodeIndices.Release();
    tracks.Destroy();
    decode = nullptr;
}

bool ReadKeyTrackGroup(ByteReader& stream, std::span<const std::uint8_t> block, KeyTrackGroup& group,
                       bool negate)
{
    group.Empty();
    group.codecId = stream.U32();
    group.stride = static_cast<std::uint16_t>(stream.U32());
    const std::uint32_t count = stream.U32();
    std::uint32_t nodesAt = 0;
    std::uint32_t tracksAt = 0;
    if (count != 0)
    {
        // The two offsets are present in the stream only for a nonzero count; reading them
        // regardless would shift every later field.
        nodesAt = stream.U32();
        tracksAt = stream.U32();
    }
    if (!stream.Ok())
        return false;
    const std::uint8_t n = static_cast<std::uint8_t>(count);
    const DecompressorInfo* codec = CDecompressionManager::Find(group.codecId);
    if (n == 0 || !codec)
        return true;
    const std::uint64_t size = block.size();
    // The last record needs only recordBytes, not a full stride: 3 tracks with stride 16 and
    // 12-byte records need 2 * 16 + 12 = 44 bytes.
    const std::uint64_t trackBytes = std::uint64_t(n - 1) * group.stride + codec->recordBytes;
    // Each offset is compared with size before it is subtracted, so the unsigned differences
    // cannot wrap.
    if (group.stride < codec->recordBytes || nodesAt == 0 || tracksAt == 0 || nodesAt > size ||
        n > size - nodesAt || tracksAt > size || trackBytes > size - tracksAt)
        return true;
    if (!group.tracks.Grow("KeyTrackGroup_tracks", n))
        return true;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        KeyTrack t;
        if (!codec->fixUp(block, static_cast<std::uint32_t>(tracksAt + i * group.stride), negate, t))
        {
            group.Empty();
            return true;
        }
        group.tracks.Add(t);
    }
    group.nodeIndices.Borrow(block.data() + nodesAt, n);
    // Set last, so a group whose fix-up failed part way never becomes evaluable.
    group.decode = codec->decode;
    return true;
}

void EvaluateKeyTrackGroup(const QuantisationRecord& quant, const KeyTrackGroup& group, std::span<Vec3> out,
                           std::span<const std::int32_t> remap, float time, std::uint32_t loopEnd,
                           std::uint32_t mode, std::span<const float> weights, const NodeBitSet* mask)
{
    KeyEvalContext& context = AnimSys_EvalContext();
    context.time = time;
    context.scale = quant.scale;
    context.loopEnd = loopEnd;
    if (!group.decode)
        return;
    const float w0 = weights.empty() ? 0.0f : weights[0];
    const std::uint32_t n = group.nodeIndices.count;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        std::uint32_t node = group.nodeIndices.data[i];
        if (!remap.empty())
        {
            if (node >= remap.size() || remap[node] < 0)
                continue;
            node = static_cast<std::uint32_t>(remap[node]);
        }
        // A remapped index can exceed the node-written table even when the output is larger, so
        // both bounds are tested.
        if (node >= out.size() || node >= kAnimMaxNodes)
            continue;
        // The mask is tested with the output index, after remapping.
        if (mask && !mask->Test(node))
            continue;
        Vec3 value;
        if (!group.decode(group.tracks[i], value))
            continue;
        Vec3& o = out[node];
        // The first value replaces whatever out held, even in add mode, so stale output never
        // leaks into a blend.
        if (!g_nodeWritten[node])
        {
            o.x = value.x;
            o.y = value.y;
            o.z = value.z;
            g_nodeWritten[node] = 1;
            continue;
        }
        float w;
        switch (mode)
        {
            case kBlendReplace:
                o.x = value.x;
                o.y = value.y;
                o.z = value.z;
                break;
            case kBlendWeight:
            case kBlendNodeWeights:
                // With weight 0.25, an old value of 2 and a decoded 6 give 2 * 0.75 + 6 * 0.25 =
                // 3; add mode would give 2 + 6 * 0.25 = 3.5.
                w = mode == kBlendWeight ? w0 : (node < weights.size() ? weights[node] : 0.0f);
                o.x = o.x * (1.0f - w) + value.x * w;
                o.y = o.y * (1.0f - w) + value.y * w;
                o.z = o.z * (1.0f - w) + value.z * w;
                break;
            case kBlendAdd:
                o.x = o.x + value.x * w0;
                o.y = o.y + value.y * w0;
                o.z = o.z + value.z * w0;
                break;
            default:
                break;
        }
    }
}
