// Vertex formats, primitives built from strips and quads, loaded primitives and the creation of
// the vertex programs.
#include "Common/ByteReader.h"
#include "Platform/DebugPrint.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/Scene.h"
#include "Platform/pc/Scene_local.h"

#include <cstring>

namespace
{

// Makes CreateVertexShaders run once; ResetShaderTables clears it so that the shaders can be made
// again.
bool g_shadersCreated = false;
// Read and written from outside through the reference that OverrideShader returns.
// ResetShaderTables does not touch it.
int g_override = -1;

// One reflected CRC-32 step per byte (polynomial 0xEDB88320).
std::uint32_t CrcBytes(std::uint32_t crc, const std::uint8_t* p, std::size_t n)
{
    // The mask 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch: a crc of 1 shifts to 0 and becomes 0xEDB88320. The
    // value is not inverted before or after.
    for (std::size_t i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Feeds the low byte first by shifting, so the result does not depend on the machine's byte order.
std::uint32_t CrcWord(std::uint32_t crc, std::uint32_t w)
{
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                               static_cast<std::uint8_t>(w >> 16), static_cast<std::uint8_t>(w >> 24)};
    return CrcBytes(crc, b, 4);
}

// Copied as bytes because the target need not be aligned for a float: the byte part of a format
// can make the stride odd.
void PutFloat(std::uint8_t* at, float f)
{
    std::memcpy(at, &f, 4);
}

// Writes one engine vertex in the current device format; out holds stride bytes.
constexpr std::uint32_t kImmediate = kEnginePosition | kEngineColour | kEnginePackedTexCoords;

// Whether a vertex of these parts fills its whole stride as the immediate format (position, colour,
// then the packed word or its two floats).
bool ImmediateStride(std::uint32_t engine, std::uint32_t stride, bool packedAsWord)
{
    // 12 bytes of position and 4 of colour, then 4 for the word or 8 for two floats. A wider
    // stride has bytes left over that need clearing and must take the general path.
    return engine == kImmediate && stride == (packedAsWord ? 20u : 24u);
}

// One vertex of the immediate format, as WriteVertex writes it, with nothing to clear first.
[[gnu::always_inline]] inline void WriteImmediateVertex(std::uint8_t* out, const EngineVertex& v,
                                                        bool packedAsWord)
{
    PutFloat(out, v.x);
    PutFloat(out + 4, v.y);
    PutFloat(out + 8, v.z);
    std::memcpy(out + 12, &v.colour, 4);
    // The u field holds the bits of the packed word here, not a number, so they are copied out
    // unconverted.
    std::uint32_t word = 0;
    std::memcpy(&word, &v.u, 4);
    if (packedAsWord)
        std::memcpy(out + 16, &word, 4);
    else
    {
        // The cast to 16 bits brings back the sign and the factor is 1/4096: 0x1000 gives 1.0 and
        // 0xF800 gives -0.5.
        PutFloat(out + 16, static_cast<float>(static_cast<std::int16_t>(word & 0xFFFF)) * 0.000244140625f);
        PutFloat(out + 20, static_cast<float>(static_cast<std::int16_t>(word >> 16)) * 0.000244140625f);
    }
}

// Writes the parts in the order in which ToDeviceFormat adds up their sizes. The two must change
// together, or parts land at the wrong offsets.
void WriteVertex(std::uint8_t* out, std::uint32_t stride, std::uint32_t engine, const EngineVertex& v,
                 bool packedAsWord)
{
    if (ImmediateStride(engine, stride, packedAsWord))
    {
        WriteImmediateVertex(out, v, packedAsWord);
        return;
    }
    // The extended and byte parts are not filled below, so this is what gives them a defined value
    // of zero.
    std::memset(out, 0, stride);
    std::uint8_t* p = out;
    if (engine & kEnginePosition)
    {
        PutFloat(p, v.x);
        PutFloat(p + 4, v.y);
        PutFloat(p + 8, v.z);
        p += 12;
    }
    if (engine & kEngineNormal)
    {
        PutFloat(p, v.nx);
        PutFloat(p + 4, v.ny);
        PutFloat(p + 8, v.nz);
        p += 12;
    }
    if (engine & kEngineWeight)
    {
        // The weight comes from nx, the field that also holds the normal's x.
        PutFloat(p, v.nx);
        p += 4;
    }
    // Left at zero, but the 24 bytes must be stepped over so that the colour lands in its place.
    if (engine & kEngineExtended)
        p += 24;
    if (engine & kEngineColour)
    {
        std::memcpy(p, &v.colour, 4);
        p += 4;
    }
    // Full coordinates win when both flags are set, the same choice as in ToDeviceFormat, so the
    // size written agrees with the stride.
    if (engine & kEngineTexCoords)
    {
        PutFloat(p, v.u);
        PutFloat(p + 4, v.v);
        p += 8;
    }
    else if (engine & kEnginePackedTexCoords)
    {
        std::uint32_t word = 0;
        std::memcpy(&word, &v.u, 4);
        if (packedAsWord)
        {
            std::memcpy(p, &word, 4);
            p += 4;
        }
        else
        {
            // Signed 4.12, as the device's declaration reads the word: a coordinate half a texel
            // before a page's edge is negative.
            PutFloat(p, static_cast<float>(static_cast<std::int16_t>(word & 0xFFFF)) * 0.000244140625f);
            PutFloat(p + 4, static_cast<float>(static_cast<std::int16_t>(word >> 16)) * 0.000244140625f);
            p += 8;
        }
    }
}

} // namespace

namespace SceneLocal
{

// Gives a reference, so a caller can set the override as well as read it.
int& OverrideShader()
{
    return g_override;
}

// One handle for each combination of set, variant and declaration, with the declaration running
// fastest; 0 where no shader was made.
int g_shaderTable[kCombinations];
int g_fixedShaders[kFixedShaders];

// Only forgets the handles; no shader is released here. CreateVertexShaders will fill both tables
// again on its next call.
void ResetShaderTables()
{
    g_shadersCreated = false;
    for (int& h : g_shaderTable)
        h = 0;
    for (int& h : g_fixedShaders)
        h = 0;
}

} // namespace SceneLocal

namespace Scene
{

// The device format and stride of a set of engine parts. Position, colour and packed coordinates
// give 12 + 4 + 4 = 20 bytes with vertex programs and 12 + 4 + 8 = 24 without.
void ToDeviceFormat(std::uint32_t engine, std::uint32_t& device, std::uint32_t& stride)
{
    device = 0;
    stride = 0;
    const bool programs = SceneLocal::S().usePrograms;
    if (engine & kEnginePosition)
    {
        device |= host::kFvfXyz;
        stride += 12;
    }
    if (engine & kEngineNormal)
    {
        device |= host::kFvfNormal;
        stride += 12;
    }
    if (engine & kEngineWeight)
    {
        device |= kDeviceWeight;
        stride += 4;
    }
    if (engine & kEngineExtended)
    {
        device |= kDeviceExtended;
        stride += 24;
    }
    if (engine & kEngineColour)
    {
        device |= host::kFvfDiffuse;
        stride += 4;
    }
    if (engine & kEngineTexCoords)
    {
        device |= host::kFvfTex1;
        stride += 8;
    }
    else if (engine & kEnginePackedTexCoords)
    {
        // Without programs the packed word becomes an ordinary pair of floats. CopyVertices sees
        // this from the missing packed flag in the device format and has WriteVertex expand the
        // word.
        device |= programs ? kDevicePackedTexCoords : host::kFvfTex1;
        stride += programs ? 4 : 8;
    }
    if (engine & kEngineByte)
    {
        // One byte only, so the stride need not be a multiple of four.
        device |= kDeviceByte;
        stride += 1;
    }
}

// Not a full inverse of ToDeviceFormat: packed coordinates that were turned into floats because
// programs are off come back as kEngineTexCoords.
std::uint32_t ToEngineFormat(std::uint32_t device)
{
    std::uint32_t e = 0;
    if (device & host::kFvfXyz)
        e |= kEnginePosition;
    if (device & host::kFvfNormal)
        e |= kEngineNormal;
    if (device & kDeviceWeight)
        e |= kEngineWeight;
    if (device & kDeviceExtended)
        e |= kEngineExtended;
    if (device & host::kFvfDiffuse)
        e |= kEngineColour;
    if (device & host::kFvfTex1)
        e |= kEngineTexCoords;
    if (device & kDevicePackedTexCoords)
        e |= kEnginePackedTexCoords;
    if (device & kDeviceByte)
        e |= kEngineByte;
    return e;
}

// Writes at the current position in the open reservation's format and moves that position on. The
// primitive's counts are left to the caller, as DrawStrip does.
bool CopyVertices(const EngineVertex* vertices, int count)
{
    // Nothing to copy counts as success, even with a null pointer; a negative count, or a null
    // pointer with a positive one, is refused.
    if (count <= 0 || !vertices)
        return count == 0;
    const std::uint32_t stride = CurrentStride();
    std::uint8_t* w = VertexWrite();
    // In 64 bits, so that a large count cannot wrap and seem to fit.
    const std::uint64_t bytes = static_cast<std::uint64_t>(stride) * static_cast<std::uint32_t>(count);
    if (!w || stride == 0 || bytes > VertexWriteRoom())
    {
        // The whole reservation fails, not just this run, but only if a primitive is open to be
        // failed.
        if (SceneLocal::ReservationTarget())
            SceneLocal::FailReservation("vertices do not fit their block");
        return false;
    }
    const std::uint32_t parts = SceneLocal::ReservationEngineFormat();
    // Asked of the device format, not the engine parts: only the device format tells whether the
    // word stays packed.
    const bool packedAsWord = (CurrentDeviceFormat() & kDevicePackedTexCoords) != 0;
    for (int i = 0; i < count; ++i)
        WriteVertex(w + static_cast<std::size_t>(i) * stride, stride, parts, vertices[i], packedAsWord);
    SceneLocal::AdvanceVertexWrite(static_cast<std::uint32_t>(bytes) & ~3u);
    return true;
}

// Reserves with zero counts, so the primitive grows with each strip or quad drawn into it. When
// the arena is full the builder stays empty, and the drawing functions do nothing with it.
void BeginPrimitive(PrimitiveBuilder& builder, std::uint32_t engineFormat)
{
    builder = PrimitiveBuilder{};
    Primitive* p = AllocPrimitive();
    if (!p)
        return;
    builder.primitive = p;
    ReserveVertices(1, &builder.nextVertex, p, 0, 0, 0, engineFormat);
    // A list, because DrawStrip and DrawQuads write out three indices for each triangle. That lets
    // separate strips share one primitive without joining triangles.
    p->type = kPrimitiveTriangleList;
    builder.building = 1;
}

// Appends one strip as separate triangles. Room for both vertices and indices is checked before
// anything is written, and the counts change only at the end, so a refused strip adds nothing to
// them.
void DrawStrip(PrimitiveBuilder& builder, int count, const EngineVertex* vertices, int parity)
{
    if (!builder.building || !builder.primitive || count < 3 || !vertices)
        return;
    Primitive* prim = builder.primitive;
    // Another primitive has taken over the reservation, so writing now would put this strip into
    // the other one's space. The builder is switched off, which also keeps the message from
    // repeating.
    if (SceneLocal::ReservationTarget() != prim)
    {
        DebugPrint("Scene::DrawStrip: the primitive is no longer being built\n");
        builder.building = 0;
        return;
    }
    const std::uint32_t triangles = static_cast<std::uint32_t>(count - 2);
    const std::uint32_t b = builder.nextVertex;
    // Three indices for each triangle: 4 vertices make 2 triangles and 6 indices. Vertex numbers
    // are 16-bit, so the number after the strip's last vertex must not pass 0xFFFF.
    if (3 * triangles > IndexWriteRoom() ||
        static_cast<std::uint64_t>(CurrentStride()) * static_cast<std::uint32_t>(count) > VertexWriteRoom() ||
        b + static_cast<std::uint32_t>(count) > 0xFFFF)
    {
        SceneLocal::FailReservation("the primitive outgrows its staging blocks");
        return;
    }
    if (!CopyVertices(vertices, count))
        return;
    // Indices go through a fixed scratch in chunks of at most kStripChunkTriangles triangles.
    std::uint16_t scratch[3 * kStripChunkTriangles];
    for (std::uint32_t t0 = 0; t0 < triangles; t0 += kStripChunkTriangles)
    {
        const std::uint32_t n = triangles - t0 < kStripChunkTriangles ? triangles - t0 : kStripChunkTriangles;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            // Counted over the whole strip, not the chunk, so the winding goes on alternating
            // across a chunk boundary.
            const std::uint32_t t = t0 + k;
            // Neighbouring triangles of a strip wind opposite ways, so every second one has two
            // corners exchanged. With b = 10, four vertices and parity 0, the triangles are (10,
            // 12, 11) and (11, 12, 13); parity 1 gives (10, 11, 12) and (11, 13, 12).
            const bool swap = static_cast<int>(t & 1) == parity;
            scratch[3 * k] = static_cast<std::uint16_t>(b + t);
            scratch[3 * k + 1] = static_cast<std::uint16_t>(swap ? b + t + 2 : b + t + 1);
            scratch[3 * k + 2] = static_cast<std::uint16_t>(swap ? b + t + 1 : b + t + 2);
        }
        if (!WriteIndices(scratch, 3 * n))
            return;
    }
    // The next strip's indices start after these vertices.
    builder.nextVertex = static_cast<std::uint16_t>(b + static_cast<std::uint32_t>(count));
    prim->indexCount = static_cast<std::uint16_t>(prim->indexCount + 3 * triangles);
    prim->vertexCount = static_cast<std::uint16_t>(prim->vertexCount + static_cast<std::uint32_t>(count));
    prim->primitiveCount = static_cast<std::uint16_t>(prim->primitiveCount + triangles);
}

// Takes the corners going round the quad and exchanges the last two, since a strip needs them in a
// zigzag. Parity 0 then gives both triangles the same winding.
void DrawQuad(const EngineVertex* a, PrimitiveBuilder& builder)
{
    if (!a)
        return;
    const EngineVertex v[4] = {a[0], a[1], a[3], a[2]};
    DrawStrip(builder, 4, v, 0);
}

// Same vertices and indices as one DrawQuad for each group of four corners, but with the checks
// made once for the run and the vertices written straight to their place.
void DrawQuads(PrimitiveBuilder& builder, const EngineVertex* corners, int quads)
{
    if (!corners || quads <= 0)
        return;
    const std::uint32_t count = 4u * static_cast<std::uint32_t>(quads);
    const std::uint32_t stride = CurrentStride();
    const std::uint32_t b = builder.nextVertex;
    std::uint8_t* w = VertexWrite();
    // Where the whole run does not fit, or the primitive is not the one being built, each quad goes
    // on its own so the messages and the failure are those of that many DrawQuad calls.
    if (!builder.building || !builder.primitive || SceneLocal::ReservationTarget() != builder.primitive ||
        !w || stride == 0 || 6ull * static_cast<std::uint32_t>(quads) > IndexWriteRoom() ||
        static_cast<std::uint64_t>(stride) * count > VertexWriteRoom() ||
        b + static_cast<std::uint64_t>(count) > 0xFFFF)
    {
        for (int q = 0; q < quads; ++q)
            DrawQuad(corners + 4 * q, builder);
        return;
    }
    const std::uint32_t parts = SceneLocal::ReservationEngineFormat();
    const bool packedAsWord = (CurrentDeviceFormat() & kDevicePackedTexCoords) != 0;
    // Decided once, since format and stride are the same for the whole run.
    const bool immediate = ImmediateStride(parts, stride, packedAsWord);
    // DrawQuad's strip order of the corners and its two triangles (b, b + 2, b + 1) and
    // (b + 1, b + 2, b + 3), indices through a fixed scratch.
    constexpr int kOrder[4] = {0, 1, 3, 2};
    // A quad is two triangles, so half as many quads use the same size of index scratch as
    // DrawStrip.
    constexpr int kChunkQuads = kStripChunkTriangles / 2;
    std::uint16_t scratch[6 * kChunkQuads];
    for (int q0 = 0; q0 < quads; q0 += kChunkQuads)
    {
        const int n = quads - q0 < kChunkQuads ? quads - q0 : kChunkQuads;
        for (int k = 0; k < n; ++k)
        {
            const int q = q0 + k;
            // Counted from the start of the run, as the write position is not moved until all
            // quads are written.
            std::uint8_t* at = w + 4u * static_cast<std::uint32_t>(q) * stride;
            for (int c = 0; c < 4; ++c)
                if (immediate)
                    WriteImmediateVertex(at + static_cast<std::uint32_t>(c) * stride,
                                         corners[4 * q + kOrder[c]], packedAsWord);
                else
                    WriteVertex(at + static_cast<std::uint32_t>(c) * stride, stride, parts,
                                corners[4 * q + kOrder[c]], packedAsWord);
            // With b = 10, the second quad starts at vertex 14.
            const std::uint32_t v = b + 4u * static_cast<std::uint32_t>(q);
            std::uint16_t* i = scratch + 6 * k;
            i[0] = static_cast<std::uint16_t>(v);
            i[1] = static_cast<std::uint16_t>(v + 2);
            i[2] = static_cast<std::uint16_t>(v + 1);
            i[3] = static_cast<std::uint16_t>(v + 1);
            i[4] = static_cast<std::uint16_t>(v + 2);
            i[5] = static_cast<std::uint16_t>(v + 3);
        }
        // On failure the write position, the next vertex and the counts are still those from
        // before the call, though vertex bytes and earlier index chunks may be written.
        if (!WriteIndices(scratch, 6u * static_cast<std::uint32_t>(n)))
            return;
    }
    // The product was checked in 64 bits against the room above, so it does not wrap here.
    SceneLocal::AdvanceVertexWrite(stride * count);
    Primitive* prim = builder.primitive;
    builder.nextVertex = static_cast<std::uint16_t>(b + count);
    // Six indices and two triangles for four vertices: two quads add 8 vertices, 12 indices and 4
    // triangles.
    prim->indexCount = static_cast<std::uint16_t>(prim->indexCount + 6 * count / 4);
    prim->vertexCount = static_cast<std::uint16_t>(prim->vertexCount + count);
    prim->primitiveCount = static_cast<std::uint16_t>(prim->primitiveCount + count / 2);
}

// DrawQuad for corners held apart: a, b, c and d go round the quad, and d comes before c in the
// strip.
void DrawQuadCorners(const EngineVertex& a, PrimitiveBuilder& builder, const EngineVertex& b,
                     const EngineVertex& c, const EngineVertex& d)
{
    const EngineVertex v[4] = {a, b, d, c};
    DrawStrip(builder, 4, v, 0);
}

// Used for loaded records that give no stride. Position, normal and float coordinates give 12 + 12
// + 8 = 32.
std::uint32_t DeriveStride(std::uint32_t format)
{
    std::uint32_t s = 0;
    if (format & host::kFvfXyz)
        s += 12;
    if (format & host::kFvfNormal)
        s += 12;
    if (format & kDeviceWeight)
        s += 4;
    if (format & host::kFvfDiffuse)
        s += 4;
    if (format & host::kFvfTex1)
        s += 8;
    if (format & kDevicePackedTexCoords)
        s += 4;
    return s;
}

// Reads a 32-byte record field by field in its stored order, so the order of the reads is the file
// layout and must not change. out is written only on success; a refused record leaves it as it
// was.
bool FixupLoadedPrimitive(Primitive& out, std::span<const std::uint8_t> block, std::uint32_t recordOffset)
{
    ByteReader r(block);
    if (!r.Seek(recordOffset))
    {
        DebugPrint("Scene::FixupLoadedPrimitive: the record at %u is outside its block of %zu bytes\n",
                   recordOffset, block.size());
        return false;
    }
    // Both offsets count from the start of the block, not from the record.
    const std::uint32_t vertexOffset = r.U32();
    const std::uint32_t indexOffset = r.U32();
    Primitive p;
    p.format = r.U32();
    p.firstIndex = r.U16();
    r.U16(); // primitive count, derived below
    r.U16(); // lowest index, 0 below
    p.indexCount = r.U16();
    p.stride = r.U8();
    r.U8(); // type: always a strip
    p.vertexCount = r.U16();
    p.unused = r.U32();
    p.baseVertexIndex = r.U32();
    // One check after the last read covers all the fields, and none of them has been used to reach
    // into the block yet.
    if (!r.Ok())
    {
        DebugPrint("Scene::FixupLoadedPrimitive: the record at %u is cut short\n", recordOffset);
        return false;
    }
    // Has to come before the size check below, which would take a zero stride for vertices of no
    // size.
    if (p.stride == 0)
        p.stride = static_cast<std::uint8_t>(DeriveStride(p.format));
    const std::uint64_t vertexBytes = static_cast<std::uint64_t>(p.vertexCount) * p.stride;
    const std::uint64_t indexBytes = 2ull * p.indexCount;
    // Each offset is compared first, so the subtraction after it cannot go below zero. In a block
    // of 1000 bytes, offset 900 allows at most 100 bytes of data.
    if (vertexOffset > block.size() || vertexBytes > block.size() - vertexOffset ||
        indexOffset > block.size() || indexBytes > block.size() - indexOffset)
    {
        DebugPrint("Scene::FixupLoadedPrimitive: the primitive's vertex or index data leave its block of %zu "
                   "bytes\n",
                   block.size());
        return false;
    }
    p.vertexBuffer = kLoadedDataBuffer;
    p.indexBuffer = kLoadedDataBuffer;
    // Views into the block, not copies, so the block must stay in memory for as long as the
    // primitive is used.
    p.vertexData = block.subspan(vertexOffset, static_cast<std::size_t>(vertexBytes));
    p.indexData = block.subspan(indexOffset, static_cast<std::size_t>(indexBytes));
    // A strip of n indices has n - 2 triangles: 6 give 4, and fewer than 3 give none.
    p.primitiveCount = static_cast<std::uint16_t>(p.indexCount >= 3 ? p.indexCount - 2 : 0);
    // vertexData already begins at the primitive's first vertex.
    p.firstVertex = 0;
    p.type = kPrimitiveTriangleStrip;
    out = p;
    return true;
}

// Covers the first word of each program before the fixed ones, then each word of the declaration
// tokens, starting from 0. Reordering or editing either changes the result, and the usage table
// then no longer counts as matching.
std::uint32_t ComputeVertexFormatCrc()
{
    std::uint32_t crc = 0;
    for (std::uint32_t i = 0; i < SceneLocal::kFirstFixedProgram; ++i)
        crc = CrcWord(crc, SceneLocal::Program(i)[0]);
    for (const auto& d : SceneLocal::g_declarationTokens)
        for (std::uint32_t w : d)
            crc = CrcWord(crc, w);
    return crc;
}

void CreateVertexShaders()
{
    if (g_shadersCreated)
        return;
    // Set before any shader is made, so a creation that fails is not tried again until
    // ResetShaderTables.
    g_shadersCreated = true;
    // The usage table is indexed by program and declaration, so it only means something while both
    // are the ones it was made for. On a mismatch it is ignored, which costs more shaders but
    // leaves no needed one out.
    const bool trusted = ComputeVertexFormatCrc() == SceneLocal::kStoredUsageCrc;
    if (!trusted)
        DebugPrint("Vertex format usage CRC doesn't match... Will create all shaders with all formats...\n");
    const std::uint8_t* usage = SceneLocal::UsageTable();
    const std::uint32_t bufferUsage = PCScreen::BufferUsage();
    for (int set = 0; set < SceneLocal::kSets; ++set)
        for (int v = 0; v < SceneLocal::kVariants; ++v)
            for (int d = 0; d < SceneLocal::kDeclarations; ++d)
            {
                // Set 1, variant 0, declaration 2 lands at kVariants * kDeclarations + 2. The
                // usage table and the shader table share this index.
                const int i = (set * SceneLocal::kVariants + v) * SceneLocal::kDeclarations + d;
                // A combination marked unused keeps handle 0, but only while the checksum matches.
                SceneLocal::g_shaderTable[i] =
                    trusted && !usage[i] ? 0
                                         : CreateVertexShader(SceneLocal::g_declarationTokens[d],
                                                              SceneLocal::Program(static_cast<std::uint32_t>(
                                                                  set * SceneLocal::kVariants + v)),
                                                              bufferUsage);
            }
    // These do not depend on the usage table; each has its own declaration, and their programs
    // follow those of the combinations. A slot that already has a handle is kept.
    for (int f = 0; f < SceneLocal::kFixedShaders; ++f)
        if (SceneLocal::g_fixedShaders[f] == 0)
            SceneLocal::g_fixedShaders[f] =
                CreateVertexShader(SceneLocal::kFixedDeclarations[f],
                                   SceneLocal::Program(SceneLocal::kFirstFixedProgram + f), bufferUsage);
}

} // namespace Scene
