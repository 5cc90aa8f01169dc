/*
 * Runs a match from its start event to its end event and advances it one step per tick.
 * OnMatchStart picks a mode, publishes it in g_pMatchMode and sets Running; from then on Update
 * runs rules, commands, placement, models and the closing step in that fixed order, each pass
 * relying on the one before. Entities are kept twice: in order of addition in Actors and
 * Controllers, and by pool slot in Records and the global tables. Cut-scenes steer the same state
 * by switching the phase, the play height and the publish flags.
 */
#include "Gameplay/Match/Gameplay.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "GameUpdate/AnimObjControl/AnimCtrl.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/ChallengeMatch.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/Cooperative.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FeatCondition.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "Gameplay/Match/MatchAnimView.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/EntityPools.h"
#include "Gameplay/Team/MotionCurves.h"
#include "Gameplay/Team/TeamLinks.h"
#include "LowLevel/Print.h"

#include <cstring>

namespace
{

// Indices into Phases. The active entry holds the same mode as g_pMatchMode from start to end of a
// match, while the mode entry keeps the last chosen mode even after the match is over.
constexpr int kIdlePhase = 0;
constexpr int kModePhase = 1;
constexpr int kActivePhase = 2;

void ClearGlobalSlots()
{
    for (int i = 0; i < kEntitySlots; ++i)
    {
        g_EntityActors[i] = nullptr;
        g_EntityControllers[i] = nullptr;
    }
}

// A side without a mode or a team counts as AI controlled, so the event below always carries 0 or
// 1 for both teams.
std::uint8_t TeamAI(CMatchMode* mode, int team)
{
    CTeam* t = mode ? mode->GetTeam(team) : nullptr;
    return t ? static_cast<std::uint8_t>(TeamLinks::IsAIControlled(t) ? 1 : 0) : 1;
}

void RaiseTeamControl(std::uint8_t reset)
{
    TeamControlEvent e;
    e.reset = reset;
    e.team0AI = TeamAI(g_pMatchMode, 0);
    e.team1AI = TeamAI(g_pMatchMode, 1);
    Router::Raise(e);
}

void RaisePlayActive(std::uint8_t active)
{
    PlayActiveEvent e;
    e.active = active;
    Router::Raise(e);
}

void RaiseCutSceneFlag()
{
    Router::Raise(CutSceneFlagEvent{});
}

// The hoops are cleared before they are placed again. Callers change PlayHeight first, so that the
// new hoops are placed with the new height in force.
void ReplaceHoops()
{
    if (g_pMatchMode)
    {
        g_pMatchMode->ClearHoops();
        g_pMatchMode->PlaceHoops();
    }
}

} // namespace

CGameplay::CGameplay()
{
    CEntityRecord::InitAll(Records);
    for (CEntityRecord& r : Records)
        r.actor = nullptr;
    RecordsBase = Records;
}

CGameplay& CGameplay::Get()
{
    static CGameplay gameplay;
    return gameplay;
}

// Prepares everything that outlives a single match. No mode is chosen yet: phase 1 is selected
// while its entry is still null, which is harmless because Update returns at once until
// OnMatchStart sets Running.
void CGameplay::Init(IMemory* heap)
{
    Memory = heap;
    RegisterMatchEventTypes();
    RegisterMatchChallengeTweaks();
    ClearGlobalSlots();
    CEntityRecord::InitAll(Records);
    for (CEntityRecord& r : Records)
        r.actor = nullptr;
    RecordsBase = Records;
    if (MatchSplines* splines = MatchServicesInUse().splines)
        splines->SetUpSplines();
    BuildMotionCurves();

    EntityCount = 0;
    for (int i = 0; i < kEntitySlots; ++i)
    {
        Actors[i] = nullptr;
        Controllers[i] = nullptr;
        WaitFlags[i] = 0;
    }

    RequestedPhase = SavedPhase = PhaseIndex = kModePhase;
    // The idle mode is started once here and not per match, so that a cut-scene can select phase 0
    // at any later time.
    Phases[kIdlePhase] = &CIdleMode::Get();
    Phases[kIdlePhase]->Start(this);

    HeightMapIndex = DefaultHeightMap;
    PlayHeight = 20.0f;
    HeightMapHeight = 15.0f;
    Running = 0;

    AnimCtrl::RequestFile();
    for (int i = 0; i < TeamLoopCount(); ++i)
        AIControlRequests[i] = -1;
    CLITeam = 0;
    RegisterGameplayParameters();
    AnimationObjectControl::Get().SetMatchView(&MatchAnimView::Get());
}

void CGameplay::Shutdown()
{
    if (MatchSplines* splines = MatchServicesInUse().splines)
    {
        splines->ReleaseSplineBlock();
        splines->ReleaseSplineList();
    }
    ClearGlobalSlots();
    AnimCtrl::ReleaseFile();
    // The view is detached only if it is still the one Init installed; a view set by someone else
    // in the meantime stays.
    if (AnimationObjectControl::Get().MatchView() == &MatchAnimView::Get())
        AnimationObjectControl::Get().SetMatchView(nullptr);
    RestoreStartState();
}

void CGameplay::RestoreStartState()
{
    // This comparison needs the active entry, so it must come before the Phases are cleared below.
    // A global mode that belongs to another owner is left alone.
    if (g_pMatchMode == Phases[kActivePhase])
        g_pMatchMode = nullptr;
    EntityCount = 0;
    for (int i = 0; i < kEntitySlots; ++i)
    {
        Actors[i] = nullptr;
        Controllers[i] = nullptr;
        WaitFlags[i] = 0;
    }
    Memory = nullptr;
    PhaseIndex = RequestedPhase = SavedPhase = kModePhase;
    Phases[0] = Phases[1] = Phases[2] = nullptr;
    CEntityRecord::InitAll(Records);
    for (CEntityRecord& r : Records)
        r.actor = nullptr;
    StepCounter = 0;
    Running = 0;
    AIControlRequests[0] = AIControlRequests[1] = -1;
    CLITeam = 0;
    for (std::uint8_t& f : PublishFlags)
        f = 0;
    CollisionHead = nullptr;
    Collision_ResetStartState();
    PlayHeight = 20.0f;
    HeightMapIndex = 0;
    HeightMapHeight = 15.0f;
}

// Every subscription here has its counterpart in Unsubscribe with the same object and method; a
// handler added to one belongs in the other too. The publish flags all start at 1, so every kind
// of display record is sent until a cut-scene turns one off.
void CGameplay::Subscribe()
{
    Router::Subscribe<SelectedPlayerEvent>(this, &CGameplay::OnSelectedPlayerEvent);
    Router::Subscribe<MatchStartEvent>(this, &CGameplay::OnMatchStart);
    Router::Subscribe<MatchEndEvent>(this, &CGameplay::OnMatchEnd);
    Router::Subscribe<EntityWaitEvent>(this, &CGameplay::OnEntityWaitEvent);
    Router::Subscribe<BatDisplayEvent>(this, &CGameplay::OnBatDisplayEvent);
    MatchServicesInUse().cutScenes->SubscribeController();
    for (std::uint8_t& f : PublishFlags)
        f = 1;
    CCooperative::Subscribe();
}

void CGameplay::Unsubscribe()
{
    CCooperative::Unsubscribe();
    Router::Unsubscribe<SelectedPlayerEvent>(this, &CGameplay::OnSelectedPlayerEvent);
    Router::Unsubscribe<MatchStartEvent>(this, &CGameplay::OnMatchStart);
    Router::Unsubscribe<MatchEndEvent>(this, &CGameplay::OnMatchEnd);
    Router::Unsubscribe<BatDisplayEvent>(this, &CGameplay::OnBatDisplayEvent);
    Router::Unsubscribe<EntityWaitEvent>(this, &CGameplay::OnEntityWaitEvent);
    MatchServicesInUse().cutScenes->UnsubscribeController();
    ClearGlobalSlots();
}

// The result is clamped to 0..2 because callers index two-element arrays with it. In a challenge a
// player count of 1 gives 1, a count of 5 gives 2 and a negative count gives 0; outside a
// challenge the match description is not consulted.
int CGameplay::TeamLoopCount() const
{
    const int teams = g_MatchRules.ChallengeOn ? CGameDatabase::Get().match.playerCount : 2;
    return teams < 0 ? 0 : (teams > 2 ? 2 : teams);
}

CMatchMode* CGameplay::PhaseMode() const
{
    return PhaseIndex >= 0 && PhaseIndex < 3 ? Phases[PhaseIndex] : nullptr;
}

// Mode 0 is the normal match and mode 1 the challenge. Any other number, or a null event (read as
// 0xFFFFFFFF), reuses the mode chosen last, which OnMatchEnd leaves in place. Before a first
// choice that entry is null, and the start is refused. A start during a running match is refused
// as well, before anything is changed.
void CGameplay::OnMatchStart(MatchStartEvent* event)
{
    const std::uint32_t mode = event ? event->mode : 0xFFFFFFFFu;
    if (Running)
    {
        PRINT_print(PRINT_ALERT, "CGameplay::OnMatchStart WARNING a match is already running\n");
        return;
    }
    CMatchMode* chosen = mode == 0   ? static_cast<CMatchMode*>(&CNormalMatch::Get())
                         : mode == 1 ? static_cast<CMatchMode*>(&CChallengeMatch::Get())
                                     : Phases[kModePhase];
    if (!chosen)
    {
        // Nothing to start: the start changes nothing at all.
        PRINT_print(PRINT_ALERT, "CGameplay::OnMatchStart WARNING no match mode for mode %u\n", mode);
        return;
    }

    TimeScaleEvent scale;
    scale.mode = 1;
    scale.scale = 0.0f;
    scale.flag = 0;
    Router::Raise(scale);
    RequestedPhase = SavedPhase = PhaseIndex = kModePhase;
    Phases[kModePhase] = chosen;
    if (mode == 0)
        CFeatCondition::CreateAll(CFeatCondition::GetList(), Memory);
    // The global and the active entry are set before Start and ResetMatch, since ResetMatch reads
    // the teams and calls Reset through the global. Running comes last, so no tick sees a
    // half-prepared match.
    g_pMatchMode = chosen;
    Phases[kActivePhase] = chosen;
    chosen->Start(this);
    HeightMapIndex = DefaultHeightMap;
    ResetMatch();
    Running = 1;
}

// Entities go while the mode still exists, then the mode shuts down, and only then are the
// pointers to it cleared. The feat conditions are dropped last, ready for the next normal match to
// create its own.
void CGameplay::OnMatchEnd(MatchEndEvent*)
{
    Running = 0;
    MatchServicesInUse().cutScenes->StopAll();
    RemoveAllEntities();
    if (g_pMatchMode)
        g_pMatchMode->Shutdown();
    g_pMatchMode = nullptr;
    Phases[kActivePhase] = nullptr;
    CFeatCondition::ClearAll(CFeatCondition::GetList());
}

void CGameplay::ResetMatch()
{
    StepCounter = 0;
    for (CEntityRecord& r : Records)
        CEntityRecord::ClearQueues(&r);

    if (!g_MatchRules.ChallengeOn)
    {
        MatchServices& services = MatchServicesInUse();
        MatchCutScenes* cs = services.cutScenes;
        // The crowd scene is started only when one was picked and no other cut-scene is active. A
        // negative index or a null instance skips the intro, and the reset carries on without it.
        if (const void* crowd = cs->PickCrowdCutscene(2); crowd && !cs->IsAnyActive())
        {
            const std::int32_t index = cs->CreateInstanceGeneral(crowd);
            if (CutSceneInstance* instance = index >= 0 ? cs->Instance(index) : nullptr)
            {
                instance->PhaseWord = 3;
                // Bit 28 is cleared first and then follows the front end's option, so a value left
                // in a reused instance cannot survive. Bits 2 and 3 are set in either case.
                instance->FlagWord &= ~(1u << 28);
                if (services.frontEnd->CutSceneOption())
                    instance->FlagWord |= 1u << 28;
                instance->FlagWord |= (1u << 2) | (1u << 3);
            }
        }
    }
    RaiseTeamControl(1);
    if (g_pMatchMode)
        g_pMatchMode->Reset();
}

void CGameplay::Update()
{
    if (!Running)
        return;
    CMatchMode* phaseMode = UpdateRules();
    RunCommandPass();
    RunPlacementPass();
    RunModelPass();
    FinishStep(phaseMode);
}

// The feat list gets the current step before its conditions are checked. AI requests and a
// requested phase take effect before the mode runs, so the whole step sees one setting. The mode
// is returned because the phase may change during the step: FinishStep must end the mode that was
// begun here, not the one selected by then.
CMatchMode* CGameplay::UpdateRules()
{
    FeatList& feats = CFeatCondition::GetList();
    feats.currentStep = StepCounter;
    for (CFeatCondition* c = feats.head; c; c = c->next)
        CFeatCondition::Check(c);

    ApplyAIControlRequests();
    if (PhaseIndex != RequestedPhase)
        PhaseIndex = RequestedPhase;
    // The HUD buttons start from zero every step, so a button that nothing sets again during this
    // step is published as cleared.
    std::memset(&HudButtons, 0, sizeof HudButtons);

    CMatchMode* phaseMode = PhaseMode();
    if (phaseMode)
    {
        phaseMode->TouchChecks();
        if (ModeUpdateEnabled)
            phaseMode->Update();
    }
    return phaseMode;
}

void CGameplay::RunCommandPass()
{
    for (int i = 0; i < EntityCount; ++i)
    {
        Actors[i]->RunMatchCommands(0);
        Actors[i]->RunAnimCommands();
    }
}

// Commits actors in order of dependency without sorting them. Say actor 0 waits on 1 and 1 waits
// on 2: the first sweep commits 2, the second 1, the third 0, and a fourth finds nothing to do and
// ends the loop. Every sweep that continues the loop commits at least one actor, so n actors take
// at most n + 1 sweeps, even when some wait on each other.
void CGameplay::RunPlacementPass()
{
    // Sweep while a sweep commits someone; an actor waiting on one never committed this step
    // keeps its placement.
    for (int i = 0; i < EntityCount; ++i)
        Actors[i]->Committed = 0;
    for (bool committedAny = true; committedAny;)
    {
        committedAny = false;
        for (int i = 0; i < EntityCount; ++i)
        {
            CActor* a = Actors[i];
            if (a->Committed || !a->AreCommandsReady())
                continue;
            a->ApplyPositionCommand();
            a->CommitTransform();
            a->Committed = 1;
            committedAny = true;
        }
    }
}

void CGameplay::RunModelPass()
{
    // The records are blanked before the actors publish, so a record that no actor fills this step
    // stays marked as not present.
    ResetDisplayRecords();
    for (int i = 0; i < EntityCount; ++i)
    {
        Actors[i]->UpdateAnimModel();
        Actors[i]->PublishDisplayState();
    }
}

// The highlight is matched against the team and player index in the flyer records, so it must
// follow RunModelPass and precede the publishing. The controllers copy their actors' transforms
// after the mode's EndStep and so pick up what it may have moved.
void CGameplay::FinishStep(CMatchMode* phaseMode)
{
    for (int t = 0; t < 2; ++t)
    {
        CTeam* team = g_pMatchMode ? g_pMatchMode->GetTeam(t) : nullptr;
        const CEntityDesc* desc = team ? TeamLinks::SelectedPlayerDesc(team) : nullptr;
        if (!desc || !desc->IsPlayer())
            continue;
        const std::int32_t player = static_cast<const CPlayerDesc*>(desc)->position;
        for (FlyerDisplayRecord& r : FlyerDisplay.records)
            if (r.team == t && r.playerIndex == player)
                r.Highlight = 1;
    }

    PublishDisplayRecords();
    if (phaseMode)
        phaseMode->EndStep();
    for (int i = 0; i < EntityCount; ++i)
        Controllers[i]->SyncTransformFromActor();
    ++StepCounter;

    // A held command stays while the cut-scene phase is selected.
    const bool retireHeld = PhaseIndex != kIdlePhase;
    for (CEntityRecord& r : Records)
        if (r.actor)
            CEntityRecord::RetireExpired(&r, retireHeld);
}

// A request of -1 means none, 0 hands the team to a player and a positive value to the AI. It is
// reset to -1 only once applied; while the mode or the team is missing it stays and is tried again
// next step.
void CGameplay::ApplyAIControlRequests()
{
    for (int i = 0; i < TeamLoopCount(); ++i)
    {
        if (AIControlRequests[i] < 0)
            continue;
        CTeam* team = g_pMatchMode ? g_pMatchMode->GetTeam(i) : nullptr;
        if (!team)
            continue;
        TeamLinks::SetAIControlled(team, AIControlRequests[i] != 0);
        AIControlRequests[i] = -1;
    }
}

void CGameplay::ResetDisplayRecords()
{
    for (int i = 0; i < kFlyerDisplayRecords; ++i)
    {
        FlyerDisplayRecord& r = FlyerDisplay.records[i];
        r.displaySlot = i;
        r.team = -1;
        r.playerIndex = -1;
        r.present = 0;
    }
    for (int i = 0; i < kBallDisplayRecords; ++i)
    {
        BallDisplayRecord& r = BallDisplay.records[i];
        r.index = i;
        r.ballRole = -1;
        r.present = 0;
    }
    for (int i = 0; i < kBatDisplayRecords; ++i)
    {
        BatDisplayRecord& r = BatDisplay.records[i];
        r.index = i;
        r.present = 0;
    }
}

void CGameplay::PublishDisplayRecords()
{
    if (PublishFlags[0])
        Router::Raise(FlyerDisplay);
    if (PublishFlags[1])
    {
        Router::Raise(BallDisplay);
        // The transient marks are cleared only after they have been sent. While ball publishing is
        // off they are kept, so the next published event still carries them.
        for (BallDisplayRecord& r : BallDisplay.records)
            r.transient = 0;
    }
    if (PublishFlags[2])
        Router::Raise(BatDisplay);
    if (PublishFlags[3])
        Router::Raise(TargetDisplay);
    Router::Raise(HudButtons);
}

// Links actor, controller and record to one another. The place in Actors is the order of addition,
// while slotIndex comes from the pool: a third entity with slot 17 goes to Actors[2] but uses
// Records[17]. Later code must therefore not mix the two indices.
CActorController* CGameplay::AddEntity(std::int32_t kind)
{
    // Kind 10 has controllers but no actor, and every link of an entity passes through its
    // actor: it is refused with the kinds outside the pools.
    if (kind < 0 || kind >= kActorKindPowerUp || EntityCount >= kEntitySlots)
        return nullptr;
    CActor* actor = nullptr;
    CActorController* controller = nullptr;
    int slot = -1;
    if (!CreateEntity(kind, &actor, &controller, &slot) || slot < 0 || slot >= kEntitySlots)
        return nullptr;
    Actors[EntityCount] = actor;
    Controllers[EntityCount] = controller;
    actor->slotIndex = slot;
    controller->slotIndex = slot;
    actor->controller = controller;
    controller->actor = actor;
    actor->record = &Records[slot];
    Records[slot].actor = actor;
    ++EntityCount;
    return controller;
}

void CGameplay::RemoveAllEntities()
{
    for (int i = 0; i < EntityCount; ++i)
    {
        CActor* actor = Actors[i];
        if (!actor)
            continue;
        // The model is released and the unload event raised while the actor's links are still
        // whole, since both reach the description through the actor.
        if (CEntityDesc* desc = CActor::GetDescription(actor); desc && desc->actor)
            desc->actor->ReleaseAnimModel();
        EntityUnloadEvent e;
        e.descIndex = static_cast<std::uint32_t>(actor->descIndex);
        Router::Raise(e);
        if (actor->record)
            CEntityRecord::ClearQueues(actor->record);
        Actors[i] = nullptr;
        Controllers[i] = nullptr;
        // The entity's own slot, whatever its place in the order of addition.
        const std::int32_t slot = actor->slotIndex;
        // The shared entries are cleared only if they still point at this actor, so an entity that
        // has taken over the slot keeps its links.
        if (slot >= 0 && slot < kEntitySlots && g_EntityActors[slot] == actor)
        {
            g_EntityActors[slot] = nullptr;
            g_EntityControllers[slot] = nullptr;
            Records[slot].actor = nullptr;
        }
        actor->record = nullptr;
        actor->slotIndex = -1;
    }
    // The blank records are published once more, so listeners stop showing entities that no longer
    // exist.
    ResetDisplayRecords();
    PublishDisplayRecords();
    EntityCount = 0;
}

void CGameplay::OnCutSceneStart(CutSceneInstance& instance)
{
    RaisePlayActive(0);
    if (g_pMatchMode)
        g_pMatchMode->OnCutSceneStarting(instance);
    if (instance.CutSceneType == -1)
        PublishFlags[1] = 0;
    else if (instance.CutSceneType == 2 && g_pMatchMode)
    {
        for (int i = 0; i < 2; ++i)
        {
            CActorController* ball = g_pMatchMode->GetRamball(i);
            if (ball && ball->actor && ball->actor->record)
                CEntityRecord::ClearQueues(ball->actor->record);
        }
    }
    // The old height is kept in the instance itself, and OnCutSceneEnd restores it under the same
    // flag. The flag must therefore not change while the scene plays.
    if (instance.Flags & kCutScenePlayHeightFlag)
    {
        instance.SavedPlayHeight = PlayHeight;
        PlayHeight = instance.CutScenePlayHeight;
        ReplaceHoops();
    }
    if (g_pMatchMode)
        g_pMatchMode->OnCutSceneStarted(instance);
}

// Undoes what OnCutSceneStart changed: the phase returns to SavedPhase, play is announced as
// active, ball records are published again after type -1, and the play height and hoops come back.
// The mode is told last, when all of this is in force.
void CGameplay::OnCutSceneEnd(CutSceneInstance& instance)
{
    RequestedPhase = SavedPhase;
    PhaseIndex = SavedPhase;
    RaisePlayActive(1);
    if (instance.CutSceneType == -1)
        PublishFlags[1] = 1;
    else if (instance.CutSceneType == 2)
        RaiseCutSceneFlag();
    NotifyCutSceneEnd(instance);
    if (instance.Flags & kCutScenePlayHeightFlag)
    {
        PlayHeight = instance.SavedPlayHeight;
        ReplaceHoops();
    }
    if (g_pMatchMode)
        g_pMatchMode->OnCutSceneEnded(instance);
}

// Acts on the kind of scene, which is separate from the type tested by the callers. Kind 3 raises
// the team control event with reset 0. Kinds 4 and 5 both fill a front-end request, and kind 4
// raises IntroEndEvent first. If no request is free a warning is printed, and the mode is still
// notified below.
void CGameplay::NotifyCutSceneEnd(CutSceneInstance& instance)
{
    switch (instance.CutSceneKind)
    {
        case 3:
            RaiseTeamControl(0);
            RaiseCutSceneFlag();
            break;
        case 4:
        case 5:
        {
            if (instance.CutSceneKind == 4)
                Router::Raise(IntroEndEvent{});
            FrontEndRequestNode* node = MatchServicesInUse().frontEnd->TakeFreeRequest();
            if (!node)
            {
                PRINT_print(PRINT_ALERT,
                            "CGameplay::NotifyCutSceneEnd WARNING no free front-end request for kind %d\n",
                            instance.CutSceneKind);
                break;
            }
            node->bytes[0] = 2;
            node->bytes[1] = 2;
            node->bytes[2] = 0;
            node->words[0] = 0;
            node->words[1] = 0;
            break;
        }
        default:
            break;
    }
    if (g_pMatchMode)
        g_pMatchMode->OnCutSceneKindEnded(instance);
}

// Asking also changes state: a flagged slot whose record has rewound or holds an endless command
// loses its flag. With two flagged slots of which one has rewound, the call clears that flag and
// returns false; once the other is finished too, a later call returns true. With no flagged slots
// the answer is true at once, and for a negative type it is always false.
bool CGameplay::AreWaitingEntitiesDone(CutSceneInstance& instance)
{
    if (instance.CutSceneType < 0)
        return false;
    bool done = true;
    for (int s = 0; s < kEntitySlots; ++s)
    {
        if (!WaitFlags[s] || !Records[s].actor)
            continue;
        if (Records[s].rewound || CEntityRecord::HasEndlessCommand(&Records[s]))
            WaitFlags[s] = 0;
        else
            done = false;
    }
    return done;
}

void CGameplay::OnEntityWaitEvent(EntityWaitEvent* event)
{
    if (event && event->slot < static_cast<std::uint32_t>(kEntitySlots))
        WaitFlags[event->slot] = event->flag;
}

void CGameplay::OnSelectedPlayerEvent(SelectedPlayerEvent* event)
{
    if (!event || event->descIndex >= static_cast<std::uint32_t>(kDescSlots))
        return;
    CEntityDesc* desc = GetEntityDescTable().Slot(static_cast<std::int32_t>(event->descIndex));
    if (desc && desc->actor)
        desc->actor->OnSelected();
}

// Does nothing unless the record has exactly two files, a valid description index and an actor
// bound to that description. The folder decides the side by exact comparison, and a null or
// different folder gives -1, with the model still created.
void BindLoadedAnimSet(const EntityLoadEvent& record)
{
    if (record.fileCount != 2 || record.descIndex >= static_cast<std::uint32_t>(kDescSlots))
        return;
    CEntityDesc* desc = GetEntityDescTable().Slot(static_cast<std::int32_t>(record.descIndex));
    if (!desc || !desc->actor)
        return;
    std::int32_t side = -1;
    if (record.folder && std::strcmp(record.folder, "team1") == 0)
        side = 0;
    else if (record.folder && std::strcmp(record.folder, "team2") == 0)
        side = 1;
    const AnimModelParams params{record.skeletonFile, record.animationFile, record.descIndex, record.flag};
    desc->actor->CreateAnimModel(params, side);
}
