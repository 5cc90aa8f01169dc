// The view side of the render system: the regions and view layout of a frame, and a view made
// from a player's render camera.
#include "GameRender/Common/GameRender.h"

#include "Common/CameraView.h"
#include "Common/Colour.h"
#include "EventSystem/RenderStateEvents.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr float kDegreesPerRadian = 180.0f / kPi;

// The full-screen region: back buffer, a 512 x 512 coordinate space, colour and depth cleared.
constexpr std::uint32_t kFullScreenFlags = 0x36;
constexpr int kReferenceSize = 512;

void SetSquaredTangent(RenderCamera& c)
{
    const float t = std::tan(c.verticalHalfAngle);
    c.squaredTangent = t * t;
}

// The vertical half-angle stays; the horizontal one follows the camera's aspect.
void KeepVertical(RenderCamera& c)
{
    c.horizontalHalfAngle = std::atan(std::tan(c.verticalHalfAngle) * c.aspect);
    SetSquaredTangent(c);
}

// The horizontal half-angle stays; the vertical one follows the camera's aspect.
void KeepHorizontal(RenderCamera& c)
{
    c.verticalHalfAngle = std::atan(std::tan(c.horizontalHalfAngle) / c.aspect);
    SetSquaredTangent(c);
}

} // namespace

void GameRender::SetupRegions()
{
    const host::GfxPresentParams& pp = PCScreen::PresentParams();
    const int full = RenderRegionManager::CreateRegion(
        "fullscreen", 0, 0, static_cast<int>(pp.backBufferWidth), static_cast<int>(pp.backBufferHeight),
        kFullScreenFlags, 0, 48, kReferenceSize, kReferenceSize);
    const ViewConfig* config = m_state.config;
    const bool split = config && config->viewCount > 1;
    const int columns = split && config->stacked == 0 ? 2 : 1;
    const int rows = split && config->stacked != 0 ? 2 : 1;
    m_views.aspect = config && config->widescreen ? 16.0f / 9.0f : 4.0f / 3.0f;

    const RenderRegion* r = RenderRegionManager::Region(full);
    const int W = r ? r->width : static_cast<int>(pp.backBufferWidth);
    const int H = r ? r->height : static_cast<int>(pp.backBufferHeight);
    const int w = W / columns - columns + 1;
    const int h = H / rows - rows + 1;
    if (RenderRegion* fr = RenderRegionManager::Region(full))
        fr->backgroundColour = PackColour(m_state.colourScale[0], m_state.colourScale[1],
                                          m_state.colourScale[2], m_state.colourScale[3]);

    RenderView& v0 = m_views.views[0];
    v0.region = full;
    v0.camera.aspect = m_views.aspect;
    v0.flags = 1;
    v0.index = 0;

    if (!split)
    {
        m_views.viewCount = 2;
        RenderView& v1 = m_views.views[1];
        v1.region = full;
        v1.camera.aspect = m_views.aspect;
        KeepVertical(v1.camera);
        v1.camera.Update();
        v1.flags = 1;
        v1.index = 1;
        return;
    }

    m_views.viewCount = 3;
    const float f =
        (static_cast<float>(w) * static_cast<float>(H)) / (static_cast<float>(h) * static_cast<float>(W));
    for (int k = 0; k < 2; ++k)
    {
        RenderView& v = m_views.views[k + 1];
        v.flags = 2;
        v.index = static_cast<std::uint32_t>(k + 1);
        // A cell under one pixel is not made, and its view is not drawn this frame.
        if (w < 1 || h < 1 || full < 0)
        {
            v.region = -1;
            continue;
        }
        const int x = k * (W / columns + 1) * (columns - 1);
        const int y = k * (H / rows + 1) * (rows - 1);
        v.region = RenderRegionManager::CreateRegion(k == 0 ? "top_split" : "bot_split", x, y, w, h,
                                                     kRegionChild, 6, 48, 0, 0, full);
        v.camera.aspect = f * m_views.aspect;
        if (columns == 2)
            KeepVertical(v.camera);
        else
            KeepHorizontal(v.camera);
        v.camera.Update();
    }
}

void GameRender::PrepareView(RenderView& view, const RenderCameraEvent& event)
{
    const CameraView& in = event.view;
    RenderRegionManager::SetActiveRenderRegion(view.region);
    RenderCamera& c = view.camera;
    c.position = in.position;
    c.up = in.up;
    c.forward = in.look;
    // Values out of range keep the previous ones (NaN fails every test).
    if (in.nearPlane >= 0.0f && in.nearPlane < c.farDist)
        c.nearDist = in.nearPlane;
    if (in.farPlane > c.nearDist)
        c.farDist = in.farPlane;
    // A field of view of 0 or 180 degrees or beyond would make infinite matrices: keep the last.
    if (in.fovVertical > 0.0f && in.fovVertical < 180.0f)
        c.verticalHalfAngle = in.fovVertical * (kPi / 180.0f) * 0.5f;
    KeepVertical(c);
    c.focusDistance = in.focusDistance;
    c.focusRange = in.focusRange;
    c.depthOfFieldOn = in.focusDistance != 0.0f ? 1.0f : 0.0f;
    c.lodScale = m_state.lodScale;
    c.lodOffset = m_state.lodOffset;
    c.cut = in.cut;
    c.Update();

    Matrix44 device;
    RenderRegionManager::SetRegionPerspective(view.region, &device,
                                              2.0f * c.verticalHalfAngle * kDegreesPerRadian, c.aspect,
                                              c.nearDist, c.farDist);
    Matrix44_Multiply(c.view, device, view.deviceViewProjection);
    view.view = c.view;
    Matrix44_SetIdentity(view.world);
    Matrix44 projection;
    c.Projection(projection);
    Matrix44_Multiply(view.view, projection, view.viewProjection);
    view.screenProjection = view.viewProjection;
    view.frameView = Scene::PushMatrix(view.view);
    StoreRegionMatrices(view);
    RenderRegionManager::SetActiveRenderRegion(view.region);
}
