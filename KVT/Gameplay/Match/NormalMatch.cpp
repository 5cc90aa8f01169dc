/*
 * Runs the ordinary two-team match: setup, the per-tick update, the bars and the restarts. Points
 * come in through AddToBar, which fills the release bars until their sum reaches 1.0, then raises
 * the release events and sets SeekerPhaseFlag; while that flag is set, Update also runs the seeker
 * duel and AddToBar does nothing. PublishMatchStatus sends out the zone and the bars at the end of
 * a tick. The cut-scene hooks restart play by placing the teams and the ball. Init has to come
 * first, as it clears the bars, sets up the teams and subscribes OnIntroEnd.
 */
#include "Gameplay/Match/NormalMatch.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Core/GameServices.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/Cooperative.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Seekers.h"
#include "LowLevel/Print.h"

// Element 0 alone tells whether a pair is waiting: AddToBar compares it with exactly -1.0, takes
// both values, then writes -1.0 back to both.
float g_ForcedBars[2] = {-1.0f, -1.0f};

namespace
{

// The front end's switch of cooperative play.
constexpr std::uint32_t kCooperativeField = 0xD2353719;

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float v, float lo, float hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Checked before the two-element team arrays are indexed, since a team number can also be
// negative, as KickOffTeam may be before a kick-off.
bool ValidTeam(std::int32_t team)
{
    return team == 0 || team == 1;
}

// Needs both a state other than -1 and a nonzero front-end switch; without a DataStore the answer
// is false.
bool CooperativeOn()
{
    if (CCooperative::Instance().state == -1)
        return false;
    DataStoreService* store = Services().dataStore;
    return store && store->GetU8(kCooperativeField, 0) != 0;
}

// Takes the translation from row 3 of the placement matrix. The controller must not be null;
// PublishMatchStatus calls this only after finding a team that holds the ball.
Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

// A move of the ball from one position and velocity to another over [start, end).
void ThrowBall(CActorController* ball, std::int32_t start, std::int32_t end, const Vec4& from,
               const Vec4& fromVel, const Vec4& to)
{
    MoveCommand* move = QueueMoveCommand(ball, start, end);
    if (!move)
        return;
    Transform a;
    Transform_ResetWithTranslation(a, from.x, from.y, from.z, 1.0f);
    a.vector = fromVel;
    Transform b;
    Transform_ResetWithTranslation(b, to.x, to.y, to.z, 1.0f);
    ActionCommand_SetStart(move, a);
    ActionCommand_SetTarget(move, b);
}

// The seeker's description slot, 0 without one.
std::uint32_t SeekerWord(const CTeam& team)
{
    const CPlayerController* seeker = team.GetSeeker();
    const CEntityDesc* desc = seeker ? CActor::GetDescription(seeker->actor) : nullptr;
    return desc ? static_cast<std::uint32_t>(desc->slot) : 0;
}

} // namespace

// The function-local static is built on the first call, and the private constructor keeps other
// code from making a second one.
CNormalMatch& CNormalMatch::Get()
{
    static CNormalMatch mode;
    return mode;
}

// Init and Reset both call this, so challenge rules written before either of them are overwritten
// and have to be set afterwards. Null is ignored.
void CNormalMatch::SetDefaultRules(MatchRules* rules)
{
    if (!rules)
        return;
    for (std::uint8_t& f : rules->RuleFlags)
        f = 1;
    rules->ChaserCount = 3;
    rules->TeamCount = 2;
    rules->ChallengeOn = 0;
    rules->ChallengeKind = 0;
    rules->ChallengeCounter = 0;
    rules->ChallengeValue = 1;
    rules->ControlFlag = 0;
    rules->ControlBudget = 96;
    rules->ChallengeRingValue = 5;
    rules->ControlFlag2 = 0;
    rules->ChallengeIntroFlag = 0;
}

// The pot serves twice: AddToBar uses it as the ceiling of a meter, PublishMatchStatus as the
// level at which the move's bit is set. The case numbers are also the second index of MoveMeters,
// so the two must stay in step.
float CNormalMatch::Pot(std::int32_t team, std::int32_t kind)
{
    if (!ValidTeam(team))
        return 0.0f;
    const TeamRecord& r = CGameDatabase::Get().teams[team];
    switch (kind)
    {
        case 0:
            return r.dodgeCost;
        case 1:
            return r.ramballCost;
        case 2:
            return r.tackleCost;
        case 3:
            return r.uberCost;
        default:
            return 0.0f;
    }
}

void CNormalMatch::Init()
{
    SetDefaultRules(&g_MatchRules);
    // Cleared ahead of BaseInit, so a ball registered from there on is kept.
    Lobbet = Glintet = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
    BaseInit();
    for (std::int32_t t = 0; t < 2; ++t)
    {
        ReleaseBars[t] = PowerBars[t] = SavedReleaseBars[t] = PendingCosts[t] = 0.0f;
        for (float& m : MoveMeters[t])
            m = 0.0f;
    }
    for (std::int32_t t = 0; t < 2; ++t)
    {
        // The team's own Init runs before its opponent and mode are stored, so it cannot count on
        // either.
        Teams[t].Init(Gameplay, t);
        Teams[t].opponent = &Teams[1 - t];
        Teams[t].mode = this;
    }
    PlaceHoops();
    Router::Subscribe<IntroEndEvent>(this, &CNormalMatch::OnIntroEnd);
    ModeStartedEvent started;
    started.value = 1;
    Router::Raise(started);
}

void CNormalMatch::Reset()
{
    SetDefaultRules(&g_MatchRules);
    BaseReset();
    CameraRefocusEvent refocus;
    refocus.kind = 1;
    Router::Raise(refocus);
    // A ball's holder is recorded in several places: through SetBallHolder, in the ball's own
    // holder field and in each team. All are cleared below, or one of them would still name the
    // old holder.
    SetBallHolder(Lobbet, nullptr, 2);
    SetBallHolder(Glintet, nullptr, 2);
    // The type is checked first because the downcast is valid only for a controller of that class.
    if (Lobbet && Lobbet->GetType() == kActorLobbet)
    {
        auto* ball = static_cast<CLobbetController*>(Lobbet);
        ball->SetKind(0);
        ball->exclusiveToucher = nullptr;
        ball->holder = nullptr;
    }
    if (Glintet && Glintet->GetType() == kActorGlintet)
    {
        Glintet->SetKind(0);
        static_cast<CGlintetController*>(Glintet)->holder = nullptr;
    }
    for (CMatchTeam& team : Teams)
    {
        team.ReleaseBall(Lobbet, false);
        team.ReleaseBall(Glintet, false);
    }
    for (std::int32_t t = 0; t < 2; ++t)
    {
        CMatchTeam& team = Teams[t];
        if (CPlayerController* chaser = team.GetChaser(1))
            team.SetBallCarrier(chaser);
        team.teamState = 0;
        if (CFormationState* f = FormationState_Get(t))
        {
            f->Current = CFormationState::kNoFormation;
            f->Requested = 0;
        }
        ReleaseBars[t] = 0.0f;
        for (float& m : MoveMeters[t])
            m = 0.0f;
    }
}

void CNormalMatch::Update()
{
    if (!Gameplay)
        return;
    ChooseAttackingTeam();
    Router::Raise(AttackingTeamEvent{-1});
    UpdateGlintetMovement(*this);
    // Any value but 1 puts team 0 first, so both teams update exactly once even when no attacking
    // team is set.
    const std::int32_t first = AttackingTeam == 1 ? 1 : 0;
    Teams[first].Update();
    Teams[1 - first].Update();
    // Runs after both team updates, so the duel works on the state they leave behind.
    if (SeekerPhaseFlag)
    {
        SeekerDuel_Update(*this);
        SeekerDuel_SyncTrailProgress(*this);
        SeekerDuel_CheckLeadChange(*this);
    }
    BaseUpdate();
    // Comes last so that the events carry the bars as the whole tick left them.
    PublishMatchStatus();
}

void CNormalMatch::Shutdown()
{
    // Unsubscribing first keeps OnIntroEnd from being called while the teams are being shut down.
    Router::UnsubscribeObjectFromAll(this);
    Teams[0].Shutdown();
    Teams[1].Shutdown();
    BaseShutdown();
    GetEntityDescTable().RemoveBatsAndTeams();
    Lobbet = Glintet = nullptr;
    Ramballs[0] = Ramballs[1] = nullptr;
}

void CNormalMatch::PlaceHoops()
{
    // The same half length as GetPitchHalfLength in Pitch.cpp; change both together, or the hoops
    // no longer stand at the pitch ends.
    const float x =
        g_MatchRules.ChallengeOn && g_MatchRules.ChallengeKind == 4 ? 146.25f : PitchScale * 97.5f;
    const float y0 = Gameplay ? Gameplay->PlayHeight : 20.0f;
    for (std::int32_t t = 0; t < 2; ++t)
    {
        // Team 0's hoops stand at +x and team 1's at -x. Flipping z as well makes one set the
        // other turned half a circle: with y0 = 20, team 0 has heights 23.75, 27.5 and 20 at z =
        // -7.5, 0 and 7.5, team 1 the same heights at z = 7.5, 0 and -7.5.
        const float d = t == 0 ? -1.0f : 1.0f;
        AddHoop(-d * x, y0 + 3.75f, 7.5f * d, 0.0f, t, 1.0f);
        AddHoop(-d * x, y0 + 7.5f, 0.0f, 0.0f, t, 1.0f);
        AddHoop(-d * x, y0, -7.5f * d, 0.0f, t, 1.0f);
    }
}

float CNormalMatch::GetReleaseBar(std::int32_t team)
{
    return ValidTeam(team) ? ReleaseBars[team] : 0.0f;
}

float CNormalMatch::GetBarValue(std::int32_t team, std::int32_t kind)
{
    if (!ValidTeam(team))
        return 0.0f;
    // kMoveKinds is 4, so kind 4 lies just past the meters and can stand for the power bar.
    if (kind == 4)
        return PowerBars[team];
    return kind >= 0 && kind < kMoveKinds ? MoveMeters[team][kind] : 0.0f;
}

void CNormalMatch::SetPowerBar(std::int32_t team, float value)
{
    if (ValidTeam(team))
        PowerBars[team] = value;
}

// Replaces the pending cost instead of adding to it; the bars stay untouched until ApplyCost.
void CNormalMatch::SetCost(std::int32_t team, float amount)
{
    if (ValidTeam(team))
        PendingCosts[team] = amount;
}

// Stores the value unclamped; the pot limits it only at the next AddToBar that includes the
// meters.
void CNormalMatch::SetMoveMeter(std::int32_t team, std::int32_t kind, float value)
{
    if (ValidTeam(team) && kind >= 0 && kind < kMoveKinds)
        MoveMeters[team][kind] = value;
}

// Each bar stops at 0 on its own: a cost of 0.3 takes a power bar of 0.2 to 0 and a release bar of
// 0.5 to 0.2. Clearing the pending cost makes a second call harmless.
void CNormalMatch::ApplyCost(std::int32_t team)
{
    if (!ValidTeam(team))
        return;
    const float cost = PendingCosts[team];
    PowerBars[team] = PowerBars[team] - cost < 0.0f ? 0.0f : PowerBars[team] - cost;
    ReleaseBars[team] = ReleaseBars[team] - cost < 0.0f ? 0.0f : ReleaseBars[team] - cost;
    PendingCosts[team] = 0.0f;
}

// A negative amount lowers the bars, down to 0. Nothing changes during the seeker phase, which
// also keeps a second release from starting while one is under way.
void CNormalMatch::AddToBar(std::int32_t team, float amount, std::uint8_t alsoMeters)
{
    if (SeekerPhaseFlag || !ValidTeam(team))
        return;
    // Taken before the forced bars are applied, so a forced pair that adds up to 1.0 or more still
    // counts as newly full and can release in this same call.
    const float before = ReleaseBars[0] + ReleaseBars[1];
    for (float& f : g_ForcedBars)
        if (f > 1.0f)
            f = 1.0f;
    // After TwoGlintet(0.5, 0.5), adding 0.1 for team 0 gives 0.6 and 0.5, which is enough to
    // release.
    if (g_ForcedBars[0] != -1.0f)
    {
        ReleaseBars[0] = PowerBars[0] = g_ForcedBars[0];
        ReleaseBars[1] = PowerBars[1] = g_ForcedBars[1];
        g_ForcedBars[0] = g_ForcedBars[1] = -1.0f;
    }
    ReleaseBars[team] = Clamp(ReleaseBars[team] + amount, 0.0f, 1.0f);
    PowerBars[team] = Clamp(PowerBars[team] + amount, 0.0f, 1.0f);
    if (alsoMeters)
        for (std::int32_t k = 0; k < kMoveKinds; ++k)
        {
            if (Teams[team].IsBarMoveLocked(k))
                MoveMeters[team][k] = 0.0f;
            else
                MoveMeters[team][k] = Clamp(MoveMeters[team][k] + amount, 0.0f, Pot(team, k));
        }
    const bool cooperative = CooperativeOn();
    // In cooperative play a team without its perTeam entry cannot build up meter 1;
    // PublishMatchStatus fills it to the pot for a team that has one.
    if (cooperative && !CCooperative::Instance().perTeam[team])
        MoveMeters[team][1] = 0.0f;
    if (ReleaseBars[0] + ReleaseBars[1] < 1.0f)
        return;
    // The scoring team gives up the excess so that the sum is 1.0: with bars of 0.6 and 0.3,
    // adding 0.2 for team 1 makes 0.5, which is cut to 0.4. The power bar keeps its full gain.
    ReleaseBars[team] = 1.0f - ReleaseBars[1 - team];
    if (cooperative)
    {
        if (!CCooperative::Instance().releaseByte)
        {
            // Published ahead of CheckReset, so the status goes out with the full bars.
            PublishMatchStatus();
            CCooperative::CheckReset();
        }
        return;
    }
    // Only the step from below 1.0 to full releases; bars that were already full do not raise the
    // events again.
    if (before >= 1.0f)
        return;
    BarChangeEvent release;
    release.bar0 = PowerBars[0];
    release.bar1 = PowerBars[1];
    release.seeker0 = SeekerWord(Teams[0]);
    release.seeker1 = SeekerWord(Teams[1]);
    release.release = 1;
    Router::Raise(release);
    for (std::int32_t t = 0; t < 2; ++t)
    {
        CPlayerController* seeker = Teams[t].GetSeeker();
        const CEntityDesc* desc = seeker ? CActor::GetDescription(seeker->actor) : nullptr;
        // IsPlayer has to hold before the description is cast to CPlayerDesc below.
        if (!desc || !desc->IsPlayer())
            continue;
        const auto* p = static_cast<const CPlayerDesc*>(desc);
        SelectedPlayerEvent e;
        e.descIndex = static_cast<std::uint32_t>(p->slot);
        e.team = static_cast<std::uint32_t>(p->teamIndex);
        e.third = static_cast<std::uint32_t>(p->globalNumber);
        Router::Raise(e);
    }
    // Kept for OnIntroEnd, which restores half of each.
    SavedReleaseBars[0] = ReleaseBars[0];
    SavedReleaseBars[1] = ReleaseBars[1];
    for (std::int32_t t = 0; t < 2; ++t)
        if (CPlayerController* seeker = Teams[t].GetSeeker(); seeker && seeker->GetType() == kActorSeeker)
            static_cast<CSeekerController*>(seeker)->seekerValue = t == 0 ? -0.6f : 0.6f;
    // Set after the release events, so their handlers run before the phase flag is raised here.
    SeekerPhaseFlag = 1;
    Teams[0].SetAIControlled(1);
}

void CNormalMatch::RegisterBall(CActorController* ball, std::int32_t kind)
{
    switch (kind)
    {
        case kActorLobbet:
            Lobbet = ball;
            break;
        case kActorGlintet:
            Glintet = ball;
            break;
        case kActorRamball:
            // A ball without a valid index is not stored. Registering a ball again simply replaces
            // the pointer.
            if (const std::int32_t i = RamballIndex(ball); i >= 0)
                Ramballs[i] = ball;
            break;
        default:
            break;
    }
}

CActorController* CNormalMatch::GetBall(std::int32_t index)
{
    switch (index)
    {
        case 0:
            return Lobbet;
        case 1:
            return Glintet;
        case 2:
            return Ramballs[0];
        case 3:
            return Ramballs[1];
        default:
            return nullptr;
    }
}

// PitchScale moves the centre and widens the radius, while scale acts on the radius alone.
// Comparing squares avoids a root, and a point exactly on the edge is outside.
bool CNormalMatch::IsInGoalZone(const Vec4& position, std::int32_t end, float scale)
{
    const float s = end == 0 ? 1.0f : -1.0f;
    const float dx = position.x - s * PitchScale * Tweaks::Pitch.GoalOffset;
    const float r = Tweaks::Pitch.GoalRadius * PitchScale * scale;
    return dx * dx + position.z * position.z < r * r;
}

void CNormalMatch::PublishMatchStatus()
{
    std::int32_t possessor = -1;
    for (std::int32_t t = 0; t < 2 && possessor < 0; ++t)
        if (Lobbet && Teams[t].HoldsBall(Lobbet))
            possessor = t;
    // Zones are relative to the possessor: 0 is the goal zone at the end of its own index, 1 the
    // one at the other end, 2 and 3 the rest of those two halves, and 4 means no team holds the
    // ball. At x = -10 outside both goal zones, team 0 gets 3 and team 1 gets 2.
    std::int32_t zone = 4;
    if (possessor >= 0)
    {
        const Vec4 p = PositionOf(Lobbet);
        if (IsInGoalZone(p, possessor, 1.0f))
            zone = 0;
        else if (IsInGoalZone(p, 1 - possessor, 1.0f))
            zone = 1;
        else if (possessor == 0 ? p.x < 0.0f : p.x > 0.0f)
            zone = 3;
        else
            zone = 2;
    }
    if (zone != ZoneState)
    {
        BarStateEvent e;
        e.zone = zone;
        e.possessingTeam = possessor;
        Router::Raise(e);
        ZoneState = zone;
    }
    const bool cooperative = CooperativeOn();
    BarFillEvent fill;
    for (std::int32_t t = 0; t < 2; ++t)
    {
        if (cooperative && CCooperative::Instance().perTeam[t])
            MoveMeters[t][1] = Pot(t, 1);
        // Bit k is set once meter k reaches its pot, so moves 0 and 2 ready give 1 + 4 = 5.
        std::uint32_t mask = 0;
        for (std::int32_t k = 0; k < kMoveKinds; ++k)
            if (MoveMeters[t][k] >= Pot(t, k))
                mask |= 1u << k;
        fill.releaseBars[t] = ReleaseBars[t];
        fill.powerBars[t] = PowerBars[t];
        fill.pendingCosts[t] = PendingCosts[t];
        fill.masks[t] = mask;
        fill.holdsLobbet[t] = Teams[t].HoldsLobbet() ? 1 : 0;
    }
    Router::Raise(fill);
}

// Only value 0 restores the bars. Saved bars of 0.6 and 0.4 come back as 0.3 and 0.2, so the sum
// restarts at half.
void CNormalMatch::OnIntroEnd(IntroEndEvent* event)
{
    if (!event || event->value != 0)
        return;
    ReleaseBars[0] = SavedReleaseBars[0] * 0.5f;
    ReleaseBars[1] = SavedReleaseBars[1] * 0.5f;
}

// Only stores the pair; the bars themselves change at the next AddToBar that gets past its guards.
void CNormalMatch::TwoGlintet(float team0, float team1)
{
    g_ForcedBars[0] = team0;
    g_ForcedBars[1] = team1;
    if (CCooperative::IsActive())
        CCooperative::CheckReset();
}

// OnIntroEnd ignores the value 1, so this event does not bring back the saved bars.
void CNormalMatch::GlintetGameOver()
{
    Router::Raise(IntroEndEvent{1});
}

void CNormalMatch::OnCutSceneStarted(CutSceneInstance& instance)
{
    switch (instance.CutSceneType)
    {
        case -1:
            OnCutSceneStarting(instance);
            break;
        case 2:
        {
            if (KickOffTeam < 0)
                KickOffTeam = 0;
            for (CMatchTeam& team : Teams)
                if (CPlayerController* chaser = team.GetChaser(1))
                    team.SetBallCarrier(chaser);
            // Maps anything but 1 to team 0 so the index is valid. KickOffToKeeper gets the raw
            // KickOffTeam and refuses a value above 1 with a warning.
            const std::int32_t kickOff = KickOffTeam == 1 ? 1 : 0;
            Teams[kickOff].MovePlayersToSpots(1);
            Teams[1 - kickOff].MovePlayersToSpots(2);
            KickOffToKeeper(KickOffTeam);
            CameraOverrideEvent camera;
            camera.value = 0;
            camera.on = 1;
            Router::Raise(camera);
            break;
        }
        default:
            break;
    }
}

// Only type -1 is told apart by its kind when it ends; the end of another type does nothing here.
void CNormalMatch::OnCutSceneEnded(CutSceneInstance& instance)
{
    if (instance.CutSceneType == -1)
        OnCutSceneKindEnded(instance);
}

void CNormalMatch::OnCutSceneKindEnded(CutSceneInstance& instance)
{
    switch (instance.CutSceneKind)
    {
        case 2:
        {
            CameraOverrideEvent camera;
            camera.value = 0;
            camera.on = 1;
            Router::Raise(camera);
            const bool shotTeam = ValidTeam(PendingShotTeam);
            // For shot kind 3 the other team pays its pending cost, and it does so before
            // ShotResolvedEvent, whose handlers therefore find the bars already reduced.
            if (PendingShotKind == 3 && shotTeam)
                ApplyCost(1 - PendingShotTeam);
            if (PendingShotKind == 2 || PendingShotKind == 3)
            {
                ShotResolvedEvent e;
                e.shotKind = static_cast<std::uint32_t>(PendingShotKind);
                e.shotRecord = PendingShot ? static_cast<std::uint32_t>(PendingShot->chaserIndex) : 0;
                e.team = static_cast<std::uint32_t>(PendingShotTeam);
                Router::Raise(e);
                if (shotTeam)
                    Teams[PendingShotTeam].shotResolved = 1;
            }
            break;
        }
        case 3:
            CentreThrowUp();
            break;
        case 6:
            GiveLobbetToControlled(instance.TeamIndex);
            break;
        default:
            break;
    }
}

void CNormalMatch::KickOffToKeeper(std::int32_t team)
{
    if (!ValidTeam(team))
    {
        PRINT_print(PRINT_ALERT, "CNormalMatch::KickOffToKeeper WARNING no team %d\n", team);
        return;
    }
    CPlayerController* keeper = Teams[team].GetKeeper();
    if (!keeper || !Lobbet)
        return;
    SetBallHolder(Lobbet, keeper, 2);
    QueueAttachToActor(Lobbet, keeper);
    Lobbet->SetKind(3);
}

// Follows the steps of KickOffToKeeper, but for the current player and with 0 instead of 2 as the
// last argument of SetBallHolder.
void CNormalMatch::GiveLobbetToControlled(std::int32_t team)
{
    if (!ValidTeam(team))
    {
        PRINT_print(PRINT_ALERT, "CNormalMatch::GiveLobbetToControlled WARNING no team %d\n", team);
        return;
    }
    CPlayerController* player = Teams[team].currentPlayer;
    if (!player || !Lobbet)
        return;
    SetBallHolder(Lobbet, player, 0);
    QueueAttachToActor(Lobbet, player);
    Lobbet->SetKind(3);
}

void CNormalMatch::CentreThrowUp()
{
    if (!Gameplay)
        return;
    const std::int32_t now = Gameplay->StepCounter;
    const float h = Gameplay->GetHeightMapHeight(Vec4{});
    if (Lobbet)
    {
        // The ball starts 1.5 above the map height at the centre with an upward velocity of 6, and
        // is back at that height after 70 steps.
        ThrowBall(Lobbet, now, now + 70, Vec4{0.0f, h + 1.5f, 0.0f, 1.0f}, Vec4{0.0f, 6.0f, 0.0f, 0.0f},
                  Vec4{0.0f, h, 0.0f, 1.0f});
        CActor* actor = Lobbet->actor;
        if (actor && actor->record)
        {
            CEntityRecord* record = actor->record;
            // The hover starts on the step where the throw's half-open span ends, at the same
            // point, so there is neither gap nor jump: with now = 1000 the throw covers 1000 to
            // 1069 and the hover begins at 1070.
            const std::int32_t start = now + 70;
            const std::int32_t end = record->hold ? start + 9999999 : kEndEndless;
            if (auto* hover = static_cast<HoverCommand*>(QueueCommand(kQueueMotion, 3, end, actor, start)))
                Transform_ResetWithTranslation(hover->placement, 0.0f, h, 0.0f, 1.0f);
            record->rewound = 0;
        }
    }
    // The two attacking balls use fixed heights, not the height map, and sit at spots mirrored
    // through the centre.
    if (Ramballs[0])
        ThrowBall(Ramballs[0], now, now + 70, Vec4{30.0f, 11.5f, 20.0f, 1.0f}, Vec4{},
                  Vec4{30.0f, 10.0f, 20.0f, 1.0f});
    if (Ramballs[1])
        ThrowBall(Ramballs[1], now, now + 70, Vec4{-30.0f, 11.5f, -20.0f, 1.0f}, Vec4{},
                  Vec4{-30.0f, 10.0f, -20.0f, 1.0f});
    StartKickOffBanner(now, now + 70);
    // Written after StartKickOffBanner, so these values stand whatever that call sets. All three
    // lie below the throw's 70 steps.
    Banner.windowStart = 50;
    Banner.earlyLimit = 45;
    Banner.windowEnd = 60;
    if (Lobbet)
        QueueAnimFlagCommand(Lobbet, 0.0f, 0.0f, now + 47, now + 48);
    SyncHeightGraphPhase(Vec4{0.0f, h, 0.0f, 1.0f});
    for (std::int32_t t = 0; t < 2; ++t)
    {
        Teams[t].MovePlayersToSpots(0);
        if (CFormationState* f = FormationState_Get(t))
        {
            f->Current = CFormationState::kNoFormation;
            f->Requested = 0;
        }
    }
    PossessionEvent possession;
    // The cast turns -1 into the largest unsigned value, in place of a player's index.
    possession.playerIndex = static_cast<std::uint32_t>(-1);
    Router::Raise(possession);
    Router::Raise(BallTargetEvent{});
}
