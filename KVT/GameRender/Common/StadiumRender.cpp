/*
 * Draws the selected one of two models and, when a console variable is on, a line of debug text.
 * Subscribe requests both models and selects index 0. Render first adopts a newly requested index
 * on a view whose camera has no cut, then draws only if that model is loaded. Init registers
 * console variables that point straight at members, so Render works with the console's values
 * without any copying step.
 */
#include "GameRender/Common/StadiumRender.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "Common/PitchScale.h"
#include "Platform/GameInput.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

#include <cstdio>

namespace
{

constexpr std::uint16_t kFontLayer = 90;
char g_emptyContext[1] = {0};

} // namespace

StadiumRender& StadiumRender::Get()
{
    static StadiumRender stadium;
    return stadium;
}

void StadiumRender::Init(IMemory* heap)
{
    m_heap = heap;
    m_height = 0.0f;
    m_splineInfo = 0;
    m_live = false;
    m_splineText[0] = 0;
    RegisterCLI();
}

void StadiumRender::Shutdown()
{
    m_splineInfo = 0;
    // The models' materials go back before the render system's managers close.
    for (ModelInstance& m : m_models)
    {
        m.Unload();
        ModelRender::ReleaseRequest(&m);
    }
    // The flag records that the font was created, so an unused one is not unloaded; clearing it
    // lets a later line of text create the font again.
    if (m_fontUp)
        FONT::Unload(&m_font);
    m_fontUp = false;
}

void StadiumRender::Subscribe()
{
    ResourceManager::SetCategory("stadium");
    EngineTextureManager::Set_ContextInPlace(g_emptyContext);
    ModelRender::LoadModel(2, "stadium", &m_models[0], "stadium", -1);
    ModelRender::LoadModel(2, "crowdbox", &m_models[1], "stadium", -1);
    m_positions[0] = m_positions[1] = Vec4{};
    m_current = 0;
    m_requested = 0;
}

void StadiumRender::Render(RenderView* view, const std::uint64_t*)
{
    if (m_splineInfo)
        ShowSplineInfo();
    // A negative request becomes a large unsigned index: -1 turns into 0xFFFFFFFF, is adopted
    // here, then fails the range test below and draws nothing.
    if (static_cast<std::uint32_t>(m_requested) != m_current && view->camera.cut == 0)
        m_current = static_cast<std::uint32_t>(m_requested);
    if (m_current >= kModels || !m_models[m_current].Loaded())
        return;
    const float scale = pitch_scale;
    const Vec4& p = m_positions[m_current];
    Matrix44 world = Matrix44_Identity();
    world.m[0][0] = world.m[1][1] = world.m[2][2] = scale;
    world.m[3][0] = p.x;
    // The translation is set beside the scale, not multiplied by it: p.y 2 with height 3 puts the
    // origin at 5 whatever the pitch scale.
    world.m[3][1] = p.y + m_height;
    world.m[3][2] = p.z;
    Matrix44 modelView;
    Matrix44_Multiply(world, view->view, modelView);
    ModelRender::DrawModel(m_models[m_current], modelView, world, view->camera, 0);
}

void StadiumRender::ShowSplineInfo()
{
    // The debug button switches live updating; without a match mode the text stays as it was.
    if (GetGameInput().debug.pressed19)
        m_live = !m_live;
    const char* name = nullptr;
    float position = 0.0f, keys = 0.0f;
    // The tests run left to right, so a null source is never called. A null name prints as empty
    // text, because %s needs a valid string.
    if (m_live && m_splineSource && m_splineSource->TeamSpline(name, position, keys))
        std::snprintf(m_splineText, sizeof m_splineText, "Frame %4.2f out of %4.0f on Spline %s",
                      static_cast<double>(position), static_cast<double>(keys), name ? name : "");
    // The font is set up on the line's first use: its texture is made while no loading screen is up.
    if (!m_fontUp && m_splineText[0])
        m_fontUp = FONT::Create(&m_font, "ConsoleFont", 0, kFontLayer);
    if (m_fontUp && m_splineText[0])
        FONT::DrawString(&m_font, m_splineText, 50, 75, 0x80FFFFFFu, nullptr, -1);
}

void StadiumRender::RegisterCLI()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("STADIUM", 0, nullptr);
    r.AddArgument(r.AddVariable(root, "HEIGHT", &m_height, CLIVarFloat), "Value", CLI_PARAM_FLOAT, true);
    r.AddArgument(r.AddVariable(root, "SplineInfo", &m_splineInfo, CLIVarBool), "Value", CLI_PARAM_BOOL,
                  true);
}
