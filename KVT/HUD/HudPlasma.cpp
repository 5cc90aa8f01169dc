/*
 * Animates a row of up to four orbs for each team's side. Update steps the frames and brightness
 * of the orbs below level and fades the rest, and Render draws those with a valid frame and some
 * brightness. Everything advances per Update call; the time argument is not used.
 */
#include "Common/Random.h"
#include "HUD/HudKinds.h"

#include <cstdio>

namespace
{

// Indexed by team, then orb. Team 0 fills from x = 158 leftwards and team 1 from 518 rightwards.
const float kOffsets[2][4][2] = {{{158, 56}, {132, 56}, {106, 56}, {80, 56}},
                                 {{518, 56}, {544, 56}, {570, 56}, {596, 56}}};

} // namespace

HudPlasma::HudPlasma(std::uint32_t mask, float px, float py, std::uint8_t teamIndex)
    : HudElement(mask, px, py), team(teamIndex > 1 ? 1 : teamIndex)
{
}

void HudPlasma::Subscribe()
{
    for (int i = 0; i < 18; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "plasma%04d", i + 1);
        HudRegisterMaterial(materials[i], name, 51, "HUD\\HudElement");
    }
}

void HudPlasma::Unsubscribe()
{
    for (HudMaterial& m : materials)
        HudReleaseMaterial(m);
}

void HudPlasma::Reset()
{
    level = 0;
    for (int i = 0; i < 4; ++i)
    {
        frames[i] = -1;
        brightness[i] = 0.0f;
    }
}

void HudPlasma::Update(RenderViewSet*, const std::uint64_t*)
{
    for (int i = 0; i < 4; ++i)
    {
        if (i < level)
        {
            brightness[i] += 0.05f;
            if (brightness[i] > 1.0f)
                brightness[i] = 1.0f;
            // A random first frame keeps orbs lit together from moving in step. Later relighting
            // goes on from the old frame.
            if (frames[i] == -1)
                frames[i] = Random_Next() % 18;
            frames[i] = frames[i] >= 17 ? 0 : frames[i] + 1;
        }
        else
        {
            // The frame is left as it is, so the orb fades out on a still picture.
            brightness[i] -= 0.05f;
            if (brightness[i] < 0.0f)
                brightness[i] = 0.0f;
        }
    }
}

void HudPlasma::Render(const RenderView*, const std::uint64_t*, const Matrix44& matrix)
{
    // Swapping u0 and u1 mirrors the texture for team 1.
    const float u0 = team == 0 ? 0.0f : 1.0f;
    const float u1 = team == 0 ? 1.0f : 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        if (frames[i] < 0 || frames[i] > 17 || !(brightness[i] > 0.0f))
            continue;
        const int a = HudTrunc(255.0f * brightness[i]);
        HudDrawQuad(materials[frames[i]], matrix, x + kOffsets[team][i][0], y + kOffsets[team][i][1], 0.0f,
                    0.0f, 48.0f, 48.0f, u0, 0.0f, u1, 1.0f, 255, 255, 255, a < alphaCap ? a : alphaCap);
    }
}
