/*
 * Connects effect lights to the resource manager, the render loop and the console. Loaded and
 * unloaded files go through Parse to the light manager, which keeps the instances and templates.
 * Update has the manager write the lights for the current time, and Render then reads its list of
 * used instances to draw the debug spheres. Those spheres need the material that Subscribe
 * registers, so nothing is drawn before it.
 */
#include "GameRender/Common/FXLightSystem/FXLightSystem.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "GameRender/Common/FXLightSystem/FXLightParser.h"
#include "GameRender/Common/SphereMesh.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/Scene.h"

namespace
{

constexpr const char* kSource = "GameRender\\Common\\FXLightSystem\\FXLightSystem";

// Parsing runs under the category being handed over, if there is one. The category found on entry
// is put back afterwards, so a load or unload leaves the caller's setting as it was.
void Parse(void* data, std::uint32_t size, bool adding)
{
    const char* category = ResourceManager::CurrentCategory();
    if (const char* handed = ResourceManager::HandingOverCategory())
        ResourceManager::SetCategory(handed);
    FXLightParser::ParseFile(data, size, adding);
    ResourceManager::SetCategory(category);
}

} // namespace

bool FXLightFileHandler::OnLoad(void* data, std::uint32_t size)
{
    Parse(data, size, true);
    return true;
}

void FXLightFileHandler::OnUnload(void* data, std::uint32_t size)
{
    Parse(data, size, false);
}

FXLightSystem& FXLightSystem::Get()
{
    static FXLightSystem instance;
    return instance;
}

void FXLightSystem::Init(IMemory* heap)
{
    m_heap = heap;
    FXLightManager::Init(heap);
    if (ResourceManager::GetAllocator())
        ResourceManager::RegisterFileType(".LOT", &m_handler, 0);
    m_debug = 0;
}

void FXLightSystem::Shutdown()
{
    FXLightManager::Shutdown();
    if (m_material >= 0)
        EngineMaterialManager::UnRegister_Material(&m_material);
    m_material = -1;
}

void FXLightSystem::Subscribe()
{
    // A material kept from an earlier Subscribe is used again; registering over it would lose the
    // handle that Shutdown has to release.
    if (m_material < 0)
    {
        m_material = EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 30, 0,
                                                              kSource, __LINE__);
        EngineMaterialManager::Set_UseTexture(m_material, false);
    }
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("FXLights", 0, nullptr);
    CLINode* debug = r.AddVariable(root, "DebugEnable", &m_debug, CLIVarInt);
    // The tree keeps a node across subscriptions: its argument is added once.
    if (debug && !debug->args)
        r.AddArgument(debug, "Value", CLI_PARAM_INT, true);
}

void FXLightSystem::Update(RenderViewSet*, const std::uint64_t* timeMs)
{
    if (timeMs)
        FXLightManager::WriteLights(*timeMs);
}

void FXLightSystem::Render(RenderView* view, const std::uint64_t* timeMs)
{
    if (!m_debug || !view || !timeMs || m_material < 0)
        return;
    // The list can hold instances whose trigger is off, so each one's active mark is tested before
    // it is evaluated.
    for (const FXLightInstance* in = FXLightManager::Used(); in; in = in->next)
    {
        if (!in->active)
            continue;
        const FXLightState s = in->Evaluate(*timeMs);
        SphereMeshParams p;
        p.radiusY = p.radiusH = s.radius;
        // Packed light colours carry alpha 0, so the sphere is given an alpha byte of its own,
        // 0x40, above the three colour bytes.
        p.colour = (s.colour & 0x00FFFFFFu) | 0x40000000u;
        p.bands = 16;
        Primitive* mesh = BuildSphereMesh(p);
        if (!mesh)
            continue;
        Matrix44 place = Matrix44_Identity();
        Matrix44_SetTranslation(place, s.position.x, s.position.y, s.position.z);
        Matrix44 modelView;
        // The sphere is built around the origin: it is first moved to the light's position, then
        // taken into view space.
        Matrix44_Multiply(place, view->view, modelView);
        if (const Matrix44* m = Scene::PushMatrix(modelView))
            Scene::AddDrawRecord(m_material, mesh, m, kRecordFlags);
    }
}
