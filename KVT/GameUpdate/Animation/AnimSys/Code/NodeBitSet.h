// NodeBitSet: a set of skeleton node indices, and the mask group of six sets.
//
// Node i is bit (i & 31) of word (i >> 5). wordCount = ((bitCount - 1) >> 5) + 1 for a non-zero
// bitCount, lastWordMask = (1 << (bitCount & 31)) - 1, or all ones when bitCount is a multiple of
// 32. Words come from the AnimSys allocator; bits past bitCount are kept clear.
#pragma once

#include <cstdint>

class NodeBitSet
{
public:
    NodeBitSet() = default;
    ~NodeBitSet() { Free(); }
    NodeBitSet(const NodeBitSet&) = delete;
    NodeBitSet& operator=(const NodeBitSet&) = delete;

    static std::uint32_t WordsFor(std::uint32_t bits) { return bits ? ((bits - 1) >> 5) + 1 : 0; }
    static std::uint32_t LastWordMaskFor(std::uint32_t bits)
    {
        return (bits & 31) ? (1u << (bits & 31)) - 1 : 0xFFFFFFFFu;
    }

    // Frees the old words and allocates zeroed ones; false when the allocation fails (empty set).
    bool Resize(std::uint32_t bits);
    // Words released, every field 0.
    void Free();
    bool IsEmpty() const;
    // Out-of-range bits read as clear and are never written.
    bool Test(std::uint32_t i) const { return i < bitCount && (words[i >> 5] >> (i & 31) & 1u) != 0; }
    void Set(std::uint32_t i)
    {
        if (i < bitCount)
            words[i >> 5] |= 1u << (i & 31);
    }
    void Reset(std::uint32_t i)
    {
        if (i < bitCount)
            words[i >> 5] &= ~(1u << (i & 31));
    }
    void ClearAll();
    void SetAll();
    // A deep copy (resized to the source's size); false when the allocation fails.
    bool CopyFrom(const NodeBitSet& source);

    std::uint32_t bitCount = 0;
    std::uint32_t wordCount = 0;
    std::uint32_t* words = nullptr;
    std::uint32_t lastWordMask = 0;
};

// The six sets of a model animation, in file order. A null pointer is an empty set.
enum MaskKind : int
{
    kMaskRotation = 0,
    kMaskTranslation = 1,
    kMaskScale = 2,
    kMaskAny = 3,
    kMaskNodeWeights = 4,
    kMaskNodeFlags = 5,
    kMaskKinds = 6
};

struct MaskGroup
{
    MaskGroup() = default;
    ~MaskGroup();
    MaskGroup(const MaskGroup&) = delete;
    MaskGroup& operator=(const MaskGroup&) = delete;
    MaskGroup(MaskGroup&& other) noexcept
    {
        for (int k = 0; k < kMaskKinds; ++k)
        {
            sets[k] = other.sets[k];
            other.sets[k] = nullptr;
        }
    }

    NodeBitSet* sets[kMaskKinds] = {};
};

// A new set of bitCount clear bits; null when the allocation fails.
NodeBitSet* NodeBitSet_New(std::uint32_t bitCount);
void NodeBitSet_Delete(NodeBitSet* set);
// Every null set of the group is created with bitCount clear bits; false when one cannot be.
bool CreateMaskGroup(MaskGroup& group, std::uint32_t bitCount);
// Every set freed, every pointer null.
void FreeMaskGroup(MaskGroup& group);
// Deep copy of a group (sets resized to the source's counts); false when an allocation fails.
bool CopyMaskGroup(MaskGroup& to, const MaskGroup& from);
// Maps source nodes through nodeMap (one target index per source node, -1 = none) into the
// destination group, which is already sized: rotation, translation, scale, node weights and node
// flags are cleared and the mapped bits set; then any = rotation | translation | scale over the
// words the source has.
void MapMaskGroup(MaskGroup& destination, const std::int32_t* nodeMap, std::uint32_t nodeMapCount,
                  const MaskGroup& source);

// The playback's process-wide scratch sets, shared by all controls (updated one after another):
// sets 0 to 5 of 512 bits and set 6 of 256 bits, sized and cleared by AnimSys_Init.
constexpr int kAnimScratchSetCount = 7;
NodeBitSet& AnimSys_ScratchSet(int i);
// False when an allocation fails.
bool AnimSys_InitScratchSets();
void AnimSys_ReleaseScratchSets();
