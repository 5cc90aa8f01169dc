// Scene: the frame of the renderer.
//
// Renderers describe what they want drawn as per-frame draw records (a primitive, a material, a
// matrix, a colour and flag bits), filed under their material and under the render region current
// at submission. Scene::End draws them in a fixed order (material layer, region, material in
// first-use order, record in submission order), with every device state filtered through the
// state caches, and presents. Records, primitives and matrices live in per-frame arenas dropped
// together at the end of the frame; geometry goes into dynamic vertex and index pools locked with
// discard at the start of each frame. Every arena bump and every copy into a block is checked: a
// full arena or block refuses with one message per frame and the record is not drawn.
//
// Main thread only, between Scene::Begin and Scene::End (submissions and the mesh operations).
#pragma once

#include "Common/LightSet.h"
#include "Common/Matrix44.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

class IMemory;
struct DrawRecord;
using MaterialHandle = std::int16_t;

// Buffer handles of a primitive: a static slot below 0x10000, else a pool (vertex pools
// ((class + 1) << 16) | (pool << 18), index pools (pool + 1) << 16).
using VertexBufferHandle = std::uint32_t;
using IndexBufferHandle = std::uint32_t;
constexpr std::uint32_t kNoIndexBuffer = 0xFFFFFFFFu;
// The blend-shape scratch area.
constexpr std::uint32_t kScratchBuffer = 0xFFFFFFFEu;
// Data held in the primitive's own views (a loaded model); no device buffer.
constexpr std::uint32_t kLoadedDataBuffer = 0xFFFFFFFDu;

// Engine vertex-format bits.
constexpr std::uint32_t kEnginePosition = 0x4;
constexpr std::uint32_t kEngineColour = 0x10;
constexpr std::uint32_t kEnginePackedTexCoords = 0x40;
constexpr std::uint32_t kEngineTexCoords = 0x80;
constexpr std::uint32_t kEngineNormal = 0x100;
constexpr std::uint32_t kEngineExtended = 0x400;
constexpr std::uint32_t kEngineWeight = 0x80000;
constexpr std::uint32_t kEngineByte = 0x100000;

// Device vertex-format bits beyond the fixed-function ones (host::kFvf*): the four of the
// vertex-program path.
constexpr std::uint32_t kDeviceByte = 0x10000000u;
constexpr std::uint32_t kDevicePackedTexCoords = 0x20000000u;
constexpr std::uint32_t kDeviceExtended = 0x40000000u;
constexpr std::uint32_t kDeviceWeight = 0x80000000u;

// Primitive types.
constexpr std::uint8_t kPrimitiveTriangleList = 4;
constexpr std::uint8_t kPrimitiveTriangleStrip = 5;

// Record flag bits.
constexpr std::uint32_t kRecordScreenSpace = 0x80000000u;
constexpr std::uint32_t kRecordLit = 0x4;
constexpr std::uint32_t kRecordColoured = 0x8;
constexpr std::uint32_t kRecordNoCull = 0x20;
constexpr std::uint32_t kRecordTexMatrix = 0x100;
constexpr std::uint32_t kRecordMatrixPair = 0x200;
constexpr std::uint32_t kRecordCallback = 0x80000;

// Sizes of the per-frame memory and the staging blocks.
constexpr std::uint32_t kFrameArenaBytes = 0x100000;
constexpr std::uint32_t kMatrixArenaBytes = 0x40000;
constexpr std::uint32_t kVertexStagingBytes = 0x80000;
constexpr std::uint32_t kIndexStagingBytes = 0x10000;
constexpr std::uint32_t kBlendShapeScratchBytes = 0x40000;
// A strip's indices are built in chunks of this many triangles.
constexpr int kStripChunkTriangles = 2048;

// The engine vertex that strips and quads are built from (40 bytes).
struct EngineVertex
{
    float x, y, z;
    std::uint32_t unused;
    float u, v;           // or, packed, u and v as two u16 in 4.12 fixed point in the word of u
    std::uint32_t colour; // device ARGB
    float nx, ny, nz;
};

// An object drawn by its own code: the primitive of vertex format 0 names one.
class SceneDrawable
{
public:
    virtual void Draw() = 0;

protected:
    ~SceneDrawable() = default;
};

// The description of one draw call.
struct Primitive
{
    VertexBufferHandle vertexBuffer = 0;
    IndexBufferHandle indexBuffer = kNoIndexBuffer;
    std::uint32_t format = 0; // device format bits
    std::uint16_t firstIndex = 0;
    std::uint16_t primitiveCount = 0; // 0: nothing to draw (also a failed reservation)
    std::uint32_t firstVertex = 0;    // the lowest index for indexed draws (16 bits used)
    std::uint16_t indexCount = 0;
    std::uint8_t stride = 0;
    std::uint8_t type = kPrimitiveTriangleList;
    std::uint16_t vertexCount = 0;
    std::uint32_t unused = 0;
    std::uint32_t baseVertexIndex = 0;
    SceneDrawable* drawable = nullptr; // format 0
    // A loaded primitive's data, checked against its block (vertex count × stride, index count × 2).
    std::span<const std::uint8_t> vertexData;
    std::span<const std::uint8_t> indexData;
};

using DrawRecordCallback = void (*)(DrawRecord* record);

// One queued draw.
struct DrawRecord
{
    std::uint32_t flags = 0;
    const Matrix44* matrix = nullptr;   // object to view; a lit record's light block follows it
    const Matrix44* extra = nullptr;    // texture matrix, or the second matrix of a pair
    std::uint32_t colour = 0xFF808080u; // device ARGB
    Primitive* primitive = nullptr;
    DrawRecord* next = nullptr;
    DrawRecordCallback callback = nullptr; // flag 0x80000: called before the record's state is finished
};

// The caller's record of a primitive being built from strips and quads.
struct PrimitiveBuilder
{
    Primitive* primitive = nullptr;
    std::uint8_t building = 0;
    std::uint16_t nextVertex = 0;
};

// Screen quads written in one pass (see Scene::BeginQuads). The writer's positions and room; the
// quads go straight into a dynamic pool when one has room for all the caller may write, else into
// the staging blocks as a built primitive's do.
struct QuadBatch
{
    Primitive* primitive = nullptr;
    std::uint8_t* vertices = nullptr; // the next quad's first vertex
    std::uint16_t* indices = nullptr; // its first index
    std::uint32_t room = 0;           // quads that still fit
    std::uint32_t quads = 0;          // quads written
    std::uint32_t stride = 0;         // 20 (texture coordinates as one word) or 24 bytes
    bool inPool = false;
};

// One billboard (eight words).
struct BillboardPoint
{
    float x, y, z;
    std::uint32_t unused0;
    std::uint32_t colour; // packed colour
    float rotation;       // radians
    float halfSize;
    std::uint32_t unused1;
};

// Paths of the mesh operations (tests and benchmarks pick one; Auto follows the processor).
enum class MeshPath
{
    Auto,
    Scalar,
    Simd
};

namespace Scene
{

// Set-up and frame.
bool Init(IMemory* memory);
void Shutdown();
bool Initialised();
bool Begin();
void End();
bool InScene();
std::uint32_t GetID();
IMemory* Memory();

// The frame dump: while a writer is set, Scene::End writes "frame ID regions=0xMM records=N" and
// then one line per queued record in the order the frame takes them, "rec ..." for a record it
// draws and "drop ... reason=destalpha|lightmap|format|unvisited" for one it leaves out. Each line
// is handed over without its newline. Null stops the dump; the setting outlives Init and Shutdown.
using FrameDumpWriter = void (*)(void* context, const char* line);
void SetFrameDump(FrameDumpWriter writer, void* context);

// Submissions. A null primitive or matrix queues nothing; a material of -1 (or one that names no
// live material) allocates the record and does not queue it. colour is packed (red low, alpha
// 0..128). The record is returned (null when nothing was allocated).
DrawRecord* AddDrawRecordScreen(MaterialHandle material, Primitive* primitive, std::uint32_t flags);
DrawRecord* AddDrawRecord(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                          std::uint32_t flags);
DrawRecord* AddDrawRecordColour(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                                std::uint32_t colour, std::uint32_t flags);
DrawRecord* AddDrawRecordFlag4(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                               std::uint32_t flags);
DrawRecord* AddDrawRecordTexMatrix(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                                   const Matrix44* texMatrix, std::uint32_t flags);
DrawRecord* AddDrawRecordTexMatrixFlag4(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                                        const Matrix44* texMatrix, std::uint32_t flags);
DrawRecord* AddDrawRecordTexMatrixColour(MaterialHandle material, Primitive* primitive,
                                         const Matrix44* matrix, const Matrix44* texMatrix,
                                         std::uint32_t colour, std::uint32_t flags);
DrawRecord* AddDrawRecordMatrixPairColour(MaterialHandle material, Primitive* primitive,
                                          const Matrix44* matrix, std::uint32_t colour, std::uint32_t flags);

// Per-frame memory. Frame bytes are not aligned; matrix-arena pushes are 16-byte aligned. Null
// when the arena is full (one message per arena per frame) or outside a set-up scene.
void* AllocFrame(std::uint32_t bytes);
// A zeroed primitive from the frame arena (index buffer none).
Primitive* AllocPrimitive();
void* AllocMatrixArena(std::uint32_t bytes);
Matrix44* PushMatrix(const Matrix44& matrix);
// The matrix, then the light block made from lights (the ambient, then each light's colour and
// direction, colours halved).
Matrix44* PushMatrixAndLights(const Matrix44& matrix, const LightSet& lights);
Matrix44* PushMatrixAndParams(const Matrix44& matrix, float a, float b, float c, const float* record16,
                              float p1, float p2, float p3);
// The light block of lights at the matrix arena's next position (28 floats).
float* PushLightSet(const LightSet& lights);
const Matrix44* IdentityMatrix();

// Primitives built from engine vertices.
void BeginPrimitive(PrimitiveBuilder& builder, std::uint32_t engineFormat);
void DrawStrip(PrimitiveBuilder& builder, int count, const EngineVertex* vertices, int parity);
void DrawQuad(const EngineVertex* four, PrimitiveBuilder& builder);
// quads quads of four corners each, in DrawQuad's order: the vertices, indices and counts that many
// DrawQuad calls make, checked and written in one pass.
void DrawQuads(PrimitiveBuilder& builder, const EngineVertex* corners, int quads);
void DrawQuadCorners(const EngineVertex& a, PrimitiveBuilder& builder, const EngineVertex& b,
                     const EngineVertex& c, const EngineVertex& d);
// Screen quads of position, colour and packed texture coordinates, built in one pass. BeginQuads
// starts the primitive with room for maxQuads quads (an upper bound of what the caller writes);
// AddQuad writes one (left, top, right, bottom, and the four 4.12 texture coordinates of its
// corners); EndQuads commits them. Primitive, vertices, indices and messages are those that
// BeginPrimitive, DrawQuadCorners of the corners (top-left, top-right, bottom-right, bottom-left)
// and CommitVertices make. batch.primitive is null when no primitive could be had.
void BeginQuads(QuadBatch& batch, std::uint32_t maxQuads);
[[gnu::always_inline]] inline void AddQuad(QuadBatch& batch, float left, float top, float right, float bottom,
                                           std::uint16_t u0, std::uint16_t v0, std::uint16_t u1,
                                           std::uint16_t v1, std::uint32_t colour);
void EndQuads(QuadBatch& batch);
// The quad that did not fit: the primitive is marked failed as an overgrown one is.
void QuadBatchFull(QuadBatch& batch);
// Writes count vertices in the current device format at the vertex write position and advances it;
// false (nothing written) when they do not fit or nothing is being reserved.
bool CopyVertices(const EngineVertex* vertices, int count);
// A primitive stored in a loaded block: the 32-byte record at recordOffset, its data offsets
// checked against the block. False with a message when the record or its data leave the block.
bool FixupLoadedPrimitive(Primitive& out, std::span<const std::uint8_t> block, std::uint32_t recordOffset);
// The stride of a loaded primitive that stores none, from its device format bits: 12 for the
// position, 12 for the normal, 4 for the weight word, 4 for the colour, 8 for one pair of texture
// coordinates and 4 for packed ones.
std::uint32_t DeriveStride(std::uint32_t format);
void ToDeviceFormat(std::uint32_t engineBits, std::uint32_t& deviceBits, std::uint32_t& stride);
std::uint32_t ToEngineFormat(std::uint32_t deviceBits);
void SetRegionMatrix(int region, const Matrix44& matrix);
void TransformPointAndVector(float* outPoint, float* outVector, const Matrix44& matrix, const float* point,
                             const float* vector);

// Vertex programs.
std::uint32_t ComputeVertexFormatCrc();
void CreateVertexShaders();

// Dynamic and static buffers.
void InitBufferTables();
// Starts a primitive in the engine format. With a vertex count, pool space for the counts is taken
// at once and the caller writes through the write positions; without, the primitive grows in the
// staging blocks until CommitVertices. flags bit 0: no indices. False when no space could be had:
// the primitive's count is then 0 and the write positions null.
bool ReserveVertices(int kind, std::uint16_t* vertexBase, Primitive* primitive, std::uint32_t vertexCount,
                     std::uint32_t indexCount, std::uint32_t flags, std::uint32_t engineFormat);
void CommitVertices();
// The write positions and the bytes (indices) left in their block; null and 0 when none.
std::uint8_t* VertexWrite();
std::uint32_t VertexWriteRoom();
std::uint16_t* IndexWrite();
std::uint32_t IndexWriteRoom();
// Copies into the current blocks and advances; false (nothing written, the primitive marked
// failed) when they do not fit.
bool WriteVertexBytes(const void* bytes, std::uint32_t size);
bool WriteIndices(const std::uint16_t* indices, std::uint32_t count);
// The current device format and stride of the reservation.
std::uint32_t CurrentDeviceFormat();
std::uint32_t CurrentStride();
void LockDynamicPools();
void UnlockDynamicPools();
void ReleaseDynamicPools();
void ReleaseAllBuffers();
int CreateVertexBuffer(std::uint32_t size, bool dynamic);
bool ReleaseVertexBuffer(int handle);
int CreateIndexBuffer(std::uint32_t size, bool dynamic);
bool ReleaseIndexBuffer(int handle);
// A system-memory copy of a static buffer's contents that readers use instead of locking it.
void SetVertexBufferCopy(int handle, const void* data, std::uint32_t size);
void SetIndexBufferCopy(int handle, const void* data, std::uint32_t size);
// Copies size bytes (at most the buffer's size) into a static buffer through a lock of the whole
// buffer. False when the handle names no static buffer or the lock fails.
bool FillVertexBuffer(int handle, const void* data, std::uint32_t size);
bool FillIndexBuffer(int handle, const void* data, std::uint32_t size);
// Static buffers that hold a device buffer.
int LiveVertexBuffers();
int LiveIndexBuffers();
// A buffer's bytes for reading: its system-memory copy, else a read-only lock (unlocked by
// EndRead). False when the handle names no buffer or the lock fails.
struct BufferRead
{
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
    bool locked = false;
    bool index = false;
    std::uint32_t handle = 0;
};
bool BeginVertexRead(VertexBufferHandle handle, BufferRead& out);
bool BeginIndexRead(IndexBufferHandle handle, BufferRead& out);
void EndRead(BufferRead& read);
int CreateVertexShader(const std::uint32_t* declaration, const std::uint32_t* program, std::uint32_t usage);
void RecreateVertexShaders();
// The device handle of a registry index (0 when none).
std::uint32_t VertexShaderHandle(int index);

// Meshes copied on the processor each frame. paletteCount is the number of matrices of palette.
Primitive* PrepareMesh(const Primitive* primitive, const Matrix44* palette, std::uint32_t paletteCount,
                       const std::uint8_t* boneList);
void AddMesh(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
             std::uint32_t paletteCount, const Primitive* primitive, const std::uint8_t* boneList,
             std::uint32_t flags);
void AddMeshColoured(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
                     std::uint32_t paletteCount, const Primitive* primitive, const std::uint8_t* boneList,
                     std::uint32_t colour, std::uint32_t flags);
void AddMeshTexMatrix(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
                      std::uint32_t paletteCount, const Primitive* primitive, const std::uint8_t* boneList,
                      const Matrix44* texMatrix, std::uint32_t flags);
void AddMeshMatrixPairColour(MaterialHandle material, const Matrix44* matrix, const Matrix44* palette,
                             std::uint32_t paletteCount, const Primitive* primitive,
                             const std::uint8_t* boneList, std::uint32_t colour, std::uint32_t flags);
Primitive* PrepareIndexedMesh(const Primitive* primitive, std::uint32_t colourScale);
void AddIndexedMesh(MaterialHandle material, const Primitive* primitive, const Matrix44* matrix,
                    const Matrix44* texMatrix, std::uint32_t flags, std::uint32_t colourScale);
Primitive* DrawBillboards(const Matrix44& viewMatrix, int count, const BillboardPoint* points);
bool BeginBlendShape(const Primitive* primitive, bool copyVertices, bool copyIndices);
// stream: the target's words; lengthBytes: its length.
void AddBlendShapeTarget(const std::uint32_t* stream, std::uint32_t lengthBytes, float weight);
Primitive* EndBlendShape();
// The blend-shape scratch areas (null before Init).
std::uint8_t* BlendShapeVertexScratch();
std::uint8_t* BlendShapeIndexScratch();
void SetMeshPath(MeshPath path);

} // namespace Scene

namespace Scene
{

// Two 16-bit indices as they lie in memory, first then second, as one word.
constexpr std::uint32_t Pair(std::uint32_t first, std::uint32_t second)
{
    first &= 0xFFFF;
    second &= 0xFFFF;
    return std::endian::native == std::endian::little ? first | second << 16 : second | first << 16;
}

// One vertex of a screen quad: position (z 0), colour, then the texture coordinates as one word or
// two floats.
inline void PutQuadVertex(std::uint8_t* p, float x, float y, std::uint32_t colour, std::uint32_t uv)
{
    const std::uint32_t zero = 0;
    std::memcpy(p, &x, 4);
    std::memcpy(p + 4, &y, 4);
    std::memcpy(p + 8, &zero, 4);
    std::memcpy(p + 12, &colour, 4);
    std::memcpy(p + 16, &uv, 4);
}

inline void PutQuadVertex(std::uint8_t* p, float x, float y, std::uint32_t colour, float u, float v)
{
    PutQuadVertex(p, x, y, colour, std::bit_cast<std::uint32_t>(u));
    std::memcpy(p + 20, &v, 4);
}

[[gnu::always_inline]] inline void AddQuad(QuadBatch& batch, float left, float top, float right, float bottom,
                                           std::uint16_t u0, std::uint16_t v0, std::uint16_t u1,
                                           std::uint16_t v1, std::uint32_t colour)
{
    if (batch.room == 0)
    {
        QuadBatchFull(batch);
        return;
    }
    // The strip order of the corners: top-left, top-right, bottom-left, bottom-right.
    std::uint8_t* p = batch.vertices;
    if (batch.stride == 20)
    {
        const std::uint32_t vTop = static_cast<std::uint32_t>(v0) << 16;
        const std::uint32_t vBottom = static_cast<std::uint32_t>(v1) << 16;
        PutQuadVertex(p, left, top, colour, u0 | vTop);
        PutQuadVertex(p + 20, right, top, colour, u1 | vTop);
        PutQuadVertex(p + 40, left, bottom, colour, u0 | vBottom);
        PutQuadVertex(p + 60, right, bottom, colour, u1 | vBottom);
        batch.vertices = p + 80;
    }
    else
    {
        // Signed 4.12 fixed point to float, as the packed word is read (a coordinate before the
        // page's edge is negative).
        constexpr float kUnit = 1.0f / 4096.0f;
        const auto f = [](std::uint16_t t)
        { return static_cast<float>(static_cast<std::int16_t>(t)) * kUnit; };
        const float fu0 = f(u0), fu1 = f(u1);
        const float fv0 = f(v0), fv1 = f(v1);
        PutQuadVertex(p, left, top, colour, fu0, fv0);
        PutQuadVertex(p + 24, right, top, colour, fu1, fv0);
        PutQuadVertex(p + 48, left, bottom, colour, fu0, fv1);
        PutQuadVertex(p + 72, right, bottom, colour, fu1, fv1);
        batch.vertices = p + 96;
    }
    // The two triangles (b, b + 2, b + 1) and (b + 1, b + 2, b + 3), stored as three words of two
    // indices each.
    const std::uint32_t b = 4 * batch.quads;
    const std::uint32_t pairs[3] = {Pair(b, b + 2), Pair(b + 1, b + 1), Pair(b + 2, b + 3)};
    std::memcpy(batch.indices, pairs, sizeof pairs);
    batch.indices += 6;
    --batch.room;
    ++batch.quads;
}

} // namespace Scene
