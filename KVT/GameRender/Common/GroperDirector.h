// GroperDirector: the registry of groper material handles. A handle (1 to 1023; 0 none) ties a
// material name in the current resource category, a draw layer and a caller value to a platform
// material of the plain texture of that name, with a reference count. Renderers acquire a handle
// once, draw with it every frame through GropersComponent and release it when they unload.
//
// A handle whose full name names a loaded groper material is bound to it: an instance holds one
// platform material per stage and frame, and the draw paths queue one pass per stage. A handle
// acquired before its script arrives binds when it does, and draws plain again when it goes.
// Main thread only.
#pragma once

#include "GameRender/Common/GroperParser.h"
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
    // Whether the handle is valid, used and bound to a material.
    static bool HasScript(std::uint16_t handle);
    // The bound material of a handle, or null.
    static GroperMaterial* BoundMaterial(std::uint16_t handle);
    // The instance's material for a stage and frame of a bound handle, else the slot's; the default
    // material for an invalid handle.
    static MaterialHandle GetStageMaterial(std::uint16_t handle, int stage, int frame);
    // Scripts arrived: every unbound used slot whose name now names a material binds to it.
    static void OnScriptsLoaded();
    // Scripts went: every bound slot whose name no longer names a material is unbound.
    static void OnScriptsUnloaded();
    // A material is being removed: every slot bound to it is unbound.
    static void OnMaterialRemoved(GroperMaterialEntry* material);
    // Whether the handle names a used slot among 1 to 1023.
    static bool Live(std::uint16_t handle);
    static std::uint16_t References(std::uint16_t handle);
    static int UsedCount(); // slot 0 included
    // Over the handles 1 to 1023: the slots in use and the sum of their references.
    static int SlotsInUse();
    static int TotalReferences();
};
