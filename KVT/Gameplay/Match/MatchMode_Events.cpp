// The match-event commands that team play queues and the actors hand back when they fall due:
// goals and their celebration, restarts, shots, tackles and the notices; and the goal trigger of
// the hoops' effects.
#include "Gameplay/Match/MatchMode.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/Team.h"
#include "LowLevel/Print.h"

#include <cstring>

namespace
{

// The celebration choices of a goal.
constexpr std::int32_t kNoCutScene = 0;
constexpr std::int32_t kCrowdCutScene = 1;
// OnGoalFollowUp plays this just like kCrowdCutScene; the difference shows only in the choice that
// the goal events carry.
constexpr std::int32_t kOtherCrowdCutScene = 2;
constexpr std::int32_t kCelebration = 3;

// Guards the callers' use of the team as an index into Scores and in 1 - team, which make sense
// for 0 and 1 only.
bool ValidTeam(std::int32_t team, const char* where)
{
    if (team == 0 || team == 1)
        return true;
    PRINT_print(PRINT_ALERT, "CMatchMode::%s WARNING no team %d\n", where, team);
    return false;
}

const CEntityDesc* DescriptionOf(const CActor* actor)
{
    return actor ? CActor::GetDescription(const_cast<CActor*>(actor)) : nullptr;
}

// Gives the description's slot, or 0 when the controller, its actor or the description is absent.
std::uint32_t DescriptionWord(const CActorController* c)
{
    const CEntityDesc* d = c ? DescriptionOf(c->actor) : nullptr;
    return d ? static_cast<std::uint32_t>(d->slot) : 0;
}

// The IsPlayer test is what permits the downcast; a null controller or a ball gives null, so
// callers need a single check.
CPlayerController* AsPlayer(CActorController* c)
{
    return c && c->IsPlayer() ? static_cast<CPlayerController*>(c) : nullptr;
}

// Looked up on each call instead of being cached, so it follows the services in use. They must
// have their cut-scenes set, as the pointer is dereferenced unchecked.
MatchCutScenes& CutScenes()
{
    return *MatchServicesInUse().cutScenes;
}

} // namespace

// Reached from a due command and directly from OnGoalTrigger. The type test comes before the
// downcast and turns a wrong command away without effect.
void CMatchMode::OnGoal(CActionCommand* command, std::uint8_t)
{
    if (!command || command->GetType() != 6)
        return;
    const auto* goal = static_cast<const GoalCommand*>(command);
    const std::int32_t team = goal->teamIndex;
    if (!ValidTeam(team, "OnGoal"))
        return;
    // The score is stored before the events are built, because they report the new totals: at 10
    // points a goal, a team on 30 is announced with 40. The team that conceded then gets the
    // kick-off.
    SetScore(team, Scores[team] + GetPointsPerGoal());
    KickOffTeam = 1 - team;

    MatchCutScenes& cs = CutScenes();
    // One draw from 0 to 100 is split into bands: celebration first, crowd next, and the rest
    // gives no cut-scene. With settings of 30 and 20, a draw of 12 celebrates, 45 shows the crowd
    // and 80 shows nothing.
    const float r = static_cast<float>(Random_Next()) * 100.0f / static_cast<float>(kRandomMax);
    const float celeb = cs.settings.GoalCSProbabilityCeleb;
    const float crowd = cs.settings.GoalCSProbabilityCrowd;
    std::int32_t choice = kNoCutScene;
    if (r >= 0.0f && r < celeb)
        choice = kCelebration;
    else if (r >= celeb && r < celeb + crowd)
        choice = kCrowdCutScene;
    const std::int32_t selected = cs.SelectedCrowdIndex();
    // A crowd item is already selected but does not belong to the scoring side, so the choice
    // switches to the other crowd scene. A negative index means no selection and leaves the choice
    // alone.
    if (choice == kCrowdCutScene && selected >= 0 && !cs.IsCrowdItem(selected, team != 0))
        choice = kOtherCrowdCutScene;
    // The crowd data's marker letters that turn a crowd choice into the celebration come with
    // the crowd cut-scenes; without them no item name carries one.
    if (PendingShotKind == 3)
        choice = kNoCutScene;
    // Kept for OnGoalFollowUp, which plays the scene later. Shot kind 3 has overridden the draw by
    // now, and OnGoalTrigger turns kinds 0 and 1 into 3, so those goals end without a cut-scene
    // choice.
    GoalCutSceneChoice = choice;

    const CEntityDesc* scorer = DescriptionOf(goal->scorer);
    GoalEvent e;
    e.team = team;
    e.score0 = Scores[0];
    e.score1 = Scores[1];
    e.hoop = goal->value;
    e.scorer = scorer;
    e.shotKind = PendingShotKind;
    e.cutSceneChoice = choice;
    Router::Raise(e);
    // The effects event is raised only on the command's request. OnGoalTrigger clears announce, so
    // a goal from the trigger raises GoalEvent alone.
    if (goal->announce)
    {
        GoalFxEvent fx;
        fx.hoop = goal->value;
        fx.scorer = scorer;
        fx.shotKind = PendingShotKind;
        fx.cutSceneChoice = choice;
        Router::Raise(fx);
    }
    if (CTeam* scoring = GetTeam(team))
    {
        scoring->CashInPassCombo();
        ++scoring->statistics[1];
    }
}

// Acts on the GoalCutSceneChoice that OnGoal left behind, so it has to come after the goal's own
// command.
void CMatchMode::OnGoalFollowUp(CActionCommand* command)
{
    if (!command || command->GetType() != 7)
        return;
    const std::int32_t team = static_cast<const TeamValueCommand*>(command)->teamIndex;
    if (Gameplay)
        Gameplay->ChooseHeightMap();
    MatchCutScenes& cs = CutScenes();
    std::uint8_t started = 0;
    if (SeekerPhaseFlag)
    {
        // The seekers race for the small ball: no cut-scene.
    }
    else if (g_MatchRules.ChallengeOn)
    {
        cs.PlayCutScene(nullptr, nullptr, 0, team, 0, 0);
        started = 1;
    }
    else
    {
        // When the settings forbid crowd scenes during speech, the celebration takes their place
        // and the miss is counted. The member itself is rewritten, so the switch below sees the
        // new choice.
        if (!cs.settings.AllowCrowdCSDuringSpeech && SpeechPlaying &&
            (GoalCutSceneChoice == kCrowdCutScene || GoalCutSceneChoice == kOtherCrowdCutScene))
        {
            GoalCutSceneChoice = kCelebration;
            ++cs.settings.MissedCrowdCSCount;
        }
        switch (GoalCutSceneChoice)
        {
            case kNoCutScene:
            {
                // Without a cut-scene, the goal is marked by a time scale of three quarters;
                // started stays 0.
                TimeScaleEvent slow;
                slow.mode = 0;
                slow.scale = 0.75f;
                slow.flag = 1;
                Router::Raise(slow);
                break;
            }
            case kCrowdCutScene:
            case kOtherCrowdCutScene:
                // The pick can come back null; then nothing plays and started stays 0.
                if (const void* item = cs.PickCrowdCutsceneForSide(team > 0))
                {
                    cs.PlayCutScene(item, nullptr, -1, 0, 0, 0);
                    started = 1;
                }
                break;
            // Takes kCelebration and any value outside the named choices.
            default:
                cs.PlayCutScene(nullptr, "Score2", -1, team, 1, 0);
                started = 1;
                break;
        }
    }
    // Runs on every path, the seeker phase included, and passes on whether one of the branches
    // above has already started a scene.
    cs.PlayCutScene(nullptr, nullptr, 2, team, 0, started);
}

void CMatchMode::OnRestartAwarded(CActionCommand* command)
{
    if (!command || command->GetType() != 8)
        return;
    const std::int32_t team = static_cast<const TeamNoticeCommand*>(command)->teamIndex;
    if (!ValidTeam(team, "OnRestartAwarded"))
        return;
    if (Gameplay)
        Gameplay->ChooseHeightMap();
    // The restart ends the other team's pass chain, except in challenges, where the chain
    // survives.
    if (!g_MatchRules.ChallengeOn)
        if (CTeam* other = GetTeam(1 - team))
            other->BreakPassCombo();
    // Here the command names the team that receives the ball, so it is used directly, whereas
    // OnGoal names the scorer and takes the opposite team.
    KickOffTeam = team;
    if (CTeam* awarded = GetTeam(team))
        ++awarded->statistics[0];
}

void CMatchMode::OnShotCommand(CActionCommand* command)
{
    if (!command || command->GetType() != 10)
        return;
    const auto* shot = static_cast<const MoveEventCommand*>(command);
    // A controller that is not a player yields team -1, yet its description is still reported as
    // the shooter.
    const CPlayerController* shooter = shot->controller && shot->controller->IsPlayer()
                                           ? static_cast<const CPlayerController*>(shot->controller)
                                           : nullptr;
    ShotEvent e;
    e.team = shooter ? shooter->TeamIndex() : -1;
    e.shooter = shot->controller ? DescriptionOf(shot->controller->actor) : nullptr;
    e.values[0] = shot->values[0];
    e.values[1] = shot->values[1];
    Router::Raise(e);
}

void CMatchMode::OnTackle(CActionCommand* command)
{
    if (!command || command->GetType() != 11)
        return;
    const auto* tackle = static_cast<const TackleCommand*>(command);
    // Only a tackle whose first word is 0 is kept; others are dropped without notice.
    if (tackle->words[0] != 0)
        return;
    // There is one slot, so a later tackle replaces one still pending. The copy also takes over
    // the queue link, which is cleared because this command is not part of the queue.
    PendingTackle = *tackle;
    PendingTackle.next = nullptr;
    TacklePending = 1;
}

void CMatchMode::OnPlayerMove(CActionCommand* command)
{
    if (!command || command->GetType() != 12)
        return;
    const auto* move = static_cast<const ThrowCommand*>(command);
    const CPlayerController* player = AsPlayer(move->controller);
    PlayerMoveEvent e;
    e.player = DescriptionWord(move->controller);
    e.moveCode = move->flagA;
    // Inverted on the way out: a flagB of 0 is sent as 1, anything else as 0.
    e.flag = move->flagB == 0 ? 1 : 0;
    e.flag2 = player && player->minusOneWord != 0 ? 1 : 0;
    Router::Raise(e);
}

void CMatchMode::OnRamballStrike(CActionCommand* command)
{
    if (!command || command->GetType() != 13)
        return;
    const auto* strike = static_cast<const RamballStrikeCommand*>(command);
    RamballStrikeEvent e;
    e.player = EventActorOf(strike->beater);
    // A null ball is reported as 0, the same as attacking ball 0.
    e.attackingBall1 = strike->ball && strike->ball == GetRamball(1) ? 1 : 0;
    e.command = strike->struck;
    Router::Raise(e);
}

void CMatchMode::OnRamballHit(CActionCommand* command)
{
    if (!command || command->GetType() != 14)
        return;
    const auto* hit = static_cast<const RamballHitCommand*>(command);
    RamballHitEvent e;
    e.player = EventActorOf(hit->hitPlayer);
    e.attackingBall1 = hit->ball && hit->ball == GetRamball(1) ? 1 : 0;
    Router::Raise(e);
    if (CPlayerController* player = AsPlayer(hit->hitPlayer))
        player->lastRamballHit = hit->ball;
}

void CMatchMode::OnHitReaction(CActionCommand* command)
{
    if (!command || command->GetType() != 15)
        return;
    const auto* move = static_cast<const PlayerMoveCommand*>(command);
    HitReactionEvent e;
    e.player = DescriptionWord(move->controller);
    // Frames become seconds at 24 per second: 36 frames give 1.5. The team's actionLock below
    // keeps the raw frame count.
    e.seconds = static_cast<float>(move->durationFrames) * (1.0f / 24.0f);
    e.value = static_cast<std::uint32_t>(move->moveKind);
    e.flag = 0;
    Router::Raise(e);
    if (CPlayerController* player = AsPlayer(move->controller); player && player->team)
        player->team->actionLock = move->durationFrames;
}

void CMatchMode::OnTeamTarget(CActionCommand* command)
{
    if (!command || command->GetType() != 16)
        return;
    const auto* target = static_cast<const ComboCommand*>(command);
    CPlayerController* player = AsPlayer(target->controller);
    CTeam* team = player ? player->team : nullptr;
    if (!team)
        return;
    team->targetFlag = 1;
    team->targetWord = target->values[0];
    float point[3];
    static_assert(sizeof point == sizeof target->values[1] * 3);
    // The three words after the first hold the bit patterns of floats, so they are copied as
    // bytes; an ordinary conversion would treat them as integers and yield wrong coordinates.
    std::memcpy(point, &target->values[1], sizeof point);
    team->targetPoint = Vec4{point[0], point[1], point[2], 0.0f};
}

// The event's contents are not read: the goal is rebuilt from the pending shot that team play
// recorded, and then passed straight to OnGoal without queueing.
void CMatchMode::OnGoalTrigger(GoalTriggerEvent*)
{
    std::int32_t hoop = 0;
    const std::int32_t count = HoopCount < kHoopSlots ? HoopCount : kHoopSlots;
    // Takes the first active hoop that is not the shooting team's own. With owners 0, 0, 0, 1, 1,
    // 1 and team 0 shooting, that is hoop 3; if none qualifies, hoop 0 stands.
    for (std::int32_t h = 0; h < count; ++h)
        if (Hoops[h].active && Hoops[h].owner != PendingShotTeam)
        {
            hoop = h;
            break;
        }
    std::int32_t chaser = PendingShot ? PendingShot->chaserIndex : 0;
    // A forced index of 0 or more overrides the recorded chaser, and still has to pass the range
    // check below.
    if (const std::int32_t forced = CutScenes().ForcedScorerIndex(); forced >= 0)
        chaser = forced;
    // A chaser index outside the team's three gives no scorer; the goal still counts.
    CActor* scorer = nullptr;
    if (chaser >= 0 && chaser <= 2)
        if (CTeam* team = GetTeam(PendingShotTeam))
            if (CPlayerController* c = team->GetChaser(chaser))
                scorer = c->actor;
    // Must precede OnGoal, which reads the kind both for its cut-scene choice and for the event.
    // Kind 2 passes through unchanged.
    if (PendingShotKind == 0 || PendingShotKind == 1)
        PendingShotKind = 3;
    GoalCommand goal;
    goal.teamIndex = PendingShotTeam;
    goal.value = hoop;
    goal.scorer = scorer;
    goal.announce = 0;
    OnGoal(&goal, 1);
    // Counts triggers, not scores: it goes up even if OnGoal rejected the team.
    ++GoalTriggerCount;
}
