// ModelWriter: skinned render bodies (".FPM", "FPM1") for a skeleton.
//
// One mesh group with one LOD entry and one primitive, one material "rider.body", and a morph
// table when the description has targets. Every bone (a node that carries no weights) gets a box of 24
// vertices, four per face with outward normals, in the bone's own frame: it spans the origin and the bind
// translations of the bone's children that are bones, grown by 0.04 on every side, or is a
// cube of half-size 0.06 for a bone without such children. The faces form one triangle strip,
// joined by repeated indices so that every face starts at an even position; front faces are
// clockwise seen from outside.
//
// Vertices (format 0x10000112, 36 bytes): position, normal, u and v, then the bone-list entry
// at byte 32, two zero bytes and the palette index at byte 35. The bone list is the identity
// (one entry per node), so vertex bones are node indices either way they are read. The boxes
// of the model, group and primitive enclose every vertex placed by its bone's bind-pose world
// matrix with its rows normalised. Bytes the loader does not read are 0; deterministic,
// little-endian.
#pragma once

#include "datawriters/SkeletonWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ModelBoneDesc
{
    int parent = -1; // index of an earlier node, -1 for the root
    float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // bind pose, rows
    bool carrier = false;                                               // a weight carrier: no box
};

// A morph target: every vertex of a bone's box moves by offset (in the bone's frame) times the
// target's weight.
struct ModelMorphDesc
{
    int bone = 0;
    float offset[3] = {};
};

struct ModelDesc
{
    std::vector<ModelBoneDesc> nodes; // in node-index order
    // The targets take the pose's morph weights from firstWeight on; none: no morph table.
    std::uint16_t firstWeight = 0;
    std::vector<ModelMorphDesc> morphs;
    // Raw controls for damaged files.
    std::optional<std::uint32_t> rawSizeWord;
    std::optional<std::uint32_t> rawDrawDataOffset;
    std::optional<std::size_t> cutLength;
};

struct ModelFacts
{
    std::uint32_t bones = 0; // nodes that got a box
    std::uint32_t vertices = 0;
    std::uint32_t indices = 0;
    std::uint32_t bytes = 0;
};

// The file layout's fixed offsets (from the start of the file).
constexpr std::uint32_t kModelHeaderAt = 16;
constexpr std::uint32_t kModelVertexFormat = 0x10000112u;
constexpr std::uint32_t kModelVertexStride = 36;

// The nodes of a skeleton description: its bind matrices, parents and weight carriers.
ModelDesc ModelFromSkeleton(const SkeletonDesc& skeleton);

// Writes the body; false with the reason when the description cannot be written (no nodes,
// more than 255 nodes, a parent that is not an earlier node, too many vertices for 16-bit
// indices, a morph target on a node without a box).
bool ModelWrite(const ModelDesc& desc, std::vector<std::uint8_t>* out, ModelFacts* facts, std::string* error);
