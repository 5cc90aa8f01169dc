/*
 * Keeps the process-wide table of key codecs and computes the ids it is searched by. The table is
 * created by the first registration, and every query before that or after Release sees an empty
 * registry. Lookups scan in registration order, so of two records with the same id the earlier one
 * wins.
 */
#include "GameUpdate/Animation/AnimSys/Code/DecompressionManager.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"

#include <cstring>
#include <new>

namespace
{

FlexArrayImD<DecompressorInfo>* gm_paDecompressorInfos = nullptr;

} // namespace

bool CDecompressionManager::RegisterDecompressor(const DecompressorInfo& info)
{
    if (!gm_paDecompressorInfos)
    {
        // Array object and element storage are separate allocations. If only the storage fails
        // below, the empty array stays and the next call reuses it.
        void* p = AnimSys_Alloc(sizeof(FlexArrayImD<DecompressorInfo>), AnimTag::kDecompression, 20);
        if (!p)
            return false;
        gm_paDecompressorInfos = new (p) FlexArrayImD<DecompressorInfo>(10);
    }
    FlexArrayImD<DecompressorInfo>& a = *gm_paDecompressorInfos;
    if (a.count >= a.capacity &&
        !a.Grow(AnimMemTag_Use(a.capacity
                                   ? "CDecompressionManager_RegisterDecompressor2_gm_paDecompressorInfos"
                                   : "CDecompressionManager_RegisterDecompressor1_gm_paDecompressorInfos"),
                a.capacity + a.growBy))
        return false;
    return a.Add(info);
}

bool CDecompressionManager::FindDecompressor(std::uint32_t id, std::uint32_t* index)
{
    if (index)
        *index = 0;
    if (!gm_paDecompressorInfos)
        return false;
    for (std::uint32_t i = 0; i < gm_paDecompressorInfos->count; ++i)
        if ((*gm_paDecompressorInfos)[i].id == id)
        {
            if (index)
                *index = i;
            return true;
        }
    return false;
}

// The pointer refers into the array's storage, so a registration that grows the array, or Release,
// invalidates it.
const DecompressorInfo* CDecompressionManager::Find(std::uint32_t id)
{
    std::uint32_t index;
    return FindDecompressor(id, &index) ? &(*gm_paDecompressorInfos)[index] : nullptr;
}

std::span<const DecompressorInfo> CDecompressionManager::Records()
{
    if (!gm_paDecompressorInfos)
        return {};
    return {gm_paDecompressorInfos->data, gm_paDecompressorInfos->count};
}

std::uint32_t CDecompressionManager::Capacity()
{
    return gm_paDecompressorInfos ? gm_paDecompressorInfos->capacity : 0;
}

void CDecompressionManager::Release()
{
    if (!gm_paDecompressorInfos)
        return;
    // The destructor frees the element storage through the object, so it must run before the
    // object's own memory goes back.
    gm_paDecompressorInfos->~FlexArrayImD<DecompressorInfo>();
    AnimSys_Free(gm_paDecompressorInfos, AnimTag::kDecompression, 76);
    gm_paDecompressorInfos = nullptr;
}

std::uint32_t AnimSys_CodecId(const char* name)
{
    std::uint32_t h = 0;
    for (std::size_t i = name ? std::strlen(name) : 0; i-- > 0;)
    {
        h = (h << 4) +
            static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int8_t>(name[i])));
        const std::uint32_t g = h & 0xF0000000u;
        // Folds the top nibble into bits 4 to 7 and clears it, so the next shift by 4 loses no
        // bits.
        if (g != 0)
            h = h ^ g ^ (g >> 24);
    }
    // The low byte of an id is zero. For "AB", 'B' gives 0x42, then 'A' gives 0x461, and the id is
    // 0x46100.
    return ((h >> 16) ^ (h << 8)) & 0xFFFFFF00u;
}
