// The quad operations: corners through the matrix, texture coordinates in 1/4096, halved colours,
// refused sizes, and the floats' colour.
#include "HudFixture.h"

#include "Common/Colour.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(HudDraw, CornersCoordinatesAndColour)
{
    // The manager is not initialised, since the drawing calls need only the quad observer that the
    // fixture installs in either case.
    HudFixture hud(false);
    HudMaterial m;
    Matrix44 scale = Matrix44_Identity();
    scale.m[0][0] = 2.0f;
    scale.m[1][1] = 0.5f;
    const Matrix44 matrix = HudTranslate(scale, 10.0f, 20.0f);
    HudDrawQuad(m, matrix, 1.0f, 2.0f, 3.0f, 4.0f, 100.0f, 50.0f, 1.0f, 0.0f, 0.0f, 1.0f, 255, 200, 3, 77);
    ASSERT_EQ(hud.quads.size(), 1u);
    const HudQuad& q = hud.quads[0];
    // (x + ox, y + oy) = (4, 6), translated by (10, 20), then scaled by (2, 0.5).
    const float xs[4] = {28.0f, 28.0f, 228.0f, 228.0f};
    const float ys[4] = {13.0f, 38.0f, 38.0f, 13.0f};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_FLOAT_EQ(q.x[k], xs[k]) << k;
        EXPECT_FLOAT_EQ(q.y[k], ys[k]) << k;
    }
    const std::uint32_t us[4] = {4096, 4096, 0, 0};
    const std::uint32_t vs[4] = {0, 4096, 4096, 0};
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(q.u[k], us[k]);
        EXPECT_EQ(q.v[k], vs[k]);
    }
    // From the top byte down: alpha 77 is 0x4D, then 3 / 2 = 1, 200 / 2 = 0x64 and 255 / 2 = 0x7F.
    EXPECT_EQ(q.colour, 0x4D01647Fu) << "colour halved, alpha kept";
    EXPECT_FLOAT_EQ(q.depth, -1.0f);
}

TEST(HudDraw, RefusedSizesAndClampedCoordinates)
{
    HudFixture hud(false);
    HudMaterial m;
    const Matrix44 id = Matrix44_Identity();
    // Not a number fails every ordered comparison, so the size check has to refuse it as well as
    // zero and negative sizes.
    const float sizes[][2] = {{0, 10}, {10, 0}, {-1, 10}, {10, std::nanf("")}};
    for (const auto& s : sizes)
        HudDrawQuad(m, id, 0, 0, 0, 0, s[0], s[1], 0, 0, 1, 1, 255, 255, 255, 255);
    EXPECT_TRUE(hud.quads.empty());
    HudDrawQuadZ(m, id, 0, 0, 0, 0, 1, 1, -0.5f, 17.0f, std::nanf(""), 2.0f, 0, 0, 0, 0, 0.25f);
    ASSERT_EQ(hud.quads.size(), 1u);
    // -0.5 and not a number become 0, 17 * 4096 = 69632 stops at the 16-bit limit of 65535, and
    // 2.0 gives 8192.
    EXPECT_EQ(hud.quads[0].u[0], 0u);
    EXPECT_EQ(hud.quads[0].v[0], 65535u);
    EXPECT_EQ(hud.quads[0].u[2], 0u);
    EXPECT_EQ(hud.quads[0].v[1], 8192u);
    EXPECT_FLOAT_EQ(hud.quads[0].depth, 0.25f);
}

TEST(HudDraw, FloatColoursPackAsTheRendererDoes)
{
    HudFixture hud(false);
    HudMaterial m;
    HudDrawQuadF(Matrix44_Identity(), m, 0, 0, 0, 0, 4, 4, 0, 0, 1, 1, 2.0f, 1.0f, 0.5f, 1.0f);
    ASSERT_EQ(hud.quads.size(), 1u);
    EXPECT_EQ(hud.quads[0].colour, PackColour(2.0f, 1.0f, 0.5f, 1.0f));
    EXPECT_EQ(HudByte(std::nanf("")), 0);
    EXPECT_EQ(HudByte(300.0f), 255);
    // The value is far beyond an int, where a plain cast would be undefined, so the result stops
    // at the largest int.
    EXPECT_EQ(HudTrunc(1e20f), 2147483647);
}

TEST(HudDraw, SoundsAreRaisedAsEvents)
{
    HudFixture hud(false);
    HudPlaySound(7, 3);
    ASSERT_EQ(hud.sounds.size(), 1u);
    EXPECT_EQ(hud.sounds[0].first, 7u);
    EXPECT_EQ(hud.sounds[0].second, 3);
}
