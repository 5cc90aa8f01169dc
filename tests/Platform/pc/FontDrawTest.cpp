// Fonts on the null device: the page texture and materials Load makes, and the quads DrawString
// queues.
#include "Platform/pc/SceneFixture.h"

#include "Platform/Font.h"
#include "support/FontFixtures.h"

#include <cstring>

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
