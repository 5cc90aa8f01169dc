// The least form of groper materials: a named handle (1 to 1023, 0 none) that stands for a plain
// textured engine material of the texture of that name, reference-counted per name, and the
// static-mesh draw that queues a primitive under a handle's material. The effect renderers
// acquire, release and draw through it until material scripts are read.
#pragma once

#include "Platform/pc/Scene.h"

#include <cstdint>

namespace GroperSeam
{

constexpr int kSlots = 1024;

// A handle for the name in the current resource category (one reference more when it is held),
// or 0 when the name is empty or every slot is taken. caller is not read.
std::uint16_t Acquire(std::uint32_t caller, const char* name, int layer);
// One reference less; the last frees the slot and its material. Handles that name no live slot
// are ignored.
void Release(std::uint16_t handle);
// Whether the handle names a live slot with a material.
bool Live(std::uint16_t handle);
MaterialHandle Material(std::uint16_t handle);
// References on a handle, and the totals over every slot.
int References(std::uint16_t handle);
int TotalReferences();
int SlotsInUse();
// Queues the primitive under the handle's material; nothing for a handle that is not live.
DrawRecord* DrawMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                     const Matrix44* world, std::uint32_t flags);
// Frees every slot (the render system's shutdown).
void Clear();

} // namespace GroperSeam
