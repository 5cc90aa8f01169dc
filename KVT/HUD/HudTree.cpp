/*
 * Builds the HUD as a tree of switches, in which a parent picks the branch that is current, and
 * looks after the elements that several branches share. Router events drive the choice: cue events
 * pick match or caption, match starts pick normal play or challenge, and challenge starts pick a
 * layout. The play switch differs in that its handlers only set a flag, which its next Update
 * turns into a selection. The shared elements live in one store outside the tree, are created
 * before a constructor uses them, and are added to groups as not owned.
 */
#include "HUD/HudTree.h"

#include "Core/GameServices.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "HUD/HudElementSeekerBar.h"
#include "HUD/HudKinds.h"
#include "HUD/HudServices.h"
#include "HUD/HudTopBar.h"
#include "VELT/String/CVELT_StringManager.h"

namespace
{

// Given to each slide group and to the seeker bar inside it, so both work with the same number.
constexpr std::int32_t kSlideMs = 3332;

// Holds the one set of shared elements. Groups that show them receive plain pointers, so only
// HudDestroySharedElements deletes them.
HudSharedElements g_shared;

// A group of one mask holding the given elements (the shared ones are not owned).
HudElementGroup* SharedGroup(std::uint32_t mask, std::initializer_list<HudElement*> shared)
{
    // Gives null when the group cannot be allocated; the play switch tests for that before it adds
    // the slides.
    HudElementGroup* g = HudNew<HudElementGroup>(mask, 0.0f, 0.0f);
    if (g)
        for (HudElement* e : shared)
            g->Add(e, false);
    return g;
}

} // namespace

HudSharedElements& HudShared()
{
    return g_shared;
}

void HudCreateSharedElements()
{
    // Several constructors call this, in whatever order the tree is built. Each slot is tested by
    // itself, so a later call makes only what is still null and leaves existing elements in place.
    HudSharedElements& s = g_shared;
    for (int i = 0; i < kHudChallengeButtons; ++i)
        if (!s.challengeButtons[i])
            s.challengeButtons[i] = HudNew<HudChallengeButton>(kHudViewFull, 0.0f, 0.0f, i);
    if (!s.topBar)
        s.topBar = HudNew<HudTopBar>(kHudViewFull, 72.0f, 70.0f);
    if (!s.clockText)
        s.clockText = HudNew<HudClockText>(kHudViewFull, 352.0f, 131.0f);
    if (!s.countdownText)
        s.countdownText = HudNew<HudCountdownText>(kHudViewFull, 352.0f, 250.0f);
}

void HudDestroySharedElements()
{
    // Groups still hold pointers to these elements, so the tree must not use them after this call.
    // Clearing the slots lets a later HudCreateSharedElements build a new set.
    HudSharedElements& s = g_shared;
    for (HudChallengeButton*& b : s.challengeButtons)
    {
        HudDelete(b);
        b = nullptr;
    }
    HudDelete(s.topBar);
    HudDelete(s.clockText);
    HudDelete(s.countdownText);
    s.topBar = nullptr;
    s.clockText = nullptr;
    s.countdownText = nullptr;
}

// Root.

HudRootSwitch::HudRootSwitch(std::uint32_t mask, float px, float py) : HudElementSwitch(mask, px, py, 2)
{
    SetOption(0, Add(HudNew<HudMatchSwitch>(kHudViewEverywhere, 0.0f, 0.0f)));
    SetOption(1, Add(HudNew<HudCaption>(kHudViewEverywhere, 0.0f, 0.0f)));
}

void HudRootSwitch::Subscribe()
{
    Router::Subscribe<HudCueEvent>(this, &HudRootSwitch::OnMode);
    HudElementSwitch::Subscribe();
}

void HudRootSwitch::Unsubscribe()
{
    // Names no event type, so a handler added in Subscribe needs no matching line here.
    Router::UnsubscribeObjectFromAll(this);
    HudElementSwitch::Unsubscribe();
}

void HudRootSwitch::OnMode(HudCueEvent* e)
{
    // Mode 1 shows the caption; every other mode goes back to the match HUD.
    SelectOption(e->mode == 1 ? 1 : 0);
}

HudElement* HudCreateRoot()
{
    return HudNew<HudRootSwitch>(kHudViewEverywhere, 0.0f, 0.0f);
}

// Match switch.

HudMatchSwitch::HudMatchSwitch(std::uint32_t mask, float px, float py) : HudElementSwitch(mask, px, py, 2)
{
    HudElementGroup* normal = HudNew<HudElementGroup>(kHudViewEverywhere, 0.0f, 0.0f);
    if (normal)
    {
        HudCreateSharedElements();
        normal->Add(HudNew<HudPlaySwitch>(kHudViewEverywhere, 0.0f, 0.0f));
    }
    SetOption(0, Add(normal));
    SetOption(1, Add(HudNew<HudChallengeSwitch>(kHudViewEverywhere, 0.0f, 0.0f)));
}

void HudMatchSwitch::Subscribe()
{
    Router::Subscribe<MatchStartEvent>(this, &HudMatchSwitch::OnMatchStartEvent);
    HudElementSwitch::Subscribe();
}

void HudMatchSwitch::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
    HudElementSwitch::Unsubscribe();
}

void HudMatchSwitch::OnMatchStartEvent(MatchStartEvent* e)
{
    // Modes 0 and 1 serve directly as option numbers, normal match and challenge. Mode 2, for
    // example, gives -1, which is neither option.
    SelectOption(e->mode <= 1 ? static_cast<int>(e->mode) : -1);
}

// Play switch.

HudPlaySwitch::HudPlaySwitch(std::uint32_t mask, float px, float py) : HudElementSwitch(mask, px, py, 2)
{
    // Has to run before topBar is read, because the pointer is copied into the groups here and
    // would not be filled in later.
    HudCreateSharedElements();
    HudTopBar* bar = HudShared().topBar;
    // Option 0 is the top bar alone and option 1 is the same top bar with the two seeker bars, so
    // one element sits in both groups and neither may own it.
    SetOption(0, Add(SharedGroup(kHudViewEverywhere, {bar})));
    HudElementGroup* seeker = SharedGroup(kHudViewFull, {bar});
    if (seeker)
    {
        static constexpr float kSlideX[2] = {93.0f, 611.0f};
        for (int i = 0; i < 2; ++i)
        {
            // The two x values lie 259 either side of 352, the x used for the clock and the
            // caption.
            slides[i] = HudNew<HudSlideGroup>(kHudViewFull, 0.0f, 0.0f, kSlideMs, kSlideX[i], 288.0f,
                                              kSlideX[i], 288.0f);
            if (!slides[i])
                continue;
            bars[i] = HudNew<HudElementSeekerBar>(kHudViewFull, -13.5f, -171.5f, i, kSlideMs);
            slides[i]->Add(bars[i]);
            if (!seeker->Add(slides[i]))
            {
                // The group did not take the slide, so it is deleted here. Its bar was added to it
                // as owned, so that pointer is dropped too, or the event handlers would write
                // through it.
                HudDelete(slides[i]);
                slides[i] = nullptr;
                bars[i] = nullptr;
            }
        }
    }
    SetOption(1, Add(seeker));
}

void HudPlaySwitch::Subscribe()
{
    Router::Subscribe<BarChangeEvent>(this, &HudPlaySwitch::OnProgress);
    Router::Subscribe<TeamControlEvent>(this, &HudPlaySwitch::OnReset);
    Router::Subscribe<MatchOverEvent>(this, &HudPlaySwitch::OnOver);
    HudElementSwitch::Subscribe();
}

void HudPlaySwitch::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
    HudElementSwitch::Unsubscribe();
}

void HudPlaySwitch::OnProgress(BarChangeEvent* e)
{
    switch (e->release)
    {
        case 1:
            // Only release 1 brings new power values. It then falls through to unhide both bars,
            // as release 3 does without touching the values.
            if (bars[0])
                bars[0]->powerValue = e->bar0;
            if (bars[1])
                bars[1]->powerValue = e->bar1;
            [[fallthrough]];
        case 3:
            for (HudElementSeekerBar* b : bars)
                if (b)
                    b->hiddenFlag = 0;
            seekerShown = 1;
            break;
        case 2:
        case 4:
        case 5:
            // Shows the seeker branch but leaves the bars' values and hidden flags as they were.
            seekerShown = 1;
            break;
        default:
            seekerShown = 0;
            break;
    }
}

void HudPlaySwitch::OnReset(TeamControlEvent*)
{
    seekerShown = 0;
    for (HudElementSeekerBar* b : bars)
        if (b)
            b->Reset();
}

void HudPlaySwitch::OnOver(MatchOverEvent*)
{
    // Unlike OnReset, this leaves the bars' contents alone.
    seekerShown = 0;
}

void HudPlaySwitch::Update(RenderViewSet* context, const std::uint64_t* time)
{
    // The events' flag takes effect here, before the base update runs. Several events between two
    // updates therefore count only by the last flag they left.
    SelectOption(seekerShown ? 1 : 0);
    for (HudSlideGroup* s : slides)
        if (s)
            s->state = seekerShown ? 1 : 2;
    HudElementSwitch::Update(context, time);
}

// Challenge switch and layouts.

HudChallengeSwitch::HudChallengeSwitch(std::uint32_t mask, float px, float py)
    : HudElementSwitch(mask, px, py, 7)
{
    // Add returns a number that SetOption ties to an option, so one layout can serve several:
    // options 2, 5 and 6 all show the same three-button layout. Option 0 is given none.
    const int ten =
        Add(HudNew<HudChallengeLayout>(kHudViewEverywhere, 0.0f, 0.0f, HudChallengeLayout::kTenButtons));
    const int three =
        Add(HudNew<HudChallengeLayout>(kHudViewEverywhere, 0.0f, 0.0f, HudChallengeLayout::kThreeButtons));
    const int play =
        Add(HudNew<HudChallengeLayout>(kHudViewEverywhere, 0.0f, 0.0f, HudChallengeLayout::kPlay));
    const int five =
        Add(HudNew<HudChallengeLayout>(kHudViewEverywhere, 0.0f, 0.0f, HudChallengeLayout::kFiveButtons));
    SetOption(1, ten);
    SetOption(2, three);
    SetOption(3, play);
    SetOption(4, five);
    SetOption(5, three);
    SetOption(6, three);
}

void HudChallengeSwitch::Subscribe()
{
    Router::Subscribe<ChallengeStartEvent>(this, &HudChallengeSwitch::OnChallengeStart);
    HudElementSwitch::Subscribe();
}

void HudChallengeSwitch::Unsubscribe()
{
    Router::UnsubscribeObjectFromAll(this);
    HudElementSwitch::Unsubscribe();
}

void HudChallengeSwitch::OnChallengeStart(ChallengeStartEvent* e)
{
    // Challenge numbers run 1 to 6 (0 selects nothing); others index no option and are ignored.
    if (e->kind >= static_cast<std::uint32_t>(kMaxOptions))
        return;
    // The range test above is made on the unsigned value, so a huge kind is rejected before this
    // cast could turn it negative.
    SelectOption(static_cast<int>(e->kind));
}

HudChallengeLayout::HudChallengeLayout(std::uint32_t mask, float px, float py, Kind layoutKind)
    : HudElementGroup(mask, px, py), kind(layoutKind)
{
    HudCreateSharedElements();
    HudSharedElements& s = HudShared();
    if (kind == kPlay)
        Add(HudNew<HudPlaySwitch>(kHudViewEverywhere, 0.0f, 0.0f));
    else
    {
        // Takes the first buttons of the shared ten, so button 0 belongs to every layout that has
        // buttons.
        const int count = kind == kTenButtons ? 10 : (kind == kFiveButtons ? 5 : 3);
        for (int i = 0; i < count; ++i)
            Add(s.challengeButtons[i], false);
    }
    Add(s.clockText, false);
    Add(s.countdownText, false);
    // The play layout's switch already holds the top bar, so adding it here would put it under
    // this layout twice.
    if (kind != kPlay)
        Add(s.topBar, false);
}

void HudChallengeLayout::OnMatchStart()
{
    // The layouts share the buttons, so only the one matching the stored index may place them;
    // otherwise the last to run would win. The index is one below the option number in
    // HudChallengeSwitch: 0 is the ten-button layout at option 1, and 3 the five-button layout at
    // option 4. Index 2 is the play layout, which places none. A missing field counts as 0.
    DataStoreService* store = Hud().DataStore();
    const bool present = store && store->HasField(kHudChallengeIndexField);
    const std::uint32_t value = present ? store->GetU32(kHudChallengeIndexField, 0) : 0;
    float first = -1.0f;
    int count = 0;
    if (kind == kTenButtons && (!present || value == 0))
    {
        first = 102.0f;
        count = 10;
    }
    else if (kind == kFiveButtons && present && value == 3)
    {
        first = 252.0f;
        count = 5;
    }
    else if (kind == kThreeButtons && present && (value == 1 || value == 4 || value == 5))
    {
        first = 270.0f;
        count = 3;
    }
    for (int i = 0; i < count; ++i)
        if (HudElement* b = HudShared().challengeButtons[i])
        {
            // Buttons stand 50 apart: ten run from x 102 to 552, five from 252 to 452, and three
            // stand at 270, 320 and 370. With no match count is 0 and the -1 start is never used.
            b->x = first + 50.0f * static_cast<float>(i);
            b->y = 448.0f;
        }
    HudElementGroup::OnMatchStart();
}

// Caption.

HudCaption::HudCaption(std::uint32_t mask, float px, float py) : HudElementGroup(mask, px, py)
{
    text = HudNew<HudText>(kHudViewEverywhere, 352.0f, 448.0f);
    Add(text);
}

void HudCaption::Release()
{
    // Runs from unsubscribing, match end and match start alike. The handle is zeroed afterwards,
    // so a second call releases nothing.
    if (handle)
        if (CVELT_StringManager* strings = Hud().Strings())
            strings->ReleaseString(handle);
    handle = 0;
}

void HudCaption::Unsubscribe()
{
    Release();
    HudElementGroup::Unsubscribe();
}

void HudCaption::OnMatchEnd()
{
    Release();
    HudElementGroup::OnMatchEnd();
}

void HudCaption::OnMatchStart()
{
    HudElementGroup::OnMatchStart();
    if (!text)
        return;
    // Gives back the string of an earlier match start before its handle is overwritten.
    Release();
    CVELT_StringManager* strings = Hud().Strings();
    // AcquireString reports success as 0.
    if (strings && strings->AcquireString(kHudCaptionString, &handle) == 0)
        text->SetText(strings->Text(handle));
    else
    {
        // Keeps Release from handing back a string that was not acquired.
        handle = 0;
        text->SetText(std::string_view("NULL"));
    }
}
