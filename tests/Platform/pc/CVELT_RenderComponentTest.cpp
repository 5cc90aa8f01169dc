// The front-end renderer on the null device: layer regions, the skip rules, the vertices of
// sprites, grids and waving strips, light-map samples, texts through the kit's fonts, models and
// puppets through the game's renderers.
#include "Platform/pc/CVELT_RenderComponent.h"
#include "Platform/pc/SceneFixture.h"

#include "Host/Null/NullGfx.h"
#include "support/DrawListBuilder.h"

#include <cstring>
#include <limits>

using namespace host;

namespace
{

// The recording stand-in, with fonts 1 and 2 in the kit's list and every text draw kept.
class FontServices final : public CVELT_RenderServices
{
public:
    struct TextDraw
    {
        std::uint32_t font;
        MaterialHandle material;
        int x, y;
        std::uint32_t colour;
        std::u16string text;
    };
    void UpdateParticles(CVELT_ParticleState& s, std::uint64_t t) override { rec.UpdateParticles(s, t); }
    bool HasFont(std::uint32_t id) override { return id == 1 || id == 2; }
    void DrawText(std::uint32_t font, MaterialHandle material, int x, int y, float, std::uint32_t colour,
                  const char16_t* chars, int count) override
    {
        // The characters are copied by count and not up to a terminator. The recorded string
        // therefore shows exactly which part of the kit's text the renderer passed on, and it
        // stays readable after the draw list is gone.
        texts.push_back(
            {font, material, x, y, colour, std::u16string(chars, static_cast<std::size_t>(count))});
    }
    void SetCameraDefaults(CVELT_RenderCamera& c) override { rec.SetCameraDefaults(c); }
    void CopyCamera(CVELT_RenderCamera& to, const CVELT_RenderCamera& from) override
    {
        rec.CopyCamera(to, from);
    }
    void DrawModel(CVELT_ModelInstance* i, const Matrix44& w, const CVELT_RenderCamera& c,
                   std::uint32_t f) override
    {
        rec.DrawModel(i, w, c, f);
    }
    void DrawModelLit(CVELT_ModelInstance* i, const Matrix44& w, const CVELT_RenderCamera& c,
                      const LightSet& l, std::uint32_t f) override
    {
        rec.DrawModelLit(i, w, c, l, f);
    }
    void DrawCharacter(const float p[3], void* o, const LightSet& l) override { rec.DrawCharacter(p, o, l); }
    void DrawCharacterBody(void* ch, const CVELT_RenderCamera& c, const LightSet& l, std::uint32_t f) override
    {
        rec.DrawCharacterBody(ch, c, l, f);
    }

    CVELT_RecordingRenderServices rec;
    std::vector<TextDraw> texts;
};

// Mirror of the vertex bytes that Vertex() copies out: 12 bytes of position, 4 of colour and 8 of
// texture coordinates make the 24. Order and size must follow the renderer's layout, or the tests
// read the wrong fields.
struct SpriteVertex
{
    float x, y, z;
    std::uint32_t colour;
    float u, v;
};

// Fixture around the renderer singleton. It installs FontServices, lets a test feed lists with
// Draw() and then looks at what was queued in the materials instead of at pixels.
class VeltRender : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        velt.Reset();
        velt.SetServices(&services);
    }
    void TearDown() override
    {
        // Begin() leaves its frame open for the test to inspect, while the test with its own loop
        // closes its frames itself. The check covers both, and also a test that stopped early at a
        // failed ASSERT.
        if (Scene::InScene())
            Scene::End();
        velt.Reset();
        SceneTest::TearDown();
    }

    // Starts the device and two materials of one texture, then a frame with "fullscreen" (128 px
    // over a 512-unit space) current.
    void Begin()
    {
        Start();
        m = Material(3);
        over = Material(3, 1);
        ASSERT_TRUE(Scene::Begin());
        full = FullScreen(0x36);
    }
    // Hands the list straight to the component without the router, then renders once at ms.
    // Calling it twice inside one scene queues the records twice, as the test of skipped layers
    // relies on.
    void Draw(const DrawListBuilder& b, std::uint64_t ms = 0, RenderView* view = nullptr)
    {
        CVELT_InterpolatedDrawListEvent e{b.get()};
        velt.OnDrawList(&e);
        velt.Render(view, &ms);
    }
    // The records queued under a material in a region.
    static std::vector<const DrawRecord*> Records(MaterialHandle m, int region)
    {
        // Follows the material's linked list for one region; an unknown material gives an empty
        // result. Tests that index the result expect the records in the order in which the sprites
        // were added.
        std::vector<const DrawRecord*> out;
        const EngineMaterial* mat = EngineMaterialManager::Get(m);
        for (const DrawRecord* r = mat ? mat->regionHeads[region] : nullptr; r; r = r->next)
            out.push_back(r);
        return out;
    }
    // Vertex i of a queued sprite record (fixed-function layout, 24 bytes).
    static SpriteVertex Vertex(const DrawRecord* r, int i)
    {
        const Primitive& p = *r->primitive;
        auto* vb = static_cast<NullGfxVertexBuffer*>(SceneLocal::ResolveVertexBuffer(p.vertexBuffer));
        SpriteVertex v{};
        std::memcpy(&v, vb->bytes().data() + (static_cast<std::size_t>(p.baseVertexIndex) + i) * p.stride,
                    sizeof v);
        return v;
    }

    CVELT_RenderComponent& velt = CVELT_RenderComponent::Get();
    FontServices services;
    DebugPrintCapture messages;
    int full = -1;
    MaterialHandle m = -1;
    MaterialHandle over = -1;
};

} // namespace

TEST_F(VeltRender, NothingIsDrawnBeforeTheFirstListAndTheParticlesRunEveryFrame)
{
    Begin();
    const std::uint64_t ms = 5;
    velt.Render(nullptr, &ms);
    EXPECT_EQ(services.rec.particleUpdates, 1);
    EXPECT_EQ(velt.LayerRegionCount(), 0);
    EXPECT_EQ(RenderRegionManager::CurrentRegion(), full);
}

// The full-screen region shows 512 units on 128 pixels, so sub-region rectangles shrink by four:
// 256 becomes 64 and a height of 100 becomes 25. Texture layers keep their own size instead, held
// to 256, so 300 by 200 becomes 256 by 200.
TEST_F(VeltRender, LayersGetRegionZeroAClippedChildOrAClampedTextureRegion)
{
    Begin();
    DrawListBuilder b;
    b.Sprite(1, 0, 0, 4, 4, m).layer = {0, 7, 0, 0, 0, 0};                       // region 0
    b.Sprite(2, 0, 0, 4, 4, m).layer = {kLayerSubRegion, 8, 256, 256, 512, 100}; // past the right edge
    b.Sprite(3, 0, 0, 4, 4, m).layer = {kLayerTexture, 9, 40, 30, 300, 200};
    // The rectangle differs but the layer id is the same, so the sprite joins the region already
    // made and the first rectangle stands. That is why two sprites are expected there and two
    // layer regions in all.
    b.Sprite(4, 0, 0, 4, 4, m).layer = {kLayerSubRegion, 8, 0, 0, 1, 1}; // the same layer again
    Draw(b);
    ASSERT_EQ(velt.LayerRegionCount(), 2);
    const CVELT_LayerRegion& sub = velt.LayerRegion(0);
    const RenderRegion* child = RenderRegionManager::Region(sub.region);
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->name, "VELTREGION0");
    EXPECT_EQ(child->parent, RenderRegionManager::Region(full));
    EXPECT_EQ(sub.desc.x, 64);
    EXPECT_EQ(sub.desc.y, 64);
    EXPECT_EQ(sub.desc.width, 64); // 128 clipped to what remains right of 64
    EXPECT_EQ(sub.desc.height, 25);
    EXPECT_EQ(sub.camera, nullptr);
    const CVELT_LayerRegion& texLayer = velt.LayerRegion(1);
    const RenderRegion* tex = RenderRegionManager::Region(texLayer.region);
    ASSERT_NE(tex, nullptr);
    EXPECT_STREQ(tex->name, "SPECREGION");
    EXPECT_EQ(tex->width, 256);
    EXPECT_EQ(tex->height, 200);
    EXPECT_EQ(tex->backgroundColour, 0xFF000000u);
    EXPECT_EQ(texLayer.desc.x, 40);
    EXPECT_EQ(Records(m, 0).size(), 1u);
    EXPECT_EQ(Records(m, sub.region).size(), 2u);
    EXPECT_EQ(Records(m, texLayer.region).size(), 1u);
    EXPECT_EQ(RenderRegionManager::CurrentRegion(), full);
    EXPECT_TRUE(messages.lines().empty()) << messages.lines().front();
}

// In the last case two of ten layers go without a region, the ninth and the tenth, yet one message
// per frame is expected. Sub-region layers stop at five while texture layers reach eight, so the
// two kinds run into different limits.
TEST_F(VeltRender, LayersWithoutARegionAreSkippedWithOneMessagePerFrame)
{
    struct Case
    {
        const char* what;
        int layers;
        CVELT_LayerDesc desc; // layer i gets layer id desc.layerId + i
        int drawn;            // sprites queued
        const char* message;
    };
    const Case kCases[] = {
        {"a zero-width layer", 1, {kLayerSubRegion, 1, 0, 0, 0, 64}, 0, "its region cannot be made"},
        {"7 regions", 6, {kLayerSubRegion, 1, 0, 0, 64, 64}, 5, "its region cannot be made"},
        {"9 layer regions", 10, {kLayerTexture, 1, 0, 0, 64, 64}, 8, "no room for a ninth layer region"},
    };
    Start();
    MaterialHandle materials[3];
    // One material per case, because the counts are read from the material's queues and one case's
    // records must not show up in the next.
    for (std::uint32_t i = 0; i < 3; ++i)
        materials[i] = Material(3, 10 + i);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Scene::Begin());
        full = FullScreen(0x36);
        const MaterialHandle m = materials[&c - kCases];
        DrawListBuilder b;
        for (int i = 0; i < c.layers; ++i)
        {
            CVELT_DrawSprite& s = b.Sprite(static_cast<std::uint32_t>(i), 0, 0, 4, 4, m);
            s.layer = c.desc;
            // Consecutive ids make each sprite ask for a layer of its own; with equal ids they
            // would share a region and no limit would be reached.
            s.layer.layerId = static_cast<std::uint16_t>(c.desc.layerId + i);
        }
        messages.clear();
        Draw(b);
        Draw(b); // a second frame, its own message
        int queued = 0;
        for (int r = 0; r < RenderRegions::kMaxRegions; ++r)
            queued += static_cast<int>(Records(m, r).size());
        EXPECT_EQ(queued, 2 * c.drawn);
        EXPECT_EQ(messages.count("skipped this frame"), 2);
        EXPECT_EQ(messages.count(c.message), 2);
        EXPECT_EQ(RenderRegionManager::CurrentRegion(), full);
        Scene::End();
    }
}

TEST_F(VeltRender, ATextureLayerWithoutItsCameraIsDrawnLikeASubRegion)
{
    Begin();
    CVELT_ModelInstance loaded;
    loaded.state = -1;
    RenderView view;
    Matrix44_SetTranslation(view.view, 0.0f, 0.0f, 5.0f);
    DrawListBuilder b;
    b.Model(1, &loaded, 1.0f, 2.0f, 3.0f).layer = {kLayerTexture, 4, 0, 0, 64, 64};
    Draw(b, 0, &view);
    ASSERT_EQ(velt.LayerRegionCount(), 1);
    EXPECT_EQ(velt.LayerRegion(0).camera, nullptr);
    EXPECT_EQ(velt.LayerRegion(0).projection.m[3][2], 5.0f);
    // A reference to the recorder's slot, not a copy: after the second Draw() the same name shows
    // the second call.
    const auto& call = services.rec.last[CVELT_RecordingRenderServices::kModel];
    EXPECT_EQ(services.rec.calls[CVELT_RecordingRenderServices::kModel], 1);
    EXPECT_EQ(call.extraFlags, CVELT_RenderComponent::kModelExtraFlags);
    EXPECT_EQ(call.world.m[3][0], 1.0f);
    EXPECT_EQ(call.world.m[3][2], 8.0f); // the position, then the component's view

    // With its camera the model is placed against the camera and drawn with no extra flags.
    b.Camera(1, 0.5f, 0.0f, -10.0f, 4).layer.flags = kLayerCamera;
    Draw(b, 0, &view);
    ASSERT_NE(velt.LayerRegion(0).camera, nullptr);
    EXPECT_EQ(services.rec.calls[CVELT_RecordingRenderServices::kModel], 2);
    EXPECT_EQ(call.extraFlags, 0u);
    // The camera position is subtracted: 1 - 0.5 = 0.5 here and 3 - (-10) = 13 for z. The
    // component's view, which added 5 before, no longer takes part.
    EXPECT_EQ(call.world.m[3][0], 0.5f);
    EXPECT_EQ(call.world.m[3][2], 13.0f);
    // With translations in row 3, a 1 in m[2][3] copies z into w, the mark of a perspective
    // projection.
    EXPECT_EQ(RenderRegionManager::Projection(velt.LayerRegion(0).region)->m[2][3], 1.0f);
}

TEST_F(VeltRender, LightMapSamplesAreBilinearOverTheSlot)
{
    Begin();
    CVELT_LightMapSlot& slot = velt.LightMapSlot(6);
    slot.id = 12;
    slot.filled = true;
    // Column c holds 8c in each row, up to 31 * 8 = 248, so the result depends on x alone and the
    // y passed below does not matter.
    for (int b = 0; b < kLightMapBytes; ++b)
        slot.map[b] = static_cast<std::uint8_t>((b % kLightMapSide) * 8);
    struct Case
    {
        float x;
        float want;
    };
    // The expected values fit a column position of x * 30 / 512 + 0.5. So 0 gives 0.5, halfway
    // between 0 and 8, and 512 gives 30.5. For 9000 it is 527.84375: the column is held to 30
    // while the fraction 0.84375 stays.
    const Case kCases[] = {
        {0.0f, 4.0f / 256.0f},                                       // column 0 with fraction 0.5
        {512.0f, 244.0f / 256.0f},                                   // columns 30 and 31
        {-100.0f, 0.0f},                                             // clamped to column 0
        {9000.0f, (0.15625f * 240.0f + 0.84375f * 248.0f) / 256.0f}, // columns 30 and 31
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.x);
        float s = -1.0f;
        ASSERT_TRUE(velt.SampleLightMap(12, c.x, 100.0f, s));
        EXPECT_FLOAT_EQ(s, c.want);
    }
    float s = 0.0f;
    EXPECT_FALSE(velt.SampleLightMap(13, 0.0f, 0.0f, s));
}

TEST_F(VeltRender, SpriteQuadsAreScreenStripsInsetByHalfATexel)
{
    Begin();
    // Texture coordinates run over 4096 units, so a texel of this 256 by 128 texture is 16 by 32
    // units and the half-texel inset is 8 in u and 16 in v. The size is set before Draw(), which
    // is when the vertices are built.
    tex->width = 256;
    tex->height = 128;
    CVELT_LightMapSlot& slot = velt.LightMapSlot(0);
    slot.id = 3;
    slot.filled = true;
    std::memset(slot.map, 128, sizeof slot.map);
    DrawListBuilder b;
    CVELT_DrawSprite& s = b.Sprite(1, 10.0f, 20.0f, 30.0f, 40.0f, m);
    s.z = 7.0f;
    s.u = 0x1100; // only the low 12 bits count
    s.colour[0] = 0.5f;
    CVELT_DrawSprite& lit = b.Sprite(2, 0.0f, 0.0f, 8.0f, 8.0f, m);
    lit.flags = kSpriteLit;
    lit.lightMapId = 3;
    CVELT_DrawSprite& turned = b.Sprite(3, 0.0f, 0.0f, 2.0f, 2.0f, m);
    // A quad from (0, 0) to (2, 2) is turned about its own position. Its first corner (0, 2) lands
    // on (0, -2) and its last (2, 0) on (-2, 0); the tolerance covers the rounded value of pi.
    turned.rotation = 3.14159265f;
    Draw(b);
    const std::vector<const DrawRecord*> r = Records(m, 0);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0]->flags, CVELT_RenderComponent::kSpriteRecordFlags | kRecordScreenSpace);
    EXPECT_EQ(r[0]->primitive->vertexCount, 4);
    const SpriteVertex v0 = Vertex(r[0], 0);
    const SpriteVertex v3 = Vertex(r[0], 3);
    EXPECT_EQ(v0.x, 10.0f);
    EXPECT_EQ(v0.y, 60.0f); // the bottom-left corner first
    EXPECT_EQ(v3.x, 40.0f);
    EXPECT_EQ(v3.y, 20.0f);
    EXPECT_EQ(v0.z, 1.0f);
    // A channel packs as value * 128, so 0.5 gives 0x40 and 1.0 gives 0x80. Alpha is doubled as
    // well, and 256 is held to 0xFF.
    EXPECT_EQ(v0.colour, 0xFF408080u); // red halved; 1.0 packs as 128
    // u from 256 + 8 to 256 + 4096 - 8, v from the bottom (16) to the top (4096 - 16).
    EXPECT_FLOAT_EQ(v0.u, (256.0f + 8.0f) / 4096.0f);
    EXPECT_FLOAT_EQ(v3.u, (256.0f + 4096.0f - 8.0f) / 4096.0f);
    EXPECT_FLOAT_EQ(v0.v, 16.0f / 4096.0f);
    EXPECT_FLOAT_EQ(v3.v, (4096.0f - 16.0f) / 4096.0f);
    // A lit corner's alpha is the sample (128 / 256) of full: 64 of 128, doubled.
    EXPECT_EQ(Vertex(r[1], 0).colour >> 24, 0x80u);
    // Half a turn about the pivot (the position) swaps the corners across it.
    EXPECT_NEAR(Vertex(r[2], 0).x, 0.0f, 1e-5f);
    EXPECT_NEAR(Vertex(r[2], 0).y, -2.0f, 1e-5f);
    EXPECT_NEAR(Vertex(r[2], 3).x, -2.0f, 1e-5f);
}

TEST_F(VeltRender, GridsAndWavingSpritesAreOneRecordEach)
{
    Begin();
    CVELT_LightMapSlot& slot = velt.LightMapSlot(1);
    slot.id = 5;
    slot.filled = true;
    for (int b = 0; b < kLightMapBytes; ++b)
        slot.map[b] = static_cast<std::uint8_t>(b / kLightMapSide == 31 ? 255 : 0);
    DrawListBuilder b;
    CVELT_DrawSprite& grid = b.Sprite(1, 0.0f, 0.0f, 31.0f, 31.0f, m);
    grid.flags = kSpriteGrid | kSpriteLit;
    grid.lightMapId = 5;
    b.Sprite(2, 0.0f, 0.0f, 32.0f, 16.0f, m).flags = kSpriteWaving;
    Draw(b, 1000);
    const std::vector<const DrawRecord*> r = Records(m, 0);
    ASSERT_EQ(r.size(), 2u);
    // 31 strips of 32 vertex pairs, one strip per band between two rows; a strip of 64 vertices
    // makes 62 triangles, listed with three indices each.
    EXPECT_EQ(r[0]->primitive->vertexCount, 31 * 64);
    EXPECT_EQ(r[0]->primitive->indexCount, 31 * 62 * 3);
    // The grid's top row reads the map's last row (255: full alpha), the rest row 30 upwards (0).
    EXPECT_EQ(Vertex(r[0], 0).colour >> 24, 0xFFu);
    EXPECT_EQ(Vertex(r[0], 1).colour >> 24, 0u);
    EXPECT_EQ(Vertex(r[0], 1).y, 1.0f);
    EXPECT_EQ(r[1]->primitive->vertexCount, 2 * 66);
    // Pair 1 at x = 1, s = 1: u = 128 + 70 sin(8 (0.1 + 0.5)).
    const float sway = 70.0f * std::sin(8.0f * 0.6f);
    // sin(4.8) is about -0.996, so the sway is about -69.7 and u is 58.3, cut to 58 units before
    // the division by 4096.
    EXPECT_NEAR(Vertex(r[1], 2).u * 4096.0f, static_cast<float>(static_cast<int>(128.0f + sway)), 1e-3f);
    EXPECT_EQ(Vertex(r[1], 0).u, 0.0f); // pair 0 sways below 0 and is clamped
    EXPECT_EQ(Vertex(r[1], 3).y, 8.0f);
}

TEST_F(VeltRender, TextsGoThroughTheKitsFontsWithinTheirStrings)
{
    Begin();
    // The second pass of a text drawn twice uses the material with the next handle, so the two
    // must be neighbours for the checks on over to hold.
    ASSERT_EQ(over, m + 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DrawListBuilder b;
    b.Text(1, 10.7f, 20.2f, u"hello").material = m;
    CVELT_DrawText& past = b.Text(2, 0.0f, 0.0f, u"abcdef");
    past.first = 4;
    past.count = 50;
    b.Text(3, 0.0f, 0.0f, u"none", 9); // no such font
    CVELT_DrawText& after = b.Text(4, 0.0f, 0.0f, u"xy");
    // Starts at the end of a two-character text, so nothing is left and no call is made. The four
    // calls expected are one each for texts 1 and 2 and two for text 5.
    after.first = 2;
    CVELT_DrawText& twice = b.Text(5, 1e20f, nan, u"2x", 2);
    twice.material = m;
    twice.drawFlags = kTextDrawTwice;
    twice.colour[0] = nan;
    twice.colour[1] = 2.0f;
    twice.colour[2] = -1.0f;
    twice.colour[3] = 0.5f;
    Draw(b);
    ASSERT_EQ(services.texts.size(), 4u);
    EXPECT_EQ(services.texts[0].text, u"hello");
    EXPECT_EQ(services.texts[0].x, 10);
    EXPECT_EQ(services.texts[0].y, 20);
    EXPECT_EQ(services.texts[0].colour, 0x80808080u);
    EXPECT_EQ(services.texts[1].text, u"ef");
    EXPECT_EQ(services.texts[2].colour, 0x4000FF00u); // NaN 0, 2.0 255, -1 0, 0.5 64
    EXPECT_EQ(services.texts[2].y, 0);
    EXPECT_EQ(services.texts[3].material, over);
    EXPECT_EQ(services.texts[3].colour, 0x80808080u);
    EXPECT_EQ(EngineMaterialManager::Get(over)->word2 & 0x1F, 4u);
}

TEST_F(VeltRender, ModelsAndPuppetsGoThroughTheGamesRenderers)
{
    Begin();
    CVELT_ModelInstance loaded, unloaded;
    loaded.state = -1;
    int character = 0;
    // The puppet names two things: DrawCharacter gets the puppet itself, whereas DrawCharacterBody
    // gets the character pointer stored in it. The camera on the layer decides which of the two is
    // called.
    CVELT_PuppetObject puppet{&loaded, &character};
    DrawListBuilder b;
    b.list().lights.colour[1][0] = 0.25f;
    b.Model(1, &unloaded, 0, 0, 0);
    b.Model(2, nullptr, 0, 0, 0);
    b.Model(3, &loaded, 0, 0, 0).flags = kModelLit;
    b.Puppet(4, &puppet, 1.0f, 2.0f, 3.0f);
    b.Puppet(5, &puppet, 0, 0, 0).layer = {kLayerTexture | kLayerCamera, 6, 0, 0, 32, 32};
    b.Camera(1, 0, 0, -5.0f, 6);
    Draw(b);
    using R = CVELT_RecordingRenderServices;
    EXPECT_EQ(services.rec.calls[R::kModel], 0);
    EXPECT_EQ(services.rec.calls[R::kModelLit], 1);
    EXPECT_EQ(services.rec.last[R::kModelLit].lights.colour[1][0], 0.25f);
    EXPECT_EQ(services.rec.last[R::kModelLit].extraFlags, CVELT_RenderComponent::kModelExtraFlags);
    ASSERT_EQ(services.rec.calls[R::kCharacter], 1);
    EXPECT_EQ(services.rec.last[R::kCharacter].object, &puppet);
    EXPECT_EQ(services.rec.last[R::kCharacter].position[2], 3.0f);
    ASSERT_EQ(services.rec.calls[R::kCharacterBody], 1);
    EXPECT_EQ(services.rec.last[R::kCharacterBody].object, &character);
    EXPECT_EQ(services.rec.last[R::kCharacterBody].extraFlags, CVELT_RenderComponent::kPuppetExtraFlags);
    // The list holds 0.25 here, so the body draw does not get the list's lights unchanged, unlike
    // the lit model.
    EXPECT_EQ(services.rec.last[R::kCharacterBody].lights.colour[1][0], 0.5f);
    EXPECT_EQ(RenderRegionManager::CurrentRegion(), full);
}
