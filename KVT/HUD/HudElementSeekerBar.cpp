/*
 * Event handlers here only store numbers, and Render turns them into animation and quads, so
 * nothing moves between renders. Subscribe registers the materials apart from the shield, which
 * Reset loads; a complete bar therefore needs both calls before it is drawn. Reset zeroes the
 * clocks, and Render reads a zero as "not started" and takes its own time as the start. From then
 * on one intro progress p, from 0 to 1, picks which parts are drawn and how far each has come.
 */
#include "HUD/HudElementSeekerBar.h"

#include "Common/Random.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudServices.h"
#include "Platform/TextureManager.h"
#include "Resource/ResourceManager.h"

#include <cmath>
#include <cstdio>

float g_hudSeekerDepthOffset = 1.7f;

namespace
{

constexpr const char* kBarSource = "HUD\\HudElementSeekerBar";
constexpr std::uint32_t kPlainUser = 0x46578395;

// NaN and infinities become 0, so a bad event value cannot spread into the sizes and positions
// computed from it.
float Finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

// Alpha is twice the clamped brightness, capped at 255, over a fixed mid grey: 0.75 gives inner 96
// and alpha 192, while 1.0 gives 128 and alpha 255.
std::uint32_t GlowColour(float a)
{
    int inner = HudTrunc(128.0f * a);
    inner = inner < 0 ? 0 : (inner > 255 ? 255 : inner);
    const int alpha = 2 * inner > 255 ? 255 : 2 * inner;
    return static_cast<std::uint32_t>(alpha) << 24 | 0x808080u;
}

// Maps 0 to -1 and 32767 to 1, giving sparkles a drift in either direction.
float Signed(int r)
{
    return 2.0f * static_cast<float>(r) / 32767.0f - 1.0f;
}

} // namespace

// Any team index but 1 becomes 0, which keeps team usable as an index into the event's bars. A
// negative duration becomes 0, and Render then treats the intro as finished at once.
HudElementSeekerBar::HudElementSeekerBar(std::uint32_t mask, float px, float py, std::int32_t teamIndex,
                                         std::int32_t durationMs)
    : HudElement(mask, px, py), team(teamIndex == 1 ? 1 : 0), introDuration(durationMs < 0 ? 0 : durationMs)
{
}

void HudElementSeekerBar::Subscribe()
{
    HudRegisterMaterial(glow, "seeker_bar_glow", 52, "HUD\\HudElement");
    HudRegisterMaterial(sparkle, "seeker_bar_sparkle", 52, "HUD\\HudElement");
    for (int i = 0; i < 15; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "star%04d", i + 1);
        HudRegisterMaterial(stars[i], name, 52, kBarSource);
    }
    HudRegisterMaterial(indicator, "seeker_power_indicator", 50, "HUD\\HudElement");
    // The trail is looked up in the team's own category; "hud" must be set again before further
    // materials are registered.
    ResourceManager::SetCategory(team == 0 ? "team1" : "team2");
    HudRegisterMaterial(trail, "KVT_GUI_GlintetBar", 51, "HUD\\HudElement");
    ResourceManager::SetCategory("hud");
    HudRegisterPlainMaterial(plain, 52, kPlainUser, kBarSource);
    HudSetMaterialState(glow, 12, 0xFF000000u, true);
    HudSetMaterialState(sparkle, 12, 0xFF000000u, true);
    for (const HudMaterial& m : stars)
        HudSetMaterialState(m, 12, 0xFF000000u, false);
    HudSetMaterialState(plain, 12, 0xFF000000u, false);
    HudSetMaterialState(indicator, 3, 0xFF000000u, false);
    HudSetMaterialState(trail, 3, 0xFF000000u, false);
    Router::Subscribe<BarFillEvent>(this, &HudElementSeekerBar::OnBars);
    Router::Subscribe<SeekerBarEvent>(this, &HudElementSeekerBar::OnPower);
    Router::Subscribe<GlintetEvent>(this, &HudElementSeekerBar::OnGrab);
    Router::Subscribe<SeekerCueEvent>(this, &HudElementSeekerBar::OnNear);
}

void HudElementSeekerBar::Unsubscribe()
{
    for (HudMaterial* m : {&glow, &sparkle, &indicator, &trail, &plain, &shield})
        HudReleaseMaterial(*m);
    for (HudMaterial& m : stars)
        HudReleaseMaterial(m);
    // The shield was released above, so the flag is cleared to keep the next Reset from releasing
    // it a second time.
    shieldLoaded = 0;
    Router::UnsubscribeObjectFromAll(this);
}

// The bar values, star sizes and flicker state survive a reset; only the intro, the clocks and the
// sparkles start over.
void HudElementSeekerBar::Reset()
{
    introLastTime = 0;
    introElapsed = 0;
    nowTime = 0;
    sparkleCount = 0;
    sparkleSpawnTime = sparkleUpdateTime = 0.0f;
    introRunning = 0;
    hiddenFlag = 1;
    if (shieldLoaded)
        HudReleaseMaterial(shield);
    ResourceManager::SetCategory("hud");
    if (EngineTextureManager::Initialised())
        EngineTextureManager::Set_Context("");
    HudRegisterMaterial(shield, team == 0 ? "teamshield1" : "teamshield2", 53, kBarSource);
    HudSetMaterialState(shield, 3, 0xFF000000u, true);
    shieldLoaded = 1;
}

void HudElementSeekerBar::OnBars(BarFillEvent* e)
{
    const float v = Finite(e->powerBars[team]);
    ballValue = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

void HudElementSeekerBar::OnPower(SeekerBarEvent* e)
{
    // Unlike the ball value, the power is not clamped to 0..1, only made finite.
    if (e->team == static_cast<std::uint32_t>(team))
        powerValue = Finite(e->value);
}

void HudElementSeekerBar::OnGrab(GlintetEvent* e)
{
    if (!e->actor || e->actor->side != team)
        return;
    switch (e->code)
    {
        case 4:
            starTargetSize = 128.0f;
            break;
        case 5:
            starTargetSize = 32.0f;
            break;
        case 18:
            caughtFlicker = 1;
            break;
        case 19:
            caughtFlicker = 0;
            break;
        default:
            break;
    }
}

void HudElementSeekerBar::OnNear(SeekerCueEvent* e)
{
    // A target of 128, set by code 4, outranks these cues: they are ignored until code 5 or a
    // replayed intro changes the target.
    if (!e->actor || e->actor->side != team || starTargetSize == 128.0f)
        return;
    // The sign is dropped, so -0.3 and 0.3 both give 64, while 0.5 itself already gives 32.
    starTargetSize = std::fabs(Finite(e->value)) < 0.5f ? 64.0f : 32.0f;
}

void HudElementSeekerBar::Render(const RenderView*, const std::uint64_t* time, const Matrix44& matrix)
{
    // Returning before the clock means a bar that has not started its intro waits with it. If it
    // had started, the whole gap counts as one step at the next render.
    if (team == 1 && Hud().ChallengeRunning())
        return;
    const std::uint64_t nowMs = *time;
    const auto now = static_cast<std::int32_t>(static_cast<std::uint32_t>(nowMs));
    nowTime = now;

    // Intro clock.
    if (introLastTime == 0)
    {
        introRunning = 1;
        introLastTime = now;
    }
    // The difference is taken in 64 bits so that it cannot overflow, and a clock that runs
    // backwards gives a step of 0.
    const std::int64_t step = static_cast<std::int64_t>(now) - introLastTime;
    const std::int32_t dt = step > 0 ? (step > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(step)) : 0;
    const std::int64_t elapsed = static_cast<std::int64_t>(introElapsed) + dt;
    introElapsed = static_cast<std::int32_t>(elapsed > introDuration ? introDuration : elapsed);
    // A zero duration skips the division and gives 1, the finished bar.
    const float p = introDuration > 0 && introElapsed < introDuration
                        ? static_cast<float>(introElapsed) / static_cast<float>(introDuration)
                        : 1.0f;
    introLastTime = now;
    if (introElapsed >= introDuration)
        introRunning = 0;
    lastProgress = p;

    // Seconds and the sparkles' ageing.
    nowSeconds = static_cast<float>(static_cast<double>(nowMs) * 0.001);
    if (sparkleUpdateTime == 0.0f)
        sparkleUpdateTime = nowSeconds;
    if (sparkleSpawnTime == 0.0f)
        sparkleSpawnTime = nowSeconds;
    const float ds = nowSeconds > sparkleUpdateTime ? nowSeconds - sparkleUpdateTime : 0.0f;
    for (int i = 0; i < sparkleCount;)
    {
        Sparkle& s = sparkles[i];
        s.age += ds;
        if (s.age >= 1.5f)
        {
            // The last sparkle fills the gap and i stays put, so the moved one is aged in this
            // same pass. Order is lost, which the drawing does not need.
            s = sparkles[--sparkleCount];
            continue;
        }
        s.x += s.vx * ds;
        s.y += s.vy * ds;
        ++i;
    }
    sparkleUpdateTime = nowSeconds;

    if (!hiddenFlag)
        g_hudSeekerDepthOffset = 0.0f;
    Matrix44 m = matrix;
    m.m[3][2] += g_hudSeekerDepthOffset;

    // Power column.
    const float length = Finite(powerValue) * 320.0f + 23.0f;
    bool spawned = false;
    if (p >= 0.2f && p < 0.75f)
    {
        const float f = (p - 0.2f) / 0.55f;
        const float top = 343.0f - length * f;
        // The bottom edge stays at 512 and the texture starts at top / 512, so the rising column
        // uncovers its picture instead of stretching it.
        HudDrawQuad(indicator, m, x, y, 0.0f, top, 32.0f, 512.0f - top, 0.0f, top / 512.0f, 1.0f, 1.0f, 255,
                    255, 255, 255);
        // The tip is transformed once and the sparkles keep that result, so they drift on their
        // own and do not follow later changes of the matrix.
        const Vec4 at = Matrix44_TransformPoint(m, x + 13.5f, y + top, -1.0f);
        const float glowFactor = 1.0f - std::fmod(at.y * 173.846f, 0.25f);
        HudDrawRegionQuad(glow, at.x - 32.0f, at.y - 42.665f, at.x + 32.0f, at.y + 42.665f, at.z,
                          GlowColour(glowFactor));
        // Counted in 64 bits: a long gap between renders asks for many, and the list stops at 100.
        const double wanted = std::floor((static_cast<double>(nowSeconds) - sparkleSpawnTime) * 20.0);
        std::int64_t n = wanted > 0.0 ? (wanted < 1.0e9 ? static_cast<std::int64_t>(wanted) : 1000000000) : 0;
        if (n > kSparkles - sparkleCount)
            n = kSparkles - sparkleCount;
        for (std::int64_t k = 0; k < n; ++k)
        {
            Sparkle& s = sparkles[sparkleCount++];
            s.x = at.x;
            s.y = at.y;
            s.age = 0.0f;
            s.vx = Signed(Random_Next()) * 12.0f;
            s.vy = Signed(Random_Next()) * 15.9996f;
            spawned = true;
        }
    }
    else if (p >= 0.75f)
    {
        // Once risen, the column gets the top 11 units of the texture as a cap, and the second
        // quad continues below it with the matching part of the picture.
        const float top = 343.0f - length;
        HudDrawQuad(indicator, m, x, y, 0.0f, top, 32.0f, 11.0f, 0.0f, 0.0f, 1.0f, 11.0f / 512.0f, 255, 255,
                    255, 255);
        HudDrawQuad(indicator, m, x, y, 0.0f, top + 11.0f, 32.0f, 512.0f - (top + 11.0f), 0.0f,
                    (top + 11.0f) / 512.0f, 1.0f, 1.0f, 255, 255, 255, 255);
    }
    // Spawning stops at 0.75, but sparkles already in the list are still drawn until they reach
    // 1.5 seconds. Their alpha falls with age: about 128 at 0.75 seconds.
    if (p >= 0.2f)
        for (int i = 0; i < sparkleCount; ++i)
        {
            const Sparkle& s = sparkles[i];
            HudDrawRegionQuad(sparkle, s.x - 16.0f, s.y - 21.335f, s.x + 16.0f, s.y + 21.335f,
                              g_hudSeekerDepthOffset - 1.0f, GlowColour((1.5f - s.age) * 0.6667f));
        }
    if (spawned)
        sparkleSpawnTime = nowSeconds;

    // Trail and star.
    int w = 2 * flickerTime;
    if (w > 1000)
        w = 2000 - w;
    const int grey = HudTrunc(255.0f * 0.001f * static_cast<float>(w));
    const auto drawTrail = [&](float travel, float yBall, int alpha)
    {
        // The texture span is travel / 512, measured from 368 / 512 = 0.71875, so it grows with
        // the trail's length.
        HudDrawQuad(trail, m, x, y, 8.0f, yBall, 9.0f, travel, 0.71875f, 0.1875f, (368.0f - travel) / 512.0f,
                    0.34375f, 255, 255, 255, alpha);
        if (caughtFlicker)
            HudDrawQuad(plain, m, x, y, 8.0f, yBall, 9.0f, travel, 0.0f, 0.0f, 1.0f, 1.0f, grey, grey, grey,
                        alpha);
    };
    // Each frame lasts 75 ms, so the 15 frames loop in 1125 ms. Team 1 runs 7 frames ahead, which
    // keeps the two stars out of step.
    const int frame = static_cast<int>((nowMs / 75 + 7 * static_cast<std::uint64_t>(team)) % 15);
    if (p >= 0.475f && p < 1.0f)
    {
        const float g = (p - 0.475f) / 0.525f;
        // Cubic ease-out: at g = 0.5, e is 0.875, so a ball value of 0.5 gives a travel of 140 and
        // puts the star at 192.
        const float e = 1.0f - (1.0f - g) * (1.0f - g) * (1.0f - g);
        const float travel = e * ballValue * 320.0f;
        const float yBall = 332.0f - travel;
        drawTrail(travel, yBall, HudTrunc(255.0f * g));
        HudDrawQuad(stars[frame], m, x, y, -20.0f, yBall - 32.0f, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255,
                    255, 255, 255);
        // Holding both sizes at 64 overwrites any target set by events during this phase, so the
        // star enters the finished bar without a jump.
        starSize = starTargetSize = 64.0f;
    }
    else if (p >= 1.0f)
    {
        const float travel = ballValue * 320.0f;
        const float yBall = 332.0f - travel;
        drawTrail(travel, yBall, 255);
        // Closes dt / 120 of the remaining gap: 30 ms takes a star of 64 with target 128 to 80.
        // From 120 ms on it snaps, as a larger fraction would overshoot.
        if (dt < 120)
            starSize += (starTargetSize - starSize) * static_cast<float>(dt) / 120.0f;
        else
            starSize = starTargetSize;
        HudDrawQuad(stars[frame], m, x, y, 12.0f - starSize / 2.0f, yBall - starSize / 2.0f, starSize,
                    starSize, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, 255);
    }

    // Shield.
    if (p >= 0.2f && p < 0.3f)
    {
        const float g = (p - 0.2f) / 0.1f;
        // The size grows from 12 to 64, then settles to 48 around the centre (12, 355), which
        // meets the fixed 48-unit quad drawn from 0.3 on.
        const float s = g < 0.5f ? 12.0f + 104.0f * g : 64.0f - 32.0f * (g - 0.5f);
        const float factor = g < 0.5f ? 2.0f * g : 1.0f;
        HudDrawQuad(shield, m, x, y, 12.0f - s / 2.0f, 355.0f - s / 2.0f, s, s, 0.0f, 0.0f, 1.0f, 1.0f, 255,
                    255, 255, HudTrunc(255.0f * factor));
    }
    else if (p >= 0.3f)
        HudDrawQuad(shield, m, x, y, -12.0f, 331.0f, 48.0f, 48.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255,
                    255);

    // The phase advances after drawing and stands still while the flicker is off, so a later catch
    // resumes where the last one stopped.
    if (caughtFlicker)
        flickerTime = static_cast<std::int32_t>((static_cast<std::int64_t>(flickerTime) + dt) % 1000);
}
