/*
 * Implements resizable bit sets over node indices, and groups that hold one optional set per mask
 * kind. Sets and their words come from the animation allocator, and groups own their sets. Mapping
 * carries the bits of one group through a node table into another group's existing sets, then
 * rebuilds the combined set from the results. A fixed pool of scratch sets is sized at
 * initialisation and released separately.
 */
#include "GameUpdate/Animation/AnimSys/Code/NodeBitSet.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <cstring>
#include <new>

// Old bits are discarded, not carried over, and the new ones start at zero. On failure the set is
// left with size 0; a size of 0 needs no allocation and succeeds.
bool NodeBitSet::Resize(std::uint32_t bits)
{
    Free();
    const std::uint32_t n = WordsFor(bits);
    if (n != 0)
    {
        words = static_cast<std::uint32_t*>(AnimSys_Alloc(n * 4, AnimTag::kAnimBase, 13));
        if (!words)
            return false;
        std::memset(words, 0, n * 4);
    }
    bitCount = bits;
    wordCount = n;
    lastWordMask = LastWordMaskFor(bits);
    return true;
}

void NodeBitSet::Free()
{
    AnimSys_Free(words, AnimTag::kAnimBase, 28);
    words = nullptr;
    bitCount = wordCount = lastWordMask = 0;
}

bool NodeBitSet::IsEmpty() const
{
    for (std::uint32_t i = 0; i < wordCount; ++i)
        if (words[i] != 0)
            return false;
    return true;
}

void NodeBitSet::ClearAll()
{
    if (words)
        std::memset(words, 0, wordCount * 4);
}

void NodeBitSet::SetAll()
{
    for (std::uint32_t i = 0; i < wordCount; ++i)
        words[i] = 0xFFFFFFFFu;
    // Bits past bitCount must stay zero, because IsEmpty tests whole words and would otherwise see
    // them.
    if (wordCount != 0)
        words[wordCount - 1] &= lastWordMask;
}

// Takes over the source's size as well. The source must be a different set, since Resize frees the
// old words before the copy.
bool NodeBitSet::CopyFrom(const NodeBitSet& source)
{
    if (!Resize(source.bitCount))
        return false;
    if (wordCount)
        std::memcpy(words, source.words, wordCount * 4);
    return true;
}

NodeBitSet* NodeBitSet_New(std::uint32_t bitCount)
{
    void* p = AnimSys_Alloc(sizeof(NodeBitSet), AnimTag::kAnimBase, 65);
    if (!p)
        return nullptr;
    auto* set = new (p) NodeBitSet();
    if (!set->Resize(bitCount))
    {
        // Resize has left the set empty but valid, so the normal delete path applies.
        NodeBitSet_Delete(set);
        return nullptr;
    }
    return set;
}

void NodeBitSet_Delete(NodeBitSet* set)
{
    if (!set)
        return;
    set->~NodeBitSet();
    AnimSys_Free(set, AnimTag::kAnimBase, 81);
}

MaskGroup::~MaskGroup()
{
    FreeMaskGroup(*this);
}

// Fills only the missing sets; those already present keep their size and bits. After a failure the
// sets made so far stay in the group, which still owns them.
bool CreateMaskGroup(MaskGroup& group, std::uint32_t bitCount)
{
    for (NodeBitSet*& set : group.sets)
        if (!set && !(set = NodeBitSet_New(bitCount)))
            return false;
    return true;
}

void FreeMaskGroup(MaskGroup& group)
{
    for (NodeBitSet*& set : group.sets)
    {
        NodeBitSet_Delete(set);
        set = nullptr;
    }
}

bool CopyMaskGroup(MaskGroup& to, const MaskGroup& from)
{
    FreeMaskGroup(to);
    for (int k = 0; k < kMaskKinds; ++k)
        if (from.sets[k])
        {
            // Created with 0 bits because CopyFrom sizes it to the source. Kinds absent from the
            // source stay null, and a failure leaves a partial copy owned by the destination.
            to.sets[k] = NodeBitSet_New(0);
            if (!to.sets[k] || !to.sets[k]->CopyFrom(*from.sets[k]))
                return false;
        }
    return true;
}

void MapMaskGroup(MaskGroup& destination, const std::int32_t* nodeMap, std::uint32_t nodeMapCount,
                  const MaskGroup& source)
{
    static constexpr int kMapped[] = {kMaskRotation, kMaskTranslation, kMaskScale, kMaskNodeWeights,
                                      kMaskNodeFlags};
    for (int k : kMapped)
        if (destination.sets[k])
            destination.sets[k]->ClearAll();
    for (int k : kMapped)
    {
        const NodeBitSet* from = source.sets[k];
        NodeBitSet* to = destination.sets[k];
        if (!from || !to)
            continue;
        // With nodeMap {2, -1, 0} and source bits 0 and 1 set, only destination bit 2 is set: node
        // 1 has no target. Source nodes sharing a target merge into one bit.
        for (std::uint32_t i = 0; i < from->bitCount && i < nodeMapCount; ++i)
            if (from->Test(i) && nodeMap[i] >= 0)
                to->Set(static_cast<std::uint32_t>(nodeMap[i]));
    }
    NodeBitSet* any = destination.sets[kMaskAny];
    if (!any)
        return;
    std::uint32_t words = 0;
    for (int k = kMaskRotation; k <= kMaskScale; ++k)
        if (source.sets[k] && source.sets[k]->wordCount > words)
            words = source.sets[k]->wordCount;
    for (std::uint32_t w = 0; w < words && w < any->wordCount; ++w)
    {
        std::uint32_t v = 0;
        for (int k = kMaskRotation; k <= kMaskScale; ++k)
            if (destination.sets[k] && w < destination.sets[k]->wordCount)
                v |= destination.sets[k]->words[w];
        any->words[w] = v;
    }
}

namespace
{
NodeBitSet g_scratch[kAnimScratchSetCount];
}

NodeBitSet& AnimSys_ScratchSet(int i)
{
    // The index is not checked: it must lie in 0 to kAnimScratchSetCount - 1.
    return g_scratch[i];
}

bool AnimSys_InitScratchSets()
{
    // The first six sets hold 512 bits, the others 256. A failure leaves the earlier sets
    // allocated until AnimSys_ReleaseScratchSets.
    for (int i = 0; i < kAnimScratchSetCount; ++i)
        if (!g_scratch[i].Resize(i < 6 ? 512u : 256u))
            return false;
    return true;
}

void AnimSys_ReleaseScratchSets()
{
    for (NodeBitSet& s : g_scratch)
        s.Free();
}
