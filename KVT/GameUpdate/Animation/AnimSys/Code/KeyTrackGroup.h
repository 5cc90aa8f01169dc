// KeyTrackGroup: the tracks of one kind (rotation, translation or scale) of a model animation,
// all in one codec, and their evaluation into a per-node Vec3 output.
//
// The group's node indices stay in the mapped block (borrowed); its tracks are native records
// built by the codec's fix-up. A group that fails a check when it is read is left empty.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/CFDArrayIm.h"
#include "GameUpdate/Animation/AnimSys/Code/DecompressionManager.h"
#include "GameUpdate/Animation/AnimSys/Code/FlexArrayImD.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyCodecs.h"

#include <cstdint>
#include <span>

class ByteReader;
class NodeBitSet;

// Blend modes of group evaluation.
constexpr std::uint32_t kBlendReplace = 1;
constexpr std::uint32_t kBlendWeight = 2;
constexpr std::uint32_t kBlendAdd = 4;
constexpr std::uint32_t kBlendNodeWeights = 8;

// The node-written bytes: one per node index, set by group evaluation (process-wide).
constexpr std::uint32_t kAnimMaxNodes = 256;
std::uint8_t* AnimSys_NodeWritten();
void AnimSys_ClearNodeWritten();

class KeyTrackGroup
{
public:
    KeyTrackGroup() = default;
    KeyTrackGroup(const KeyTrackGroup&) = delete;
    KeyTrackGroup& operator=(const KeyTrackGroup&) = delete;
    KeyTrackGroup(KeyTrackGroup&&) noexcept = default;

    // Copy of another group: node indices into owned storage, tracks copied (their key data
    // stays in the shared mapped block). False when an allocation fails (the group is empty).
    bool CopyFrom(const KeyTrackGroup& other);
    // No tracks, nothing evaluated.
    void Empty();
    std::uint32_t TrackCount() const { return nodeIndices.count; }

    std::uint32_t codecId = 0;
    KeyDecodeFn decode = nullptr;
    std::uint16_t stride = 0;
    CFDArrayIm nodeIndices; // trackCount node indices
    FlexArrayImD<KeyTrack> tracks{1};
};

// Reads a group's stream fields (codec id, stride, count, node-index and track offsets) and
// builds its tracks, checking every extent against the mapped block. False only when the
// stream itself runs out (the reader has failed); a group that fails a check is left empty.
bool ReadKeyTrackGroup(ByteReader& stream, std::span<const std::uint8_t> block, KeyTrackGroup& group,
                       bool negate);

// Decodes every track of the group at `time` into out[node]. remap (empty = none) maps the
// group's node indices to output indices (-1 = skip); a node past the remap table or an index
// past the output is skipped. mask (may be null) limits the nodes written. Modes as above; a
// node's first contribution replaces; weights[0] is the weight of modes 2 and 4, weights[node]
// that of mode 8 (0 when absent).
void EvaluateKeyTrackGroup(const QuantisationRecord& quant, const KeyTrackGroup& group, std::span<Vec3> out,
                           std::span<const std::int32_t> remap, float time, std::uint32_t loopEnd,
                           std::uint32_t mode, std::span<const float> weights, const NodeBitSet* mask);
