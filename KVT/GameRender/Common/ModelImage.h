// ModelImage: a loaded model file (".FPM") in the form the renderers draw from.
//
// The model handler checks the file's bytes and builds one image per file in one block from the
// RENDER heap: the header box, the mesh groups, their LOD entries, the primitives (each a scene
// Primitive naming its static vertex and index buffers) and the materials. Morph tables and
// skinning data stay in the file and are reached through checked views. Nothing is written into
// the file: the image lives beside it, is found by the file buffer's address and goes at OnUnload,
// after its buffers are released. Renderers read the image, never the bytes.
#pragma once

#include "Common/AABox.h"
#include "Platform/pc/Scene.h"

#include <cstdint>
#include <span>
#include <string_view>

class IMemory;

struct ModelImageMaterial
{
    std::string_view name; // into the file, without its NUL
    float measure = 0.0f;  // texel measure
    std::uint8_t layerOffset = 0;
    std::uint8_t blendMode = 0;
    std::uint8_t flags = 0; // bits 0-1 wrap, 2 alpha test, 3 no depth write, 4 the special filter
    std::uint8_t spare = 0;
};

struct ModelImagePrimitive
{
    AABox box;
    Primitive draw; // static buffers, triangle count, lowest index, type 5
    std::uint16_t material = 0;
    std::uint16_t flags = 0; // cut to 0x20 when an instance loads the model
    // The morph table: the first weight index and the target entries {u32 data offset, u32 length},
    // each checked against the file (empty when the primitive has none).
    std::uint16_t firstWeight = 0;
    std::span<const std::uint8_t> morphTargets;
    // The skinning data, from its offset to the end of the file (empty when none).
    std::span<const std::uint8_t> skinning;
};

struct ModelImageLod
{
    std::uint32_t primitiveCount = 0;
    ModelImagePrimitive* primitives = nullptr;
};

struct ModelImageGroup
{
    AABox box;
    std::uint32_t lodCount = 0;
    ModelImageLod* lods = nullptr;
};

struct ModelImageVertexBuffer
{
    int handle = -1;
    std::uint32_t stride = 0;
    std::uint32_t vertices = 0;
    std::uint32_t source = 0; // file offset of the vertex data (16 skipped bytes, then the vertices)
};

struct ModelImage
{
    const std::uint8_t* file = nullptr; // the file's buffer, the key the image is found by
    std::uint32_t size = 0;
    AABox box;
    std::uint32_t groupCount = 0;
    ModelImageGroup* groups = nullptr;
    std::uint32_t materialCount = 0;
    ModelImageMaterial* materials = nullptr;
    std::uint32_t primitiveCount = 0; // every primitive, in group, LOD, primitive order
    ModelImagePrimitive* primitives = nullptr;
    std::uint32_t vertexBufferCount = 0; // in order of first use
    ModelImageVertexBuffer* vertexBuffers = nullptr;
    IMemory* heap = nullptr;    // the block's heap
    ModelImage* next = nullptr; // the handler's list of live images
};
