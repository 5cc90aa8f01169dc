// StaticModelWriter: static models (".FPM", "FPM1") from a description: mesh groups of LOD entries
// of primitives, each primitive one triangle strip over one of the description's vertex sets,
// and a material table. Several primitives may share a vertex set (the file then holds its data
// once). Vertices are position, normal and one pair of texture coordinates (format 0x112, 32
// bytes). Boxes are those of the vertices each record uses, unless given. Tables, names, morph
// tables, draw data (16-byte aligned), then the geometry area; bytes the loader does not read are
// 0; deterministic, little-endian.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct StaticVertex
{
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 1, nz = 0;
    float u = 0, v = 0;
};

struct StaticMorphTarget
{
    std::uint32_t length = 0; // bytes of target data written (zeros); 0 with noData
    bool noData = false;      // a target entry whose data offset is 0
};

struct StaticPrimitiveDesc
{
    int vertexSet = 0;
    std::vector<std::uint16_t> indices; // one strip
    std::uint16_t material = 0;
    std::uint16_t flags = 0;
    std::uint8_t storedStride = 32; // 0 lets the loader derive it
    std::uint32_t format = 0x112;
    std::optional<float> box[6]; // min x, y, z, max x, y, z when given (all six)
    std::vector<StaticMorphTarget> morphs;
    bool skinning = false; // a skinning-data offset (to 16 zero bytes)
};

struct StaticLodDesc
{
    std::vector<StaticPrimitiveDesc> primitives;
};

struct StaticGroupDesc
{
    std::vector<StaticLodDesc> lods;
};

struct StaticMaterialDesc
{
    std::string name;
    float measure = 1.0f;
    std::uint8_t layerOffset = 0;
    std::uint8_t blendMode = 0;
    std::uint8_t flags = 0;
};

struct StaticModelDesc
{
    std::vector<std::vector<StaticVertex>> vertexSets;
    std::vector<StaticGroupDesc> groups;
    std::vector<StaticMaterialDesc> materials;
    std::optional<float> box[6]; // the model header's box when given
    // Raw controls for damaged files.
    std::optional<std::uint32_t> rawSizeWord;
    std::uint32_t drawDataSkew = 0; // added to the first primitive's draw-data offset
    std::uint32_t extraBytes = 0;   // zeros appended after the size word's count
};

struct StaticModelFacts
{
    std::uint32_t bytes = 0;
    std::uint32_t primitives = 0;
    std::vector<std::uint32_t> drawDataAt; // per primitive, in group, LOD, primitive order
};

// False with the reason when the description cannot be written (a primitive naming a vertex set
// that does not exist, a vertex set of more than 65536 vertices).
bool StaticModelWrite(const StaticModelDesc& desc, std::vector<std::uint8_t>* out, StaticModelFacts* facts,
                      std::string* error);

// Builders of common shapes, appended to a vertex set with the strip of their own primitive.
// A quad (corners in strip order a, b, c, d: a-b along one edge, c-d the opposite one).
void StaticAddQuadStrip(std::vector<StaticVertex>& set, std::vector<std::uint16_t>& strip,
                        const StaticVertex& a, const StaticVertex& b, const StaticVertex& c,
                        const StaticVertex& d);
// A box's six faces, outward, texture coordinates 0..1 per face.
void StaticAddBox(std::vector<StaticVertex>& set, std::vector<std::uint16_t>& strip, const float lo[3],
                  const float hi[3]);
