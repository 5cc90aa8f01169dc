/*
 * Carries out the render component's calls. For particles, UpdateParticles steps the particle
 * system with m_queue as the receiver, and the queue's Quad turns each particle into four vertices
 * and a draw record in the scene. Start registers the material those records need and Stop gives
 * it up; outside the two, quads are counted but not drawn. Text goes to the fonts of the current
 * front-end manager, and the camera, model and character calls pass unchanged to the recording
 * services.
 */
#include "Frontend/FrontendRenderServices.h"

#include "Common/Colour.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Font/CVELT_FontManager.h"

namespace
{
CVELT_RecordingRenderServices& Recording()
{
    return CVELT_RecordingRenderServices::Get();
}
} // namespace

FrontendRenderServices& FrontendRenderServices::Get()
{
    static FrontendRenderServices services;
    return services;
}

void FrontendRenderServices::Start()
{
    // A handle other than -1 means already started, so a second Start doesn't register a second
    // material.
    if (m_queue.material != -1)
        return;
    m_queue.material = EngineMaterialManager::Register_Material(
        EngineTextureManager::NoTexture(), kParticleLayer, 0, "Frontend\\FrontendRenderServices", __LINE__);
    // Registration can fail; the settings below need a valid handle. The handle stays -1, so the
    // next Start tries again.
    if (m_queue.material == -1)
        return;
    EngineMaterialManager::Set_UseTexture(m_queue.material, false);
    EngineMaterialManager::Set_BlendMode(m_queue.material, 1);
}

void FrontendRenderServices::Stop()
{
    if (m_queue.material != -1)
        EngineMaterialManager::UnRegister_Material(&m_queue.material);
    m_queue.material = -1;
}

void FrontendRenderServices::DrawQueue::Quad(int, const CVELT_ParticleQuad& q)
{
    // Counted before the test below, so Quads() also includes quads that were not drawn.
    ++quads;
    if (material == -1 || !Scene::InScene())
        return;
    // Top left, bottom left, bottom right, top right: triangles clockwise on screen, the side the
    // renderer keeps (a rotation keeps the winding).
    constexpr int kOrder[4] = {0, 3, 2, 1};
    const std::uint32_t colour = ConvertColourToArgb(q.colour); // its alpha is the quad's vertex alpha
    // Zeroed first, so the fields not set in the loop, such as z, are 0.
    EngineVertex v[4] = {};
    for (int k = 0; k < 4; ++k)
    {
        const int c = kOrder[k];
        v[k].x = q.x[c];
        v[k].y = q.y[c];
        v[k].colour = colour;
        // The corners in q run top left, top right, bottom right, bottom left. At k = 1, c is 3,
        // the bottom left, which gets u = 0 and v = 1; at k = 3, c is 1, the top right, which gets
        // u = 1 and v = 0.
        v[k].u = (c == 1 || c == 2) ? 1.0f : 0.0f;
        v[k].v = c >= 2 ? 1.0f : 0.0f;
        v[k].nz = -1.0f;
    }
    PrimitiveBuilder b;
    Scene::BeginPrimitive(b, kEnginePosition | kEngineColour | kEngineTexCoords);
    Scene::DrawQuad(v, b);
    Scene::CommitVertices();
    // Without a primitive there is nothing to refer to, so no record is queued.
    if (b.primitive)
        Scene::AddDrawRecordScreen(material, b.primitive, 0);
}

void FrontendRenderServices::UpdateParticles(CVELT_ParticleState& state, std::uint64_t)
{
    ++m_updates;
    CVELT_ParticleSystem::Update(state, m_queue);
}

namespace
{
CVELT_FontManager* Fonts()
{
    // Looked up on every call and not kept, so a manager that has gone or been replaced isn't used
    // by mistake.
    CVELT_FrontendManager* manager = CVELT_FrontendManager::Current();
    return manager ? manager->Fonts() : nullptr;
}
} // namespace

bool FrontendRenderServices::HasFont(std::uint32_t fontId)
{
    CVELT_FontManager* fonts = Fonts();
    return fonts && fonts->HasFont(fontId);
}

void FrontendRenderServices::DrawText(std::uint32_t fontId, MaterialHandle material, int x, int y, float z,
                                      std::uint32_t packedColour, const char16_t* chars, int count)
{
    (void)z;
    // Without a manager the text is dropped silently. The fonts take no depth, so z has no effect.
    if (CVELT_FontManager* fonts = Fonts())
        fonts->DrawText(fontId, material, x, y, packedColour, chars, count);
}

void FrontendRenderServices::SetCameraDefaults(CVELT_RenderCamera& camera)
{
    Recording().SetCameraDefaults(camera);
}

void FrontendRenderServices::CopyCamera(CVELT_RenderCamera& to, const CVELT_RenderCamera& from)
{
    Recording().CopyCamera(to, from);
}

void FrontendRenderServices::DrawModel(CVELT_ModelInstance* instance, const Matrix44& world,
                                       const CVELT_RenderCamera& camera, std::uint32_t extraFlags)
{
    Recording().DrawModel(instance, world, camera, extraFlags);
}

void FrontendRenderServices::DrawModelLit(CVELT_ModelInstance* instance, const Matrix44& world,
                                          const CVELT_RenderCamera& camera, const LightSet& lights,
                                          std::uint32_t extraFlags)
{
    Recording().DrawModelLit(instance, world, camera, lights, extraFlags);
}

void FrontendRenderServices::DrawCharacter(const float position[3], void* owner, const LightSet& lights)
{
    Recording().DrawCharacter(position, owner, lights);
}

void FrontendRenderServices::DrawCharacterBody(void* character, const CVELT_RenderCamera& camera,
                                               const LightSet& lights, std::uint32_t extraFlags)
{
    Recording().DrawCharacterBody(character, camera, lights, extraFlags);
}
