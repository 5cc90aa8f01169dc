/*
 * Sets up one team of a match, runs its tick and takes it down again. Init settles who controls
 * the team, creates the players, lines them up, starts the seeker's path and requests a script;
 * placing must follow creation because it walks the player table. Update may first hand control to
 * the keeper, then runs the base team's tick and the role behaviours, and last reports the current
 * player through events. The remaining methods answer queries about positions and the ball from
 * the same role pointers and match mode.
 */
#include "Gameplay/Match/MatchTeam.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/CameraView.h"
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Team/ActionCommand.h"
#include "LowLevel/Print.h"

namespace
{

// Indexed by house number; RequestTeamScript brings the number below 4 first.
const char* const kTeamScripts[4] = {"team_0.cli", "team_1.cli", "team_2.cli", "team_3.cli"};

// A placement at a position facing +x (s = 1) or -x (s = -1): right (0, 0, -s), up (0, 1, 0),
// forward (s, 0, 0), velocity zero.
Transform Facing(float s, float x, float y, float z)
{
    Transform t;
    Transform_Reset(t);
    t.matrix.m[0][0] = 0.0f;
    t.matrix.m[0][2] = -s;
    t.matrix.m[2][0] = s;
    t.matrix.m[2][2] = 0.0f;
    t.matrix.m[3][0] = x;
    t.matrix.m[3][1] = y;
    t.matrix.m[3][2] = z;
    return t;
}

// Writes the controller's placement and the actor's transform together, so code that reads either
// one finds the same spot.
void Place(CActorController* controller, const Transform& placement)
{
    if (!controller || !controller->actor)
        return;
    controller->placement = placement;
    controller->actor->SetTransform(placement);
}

// Reads the actor, not the controller's placement, so the caller must already know that the actor
// exists.
Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->actor->current.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

} // namespace

void CMatchTeam::Init(CGameplay* match, std::int32_t teamIndex)
{
    gameplay = match;
    DataStoreService* store = Services().dataStore;
    const std::uint32_t humans = store ? store->GetU32(kHumanPlayersField, 0) : 0;
    // Two humans leave neither team to the AI, one human takes team 0 and leaves team 1 to it, and
    // any other count, including a missing data store, makes both teams AI.
    const std::uint8_t ai = humans == 2 ? 0 : (humans == 1 ? (teamIndex != 0 ? 1 : 0) : 1);
    aiAtStart = aiControlled = ai;

    for (CPlayerController*& c : chasers)
        c = nullptr;
    beaters[0] = beaters[1] = nullptr;
    keeper = seeker = nullptr;
    bats[0] = bats[1] = nullptr;
    CTeam::Init(match ? match->Records : nullptr, teamIndex);
    if (match)
    {
        LoadPlayers();
        CreatePlayers();
    }
    // The second chaser starts as the current player. Without a match no players are created and
    // this stays null.
    currentPlayer = chasers[1];
    PlaceOnStartLine();
    teamState = 0;
    SetUpSeekerPath();
    RequestTeamScript();
}

// Lines the team up facing the other one: team 0 at x = 20 looking towards -x, team 1 at x = -20
// looking towards +x. Riders stand 5 units apart by table slot, so slot 2 is at z = 10 and an
// empty slot leaves a gap. The height comes from the height map at that point.
void CMatchTeam::PlaceOnStartLine()
{
    if (!gameplay)
        return;
    const float s = index == 1 ? 1.0f : -1.0f;
    const float x = index == 0 ? 20.0f : -20.0f;
    for (int p = 0; p < kMaxPlayers; ++p)
    {
        CPlayerController* player = players[p];
        if (!player)
            continue;
        const float z = 5.0f * static_cast<float>(p);
        const float y = gameplay->GetHeightMapHeight(Vec4{x, 0.0f, z, 1.0f});
        const Transform placement = Facing(s, x, y, z);
        Place(player, placement);
        // A bat rides with its beater; until it does it starts where the beater starts.
        for (int b = 0; b < kMaxBeaters; ++b)
            if (beaters[b] == player)
                Place(bats[b], placement);
    }
}

// Wipes the record before anything else, so without a spline the path is left empty and unstarted.
// All four references share the one loop.
void CMatchTeam::SetUpSeekerPath()
{
    MatchSplines* splines = MatchServicesInUse().splines;
    const void* spline = splines ? splines->FindSpline("SeekerStadiumLoop") : nullptr;
    seekerPath = SeekerPathRef{};
    for (const void*& ref : seekerPath.splines)
        ref = spline;
    if (!spline)
        return;
    seekerPath.progress2 = 0;
    seekerPath.mode = 4;
    // The two seekers start half the loop's keys apart.
    const std::uint32_t offset = index == 0 ? splines->SplineKeyCount(spline) / 2 : 0;
    splines->StartPath(seekerPath, 2, 0.75f, 0, offset);
}

// Puts this request's team in CLITeam only while the base class handles the loaded script, then
// restores the earlier value so that later commands are not applied to the wrong team.
void TeamScriptRequest::OnLoad(void* data, std::uint32_t size)
{
    const std::int32_t kept = gameplay ? gameplay->CLITeam : 0;
    if (gameplay)
        gameplay->CLITeam = team;
    CLIScriptRequest::OnLoad(data, size);
    if (gameplay)
        gameplay->CLITeam = kept;
}

void CMatchTeam::RequestTeamScript()
{
    DataStoreService* store = Services().dataStore;
    std::uint32_t house = store ? store->GetU8(kHouseField, 0) : 0;
    if (house >= 4)
    {
        PRINT_print(PRINT_ALERT, "CMatchTeam::Init WARNING house %u has no team script; team_0.cli is used\n",
                    house);
        house = 0;
    }
    teamScript.gameplay = gameplay;
    teamScript.team = index;
    ResourceService* res = Services().resources;
    if (!res)
        return;
    // A repeated Init reuses the same request object, so a request still submitted is released
    // before its fields are cleared and it goes in again.
    if (teamScript.submitted)
        res->Release(&teamScript);
    teamScript.data = nullptr;
    teamScript.size = 0;
    res->Submit(&teamScript, index == 0 ? "team1" : "team2", kTeamScripts[house]);
}

void CMatchTeam::Update()
{
    // While the other team's keeper holds the scoring ball, this team follows with its own keeper.
    CActorController* ball = mode ? mode->GetLobbet() : nullptr;
    if (ball && ball->GetType() == kActorLobbet && keeper && currentPlayer != keeper)
    {
        const auto* holder = static_cast<const CLobbetController*>(ball)->holder;
        // The IsPlayer test comes before the cast, because only a player controller has a team to
        // compare. The switch is made ahead of CTeam::Update, so the base tick already runs with
        // the keeper.
        if (holder && holder->GetType() == kActorKeeper && holder->IsPlayer() &&
            static_cast<const CPlayerController*>(holder)->team != this)
            SetBallCarrier(keeper);
    }
    CTeam::Update();
    // The keeper guards by itself only while it is not the current player.
    if (keeper && currentPlayer != keeper)
        KeeperGuard(keeper);
    UpdateBeaters();
    UpdateSeeker();

    // Without a descriptor or an actor there is nothing to report, and PositionOf below needs the
    // actor.
    const CPlayerDesc* desc = PlayerDesc(currentPlayer);
    if (!desc || !currentPlayer->actor)
        return;
    SelectedPlayerEvent selected;
    selected.descIndex = static_cast<std::uint32_t>(desc->slot);
    selected.team = static_cast<std::uint32_t>(index);
    selected.third = static_cast<std::uint32_t>(desc->globalNumber);
    // Asks about the zone under the other team's index: team 0 passes 1 and team 1 passes 0.
    selected.inGoalZone = mode && mode->IsInGoalZone(PositionOf(currentPlayer), 1 - index, 1.0f) ? 1 : 0;
    Router::Raise(selected);
    TeamCueEvent cue;
    cue.word0 = 0;
    cue.playerIndex = desc->globalNumber;
    cue.team = index;
    cue.value = 0.0f;
    cue.specialMove = specialMoveActive;
    cue.word5 = 0;
    Router::Raise(cue);
}

void CMatchTeam::Shutdown()
{
    if (mode && mode->SeekerPhase())
    {
        glintetState.release = 5;
        Router::Raise(glintetState);
    }
    // Returns the display to a single view and announces it, so a split view does not outlast the
    // match.
    if (ViewConfig* config = MatchServicesInUse().viewConfig)
    {
        config->viewCount = 1;
        ViewConfigEvent e;
        e.config = config;
        Router::Raise(e);
    }
    CTeam::Shutdown();
    for (CPlayerController*& c : chasers)
        c = nullptr;
    beaters[0] = beaters[1] = nullptr;
    keeper = seeker = nullptr;
    bats[0] = bats[1] = nullptr;
}

void CMatchTeam::AssignRole(CPlayerController* player, std::int32_t role)
{
    // LoadPlayers raised the role's count for this player and never lets it pass the table.
    switch (role)
    {
        case EKEEPER:
            keeper = player;
            break;
        case ECHASER:
            // The count already includes this player, so the third chaser arrives with chaserCount
            // 3 and goes into chasers[2]. A count outside the table stores nothing.
            if (chaserCount >= 1 && chaserCount <= kMaxChasers)
                chasers[chaserCount - 1] = player;
            break;
        case EBEATER:
            if (beaterCount >= 1 && beaterCount <= kMaxBeaters)
                beaters[beaterCount - 1] = player;
            break;
        case ESEEKER:
            seeker = player;
            break;
        default:
            break;
    }
}

// Compares squared distances, which gives the same order without a square root. On a tie the
// earlier beater wins; with no beaters the result is null.
CPlayerController* CMatchTeam::NearestBeater(const CActorController* object) const
{
    if (!object)
        return nullptr;
    const Matrix44& o = object->placement.matrix;
    CPlayerController* best = nullptr;
    float bestValue = 1e10f;
    for (CPlayerController* beater : beaters)
    {
        if (!beater)
            continue;
        const Matrix44& b = beater->placement.matrix;
        const float dx = b.m[3][0] - o.m[3][0], dy = b.m[3][1] - o.m[3][1], dz = b.m[3][2] - o.m[3][2];
        const float value = dx * dx + dy * dy + dz * dz;
        if (value < bestValue)
        {
            bestValue = value;
            best = beater;
        }
    }
    return best;
}

bool CMatchTeam::HoldsLobbet() const
{
    const CActorController* ball = mode ? mode->GetLobbet() : nullptr;
    // The null test matters: without it a missing ball would match an empty held slot.
    return ball && (heldBalls[0] == ball || heldBalls[1] == ball);
}

// Fills three home placements for one player from its role code and its number within the role.
// The layout is written for team 1, and s = -1 turns most of it round for team 0. A null player or
// a code outside 0 to 3 changes nothing.
void CMatchTeam::SetHomeSpots(CPlayerController* player, std::int32_t code, std::int32_t number)
{
    if (!player || code < 0 || code > 3)
        return;
    const float s = index == 1 ? 1.0f : -1.0f;
    const float n = static_cast<float>(number);
    const float baseX[3] = {0.0f, -65.0f * s, 33.0f * s};
    const float baseZ[3] = {0.0f, -2.5f * s, -2.5f * s};
    for (int j = 0; j < 3; ++j)
    {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        switch (code)
        {
            case 0: // chaser
                // For team 0, chaser number 1 gets x = 4, z = 0 in the first placement and x = 70,
                // z = 2.5 in the second. The other numbers stand 6 units to either side in z per
                // step.
                x = baseX[j] - (j == 0 && number == 1 ? 4.0f : 5.0f) * s;
                z = baseZ[j] + 6.0f * s * (1.0f - n);
                break;
            case 1: // keeper
                x = -91.5f * s;
                z = 3.0f;
                break;
            case 2: // beater
                x = baseX[j] - 15.0f * s;
                y = 20.0f;
                // Beaters 0 and 1 end up 5 units on either side of the base z: for team 1 in the
                // first placement, z = 5 and z = -5.
                z = baseZ[j] + 5.0f * s - 10.0f * s * n;
                break;
            default: // seeker
                x = -60.0f * s;
                z = 2.0f;
                break;
        }
        player->placements[j] = Facing(s, x, y, z);
        player->homeValid[j] = 1;
    }
}

// Both outputs keep the caller's values when there is no ball actor or either pointer is null.
void CMatchTeam::LobbetReferenceHeight(float* height, float* weight) const
{
    CActorController* ball = mode ? mode->GetLobbet() : nullptr;
    if (!ball || !ball->actor || !height || !weight)
        return;
    const CActorController* holder =
        ball->GetType() == kActorLobbet ? static_cast<const CLobbetController*>(ball)->holder : nullptr;
    // A ball without a holder in state 2 gives its own height less 0.9, so 12 becomes 11.1, with
    // weight 0.9. Otherwise only the weight is set, to 0, and the height stays the caller's unless
    // the motion command below supplies one.
    if (!holder || holder->stateWord != 2)
    {
        *height = ball->actor->current.matrix.m[3][1] - 0.9f;
        *weight = 0.9f;
    }
    else
        *weight = 0.0f;
    const CEntityRecord* record = ball->actor->record;
    const CActionCommand* head = record ? record->head[kQueueMotion] : nullptr;
    const std::int32_t now = gameplay ? gameplay->StepCounter : 0;
    // The end tick is excluded: a command from 10 to 20 counts at steps 10 to 19. While it runs,
    // the attached actor's height replaces the one above and the weight is left alone.
    if (head && head->start <= now && now < head->end && head->IsReady() && head->GetType() == 1)
    {
        const CActor* attached = static_cast<const MoveCommand*>(head)->attachedActor;
        if (attached)
            *height = attached->current.matrix.m[3][1];
    }
}
