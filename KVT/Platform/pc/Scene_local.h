// The state the Scene files share: the frame and matrix arenas, the layer table, the draw
// caches and the entries the frame, draw, buffer and mesh files call in one another.
#pragma once

#include "Platform/MaterialManager.h"
#include "Platform/pc/Scene.h"

#include <cstdint>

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

// The drawing side (Scene_Draw.cpp).
void DrawQueued();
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
struct DeviceBuffers
{
    void* vertex = nullptr;
    void* index = nullptr;
};
void* ResolveVertexBuffer(VertexBufferHandle handle);
void* ResolveIndexBuffer(IndexBufferHandle handle);
// Marks the current reservation failed and forgets the write positions.
void FailReservation(const char* why);
bool BufferTablesReady();
// Releases the buffers of the registry's shaders (before the device goes).
void ReleaseVertexShaders();

// Vertex-program tables (VertexShaderTables.cpp).
constexpr int kSets = 2;
constexpr int kVariants = 19;
constexpr int kDeclarations = 14;
constexpr int kCombinations = kSets * kVariants * kDeclarations;
constexpr int kDeclarationWords = 6;
constexpr int kFixedShaders = 5;
extern const std::uint32_t kDeclarationTokens[kDeclarations][kDeclarationWords];
extern const std::uint8_t kUsageTable[kCombinations];
extern const std::uint32_t kFixedDeclarations[kFixedShaders][kDeclarationWords];
// The function blob of a program id.
void ProgramBlob(std::uint32_t programId, std::uint32_t (&out)[3]);
constexpr std::uint32_t kProgramVersion = 0xFFFE0101u;
constexpr std::uint32_t kProgramEnd = 0x0000FFFFu;
constexpr std::uint32_t kFirstFixedProgram = kSets * kVariants;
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
// The override shader the platform may set (0: none) and the shaders kept for 0x42, 0x144 and
// 0xC0000100.
std::uint32_t& OverrideShader();
void ResetShaderTables();
// The table test hook: a declaration token changed so the CRC no longer matches.
void SetDeclarationTokenForTest(int declaration, int word, std::uint32_t value);

// Mesh scratch (Scene_Mesh.cpp).
bool MeshInit(IMemory* memory);
void MeshShutdown();
void MeshBeginFrame();

} // namespace SceneLocal
