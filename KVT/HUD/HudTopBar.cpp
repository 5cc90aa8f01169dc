/*
 * Turns match events into the state of a two-team top bar and draws it. The event handlers mainly
 * set targets, timers, fades and message choices; Update then moves the bars, picks animation
 * frames and chooses the text, and Render turns the result into quads and passes alpha on to the
 * child elements. A timer at rest holds exactly -1, and handlers test for that value before they
 * start a slide or message. OnProgress raises seekerGameOn, which makes several other handlers
 * return early until ResetFields clears it. String handles live in a global array, so they must be
 * released before they are taken again.
 */
#include "HUD/HudTopBar.h"

#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudServices.h"
#include "VELT/String/CVELT_StringManager.h"

#include <cmath>
#include <cstdio>
#include <string>

std::uint32_t g_hudTopBarStrings[HudTopBar::kStrings] = {};

namespace
{

constexpr float kPi = 3.14159265f;
// Team 0 fills this span from its left end at 130 and team 1 from its right end at 448. After
// kBarFill a value of 1 covers 0.88 * 318 = 279.84 units, so two bars that sum to 1 leave a gap of
// 38.16 between their ends.
constexpr float kBarSpan = 318.0f;
constexpr float kBarFill = 0.88f;

float Clamp01(float v)
{
    return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// Event floats pass through here because a NaN would otherwise reach comparisons and barCurrent,
// which is built on its own last value and would never recover.
float Finite(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

int Min(int a, int b)
{
    return a < b ? a : b;
}

} // namespace

HudTopBar::HudTopBar(std::uint32_t mask, float px, float py) : HudElement(mask, px, py)
{
    // The result of HudNew may be null, so each child is tested before a method is called on it
    // and the bar carries on without the absent ones.
    numerals[0] = HudNew<HudScoreNumerals>(kHudViewFull, 76.0f, 55.0f, 0);
    numerals[1] = HudNew<HudScoreNumerals>(kHudViewFull, 517.0f, 55.0f, 1);
    panels[0] = HudNew<HudMovePanel>(kHudViewFull, 70.0f, 114.0f, 0);
    panels[1] = HudNew<HudMovePanel>(kHudViewFull, 612.0f, 114.0f, 1);
    messageText = HudNew<HudText>(kHudViewSingle, 350.0f, 224.0f);
    if (messageText)
    {
        messageText->SetText(std::string_view("EMPTY"));
        messageText->colour = 0xFF7F7F7F;
    }
    bursts[0] = HudNew<HudIntroBurst>(kHudViewFull, -24.0f, -34.0f);
    bursts[1] = HudNew<HudIntroBurst>(kHudViewFull, -54.0f, -34.0f);
    plasmas[0] = HudNew<HudPlasma>(kHudViewFull, 0.0f, 0.0f, 0);
    plasmas[1] = HudNew<HudPlasma>(kHudViewFull, 0.0f, 0.0f, 1);
}

HudTopBar::~HudTopBar()
{
    for (int i = 0; i < 2; ++i)
    {
        HudDelete(numerals[i]);
        HudDelete(panels[i]);
        HudDelete(bursts[i]);
        HudDelete(plasmas[i]);
    }
    HudDelete(messageText);
}

void HudTopBar::Subscribe()
{
    // A second call returns here, so materials and event handlers are not registered twice.
    // Unsubscribe has the matching guard.
    if (subscribed)
        return;
    subscribed = 1;
    for (int i = 0; i < 2; ++i)
    {
        HudRegisterMaterial(bar[i], "topbar", 52, "HUD\\HudElement");
        HudRegisterMaterial(overlay[i], "topbar_white_alpha", 50, "HUD\\HudElement");
        HudRegisterMaterial(strip[i], "topbar_white_gradient", 50, "HUD\\HudElement");
    }
    HudRegisterMaterial(glow, "glintet_glow", 53, "HUD\\HudElement");
    HudRegisterMaterial(iconLeft, "KVT_GUI_GlintetLeft", 54, "HUD\\HudElement");
    HudRegisterMaterial(iconRight, "KVT_GUI_GlintetRight", 54, "HUD\\HudElement");
    for (int i = 0; i < 19; ++i)
    {
        // The longest name, shockwave0019, takes 13 characters and a terminator, so 16 is enough.
        // Names count from 1 while the array counts from 0.
        char name[16];
        std::snprintf(name, sizeof name, "shockwave%04d", i + 1);
        HudRegisterFlatMaterial(shock[i], name, 5);
    }
    for (int i = 0; i < 20; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof name, "burst%04d", i + 1);
        HudRegisterMaterial(gainBursts[i], name, 55, "HUD\\HudElement");
    }
    Router::Subscribe<BarFillEvent>(this, &HudTopBar::OnBars);
    Router::Subscribe<CutSceneFlagEvent>(this, &HudTopBar::OnPlayStart);
    Router::Subscribe<GoalEvent>(this, &HudTopBar::OnGoal);
    Router::Subscribe<BarChangeEvent>(this, &HudTopBar::OnProgress);
    Router::Subscribe<PassComboEvent>(this, &HudTopBar::OnCombo);
    Router::Subscribe<FeatMetEvent>(this, &HudTopBar::OnFeat);
    Router::Subscribe<ChallengeStartEvent>(this, &HudTopBar::OnChallengeStart);
    Router::Subscribe<ChallengeProgressEvent>(this, &HudTopBar::OnChallengeProgress);
    Router::Subscribe<CutSceneEvent>(this, &HudTopBar::OnCutscene);
    Router::Subscribe<TeamAIControlEvent>(this, &HudTopBar::OnControl);
    Router::Subscribe<HudCueEvent>(this, &HudTopBar::OnMode);
    Router::Subscribe<PossessionEvent>(this, &HudTopBar::OnPossession);
    for (int i = 0; i < 2; ++i)
    {
        if (numerals[i])
            numerals[i]->Subscribe();
        if (panels[i])
            panels[i]->Subscribe();
        if (bursts[i])
            bursts[i]->Subscribe();
        if (plasmas[i])
            plasmas[i]->Subscribe();
    }
    if (messageText)
        messageText->Subscribe();
    ResetFields();
}

void HudTopBar::Unsubscribe()
{
    if (!subscribed)
        return;
    subscribed = 0;
    for (int i = 0; i < 2; ++i)
    {
        HudReleaseMaterial(bar[i]);
        HudReleaseMaterial(overlay[i]);
        HudReleaseMaterial(strip[i]);
    }
    HudReleaseMaterial(glow);
    HudReleaseMaterial(iconLeft);
    HudReleaseMaterial(iconRight);
    for (HudMaterial& m : shock)
        HudReleaseMaterial(m);
    for (HudMaterial& m : gainBursts)
        HudReleaseMaterial(m);
    // One call drops the twelve subscriptions that Subscribe made under this pointer.
    Router::UnsubscribeObjectFromAll(this);
    for (int i = 0; i < 2; ++i)
    {
        if (numerals[i])
            numerals[i]->Unsubscribe();
        if (panels[i])
            panels[i]->Unsubscribe();
        if (bursts[i])
            bursts[i]->Unsubscribe();
        if (plasmas[i])
            plasmas[i]->Unsubscribe();
    }
    if (messageText)
        messageText->Unsubscribe();
    ReleaseStrings();
}

// Returns the bar to its hidden resting state. It leaves the subscribed flag, the child elements
// and the global string handles alone, but clears stringsReady, so the next Update acquires the
// strings again.
void HudTopBar::ResetFields()
{
    for (Team& t : teams)
        t = Team{};
    barDuration = 2000.0f;
    lastTime = 0;
    delay = 0;
    barsFull = 0;
    iconMode = 2;
    fullGlowTime = 0.0f;
    panelsShown = 1;
    seekerGameOn = 0;
    hudMode = -1;
    possession = -1;
    fadeACount = fadeBCount = 0;
    // The totals rest at 1 because Render divides by them. With fadingOut set and counts of 0 the
    // alpha is 0 / 1 = 0, which keeps the bar invisible until OnPlayStart.
    fadeATotal = fadeBTotal = 1;
    fadingOut = 1;
    depth = -1.0f;
    shockFrame = -1;
    shockAlpha = 255.0f;
    shockTimer = -1.0f;
    featIndex = -1;
    featShown = 0;
    messageTimer = messageDuration = -1.0f;
    messageTeam = 0;
    messageDriftX = messageDriftY = 0.0f;
    messageColour[0] = messageColour[1] = messageColour[2] = 255;
    messageFixed = 0;
    fixedText[0] = 0;
    stringsReady = 0;
    messageFirst = false;
}

void HudTopBar::OnMatchStart()
{
    // The strings go back before ResetFields clears stringsReady, since AcquireStrings then writes
    // new handles over the old ones.
    ReleaseStrings();
    ResetFields();
    for (int i = 0; i < 2; ++i)
    {
        if (numerals[i])
            numerals[i]->OnMatchStart();
        if (panels[i])
            panels[i]->Reset();
        if (bursts[i])
        {
            bursts[i]->Stop();
            bursts[i]->FreeParticles();
        }
        if (plasmas[i])
            plasmas[i]->Reset();
    }
    if (messageText)
        messageText->OnMatchStart();
}

// Zero handles are skipped and the whole array is zeroed afterwards, so calling this twice in a
// row releases nothing twice.
void HudTopBar::ReleaseStrings()
{
    CVELT_StringManager* strings = Hud().Strings();
    // Slot 0 is a plain handle lookup and holds no reference.
    for (int i = 1; i < kStrings; ++i)
        if (g_hudTopBarStrings[i] && strings)
            strings->ReleaseString(g_hudTopBarStrings[i]);
    for (std::uint32_t& h : g_hudTopBarStrings)
        h = 0;
    stringsReady = 0;
}

void HudTopBar::OnMatchEnd()
{
    ReleaseStrings();
    if (messageText)
        messageText->OnMatchEnd();
    HudPromptEvent e;
    e.value = 0;
    Router::Raise(e);
}

// Update calls this each time, so a failed lookup is tried again on the next frame. The loop stops
// at the first failure, and stringsReady is set only when every slot was found.
void HudTopBar::AcquireStrings()
{
    CVELT_StringManager* strings = Hud().Strings();
    if (stringsReady || !strings)
        return;
    bool ok = strings->GetStringHandle(kStringIds[0], &g_hudTopBarStrings[0]) == 0;
    for (int i = 1; ok && i < kStrings; ++i)
        ok = strings->AcquireString(kStringIds[i], &g_hudTopBarStrings[i]) == 0;
    if (ok)
    {
        stringsReady = 1;
        return;
    }
    // Not all found: give back what was taken, so the next try starts clean.
    ReleaseStrings();
}

// Gives an empty view when the strings are not ready, there is no manager or the slot is out of
// range; SetText then leaves an empty line.
std::u16string_view HudTopBar::StringText(int slot) const
{
    CVELT_StringManager* strings = Hud().Strings();
    if (!stringsReady || !strings || slot < 0 || slot >= kStrings)
        return {};
    return strings->Text(g_hudTopBarStrings[slot]);
}

void HudTopBar::SetFixed(const char* text)
{
    int n = 0;
    // Copying stops at 31 characters to leave room for the terminator that ends the text when
    // ChooseMessage reads it.
    for (; text[n] && n < HudText::kUnits - 1; ++n)
        fixedText[n] = static_cast<unsigned char>(text[n]);
    fixedText[n] = 0;
}

void HudTopBar::OnBars(BarFillEvent* e)
{
    // Bar events are dropped, not queued, until the fade-in has finished and the first intro burst
    // has stopped. The targets then catch up with the next event that gets through.
    if (seekerGameOn || fadingOut || fadeACount > 0)
        return;
    if (bursts[0] && bursts[0]->running)
        return;
    for (int i = 0; i < 2; ++i)
    {
        Team& t = teams[i];
        const float value = Finite(e->releaseBars[i]);
        const float previous = t.barTarget;
        t.barTarget = Clamp01(value);
        // A slide starts only when the previous one has ended. An event during a slide still moves
        // barTarget, which Update chases at once, while barFromTarget keeps the target the slide
        // began with; if the two differ afterwards, the next event starts another slide.
        if (t.barTimer == -1.0f && t.barTarget != t.barFromTarget)
        {
            t.barFromValue = t.barCurrent;
            t.barFromTarget = t.barTarget;
            t.barTimer = barDuration = 2000.0f;
            // The rise is counted from the target before this event. With a threshold of 0.1,
            // going from 0.30 to 0.45 starts the gain burst, going to 0.35 is silent, and any fall
            // plays the other sound.
            const float rise = value - previous;
            if (Hud().GainThreshold(i) < rise)
            {
                t.gainTimer = 1000.0f;
                HudPlaySound(6, -1);
            }
            else if (rise < 0.0f)
                HudPlaySound(8, -1);
        }
        if (t.computerControlled)
            continue;
        const std::uint32_t flags = e->masks[i];
        // During a combo the low four flags are taken over without a message, so they do not all
        // count as new once the combo ends.
        if (t.comboChain > 0)
        {
            t.moveFlagsShown = flags & 15u;
            continue;
        }
        // Bit 3 is looked at first, and starting a message sets messageTimer, which ends the loop
        // on the next bit. A flag that was not reached stays unmarked and can be announced by a
        // later event.
        for (int bit = 3; bit >= 0; --bit)
        {
            if (messageTimer != -1.0f)
                break;
            const std::uint32_t b = 1u << bit;
            if ((flags & b) && !(t.moveFlagsShown & b))
            {
                messageTimer = messageDuration = 3000.0f;
                messageFirst = true;
                messageColour[0] = messageColour[1] = messageColour[2] = 255;
                messageTeam = i;
                t.moveFlagsShown |= b;
            }
            else if (!(flags & b) && (t.moveFlagsShown & b))
                t.moveFlagsShown &= ~b;
        }
    }
}

void HudTopBar::OnPlayStart(CutSceneFlagEvent*)
{
    if (seekerGameOn)
        return;
    // The fades count Update calls, not time. Frame, icons and numerals follow the 24-step fade
    // and the team colours the 192-step one: after 12 updates the first is at half, the second at
    // 12 / 192, or about 6 percent.
    fadeACount = fadeATotal = 24;
    fadeBCount = fadeBTotal = 192;
    fadingOut = 0;
    HudPlaySound(1, -1);
    if (bursts[0])
        bursts[0]->Start(0, 0.0f, y - 20.0f, 36);
    if (bursts[1])
        bursts[1]->Start(1, 694.0f, y - 20.0f, 36);
}

void HudTopBar::OnGoal(GoalEvent*)
{
    fadingOut = 1;
    fadeACount = fadeATotal = fadeBCount = fadeBTotal = 24;
}

void HudTopBar::OnProgress(BarChangeEvent* e)
{
    // Set for every release value, though case 5 clears it again through ResetFields.
    seekerGameOn = 1;
    switch (e->release)
    {
        case 2:
            barsFull = 0;
            for (Team& t : teams)
            {
                // Target and start target are both 0 and the timer is set by hand, so Update
                // drains the bars over 4000 without OnBars, which returns early while seekerGameOn
                // is set.
                t.barTarget = t.barFromTarget = 0.0f;
                t.barTimer = 4000.0f;
            }
            barDuration = 4000.0f;
            for (int i = 0; i < 2; ++i)
                if (HudIntroBurst* b = bursts[i])
                {
                    // The sides are swapped compared with OnPlayStart, where burst 0 starts with
                    // side 0. The start point was written by Render, which keeps it on the end of
                    // the bar.
                    b->side = i == 0 ? 1 : 0;
                    b->FreeParticles();
                    b->current[0] = b->start[0];
                    b->current[1] = b->start[1];
                    b->running = 1;
                }
            break;
        case 3:
            fadingOut = 1;
            fadeACount = fadeATotal = fadeBCount = fadeBTotal = 24;
            break;
        case 5:
            ResetFields();
            break;
        default:
        {
            fullGlowTime = 0.0f;
            panelsShown = 0;
            iconMode = 0;
            depth = 0.8f;
            // Shares out what is missing so that the bars meet: 0.4 and 0.2 sum to 0.6, each gains
            // 0.2, and the result is 0.6 and 0.4. Sums of 1 or more are left as they are.
            const float sum = teams[0].barTarget + teams[1].barTarget;
            if (sum < 1.0f)
                for (Team& t : teams)
                {
                    t.barTarget += (1.0f - sum) * 0.5f;
                    t.barCurrent = t.barTarget;
                }
            for (Team& t : teams)
                t.barFromValue = t.barTarget;
            barsFull = 0;
            for (HudIntroBurst* b : bursts)
                if (b)
                {
                    // Stops the bursts and gives them a 72-frame life; case 2 is the one that sets
                    // them running.
                    b->running = 0;
                    b->FreeParticles();
                    b->alphaCap = 255;
                    b->framesLeft = b->totalFrames = 72;
                    b->depth = 0.8f;
                }
            break;
        }
    }
}

void HudTopBar::OnCombo(PassComboEvent* e)
{
    if (e->team > 1)
        return;
    const int team = static_cast<int>(e->team);
    Team& t = teams[team];
    if (t.computerControlled || seekerGameOn)
        return;
    const auto chain = static_cast<std::int32_t>(e->chain);
    t.comboChain = chain;
    // A repeated event with the same chain stops here, so it does not restart the message, the
    // sound or the plasma level.
    if (chain == t.lastComboChain)
        return;
    t.lastComboChain = chain;
    if (chain > 0)
    {
        messageColour[0] = messageColour[1] = messageColour[2] = 255;
        messageTimer = messageDuration = 5000.0f;
        messageFirst = true;
        messageTeam = team;
        shockTimer = -1.0f;
        shockFrame = -1;
        messageFixed = 0;
        HudPlaySound(5, -1);
    }
    if (plasmas[team])
    {
        // The level rises with every second step of the chain and stops at 4: chain 1 gives 1, 2
        // and 3 give 2, 4 and 5 give 3, 6 and up give 4. A chain of 0, or possession of -1, gives
        // 0.
        const int level = (chain >> 1) + 1;
        plasmas[team]->level = static_cast<std::uint8_t>(chain > 0 && possession != -1 ? Min(level, 4) : 0);
    }
}

void HudTopBar::OnFeat(FeatMetEvent* e)
{
    featIndex = static_cast<std::int32_t>(e->feat);
}

void HudTopBar::OnChallengeStart(ChallengeStartEvent*)
{
    if (messageText)
        messageText->ClearText();
}

void HudTopBar::OnChallengeProgress(ChallengeProgressEvent* e)
{
    if (seekerGameOn)
        return;
    const float value = Finite(e->amount);
    const std::uint32_t state = e->values[1];
    if (value > 0.0f)
    {
        // The largest float printed with one decimal needs 39 digits, a sign and ".0", 42
        // characters in all, so it fits; SetFixed then cuts it to 31.
        char text[48];
        // Whole amounts lose their decimals: 3 gives "+3" and 2.5 gives "+2.5". The limit is the
        // largest float below 2^31, so the cast to int stays in range.
        if (value == std::floor(value) && value < 2147483520.0f)
            std::snprintf(text, sizeof text, "+%d", static_cast<int>(value));
        else
            std::snprintf(text, sizeof text, "+%0.1f", static_cast<double>(value));
        SetFixed(text);
        messageColour[0] = 255;
        messageColour[1] = messageColour[2] = 0;
        messageTeam = 0;
        messageFixed = 1;
        messageTimer = messageDuration = 2000.0f;
        messageFirst = true;
    }
    else if (value == 0.0f && state == 2)
    {
        // This message waits for an idle timer, whereas a positive amount above replaces whatever
        // is being shown.
        if (Hud().ChallengeKind() != 4 || messageTimer != -1.0f)
            return;
        messageColour[0] = messageColour[1] = messageColour[2] = 255;
        messageTimer = messageDuration = 3000.0f;
        messageFirst = true;
        messageTeam = 0;
        if (stringsReady)
        {
            const std::u16string_view s = StringText(6);
            const std::size_t n = s.size() < HudText::kUnits - 1 ? s.size() : HudText::kUnits - 1;
            for (std::size_t i = 0; i < n; ++i)
                fixedText[i] = s[i];
            fixedText[n] = 0;
        }
        messageFixed = 1;
    }
    else
        fixedText[0] = 0;
}

// Jumps to the end of every running effect: the bars land on their targets, and the timers, drift
// and texts are cleared. The fades and the teams' move flags keep their values.
void HudTopBar::Settle()
{
    for (Team& t : teams)
    {
        t.barCurrent = t.barTarget;
        t.barTimer = t.gainTimer = -1.0f;
        t.gainFrame = -1;
        t.comboChain = 0;
        t.barGlow = t.gainBrightness = 0.0f;
    }
    delay = 0;
    messageDriftX = messageDriftY = 0.0f;
    fixedText[0] = 0;
    if (messageText)
        messageText->ClearText();
    messageTimer = messageDuration = -1.0f;
    shockTimer = -1.0f;
    shockFrame = -1;
    shockAlpha = 255.0f;
}

void HudTopBar::OnCutscene(CutSceneEvent* e)
{
    if (e->state == 1)
        delay = 72;
    else if (e->state == 0)
        Settle();
}

void HudTopBar::OnControl(TeamAIControlEvent* e)
{
    if (e->team <= 1)
        teams[e->team].computerControlled = e->aiControlled;
}

void HudTopBar::OnMode(HudCueEvent* e)
{
    const auto mode = static_cast<std::int32_t>(e->mode);
    if (hudMode == 1 && (mode == 0 || mode == 2))
        delay = 72;
    hudMode = mode;
}

void HudTopBar::OnPossession(PossessionEvent* e)
{
    possession = seekerGameOn ? -1 : static_cast<std::int32_t>(e->playerIndex);
}

// Rebuilds the text on every Update, since it clears the line first. A combo of the message's team
// comes first, then a feat, then a newly shown move flag; a fixed text overrides them all.
void HudTopBar::ChooseMessage()
{
    if (!messageText)
        return;
    messageText->ClearText();
    const int mt = messageTeam == 1 ? 1 : 0;
    Team& t = teams[mt];
    bool done = false;
    if (t.comboChain > 0)
    {
        if (stringsReady)
        {
            std::u16string text(StringText(4));
            char number[16];
            // The number shown stops at 8, so a chain of 11 still reads 8.
            std::snprintf(number, sizeof number, " %d", Min(t.comboChain, 8));
            for (const char* c = number; *c; ++c)
                text.push_back(static_cast<char16_t>(*c));
            messageText->SetText(std::u16string_view(text));
        }
        done = true;
    }
    else if (featIndex >= 0)
    {
        // A feat passes through three states: it waits for the timer to be idle and claims it,
        // shows its text on the following updates while the timer runs, and is forgotten when the
        // timer is back at -1.
        if (!featShown)
        {
            if (messageTimer == -1.0f)
            {
                featShown = 1;
                messageTimer = messageDuration = 3000.0f;
                messageFirst = true;
                messageTeam = 0;
                HudPlaySound(3, -1);
            }
        }
        else if (messageTimer > -1.0f)
        {
            messageColour[0] = messageColour[1] = messageColour[2] = 255;
            if (stringsReady)
                messageText->SetText(StringText(5));
            done = true;
        }
        else
        {
            featIndex = -1;
            featShown = 0;
        }
    }
    if (!done)
    {
        // While a message runs, moveFlagsLast lags behind moveFlagsShown, and the difference tells
        // which flag to name. Once the timer has run out the two are made equal, so the flag is
        // not named again.
        if (t.moveFlagsShown == t.moveFlagsLast || messageTimer <= 0.0f || seekerGameOn)
            t.moveFlagsLast = t.moveFlagsShown;
        else if (stringsReady)
        {
            // Pairs of flag bit and string slot, in order of priority. Bits 1 and 0 use slots 0
            // and 1, so the slot cannot be computed from the bit.
            static constexpr int kBitSlot[4][2] = {{3, 3}, {2, 2}, {1, 0}, {0, 1}};
            for (const auto& bs : kBitSlot)
            {
                const std::uint32_t b = 1u << bs[0];
                if ((t.moveFlagsShown & b) && !(t.moveFlagsLast & b))
                {
                    messageText->SetText(StringText(bs[1]));
                    break;
                }
            }
        }
    }
    // Comes last so that it replaces any text chosen above.
    if (messageFixed)
        messageText->SetText(std::u16string_view(fixedText));
}

void HudTopBar::Update(RenderViewSet* context, const std::uint64_t* time)
{
    const std::uint64_t now = *time;
    AcquireStrings();
    if (fadeACount > 0)
        --fadeACount;
    if (fadeBCount > 0)
        --fadeBCount;
    // While the delay is above 0, lastTime is moved up to now, so no elapsed time builds up for
    // the timers below. A delay of 72 holds for 71 updates; the fades above keep counting
    // meanwhile.
    delay -= 1;
    if (delay > 0)
        lastTime = now;
    if (delay < 0)
        delay = 0;
    const float dt = static_cast<float>(HudStep(now, lastTime));

    for (int i = 0; i < 2; ++i)
    {
        Team& t = teams[i];
        if (t.barTimer > -1.0f)
        {
            // f climbs from 0 to 1 over the slide, and each update closes that share of the
            // remaining gap, so the bar starts gently and speeds up. With 1000 of 2000 left, f is
            // 0.5 and half the gap goes in one update.
            const float f = barDuration > 0.0f ? 1.0f - t.barTimer / barDuration : 1.0f;
            const float d = (t.barTarget - t.barCurrent) * f;
            t.barCurrent += d;
            // g covers only the first third of the slide, so the glow is a single pulse that peaks
            // at f = 1/6 and is gone by 1/3. It appears only while the bar is rising.
            const float g = 3.0f * f < 1.0f ? 3.0f * f : 1.0f;
            t.barGlow = d > 0.0f ? std::sin(g * kPi) : 0.0f;
            t.gainBrightness = t.gainTimer > -1.0f ? (3.0f * g < 1.0f ? 3.0f * g : 1.0f) : 0.0f;
            t.barTimer -= dt;
            if (t.barTimer < 0.0f)
            {
                t.barTimer = -1.0f;
                t.barCurrent = t.barTarget;
                t.barGlow = t.gainBrightness = 0.0f;
            }
        }
        if (t.gainTimer > -1.0f)
        {
            // Spreads 20 frames over the timer: with 500 left p is 0.5, the frame is 10 and alpha
            // is 0.75 * 255, about 191. The clamp keeps the frame a valid index into gainBursts.
            const float p = 1.0f - t.gainTimer / 1000.0f;
            const int frame = HudTrunc(20.0f * p);
            t.gainFrame = frame < 0 ? 0 : (frame > 19 ? 19 : frame);
            t.gainAlpha = (1.0f - p * p) * 255.0f;
            t.gainTimer -= dt;
            if (t.gainTimer < 0.0f)
            {
                t.gainTimer = -1.0f;
                t.gainFrame = -1;
            }
        }
        if (numerals[i])
            numerals[i]->Update(context, time);
        if (panels[i])
            panels[i]->Update(context, time);
        if (bursts[i])
            bursts[i]->Update(context, time);
        if (plasmas[i])
            plasmas[i]->Update(context, time);
    }

    // Taken from the moving values, not the targets, so the glow waits until the bars have
    // actually met. The 0.96 leaves some slack below a sum of 1.
    barsFull = teams[0].barCurrent + teams[1].barCurrent > 0.96f ? 1 : 0;

    if (messageTimer > -1.0f && messageText)
    {
        // The handlers only raise messageFirst; the drift left by the previous message is cleared
        // here, before it can move the new one.
        if (messageFirst)
        {
            messageFirst = false;
            messageDriftX = messageDriftY = 0.0f;
            messageText->shadowOffsetX = messageText->shadowOffsetY = 0;
        }
        const float r = messageDuration > 0.0f ? messageTimer / messageDuration : 0.0f;
        // The squared ratio makes f run fast at first and slow towards the end: halfway through
        // the time r is 0.5 and f is already 0.75.
        const float f = 1.0f - r * r;
        messageTimer -= dt;
        if (messageTimer < 0.0f)
        {
            messageTimer = -1.0f;
            messageFixed = 0;
        }
        // Starts the shockwave shortly after the message appears. For a duration of 3000 the
        // window lies roughly 154 to 317 after the start, and the -1 test stops a running wave
        // from restarting.
        if (f > 0.1f && f < 0.2f && shockTimer == -1.0f)
            shockTimer = 1000.0f;
        // The angle runs to three quarters of pi. The text grows until the 0.8 cap holds it at
        // scale 1.12, from f of about 0.24, and shrinks to about 0.99 at the very end.
        const float s = std::fabs(std::sin(f * 2.3561945f)) * (f < 0.667f ? 1.5f : 1.0f);
        messageText->scale = 1.4f * (s < 0.8f ? s : 0.8f);
        if (!messageFixed && f >= 0.667f)
        {
            // d goes from about 0 to 1 over the last third of f, and the drift adds up on every
            // update: at f = 0.75 it is about 5 units sideways and 2.5 up before HudTrunc. HudText
            // adds the shadow offsets to both prints, so the whole line moves.
            const float d = (f - 0.666f) * 3.003f;
            messageDriftX += static_cast<float>(HudTrunc(d * (messageTeam == 0 ? -20.0f : 20.0f)));
            messageDriftY += static_cast<float>(HudTrunc(d * -10.0f));
            messageText->shadowOffsetX = HudTrunc(messageDriftX);
            messageText->shadowOffsetY = HudTrunc(messageDriftY);
        }
        // Alpha rises and falls once, with its peak at f = 0.5. Halving turns 255 into 127, the
        // full value for HudText's colour channels.
        messageText->colour =
            static_cast<std::uint32_t>(HudByte(std::fabs(std::sin(f * kPi)) * 255.0f)) << 24 |
            std::uint32_t(messageColour[2] >> 1) << 16 | std::uint32_t(messageColour[1] >> 1) << 8 |
            std::uint32_t(messageColour[0] >> 1);
    }

    // Must run after the timer step above, so that a message that has just ended is seen, and
    // before the shockwave below, which stops when the text is empty.
    ChooseMessage();
    if (messageText)
        messageText->Update(context, time);

    if (shockTimer > -1.0f)
    {
        const float p = 1.0f - shockTimer / 1000.0f;
        const int frame = HudTrunc(19.0f * p);
        shockFrame = frame < 0 ? 0 : (frame > 18 ? 18 : frame);
        shockAlpha = (1.0f - p * p) * 255.0f;
        shockTimer -= dt;
        if (shockTimer < 0.0f || !messageText || messageText->Empty())
        {
            shockTimer = -1.0f;
            shockFrame = -1;
        }
    }
    if (barsFull)
        fullGlowTime += dt;
    lastTime = now;
}

void HudTopBar::Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix)
{
    // The ratio is what remains of the fade, so it serves directly as alpha when fading out and is
    // turned round when fading in.
    float rA = static_cast<float>(fadeACount) / static_cast<float>(fadeATotal > 0 ? fadeATotal : 1);
    float rB = static_cast<float>(fadeBCount) / static_cast<float>(fadeBTotal > 0 ? fadeBTotal : 1);
    if (!fadingOut)
    {
        rA = 1.0f - rA;
        rB = 1.0f - rB;
    }
    const int a0 = HudTrunc(255.0f * rA);
    const int a1 = HudTrunc(255.0f * rB);
    const int g0 = HudTrunc(255.0f * teams[0].barGlow);
    const int g1 = HudTrunc(255.0f * teams[1].barGlow);
    const float f0 = kBarFill * teams[0].barCurrent;
    const float f1 = kBarFill * teams[1].barCurrent;
    std::uint8_t colours[2][3];
    for (int i = 0; i < 2; ++i)
    {
        const std::uint32_t c = Hud().TeamColour(i);
        colours[i][0] = static_cast<std::uint8_t>(c);
        colours[i][1] = static_cast<std::uint8_t>(c >> 8);
        colours[i][2] = static_cast<std::uint8_t>(c >> 16);
    }
    // Offsets are relative to the element's position, and every quad shares the current depth.
    const auto quad = [&](const HudMaterial& m, float ox, float oy, float w, float h, float u0, float v0,
                          float u1, float v1, int r, int g, int b, int a)
    { HudDrawQuadZ(m, matrix, x, y, ox, oy, w, h, u0, v0, u1, v1, r, g, b, a, depth); };
    const std::uint8_t* c0 = colours[0];
    const std::uint8_t* c1 = colours[1];
    // Width and texture range grow together so that the art is not stretched: with barCurrent 0.5,
    // f0 is 0.44, the width 269.92 and the right texture edge about 0.527.
    quad(bar[0], 0.0f, -12.0f, 130.0f + kBarSpan * f0, 64.0f, 0.0f, 0.0f, 0.254f + 0.621f * f0, 1.0f, 255,
         255, 255, a0);
    quad(overlay[0], 0.0f, -12.0f, 232.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f, c0[0], c0[1], c0[2], a1);
    quad(strip[0], 130.0f, 5.0f, kBarSpan * f0, 16.0f, 0.0f, 0.0f, 1.0f, 1.0f, c0[0], c0[1], c0[2], a1);
    quad(strip[0], 130.0f, 5.0f, kBarSpan * f0 * teams[0].gainBrightness, 16.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255,
         255, 255, Min(a1, g0));
    // Mirror image of the bar above: the left edge moves with f1 while the right edge stays at
    // 578, and the swapped u values flip the texture.
    quad(bar[1], 130.0f + kBarSpan * (1.0f - f1), -12.0f, 130.0f + kBarSpan * f1, 64.0f, 0.254f + 0.621f * f1,
         0.0f, 0.0f, 1.0f, 255, 255, 255, a0);
    quad(overlay[1], 344.0f, -12.0f, 232.0f, 64.0f, 1.0f, 0.0f, 0.0f, 1.0f, c1[0], c1[1], c1[2], a1);
    quad(strip[1], 448.0f - kBarSpan * f1, 5.0f, kBarSpan * f1, 16.0f, 1.0f, 0.0f, 0.0f, 1.0f, c1[0], c1[1],
         c1[2], a1);
    quad(strip[1], 448.0f - kBarSpan * f1, 5.0f, kBarSpan * f1, 16.0f, 1.0f, 0.0f, 0.0f, 1.0f, 255, 255, 255,
         Min(a1, g1));

    // Pulses once every 400 * pi, about 1257, of full-bar time, and is limited by the fade of the
    // bar itself.
    const int glowAlpha = Min(a0, HudTrunc(std::fabs(std::sin(fullGlowTime / 400.0f)) * 255.0f));
    const float e0 = kBarSpan * f0 + 130.0f - 22.0f;
    const float e1 = 448.0f - kBarSpan * f1 - 40.0f;
    const float edges[2] = {e0, e1};
    // Unlike the quad offsets these include x and y, because the bursts are separate elements with
    // their own positions.
    const float ends[2][2] = {{x + e0 - 16.0f, y - 20.0f}, {x + e1 + 16.0f, y - 20.0f}};
    for (int i = 0; i < 2; ++i)
    {
        const Team& t = teams[i];
        const HudMaterial& icon = i == 0 ? iconLeft : iconRight;
        if (barsFull)
            quad(glow, edges[i] - 51.84f, -82.0f, 192.0f, 192.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255,
                 glowAlpha);
        if (iconMode > 1)
            quad(icon, edges[i], -20.0f, 64.0f, 64.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, a0);
        if (HudIntroBurst* b = bursts[i])
        {
            b->target[0] = ends[i][0];
            b->target[1] = ends[i][1];
            // While seekerGameOn is set the bursts are pinned to the ends of the bars, so they
            // follow the bars as these drain.
            if (seekerGameOn)
            {
                b->start[0] = b->current[0] = ends[i][0];
                b->start[1] = b->current[1] = ends[i][1];
            }
        }
        if (t.gainFrame >= 0 && t.gainFrame < 20)
        {
            // Marks where the slide began, not where the bar is now, so the burst stays in place
            // while the bar moves on.
            const float from = kBarSpan * kBarFill * t.barFromValue;
            quad(gainBursts[t.gainFrame], i == 0 ? from + 130.0f - 64.0f : 448.0f - from - 64.0f, -54.0f,
                 128.0f, 128.0f, 0.0f, 0.0f, 1.0f, 1.0f, 255, 255, 255, HudTrunc(t.gainAlpha));
        }
        // A fainter icon, alpha at most 128, shows where the bar is heading while the solid one
        // above rides on its moving end.
        if (iconMode > 0)
        {
            const float target = kBarSpan * kBarFill * t.barTarget;
            quad(icon, i == 0 ? target + 130.0f - 22.0f : 448.0f - target - 40.0f, -20.0f, 64.0f, 64.0f, 0.0f,
                 0.0f, 1.0f, 1.0f, 255, 255, 255, Min(a0, 128));
        }
    }

    for (int i = 0; i < 2; ++i)
        if (numerals[i])
        {
            numerals[i]->alpha = static_cast<std::uint8_t>(a0);
            numerals[i]->Render(view, time, matrix);
        }
    if (panelsShown)
        for (int i = 0; i < 2; ++i)
        {
            if (panels[i])
            {
                panels[i]->alpha = static_cast<std::uint8_t>(a0);
                panels[i]->Render(view, time, matrix);
            }
            if (plasmas[i])
            {
                // The plasma follows the slower fade of the team colours, not that of the panel it
                // is drawn with.
                plasmas[i]->alphaCap = static_cast<std::uint8_t>(a1);
                plasmas[i]->Render(view, time, matrix);
            }
        }
    for (HudIntroBurst* b : bursts)
        if (b)
        {
            // The bursts stay at full strength during the fade-in, when the bar itself is still
            // faint.
            b->alphaCap = static_cast<std::uint8_t>(fadingOut ? a0 : 255);
            b->Render(view, time, matrix);
        }
    if (!seekerGameOn && messageText)
    {
        // Only lowers the alpha, so the message cannot outshine a fading bar. The capped value
        // stays in the element until Update packs the colour of a running message again.
        const int a = static_cast<int>(messageText->colour >> 24);
        if (a > a0)
            messageText->colour = (messageText->colour & 0x00FFFFFFu) | static_cast<std::uint32_t>(a0) << 24;
        messageText->Render(view, time, matrix);
    }
    if (shockFrame >= 0 && shockFrame < 19)
        HudDrawElementQuad(*this, shock[shockFrame], matrix, 160.0f, 32.0f, 256.0f, 256.0f, 0.0f, 0.0f, 1.0f,
                           1.0f, 255, 255, 255, Min(a0, HudTrunc(shockAlpha)));
}
