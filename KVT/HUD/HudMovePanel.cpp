/*
 * Shows which of a team's four moves are available and animates each gain and loss. BarFillEvent
 * masks start timers in the slots, Update runs them in sequence (wait, bounce, frame animation),
 * and Render draws the buttons and effects from the result. Cut-scenes and mode changes set a
 * delay shared by the slots, which freezes their timers. Cut-scenes also set g_hudBlocked, which
 * HudManager reads when a pause event arrives.
 */
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudKinds.h"
#include "HUD/HudManager.h"

#include <cmath>
#include <cstdio>

namespace
{

constexpr float kTwoPi = 6.28318531f;
// The display record of the move slots: four bytes per team from byte 10.
constexpr int kSlotBytesAt = 10;
// Two teams of four bytes from byte 10 end exactly at 18, so the last byte read is 17.
constexpr int kSlotRecordBytes = 18;
// The order matters: entry i is slot i at rest and entry 4 + i is the same slot while bouncing.
const char* const kButtonTextures[8] = {"dodge_button_active",       "ramball_button_active",
                                        "specialmove_button_active", "specialteammove_buton_active",
                                        "sto_buttons_empty1",        "sto_buttons_empty",
                                        "sto_buttons_empty2",        "l2r2_button_empty3"};

} // namespace

// A value other than 1 becomes 0, so team can index the two-team event data.
HudMovePanel::HudMovePanel(std::uint32_t mask, float px, float py, std::int32_t teamIndex)
    : HudElement(mask, px, py), team(teamIndex == 1 ? 1 : 0)
{
}

void HudMovePanel::Subscribe()
{
    for (int i = 0; i < 8; ++i)
        HudRegisterMaterial(buttons[i], kButtonTextures[i], 51, "HUD\\HudElement");
    for (int i = 0; i < 40; ++i)
    {
        char name[16];
        // Gives burst0001 to burst0020, then flash0001 to flash0020: i = 27 is flash0008.
        std::snprintf(name, sizeof name, i < 20 ? "burst%04d" : "flash%04d", i % 20 + 1);
        HudRegisterMaterial(frames[i], name, 55, "HUD\\HudElement");
    }
    Router::Subscribe<BarFillEvent>(this, &HudMovePanel::OnBars);
    Router::Subscribe<HudButtonEvent>(this, &HudMovePanel::OnSlots);
    Router::Subscribe<CutSceneEvent>(this, &HudMovePanel::OnCutscene);
    Router::Subscribe<HudCueEvent>(this, &HudMovePanel::OnMode);
}

void HudMovePanel::Unsubscribe()
{
    for (HudMaterial& m : buttons)
        HudReleaseMaterial(m);
    for (HudMaterial& m : frames)
        HudReleaseMaterial(m);
    Router::UnsubscribeObjectFromAll(this);
}

// Clears state but keeps materials and event registrations. soundPlayed is 1 because no bounce is
// waiting for its sound.
void HudMovePanel::Reset()
{
    availableMask = 0;
    alpha = 255;
    delay = 0;
    hudMode = -1;
    soundPlayed = 1;
    for (Slot& s : slots)
        s = Slot{};
}

// Acts on changes alone: a repeated mask leaves running animations untouched.
void HudMovePanel::OnBars(BarFillEvent* e)
{
    const std::uint32_t flags = e->masks[team];
    for (int i = 0; i < 4; ++i)
    {
        const std::uint32_t bit = 1u << i;
        Slot& s = slots[i];
        if ((flags & bit) && !(availableMask & bit) && s.bounceTimer == -1.0f)
        {
            // A gained move stays hidden for 2000 ms, bounces for 500 ms and then plays the flash
            // frames for 1000 ms, about 3.5 s in all.
            s.waitTimer = 2000.0f;
            s.bounceTimer = 500.0f;
            s.bounceOffset = 0.0f;
            s.animKind = 1;
            s.animTimer = 1000.0f;
            s.animFrame = -1;
            s.flashTimer = -1.0f;
            soundPlayed = 0;
            availableMask |= bit;
        }
        else if (!(flags & bit) && (availableMask & bit))
        {
            // Ending the bounce at once also lets the frame animation start, since that waits for
            // bounceTimer to be -1.
            s.waitTimer = s.bounceTimer = -1.0f;
            s.bounceOffset = 0.0f;
            s.animKind = 0;
            // flashTimer keeps the lost button visible for the same 1000 ms as the burst frames
            // drawn over it.
            s.animTimer = s.flashTimer = 1000.0f;
            s.animFrame = -1;
            availableMask &= ~bit;
        }
    }
}

void HudMovePanel::OnSlots(HudButtonEvent* e)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(e);
    static_assert(kSlotBytesAt + 8 <= kSlotRecordBytes);
    // For team 1, slot 2 is byte 10 + 4 + 2 = 16.
    for (int i = 0; i < 4; ++i)
        slots[i].dimmed = bytes[kSlotBytesAt + 4 * team + i];
}

// State 0 blocks and state 1 unblocks, both restarting the delay; other states are ignored.
void HudMovePanel::OnCutscene(CutSceneEvent* e)
{
    if (e->state == 0)
    {
        delay = 72;
        g_hudBlocked = 1;
    }
    else if (e->state == 1)
    {
        delay = 72;
        g_hudBlocked = 0;
    }
}

void HudMovePanel::OnMode(HudCueEvent* e)
{
    const auto mode = static_cast<std::int32_t>(e->mode);
    // Compares with the previous mode, so hudMode may be overwritten only afterwards.
    if (hudMode == 1 && (mode == 0 || mode == 2))
        delay = 72;
    hudMode = mode;
}

void HudMovePanel::Update(RenderViewSet*, const std::uint64_t* time)
{
    const std::uint64_t now = *time;
    for (Slot& s : slots)
    {
        delay -= 1;
        if (delay < 0)
            delay = 0;
        if (delay > 0)
        {
            // Keeps the clock current during the hold, so the first step afterwards does not
            // include it.
            s.lastTime = now;
            continue;
        }
        const std::int32_t step = HudStep(now, s.lastTime);
        // Long gaps, such as the first update with lastTime 0 or a spell of being hidden, are
        // dropped, so the animation resumes where it was.
        if (step > 100)
        {
            s.lastTime = now;
            continue;
        }
        const float dt = static_cast<float>(step);
        if (s.waitTimer > -1.0f)
        {
            s.waitTimer -= dt;
            if (s.waitTimer < 0.0f)
                s.waitTimer = -1.0f;
        }
        // Tested after the wait has been advanced, so the bounce starts in the same update in
        // which the wait ends.
        if (s.waitTimer == -1.0f && s.bounceTimer > -1.0f)
        {
            if (!soundPlayed)
            {
                HudPlaySound(4, -1);
                soundPlayed = 1;
            }
            const float f = s.bounceTimer / 500.0f;
            // Four swings that shrink with f squared: the offset is -20 at the start and, at 250
            // ms left, -20 * 0.25 * cos(4 pi) = -5.
            s.bounceOffset = -20.0f * f * f * std::cos((1.0f - f) * 4.0f * kTwoPi);
            s.bounceTimer -= dt;
            if (s.bounceTimer < 0.0f)
            {
                s.bounceTimer = -1.0f;
                s.bounceOffset = 0.0f;
            }
            s.bouncing = 1;
        }
        else
            s.bouncing = 0;
        if (s.animTimer > -1.0f && s.bounceTimer == -1.0f)
        {
            const int frame = HudTrunc((1.0f - s.animTimer / 1000.0f) * 20.0f);
            // With 500 ms left the frame is 10. At exactly 0 ms left the formula gives 20, which
            // the clamp brings back to 19.
            s.animFrame = frame < 0 ? 0 : (frame > 19 ? 19 : frame);
            s.animTimer -= dt;
            if (s.animTimer < 0.0f)
            {
                s.animTimer = -1.0f;
                s.animFrame = -1;
            }
        }
        if (s.flashTimer > -1.0f)
        {
            s.flashTimer -= dt;
            if (s.flashTimer < 0.0f)
                s.flashTimer = -1.0f;
        }
        s.lastTime = now;
    }
}

void HudMovePanel::Render(const RenderView*, const std::uint64_t*, const Matrix44& matrix)
{
    // Team 0's buttons run to the right and team 1's to the left, so slot 3 sits at 144 or -144.
    const float step = team == 0 ? 48.0f : -48.0f;
    for (int i = 0; i < 4; ++i)
    {
        const Slot& s = slots[i];
        const int cap = s.dimmed ? 128 : 255;
        const int a = alpha < cap ? alpha : cap;
        // A move still waiting for its bounce is not drawn, although its bit is already set.
        const bool shown = ((availableMask >> i) & 1u) && s.waitTimer == -1.0f;
        if (shown || s.flashTimer > -1.0f)
            HudDrawQuad(buttons[s.bouncing ? 4 + i : i], matrix, x, y, static_cast<float>(i) * step,
                        s.bounceOffset, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, a);
        if (s.animFrame >= 0 && s.animFrame < 20)
        {
            const int kind = s.animKind == 1 ? 1 : 0;
            const HudMaterial& m = frames[kind * 20 + s.animFrame];
            if (kind == 0)
                HudDrawQuad(m, matrix, x, y, static_cast<float>(i) * step - 40.0f, -44.0f, 128.0f, 128.0f,
                            0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, a);
            else
                HudDrawQuad(m, matrix, x, y, static_cast<float>(i) * step - 12.0f, -12.0f, 64.0f, 64.0f, 0.0f,
                            0.0f, 1.0f, 1.0f, 255, 255, 255, a);
        }
    }
}
