// GroperDirector: the registry of groper material handles. A handle (1 to 1023; 0 none) ties a
// material name in the current resource category, a draw layer and a caller value to a platform
// material of the plain texture of that name, with a reference count. Renderers acquire a handle
// once, draw with it every frame through GropersComponent and release it when they unload.
//
// Material scripts are not read yet: every handle draws with its plain material, and BindScript
// binds nothing. Main thread only.
#pragma once

#include "Platform/MaterialManager.h"

#include <cstdint>

class IMemory;

class GroperDirector
{
public:
    static constexpr int kSlots = 1024; // slot 0 is the default material

    // Every slot free; slot 0 the default material (the default texture at layer 0, unbound).
    static void Init(IMemory* heap);
    // Releases every live slot's material and slot 0's (the render system's shutdown and tests).
    static void Shutdown();
    // The handle of (category.name, layer, value): a live one gains a reference, else the lowest
    // free slot takes the plain texture and its material; 0 when every slot is used.
    static std::uint16_t Acquire(std::uint32_t value, const char* name, std::uint16_t layer);
    // Drops one reference; the last one releases the material and its texture and frees the slot.
    static void Release(std::uint16_t handle);
    // The slot's platform material; 0 for an invalid handle or a free slot.
    static MaterialHandle GetMaterial(std::uint16_t handle);
    // The mip-map level bias on the slot's platform material.
    static void SetMipBias(std::uint16_t handle, float bias);
    // The used slot with that full-name hash, layer and value; 0 when none. No reference is added.
    static std::uint16_t FindSlot(std::uint32_t hash, std::uint16_t layer, std::uint32_t value);
    static bool HasScript(std::uint16_t handle);
    // Whether the handle names a used slot among 1 to 1023.
    static bool Live(std::uint16_t handle);
    static std::uint16_t References(std::uint16_t handle);
    static int UsedCount(); // slot 0 included
    // Over the handles 1 to 1023: the slots in use and the sum of their references.
    static int SlotsInUse();
    static int TotalReferences();
};
