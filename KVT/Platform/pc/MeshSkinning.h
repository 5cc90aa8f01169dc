// The vertex arithmetic of the mesh copies the renderer makes every frame: skinning through a
// palette of bone matrices, blend-shape targets added into the morph scratch, billboard corners
// and scaled vertex colours.
//
// These are pure transforms over caller-owned bytes (source vertex buffers, locked pool space,
// the scratch); they allocate nothing and never read or write outside the spans they are given.
// Scene_Mesh.cpp resolves the buffers and reserves the output; this file only computes.
//
// Skinning and billboards each have a scalar and an SSE path. The SSE paths sum every component in
// the scalar paths' order (x·row0 + y·row1 + z·row2, then the translation), so with contraction
// off both give the same bits; tests and benchmarks call either path directly.
#pragma once

#include "Common/Matrix44.h"

#include <cstdint>
#include <span>

namespace MeshSkinning
{

// Skinned source vertex: position (3 floats), normal (3 floats), texture coordinates (8 bytes),
// then the bone-list entry index at byte 32. Without a bone list the vertex's last byte
// (stride - 1) is the palette index.
constexpr std::uint32_t kBoneByteOffset = 32;
constexpr std::uint32_t kMinSkinnedStride = 33;
// Skinned output vertex: position, normal, texture coordinates.
constexpr std::uint32_t kSkinnedOutStride = 32;
// A bone list holds at most 255 entries (its count is one byte).
constexpr std::uint32_t kMaxBoneListEntries = 255;

// Skins vertexCount vertices of `source` (from the first vertex, stride apart) into `output`
// (kSkinnedOutStride bytes each). Each vertex's matrix is the bone-list entry its byte at 32 names
// (entry i being palette[boneList[i]]), or with an empty bone list the palette matrix its last byte
// names. Position = (x, y, z, 1) · M, normal = n · M's upper 3 × 3, texture coordinates copied.
struct SkinningJob
{
    std::span<const std::uint8_t> source;   // the source vertices, from the first one
    std::uint32_t stride = 0;               // source bytes per vertex
    std::uint32_t vertexCount = 0;          // vertices to skin
    std::span<const Matrix44> palette;      // the matrix palette
    std::span<const std::uint8_t> boneList; // the list's entries, without its count byte; empty: none
    std::span<std::uint8_t> output;         // vertexCount × kSkinnedOutStride bytes

    // False for a stride below kMinSkinnedStride, a source or output too short for vertexCount
    // vertices, or a bone list longer than kMaxBoneListEntries.
    bool Validate() const;
};

struct SkinningResult
{
    bool ok = false;                // false: the job was refused by Validate, nothing was written
    std::uint32_t identityUses = 0; // bone-list bytes and vertex indices out of range, given identity
};

// The processor's path: SSE when it has SSE and the job has a bone list, else scalar.
SkinningResult Skin(const SkinningJob& job);
// The two paths, callable directly; they give the same bits.
SkinningResult SkinScalar(const SkinningJob& job);
SkinningResult SkinSimd(const SkinningJob& job);

// Blend-shape target stream: groups of a control word (bits 0-19 a byte offset, 20-25 a stride in
// bytes, 26-31 a count of triples) followed by that many triples of floats, 32-bit little-endian.
struct BlendControl
{
    std::uint32_t offset;
    std::uint32_t stride;
    std::uint32_t count;
};
BlendControl DecodeBlendControl(std::uint32_t word);
std::uint32_t EncodeBlendControl(std::uint32_t offset, std::uint32_t stride, std::uint32_t count);

struct BlendTargetResult
{
    std::uint32_t skippedWrites = 0; // triples that would have left the scratch
    bool truncated = false;          // the stream ended inside a group
};

// Adds weight × each triple to the three floats at base + offset (advancing by the group's stride)
// of `scratch`. base is a byte offset into scratch and may be negative; a triple whose 12 bytes do
// not lie inside scratch is skipped. The stream is read only up to its last whole word.
BlendTargetResult ApplyBlendTarget(std::span<std::uint8_t> scratch, std::int64_t base,
                                   std::span<const std::uint8_t> stream, float weight);

// One billboard quad: corners 0..3 at (-h, -h), (+h, -h), (+h, +h), (-h, +h) in the view's plane
// (rows 0 and 1 of rotation(angle) · view), added to the point's position, with texture
// coordinates in 4.12 fixed point: u 0 at -h and 4096 at +h, v 4096 at -h and 0 at +h (y up).
struct BillboardQuad
{
    float position[4][3];
    std::uint16_t u[4];
    std::uint16_t v[4];
};

// The rotation about the view axis: rows (c, s, 0), (-s, c, 0), (0, 0, 1), times view.
void BillboardCornersScalar(BillboardQuad& out, const Matrix44& view, const float position[3], float angle,
                            float halfSize);
void BillboardCornersSimd(BillboardQuad& out, const Matrix44& view, const float position[3], float angle,
                          float halfSize);
// The processor's path.
void BillboardCorners(BillboardQuad& out, const Matrix44& view, const float position[3], float angle,
                      float halfSize);

// A device ARGB colour with each channel times the byte of `scale` in the same place, divided by
// 128 and truncated (128 means 1.0), clamped to 255.
std::uint32_t ScaleColour(std::uint32_t argb, std::uint32_t scale);

// Which parts a vertex of an indexed mesh has, in this order, and their sizes.
struct VertexParts
{
    bool position = false;           // 12 bytes
    bool normal = false;             // 12 bytes
    bool colour = false;             // 4 bytes, device ARGB
    std::uint32_t texCoordBytes = 0; // 8 (two floats), 4 (packed) or 0
};

// Bytes of one packed vertex of these parts.
std::uint32_t PackedVertexBytes(const VertexParts& parts);

// Copies count vertices of `source` (stride apart) into `output` (outStride apart), the parts
// packed from the start of each output vertex, colours through ScaleColour. False, with nothing
// written, when either span is too short or a stride is below the packed size.
bool CopyScaledVertices(std::span<const std::uint8_t> source, std::uint32_t stride, std::uint32_t count,
                        const VertexParts& parts, std::uint32_t colourScale, std::span<std::uint8_t> output,
                        std::uint32_t outStride);

// Copies count 16-bit indices, each rebased from the source's first vertex to the copy's:
// out = in - sourceFirst + outFirst. False when a span is too short or an index lies outside
// [sourceFirst, sourceFirst + vertexCount), so that no rebased index leaves the copy; the indices
// before the bad one may have been written.
bool RebaseIndices(std::span<const std::uint8_t> source, std::uint32_t count, std::uint32_t sourceFirst,
                   std::uint32_t vertexCount, std::uint32_t outFirst, std::span<std::uint8_t> output);

} // namespace MeshSkinning
