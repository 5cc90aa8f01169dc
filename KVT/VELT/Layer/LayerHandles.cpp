/*
 * Keeps the table that ties handles to live layer objects. Add fills a slot and packs its index
 * and generation into a word, Resolve checks both before giving the object back, and Remove
 * empties the slot.
 */
#include "VELT/Layer/LayerHandles.h"

#include "VELT/Layer/CVELT_LayerObj.h"

namespace
{

struct Slot
{
    CVELT_LayerObj* object = nullptr;
    std::uint16_t generation = 0; // 12 bits
};

Slot g_slots[LayerHandles::kSlots];
std::uint32_t g_cursor = 0;
std::uint32_t g_live = 0;

} // namespace

std::uint32_t LayerHandles::Add(CVELT_LayerObj* object)
{
    // The search starts after the slot last given out, so a freed slot is not reused at once. Slot
    // 5 at generation 2 gives 0xE0020005.
    for (std::uint32_t n = 0; n < kSlots; ++n)
    {
        const std::uint32_t i = (g_cursor + n) % kSlots;
        if (g_slots[i].object)
            continue;
        g_slots[i].object = object;
        g_cursor = (i + 1) % kSlots;
        ++g_live;
        return kTag | static_cast<std::uint32_t>(g_slots[i].generation) << 16 | i;
    }
    return 0;
}

void LayerHandles::Remove(std::uint32_t handle)
{
    if ((handle & 0xF0000000u) != kTag)
        return;
    const std::uint32_t i = handle & 0xFFFF;
    // A stale or repeated removal stops here, which keeps g_live from being lowered twice.
    if (i >= kSlots || !g_slots[i].object || g_slots[i].generation != ((handle >> 16) & 0xFFF))
        return;
    g_slots[i].object = nullptr;
    // The mask keeps the count clear of the tag bits: 4095 is followed by 0.
    g_slots[i].generation = static_cast<std::uint16_t>((g_slots[i].generation + 1) & 0xFFF);
    --g_live;
}

CVELT_LayerObj* LayerHandles::Resolve(std::uint32_t word, std::uint32_t kind)
{
    if ((word & 0xF0000000u) != kTag)
        return nullptr;
    const std::uint32_t i = word & 0xFFFF;
    if (i >= kSlots || g_slots[i].generation != ((word >> 16) & 0xFFF))
        return nullptr;
    CVELT_LayerObj* object = g_slots[i].object;
    if (!object || (kind != 0 && object->GetType() != kind))
        return nullptr;
    return object;
}

std::uint32_t LayerHandles::LiveCount()
{
    return g_live;
}
