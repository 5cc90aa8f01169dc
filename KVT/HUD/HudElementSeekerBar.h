// HudElementSeekerBar: a team's vertical bar of the small-ball game.
//
// It shows the seeker's power as a rising column with a glow and sparkles at its top, the team's
// progress towards the small ball as a trail with a star on top, and the team's shield at its
// foot. Every reset replays its intro: the shield pops between 0.2 and 0.3 of the intro, the
// column rises from 0.2 to 0.75 and the trail from 0.475 to the end. All animation runs in Render.
#pragma once

#include "HUD/HudDraw.h"
#include "HUD/HudElement.h"

#include <cstdint>

struct BarFillEvent;
struct GlintetEvent;
struct SeekerBarEvent;
struct SeekerCueEvent;

class HudElementSeekerBar final : public HudElement
{
public:
    static constexpr int kSparkles = 100;
    struct Sparkle
    {
        float x, y, vx, vy, age;
    };

    HudElementSeekerBar(std::uint32_t mask, float px, float py, std::int32_t teamIndex,
                        std::int32_t durationMs);

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet*, const std::uint64_t*) override {}
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    const char* KindName() const override { return "HudElementSeekerBar"; }

    // Restarts the intro and reloads the shield.
    void Reset();

    void OnBars(BarFillEvent* e);
    void OnPower(SeekerBarEvent* e);
    void OnGrab(GlintetEvent* e);
    void OnNear(SeekerCueEvent* e);

    std::int32_t team = 0;
    std::int32_t introDuration = 0;
    std::int32_t introElapsed = 0;
    std::int32_t introLastTime = 0;
    std::int32_t nowTime = 0;
    std::uint8_t introRunning = 0;
    std::uint8_t hiddenFlag = 1;
    float ballValue = 0.0f;
    float powerValue = 0.0f;
    float starTargetSize = 64.0f;
    float starSize = 64.0f;
    std::uint8_t caughtFlicker = 0;
    std::int32_t flickerTime = 0;
    Sparkle sparkles[kSparkles] = {};
    int sparkleCount = 0;
    float sparkleSpawnTime = 0.0f;
    float sparkleUpdateTime = 0.0f;
    float nowSeconds = 0.0f;
    std::uint8_t shieldLoaded = 0;
    HudMaterial shield;
    HudMaterial glow, sparkle, indicator, trail, plain;
    HudMaterial stars[15];
    // The intro's p of the last render (tests and tools).
    float lastProgress = 0.0f;
};

// The depth offset of every seeker bar: 1.7 until a bar renders shown, then 0 for the run.
extern float g_hudSeekerDepthOffset;
