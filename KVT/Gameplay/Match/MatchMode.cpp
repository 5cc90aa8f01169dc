/*
 * Holds the behaviour that match modes share: set-up, reset, per-update work and shutdown, along
 * with scores, hoops, touch latches, the height graph, the kick-off banner and the routing of
 * match commands. BaseInit subscribes to events and clears the state, BaseReset puts teams and
 * formations back to their start, BaseUpdate advances everything once per update, and BaseShutdown
 * undoes the subscriptions. Changes that others must see leave as Router events, and scores are
 * also mirrored into the data store. Teams are numbered 0 and 1, so the opponent is always 1 -
 * team, and GetTeam may return null for either.
 */
#include "Gameplay/Match/MatchMode.h"

#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/Team.h"
#include "Actors/ControllerKinds.h"
#include "Core/GameServices.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "EventSystem/AudioEvents.h"
#include "Gameplay/Team/ActionCommand.h"
#include "LowLevel/Print.h"

#include <cmath>

namespace
{

// DataStore fields of the front end that a match start and end clear.
constexpr std::uint32_t kMatchClearedFields[2] = {0xEFD5DC2B, 0xED936272};
// The scores' mirrors, per team.
constexpr std::uint32_t kScoreFields[2] = {0xAA775499, 0x2CE32637};
// The crowd cut-scenes' fields.
constexpr std::uint32_t kCrowdValueField = 0xE5F207C6;    // u32
constexpr std::uint32_t kCrowdCategoryField = 0x0131D63E; // u8
constexpr std::uint32_t kCrowdLocationField = 0x136EA64F; // u8
constexpr std::uint32_t kCrowdCountField = 0x13688815;    // u32

DataStoreService* Store()
{
    return Services().dataStore;
}

// False when there is no data store at all, so a caller that got true may use Store() without its
// own null test.
bool HasField(std::uint32_t id)
{
    DataStoreService* s = Store();
    return s && s->HasField(id);
}

// The clamped height at the position with its height-map height added to y, as the flight height
// reads it.
float ClampedHeight(const CGameplay& g, const Vec4& position, float above)
{
    Vec4 p = position;
    p.y = g.GetHeightMapHeight(position) + above;
    return g.ClampHeightNearPitchEnds(p);
}

} // namespace

CMatchMode* g_pMatchMode = nullptr;

// Steps each latch once. A countdown of 2 takes two calls to reach 0, and the third call is the
// first to roll current into previous. A release is flagged when a roll finds current at 0 after
// previous was 1, meaning that the touch was not renewed since the last roll. A negative countdown
// leaves the latch untouched, and released is set here but not cleared.
void TickTouchLatches(TouchLatch (&latches)[kEntitySlots])
{
    for (TouchLatch& l : latches)
    {
        if (l.countdown > 0)
        {
            --l.countdown;
            l.changed = 0;
        }
        else if (l.countdown == 0)
        {
            if (l.current == 0 && l.previous == 1)
                l.released = 1;
            // Must follow the release test, which still needs the old previous value. Clearing
            // current afterwards means a touch has to be reported again before the next roll to
            // count as held.
            l.previous = l.current;
            l.current = 0;
            l.changed = 0;
        }
    }
}

CMatchMode::CMatchMode() : Hoops{}, TouchLatches{} {}

// The pointer is stored before Init because set-up code reads it; BaseInit, for one, skips the
// fixed collision when it is null.
void CMatchMode::Start(CGameplay* gameplay)
{
    Gameplay = gameplay;
    Init();
}

// Dispatches the command first, then hands it to the handler for its type, so each handler sees a
// command that has already been dispatched. Types outside 6 to 16 are dispatched and nothing more;
// a null command is ignored.
void CMatchMode::HandleMatchEvent(CActionCommand* command)
{
    if (!command)
        return;
    command->Dispatch();
    switch (command->GetType())
    {
        case 6:
            OnGoal(command, 0);
            break;
        case 7:
            OnGoalFollowUp(command);
            break;
        case 8:
            OnRestartAwarded(command);
            break;
        case 9:
            OnPossessionCommand(command);
            break;
        case 10:
            OnShotCommand(command);
            break;
        case 11:
            OnTackle(command);
            break;
        case 12:
            OnPlayerMove(command);
            break;
        case 13:
            OnRamballStrike(command);
            break;
        case 14:
            OnRamballHit(command);
            break;
        case 15:
            OnHitReaction(command);
            break;
        case 16:
            OnTeamTarget(command);
            break;
        default:
            break;
    }
}

// The cost has to be set before it is applied, since ApplyCost receives only the team and not the
// amount.
void CMatchMode::SpendBar(std::int32_t team, float amount)
{
    SetCost(team, amount);
    ApplyCost(team);
}

// Reads y from the translation row of the ball actor's matrix. Without a ball, or with one that
// has no actor yet, the answer is a fixed 10.
float CMatchMode::GetLobbetHeight()
{
    const CActorController* ball = GetLobbet();
    return ball && ball->actor ? ball->actor->current.matrix.m[3][1] : 10.0f;
}

CIdleMode& CIdleMode::Get()
{
    static CIdleMode mode;
    return mode;
}

// The values are positional and follow the order in which TouchLatch declares its members, so
// reordering that struct changes what is reset here.
void CMatchMode::ResetTouchLatches()
{
    for (TouchLatch& l : TouchLatches)
        l = TouchLatch{0, 0, 0, 1, 0};
}

// Only cuts the link from each description to its actor; neither the descriptions nor the actors
// are destroyed here.
void CMatchMode::ReleaseDescriptions()
{
    CEntityDescTable& table = GetEntityDescTable();
    for (std::int32_t s = 0; s < kDescSlots; ++s)
        if (CEntityDesc* d = table.Slot(s))
            d->actor = nullptr;
}

// Returns 0 or 1 for the two attacking balls, and -1 with a printed warning for anything else.
// IsBall is tested before the cast because only a ball description has the subtype read here.
std::int32_t CMatchMode::RamballIndex(const CActorController* ball)
{
    const CEntityDesc* desc = ball ? CActor::GetDescription(ball->actor) : nullptr;
    if (desc && desc->IsBall())
    {
        const std::int32_t subtype = static_cast<const CBallDesc*>(desc)->subtype;
        if (subtype == 0 || subtype == 1)
            return subtype;
        PRINT_print(PRINT_ALERT, "CMatchMode::RegisterBall WARNING attacking ball of subtype %d\n", subtype);
        return -1;
    }
    PRINT_print(PRINT_ALERT, "CMatchMode::RegisterBall WARNING attacking ball without a description\n");
    return -1;
}

// Treats both teams as one list, team 0 first. With 7 players in team 0, n = 9 fails 9 < 7, total
// becomes 7, and the result is players[2] of team 1. A missing team takes up no numbers; a
// negative n or one past the end gives null.
CActorController* CMatchMode::GetPlayer(std::int32_t n)
{
    std::int32_t total = 0;
    for (std::int32_t t = 0; t < 2; ++t)
    {
        CTeam* team = GetTeam(t);
        if (!team)
            continue;
        const std::int32_t count = team->CountPlayers();
        if (n < total + count)
        {
            const std::int32_t i = n - total;
            return i >= 0 && i < CTeam::kMaxPlayers ? team->players[i] : nullptr;
        }
        total += count;
    }
    return nullptr;
}

std::int32_t CMatchMode::CountPlayers()
{
    std::int32_t total = 0;
    for (std::int32_t t = 0; t < 2; ++t)
        if (CTeam* team = GetTeam(t))
            total += team->CountPlayers();
    return total;
}

// Raises an inactive event for every slot, including those not in use, so listeners are cleared
// whatever they showed before.
void CMatchMode::ClearHoops()
{
    HoopCount = 0;
    for (std::int32_t i = 0; i < kHoopSlots; ++i)
    {
        Hoops[i].active = 0;
        HoopEvent e;
        e.index = static_cast<std::uint32_t>(i);
        e.active = 0;
        Router::Raise(e);
    }
}

// HoopCount is both the number of hoops and the next free slot, so slots fill from 0 without gaps.
// When all are taken it returns false and raises nothing. The w value is kept in the entry only;
// the event's matrix has 1 in that place.
bool CMatchMode::AddHoop(float x, float y, float z, float w, std::int32_t owner, float size)
{
    if (HoopCount < 0 || HoopCount >= kHoopSlots)
        return false;
    const std::int32_t index = HoopCount;
    Hoops[index] = HoopEntry{x, y, z, w, owner, size, 1};
    HoopEvent e;
    for (int r = 0; r < 4; ++r)
        e.transform[r][r] = 1.0f;
    e.transform[3][0] = x;
    e.transform[3][1] = y;
    e.transform[3][2] = z;
    e.owner = static_cast<std::uint32_t>(owner);
    e.index = static_cast<std::uint32_t>(index);
    e.active = 1;
    Router::Raise(e);
    ++HoopCount;
    return true;
}

// The team is checked first because it indexes both Scores and kScoreFields. The event carries
// both scores, so a listener needs no second lookup, and it is raised even if the value did not
// change.
void CMatchMode::SetScore(std::int32_t team, std::int32_t value)
{
    if (team != 0 && team != 1)
    {
        PRINT_print(PRINT_ALERT, "CMatchMode::SetScore WARNING no team %d\n", team);
        return;
    }
    Scores[team] = value;
    if (HasField(kScoreFields[team]))
        Store()->SetU32(kScoreFields[team], static_cast<std::uint32_t>(value), 0);
    ScoreEvent e;
    e.score0 = Scores[0];
    e.score1 = Scores[1];
    e.team = team;
    Router::Raise(e);
}

// Gives the restart to the team. These states also steer ChooseAttackingTeam when nobody holds the
// ball: after RestartFormations(1), team 0 is in state 4, so team 1 is chosen as attacking.
void CMatchMode::RestartFormations(std::int32_t team)
{
    CTeam* own = GetTeam(team);
    CTeam* other = GetTeam(1 - team);
    if (own)
    {
        own->teamState = 1;
        own->RequestFormationState(1);
    }
    if (other)
    {
        other->teamState = 4;
        other->RequestFormationState(0);
    }
}

// A side already in the formation tested for keeps its current request; the other side is handled
// independently.
void CMatchMode::SetKickOffFormations(std::int32_t team)
{
    CFormationState* own = FormationState_Get(team);
    CFormationState* other = FormationState_Get(1 - team);
    if (own && own->Current != 2)
        own->Requested = 7;
    if (other && other->Current != 1)
        other->Requested = 8;
}

float CMatchMode::SampleHeightGraph(const Vec4& position) const
{
    if (!Gameplay || !HeightGraph.graph)
        return 0.0f;
    const float bottom = ClampedHeight(*Gameplay, position, 0.0f);
    const float top = ClampedHeight(*Gameplay, position, HeightGraphMaxHeight);
    const float p = HeightGraph.phase * 256.0f;
    // The phase lies in 0..1; anything else reads the start of the curve.
    std::int32_t i = p >= 0.0f && p < 256.0f ? static_cast<std::int32_t>(p) : 0;
    const float f = p >= 0.0f && p < 256.0f ? p - static_cast<float>(i) : 0.0f;
    i %= kHeightGraphSamples;
    // Wraps round, so the last sample blends into the first and the curve repeats without a jump.
    // With f = 0.25, sample i weighs 0.75 and sample j 0.25.
    const std::int32_t j = (i + 1) % kHeightGraphSamples;
    const float* graph = HeightGraph.graph->samples;
    const float v = (1.0f - f) * graph[i] + f * graph[j];
    return (v + 1.0f) * 0.5f * (top - bottom);
}

// The inverse of SampleHeightGraph: finds the phase whose curve value matches the height of the
// position. With bottom 2, top 12 and y = 7, x is 0.5 * 2 - 1 = 0, which SampleHeightGraph turns
// back into an offset of 5. The velocity is zeroed so that earlier motion does not carry the phase
// away.
void CMatchMode::SyncHeightGraphPhase(const Vec4& position)
{
    if (!Gameplay || !HeightGraph.graph)
        return;
    const float bottom = ClampedHeight(*Gameplay, position, 0.0f);
    const float top = ClampedHeight(*Gameplay, position, HeightGraphMaxHeight);
    // Near the pitch ends bottom and top are both the play height: no ratio, the middle.
    const float span = top - bottom;
    const float x = std::fabs(span) < 1e-4f ? 0.0f : ((position.y - bottom) / span) * 2.0f - 1.0f;
    HeightGraph.phase = HeightGraph_InverseLookup(*HeightGraph.graph, x);
    HeightGraph.velocity = 0.0f;
}

// Stores the value in a ring and adds it to the velocity only if it beats the mean, which already
// includes it. With five zeroed slots, kicks of 1 give means of 0.2, 0.4, 0.6 and 0.8 and each
// adds 1; the fifth gives a mean of 1 and adds nothing. Steady kicks therefore stop speeding up
// the curve.
void CMatchMode::KickRecords_Add(float value)
{
    HeightGraphState& h = HeightGraph;
    const std::int32_t count =
        h.kickRecordCount < 1 ? 1
                              : (h.kickRecordCount > kKickRecordSlots ? kKickRecordSlots : h.kickRecordCount);
    // Brings the index back into range before the write, in case the count has shrunk below it.
    if (h.kickRecordIndex < 0 || h.kickRecordIndex >= count)
        h.kickRecordIndex = 0;
    h.kickRecords[h.kickRecordIndex] = value;
    h.kickRecordIndex = (h.kickRecordIndex + 1) % count;
    float sum = 0.0f;
    for (std::int32_t i = 0; i < count; ++i)
        sum += h.kickRecords[i];
    if (value > sum / static_cast<float>(count))
        h.velocity += value;
}

void CMatchMode::SetKickRecordCount(std::int32_t count)
{
    HeightGraph.kickRecordCount = count < 1 ? 1 : (count > kKickRecordSlots ? kKickRecordSlots : count);
    if (HeightGraph.kickRecordIndex >= HeightGraph.kickRecordCount)
        HeightGraph.kickRecordIndex = 0;
}

// Tries the holder of the ball first, then takes the opponent of the first team found in states 4
// to 6, and falls back to team 0. Possession thus overrides the team states.
void CMatchMode::ChooseAttackingTeam()
{
    CActorController* lobbet = GetLobbet();
    for (std::int32_t t = 0; t < 2; ++t)
    {
        const CTeam* team = GetTeam(t);
        if (team && lobbet && team->HoldsBall(lobbet))
        {
            AttackingTeam = t;
            return;
        }
    }
    for (std::int32_t t = 0; t < 2; ++t)
    {
        const CTeam* team = GetTeam(t);
        if (team && team->teamState >= 4 && team->teamState <= 6)
        {
            AttackingTeam = 1 - t;
            return;
        }
    }
    AttackingTeam = 0;
}

// Clears the whole banner first, so the announced flags from an earlier kick-off cannot suppress
// this one. An endTick of 0 asks for the default of 52 ticks after the start.
void CMatchMode::StartKickOffBanner(std::int32_t startTick, std::int32_t endTick)
{
    Banner = KickOffBanner{};
    Banner.armed = 1;
    Banner.windowStart = 40;
    Banner.earlyLimit = 30;
    Banner.windowEnd = 50;
    Banner.startTick = startTick;
    Banner.endTick = endTick == 0 ? startTick + 52 : endTick;
    Router::Raise(KickOffCueEvent{0, 0});
}

// With startTick 100, the second cue goes out at tick 110 and the window is open from 140 to 149.
// The cue at 10 is tied to that exact tick, so this must run on every tick.
void CMatchMode::UpdateKickOffBanner()
{
    const std::int32_t now = Gameplay ? Gameplay->StepCounter : 0;
    // Must be set before IsKickOffWindowOpen is called, which reads this field and not the clock.
    Banner.elapsed = now - Banner.startTick;
    if (Banner.elapsed == 10)
        Router::Raise(KickOffCueEvent{0, 1});
    if (IsKickOffWindowOpen() && !Banner.windowAnnounced)
    {
        Router::Raise(KickOffCueEvent{1, 0});
        Banner.windowAnnounced = 1;
    }
    if (Banner.decidingTeam != -1 && !Banner.playerAnnounced)
    {
        const CTeam* team = GetTeam(Banner.decidingTeam);
        const CPlayerController* player = team ? team->currentPlayer : nullptr;
        const CEntityDesc* desc = player ? CActor::GetDescription(player->actor) : nullptr;
        if (desc)
        {
            KickOffPlayerEvent e;
            e.descIndex = static_cast<std::uint32_t>(desc->slot);
            Router::Raise(e);
            // Set only once a description was found, so a team whose player is not ready is tried
            // again on the next update.
            Banner.playerAnnounced = 1;
        }
    }
}

bool CMatchMode::IsKickOffWindowOpen() const
{
    return Banner.windowStart <= Banner.elapsed && Banner.elapsed < Banner.windowEnd;
}

// Leaves the mode in a known empty state before play. The subscriptions made here last until
// BaseShutdown removes them all by object.
void CMatchMode::BaseInit()
{
    if (Gameplay)
        BuildFixedCollision(*Gameplay);
    if (ResourceService* res = Services().resources)
    {
        // A script submitted for an earlier match is released before its data pointer is cleared
        // and the same request is submitted again.
        if (MatchScript.submitted)
            res->Release(&MatchScript);
        MatchScript.data = nullptr;
        MatchScript.size = 0;
        res->Submit(&MatchScript, "stadium", "match.cli");
    }
    HeightGraph_Build(g_HeightGraph);
    HeightGraph.graph = &g_HeightGraph;
    HeightGraph.kickRecordCount = 5;
    TacklePending = 0;
    SeekerPhaseFlag = 0;
    SpeechPlaying = 0;
    for (std::int32_t t = 0; t < 2; ++t)
    {
        TeamPtrs[t] = nullptr;
        SetScore(t, 0);
    }
    ClearHoops();
    ResetTouchLatches();
    CreateBallEntities();
    CreatePowerUpEntities();
    HeightGraphHold = 0;
    GlintetState = 0;
    Glintet.pathActive = 0;
    Flight.Reset();
    Router::Subscribe<BarChangeEvent>(this, &CMatchMode::OnGlintetState);
    Router::Subscribe<TouchEvent>(this, &CMatchMode::OnTouchEvent);
    Router::Subscribe<GoalTriggerEvent>(this, &CMatchMode::OnGoalTrigger);
    Router::Subscribe<SpeechStreamEvent>(this, &CMatchMode::OnSpeechStream);
    GoalTriggerCount = 0;
    PendingShotTeam = 0;
    PendingShotKind = 0;
    SelectCrowdMatchItem();
    for (float& sample : GlintetPaceHistory)
        sample = -1.0f;
    GlintetPaceIndex = 0;
    for (float& f : Glintet.trailing)
        f = 0.0f;
    Glintet.trailing[6] = 1.0f;
    GoalCutSceneChoice = 0;
    for (std::uint32_t id : kMatchClearedFields)
        if (HasField(id))
            Store()->SetU32(id, 0, 0);
}

// Turns stored front-end values into the crowd's cut-scene choice; challenges skip it. Categories
// outside 1 to 5 become 1, and unknown locations get code 15. For example, location 0 with
// category 4 first gives 15, then 4, and a stored count of 18 sets the flag where 17 does not.
void CMatchMode::SelectCrowdMatchItem()
{
    if (g_MatchRules.ChallengeOn)
        return;
    DataStoreService* store = Store();
    const std::uint32_t value = store ? store->GetU32(kCrowdValueField, 0) : 0;
    std::uint32_t category = store ? store->GetU8(kCrowdCategoryField, 0) : 1;
    if (category < 1 || category > 5)
        category = 1;
    const std::uint32_t location = store ? store->GetU8(kCrowdLocationField, 0) : 0;
    std::int32_t code = 15;
    switch (location)
    {
        case 1:
            code = 4;
            break;
        case 2:
            code = 9;
            break;
        case 3:
            code = 5;
            break;
        case 4:
            code = 8;
            break;
        default:
            break;
    }
    if (category == 4 && code == 15)
        code = 4;
    MatchCutScenes* cs = MatchServicesInUse().cutScenes;
    cs->SetLocationCode(code);
    // HasField comes before the read, so the store is not dereferenced when it is null.
    const bool flag = category == 4 && HasField(kCrowdCountField) && store->GetU32(kCrowdCountField, 0) >= 18;
    const CGameDatabase& db = CGameDatabase::Get();
    cs->SelectMatchItem(db.teams[0].teamType, db.teams[1].teamType, value, category, flag);
}

void CMatchMode::BaseReset()
{
    // A challenge may have fewer than two teams, and then only those are reset and have their
    // score cleared. The formation loop further down still visits both sides.
    const std::int32_t teams =
        g_MatchRules.ChallengeOn ? (g_MatchRules.TeamCount < 2 ? g_MatchRules.TeamCount : 2) : 2;
    for (std::int32_t t = 0; t < teams; ++t)
    {
        if (CTeam* team = GetTeam(t))
            team->Reset();
        SetScore(t, 0);
    }
    ZoneState = 4;
    PossessingTeam = -1;
    KickOffTeam = -1;
    GlintetCaughtBy = -1;
    GlintetState = 0;
    for (std::int32_t t = 0; t < 2; ++t)
    {
        CFormationState* f = FormationState_Get(t);
        if (!f)
            continue;
        // Saved and put back around Reset, so the link between the two formation states holds
        // whatever Reset does to it.
        CFormationState* opponent = f->Opponent;
        f->Reset();
        f->Opponent = opponent;
        f->DefaultDB = &g_FormationDBs[0];
        f->TeamDB = &g_FormationDBs[1 + t];
        f->Team = GetTeam(t);
        f->Current = CFormationState::kNoFormation;
        f->Requested = 0;
        // Team 1 plays the same formations turned by half a circle about the y axis: a spot at (3,
        // 0, 5) lands at (-3, 0, -5). Negating both x and z makes this a rotation, not a mirror
        // image.
        Matrix44 frame = Matrix44_Identity();
        if (t == 1)
        {
            frame.m[0][0] = -1.0f;
            frame.m[2][2] = -1.0f;
        }
        f->SetFormationFrame(frame);
    }
}

void CMatchMode::BaseUpdate()
{
    TeamPtrs[0] = GetTeam(0);
    TeamPtrs[1] = GetTeam(1);
    if (Banner.armed)
        UpdateKickOffBanner();

    const bool challenge = g_MatchRules.ChallengeOn != 0;
    const std::int32_t kind = g_MatchRules.ChallengeKind;
    if (!challenge || kind == 1 || kind == 6)
    {
        // The attacking team goes first; any AttackingTeam value other than 1 counts as team 0.
        const std::int32_t order[2] = {AttackingTeam == 1 ? 1 : 0, AttackingTeam == 1 ? 0 : 1};
        CFormationState* taken[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            CTeam* team = GetTeam(order[k]);
            if (team && team->chaserCount == 3)
            {
                taken[k] = FormationState_Get(order[k]);
                team->AssignFormationLanes(taken[k]);
            }
        }
        // Runs in separate passes so that both teams have their lanes before either formation
        // updates, and both have updated before any anchors move. Teams without exactly three
        // chasers stay null and are skipped.
        for (CFormationState* f : taken)
            if (f)
                f->Update();
        for (CFormationState* f : taken)
            if (f)
                f->UpdateAnchors();
    }

    // Makes the parking below run once and not on every update. Being static, it outlives the
    // match and is shared by all modes; it is cleared only when the power-ups run again. While
    // they are active outside a challenge but the seeker phase is off, neither branch runs and
    // they stay as they are.
    static std::uint8_t parked = 0;
    if (SeekerPhaseFlag && Tweaks::PowerUps.Active && !challenge)
    {
        UpdatePowerUps();
        parked = 0;
    }
    else if (!parked && (!Tweaks::PowerUps.Active || challenge))
    {
        for (CPowerUp& p : PowerUps().powerUps)
            p.state = 3;
        CPowerUp::PublishAll();
        parked = 1;
    }

    // Counts updates during which the curve stands still: a hold of 3 skips three updates and the
    // fourth advances the phase.
    if (HeightGraphHold > 0)
        --HeightGraphHold;
    else
        HeightGraph_AdvancePhase(HeightGraph);

    // A tackle noted earlier is queued here, after the formations have updated, and the flag is
    // cleared so that it is queued once.
    if (TacklePending)
    {
        QueueTackle(PendingTackle, Gameplay ? Gameplay->Records : nullptr);
        TacklePending = 0;
    }
    UpdateRamballControl();
}

void CMatchMode::UpdatePowerUps()
{
    // The lead point on the small ball's path comes with the path; until then the origin.
    const Vec4 lead{0.0f, 0.0f, 0.0f, 1.0f};
    CTeam* t0 = GetTeam(0);
    CTeam* t1 = GetTeam(1);
    CPowerUp::UpdateAll(lead, t0 ? t0->GetSeeker() : nullptr, t1 ? t1->GetSeeker() : nullptr);
    CPowerUp::PublishAll();
}

// Parks the power-ups and publishes that state, so listeners learn of it before the mode lets go
// of its descriptions and subscriptions.
void CMatchMode::BaseShutdown()
{
    for (CPowerUp& p : PowerUps().powerUps)
        p.state = 3;
    CPowerUp::PublishAll();
    ReleaseDescriptions();
    Glintet.pathActive = 0;
    // The small ball's path leaves its spline list before the list goes.
    Flight.Reset();
    // Drops the subscriptions from BaseInit in one call; without it the Router would still hold
    // this object as a listener after shutdown.
    Router::UnsubscribeObjectFromAll(this);
    for (std::uint32_t id : kMatchClearedFields)
        if (HasField(id))
            Store()->SetU32(id, 0, 0);
}

// Only state 1 counts as playing; any other state, or a null event, clears the flag.
void CMatchMode::OnSpeechStream(SpeechStreamEvent* event)
{
    SpeechPlaying = event && event->state == 1 ? 1 : 0;
}
