// A particle template's MATERIAL block and the engine material built from it at the block's end.
#pragma once

#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"

#include <cstdint>

struct ParticleRenderMaterial
{
    std::int32_t layer = 0;      // 0..65; the engine layer is layer + 30
    std::uint32_t frameMask = 0; // channels not written
    std::int32_t blendMode = 1;  // keyword value 0..19 (SRCALPHA)
    std::uint8_t alphaTestEnable = 0;
    std::int32_t alphaTestMode = 0; // test keyword value 0..7 (NEVER)
    std::int32_t alphaTestValue = 0;
    std::int32_t alphaTestFailMode = 0;
    std::uint8_t destAlphaTestEnable = 0;
    std::uint8_t zTestEnable = 1;
    std::int32_t zTestMode = 2; // LESS
    std::uint8_t zWriteEnable = 1;
    TextureHandle texture = nullptr;
    bool textureRegistered = false; // false for the manager's white texture of a block without one
    MaterialHandle handle = -1;
    std::uint32_t userKey = 0;

    // Registers the texture (in the current texture context) and the engine material, and sets its
    // states. stateIndex tells the block's full state apart (bits 20-31 of the user key), so two
    // blocks that differ only in the states the low key bits leave out keep their own materials.
    void Build(const char* textureName, std::uint32_t stateIndex);
    // Releases what one Build registered.
    void ReleaseBuilt();
};

// The engine blend index of a blend keyword value (0..19); 2 (SRCALPHA's) outside them.
int ParticleEngineBlend(int value);
