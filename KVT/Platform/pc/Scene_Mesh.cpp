// Geometry rebuilt on the processor each frame: skinned and colour-scaled mesh copies, blend
// shapes morphed in their scratch areas, and billboards. Each reads a source primitive from its
// buffer (the scratch, a loaded block's views, a buffer's system-memory copy or a read-only lock),
// writes a new primitive into this frame's pool space and hands it to the submissions.
//
// Source data is checked before anything is written: a source range that leaves its buffer, a
// skinned stride too short for its bone byte or an index outside the copied vertices gives null
// with a message; bone and palette indices out of range use the identity.
#include "Common/Colour.h"
#include "Host/Gfx.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/MeshSkinning.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"

#include <cstring>

namespace
{

// Goes to the allocator with a number that differs at each call here: 1 and 2 where the scratch
// areas are allocated, 3 and 4 where they are freed.
constexpr const char* kSource = "Platform\\pc\\Scene_Mesh";
// Skinned copies are position, normal and texture coordinates (32 bytes).
constexpr std::uint32_t kSkinnedEngineFormat = kEnginePosition | kEngineNormal | kEngineTexCoords;
// The same parts as the immediate format in Scene_Primitives.cpp: 20 bytes a vertex where the
// texture word stays packed, 24 where it is unpacked into two floats.
constexpr std::uint32_t kBillboardEngineFormat = kEnginePosition | kEngineColour | kEnginePackedTexCoords;
// Target streams address vertices from 48 bytes before the header's first vertex.
constexpr std::int64_t kBlendBaseBias = 48;
// Indices are rebased through a chunk of this many on the stack.
constexpr std::uint32_t kIndexChunk = 1024;

// What lasts between calls. The scratch pointers live from MeshInit to MeshShutdown, the blend
// header no longer than its frame, and the path outlives both.
struct MeshState
{
    // Kept so that MeshShutdown frees through the allocator that gave the memory; null means there
    // is nothing to free.
    IMemory* memory = nullptr;
    // Each scratch area holds kBlendShapeScratchBytes; both are set or both are null once MeshInit
    // has returned.
    std::uint8_t* vertexScratch = nullptr;
    std::uint8_t* indexScratch = nullptr;
    Primitive* blendHeader = nullptr; // the open blend shape; null when none or refused
    // Forces one implementation of the skinning and billboard maths; Auto leaves the choice to
    // MeshSkinning.
    MeshPath path = MeshPath::Auto;
};

MeshState g_mesh;

// A source primitive's vertex or index bytes, wherever they live, for the length of one call.
struct SourceBytes
{
    // A view that owns nothing. For the scratch and for buffer reads it spans the whole buffer, so
    // the primitive's first vertex or index still has to be added.
    std::span<const std::uint8_t> bytes;
    // Filled only when a real buffer is read. It stays in its default state for the scratch and
    // loaded blocks, and EndRead is handed it either way.
    Scene::BufferRead read;
};

// Picks the place by the buffer handle. Only the last case begins a read that has to be ended; the
// scratch and loaded data are plain memory.
bool OpenVertices(const Primitive& p, SourceBytes& out)
{
    if (p.vertexBuffer == kScratchBuffer)
    {
        // Null until MeshInit has succeeded and again after MeshShutdown.
        if (!g_mesh.vertexScratch)
            return false;
        out.bytes = {g_mesh.vertexScratch, kBlendShapeScratchBytes};
        return true;
    }
    if (p.vertexBuffer == kLoadedDataBuffer)
    {
        out.bytes = p.vertexData;
        return true;
    }
    if (!Scene::BeginVertexRead(p.vertexBuffer, out.read))
        return false;
    out.bytes = {out.read.bytes, out.read.size};
    return true;
}

bool OpenIndices(const Primitive& p, SourceBytes& out)
{
    // A source without indices is a success with an empty span: SourceRanges then gives an empty
    // index range and CopyIndices runs no pass.
    if (p.indexBuffer == kNoIndexBuffer)
        return true;
    if (p.indexBuffer == kScratchBuffer)
    {
        if (!g_mesh.indexScratch)
            return false;
        out.bytes = {g_mesh.indexScratch, kBlendShapeScratchBytes};
        return true;
    }
    if (p.indexBuffer == kLoadedDataBuffer)
    {
        out.bytes = p.indexData;
        return true;
    }
    if (!Scene::BeginIndexRead(p.indexBuffer, out.read))
        return false;
    out.bytes = {out.read.bytes, out.read.size};
    return true;
}

// Indexed sources give their first vertex in 16 bits; plain ones in all 32.
std::uint32_t FirstVertex(const Primitive& p)
{
    return p.indexBuffer == kNoIndexBuffer ? p.firstVertex : (p.firstVertex & 0xFFFFu);
}

// The source's vertex and index ranges as spans of its buffers; false with a message when either
// leaves its buffer.
bool SourceRanges(const char* who, const Primitive& p, const SourceBytes& vertices,
                  const SourceBytes& indices, std::span<const std::uint8_t>& vertexRange,
                  std::span<const std::uint8_t>& indexRange)
{
    // Worked out in 64 bits so that a large first vertex times the stride cannot wrap and pass the
    // test below. First vertex 100, stride 32 and 50 vertices give start 3200 and length 1600, so
    // the buffer needs at least 4800 bytes.
    const std::uint64_t vStart = static_cast<std::uint64_t>(FirstVertex(p)) * p.stride;
    const std::uint64_t vBytes = static_cast<std::uint64_t>(p.vertexCount) * p.stride;
    if (vStart + vBytes > vertices.bytes.size())
    {
        DebugPrint("%s - source vertices leave their buffer\n", who);
        return false;
    }
    // subspan does no range check of its own, so this must stay behind the test above.
    vertexRange = vertices.bytes.subspan(vStart, vBytes);
    if (p.indexBuffer == kNoIndexBuffer)
    {
        indexRange = {};
        return true;
    }
    // Indices are 16-bit, hence two bytes for each.
    const std::uint64_t iStart = static_cast<std::uint64_t>(p.firstIndex) * 2;
    const std::uint64_t iBytes = static_cast<std::uint64_t>(p.indexCount) * 2;
    if (iStart + iBytes > indices.bytes.size())
    {
        DebugPrint("%s - source indices leave their buffer\n", who);
        return false;
    }
    indexRange = indices.bytes.subspan(iStart, iBytes);
    return true;
}

// Opens both buffers of a mesh source, indices first; on a failed lock prints its message and
// leaves nothing open.
bool OpenSource(const Primitive& p, SourceBytes& vertices, SourceBytes& indices)
{
    if (!OpenIndices(p, indices))
    {
        DebugPrint("Failed to lock index buffer \n");
        return false;
    }
    if (!OpenVertices(p, vertices))
    {
        DebugPrint("Failed to lock vertex buffer \n");
        // The index read is already open at this point, and the caller will not call CloseSource
        // after a false result.
        Scene::EndRead(indices.read);
        return false;
    }
    return true;
}

// Pairs with a successful OpenSource. The spans taken from the sources point into the buffers
// being read, so nothing may use them after this.
void CloseSource(SourceBytes& vertices, SourceBytes& indices)
{
    Scene::EndRead(vertices.read);
    Scene::EndRead(indices.read);
}

// A frame primitive with pool space for the source's counts in engineFormat, the source's counts
// and type copied into it; null when the arena or the pools are full. vertexBase receives the
// copy's first vertex.
Primitive* ReserveCopy(const Primitive& source, std::uint32_t engineFormat, std::uint16_t& vertexBase)
{
    // Refused before anything is taken from the arena or the pools, so an empty source costs no
    // frame space.
    if (source.vertexCount == 0)
        return nullptr;
    Primitive* out = Scene::AllocPrimitive();
    if (!out)
        return nullptr;
    const bool indexed = source.indexBuffer != kNoIndexBuffer;
    if (!Scene::ReserveVertices(1, &vertexBase, out, source.vertexCount, indexed ? source.indexCount : 0,
                                indexed ? 0 : 1, engineFormat))
        return nullptr;
    // Set only after the reservation has succeeded. An unindexed source gets an index count of
    // zero whatever its own field holds.
    out->primitiveCount = source.primitiveCount;
    out->indexCount = indexed ? source.indexCount : 0;
    out->vertexCount = source.vertexCount;
    out->type = source.type;
    return out;
}

// The copy's indices: the source's, rebased to the copy's first vertex, through WriteIndices.
bool CopyIndices(const char* who, const Primitive& source, std::span<const std::uint8_t> indexRange,
                 std::uint32_t outFirst)
{
    // Rebased in bytes, then copied into 16-bit words, because RebaseIndices fills a byte buffer
    // and WriteIndices takes words; the memcpy avoids reading bytes through a pointer of another
    // type. 2500 indices go in passes of 1024, 1024 and 452.
    std::uint8_t chunk[kIndexChunk * 2];
    const std::uint32_t count = static_cast<std::uint32_t>(indexRange.size() / 2);
    for (std::uint32_t at = 0; at < count; at += kIndexChunk)
    {
        const std::uint32_t n = count - at < kIndexChunk ? count - at : kIndexChunk;
        // With a source starting at vertex 100 and a copy starting at 40, index 103 becomes 43.
        // The source's first vertex is the 16-bit one here, as indexed sources use it.
        if (!MeshSkinning::RebaseIndices(indexRange.subspan(at * 2, n * 2), n, FirstVertex(source),
                                         source.vertexCount, outFirst, chunk))
        {
            DebugPrint("%s - an index lies outside the source's vertices\n", who);
            return false;
        }
        std::uint16_t words[kIndexChunk];
        std::memcpy(words, chunk, n * 2);
        // Earlier chunks may already be written when this fails. The callers drop the primitive on
        // false, so its partial indices are not submitted.
        if (!Scene::WriteIndices(words, n))
            return false;
    }
    return true;
}

// Auto leaves the switch and takes the general entry point, as would a value with no case of its
// own.
MeshSkinning::SkinningResult RunSkinning(const MeshSkinning::SkinningJob& job)
{
    switch (g_mesh.path)
    {
        case MeshPath::Scalar:
            return MeshSkinning::SkinScalar(job);
        case MeshPath::Simd:
            return MeshSkinning::SkinSimd(job);
        case MeshPath::Auto:
            break;
    }
    return MeshSkinning::Skin(job);
}

// Makes the same choice of path as RunSkinning, for the four corners of one billboard.
void RunBillboard(MeshSkinning::BillboardQuad& quad, const Matrix44& view, const BillboardPoint& point)
{
    const float position[3] = {point.x, point.y, point.z};
    switch (g_mesh.path)
    {
        case MeshPath::Scalar:
            MeshSkinning::BillboardCornersScalar(quad, view, position, point.rotation, point.halfSize);
            return;
        case MeshPath::Simd:
            MeshSkinning::BillboardCornersSimd(quad, view, position, point.rotation, point.halfSize);
            return;
        case MeshPath::Auto:
            break;
    }
    MeshSkinning::BillboardCorners(quad, view, position, point.rotation, point.halfSize);
}

// The parts an indexed mesh's device format gives its vertices.
MeshSkinning::VertexParts PartsOf(std::uint32_t format)
{
    // Texture coordinates count 4 bytes as a packed word, 8 as two floats and 0 when absent.
    // Position, colour and packed coordinates therefore make 12 + 4 + 4 = 20 bytes, the least
    // stride such a source may have.
    MeshSkinning::VertexParts parts;
    parts.position = (format & host::kFvfXyz) != 0;
    parts.normal = (format & host::kFvfNormal) != 0;
    parts.colour = (format & host::kFvfDiffuse) != 0;
    parts.texCoordBytes = (format & kDevicePackedTexCoords) ? 4 : (format & host::kFvfTex1) ? 8 : 0;
    return parts;
}

// Copies `bytes` of a source range into the scratch at `offset`, the same offset they had in
// their buffer; false with a message when the source leaves its buffer or the scratch.
bool CopyIntoScratch(const char* what, std::uint8_t* scratch, std::span<const std::uint8_t> buffer,
                     std::uint64_t offset, std::uint64_t bytes)
{
    // Both limits are tested before a byte moves, so a refused copy leaves the scratch as it was.
    // Keeping the offset lets the header go on using its first vertex and first index, and the
    // indices need no rebasing.
    if (offset + bytes > buffer.size())
    {
        DebugPrint("Scene::BeginBlendShape - source %s leave their buffer\n", what);
        return false;
    }
    if (offset + bytes > kBlendShapeScratchBytes)
    {
        DebugPrint("Scene::BeginBlendShape - source %s do not fit the scratch\n", what);
        return false;
    }
    // A primitive that already lives in the scratch has source and destination at the same
    // address, and the copy is skipped.
    if (buffer.data() + offset != scratch + offset)
        std::memmove(scratch + offset, buffer.data() + offset, bytes);
    return true;
}

} // namespace

namespace SceneLocal
{

bool MeshInit(IMemory* memory)
{
    // Frees the areas of an earlier MeshInit, so a second call does not leak them. This happens
    // even when the new allocator is null.
    MeshShutdown();
    if (!memory)
        return false;
    g_mesh.memory = memory;
    g_mesh.vertexScratch = static_cast<std::uint8_t*>(memory->Alloc(kBlendShapeScratchBytes, kSource, 1));
    g_mesh.indexScratch = static_cast<std::uint8_t*>(memory->Alloc(kBlendShapeScratchBytes, kSource, 2));
    // One of the two may have succeeded. MeshShutdown returns what was allocated and clears both
    // pointers, which BeginBlendShape then sees as having no scratch.
    if (!g_mesh.vertexScratch || !g_mesh.indexScratch)
    {
        DebugPrint("Scene::Init - no memory for the blend-shape scratch\n");
        MeshShutdown();
        return false;
    }
    // Bytes that no copy or caller has written yet read as zero instead of what the allocator left
    // there.
    std::memset(g_mesh.vertexScratch, 0, kBlendShapeScratchBytes);
    std::memset(g_mesh.indexScratch, 0, kBlendShapeScratchBytes);
    return true;
}

// Can be called again: the first call clears the allocator, so a second one frees nothing.
// Pointers handed out by BlendShapeVertexScratch and BlendShapeIndexScratch are dead afterwards.
void MeshShutdown()
{
    if (g_mesh.memory)
    {
        g_mesh.memory->Free(g_mesh.vertexScratch, kSource, 3);
        g_mesh.memory->Free(g_mesh.indexScratch, kSource, 4);
    }
    // The chosen path is a setting, not a resource, so it is carried across the reset and also
    // survives MeshInit, which calls this first.
    const MeshPath path = g_mesh.path;
    g_mesh = MeshState{};
    g_mesh.path = path;
}

// A blend shape still open from the last frame is dropped: AddBlendShapeTarget then does nothing
// and EndBlendShape gives null until the next BeginBlendShape. The scratch contents are left
// alone.
void MeshBeginFrame()
{
    // The header lived in the last frame's arena.
    g_mesh.blendHeader = nullptr;
}

} // namespace SceneLocal

namespace Scene
{

// Opens the source, checks it, reserves the copy, skins into the write position, then copies the
// indices. The result belongs to this frame, so it has to be prepared again for the next one.
Primitive* PrepareMesh(const Primitive* primitive, const Matrix44* palette, std::uint32_t paletteCount,
                       const std::uint8_t* boneList)
{
    constexpr const char* kWho = "Scene::PrepareMesh";
    if (!primitive)
        return nullptr;
    const Primitive& source = *primitive;
    SourceBytes vertices, indices;
    if (!OpenSource(source, vertices, indices))
        return nullptr;
    // Doubles as the success flag. Failures after the source is opened set or leave it null and
    // fall through, so that CloseSource below is reached on each of those paths.
    Primitive* out = nullptr;
    std::span<const std::uint8_t> vertexRange, indexRange;
    std::uint16_t vertexBase = 0;
    if (source.stride < MeshSkinning::kMinSkinnedStride)
        DebugPrint("%s - skinned stride %u is below %u\n", kWho, source.stride,
                   MeshSkinning::kMinSkinnedStride);
    else if (SourceRanges(kWho, source, vertices, indices, vertexRange, indexRange))
        out = ReserveCopy(source, kSkinnedEngineFormat, vertexBase);
    if (out)
    {
        // 100 vertices take 3200 bytes here whatever the source stride is, since the output layout
        // is fixed.
        const std::uint32_t bytes = source.vertexCount * MeshSkinning::kSkinnedOutStride;
        MeshSkinning::SkinningJob job;
        job.source = vertexRange;
        job.stride = source.stride;
        job.vertexCount = source.vertexCount;
        // A null palette becomes an empty one whatever paletteCount says, so the count is not used
        // to read through the null pointer.
        job.palette =
            palette ? std::span<const Matrix44>(palette, paletteCount) : std::span<const Matrix44>();
        // The first byte is the number of entries that follow it: 3, 7, 9, 12 gives the three
        // entries 7, 9 and 12. The list must really hold that many bytes, as nothing here can
        // check it.
        job.boneList = boneList ? std::span<const std::uint8_t>(boneList + 1, boneList[0])
                                : std::span<const std::uint8_t>();
        // The output is set only when the whole copy fits. Otherwise the job keeps its default
        // output and the skinner's ok decides.
        std::uint8_t* write = VertexWrite();
        if (write && VertexWriteRoom() >= bytes)
            job.output = {write, bytes};
        const MeshSkinning::SkinningResult skinned = RunSkinning(job);
        if (!skinned.ok)
            out = nullptr;
        else
        {
            // Only reported: the mesh is still drawn, with those vertices left untransformed by
            // the bad entries.
            if (skinned.identityUses != 0)
                DebugPrint("%s - %u bone or palette indices out of range; identity used\n", kWho,
                           skinned.identityUses);
            // Moved on only once the skinner has succeeded. If the indices then fail, the vertex
            // space stays used but the primitive is dropped.
            SceneLocal::AdvanceVertexWrite(bytes);
            if (!CopyIndices(kWho, source, indexRange, vertexBase))
                out = nullptr;
        }
    }
    CloseSource(vertices, indices);
    return out;
}

// The palette is applied to the vertices now; the matrix and the flags travel with the draw
// record. A null from PrepareMesh submits nothing, and the same holds for the three variants
// below.
void AddMesh(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
             std::uint32_t paletteCount, const Primitive* primitive, const std::uint8_t* boneList,
             std::uint32_t flags)
{
    if (Primitive* p = PrepareMesh(primitive, palette, paletteCount, boneList))
        AddDrawRecordFlag4(material, p, matrix, flags);
}

// The colour goes into the draw record. The skinned vertices have no colour part to carry it.
void AddMeshColoured(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
                     std::uint32_t paletteCount, const Primitive* primitive, const std::uint8_t* boneList,
                     std::uint32_t colour, std::uint32_t flags)
{
    if (Primitive* p = PrepareMesh(primitive, palette, paletteCount, boneList))
        AddDrawRecordColour(material, p, matrix, colour, flags);
}

// The texture matrix also goes into the record; the copied texture coordinates are not changed by
// it.
void AddMeshTexMatrix(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
                      std::uint32_t paletteCount, const Primitive* primitive, const std::uint8_t* boneList,
                      const Matrix44* texMatrix, std::uint32_t flags)
{
    if (Primitive* p = PrepareMesh(primitive, palette, paletteCount, boneList))
        AddDrawRecordTexMatrixFlag4(material, p, matrix, texMatrix, flags);
}

void AddMeshMatrixPairColour(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
                             std::uint32_t paletteCount, const Primitive* primitive,
                             const std::uint8_t* boneList, std::uint32_t colour, std::uint32_t flags)
{
    if (Primitive* p = PrepareMesh(primitive, palette, paletteCount, boneList))
        AddDrawRecordMatrixPairColour(material, p, matrix, colour, flags);
}

// Follows the steps of PrepareMesh without bones: the copy keeps the parts of the source's format,
// and colourScale is applied as the vertices are copied. A source without indices passes through
// as well.
Primitive* PrepareIndexedMesh(const Primitive* primitive, std::uint32_t colourScale)
{
    constexpr const char* kWho = "Scene::PrepareIndexedMesh";
    if (!primitive)
        return nullptr;
    const Primitive& source = *primitive;
    SourceBytes vertices, indices;
    if (!OpenSource(source, vertices, indices))
        return nullptr;
    Primitive* out = nullptr;
    std::span<const std::uint8_t> vertexRange, indexRange;
    std::uint16_t vertexBase = 0;
    // The parts must fit the stride, or reading one vertex would run into the next and, at the
    // last one, past the checked range.
    const MeshSkinning::VertexParts parts = PartsOf(source.format);
    if (source.stride < MeshSkinning::PackedVertexBytes(parts))
        DebugPrint("%s - stride %u is below the format's %u bytes\n", kWho, source.stride,
                   MeshSkinning::PackedVertexBytes(parts));
    else if (SourceRanges(kWho, source, vertices, indices, vertexRange, indexRange))
        out = ReserveCopy(source, ToEngineFormat(source.format), vertexBase);
    if (out)
    {
        // Taken from the reserved copy, because the source stride is only known to be at least the
        // size of its parts and may be wider.
        const std::uint32_t outStride = out->stride;
        const std::uint32_t bytes = source.vertexCount * outStride;
        std::uint8_t* write = VertexWrite();
        // The order matters: the room is tested before CopyScaledVertices is called, so it is not
        // given a span longer than the space left.
        if (!write || VertexWriteRoom() < bytes ||
            !MeshSkinning::CopyScaledVertices(vertexRange, source.stride, source.vertexCount, parts,
                                              colourScale, {write, bytes}, outStride))
            out = nullptr;
        else
        {
            SceneLocal::AdvanceVertexWrite(bytes & ~3u);
            if (!CopyIndices(kWho, source, indexRange, vertexBase))
                out = nullptr;
        }
    }
    CloseSource(vertices, indices);
    return out;
}

// The unskinned counterpart of AddMeshTexMatrix: the colour scale ends up in the vertices, both
// matrices in the draw record.
void AddIndexedMesh(MaterialHandle material, const Primitive* primitive, const Matrix44* matrix,
                    const Matrix44* texMatrix, std::uint32_t flags, std::uint32_t colourScale)
{
    if (Primitive* p = PrepareIndexedMesh(primitive, colourScale))
        AddDrawRecordTexMatrix(material, p, matrix, texMatrix, flags);
}

// Puts all points into one triangle-list primitive, four vertices and six indices for each quad,
// and returns it for the caller to submit.
Primitive* DrawBillboards(const Matrix44& viewMatrix, int count, const BillboardPoint* points)
{
    if (count <= 0 || !points)
        return nullptr;
    PrimitiveBuilder builder;
    BeginPrimitive(builder, kBillboardEngineFormat);
    // Stays null when the frame's primitive arena is full.
    if (!builder.primitive)
        return nullptr;
    for (int i = 0; i < count; ++i)
    {
        const BillboardPoint& point = points[i];
        MeshSkinning::BillboardQuad quad;
        RunBillboard(quad, viewMatrix, point);
        // Converted once for each point, since its four corners share the colour.
        const std::uint32_t colour = ConvertColourToArgb(point.colour);
        EngineVertex corners[4] = {};
        for (int k = 0; k < 4; ++k)
        {
            EngineVertex& v = corners[k];
            v.x = quad.position[k][0];
            v.y = quad.position[k][1];
            v.z = quad.position[k][2];
            // u takes the low 16 bits and v the high 16. In signed 4.12, u = 0x1000 and v = 0x0800
            // give 0x08001000, which WriteVertex unpacks to 1.0 and 0.5 where the format needs
            // floats.
            const std::uint32_t packed = quad.u[k] | (static_cast<std::uint32_t>(quad.v[k]) << 16);
            // The word's bits are stored in the float field unchanged. Assigning the number
            // instead would convert it and lose the packing; WriteVertex reads it back in the same
            // way.
            std::memcpy(&v.u, &packed, 4);
            v.colour = colour;
        }
        // Corners are given going round the quad; DrawQuad reorders them for its strip.
        DrawQuad(corners, builder);
    }
    CommitVertices();
    return builder.primitive;
}

// Starts the sequence of one BeginBlendShape, any number of AddBlendShapeTarget calls and one
// EndBlendShape. The header is a frame copy of the primitive whose vertex and index buffers are
// pointed at the scratch for the parts copied. After false no shape is open, and targets are
// ignored.
bool BeginBlendShape(const Primitive* primitive, bool copyVertices, bool copyIndices)
{
    // Cleared first, so a refused call does not leave targets going into the previous shape.
    g_mesh.blendHeader = nullptr;
    if (!primitive || !g_mesh.vertexScratch)
        return false;
    Primitive* header = AllocPrimitive();
    if (!header)
        return false;
    *header = *primitive;
    bool ok = true;
    // Without this copy the header keeps the source's vertex buffer, while targets are still
    // applied to the scratch.
    if (copyVertices)
    {
        SourceBytes vertices;
        if (!OpenVertices(*primitive, vertices))
        {
            DebugPrint("Failed to lock vertex buffer \n");
            return false;
        }
        // With first vertex 10, stride 32 and 20 vertices, bytes 320 to 959 of the scratch are
        // filled, the place they had in the source.
        ok = CopyIntoScratch("vertices", g_mesh.vertexScratch, vertices.bytes,
                             static_cast<std::uint64_t>(FirstVertex(*primitive)) * primitive->stride,
                             static_cast<std::uint64_t>(primitive->vertexCount) * primitive->stride);
        // Ended before ok is looked at, so the read is released on failure too.
        EndRead(vertices.read);
        header->vertexBuffer = kScratchBuffer;
    }
    if (ok && copyIndices && primitive->indexBuffer != kNoIndexBuffer)
    {
        SourceBytes indices;
        if (!OpenIndices(*primitive, indices))
        {
            DebugPrint("Failed to lock index buffer \n");
            return false;
        }
        ok = CopyIntoScratch("indices", g_mesh.indexScratch, indices.bytes,
                             static_cast<std::uint64_t>(primitive->firstIndex) * 2,
                             static_cast<std::uint64_t>(primitive->indexCount) * 2);
        EndRead(indices.read);
        header->indexBuffer = kScratchBuffer;
    }
    if (!ok)
        return false;
    // The shape opens only when each requested copy has succeeded.
    g_mesh.blendHeader = header;
    return true;
}

// Changes the scratch in place, so targets build on each other's results and on whatever
// BeginBlendShape put there.
void AddBlendShapeTarget(const std::uint32_t* stream, std::uint32_t lengthBytes, float weight)
{
    const Primitive* header = g_mesh.blendHeader;
    if (!header || !stream)
        return;
    // Signed because it can fall below zero: first vertex 10 with stride 32 gives 320 - 48 = 272,
    // but first vertex 0 gives -48. Stream offsets must bring the address back into the scratch.
    const std::int64_t base =
        static_cast<std::int64_t>(FirstVertex(*header)) * header->stride - kBlendBaseBias;
    const MeshSkinning::BlendTargetResult r =
        MeshSkinning::ApplyBlendTarget({g_mesh.vertexScratch, kBlendShapeScratchBytes}, base,
                                       {reinterpret_cast<const std::uint8_t*>(stream), lengthBytes}, weight);
    // Skipped writes and a cut-off stream are only reported; the shape stays open and keeps what
    // was applied.
    if (r.skippedWrites != 0)
        DebugPrint("Scene::AddBlendShapeTarget - %u writes outside the scratch skipped\n", r.skippedWrites);
    if (r.truncated)
        DebugPrint("Scene::AddBlendShapeTarget - the target stream ends inside a group\n");
}

// Hands over the header and closes the shape, so a second call gives null. The header refers to
// the scratch and holds no vertices itself: it has to be used, for instance by PrepareMesh, before
// the next BeginBlendShape copies over them.
Primitive* EndBlendShape()
{
    Primitive* header = g_mesh.blendHeader;
    g_mesh.blendHeader = nullptr;
    return header;
}

// kBlendShapeScratchBytes long, or null when MeshInit has not succeeded. Writes through it show up
// in headers whose vertex buffer is the scratch.
std::uint8_t* BlendShapeVertexScratch()
{
    return g_mesh.vertexScratch;
}

std::uint8_t* BlendShapeIndexScratch()
{
    return g_mesh.indexScratch;
}

// Takes effect from the next mesh or billboard and stays until it is set again.
void SetMeshPath(MeshPath path)
{
    g_mesh.path = path;
}

} // namespace Scene
