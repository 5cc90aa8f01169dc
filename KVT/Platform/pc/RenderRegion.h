// The records of render regions and their pooled render targets, and the table of six regions.
//
// A region is a rectangle that draws go into, inside a render target (the back buffer or a pooled
// texture target). The texture manager reads them to copy a region's image into textures and to
// make a texture a region's target; the region operations belong to the draw side, which fills
// the table. A region's handle is its slot, 0 to 5; -1 means none.
#pragma once

#include "Host/Gfx.h"

#include <cstdint>

struct EngineTexture;

struct RenderTarget
{
    std::uint8_t claimed = 0;    // taken by a region this frame
    std::uint32_t poolFlags = 0; // region flags 0x10 and 0x40 of the region it was made for
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint32_t colourFormat = 0;   // the back buffer's format at creation
    std::uint32_t depthFormat = 0;    // 0 for a target without depth
    EngineTexture* shownBy = nullptr; // the texture that shows this target's pixels
    host::GfxTexture* texture = nullptr;
    host::GfxSurface* surface = nullptr; // level 0 of texture, or the back buffer
    host::GfxSurface* depthSurface = nullptr;
    RenderTarget* next = nullptr;
};

struct RenderRegion
{
    RenderTarget* target = nullptr;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t textureFormat = 0; // format code a texture bound to the region gets
    std::uint16_t aux = 0;
    std::uint32_t flagsAndCount = 0; // flags in the low 20 bits, acquisitions in the high 12
    std::int32_t targetWidth = 0;
    std::int32_t targetHeight = 0;
    std::uint32_t backgroundColour = 0xFFFFFFFFu;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    RenderRegion* parent = nullptr;
    char name[65] = {};
};

namespace RenderRegions
{

constexpr int kMaxRegions = 6;

// The region of a handle; null for a handle outside 0-5 or an unused slot.
RenderRegion* Get(int handle);
// Marks a slot used (the draw side, and tests) or unused.
void SetUsed(int handle, bool used);
// Empties every slot.
void Reset();

} // namespace RenderRegions
