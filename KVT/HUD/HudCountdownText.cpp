/*
 * Shows a countdown number that pops in and fades, with a shockwave animation behind the count of
 * 1. OnCountdown sets the text and starts the timers, and Update turns the timers into scale,
 * alpha and frame values. The pop values reach the text's scale and colour in OnCountdown, so the
 * pop advances as further events arrive, while Render reads the shockwave values directly.
 */
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudKinds.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr float kPi = 3.14159265f;

} // namespace

HudCountdownText::HudCountdownText(std::uint32_t mask, float px, float py) : HudText(mask, px, py)
{
    scale = 3.0f;
}

void HudCountdownText::Subscribe()
{
    if (subscribed)
        return;
    subscribed = 1;
    HudText::Subscribe();
    for (int i = 0; i < 19; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "shockwave%04d", i + 1);
        HudRegisterFlatMaterial(shock[i], name, 4);
    }
    Router::Subscribe<ChallengeCountdownEvent>(this, &HudCountdownText::OnCountdown);
}

void HudCountdownText::Unsubscribe()
{
    if (!subscribed)
        return;
    subscribed = 0;
    for (HudMaterial& m : shock)
        HudReleaseMaterial(m);
    Router::UnsubscribeObjectFromAll(this);
    HudText::Unsubscribe();
}

void HudCountdownText::OnCountdown(ChallengeCountdownEvent* e)
{
    const auto n = static_cast<std::int32_t>(e->count);
    if (n >= 1)
    {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", n);
        SetText(std::string_view(digits));
        // Repeated events with the same number must not restart the pop.
        if (n != value)
        {
            popTimer = 1000.0f;
            value = n;
            popScale = popAlpha = 0.0f;
            if (n == 1)
                shockTimer = 1000.0f;
        }
    }
    else
        ClearText();
    scale = popScale;
    // Alpha goes in the top byte. 0x7F is full white here, since the HUD's colour bytes are halved
    // (255 >> 1 = 127).
    colour = static_cast<std::uint32_t>(HudByte(popAlpha * 255.0f)) << 24 | 0x7F7F7Fu;
}

void HudCountdownText::Update(RenderViewSet*, const std::uint64_t* time)
{
    const std::uint64_t now = *time;
    const float dt = static_cast<float>(HudStep(now, lastTime));
    if (popTimer > -1.0f)
    {
        const float f = popTimer / 1000.0f;
        // Alpha rises from 0 to 1 at half time and falls back to 0.
        popAlpha = std::fabs(std::sin((1.0f - f) * kPi));
        // The scale starts at 0, reaches about 2 at half time (0.75 * 2.0954 is close to a quarter
        // turn) and ends near 1.73.
        popScale = std::fabs(std::sin((1.0f - f * f) * 2.0954423f)) * 2.0f;
        popTimer -= dt;
        if (popTimer < 0.0f)
        {
            popTimer = -1.0f;
            // Forgets the number, so the same count can pop again later.
            value = -1;
        }
    }
    if (shockTimer > -1.0f)
    {
        const float g = shockTimer / 1000.0f;
        const int frame = HudTrunc((1.0f - g) * 19.0f);
        shockFrame = frame < 0 ? 0 : (frame > 18 ? 18 : frame);
        // The fade grows as the animation runs: 0 at the start, 0.75 at half time, close to 1 at
        // the end.
        shockFade = 1.0f - g * g;
        shockTimer -= dt;
        if (shockTimer < 0.0f)
        {
            shockTimer = -1.0f;
            shockFrame = -1;
        }
    }
    lastTime = now;
}

void HudCountdownText::Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix)
{
    HudText::Render(view, time, matrix);
    if (shockFrame >= 0 && shockFrame < 19)
        HudDrawElementQuad(*this, shock[shockFrame], matrix, -120.0f, -128.0f, 256.0f, 256.0f, 0.0f, 0.0f,
                           1.0f, 1.0f, 255, 255, 255, HudTrunc(255.0f * shockFade));
}
