/*
 * Shares engine materials through a fixed table of reference-counted slots, where a handle is
 * simply the slot's index. Acquire finds or fills a slot, DrawMesh queues a primitive under its
 * material, and Release gives one reference back. Each successful Acquire needs its own Release,
 * while Clear empties the table whatever the counts are.
 */
#include "GameRender/Common/StandIns/GroperSeam.h"

#include "Common/NameHash.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"

namespace
{

struct Slot
{
    std::uint32_t key = 0;
    std::int32_t references = 0;
    std::int32_t layer = 0;
    MaterialHandle material = -1;
    TextureHandle texture = nullptr;
};

// Slot 0 is never handed out, because handle 0 means none; that leaves 1023 usable slots.
Slot g_slots[GroperSeam::kSlots];

void Free(Slot& s)
{
    // The material was registered on the texture, so it goes first.
    if (s.material != -1)
        EngineMaterialManager::UnRegister_Material(&s.material);
    if (s.texture)
        EngineTextureManager::UnRegister_Texture(&s.texture);
    s = Slot{};
}

} // namespace

namespace GroperSeam
{

std::uint16_t Acquire(std::uint32_t, const char* name, int layer)
{
    if (!name || !name[0])
        return 0;
    const std::uint32_t key = HashNameNoCase(name);
    int free = 0;
    // The scan goes on past the first hole, since a match may lie beyond it: with slot 2 free and
    // the name held in slot 5, stopping at 2 would register it twice. The layer is part of the
    // match, so one name on two layers takes two slots.
    for (int h = 1; h < kSlots; ++h)
    {
        Slot& s = g_slots[h];
        if (s.references > 0 && s.key == key && s.layer == layer)
        {
            ++s.references;
            return static_cast<std::uint16_t>(h);
        }
        if (s.references <= 0 && free == 0)
            free = h;
    }
    if (free == 0)
        return 0;
    Slot& s = g_slots[free];
    s.key = key;
    s.references = 1;
    s.layer = layer;
    s.texture = EngineTextureManager::Register_Texture(name, 0xC0000);
    s.material = EngineMaterialManager::Register_Material(s.texture, layer, 0,
                                                          "GameRender\\Common\\GroperSeam", __LINE__);
    return static_cast<std::uint16_t>(free);
}

void Release(std::uint16_t handle)
{
    if (handle == 0 || handle >= kSlots || g_slots[handle].references <= 0)
        return;
    Slot& s = g_slots[handle];
    if (--s.references == 0)
        Free(s);
}

bool Live(std::uint16_t handle)
{
    // A slot whose material registration gave -1 is not live, yet it still counts as in use and
    // must be released.
    return handle != 0 && handle < kSlots && g_slots[handle].references > 0 && g_slots[handle].material != -1;
}

MaterialHandle Material(std::uint16_t handle)
{
    return Live(handle) ? g_slots[handle].material : MaterialHandle{-1};
}

int References(std::uint16_t handle)
{
    return handle != 0 && handle < kSlots && g_slots[handle].references > 0 ? g_slots[handle].references : 0;
}

int TotalReferences()
{
    int n = 0;
    for (int h = 1; h < kSlots; ++h)
        n += g_slots[h].references > 0 ? g_slots[h].references : 0;
    return n;
}

int SlotsInUse()
{
    int n = 0;
    for (int h = 1; h < kSlots; ++h)
        n += g_slots[h].references > 0 ? 1 : 0;
    return n;
}

DrawRecord* DrawMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform, const Matrix44*,
                     std::uint32_t flags)
{
    if (!Live(handle))
        return nullptr;
    return Scene::AddDrawRecord(g_slots[handle].material, primitive, transform, flags);
}

void Clear()
{
    for (Slot& s : g_slots)
        if (s.references > 0)
            Free(s);
}

} // namespace GroperSeam
