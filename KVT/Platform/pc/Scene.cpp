/*
 * Owns the frame state and turns submissions into linked draw records. Init sets up the two
 * arenas, tables and hooks; Begin opens a frame, and the AddDrawRecord calls all go through
 * Submit, which takes a record from the frame arena and passes it to Link. Link chains records
 * under their material, and materials under a cell for their layer and region. End draws the
 * queue, drops the lists and rewinds the frame arena. Records keep plain pointers, so the matrices
 * and primitives they name must last until End.
 */
#include "Platform/pc/Scene.h"

#include "Common/Colour.h"
#include "Memory/IMemory.h"
#include "Host/GfxStates.h"
#include "Platform/DebugPrint.h"
#include "Platform/SceneHooks.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/PCStateCache.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene_local.h"

#include <cstring>

namespace
{

constexpr const char* kSource = "Platform\\pc\\scene";

SceneLocal::State g_state;
// The 16-byte alignment of the base lets offsets that are multiples of 16 meet the alignment
// AllocMatrixArena gives its callers.
alignas(16) std::uint8_t g_matrixArena[kMatrixArenaBytes];

// Bumps the frame arena; null with one message per frame when it is full or missing.
void* FrameBump(std::uint32_t bytes)
{
    SceneLocal::State& s = g_state;
    SceneLocal::FrameArena* a = s.arena;
    if (!a || !a->base)
    {
        if (!s.noArenaReported)
            DebugPrint("Scene: no frame arena, nothing can be queued\n");
        s.noArenaReported = true;
        return nullptr;
    }
    const std::uint32_t used = static_cast<std::uint32_t>(a->current - a->base);
    // Comparing with the space left, instead of adding bytes to used, keeps a huge request from
    // wrapping round and passing. A refusal leaves current where it was, so a smaller request
    // later in the frame can still succeed.
    if (bytes > a->size - used)
    {
        if (!s.arenaFullReported)
            DebugPrint("Scene: frame arena full (%u bytes), the rest of the frame is not queued\n", a->size);
        s.arenaFullReported = true;
        return nullptr;
    }
    void* p = a->current;
    a->current += bytes;
    return p;
}

// Puts the identity matrix in the first slot and starts pushes behind it. Matrices pushed earlier
// become free to overwrite, so pointers to them must not be kept across this call.
void ResetMatrixArena()
{
    SceneLocal::State& s = g_state;
    s.identity = reinterpret_cast<Matrix44*>(g_matrixArena);
    Matrix44_SetIdentity(*s.identity);
    s.matrixNext = g_matrixArena + sizeof(Matrix44);
    s.matrixFullReported = false;
}

// Files the record under the material and the current region.
void Link(MaterialHandle handle, DrawRecord* record)
{
    SceneLocal::State& s = g_state;
    EngineMaterial* m = EngineMaterialManager::Get(handle);
    // A handle without a material, or a layer outside the table, leaves the record unlinked;
    // Submit still returns it to the caller.
    if (!m || m->layer >= kMaterialLayers)
        return;
    int region = RenderRegionManager::CurrentRegion();
    if (region < 0 || region >= kMaterialRegions)
        region = 0;
    // An empty head means this material has no record in this region yet, so the material itself
    // must first join its cell. For layer 2 and region 1 that is cell 2 * kMaterialRegions + 1.
    // Joining only on the first record keeps materials in first-use order and stops one from being
    // chained twice.
    if (!m->regionHeads[region])
    {
        SceneLocal::LayerCell& cell = s.cells[m->layer * kMaterialRegions + region];
        EngineMaterial* last = cell.last >= 0 ? EngineMaterialManager::Get(cell.last) : nullptr;
        if (!last)
            cell.first = handle;
        else
            last->regionLinks[region] = handle;
        cell.last = handle;
        // The new last material gets the default handle as its link, replacing whatever an earlier
        // use left there; the next material to join the cell overwrites it.
        m->regionLinks[region] = EngineMaterialManager::DefaultHandle();
        m->regionHeads[region] = record;
        m->regionTails[region] = record;
        return;
    }
    // Appending at the tail keeps submission order without walking the list.
    m->regionTails[region]->next = record;
    m->regionTails[region] = record;
}

// Shared end of the AddDrawRecord functions. It stores the matrix, extra and primitive pointers
// without copying what they point to, so changes made before End reach the draw.
DrawRecord* Submit(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                   const Matrix44* extra, std::uint32_t colour, std::uint32_t flags)
{
    if (!primitive || !matrix)
        return nullptr;
    void* p = FrameBump(sizeof(DrawRecord));
    if (!p)
        return nullptr;
    DrawRecord* r = new (p) DrawRecord();
    r->flags = flags;
    r->matrix = matrix;
    r->extra = extra;
    r->colour = colour;
    r->primitive = primitive;
    r->next = nullptr;
    if (material != -1)
        Link(material, r);
    return r;
}

} // namespace

// Tells whether a whole range lies in the matrix arena. The start is tested before the
// subtraction, which therefore cannot wrap: a start at the very end passes with 0 bytes and fails
// with 1.
bool SceneLocal::InMatrixArena(const void* p, std::size_t bytes)
{
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    const auto base = reinterpret_cast<std::uintptr_t>(g_matrixArena);
    return at >= base && at <= base + kMatrixArenaBytes && bytes <= base + kMatrixArenaBytes - at;
}

namespace
{

bool HookStarted()
{
    return g_state.initialised;
}
bool HookInFrame()
{
    return g_state.inScene;
}
void HookClearRegionLists()
{
    SceneLocal::DropUnvisited(false);
}

} // namespace

namespace SceneLocal
{

State& S()
{
    return g_state;
}

} // namespace SceneLocal

namespace Scene
{

bool Init(IMemory* memory)
{
    SceneLocal::State& s = g_state;
    // A repeated Init must release the old set-up first, because the assignment below overwrites
    // the only pointers to its arena.
    if (s.initialised)
        Shutdown();
    s = SceneLocal::State{};
    s.memory = memory;
    RenderRegionManager::Reset();
    const ScreenSettings& screen = PCDisplay::Screen();
    // Decided once here; Begin reads it each frame to choose between program constants and the
    // default material.
    s.usePrograms = screen.shaders != 0 && PCScreen::Device() != nullptr;
    // Gives IdentityMatrix a valid result before the first Begin.
    ResetMatrixArena();
    InitBufferTables();
    SceneLocal::ResetShaderTables();
    if (s.usePrograms)
        CreateVertexShaders();
    SceneLocal::MeshInit(memory);
    void* header = IMemoryAlloc(memory, sizeof(SceneLocal::FrameArena));
    if (header)
    {
        s.arena = new (header) SceneLocal::FrameArena();
        s.arena->base = static_cast<std::uint8_t*>(memory->Alloc(kFrameArenaBytes, kSource, 120));
        // A failed allocation leaves the header with a null base and size 0. Init still returns
        // true, and FrameBump then refuses each request.
        s.arena->size = s.arena->base ? kFrameArenaBytes : 0;
        s.arena->current = s.arena->base;
        s.arena->frameStart = s.arena->base;
    }
    if (!s.arena || !s.arena->base)
        DebugPrint("Scene::Init: no frame arena, nothing will be drawn\n");
    s.initialised = true;
    SceneHooks hooks;
    hooks.sceneStarted = HookStarted;
    hooks.inFrame = HookInFrame;
    hooks.clearRegionLists = HookClearRegionLists;
    hooks.invalidateVertexProgram = SceneLocal::InvalidateProgram;
    hooks.usesVertexPrograms = SceneLocal::UsesPrograms;
    hooks.uploadConstants = SceneLocal::UploadMaterialConstants;
    Scene::SetHooks(hooks);
    return true;
}

void Shutdown()
{
    SceneLocal::State& s = g_state;
    if (!s.initialised)
        return;
    // The region lists point at records inside the frame arena, so they are dropped while that
    // memory still exists.
    SceneLocal::DropUnvisited(false);
    if (s.arena)
    {
        // The bytes go before the header, since the header holds the only pointer to them.
        if (s.arena->base)
            s.memory->Free(s.arena->base, kSource, 140);
        IMemoryFree(s.memory, s.arena);
    }
    s.arena = nullptr;
    RenderRegionManager::ReleaseRegionTargets();
    ReleaseAllBuffers();
    SceneLocal::MeshShutdown();
    Scene::SetHooks(SceneHooks{});
    s.initialised = false;
    s.inScene = false;
}

bool Initialised()
{
    return g_state.initialised;
}

IMemory* Memory()
{
    return g_state.memory;
}

// Returns false before Init or when the screen cannot begin a scene; nothing in the state has
// changed by then, and the caller must not count on a frame being open.
bool Begin()
{
    SceneLocal::State& s = g_state;
    if (!s.initialised || !PCScreen::BeginScene())
        return false;
    s.inScene = true;
    LockDynamicPools();
    if (s.arena)
        s.arena->frameStart = s.arena->current;
    s.arenaFullReported = false;
    s.noArenaReported = false;
    RenderRegionManager::BeginFrame();
    // The matrix arena restarts here and not in End, so a matrix pushed between two frames is lost
    // at this point.
    ResetMatrixArena();
    // Counters and remembered draw state start afresh, so nothing carries over from the previous
    // frame's last draw.
    s.streamChanges = 0;
    s.draws = 0;
    s.indexedDraws = 0;
    s.lastFlags = 0;
    s.lastMatrix = 0;
    s.lastTexMatrix = 0;
    s.lastColour = 0;
    s.drawingRegion = 0;
    s.currentVertexBuffer = nullptr;
    s.currentFormat = 0;
    s.currentBaseVertex = -1;
    s.formatDrawable = true;
    SceneLocal::MeshBeginFrame();
    if (s.usePrograms)
        SceneLocal::LoadFrameConstants();
    else
    {
        PCScreen::SetDefaultMaterial();
        PCStateCache* cache = PCScreen::StateCache();
        // Ambient is written only when the cached value differs from 0, which spares a redundant
        // state change.
        if (PCScreen::CachedRenderState(host::kRsAmbient) != 0)
            cache->SetRenderState(host::kRsAmbient, 0);
    }
    return true;
}

// Closes the frame; without an open one it does nothing. The order matters: the pools are unlocked
// before drawing reads them, and the arena is rewound only after the records in it have been drawn
// and dropped.
void End()
{
    SceneLocal::State& s = g_state;
    if (!s.inScene)
        return;
    UnlockDynamicPools();
    SceneLocal::DumpFrameHeader();
    SceneLocal::DrawQueued();
    SceneLocal::DropUnvisited(true);
    if (s.arena)
        s.arena->current = s.arena->frameStart;
    // Raised after drawing, so GetID gives one number from Begin through the last draw.
    ++s.frameId;
    PCScreen::SetDrawCounts(s.streamChanges, s.draws, s.indexedDraws);
    PCScreen::EndScene();
    s.inScene = false;
    if (host::GfxDevice* d = PCScreen::Device())
    {
        // Unbinds the buffers so the device holds none between frames; the remembered buffers
        // below are cleared to match.
        d->setStreamSource(0, nullptr, 0);
        d->setIndices(nullptr, 0);
    }
    s.currentVertexBuffer = nullptr;
    s.currentIndexBuffer = nullptr;
    PCStateCache* cache = PCScreen::StateCache();
    if (cache->Texture(0))
        cache->SetTexture(0, nullptr);
}

bool InScene()
{
    return g_state.inScene;
}

// Outside a frame it only prints a message and still returns a number, which after End is already
// that of the next frame.
std::uint32_t GetID()
{
    if (!g_state.inScene)
        DebugPrint("Scene::GetID() called outside Begin and End Scene\n");
    return g_state.frameId;
}

void* AllocFrame(std::uint32_t bytes)
{
    return FrameBump(bytes);
}

Primitive* AllocPrimitive()
{
    void* p = FrameBump(sizeof(Primitive));
    return p ? new (p) Primitive() : nullptr;
}

void* AllocMatrixArena(std::uint32_t bytes)
{
    SceneLocal::State& s = g_state;
    if (!s.matrixNext)
        return nullptr;
    // Rounds up to the next multiple of 16: offset 0x44 plus 15 is 0x53, masked to 0x50. An offset
    // of 0x40 stays as it is.
    const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(s.matrixNext) + 15) & ~std::uintptr_t{15};
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(g_matrixArena) + kMatrixArenaBytes;
    // Testing at against end first keeps end - at from wrapping.
    if (at > end || bytes > end - at)
    {
        if (!s.matrixFullReported)
            DebugPrint("Scene: matrix arena full (%u bytes), the rest of the frame's matrices are refused\n",
                       kMatrixArenaBytes);
        s.matrixFullReported = true;
        return nullptr;
    }
    s.matrixNext = reinterpret_cast<std::uint8_t*>(at + bytes);
    return reinterpret_cast<void*>(at);
}

Matrix44* PushMatrix(const Matrix44& matrix)
{
    void* p = AllocMatrixArena(sizeof(Matrix44));
    if (!p)
        return nullptr;
    Matrix44* m = static_cast<Matrix44*>(p);
    *m = matrix;
    return m;
}

float* PushLightSet(const LightSet& lights)
{
    // 28 floats are 4 for the ambient and 8 for each of three lights. Light 1 has its colour at
    // float 12 and its direction at float 16.
    void* p = AllocMatrixArena(28 * sizeof(float));
    if (!p)
        return nullptr;
    float* out = static_cast<float*>(p);
    // Halves the first three components and keeps the fourth: (1, 0.5, 0, 1) becomes (0.5, 0.25,
    // 0, 1).
    auto colour = [](float* o, const float* c)
    {
        o[0] = c[0] * 0.5f;
        o[1] = c[1] * 0.5f;
        o[2] = c[2] * 0.5f;
        o[3] = c[3];
    };
    colour(out, lights.ambient);
    for (int i = 0; i < 3; ++i)
    {
        colour(out + 4 + 8 * i, lights.colour[i]);
        std::memcpy(out + 8 + 8 * i, lights.direction[i], 4 * sizeof(float));
    }
    return out;
}

Matrix44* PushMatrixAndLights(const Matrix44& matrix, const LightSet& lights)
{
    // The light block must follow the matrix directly: both come out of one bump.
    void* p = AllocMatrixArena(sizeof(Matrix44) + 28 * sizeof(float));
    if (!p)
        return nullptr;
    Matrix44* m = static_cast<Matrix44*>(p);
    *m = matrix;
    SceneLocal::State& s = g_state;
    std::uint8_t* keep = s.matrixNext;
    // Stepping back to just behind the matrix makes PushLightSet take its floats from the block
    // already reserved, so it finds room. The saved position is then put back, leaving the whole
    // block taken.
    s.matrixNext = reinterpret_cast<std::uint8_t*>(m + 1);
    PushLightSet(lights);
    s.matrixNext = keep;
    return m;
}

Matrix44* PushMatrixAndParams(const Matrix44& matrix, float a, float b, float c, const float* record16,
                              float p1, float p2, float p3)
{
    if (!record16)
        return nullptr;
    // Two adjacent matrices, the layout AddDrawRecordMatrixPairColour expects when it takes matrix
    // + 1 as the second.
    void* p = AllocMatrixArena(2 * sizeof(Matrix44));
    if (!p)
        return nullptr;
    Matrix44* m = static_cast<Matrix44*>(p);
    m[0] = matrix;
    // Views the second matrix as 16 floats in row order, so w[6] is row 1, column 2. The writes
    // below fill all 16, which matters because arena memory still holds old contents.
    float* w = &m[1].m[0][0];
    // Reads up to index 10, so record16 must hold at least 11 floats.
    for (int i : {0, 1, 4, 5, 8, 9, 10})
        w[i] = record16[i];
    w[2] = 0.5f;
    w[6] = 0.35f;
    w[3] = p1;
    w[7] = p2;
    w[11] = p3;
    w[12] = a;
    w[13] = b;
    w[14] = c;
    w[15] = 1.0f;
    return m;
}

const Matrix44* IdentityMatrix()
{
    return g_state.identity;
}

DrawRecord* AddDrawRecordScreen(MaterialHandle material, Primitive* primitive, std::uint32_t flags)
{
    // Before the first Init the identity is null, and Submit then queues nothing.
    return Submit(material, primitive, g_state.identity, nullptr, 0xFF808080u, flags | kRecordScreenSpace);
}

DrawRecord* AddDrawRecord(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                          std::uint32_t flags)
{
    return Submit(material, primitive, matrix, nullptr, 0xFF808080u, flags);
}

DrawRecord* AddDrawRecordColour(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                                std::uint32_t colour, std::uint32_t flags)
{
    // Converted here because records hold device ARGB, not the packed colour callers pass.
    return Submit(material, primitive, matrix, nullptr, ConvertColourToArgb(colour), flags | kRecordColoured);
}

DrawRecord* AddDrawRecordFlag4(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                               std::uint32_t flags)
{
    // The lit flag means a light block is expected right behind the matrix, so the matrix should
    // come from PushMatrixAndLights.
    return Submit(material, primitive, matrix, nullptr, 0xFF808080u, flags | kRecordLit);
}

DrawRecord* AddDrawRecordTexMatrix(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                                   const Matrix44* texMatrix, std::uint32_t flags)
{
    return Submit(material, primitive, matrix, texMatrix, 0xFF808080u, flags | kRecordTexMatrix);
}

DrawRecord* AddDrawRecordTexMatrixFlag4(MaterialHandle material, Primitive* primitive, const Matrix44* matrix,
                                        const Matrix44* texMatrix, std::uint32_t flags)
{
    return Submit(material, primitive, matrix, texMatrix, 0xFF808080u, flags | kRecordTexMatrix | kRecordLit);
}

DrawRecord* AddDrawRecordTexMatrixColour(MaterialHandle material, Primitive* primitive,
                                         const Matrix44* matrix, const Matrix44* texMatrix,
                                         std::uint32_t colour, std::uint32_t flags)
{
    return Submit(material, primitive, matrix, texMatrix, ConvertColourToArgb(colour),
                  flags | kRecordTexMatrix | kRecordColoured);
}

DrawRecord* AddDrawRecordMatrixPairColour(MaterialHandle material, Primitive* primitive,
                                          const Matrix44* matrix, std::uint32_t colour, std::uint32_t flags)
{
    // The matrix must be the first of two adjacent ones. The null test avoids arithmetic on a null
    // pointer before Submit turns the call down.
    return Submit(material, primitive, matrix, matrix ? matrix + 1 : nullptr, ConvertColourToArgb(colour),
                  flags | kRecordMatrixPair | kRecordColoured);
}

void SetRegionMatrix(int region, const Matrix44& matrix)
{
    // A region without a camera matrix is ignored.
    if (Matrix44* m = RenderRegionManager::CameraMatrix(region, 0))
        *m = matrix;
}

void TransformPointAndVector(float* outPoint, float* outVector, const Matrix44& matrix, const float* point,
                             const float* vector)
{
    // Treats inputs as row vectors, the point with w 1 and the vector with w 0, so only the point
    // is translated. With a pure translation of (5, 0, 0), (1, 2, 3) gives (6, 2, 3, 1) as a point
    // and (1, 2, 3, 0) as a vector. Outputs take four floats and must not overlap their inputs,
    // which are read again for each component.
    for (int c = 0; c < 4; ++c)
    {
        if (outPoint && point)
            outPoint[c] = point[0] * matrix.m[0][c] + point[1] * matrix.m[1][c] + point[2] * matrix.m[2][c] +
                          matrix.m[3][c];
        if (outVector && vector)
            outVector[c] =
                vector[0] * matrix.m[0][c] + vector[1] * matrix.m[1][c] + vector[2] * matrix.m[2][c];
    }
}

} // namespace Scene
