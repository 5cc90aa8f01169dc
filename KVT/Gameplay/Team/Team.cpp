/*
 * Sets up one side of a match, tears it down again, and answers questions about its held balls,
 * bars and level. Init fixes the index that picks the team's folder, bars, database record and
 * events, and empties the player slots, so LoadPlayers and CreatePlayers have to run after it.
 * Reset puts input, aim and camera state back while the players stay. In between, event handlers
 * keep the latest camera basis and bar values and turn an animation trigger into a release
 * request. The match mode, data store and resource service may be null, and each use tests for
 * that first.
 */
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "LowLevel/Print.h"

#include <cstdio>

namespace
{

// The actor kind of a role code, -1 for a code that is no player of a team.
std::int32_t RoleKind(std::int32_t role)
{
    switch (role)
    {
        case EKEEPER:
            return kActorKeeper;
        case ECHASER:
            return kActorChaser;
        case EBEATER:
            return kActorBeater;
        case ESEEKER:
            return kActorSeeker;
        default:
            return -1;
    }
}

// The home-spot placement code of a role: 1 keeper, 0 chasers, 2 beaters, 3 seeker.
std::int32_t PlacementCode(std::int32_t role)
{
    switch (role)
    {
        case EKEEPER:
            return 1;
        case ECHASER:
            return 0;
        case EBEATER:
            return 2;
        // Stands for the seeker: LoadPlayers has already dropped any code that RoleKind does not
        // know.
        default:
            return 3;
    }
}

const char* TeamFolder(std::int32_t index)
{
    return index == 0 ? "team1" : "team2";
}

// The rider's EntityLoadEvent: its body from the team folder's skeleton and animation set.
void AnnounceRider(const CPlayerDesc& desc, std::int32_t kind, std::int32_t team, std::int32_t number)
{
    // The 8 spare bytes take the four-character suffix and the terminator; snprintf cuts a longer
    // name rather than overrun the buffer.
    char skeleton[kPlayerNameBytes + 8];
    char animation[kPlayerNameBytes + 8];
    std::snprintf(skeleton, sizeof skeleton, "%s.skl", desc.skeleton);
    std::snprintf(animation, sizeof animation, "%s.fas", desc.animSet);
    EntityLoadEvent e;
    e.descIndex = static_cast<std::uint32_t>(desc.slot);
    e.folder = TeamFolder(team);
    e.modelName = desc.model;
    e.skeletonFile = skeleton;
    e.animationFile = animation;
    e.flag = 0;
    e.fileCount = 2;
    e.actorKind = static_cast<std::uint32_t>(kind);
    e.descWord = static_cast<std::uint32_t>(team);
    e.label = CGameDatabase::Get().teams[team].name;
    e.number = static_cast<std::uint32_t>(number);
    BindLoadedAnimSet(e);
    Router::Raise(e);
}

// Links both ways: the description points to its actor, and the actor keeps the description's
// slot. The actor must not be null.
void Bind(CEntityDesc& desc, CActor* actor)
{
    desc.actor = actor;
    actor->descIndex = desc.slot;
}

DataStoreService* Store()
{
    return Services().dataStore;
}

// Reads 0 when there is no data store, which puts the level tests below in their lowest band.
std::uint32_t StoreU32(std::uint32_t id)
{
    DataStoreService* s = Store();
    return s ? s->GetU32(id, 0) : 0;
}

} // namespace

CTeam::CTeam()
{
    MotionHistory_Reset(motionHistoryA);
    MotionHistory_Reset(motionHistoryB);
    // The request keeps a pointer into this object, so the team has to stay at one address; the
    // deleted copy operations help to ensure that.
    formationsFile.holder = &formations;
}

// Finds the description through the player's actor and downcasts only after IsPlayer has confirmed
// the kind, so a null player, a missing description or another kind of entity gives null.
CPlayerDesc* CTeam::PlayerDesc(const CActorController* player)
{
    CEntityDesc* d = player ? CActor::GetDescription(player->actor) : nullptr;
    return d && d->IsPlayer() ? static_cast<CPlayerDesc*>(d) : nullptr;
}

// Loads tuning defaults, clears play state, requests the formations file, subscribes the handlers
// and joins the two formation records. It also fetches the control set, without which Reset enters
// no root states. The match mode and the aiControlled flag are not touched here.
void CTeam::Init(CEntityRecord* entityRecords, std::int32_t teamIndex)
{
    index = teamIndex;
    isSecond = teamIndex == 1 ? 1 : 0;
    records = entityRecords;
    debugColour = teamIndex == 0 ? 0x80800000u : 0x80008000u;
    controlSet = ControlStateSet_Get(teamIndex);
    padNumber = static_cast<std::uint8_t>(teamIndex == 1 ? 1 : 0);

    passPending = releaseNow = shotPending = volleyRequest = 0;
    heldBalls[0] = heldBalls[1] = nullptr;
    cameraForward = cameraPrevPosition = cameraPosition = cameraUp = cameraRight = Vec4{};
    cameraValid = 0;
    lastView = CameraView{};
    passTarget = passReceiver = stickyReceiver = nullptr;
    passPoint = Vec4{};
    stickyHoop = -1;
    stickyCount = 0;
    aimPoint = aimDirection = Vec4{};
    power = 0.0f;
    passChain = comboTimer = 0;
    volleyCount[0] = volleyCount[1] = volleyCount[2] = 0;

    if (ResourceService* res = Services().resources)
    {
        // The same request object is used again, so one still submitted from an earlier Init is
        // released first.
        if (formationsFile.submitted)
            res->Release(&formationsFile);
        res->Submit(&formationsFile, TeamFolder(teamIndex), "Formations.dat");
    }

    minHandOffTime = 0;
    handOffProbability = 0.1f;
    ShootingSkill = 0.5f;
    keeperSpeed = Tweaks::Keeper.Speed;
    keeperMode = 2;
    guardHoop = pendingHoop = -1;
    guardTicks = 0;
    PassCone = Tweaks::Passing.PassCone;
    OtherTeamCatchMod = 3.0f;
    ThisTeamCatchMod = 1.0f;
    chaserSpeed = 1.0f;
    ComboBarMultiplier = 1.0f;
    TacklePenalty = 0.001f;
    RamballPenalty = 0.05f;
    SMTPenalty = 0.1f;
    UberPenalty = 0.2f;
    PassIncrement = 0.02f;
    bigMoveIdle = 1;
    TimeChaserKnockedOut = 4.0f;
    lungeVelocity = Vec4{};
    lungeVector = Vec4{};
    lungeTime = contestMark = dragTime = 0.0f;
    actionLockTicks = 0;
    ropeLength = Tweaks::Rope.Length;
    // Converted at 24 ticks per unit and truncated to whole ticks: a tweak of 0.5 gives 12, and
    // 0.03 gives 0.
    actionDelay = static_cast<std::int32_t>(Tweaks::Handling.ActionDelay * 24.0f);
    lungeCone = Tweaks::Tackle.LungeConeAngle;

    // A second Init without a Shutdown keeps one subscription of each.
    Router::UnsubscribeObjectFromAll(this);
    Router::Subscribe<CameraViewEvent>(this, &CTeam::OnCameraView);
    Router::Subscribe<BarChangeEvent>(this, &CTeam::OnGlintetState);
    Router::Subscribe<BarFillEvent>(this, &CTeam::OnTeamBars);
    Router::Subscribe<FlyerContactEvent>(this, &CTeam::OnFlyerTrigger);
    Router::Subscribe<FrontEndHoldEvent>(this, &CTeam::OnFrontEndHold);

    // The slots are emptied without freeing anything, since the match object's pools own the
    // entities. The counts have to return to 0 as well, because LoadPlayers takes playerCount as
    // its next free slot.
    for (CPlayerController*& p : players)
        p = nullptr;
    playerCount = chaserCount = beaterCount = keeperCount = seekerCount = 0;
    currentPlayer = nullptr;
    targetEntity = nullptr;
    MotionHistory_Reset(motionHistoryA);
    MotionHistory_Reset(motionHistoryB);

    InitSeeker();
    // Only this side's record is written. The opponent's record gets its own Team pointer when
    // that team runs Init.
    if (CFormationState* own = FormationState_Get(teamIndex))
    {
        own->Team = this;
        own->Opponent = FormationState_Get(1 - teamIndex);
    }

    // Tells listeners that the chain is empty, matching passChain as cleared above.
    PassComboEvent combo;
    combo.team = static_cast<std::uint32_t>(teamIndex);
    combo.chain = 0;
    combo.value = 1;
    Router::Raise(combo);
}

// Clears what belongs to one stretch of play and leaves players, held balls, tuning and the pass
// chain alone. With cameraValid at 0, the next camera view serves as its own previous position, so
// no movement is measured across the reset. The closing event repeats the current control flag to
// listeners.
void CTeam::Reset()
{
    inputLock = 0;
    actionRefused = 0;
    cameraValid = 0;
    passTarget = nullptr;
    aimPoint = Vec4{};
    power = 0.0f;
    humanPlayers[0] = humanPlayers[1] = HumanPlayerRecord{};
    if (controlSet)
    {
        controlSet->EnterRoots();
        controlSet->teamIndex = index;
        controlSet->EnterRoots();
        controlSet->aiControlled = aiControlled;
    }
    TeamAIControlEvent e;
    e.team = static_cast<std::uint32_t>(index);
    e.aiControlled = aiControlled;
    Router::Raise(e);
}

// Unsubscribing matters because the router's handlers are bound to this object. Player, ball and
// target pointers keep their values here; Init is what clears them.
void CTeam::Shutdown()
{
    seekerPath = SeekerPathRef{};
    if (formationsFile.submitted)
        if (ResourceService* res = Services().resources)
            res->Release(&formationsFile);
    Router::UnsubscribeObjectFromAll(this);
}

// Takes this team's entries in file order and, for each, finds its description, makes an entity,
// numbers it, announces its body and records its role. An entry that cannot be used is reported
// and skipped, so the team may end up with fewer than seven players.
void CTeam::LoadPlayers()
{
    CGameplay& gameplay = CGameplay::Get();
    const MatchDescription& match = CGameDatabase::Get().match;
    // Clamped to the size of the entry array, so a negative or too large count in the description
    // cannot run the loop outside it.
    const int count = match.playerCount < 0                     ? 0
                      : match.playerCount > kMatchPlayerEntries ? kMatchPlayerEntries
                                                                : match.playerCount;
    for (int i = 0; i < count; ++i)
    {
        const MatchPlayerEntry& entry = match.players[i];
        if (entry.teamIndex != index)
            continue;
        const std::int32_t role = entry.entityType;
        const std::int32_t kind = RoleKind(role);
        if (kind < 0)
        {
            PRINT_print(PRINT_ALERT, "CTeam::LoadPlayers WARNING entry %d of team %d has role %d\n", i, index,
                        role);
            continue;
        }
        // The role table holds one keeper, three chasers, two beaters and one seeker, and the
        // team seven players: an entry past them is left out.
        const bool full = playerCount >= kMaxPlayers || (role == EKEEPER && keeperCount >= 1) ||
                          (role == ECHASER && chaserCount >= kMaxChasers) ||
                          (role == EBEATER && beaterCount >= kMaxBeaters) ||
                          (role == ESEEKER && seekerCount >= 1);
        if (full)
        {
            PRINT_print(PRINT_ALERT,
                        "CTeam::LoadPlayers WARNING team %d has no room for entry %d (role %d)\n", index, i,
                        role);
            continue;
        }
        // Looked up before AddEntity, so an entry without a description uses up no entity from the
        // pool.
        CPlayerDesc* desc = GetEntityDescTable().FindPlayer(index, role, entry.indexWithinType);
        if (!desc)
        {
            PRINT_print(PRINT_ALERT, "CTeam::LoadPlayers WARNING no player %d of type %d in team %d\n",
                        entry.indexWithinType, role, index);
            continue;
        }
        CActorController* entity = gameplay.AddEntity(kind);
        if (!entity)
        {
            PRINT_print(PRINT_ALERT,
                        "CTeam::LoadPlayers WARNING no entity for player %d of type %d in team %d\n",
                        entry.indexWithinType, role, index);
            continue;
        }
        auto* player = static_cast<CPlayerController*>(entity);

        std::int32_t number = 0; // within the role, before this player
        std::int32_t position = 0;
        // Positions within the team are 0 for the keeper, 1 to 3 for chasers, 4 and 5 for beaters
        // and 6 for the seeker. The room test above keeps these ranges from overlapping.
        switch (role)
        {
            case EKEEPER:
                ++keeperCount;
                break;
            case ECHASER:
                number = chaserCount++;
                position = 1 + number;
                break;
            case EBEATER:
                number = beaterCount++;
                position = 4 + number;
                break;
            default:
                ++seekerCount;
                position = 6;
                break;
        }
        desc->position = position;
        // Unique across both teams: the second chaser of team 1 has position 2, giving 1 * 7 + 2 =
        // 9.
        desc->globalNumber = index * kMaxPlayers + position;
        Bind(*desc, player->actor);
        AnnounceRider(*desc, kind, index, entry.indexWithinType);
        SetHomeSpots(player, PlacementCode(role), number);
        if (role == EBEATER)
        {
            if (CActorController* bat = gameplay.AddEntity(kActorBat))
            {
                if (CBatDesc* batDesc = GetEntityDescTable().AddBatDesc(EBAT))
                {
                    // Bats are numbered across both teams too: the first beater of team 1 gets 1 *
                    // 2 + 0 = 2. A beater whose bat could not be made still joins the team.
                    batDesc->index = index * kMaxBeaters + number;
                    batDesc->team = index;
                    Bind(*batDesc, bat->actor);
                }
                SetBat(number, bat);
            }
            else
                PRINT_print(PRINT_ALERT, "CTeam::LoadPlayers WARNING no bat for beater %d of team %d\n",
                            number, index);
        }
        players[playerCount++] = player;
        // Set before AssignRole, so a subclass recording the role finds the player already tied to
        // its team. OnFlyerTrigger also relies on this pointer to accept a rider's triggers.
        player->team = this;
        AssignRole(player, role);
    }
}

// Makes the target marker only; the riders come from LoadPlayers. If no entity is to be had,
// targetEntity stays null and nothing is announced.
void CTeam::CreatePlayers()
{
    targetEntity = CGameplay::Get().AddEntity(kActorTarget);
    if (!targetEntity)
    {
        PRINT_print(PRINT_ALERT, "CTeam::CreatePlayers WARNING no target marker for team %d\n", index);
        return;
    }
    if (CTeamEntityDesc* desc = GetEntityDescTable().AddTeamDesc(kActorTarget))
    {
        desc->index = index;
        desc->team = index;
        Bind(*desc, targetEntity->actor);
    }
    Transform origin;
    Transform_Reset(origin);
    targetEntity->actor->SetTransform(origin);
    // The actor was moved directly, so its controller has to copy the new transform to agree with
    // it.
    targetEntity->SyncTransformFromActor();

    EntityLoadEvent e;
    // Read back from the actor, so the Bind above has to come first for the event to carry the
    // marker's own slot.
    e.descIndex = static_cast<std::uint32_t>(targetEntity->actor->descIndex);
    e.folder = "animation";
    e.modelName = "target";
    e.fileCount = 1;
    e.actorKind = static_cast<std::uint32_t>(kActorTarget);
    e.descWord = static_cast<std::uint32_t>(index);
    e.label = CGameDatabase::Get().teams[index == 1 ? 1 : 0].name;
    BindLoadedAnimSet(e);
    Router::Raise(e);
}

std::int32_t CTeam::CountPlayers() const
{
    std::int32_t n = 0;
    for (const CPlayerController* p : players)
        n += p != nullptr;
    return n;
}

// With take false the ball's slot is emptied. With take true, a ball already held asks for
// kick-off formations and takes no second slot, while a newly taken Lobbet asks for restart
// formations and then fills the first empty slot. If both slots are occupied, the list stays as it
// is.
void CTeam::ReleaseBall(CActorController* ball, bool take)
{
    if (!take)
    {
        for (CActorController*& held : heldBalls)
            if (held == ball)
                held = nullptr;
        return;
    }
    if (HoldsBall(ball))
    {
        if (mode)
            mode->SetKickOffFormations(index);
        return;
    }
    if (ball && ball->GetType() == kActorLobbet && mode)
        mode->RestartFormations(index);
    for (CActorController*& held : heldBalls)
        if (!held)
        {
            held = ball;
            return;
        }
}

// The null test is needed because empty slots are null too; without it a null ball would count as
// held.
bool CTeam::HoldsBall(const CActorController* ball) const
{
    return ball && (heldBalls[0] == ball || heldBalls[1] == ball);
}

bool CTeam::IsBallFree(const CActorController* ball) const
{
    return !HoldsBall(ball);
}

// In a challenge the rule flag alone decides and the bar is not looked at. Otherwise bar 1 has to
// reach the team's Ramball cost, and a bar exactly equal to the cost is enough.
bool CTeam::CanUseBar() const
{
    const std::int32_t t = index == 1 ? 1 : 0;
    if (g_MatchRules.ChallengeOn)
        return g_MatchRules.RuleFlags[5] != 0;
    return mode && mode->GetBarValue(t, 1) >= CGameDatabase::Get().teams[t].ramballCost;
}

// Differs from CanUseBar in a challenge: the rule flag is not read, and the notice says no unless
// the challenge is of kind 4, where the bar is compared with the cost as in a normal match.
void CTeam::ReportBarState()
{
    const std::int32_t t = index == 1 ? 1 : 0;
    bool result = false;
    if (!g_MatchRules.ChallengeOn || g_MatchRules.ChallengeKind == 4)
        result = mode && mode->GetBarValue(t, 1) >= CGameDatabase::Get().teams[t].ramballCost;
    TeamNoticeEvent e;
    e.first = static_cast<std::uint32_t>(index);
    e.second = result ? 1u : 0u;
    Router::Raise(e);
}

// A computer team gets the top tier whatever the stored level. For a human team, level 14 gives 1,
// 15 to 24 give 2, and 25 gives 3.
std::int32_t CTeam::AiLevelTier() const
{
    if (aiControlled)
        return 3;
    const std::uint32_t level = StoreU32(kLevelField);
    return level > 24 ? 3 : (level > 14 ? 2 : 1);
}

// Same scheme with lower thresholds: level 9 gives 1, 10 to 19 give 2, and 20 gives 3.
std::int32_t CTeam::AiLevelTierB() const
{
    if (aiControlled)
        return 3;
    const std::uint32_t level = StoreU32(kLevelField);
    return level > 19 ? 3 : (level > 9 ? 2 : 1);
}

// Kinds 4 and 8 open at level 6, 3 and 7 at level 12, and 5 and 9 at level 18; other kinds are
// open from the start. Unlike the tiers, this ignores aiControlled, so a computer team is held to
// the stored level as well.
bool CTeam::LevelAllows(std::int32_t kind) const
{
    const std::uint32_t level = StoreU32(kLevelField);
    switch (kind)
    {
        case 3:
        case 7:
            return level > 11;
        case 4:
        case 8:
            return level > 5;
        case 5:
        case 9:
            return level > 17;
        default:
            return true;
    }
}

// Rebuilds the steering basis from each new view. A view flagged as a cut is ignored whole, so the
// last basis stays in force. The order of the cross product sets the sign of right: up (0,1,0) and
// forward (0,0,1) give (1,0,0).
void CTeam::OnCameraView(CameraViewEvent* event)
{
    const CameraView* view = event ? event->view : nullptr;
    if (!view || view->cut)
        return;
    // Has to run before cameraPosition is overwritten below, since it saves the old value.
    cameraPrevPosition = cameraValid ? cameraPosition : view->position;
    cameraForward = view->look;
    cameraPosition = view->position;
    cameraUp = view->up;
    // right = up x forward
    cameraRight = Vec4{cameraUp.y * cameraForward.z - cameraUp.z * cameraForward.y,
                       cameraUp.z * cameraForward.x - cameraUp.x * cameraForward.z,
                       cameraUp.x * cameraForward.y - cameraUp.y * cameraForward.x, 0.0f};
    cameraValid = 1;
    lastView = *view;
}

void CTeam::OnTeamBars(BarFillEvent* event)
{
    if (event)
        teamBars = *event;
}

// Accepts triggers only from riders whose team pointer is this team, because both teams subscribe
// to the same event.
void CTeam::OnFlyerTrigger(FlyerContactEvent* event)
{
    CActor* actor = event ? event->actor : nullptr;
    const CActorController* c = actor ? actor->controller : nullptr;
    if (!c || !c->IsPlayer() || static_cast<const CPlayerController*>(c)->team != this)
        return;
    const std::int32_t kind = actor->GetKind();
    // The downcast to CFlyerActor below depends on this range check, so the order of the actor
    // kind constants matters.
    if (kind < kActorChaser || kind > kActorReferee)
        return;
    static_cast<CFlyerActor*>(actor)->triggerWord = event->code;
    // Only raises a flag, and only while a volley is pending, so a release trigger from an
    // ordinary animation launches nothing.
    if (event->code == 4 && (passPending || shotPending))
        releaseNow = 1;
}

// Any nonzero value is stored as 1, and a null event leaves the hold as it was.
void CTeam::OnFrontEndHold(FrontEndHoldEvent* event)
{
    if (event)
        frontEndHold = event->value != 0 ? 1 : 0;
}

// Zeroes the three vectors and the button bytes up to index kButtonBytes - 2; the byte at
// kButtonBytes - 1 is not written.
void ControlInput_Clear(ControlInput& input)
{
    input.move = input.aim = input.stick = Vec4{};
    for (int i = 0; i < ControlInput::kButtonBytes - 1; ++i)
        input.button[i] = 0;
}
