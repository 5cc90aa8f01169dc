// The power shot: a chaser in the opponent's scoring zone spends the team's special-move bar and
// the goal plays as a chain of cut-scenes (a celebration shot, "Score2", then the team's own
// scene) in place of a ball flight. The team leaves the shot record for the goal handler and the
// target hoop for the cut-scene manager.
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"

#include <cmath>

namespace
{

// The celebration shots by the drawn index.
constexpr const char* kCelebrations[3] = {"Shoot30", "shvol", "shrol"};
// |dz| / |dx| above this (45 degrees) counts as a steep angle on the hoop.
constexpr float kSteepness = 1.0f;
// The special-move bar.
constexpr std::int32_t kSpecialMoveBar = 2;
// Cut-scene flag bits: 0 active, 2 and 3 start, 28 all scenes off.
constexpr std::uint32_t kInstanceActive = 1u << 0;
constexpr std::uint32_t kInstanceStart = 0xCu;
constexpr std::uint32_t kInstanceAllOff = 1u << 28;

// The shot record the goal handler reads, one per team.
PendingShotRecord g_PowerShotRecord[2];

// A random index below `tier`, limited to 0..2 (a draw of 32767 gives `tier`).
std::int32_t Draw(std::int32_t tier)
{
    const std::int32_t k = static_cast<std::int32_t>(
        static_cast<float>(Random_Next()) * static_cast<float>(tier) / static_cast<float>(kRandomMax));
    return k < 0 ? 0 : (k > 2 ? 2 : k);
}

// Mode word and the all-off bit of a created instance.
void SetUpInstance(MatchCutScenes& cs, CutSceneInstance& instance, std::int32_t modeWord)
{
    instance.PhaseWord = modeWord;
    instance.FlagWord =
        (instance.FlagWord & ~kInstanceAllOff) | (cs.AllCutScenesOff() ? kInstanceAllOff : 0u);
}

// A scene of the chain: behind the one started last while that still plays, else started now.
void StartChained(MatchCutScenes& cs, const char* name, std::int32_t code, std::int32_t team,
                  std::int32_t modeWord)
{
    const std::int32_t previous = cs.LastStarted();
    cs.ClearScreenGrabRequest();
    const std::int32_t created = cs.CreateNamedInstance(name, code, team, 0);
    CutSceneInstance* instance = created >= 0 ? cs.Instance(created) : nullptr;
    if (!instance)
        return;
    SetUpInstance(cs, *instance, modeWord);
    const CutSceneInstance* last = previous >= 0 ? cs.Instance(previous) : nullptr;
    if (last && (last->FlagWord & kInstanceActive))
        cs.QueueAfter(created, previous);
    else
        instance->FlagWord |= kInstanceStart;
}

} // namespace

bool CTeam::TryPowerShot()
{
    if ((currentPlayer && currentPlayer->GetType() != kActorChaser) || g_MatchRules.ChallengeOn || !mode)
        return false;
    if (currentPlayer && !mode->IsInGoalZone(Behaviour_PositionOf(currentPlayer), 1 - index, 1.0f))
        return false;
    const std::int32_t t = index == 1 ? 1 : 0;
    if (mode->GetBarValue(t, kSpecialMoveBar) < CGameDatabase::Get().teams[t].tackleCost)
        return false;
    powerShotHoop = BestTargetHoop(currentPlayer, Vec4{AttackDirection(), 0.0f, 0.0f, 0.0f});
    // Answered as the start went: a shot that could not start is refused like an unavailable one.
    return StartPowerShot();
}

bool CTeam::StartPowerShot()
{
    if (!targetEntity || (currentPlayer && currentPlayer->GetType() != kActorChaser) || !mode)
        return false;
    const std::int32_t t = index == 1 ? 1 : 0;
    mode->ApplyCost(t);
    mode->SetMoveMeter(t, kSpecialMoveBar, 0.0f);

    MatchCutScenes& cs = *MatchServicesInUse().cutScenes;
    const HoopEntry* hoop =
        powerShotHoop >= 0 && powerShotHoop < kHoopSlots && powerShotHoop < mode->HoopCount
            ? &mode->Hoops[powerShotHoop]
            : nullptr;
    if (hoop)
        cs.SetTargetHoop(t, Vec4{hoop->x, hoop->y, hoop->z, hoop->w}, powerShotHoop);
    PendingShotRecord& record = g_PowerShotRecord[t];
    record.chaserIndex = -1;
    for (std::int32_t c = 0; c < kMaxChasers; ++c)
        if (currentPlayer && GetChaser(c) == currentPlayer)
            record.chaserIndex = c;
    mode->PendingShotTeam = index;
    mode->PendingShotKind = 2;
    mode->PendingShot = &record;

    // The celebration: a draw by the level tier, and on a steep angle one of the two others.
    std::int32_t k = Draw(AiLevelTierB());
    if (k == 0 && hoop && currentPlayer)
    {
        const Vec4 p = Behaviour_PositionOf(currentPlayer);
        const float dx = std::fabs(hoop->x - p.x), dz = std::fabs(hoop->z - p.z);
        if (dz > kSteepness * dx)
        {
            k = 1 + Draw(2);
            k = k > 2 ? 2 : k;
        }
    }
    const char* scene = kCelebrations[k];

    CEntityDesc* shooter = currentPlayer ? CActor::GetDescription(currentPlayer->actor) : nullptr;
    MoveStartEvent cue;
    cue.player = static_cast<std::uint32_t>(index);
    cue.kind = 0;
    cue.name = scene;
    Router::Raise(cue);

    // The celebration only while nothing plays; "Score2" and the team's scene in any case.
    if (!cs.IsAnyActive())
    {
        cs.ClearScreenGrabRequest();
        const std::int32_t created = cs.CreateNamedInstance(scene, -1, index, 0);
        if (CutSceneInstance* instance = created >= 0 ? cs.Instance(created) : nullptr)
        {
            SetUpInstance(cs, *instance, 2);
            instance->FlagWord |= kInstanceStart;
        }
    }
    StartChained(cs, "Score2", -1, index, 1);
    StartChained(cs, nullptr, 2, index, 0);

    ReleaseBall(mode->GetLobbet(), false);
    mode->KickOffTeam = 1 - t;

    SpecialMoveEvent flight;
    flight.values[0] = static_cast<std::uint32_t>(index);
    flight.values[1] = 1;
    flight.values[2] = 2;
    flight.last = -1;
    Router::Raise(flight);
    ShotEvent shot;
    shot.team = index;
    shot.shooter = shooter;
    shot.values[0] = 2;
    shot.values[1] = 1;
    Router::Raise(shot);

    ++statistics[3];
    teamState = 1;
    bigMoveIdle = 0;
    return true;
}
