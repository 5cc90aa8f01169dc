// The player tree: states 1 to 12 of the control state machine.
#include "Gameplay/Team/PlayerStates.h"

#include "Actors/ControllerKinds.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "Gameplay/Team/Team.h"

namespace
{

constexpr float kStickThreshold = 0.5f;

// Dereferenced without a check, so g_ControlContext must be set before any state here is entered
// or updated.
ControlContext& Context()
{
    return *g_ControlContext;
}

bool Pressed(std::int32_t byte)
{
    return Context().input.button[byte] != 0;
}

bool InDefenceChallenge()
{
    return g_MatchRules.ChallengeOn && g_MatchRules.ChallengeKind == 4;
}

// Row 2 of the placement matrix as a direction, with w at 0. It is not normalised here; a caller
// that needs unit length does that itself.
Vec4 Forward(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
}

bool LobbetHasHolder()
{
    // The cast yields null both for a missing lobbet and for a controller of another class, so
    // either case counts as having no holder.
    const auto* lobbet = dynamic_cast<const CLobbetController*>(Context().lobbet);
    return lobbet && lobbet->holder;
}

// A refused human request: PlayerActionEvent {team, 0, reason}.
void Refuse(std::int32_t reason)
{
    PlayerActionEvent e;
    e.player = static_cast<std::uint32_t>(Context().teamIndex);
    e.flag = 0;
    e.code = static_cast<std::uint32_t>(reason);
    Router::Raise(e);
}

// Starts the special move of the special-move button, if any: true when it started.
bool TrySpecialMove()
{
    ControlContext& c = Context();
    const std::int32_t code = c.team->SpecialMoveCode(c.input);
    if (code == 0)
        return false;
    if (c.team->StartSpecialMove(code, c.input))
        return true;
    // A requested move that fails to start is reported, while no request at all returns false
    // silently.
    Refuse(0);
    return false;
}

} // namespace

void PlayerRootState::Enter()
{
    child = nullptr;
    SetChild(2);
    CControlState::Enter();
}

// Chooses the child afresh on every update. The defence challenge outranks possession and forces
// 4; otherwise own possession gives 3, the opponent's gives 4 and neither gives 2.
void PlayerRootState::Update()
{
    ControlContext& c = Context();
    std::int32_t id = 2;
    if (InDefenceChallenge())
        id = 4;
    else if (c.team->HoldsLobbet())
        id = 3;
    else if (c.opponent && c.opponent->HoldsLobbet())
        id = 4;
    SetChild(id);
    RunChild();
}

void PlayerLooseBallState::Update()
{
    ControlContext& c = Context();
    KickOffBanner* race = c.restart;
    if (!race || !race->armed)
    {
        c.team->SteerTowardLobbet(c.input, true);
        return;
    }
    const std::int32_t self = c.teamIndex == 1 ? 1 : 0;
    // Once this side has queued its restart move, it does nothing more here while the race stays
    // armed.
    if (race->handled[self])
        return;
    const Vec4& move = c.input.move;
    const Vec4 facing = Forward(c.player);
    // The stick must pass the threshold and point less than 90 degrees away from the facing, which
    // is what a positive dot product means.
    const bool pushed = Vec3_Length(move) > kStickThreshold &&
                        move.x * facing.x + move.y * facing.y + move.z * facing.z > 0.0f;
    // The stick counts only on the update where the push begins, so one held since before
    // earlyLimit does not trigger when the limit passes. Button 0 has no such edge test and counts
    // while it is down.
    if (race->decidingTeam < 0 && (Pressed(0) || (pushed && !pushedLast)) &&
        race->elapsed >= race->earlyLimit)
    {
        const bool opponentHuman = c.opponent && !c.opponent->IsAIControlled();
        // Take a window from 10 to 20 and an earlyLimit of 5. A press at 7 gives the race to the
        // other side, and one at 10 wins it. A press at 20 still wins against a human opponent but
        // loses against an AI one.
        if (race->elapsed >= race->windowStart && race->elapsed < race->windowEnd)
            race->decidingTeam = self;
        else if (opponentHuman)
            race->decidingTeam = race->elapsed >= race->windowEnd ? self : 1 - self;
        else
            race->decidingTeam = 1 - self;
    }
    pushedLast = pushed ? 1 : 0;
    // The decision may also have been set outside this update, so both sides reach the code below
    // and each queues its own catch or yield.
    if (race->decidingTeam < 0)
        return;
    if (race->decidingTeam == self)
        c.team->QueueRestartCatch();
    else
        c.team->QueueRestartYield();
    race->handled[self] = 1;
}

void PlayerAttackState::Enter()
{
    CControlState::Enter();
    ControlContext& c = Context();
    c.team->ClearComboRecord();
    armed = 1;
    SetChild(5);
    // Update returns at once while either flag is set, so one left over from earlier would stall
    // this state from its first update.
    c.team->passPending = 0;
    c.team->shotPending = 0;
}

void PlayerAttackState::Update()
{
    ControlContext& c = Context();
    CTeam& team = *c.team;
    // A pending pass or shot suspends the whole update, including the child's.
    if (team.passPending || team.shotPending)
        return;
    if (Vec3_Length(c.input.aim) <= kStickThreshold)
    {
        if (!Pressed(1))
            armed = 1;
        // While the aim stick rests and the lobbet has a holder, the hoop a shot would choose from
        // the current facing is announced on each update, for human teams only.
        if (g_MatchRules.RuleFlags[8] && !(child && child->GetType() == 7) && LobbetHasHolder())
        {
            Vec4 facing = Forward(c.player);
            Vec3_NormaliseInPlace(facing);
            const std::int32_t hoop = team.ChooseShotHoop(c.player, facing);
            if (!team.IsAIControlled())
            {
                AttackingTeamEvent e;
                e.value = hoop;
                Router::Raise(e);
            }
        }
    }
    switch (child ? child->GetType() : 0)
    {
        case 5:
            // Button 4 takes precedence over a special move. A started power shot returns before
            // RunChild, so the child is skipped for that update; having no held ball and failing
            // to start are both refused with reason 2.
            if (Pressed(4))
            {
                if (c.player->heldBall && team.TryPowerShot())
                    return;
                Refuse(2);
            }
            else if (TrySpecialMove())
            {
                SetChild(8);
            }
            break;
        case 7:
            if (child->done)
                SetChild(5);
            break;
        case 8:
            // Child 8 lasts until the team reports the move ended. Before that, an active combo
            // record lets another special move start, which sets child 8 again.
            if (team.EndSpecialMove())
                SetChild(5);
            else if (team.comboRecord.active && TrySpecialMove())
                SetChild(8);
            break;
        default:
            break;
    }
    RunChild();
}

void PlayerDefenceState::Enter()
{
    CControlState::Enter();
    SetChild(9);
}

void PlayerDefenceState::Update()
{
    ControlContext& c = Context();
    CTeam& team = *c.team;
    switch (child ? child->GetType() : 0)
    {
        case 9:
            // A defensive flight (button 11) and beater control (button 5) come with their own work:
            // until then the flight is always refused and an allowed summon does nothing.
            if (Pressed(11) && !team.CanDefenceFlight())
                Refuse(5);
            // Special moves are considered only while button 5 is up, so holding it blocks them
            // even when the request is refused.
            if (!Pressed(5))
            {
                if (TrySpecialMove())
                    SetChild(8);
            }
            else if (!((g_MatchRules.ChallengeOn && g_MatchRules.RuleFlags[5]) || team.WantsBeaterControl()))
            {
                Refuse(4);
            }
            break;
        case 8:
            // There is no combo follow-up here, unlike the attack state: the move has to end
            // before child 9 can start another.
            if (team.EndSpecialMove())
                SetChild(9);
            break;
        case 10:
            if (child->done)
                SetChild(9);
            break;
        default:
            break;
    }
    RunChild();
}

void CarryState::Enter()
{
    // Entering the carry drops any combo record, so an earlier sequence cannot continue from it.
    Context().team->ClearComboRecord();
}

void CarryState::Update()
{
    ControlContext& c = Context();
    c.team->SteerCarrier(c.input);
}

void PlayerChaseState::Update()
{
    ControlContext& c = Context();
    // The same steering call as the loose-ball state makes without an armed race.
    c.team->SteerTowardLobbet(c.input, true);
}
