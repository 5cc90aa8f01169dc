// LayerHandles: the words by which scripts name layer objects.
//
// Scripts never see host pointers. Each live object holds a slot of a 4096-entry table; its handle
// is 0xE0000000 | generation << 16 | slot, the generation a 12-bit count that moves on each time the
// slot is cleared, so a handle kept past its object's destruction resolves to nothing. The script
// space maps no window at 0xE0000000 or above, so a load or store through a handle is a bad address.
#pragma once

#include <cstdint>

class CVELT_LayerObj;

class LayerHandles
{
public:
    static constexpr std::uint32_t kSlots = 4096;
    static constexpr std::uint32_t kTag = 0xE0000000u;

    // A handle for a new object; 0 when every slot is taken.
    static std::uint32_t Add(CVELT_LayerObj* object);
    static void Remove(std::uint32_t handle);
    // The object of a live handle whose kind tag is kind (0: any kind), else null.
    static CVELT_LayerObj* Resolve(std::uint32_t word, std::uint32_t kind = 0);
    static std::uint32_t LiveCount();
};
