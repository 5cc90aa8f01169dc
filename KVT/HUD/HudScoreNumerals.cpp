/*
 * Shows a team's score as three digits that bounce before changing. OnScore stores the new value
 * and sets a delay, Update counts the delay down, runs the bounce and then writes the shared
 * displayed score, and Render reads that score. Cut-scenes and mode changes can restart the delay,
 * and some bar states suppress bounces. Timing counts Update calls.
 */
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudKinds.h"

#include <cmath>
#include <cstdio>

std::int32_t g_hudDisplayedScore[2] = {};

namespace
{

constexpr float kTwoPi = 6.28318531f;
// Scales size and spacing together: digits are 54.4 wide and 37.4 apart, so their quads overlap.
constexpr float kDigitScale = 0.85f;

} // namespace

HudScoreNumerals::HudScoreNumerals(std::uint32_t mask, float px, float py, std::int32_t teamIndex)
    : HudElement(mask, px, py), team(teamIndex == 1 ? 1 : 0)
{
}

void HudScoreNumerals::Subscribe()
{
    for (int i = 0; i < 10; ++i)
    {
        char name[40];
        std::snprintf(name, sizeof name, "KVT_GUI_Numerals%d_execversion", i);
        HudRegisterMaterial(digits[i], name, 53, "HUD\\HudElement");
    }
    Router::Subscribe<ScoreEvent>(this, &HudScoreNumerals::OnScore);
    Router::Subscribe<TeamControlEvent>(this, &HudScoreNumerals::OnReset);
    Router::Subscribe<CutSceneEvent>(this, &HudScoreNumerals::OnCutscene);
    Router::Subscribe<HudCueEvent>(this, &HudScoreNumerals::OnMode);
    Router::Subscribe<BarChangeEvent>(this, &HudScoreNumerals::OnProgress);
}

void HudScoreNumerals::Unsubscribe()
{
    for (HudMaterial& m : digits)
        HudReleaseMaterial(m);
    Router::UnsubscribeObjectFromAll(this);
}

// Leaves the displayed score alone; a TeamControlEvent with reset set is what zeroes it.
void HudScoreNumerals::OnMatchStart()
{
    delay = 0;
    pendingScore = -1;
    bounceOffset = 0.0f;
    bounceTimer = -1.0f;
    hudMode = -1;
    suppressed = 0;
}

void HudScoreNumerals::OnScore(ScoreEvent* e)
{
    if (e->team != team)
        return;
    const std::int32_t score = team == 0 ? e->score0 : e->score1;
    if (g_hudDisplayedScore[team] != score)
    {
        pendingScore = score;
        // Also restarts the wait when another score arrives early, and the newer value replaces
        // the pending one.
        delay = 144;
    }
}

void HudScoreNumerals::OnReset(TeamControlEvent* e)
{
    if (!e->reset)
        return;
    g_hudDisplayedScore[team] = 0;
    // 0 does not start a bounce, and one already running ends by writing 0 instead of an older
    // score.
    pendingScore = 0;
}

void HudScoreNumerals::OnCutscene(CutSceneEvent* e)
{
    // While suppressed the delay is dropped rather than restarted.
    if (e->state == 0 || e->state == 1)
        delay = suppressed ? 0 : 144;
}

void HudScoreNumerals::OnMode(HudCueEvent* e)
{
    const auto mode = static_cast<std::int32_t>(e->mode);
    if (hudMode == 1 && (mode == 0 || mode == 2))
        delay = suppressed ? 0 : 144;
    hudMode = mode;
}

void HudScoreNumerals::OnProgress(BarChangeEvent* e)
{
    suppressed = e->release >= 1 && e->release <= 3 ? 1 : 0;
    // Cancels a running bounce but keeps pendingScore, so Update starts a new bounce once
    // suppression ends.
    if (suppressed)
        bounceTimer = -1.0f;
}

void HudScoreNumerals::Update(RenderViewSet*, const std::uint64_t*)
{
    // Tests the delay from before the decrement, so a delay of 1 still holds the bounce for this
    // update.
    const std::int32_t before = delay;
    delay -= 1;
    if (before < 1 && bounceTimer > -1.0f)
    {
        // One full sine swing: -12 at timer 6 and +12 at timer 2. The timer passes through 8 to 0,
        // so the bounce takes nine updates.
        bounceOffset = std::sin((1.0f - bounceTimer / 8.0f) * kTwoPi) * -12.0f;
        bounceTimer -= 1.0f;
        if (bounceTimer < 0.0f)
        {
            bounceTimer = -1.0f;
            bounceOffset = 0.0f;
            // The new number appears only here, when the digits are back at rest.
            g_hudDisplayedScore[team] = pendingScore;
            pendingScore = -1;
            if (!suppressed)
                HudPlaySound(2, -1);
        }
    }
    // A delay of 144 reaches 0 after 144 updates; the next one takes it to -1, and the bounce is
    // armed here.
    if (delay < 0)
    {
        delay = 0;
        // A bounce starts once; the running one finishes before the score changes.
        if (pendingScore > 0 && bounceTimer == -1.0f && !suppressed)
            bounceTimer = 8.0f;
    }
}

void HudScoreNumerals::Render(const RenderView*, const std::uint64_t*, const Matrix44& matrix)
{
    std::int32_t score = g_hudDisplayedScore[team];
    // A negative score shows 000: "%03d" would give a '-', which names no digit.
    score = score < 0 ? 0 : (score > 999 ? 999 : score);
    // 407 splits into 4, 0 and 7. The clamp above keeps each index within 0 to 9.
    const int d[3] = {score / 100, score / 10 % 10, score % 10};
    const float size = 64.0f * kDigitScale;
    for (int k = 0; k < 3; ++k)
        HudDrawElementQuad(*this, digits[d[k]], matrix, static_cast<float>(k) * 44.0f * kDigitScale,
                           bounceOffset, size, size, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, alpha);
}
