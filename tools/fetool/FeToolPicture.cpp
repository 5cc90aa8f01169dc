// fetool particles --out: the last frame's particle quads drawn on the offscreen GL device, one
// front-end unit a pixel, origin top left, y downward, on black.
#include "FeTool.h"

#include "DrawDevice.h"
#include "Common/Colour.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

namespace
{

constexpr int kSize = 512;
constexpr std::uint32_t kRegionFullscreen = 0x16;
constexpr std::uint16_t kRegionAux = 48;
constexpr std::uint32_t kFormat = kEnginePosition | kEngineColour | kEngineTexCoords;

} // namespace

int FeToolDrawParticles(const std::vector<CVELT_ParticleQuad>& quads, const std::string& path,
                        std::string& error)
{
    drawtest::DrawDevice device;
    drawtest::DeviceOptions options;
    options.width = kSize;
    options.height = kSize;
    if (!device.Open(options, error))
        return 3;
    // Untextured (the all-white no-texture), alpha blended.
    MaterialHandle material = EngineMaterialManager::Register_Material(EngineTextureManager::NoTexture(), 0,
                                                                       0, "fetool\\particles", 30);
    EngineMaterialManager::Set_UseTexture(material, false);
    EngineMaterialManager::Set_BlendMode(material, 1);
    bool drawn = false;
    for (int attempt = 0; attempt < 2 && !drawn; ++attempt)
    {
        if (!Scene::Begin())
            continue;
        const int region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, kSize, kSize,
                                                             kRegionFullscreen, 0, kRegionAux, 0, 0);
        RenderRegionManager::SetActiveRenderRegion(region);
        for (const CVELT_ParticleQuad& q : quads)
        {
            // Top left, bottom left, bottom right, top right: triangles clockwise on screen, the
            // side the renderer keeps (a rotation keeps the winding).
            const int order[4] = {0, 3, 2, 1};
            EngineVertex v[4] = {};
            for (int k = 0; k < 4; ++k)
            {
                v[k].x = q.x[order[k]];
                v[k].y = q.y[order[k]];
                v[k].colour = ConvertColourToArgb(q.colour);
                v[k].u = (order[k] == 1 || order[k] == 2) ? 1.0f : 0.0f;
                v[k].v = order[k] >= 2 ? 1.0f : 0.0f;
                v[k].nz = -1.0f;
            }
            PrimitiveBuilder b;
            Scene::BeginPrimitive(b, kFormat);
            Scene::DrawQuad(v, b);
            Scene::CommitVertices();
            if (b.primitive)
                Scene::AddDrawRecordScreen(material, b.primitive, 0);
        }
        Scene::End();
        drawn = true;
    }
    const bool written = drawn && device.WriteFrame(path, error);
    EngineMaterialManager::UnRegister_Material(&material);
    if (!drawn)
    {
        error = "the device was not ready for a frame";
        return 1;
    }
    return written ? 0 : 1;
}
