/*
 * Queues static and skinned meshes with the scene: one draw per stage for a handle with a material
 * script, one plain draw for a handle without. Loading a script file parses it into the material
 * list and then tells the director; unloading does the same in removal mode. Update stores the
 * time and Render the camera, and the draw methods read both from the component, so both must run
 * before the meshes that depend on them. Each pass settles the stage's frame first, then its
 * material, texture matrix and colour, and these together select the scene call.
 */
#include "GameRender/Common/GropersComponent.h"

#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GroperEngine.h"
#include "GameRender/Common/GroperParser.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"

#include <cmath>

namespace
{

constexpr std::uint32_t kGroperFlags = 0xFC00;

// Puts colour[0] in the lowest byte and colour[3] in the highest. The default bytes {128, 128,
// 128, 128} give 0x80808080, the same neutral value the environment-mapped passes fall back on.
std::uint32_t Packed(const GroperStage& s)
{
    return static_cast<std::uint32_t>(s.colour[0]) | static_cast<std::uint32_t>(s.colour[1]) << 8 |
           static_cast<std::uint32_t>(s.colour[2]) << 16 | static_cast<std::uint32_t>(s.colour[3]) << 24;
}

} // namespace

bool GroperFileHandler::OnLoad(void* data, std::uint32_t size)
{
    // The materials are named in the category of the file handed over.
    const char* category = ResourceManager::CurrentCategory();
    // Entries are keyed as "category.name", so the category must be switched before the parse. The
    // earlier one is put back at the end, so the caller's later lookups are unaffected.
    if (const char* handed = ResourceManager::HandingOverCategory())
        ResourceManager::SetCategory(handed);
    char context[1] = {'\0'};
    EngineTextureManager::Set_ContextInPlace(context);
    GroperParser::ParseBuffer(data, size, true);
    // Comes after the parse, because the new materials must be in the list before handles can be
    // bound to them.
    GroperDirector::OnScriptsLoaded();
    ResourceManager::SetCategory(category);
    return true;
}

// Needs the same buffer address that OnLoad received: an entry remembers the buffer that added it,
// and the parse removes only entries of that buffer. The text must also still be intact, since it
// is parsed again to find the names.
void GroperFileHandler::OnUnload(void* data, std::uint32_t size)
{
    const char* category = ResourceManager::CurrentCategory();
    // The category has to match the one used at load, or the names built here would miss the
    // entries.
    if (const char* handed = ResourceManager::HandingOverCategory())
        ResourceManager::SetCategory(handed);
    GroperParser::ParseBuffer(data, size, false);
    GroperDirector::OnScriptsUnloaded();
    ResourceManager::SetCategory(category);
}

// Valid only when the three rows are perpendicular to each other; a sheared matrix would give a
// wrong result. With a row (2, 0, 0) the squared length is 4 and k is 0.25, so the inverse holds
// 0.5 there; a translation of 6 along that axis becomes -3.
Matrix44 GroperInverseWorld(const Matrix44& w)
{
    // Rows r_i of length l_i: the inverse's 3x3 part is the transpose divided twice by each length.
    Matrix44 inv = Matrix44_Identity();
    for (int i = 0; i < 3; ++i)
    {
        const float l2 = w.m[i][0] * w.m[i][0] + w.m[i][1] * w.m[i][1] + w.m[i][2] * w.m[i][2];
        // A row of zero length yields a zero column instead of a division by zero.
        const float k = l2 > 0.0f ? 1.0f / l2 : 0.0f;
        for (int j = 0; j < 3; ++j)
            inv.m[j][i] = w.m[i][j] * k;
    }
    // Uses the finished 3x3 part, so it must follow the loop above: the translation is carried
    // through the inverse rotation and scale, then negated.
    for (int j = 0; j < 3; ++j)
        inv.m[3][j] = -(w.m[3][0] * inv.m[0][j] + w.m[3][1] * inv.m[1][j] + w.m[3][2] * inv.m[2][j]);
    return inv;
}

GropersComponent& GropersComponent::Get()
{
    static GropersComponent component;
    return component;
}

void GropersComponent::Init(IMemory* heap)
{
    m_heap = heap;
    if (ResourceManager::GetAllocator())
        ResourceManager::RegisterFileType(".GRO", &m_handler, 0);
    // The parser's Init requires an empty list, so entries from an earlier run are freed first.
    // The removal hook is set before any script can be parsed, so that handles are let go whenever
    // an entry is removed.
    GroperParser::Clear();
    GroperParser::Init(heap);
    GroperParser::SetRemovedHook(&GroperDirector::OnMaterialRemoved);
    GroperEngine::BuildTables();
    GroperEngine::ClearStageStates();
    GroperDirector::Init(heap);
    m_initialised = true;
}

void GropersComponent::Shutdown()
{
    // The director hands out pointers to materials in the list, so it shuts down while those
    // entries still exist.
    GroperDirector::Shutdown();
    // The materials go with the component, so that nothing outlives the heap it came from.
    GroperParser::Clear();
    m_initialised = false;
}

void GropersComponent::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    // The scaling is done in double and narrowed last; 90500 ms becomes 90.5 s. The millisecond
    // count keeps only the low 32 bits and so wraps after about 49.7 days.
    m_seconds = static_cast<float>(static_cast<double>(*timeMs) * 0.001);
    m_milliseconds = static_cast<std::uint32_t>(*timeMs);
}

void GropersComponent::Render(RenderView* view, const std::uint64_t*)
{
    // Kept by copy, so environment-mapped passes queued later reflect the camera of the view
    // rendered last.
    m_camera.Copy(view->camera);
}

// Brings the eye into object space and pairs the transform with an object-to-view matrix. Without
// a world matrix the object is taken to sit at the origin, so the camera position and view are
// used unchanged. Callers skip the pass when the result is null.
const Matrix44* GropersComponent::PrepareEnvMap(const Matrix44* transform, const Matrix44* world) const
{
    const Matrix44 inverse = world ? GroperInverseWorld(*world) : Matrix44_Identity();
    const Vec4 eye =
        Matrix44_TransformPoint(inverse, m_camera.position.x, m_camera.position.y, m_camera.position.z);
    Matrix44 view = m_camera.view;
    if (world)
        Matrix44_Multiply(*world, m_camera.view, view);
    return Scene::PushMatrixAndParams(*transform, eye.x, eye.y, eye.z, &view.m[0][0], 1.0f, 1.0f, 1.0f);
}

// Every stage queues at most one draw, in stage order. The path decides the frame rule and the
// scene call, while a colour produced by the stage takes precedence over the caller's.
void GropersComponent::DrawPasses(Path path, std::uint16_t handle, Primitive* primitive,
                                  const Matrix44* transform, const Matrix44* world, std::uint32_t colour,
                                  std::uint32_t flags)
{
    GroperMaterial* m = GroperDirector::BoundMaterial(handle);
    flags |= kGroperFlags;
    // A null material ends the loop at once, and the second bound keeps k inside the eight-entry
    // stage array whatever stageCount says.
    for (int k = 0; m && k < m->stageCount && k < GroperMaterial::kStages; ++k)
    {
        GroperStage& s = *m->stages[k];
        // Written into the stage record itself, which belongs to the material and not to the
        // handle, so it is worked out afresh for each draw.
        s.currentFrame =
            static_cast<std::int32_t>(path == Path::Lit ? GroperEngine::SkinnedFrame(s, m_milliseconds)
                                                        : GroperEngine::MeshFrame(s, m_milliseconds));
        const int frame = s.currentFrame;
        // Points the frame's texture at the stage's bound region before the material is fetched.
        // The range test protects the eight-entry texture array.
        if (s.bound && frame >= 0 && frame < GroperStage::kTextures && s.textures[frame])
            EngineTextureManager::Set_TexturePixels(s.textures[frame], s.region, s.boundWidth, s.boundHeight,
                                                    s.boundFormat, nullptr, 0);
        const MaterialHandle material = GroperDirector::GetStageMaterial(handle, k, frame);
        const Matrix44 tex = GroperEngine::BuildTexMatrix(s, m_seconds);
        const bool coloured = GroperEngine::EvaluateColour(s, m_seconds);
        const bool mods = s.texModCount != 0;
        // Packed only after EvaluateColour, so that a colour it stores in the stage reaches this
        // pass.
        const std::uint32_t stageColour = Packed(s);
        // Reflection applies only to a stage without modifiers; one with modifiers goes on to the
        // texture-matrix calls below. The colour is the stage's own, else the caller's on the
        // coloured path, else neutral.
        if (s.surface == 4 && !mods)
        {
            const std::uint32_t c = coloured ? stageColour : path == Path::Coloured ? colour : 0x80808080u;
            if (const Matrix44* pair = PrepareEnvMap(transform, world))
                Scene::AddDrawRecordMatrixPairColour(material, primitive, pair, c, flags);
            continue;
        }
        // The stage's colour replaces the caller's here, and the path no longer matters: a lit
        // mesh also takes the plain coloured call.
        if (coloured && !mods)
        {
            Scene::AddDrawRecordColour(material, primitive, transform, stageColour, flags);
            continue;
        }
        if (!mods)
        {
            if (path == Path::Mesh)
                Scene::AddDrawRecord(material, primitive, transform, flags);
            else if (path == Path::Coloured)
                Scene::AddDrawRecordColour(material, primitive, transform, colour, flags);
            else
                Scene::AddDrawRecordFlag4(material, primitive, transform, flags);
            continue;
        }
        const Matrix44* texMatrix = Scene::PushMatrix(tex);
        // Modulation needs a colour to work with, from the stage or the caller. An uncoloured
        // stage on the mesh or lit path therefore ignores the flag and takes one of the last two
        // calls.
        const bool modulate = s.vertexModulate && (coloured || path == Path::Coloured);
        if (modulate)
            Scene::AddIndexedMesh(material, primitive, transform, texMatrix, flags,
                                  coloured ? stageColour : colour);
        else if (coloured || path == Path::Coloured)
            Scene::AddDrawRecordTexMatrixColour(material, primitive, transform, texMatrix,
                                                coloured ? stageColour : colour, flags);
        else if (path == Path::Lit)
            Scene::AddDrawRecordTexMatrixFlag4(material, primitive, transform, texMatrix, flags);
        else
            Scene::AddDrawRecordTexMatrix(material, primitive, transform, texMatrix, flags);
    }
}

// A material of zero from the director means there is nothing to draw, so the call ends silently.
// The world matrix is used only when a script drives the handle.
void GropersComponent::DrawMesh(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                                const Matrix44* world, std::uint32_t flags)
{
    if (GroperDirector::HasScript(handle))
        DrawPasses(Path::Mesh, handle, primitive, transform, world, 0, flags);
    else if (const MaterialHandle m = GroperDirector::GetMaterial(handle))
        Scene::AddDrawRecord(m, primitive, transform, flags | kGroperFlags);
}

void GropersComponent::DrawMeshColoured(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                                        const Matrix44* world, std::uint32_t colour, std::uint32_t flags)
{
    if (GroperDirector::HasScript(handle))
        DrawPasses(Path::Coloured, handle, primitive, transform, world, colour, flags);
    else if (const MaterialHandle m = GroperDirector::GetMaterial(handle))
        Scene::AddDrawRecordColour(m, primitive, transform, colour, flags | kGroperFlags);
}

void GropersComponent::DrawMeshLit(std::uint16_t handle, Primitive* primitive, const Matrix44* transform,
                                   const Matrix44* world, std::uint32_t flags)
{
    if (GroperDirector::HasScript(handle))
        DrawPasses(Path::Lit, handle, primitive, transform, world, 0, flags);
    else if (const MaterialHandle m = GroperDirector::GetMaterial(handle))
        Scene::AddDrawRecordFlag4(m, primitive, transform, flags | kGroperFlags);
}

void GropersComponent::DrawSkinnedMesh(std::uint16_t handle, const Primitive* primitive,
                                       const Matrix44* transform, const Matrix44* palette,
                                       std::uint32_t paletteCount, const std::uint8_t* boneList,
                                       std::uint32_t flags)
{
    // Script passes hand the unprepared primitive, palette and bone list to the scene for each
    // stage; only the plain route below prepares the mesh first, and it queues nothing if that
    // fails.
    if (GroperDirector::HasScript(handle))
    {
        DrawSkinnedPasses(handle, primitive, transform, palette, paletteCount, boneList, flags);
        return;
    }
    const MaterialHandle m = GroperDirector::GetMaterial(handle);
    if (!m)
        return;
    if (Primitive* prepared = Scene::PrepareMesh(primitive, palette, paletteCount, boneList))
        Scene::AddDrawRecordFlag4(m, prepared, transform, flags | kGroperFlags);
}

void GropersComponent::DrawSkinnedPasses(std::uint16_t handle, const Primitive* primitive,
                                         const Matrix44* transform, const Matrix44* palette,
                                         std::uint32_t paletteCount, const std::uint8_t* boneList,
                                         std::uint32_t flags)
{
    GroperMaterial* m = GroperDirector::BoundMaterial(handle);
    if (!primitive || !transform)
        return;
    flags |= kGroperFlags;
    for (int k = 0; m && k < m->stageCount && k < GroperMaterial::kStages; ++k)
    {
        GroperStage& s = *m->stages[k];
        // Skinned meshes loop their sequences; ping-pong is not followed here.
        s.currentFrame = static_cast<std::int32_t>(GroperEngine::SkinnedFrame(s, m_milliseconds));
        const int frame = s.currentFrame;
        if (s.bound && frame >= 0 && frame < GroperStage::kTextures && s.textures[frame])
            EngineTextureManager::Set_TexturePixels(s.textures[frame], s.region, s.boundWidth, s.boundHeight,
                                                    s.boundFormat, nullptr, 0);
        const MaterialHandle material = GroperDirector::GetStageMaterial(handle, k, frame);
        const Matrix44 tex = GroperEngine::BuildTexMatrix(s, m_seconds);
        const bool coloured = GroperEngine::EvaluateColour(s, m_seconds);
        const bool mods = s.texModCount != 0;
        const std::uint32_t stageColour = Packed(s);
        // As in DrawPasses, modifiers switch the reflection off. There is no caller colour on this
        // path, so the choice is between the stage's colour and neutral.
        if (s.surface == 4 && !mods)
        {
            // The mesh path carries no world matrix: the reflection is taken in object space.
            if (const Matrix44* pair = PrepareEnvMap(transform, nullptr))
                Scene::AddMeshMatrixPairColour(material, pair, palette, paletteCount, primitive, boneList,
                                               coloured ? stageColour : 0x80808080u, flags);
            continue;
        }
        if (coloured)
        {
            // A coloured stage draws unscrolled; with vertex modulate it draws nothing.
            if (!(mods && s.vertexModulate))
                Scene::AddMeshColoured(material, transform, palette, paletteCount, primitive, boneList,
                                       stageColour, flags);
            continue;
        }
        // Reached only by uncoloured stages. If the matrix cannot be pushed, the pass is dropped
        // and the loop goes on to the next stage.
        if (!mods)
            Scene::AddMesh(material, transform, palette, paletteCount, primitive, boneList, flags);
        else if (const Matrix44* texMatrix = Scene::PushMatrix(tex))
            Scene::AddMeshTexMatrix(material, transform, palette, paletteCount, primitive, boneList,
                                    texMatrix, flags);
    }
}
