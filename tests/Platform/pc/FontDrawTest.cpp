// Fonts on the null device: the page texture and materials Load makes, and the quads DrawString
// queues.
#include "Platform/pc/SceneFixture.h"

#include "Host/Null/NullGfx.h"
#include "Platform/Font.h"
#include "support/FontFixtures.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{

class FontDraw : public SceneTest
{
protected:
    void Load(FONT& f, const FontModel& m, const std::vector<std::uint16_t>& layers = {80})
    {
        bytes_ = FontFixtures::Bytes(m);
        std::strcpy(f.name, "Test");
        f.colour1 = 0x80FFFFFFu;
        f.colour2 = 0x00FFFFFFu;
        for (std::size_t i = 0; i < layers.size() && i < 3; ++i)
            f.layers[i] = layers[i];
        f.layerCount = static_cast<std::uint16_t>(std::min<std::size_t>(layers.size(), 3));
        ASSERT_TRUE(FONT::Load(&f, bytes_.data(), static_cast<std::uint32_t>(bytes_.size())));
    }
    // The triangles of the frame's indexed draws.
    int Triangles() const
    {
        int n = 0;
        for (const std::string& l : Lines("drawIndexedPrimitive 4 "))
            n += std::stoi(l.substr(l.rfind(' ') + 1));
        return n;
    }
    std::vector<std::uint8_t> bytes_;
};

} // namespace

TEST_F(FontDraw, PageAndMaterials)
{
    Start();
    const int before = EngineMaterialManager::Count();
    FONT f;
    Load(f, FontFixtures::Small(0x7B, 100, 60), {80, 81, 82, 83});
    // A 100 x 60 page is stored as 128 x 64; only three layers get their eight styles.
    EXPECT_EQ(f.pageWidth, 128);
    EXPECT_EQ(f.pageHeight, 64);
    ASSERT_TRUE(TextureHandleValid(f.texture));
    EXPECT_EQ(f.texture->width, 128);
    EXPECT_EQ(f.texture->height, 64);
    EXPECT_EQ(f.texture->pixels, nullptr); // the block was freed; nothing points into it
    EXPECT_EQ(f.layerCount, 3);
    EXPECT_EQ(EngineMaterialManager::Count() - before, 24);
    EXPECT_TRUE(FONT::SetLayer(&f, 82));
    EXPECT_FALSE(FONT::SetLayer(&f, 83));
    EXPECT_TRUE(FONT::SetStyle(&f, 5));
    EXPECT_EQ(f.currentMaterial, f.materials[2][5]);
    const EngineMaterial* m = EngineMaterialManager::Get(f.materials[2][5]);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->refCount >> 10, 5); // the style in the reference word's high bits
    EXPECT_EQ(m->word2 & 31, 2u);    // blend mode 2
    FONT::Unload(&f);
    EXPECT_EQ(EngineMaterialManager::Count(), before);
    EXPECT_FALSE(TextureHandleValid(f.texture));
    FONT::Unload(&f);
}

// 16- and 32-bit pages and a 4-bit one of each ramp fill blocks of their own size (the sanitizer
// run shows any write past one).
TEST_F(FontDraw, DeepAndRampPagesLoad)
{
    Start();
    for (std::uint8_t type : {std::uint8_t{0x78}, std::uint8_t{0x7D}, std::uint8_t{0x79}})
    {
        SCOPED_TRACE(type);
        FONT f;
        Load(f, FontFixtures::Small(type, 100, 60));
        EXPECT_TRUE(TextureHandleValid(f.texture));
        FONT::Unload(&f);
    }
}

TEST_F(FontDraw, DrawStringQueuesOneRecordOfQuads)
{
    Start();
    FONT f;
    Load(f, FontFixtures::Small());
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    // Drawing ends at the zero: two quads, one record.
    EXPECT_EQ(FONT::DrawString(&f, "ab\0cd", 10, 10, 0xFFFFFFFFu, nullptr, -1), 0u);
    // At most three characters; the blank and a later "@" draw nothing.
    FONT::DrawString(&f, "a @bcd", 10, 30, 0xFFFFFFFFu, nullptr, 4);
    Scene::End();
    EXPECT_EQ(Triangles(), 2 * 2 + 2 * 2);
}

// Screen text is drawn with culling off: its quads wind counter-clockwise on screen (a mirroring
// scale reverses them), so the default counter-clockwise culling would drop every glyph.
TEST_F(FontDraw, TextIsDrawnWithoutCulling)
{
    Start();
    FONT f;
    Load(f, FontFixtures::Small());
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    FONT::DrawString(&f, "ab", 10, 10, 0xFFFFFFFFu, nullptr, -1);
    const std::uint16_t mirrored[] = {'a', 'b', 0};
    FONT::DrawString16(&f, mirrored, 60.0f, 30.0f, -1.0f, 1.0f, 0xFFFFFFFFu, nullptr, -1);
    Scene::End();
    // The cull mode each draw runs with, from the states set before it (the device starts at CCW).
    std::uint32_t cull = host::kCullCcw;
    int draws = 0;
    const std::string cullState = "setRenderState " + std::to_string(host::kRsCullMode) + " ";
    for (const std::string& l : gfx->log())
        if (l.rfind(cullState, 0) == 0)
            cull = static_cast<std::uint32_t>(std::stoul(l.substr(cullState.size())));
        else if (l.rfind("drawIndexedPrimitive 4 ", 0) == 0)
        {
            ++draws;
            EXPECT_EQ(cull, host::kCullNone) << l;
        }
    EXPECT_GT(draws, 0);
}

TEST_F(FontDraw, ClipOutcodesSkipAndClip)
{
    Start();
    FONT f;
    Load(f, FontFixtures::Small());
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    // Glyph "a" spans x 11..16 from pen 10. A rectangle ending at x 14 clips its right side.
    const std::int16_t clip[4] = {40, 0, 0, 40}; // corners in either order
    const std::int16_t right[4] = {0, 0, 14, 40};
    EXPECT_EQ(FONT::DrawString(&f, "a", 10, 10, 0xFFFFFFFFu, right, -1), 2u);
    // Entirely left of the rectangle: skipped, outcode 1.
    const std::int16_t far[4] = {100, 0, 200, 40};
    EXPECT_EQ(FONT::DrawString(&f, "a", 10, 10, 0xFFFFFFFFu, far, -1), 1u);
    EXPECT_EQ(FONT::DrawString(&f, "a", 10, 10, 0xFFFFFFFFu, clip, -1), 0u);
    Scene::End();
    EXPECT_EQ(Triangles(), 4); // the clipped glyph and the one inside
}

TEST_F(FontDraw, UnloadedFontDrawsNothing)
{
    Start();
    FONT f;
    Load(f, FontFixtures::Small());
    FONT::OnResourceUnloaded(&f);
    bytes_.assign(bytes_.size(), 0xEE); // the released data
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    EXPECT_EQ(FONT::DrawString(&f, "abc", 0, 0, 0xFFFFFFFFu, nullptr, -1), 0u);
    Scene::End();
    EXPECT_EQ(Triangles(), 0);
    // A remount loads it again with its layer.
    bytes_ = FontFixtures::Bytes(FontFixtures::Small());
    EXPECT_TRUE(FONT::OnResourceLoaded(&f, bytes_.data(), static_cast<std::uint32_t>(bytes_.size())));
    EXPECT_EQ(f.layerCount, 1);
    FONT::Unload(&f);
}

namespace
{

// A quad as DrawString lays it out: screen corners and page pixels.
struct GlyphQuad
{
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

// The quads of an unclipped string of the small fixture font: glyph k of its list is 5 x 7 at
// (8k, 0) with offsets (1, 2) and advance 6, "s" advances 4 (also the blank's advance), lines are 12.
std::vector<GlyphQuad> SmallLayout(const std::vector<std::uint16_t>& text, float x, float y, float xs,
                                   float ys)
{
    const std::uint16_t codes[] = {'@', 'a', 'b', 'c', 'd', 's', 0x100};
    std::vector<GlyphQuad> out;
    float penX = x, penY = y;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const std::uint16_t c = text[i];
        if (c == '\n')
        {
            penX = x;
            penY += 12 * ys;
            continue;
        }
        if (c == ' ' || (c == '@' && i > 0))
        {
            penX += 4 * xs;
            continue;
        }
        const int k = static_cast<int>(std::find(std::begin(codes), std::end(codes), c) - std::begin(codes));
        const float x0 = penX + xs, y0 = penY + 2 * ys;
        out.push_back({x0, y0, x0 + 5 * xs, y0 + 7 * ys, 8.0f * k, 0, 8.0f * k + 6, 8});
        penX += (c == 's' ? 4 : 6) * xs;
    }
    return out;
}

} // namespace

namespace
{

// The quads DrawString writes are those the scene's quad builder makes of the same corners: the
// same draws from the same buffers, and the same vertex and index bytes.
class FontQuads : public FontDraw
{
protected:
    void Run(bool shaders)
    {
        Start(GfxProfileBuilder::Standard(), shaders);
        FONT f;
        Load(f, FontFixtures::Small());
        const std::int16_t right[4] = {0, 0, 14, 40};
        const std::vector<std::uint16_t> wide = {'a', 0x100, 'b'};
        // What each string is drawn as: the string's calls, then the same quads by hand.
        const auto strings = [&]
        {
            FONT::DrawString(&f, "ab\ncd@ s", 10, 10, 0xFF336699u, nullptr, -1);
            FONT::DrawString(&f, "dcba", 3, 40, 0x80FFFFFFu, nullptr, 3);
            FONT::DrawString(&f, "a", 10, 10, 0xFFFFFFFFu, right, -1);
            const std::uint16_t w[] = {'a', 0x100, 'b', 0};
            FONT::DrawString16(&f, w, 5.5f, 60.25f, 2.0f, 1.5f, 0xFF00FF00u, nullptr, -1);
            FONT::DrawString16(&f, w, 90.0f, 80.0f, -1.0f, 1.0f, 0xFF0000FFu, nullptr, -1);
        };
        const auto byHand = [&]
        {
            struct Case
            {
                std::vector<GlyphQuad> quads;
                std::uint32_t colour;
            };
            const std::vector<Case> cases = {
                {SmallLayout({'a', 'b', '\n', 'c', 'd', '@', ' ', 's'}, 10, 10, 1, 1), 0xFF336699u},
                {SmallLayout({'d', 'c', 'b'}, 3, 40, 1, 1), 0x80FFFFFFu},
                {{{11, 12, 14, 19, 8, 0, 12, 8}}, 0xFFFFFFFFu}, // the right two pixels cut off
                {SmallLayout(wide, 5.5f, 60.25f, 2.0f, 1.5f), 0xFF00FF00u},
                {SmallLayout(wide, 90.0f, 80.0f, -1.0f, 1.0f), 0xFF0000FFu},
            };
            const auto tc = [](float pixels, int side)
            {
                return static_cast<std::uint32_t>(static_cast<std::uint16_t>(
                    static_cast<std::int32_t>((pixels * 4096.0f - 2048.0f) / static_cast<float>(side))));
            };
            for (const Case& c : cases)
            {
                PrimitiveBuilder b;
                Scene::BeginPrimitive(b, kEnginePosition | kEngineColour | kEnginePackedTexCoords);
                for (const GlyphQuad& q : c.quads)
                {
                    EngineVertex v[4] = {};
                    const float xs[4] = {q.x0, q.x1 + 0.5f, q.x1 + 0.5f, q.x0};
                    const float ys[4] = {q.y0, q.y0, q.y1 + 0.5f, q.y1 + 0.5f};
                    const float us[4] = {q.u0, q.u1, q.u1, q.u0};
                    const float vs[4] = {q.v0, q.v0, q.v1, q.v1};
                    for (int k = 0; k < 4; ++k)
                    {
                        v[k].x = xs[k];
                        v[k].y = ys[k];
                        v[k].colour = c.colour;
                        const std::uint32_t packed = tc(us[k], 128) | tc(vs[k], 64) << 16;
                        std::memcpy(&v[k].u, &packed, 4);
                    }
                    Scene::DrawQuadCorners(v[0], b, v[1], v[2], v[3]);
                }
                Scene::CommitVertices();
                Scene::AddDrawRecordScreen(f.currentMaterial, b.primitive, kRecordNoCull);
            }
        };
        // One frame of each, each starting from buffers of a known filler.
        struct Frame
        {
            std::vector<std::string> log;
            std::vector<std::vector<std::uint8_t>> buffers;
        };
        const auto frame = [&](const auto& draw)
        {
            for (host::NullGfxVertexBuffer* vb : gfx->liveVertexBuffers)
                std::fill(vb->bytes().begin(), vb->bytes().end(), 0xCD);
            for (host::NullGfxIndexBuffer* ib : gfx->liveIndexBuffers)
                std::fill(ib->bytes().begin(), ib->bytes().end(), 0xCD);
            gfx->clearLog();
            EXPECT_TRUE(Scene::Begin());
            FullScreen();
            draw();
            Scene::End();
            Frame out;
            out.log = gfx->log();
            for (host::NullGfxVertexBuffer* vb : gfx->liveVertexBuffers)
                out.buffers.push_back(vb->bytes());
            for (host::NullGfxIndexBuffer* ib : gfx->liveIndexBuffers)
                out.buffers.push_back(ib->bytes());
            return out;
        };
        frame(strings); // the pools exist from here on
        const Frame drawn = frame(strings);
        const Frame made = frame(byHand);
        EXPECT_EQ(drawn.log, made.log);
        ASSERT_EQ(drawn.buffers.size(), made.buffers.size());
        for (std::size_t i = 0; i < drawn.buffers.size(); ++i)
            EXPECT_TRUE(drawn.buffers[i] == made.buffers[i]) << "buffer " << i;
        EXPECT_EQ(Triangles(), 2 * (5 + 3 + 1 + 3 + 3));
        FONT::Unload(&f);
    }
};

} // namespace

// Float texture coordinates (24-byte vertices), and the programs' packed ones (20 bytes).
TEST_F(FontQuads, FloatCoordinatesMatchTheQuadBuilder)
{
    Run(false);
}

TEST_F(FontQuads, PackedCoordinatesMatchTheQuadBuilder)
{
    Run(true);
}
