// The state the Scene files share: the frame and matrix arenas, the layer table, the draw
// caches and the entries the frame, draw, buffer and mesh files call in one another.
#pragma once

#include "Platform/MaterialManager.h"
#include "Platform/pc/Scene.h"

#include <cstddef>
#include <cstdint>

namespace host
{
class GfxVertexBuffer;
class GfxIndexBuffer;
} // namespace host

namespace SceneLocal
{

constexpr int kLayerCells = kMaterialLayers * kMaterialRegions;
// The draw caches take these values to miss once per frame.
constexpr std::uintptr_t kStalePointer = 0xCDCDCDCDu;
constexpr std::uint32_t kStaleFormat = static_cast<std::uint32_t>(-12);
// Bits of a record whose change selects the vertex program again.
constexpr std::uint32_t kProgramFlagBits = 0x1607CF;

struct FrameArena
{
    std::uint8_t* base = nullptr;
    std::uint32_t size = 0;
    std::uint8_t* current = nullptr;
    std::uint8_t* frameStart = nullptr;
};

struct LayerCell
{
    MaterialHandle first = -1;
    MaterialHandle last = -1;
};

struct State
{
    IMemory* memory = nullptr;
    bool initialised = false;
    bool inScene = false;
    std::uint32_t frameId = 0;
    FrameArena* arena = nullptr;
    bool arenaFullReported = false;
    bool noArenaReported = false;
    std::uint8_t* matrixNext = nullptr;
    Matrix44* identity = nullptr;
    bool matrixFullReported = false;
    LayerCell cells[kLayerCells];
    int drawingRegion = 0;
    // Device caches of the draw path.
    const void* currentVertexBuffer = nullptr;
    const void* currentIndexBuffer = nullptr;
    std::int64_t currentBaseVertex = -1;
    std::uint32_t currentFormat = 0;
    bool formatDrawable = true;
    bool programStale = true;
    // Record-state caches.
    std::uint32_t lastFlags = 0;
    std::uintptr_t lastMatrix = 0;
    std::uintptr_t lastTexMatrix = 0;
    std::uint32_t lastColour = 0;
    // Counts of the frame.
    int streamChanges = 0;
    int draws = 0;
    int indexedDraws = 0;
    bool usePrograms = false;
};

State& S();

struct RenderTargetRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The drawing side (Scene_Draw.cpp).
// Copies a region's image into the texture that shows it, at the destination size.
void UpdateRenderTargetTexture(EngineTexture* texture, const RenderTargetRect& source, int destWidth,
                               int destHeight);
// View, projection and world to the identity; the next record sends its transforms.
void SetIdentityTransforms();
// Whether bytes from p lie inside the matrix arena.
bool InMatrixArena(const void* p, std::size_t bytes);
void DrawQueued();
// Writes the frame dump's first line when a dump is set (before DrawQueued).
void DumpFrameHeader();
// Resets every layer cell and every material's per-region links; the records still filed are
// dropped (one message when any were).
void DropUnvisited(bool report);
void ResetDrawCaches();
// The frame constants of the vertex-program path.
void LoadFrameConstants();
void UploadMaterialConstants();
void InvalidateProgram();
bool UsesPrograms();

// Buffers (Scene_Buffers.cpp): the device buffer a handle names, or null.
host::GfxVertexBuffer* ResolveVertexBuffer(VertexBufferHandle handle);
host::GfxIndexBuffer* ResolveIndexBuffer(IndexBufferHandle handle);
// Marks the current reservation failed and forgets the write positions.
void FailReservation(const char* why);
bool BufferTablesReady();
// Deletes the registry's shaders and empties it.
void ReleaseVertexShaders();
int ShaderRegistryCount();

// Vertex-program tables (VertexShaderTables.cpp).
constexpr int kSets = 2;
constexpr int kVariants = 19;
constexpr int kDeclarations = 14;
constexpr int kCombinations = kSets * kVariants * kDeclarations;
constexpr int kDeclarationWords = 6;
constexpr int kFixedShaders = 5;
constexpr std::uint32_t kProgramVersion = 0xFFFE0101u;
constexpr std::uint32_t kProgramEnd = 0x0000FFFFu;
constexpr std::uint32_t kFirstFixedProgram = kSets * kVariants;
constexpr std::uint32_t kPrograms = kFirstFixedProgram + kFixedShaders;
// The declarations in use (the shipped ones after ResetDeclarations; tests may change a token).
extern std::uint32_t (&g_declarationTokens)[kDeclarations][kDeclarationWords];
void ResetDeclarations();
// One byte per (set, variant, declaration): 1 where the game draws with the combination.
const std::uint8_t* UsageTable();
extern const std::uint32_t kFixedDeclarations[kFixedShaders][kDeclarationWords];
// The function blob of a program id (kFirstFixedProgram + FixedShader for the fixed ones); null
// beyond them.
const std::uint32_t* Program(std::uint32_t programId);
constexpr std::uint32_t kStoredUsageCrc = 0x05EC1160u;
// Registry indices of the shader table and of the fixed shaders (0: none).
extern int g_shaderTable[kCombinations];
extern int g_fixedShaders[kFixedShaders];
enum FixedShader
{
    kColourShader = 0,
    kDeclaration0Shader = 1,
    kPretransformedShader = 2,
    kPairShaderA = 3,
    kPairShaderB = 4
};
// The registry index of the override shader (-1: none).
int& OverrideShader();
// The primitive the current reservation writes for (null when none).
Primitive* ReservationTarget();
std::uint32_t ReservationEngineFormat();
// Moves the vertex write position on by bytes (already checked against its block).
void AdvanceVertexWrite(std::uint32_t bytes);
void ResetShaderTables();

// Mesh scratch (Scene_Mesh.cpp).
bool MeshInit(IMemory* memory);
void MeshShutdown();
void MeshBeginFrame();

} // namespace SceneLocal
