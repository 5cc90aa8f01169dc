// The conformance scenes of kvt-drawtest: small frames drawn through the game's own road (memory
// textures through the texture manager, materials with their layers and setters, regions,
// submissions, Scene::Begin and Scene::End) on a 128 x 128 back buffer.
//
// All geometry is axis-aligned with a constant colour per cell or texel-exact content, so a whole
// picture can be compared with one computed from the pipeline's rules (reference.py). Cell (c, r)
// is x 32c..32c + 32, y 32r..32r + 32.
//
// A scene is prepared once outside a frame (textures and materials registered, as the managers
// require), drawn any number of frames, and released. The texture and material managers and
// Scene::Init must be up.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct EngineTexture;

namespace drawtest
{

constexpr int kSceneSize = 128;

// The scene names in their table order.
std::span<const char* const> SceneNames();
bool IsScene(std::string_view name);

class DrawScene
{
public:
    virtual ~DrawScene() = default;
    // One frame: Scene::Begin, the regions and submissions, Scene::End. False when the device was
    // not ready (no frame was drawn).
    virtual bool DrawFrame() = 0;
};

// The prepared scene of a name (null for an unknown name). Its textures and materials are
// released when it goes, before the managers close.
std::unique_ptr<DrawScene> MakeScene(std::string_view name);

// A shape file's first image drawn 1:1 on a back buffer of its size: one screen-space quad
// (-0.5, -0.5)-(w - 0.5, h - 0.5), u and v 0 to 1, vertex colour 0xFF808080, blend mode 1, point
// filtering, clamped addressing.
class ShapeScene : public DrawScene
{
public:
    // texture: the registered and loaded shape texture; width, height: its image's size.
    ShapeScene(EngineTexture* texture, int width, int height);
    ~ShapeScene() override;
    bool DrawFrame() override;

private:
    std::int16_t m_material;
    int m_width;
    int m_height;
};

} // namespace drawtest
