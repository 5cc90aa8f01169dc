/*
 * Turns match events into timed rumble for two pads. Event handlers, subscribed by Start and
 * dropped by Stop, load the pads' counters or change the shared flags inPlay, paused and
 * suppressed. Update picks one strength per pad from the counters, hands it to the rumble function
 * and then counts them down. While inPlay is set, main and ball are used; otherwise longCount and
 * shortCount are. The match and the rumble function sit behind two file-level pointers that fall
 * back to defaults instead of becoming null.
 */
#include "Platform/ForceFeedback.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "Platform/PadManager.h"

namespace
{

// Inherits the base answers, so HasMode is false and Update leaves humanTeam as it was, which is
// false on a new pad and keeps it silent.
class NoMatch final : public ForceFeedbackMatch
{
};

NoMatch g_noMatch;
ForceFeedbackMatch* g_match = &g_noMatch;

void PadRumble(int player, float strength)
{
    PadManager::Get().SetRumble(player, strength);
}

ForceFeedbackSystem::RumbleFn g_rumble = PadRumble;

// Taken off each running counter per Update, so a duration lasts its value divided by 16, rounded
// up: 50 gives 4 updates, 133 gives 9 and 333 gives 21.
constexpr std::int32_t kStep = 16;
constexpr float kBallDecay = 0.15f;

// Subscribes or unsubscribes one handler, only when its type has a channel.
template <class E> void Hook(bool on, ForceFeedbackSystem* ff, void (ForceFeedbackSystem::*fn)(E*))
{
    if (!EventType<E>::channel)
        return;
    if (on)
        Router::Subscribe<E>(ff, fn);
    else
        Router::Unsubscribe<E>(ff, fn);
}

// One list serves both directions, so a handler added here is subscribed by Start and also removed
// by Stop.
void HookAll(bool on, ForceFeedbackSystem* ff)
{
    using F = ForceFeedbackSystem;
    Hook<TeamCueEvent>(on, ff, &F::OnTeamCue);
    Hook<PossessionEvent>(on, ff, &F::OnPossession);
    Hook<GlintetEvent>(on, ff, &F::OnGlintet);
    Hook<BallRenderStateEvent>(on, ff, &F::OnBallState);
    Hook<PassEvent>(on, ff, &F::OnPass);
    Hook<PauseEvent>(on, ff, &F::OnPause);
    Hook<CutSceneEvent>(on, ff, &F::OnCutScene);
    Hook<ChallengeOverEvent>(on, ff, &F::OnChallengeOver);
    Hook<TeamControlEvent>(on, ff, &F::OnTeamControl);
    Hook<BarChangeEvent>(on, ff, &F::OnBarChange);
    Hook<ControlledPlayerEvent>(on, ff, &F::OnControlledPlayer);
    Hook<RamballHitEvent>(on, ff, &F::OnRamballHit);
    Hook<TeamActionEvent>(on, ff, &F::OnTeamAction);
    Hook<RamballStrikeEvent>(on, ff, &F::OnRamballStrike);
    Hook<LobbetTakenEvent>(on, ff, &F::OnLobbetTaken);
}

} // namespace

ForceFeedbackSystem& ForceFeedbackSystem::Get()
{
    static ForceFeedbackSystem system;
    return system;
}

void ForceFeedbackSystem::SetMatch(ForceFeedbackMatch* match)
{
    // The pointer is not owned and Update calls through it unchecked, so a match must be replaced
    // here before it is destroyed.
    g_match = match ? match : &g_noMatch;
}

ForceFeedbackSystem::RumbleFn ForceFeedbackSystem::SetRumbleHook(RumbleFn fn)
{
    // The old function is returned so that a caller can put it back later.
    const RumbleFn old = g_rumble;
    g_rumble = fn ? fn : PadRumble;
    return old;
}

void ForceFeedbackSystem::ResetForTest()
{
    // The match and rumble pointers are outside the object and keep their values.
    for (Pad& p : pads)
        p = Pad{};
    paused = suppressed = false;
    inPlay = true;
    currentPlayer = 0;
}

void ForceFeedbackSystem::SetOption(bool on)
{
    pads[0].option = pads[1].option = on;
}

int ForceFeedbackSystem::PadOf(const EventActor* actor)
{
    // An absent actor, or one that is no human player's, has no pad.
    if (!actor || actor->playerIndex < 0 || actor->playerIndex > 1)
        return -1;
    return actor->playerIndex;
}

void ForceFeedbackSystem::Init(std::int32_t, char**)
{
    pads[0].option = pads[1].option = true;
    pads[0].command = pads[1].command = true;
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("ForceFeedback", 0, nullptr);
    CLINode* enabled = r.AddNode(root, "Enabled", 0, &ForceFeedbackSystem::OnEnabledCommand);
    r.AddArgument(enabled, "Value", CLI_PARAM_BOOL, true);
}

void ForceFeedbackSystem::OnEnabledCommand(std::uintptr_t, int count, CLIValue* values)
{
    ForceFeedbackSystem& ff = Get();
    if (count >= 1 && values)
    {
        // A value without the bool tag is read as an integer, where nonzero means on.
        const bool on = values[0].tag == CLI_TAG_BOOL ? values[0].b != 0 : values[0].i != 0;
        ff.pads[0].command = ff.pads[1].command = on;
        return;
    }
    for (int i = 0; i < 2; ++i)
    {
        const Pad& p = ff.pads[i];
        // Prints the three per-pad switches combined; a pause, a cut scene or an unbound joystick
        // does not show here.
        ConsoleOutput::Printf("Pad[%d].Enabled = %s", i,
                              p.option && p.humanTeam && p.command ? "true" : "false");
    }
}

void ForceFeedbackSystem::Start()
{
    HookAll(true, this);
    ResetCounters();
    paused = false;
    suppressed = false;
    inPlay = true;
}

void ForceFeedbackSystem::Stop()
{
    HookAll(false, this);
}

void ForceFeedbackSystem::ResetCounters()
{
    for (Pad& p : pads)
    {
        p.main = p.shortCount = p.longCount = 0;
        p.ball = 0.0f;
    }
}

void ForceFeedbackSystem::Update()
{
    // Without a mode, or with its flag set, humanTeam keeps its last value.
    if (g_match->HasMode() && !g_match->ModeFlag())
        for (int p = 0; p < 2; ++p)
        {
            bool control = false;
            // GetTeam fills control, so it has to be evaluated before control is tested.
            pads[p].humanTeam = g_match->GetTeam(p, control) && !control;
        }
    const cJoyContainer& joysticks = PadManager::Get().joysticks;
    for (int p = 0; p < 2; ++p)
    {
        Pad& pad = pads[p];
        float s = 0.0f;
        if (pad.option && pad.humanTeam && pad.command && !paused && !suppressed &&
            joysticks.HasJoystickBinding(p))
        {
            if (inPlay)
            {
                // Later tests override earlier ones: a positive ball value replaces main here, and
                // shortCount replaces longCount below.
                if (pad.main > 0)
                    s = static_cast<float>(pad.main) * 2.7777777f;
                if (pad.ball > 0.0f)
                    s = pad.ball * 2.7777777f;
            }
            else
            {
                if (pad.longCount > 0)
                    s = static_cast<float>(pad.longCount) * 3.3333333f;
                if (pad.shortCount > 0)
                    s = static_cast<float>(pad.shortCount) * 1.6666666f;
            }
        }
        // Called on every update, even with 0, so a pad that becomes paused, disabled or unbound
        // is switched off.
        g_rumble(p, s);
        // Counters run down even while the pad is silenced. They may end below zero (100 passes 4
        // and stops at -12), which the tests above zero treat as finished.
        if (pad.shortCount > 0)
            pad.shortCount -= kStep;
        if (pad.longCount > 0)
            pad.longCount -= kStep;
        if (pad.main > 0)
            pad.main -= kStep;
        if (pad.ball > 0.0f)
            pad.ball -= 16.0f;
    }
}

void ForceFeedbackSystem::OnTeamCue(TeamCueEvent*) {}

void ForceFeedbackSystem::OnPossession(PossessionEvent* e)
{
    currentPlayer = e->playerIndex;
    if (e->holder && e->changed)
    {
        if (e->wonInPlay)
            pads[0].main = pads[1].main = 100;
        else if (const int pad = PadOf(e->holder); pad >= 0)
            pads[pad].main = 0;
    }
    // Clears the glow on both pads for every possession event, even one without a holder.
    pads[0].ball = pads[1].ball = 0.0f;
}

void ForceFeedbackSystem::OnGlintet(GlintetEvent* e)
{
    const int pad = PadOf(e->actor);
    // The two counters set below are read only out of play, so events during play are dropped.
    if (pad < 0 || inPlay)
        return;
    if (e->code == 6)
        pads[pad].shortCount = 166;
    else if (e->code == 15 || e->code == 17)
        pads[pad].longCount = 83;
}

void ForceFeedbackSystem::OnBallState(BallRenderStateEvent* e)
{
    // The scoring ball (kind 0) only; while it is held its glow level drives the current pad.
    if (e->ballKind != 0)
        return;
    if (e->held)
    {
        // The index comes from an event: only a pad's index writes a ball value.
        if (currentPlayer <= 1)
        {
            // Each event while held reloads the value that Update lowers by 16; a level of 40
            // without further events lasts three updates (40, 24, 8).
            pads[currentPlayer].ball = e->glowLevel;
            pads[1 - currentPlayer].ball = 0.0f;
        }
        return;
    }
    for (Pad& p : pads)
    {
        p.ball -= kBallDecay;
        if (p.ball < 0.0f)
            p.ball = 0.0f;
    }
}

void ForceFeedbackSystem::OnPass(PassEvent* e)
{
    if (e->playerIndex >= 0 && e->playerIndex <= 1 && e->launch == 0 && g_match->ChallengeFlag())
        pads[e->playerIndex].main = kMedium;
}

void ForceFeedbackSystem::OnPause(PauseEvent* e)
{
    paused = e->paused != 0;
    // Runs on pausing and on resuming, so no earlier rumble continues after the pause.
    ResetCounters();
}

void ForceFeedbackSystem::OnCutScene(CutSceneEvent* e)
{
    // State 0 silences both pads; any other state lets them rumble again.
    suppressed = e->state == 0;
    ResetCounters();
}

void ForceFeedbackSystem::OnChallengeOver(ChallengeOverEvent*)
{
    inPlay = false;
    ResetCounters();
}

void ForceFeedbackSystem::OnTeamControl(TeamControlEvent*)
{
    inPlay = true;
    ResetCounters();
}

void ForceFeedbackSystem::OnBarChange(BarChangeEvent*)
{
    ResetCounters();
}

void ForceFeedbackSystem::OnControlledPlayer(ControlledPlayerEvent* e)
{
    const int first = PadOf(e->first);
    const int second = PadOf(e->second);
    for (int p = 0; p < 2; ++p)
        if (second == p)
            pads[p].main = kLong;
        else if (first == p)
            pads[p].main = kMedium;
}

void ForceFeedbackSystem::OnRamballHit(RamballHitEvent* e)
{
    if (const int pad = PadOf(e->player); pad >= 0)
        pads[pad].main = kShort;
}

void ForceFeedbackSystem::OnTeamAction(TeamActionEvent*)
{
    inPlay = false;
    ResetCounters();
}

void ForceFeedbackSystem::OnRamballStrike(RamballStrikeEvent* e)
{
    if (const int pad = PadOf(e->player); pad >= 0)
        pads[pad].main = kMedium;
}

void ForceFeedbackSystem::OnLobbetTaken(LobbetTakenEvent* e)
{
    const int pad = PadOf(e->player);
    // If the taker has no pad, PadOf gives -1, which matches neither index, and both pads get the
    // medium duration.
    for (int p = 0; p < 2; ++p)
        pads[p].main = pad == p ? kLong : kMedium;
}
