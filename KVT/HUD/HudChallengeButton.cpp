/*
 * Draws one challenge button whose texture shows its state, with a short pulse on a change of
 * state and a looping flash while the progress event names it as current. OnProgress only sets the
 * target state and starts the timers; Update runs them down and moves targetState into shownState
 * when the pulse ends, and Render draws what Update left. A timer of -1 is idle. The materials
 * exist between Subscribe and Unsubscribe, which the subscribed flag pairs up.
 */
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudKinds.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr float kPi = 3.14159265f;
// Indexed by state number, so the order must match the states 0..3 that OnProgress accepts.
const char* const kStateTextures[4] = {"challenge_button_empty", "challenge_button_red",
                                       "challenge_button_yellow", "challenge_button_green"};

} // namespace

HudChallengeButton::HudChallengeButton(std::uint32_t mask, float px, float py, std::int32_t buttonIndex)
    : HudElement(mask, px, py), index(buttonIndex)
{
}

void HudChallengeButton::Subscribe()
{
    if (subscribed)
        return;
    subscribed = 1;
    for (int i = 0; i < 4; ++i)
        HudRegisterMaterial(states[i], kStateTextures[i], 50, "HUD\\HudElement");
    for (int i = 0; i < 20; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "flash%04d", i + 1);
        HudRegisterMaterial(flashes[i], name, 54, "HUD\\HudElement");
    }
    Router::Subscribe<ChallengeStartEvent>(this, &HudChallengeButton::OnChallengeStart);
    Router::Subscribe<ChallengeProgressEvent>(this, &HudChallengeButton::OnProgress);
}

void HudChallengeButton::Unsubscribe()
{
    if (!subscribed)
        return;
    subscribed = 0;
    for (HudMaterial& m : states)
        HudReleaseMaterial(m);
    for (HudMaterial& m : flashes)
        HudReleaseMaterial(m);
    Router::UnsubscribeObjectFromAll(this);
}

void HudChallengeButton::OnChallengeStart(ChallengeStartEvent*)
{
    targetState = shownState = 0;
    // No state equals -1, so the next report for this button starts a pulse even when its state is
    // 0.
    pulseBase = -1;
}

void HudChallengeButton::OnProgress(ChallengeProgressEvent* e)
{
    const std::uint32_t button = e->values[0];
    const std::uint32_t state = e->values[1];
    const std::uint32_t current = e->values[2];
    // Drops the whole event, so the flash is left as it was too.
    if (state > 3)
        return;
    if (button == static_cast<std::uint32_t>(index))
    {
        targetState = static_cast<std::int32_t>(state);
        // The pulse remembers the state it goes to, so a repeat of that state does not restart it.
        if (targetState != pulseBase)
        {
            pulseBase = targetState;
            pulseTimer = 250.0f;
        }
    }
    // Tested on every accepted event, including those about another button, so the flash stops as
    // soon as a different button is current. It looks at the shown state, which lags the target
    // until the pulse ends.
    if (shownState == 0 && current == static_cast<std::uint32_t>(index))
        flashTimer = 500.0f;
    else
    {
        flashTimer = -1.0f;
        flashFrame = -1;
    }
}

void HudChallengeButton::OnMatchStart()
{
    flashTimer = pulseTimer = -1.0f;
    flashFrame = -1;
    pulseScale = 1.0f;
    lastTime = 0;
    brightness = 1.0f;
    targetState = shownState = 0;
    pulseBase = -1;
}

void HudChallengeButton::Update(RenderViewSet*, const std::uint64_t* time)
{
    const std::uint64_t now = *time;
    const float dt = static_cast<float>(HudStep(now, lastTime));
    if (flashTimer > -1.0f)
    {
        // 500 left gives frame 0, 250 gives frame 10, and exactly 0 gives 20, which the clamp
        // brings back to 19.
        const int frame = HudTrunc((1.0f - flashTimer / 500.0f) * 20.0f);
        flashFrame = frame < 0 ? 0 : (frame > 19 ? 19 : frame);
        flashTimer -= dt;
        if (flashTimer < 0.0f)
        {
            flashTimer = 500.0f;
            flashFrame = 0;
        }
    }
    if (pulseTimer > -1.0f)
    {
        // The exact comparison works because OnProgress stores 250 and the timer is lowered only
        // after this test, so the sound belongs to the start of the pulse.
        if (pulseTimer == 250.0f && targetState > 0)
            HudPlaySound(7, targetState);
        // Half a sine wave: scale 1 at the start, 1.75 with 125 left, and back to 1 at the end.
        pulseScale = std::fabs(std::sin((1.0f - pulseTimer / 250.0f) * kPi)) * 0.75f + 1.0f;
        brightness = 2.0f;
        pulseTimer -= dt;
        if (pulseTimer < 0.0f)
        {
            pulseTimer = -1.0f;
            pulseScale = 1.0f;
            shownState = targetState;
            brightness = 1.0f;
        }
    }
    lastTime = now;
}

void HudChallengeButton::Render(const RenderView*, const std::uint64_t*, const Matrix44& matrix)
{
    const float s = pulseScale * 64.0f;
    const int state = shownState < 0 || shownState > 3 ? 0 : shownState;
    // An offset of minus half the size keeps the button centred on (x, y) as it grows: -32 at
    // scale 1, -56 at 1.75.
    HudDrawQuadF(matrix, states[state], x, y, -s / 2.0f, -s / 2.0f, s, s, 0.0f, 0.0f, 1.0f, 1.0f, brightness,
                 brightness, brightness, 1.0f);
    if (flashFrame >= 0 && flashFrame < 20)
        HudDrawQuad(flashes[flashFrame], matrix, x, y, -8.0f, -8.0f, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f,
                    255, 255, 255, 255);
}
