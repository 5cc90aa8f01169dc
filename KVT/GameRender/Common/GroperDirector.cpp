/*
 * Keeps a fixed table of reference-counted material handles. Each slot holds a texture with one
 * plain material and, when a script matches its name hash, a set of materials by stage and frame.
 * Acquire shares a slot whose hash, layer and value all match or fills the lowest free one, and
 * Release empties it when the last reference goes. Scripts can be bound and unbound while a handle
 * is live without changing its number. Init must run first, as Acquire returns 0 until then.
 */
#include "GameRender/Common/GroperDirector.h"

#include "Common/NameHash.h"
#include "GameRender/Common/GroperEngine.h"
#include "Memory/IMemory.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

#include <bit>
#include <cstdio>

namespace
{

constexpr const char* kSource = "GameRender\\Common\\GroperDirector";

// One bound slot's platform materials: stage by frame, and the frames registered per stage.
struct GroperInstance
{
    GroperMaterialEntry* material;
    MaterialHandle materials[GroperMaterial::kStages][GroperStage::kTextures];
    // Bit i of a stage's word means materials[k][i] holds a registration that must be given back.
    std::uint32_t usedFrames[GroperMaterial::kStages];
};

struct GroperSlot
{
    // Hash, value and layer together are the key that FindSlot compares.
    std::uint32_t hash = 0;
    std::uint32_t value = 0;
    std::uint16_t references = 0;
    std::uint16_t layer = 0;
    MaterialHandle material = 0;
    TextureHandle texture = nullptr;
    GroperMaterialEntry* bound = nullptr;
    GroperInstance* instance = nullptr;
};

struct Director
{
    GroperSlot slots[GroperDirector::kSlots];
    std::uint32_t mask[GroperDirector::kSlots / 32] = {};
    // Counts slot 0 too, so it is 1 straight after Init.
    std::uint32_t used = 0;
    IMemory* heap = nullptr;
    bool initialised = false;
};

Director g_director;

// Each word covers 32 slots: slot 37 is bit 5 of word 1.
bool Used(int slot)
{
    return (g_director.mask[slot >> 5] >> (slot & 31)) & 1u;
}

void SetUsed(int slot, bool on)
{
    const std::uint32_t bit = 1u << (slot & 31);
    g_director.mask[slot >> 5] = on ? g_director.mask[slot >> 5] | bit : g_director.mask[slot >> 5] & ~bit;
}

// Handle 0 is refused although its slot is marked used, so no caller can release the fallback
// slot.
bool Valid(std::uint16_t handle)
{
    return handle >= 1 && handle < GroperDirector::kSlots && Used(handle);
}

// Gives back just the stage materials and the instance; the slot's own texture and plain material
// stay, so the handle can still draw. A slot with nothing bound passes through unchanged.
void UnbindScript(GroperSlot& s)
{
    if (GroperInstance* in = s.instance)
    {
        for (int k = 0; k < GroperMaterial::kStages; ++k)
            for (int i = 0; i < GroperStage::kTextures; ++i)
                if (in->usedFrames[k] & (1u << i))
                    EngineMaterialManager::UnRegister_Material(&in->materials[k][i]);
        g_director.heap->Free(in, kSource, __LINE__);
    }
    s.instance = nullptr;
    s.bound = nullptr;
}

// Any earlier binding goes first. The slot's pointers are set only at the end, so a missing
// script, heap or allocation leaves it plain.
void BindScript(GroperSlot& s, GroperMaterialEntry* material)
{
    UnbindScript(s);
    if (!material || !g_director.heap)
        return;
    auto* in =
        static_cast<GroperInstance*>(g_director.heap->Alloc(sizeof(GroperInstance), kSource, __LINE__));
    if (!in)
    {
        std::printf("GroperDirector: no memory to bind a material; the handle draws plain\n");
        return;
    }
    *in = GroperInstance{};
    in->material = material;
    const GroperMaterial& m = material->payload;
    // Both the script's own count and the array size bound the loops, so a larger count cannot
    // write past the instance.
    for (int k = 0; k < m.stageCount && k < GroperMaterial::kStages; ++k)
    {
        const GroperStage& st = *m.stages[k];
        for (int i = 0; i < st.textureCount && i < GroperStage::kTextures; ++i)
        {
            // Each stage sits one layer above the one before: in a slot on layer 4, stage 2 is
            // registered on layer 6.
            in->materials[k][i] = GroperEngine::RegisterStageMaterial(st, st.textures[i], s.layer + k);
            // A frame that failed to register keeps its bit clear, so it is never unregistered and
            // GetStageMaterial falls back to the plain material.
            if (in->materials[k][i] > 0)
                in->usedFrames[k] |= 1u << i;
        }
    }
    s.bound = material;
    s.instance = in;
}

GroperMaterialEntry* ScriptOf(std::uint32_t hash)
{
    return static_cast<GroperMaterialEntry*>(GroperParser::Materials().FindKey(hash));
}

void FreeSlot(int slot)
{
    GroperSlot& s = g_director.slots[slot];
    // Everything held must go back before the slot is overwritten below, which would lose the
    // instance pointer and the handles.
    UnbindScript(s);
    if (s.material > 0)
        EngineMaterialManager::UnRegister_Material(&s.material);
    if (s.texture)
        EngineTextureManager::UnRegister_Texture(&s.texture);
    s = GroperSlot{};
    SetUsed(slot, false);
    --g_director.used;
}

} // namespace

void GroperDirector::Init(IMemory* heap)
{
    // A repeated Init first returns what the table holds, while the old heap pointer is still
    // there to free the instances.
    if (g_director.initialised)
        Shutdown();
    g_director = Director{};
    g_director.heap = heap;
    GroperSlot& zero = g_director.slots[0];
    // Slot 0 gets an untextured material, which GetStageMaterial returns for a handle that is not
    // live.
    zero.material =
        EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 0, 0, kSource, __LINE__);
    EngineMaterialManager::Set_UseTexture(zero.material, false);
    SetUsed(0, true);
    g_director.used = 1;
    g_director.initialised = true;
}

void GroperDirector::Shutdown()
{
    if (!g_director.initialised)
        return;
    for (int i = 1; i < kSlots; ++i)
        if (Used(i))
            FreeSlot(i);
    FreeSlot(0);
    g_director.initialised = false;
}

// Returns 0 when the director is not initialised, the name is null or the table is full. Each
// successful call adds one reference, to be matched by one Release.
std::uint16_t GroperDirector::Acquire(std::uint32_t value, const char* name, std::uint16_t layer)
{
    if (!g_director.initialised || !name)
        return 0;
    char full[512];
    const char* category = ResourceManager::CurrentCategory();
    // The category is part of the key, so the same name under two categories gives two different
    // strings to hash. Text beyond 511 characters is cut off.
    std::snprintf(full, sizeof full, "%s.%s", category ? category : "", name);
    const std::uint32_t hash = HashNameNoCase(full);
    if (const std::uint16_t found = FindSlot(hash, layer, value))
    {
        ++g_director.slots[found].references;
        return found;
    }
    // The search starts at 1 because slot 0 is reserved, which also leaves 0 free to mean failure.
    int slot = 1;
    while (slot < kSlots && Used(slot))
        ++slot;
    if (slot == kSlots)
        return 0;
    GroperSlot& s = g_director.slots[slot];
    s.hash = hash;
    s.references = 1;
    s.layer = layer;
    s.value = value;
    // The texture is registered under the bare name; the category goes only into the hash.
    s.texture = EngineTextureManager::Register_Texture(name, 0xC0000);
    s.material = EngineMaterialManager::Register_Material(s.texture, layer, value, kSource, __LINE__);
    // Binding reads the slot's layer, so it has to follow the assignments above.
    BindScript(s, ScriptOf(hash));
    SetUsed(slot, true);
    ++g_director.used;
    return static_cast<std::uint16_t>(slot);
}

void GroperDirector::Release(std::uint16_t handle)
{
    if (!Valid(handle))
        return;
    GroperSlot& s = g_director.slots[handle];
    if (s.references > 0)
        --s.references;
    if (s.references == 0)
        FreeSlot(handle);
}

// A handle that is not live gives 0 here, not slot 0's material as in GetStageMaterial.
MaterialHandle GroperDirector::GetMaterial(std::uint16_t handle)
{
    return Valid(handle) ? g_director.slots[handle].material : 0;
}

// With a script bound, only the stage materials change, each by the given bias plus its stage's
// own: 0.5 and 0.25 give 0.75. Otherwise the plain material takes the bias alone.
void GroperDirector::SetMipBias(std::uint16_t handle, float bias)
{
    if (!Valid(handle))
        return;
    const GroperSlot& s = g_director.slots[handle];
    const auto set = [](MaterialHandle m, float value)
    {
        // The float is stored as its bit pattern, not converted: 1.0 becomes 0x3F800000.
        EngineMaterialManager::Set_Value20(m, std::bit_cast<std::uint32_t>(value));
        if (EngineMaterial* record = EngineMaterialManager::Get(m))
            record->mipBias = std::bit_cast<std::uint32_t>(value);
    };
    if (!s.instance)
    {
        set(s.material, bias);
        return;
    }
    const GroperMaterial& m = s.bound->payload;
    for (int k = 0; k < m.stageCount && k < GroperMaterial::kStages; ++k)
        for (int i = 0; i < GroperStage::kTextures; ++i)
            if (s.instance->usedFrames[k] & (1u << i))
                set(s.instance->materials[k][i], bias + m.stages[k]->mipBias);
}

std::uint16_t GroperDirector::FindSlot(std::uint32_t hash, std::uint16_t layer, std::uint32_t value)
{
    for (int i = 1; i < kSlots; ++i)
    {
        const GroperSlot& s = g_director.slots[i];
        if (Used(i) && s.hash == hash && s.layer == layer && s.value == value)
            return static_cast<std::uint16_t>(i);
    }
    return 0;
}

bool GroperDirector::HasScript(std::uint16_t handle)
{
    return Valid(handle) && g_director.slots[handle].bound != nullptr;
}

GroperMaterial* GroperDirector::BoundMaterial(std::uint16_t handle)
{
    return HasScript(handle) ? &g_director.slots[handle].bound->payload : nullptr;
}

// A missing stage or frame falls back to the slot's plain material, so a caller may ask without
// checking the script's counts.
MaterialHandle GroperDirector::GetStageMaterial(std::uint16_t handle, int stage, int frame)
{
    if (!Valid(handle))
        return g_director.slots[0].material;
    const GroperSlot& s = g_director.slots[handle];
    if (s.instance && stage >= 0 && stage < GroperMaterial::kStages && frame >= 0 &&
        frame < GroperStage::kTextures && (s.instance->usedFrames[stage] & (1u << frame)))
        return s.instance->materials[stage][frame];
    return s.material;
}

// Lets handles acquired before their script was loaded pick it up. Slots already bound keep their
// binding.
void GroperDirector::OnScriptsLoaded()
{
    for (int i = 1; i < kSlots; ++i)
        if (Used(i) && !g_director.slots[i].bound)
            if (GroperMaterialEntry* m = ScriptOf(g_director.slots[i].hash))
                BindScript(g_director.slots[i], m);
}

// Call this after the entries have left the parser's table, since a slot is unbound only when its
// hash is no longer found there.
void GroperDirector::OnScriptsUnloaded()
{
    for (int i = 1; i < kSlots; ++i)
        if (Used(i) && g_director.slots[i].bound && !ScriptOf(g_director.slots[i].hash))
            UnbindScript(g_director.slots[i]);
}

// Compares the pointer without reading the entry, and drops it from each slot that uses it so that
// BoundMaterial cannot return it afterwards.
void GroperDirector::OnMaterialRemoved(GroperMaterialEntry* material)
{
    for (int i = 1; i < kSlots; ++i)
        if (Used(i) && g_director.slots[i].bound == material)
            UnbindScript(g_director.slots[i]);
}

bool GroperDirector::Live(std::uint16_t handle)
{
    return Valid(handle);
}

std::uint16_t GroperDirector::References(std::uint16_t handle)
{
    return Valid(handle) ? g_director.slots[handle].references : 0;
}

int GroperDirector::UsedCount()
{
    return static_cast<int>(g_director.used);
}

// Counts from the bit mask and leaves out slot 0, so after Init this gives 0 while UsedCount gives
// 1.
int GroperDirector::SlotsInUse()
{
    int n = 0;
    for (int i = 1; i < kSlots; ++i)
        n += Used(i) ? 1 : 0;
    return n;
}

int GroperDirector::TotalReferences()
{
    int n = 0;
    for (int i = 1; i < kSlots; ++i)
        n += Used(i) ? g_director.slots[i].references : 0;
    return n;
}
