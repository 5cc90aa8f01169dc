// BuildSphereMesh: a latitude-longitude sphere built in the scene's dynamic vertex buffer for the
// goal effect, dynamic geometry and the effect-light debug view; the caller queues the primitive
// with its material and matrix. Also the immediate vertex's packed texture coordinates, which the
// renderers' quads share.
#pragma once

#include "Platform/pc/Scene.h"

#include <cstdint>
#include <cstring>

struct SphereMeshParams
{
    float radiusY = 1.0f;     // vertical radius
    float radiusH = 1.0f;     // horizontal radius
    std::uint32_t colour = 0; // render colour
    std::uint32_t bands = 16; // n: bands around y and rings between the poles
    float uStart = 0.0f, vStart = 0.0f, uEnd = 1.0f, vEnd = 1.0f; // 1.0 is one texture width
};

// The immediate vertex format with packed texture coordinates (position, colour, u and v as two
// 4.12 values in one word).
constexpr std::uint32_t kImmediateFormat = kEnginePosition | kEngineColour | kEnginePackedTexCoords;

inline void SetPackedTexCoords(EngineVertex& v, std::uint32_t u, std::uint32_t t)
{
    const std::uint32_t word = (u & 0xFFFF) | (t & 0xFFFF) << 16;
    std::memcpy(&v.u, &word, 4);
    v.v = 0.0f;
}

// n strips of 2n + 2 vertices; null when the scene gives no primitive (or n is 0).
Primitive* BuildSphereMesh(const SphereMeshParams& params);
