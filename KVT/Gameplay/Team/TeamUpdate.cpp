// The team's tick: the current player kept on the scoring ball's holder, the tick's input, the
// control state machine, and the special-move operations the control states call.
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Behaviours/SpecialMoves.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "Gameplay/Team/EntityRecord.h"

#include <algorithm>
#include <initializer_list>

namespace
{

bool IsRewound(const CPlayerController* player)
{
    return player && player->actor && player->actor->record && player->actor->record->rewound;
}

} // namespace

void CTeam::Update()
{
    // The holder of the scoring ball is the current player.
    for (std::int32_t i = 0; i < kMaxPlayers && i < playerCount; ++i)
    {
        CPlayerController* p = players[i];
        if (p && p->heldBall && p->heldBall->GetType() == kActorLobbet)
            currentPlayer = p;
    }

    ControlContext context;
    context.teamIndex = index;
    context.team = this;
    context.opponent = opponent;
    context.player = currentPlayer;
    context.lobbet = mode ? mode->GetLobbet() : nullptr;
    context.aiRecord = TeamAiRecord_Get(index);
    context.restart = mode ? &mode->GetKickOffBanner() : nullptr;
    if (!inputLock && !aiControlled)
        BuildControlInput(context.input);
    // Once the small ball is released, aiming, passing and shooting wait for the seeker duel.
    if (mode && mode->SeekerPhase())
    {
        context.input.aim = Vec4{};
        for (int b : {0, 1, 5, 6, 9, 10, 11, 12})
            context.input.button[b] = 0;
    }
    lastInput = context.input;

    machineRan = 0;
    if (controlSet && IsRewound(currentPlayer))
    {
        controlSet->Run(context, Tweaks::AI.UseNew != 0);
        machineRan = 1;
    }
}

void CTeam::SteerCarrier(const ControlInput& input)
{
    CPlayerController* player = currentPlayer;
    if (IsRewound(player) && mode && mode->Gameplay)
    {
        const Matrix44& m = player->placement.matrix;
        const Vec4 pos{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
        const float height = player->GetType() == kActorKeeper ? pos.y : mode->Gameplay->GetFlightHeight(pos);
        UpdateControlledPlayer(player, input, false, input.button[7] != 0, nullptr, height, 0.2f);
    }
    ropeLength = Tweaks::Rope.Length;
}

std::int32_t CTeam::SpecialMoveCode(const ControlInput& input) const
{
    if (!input.button[9])
        return 0;
    const bool a = input.button[17] != 0, b = input.button[18] != 0;
    if (a && b)
        return 8;
    if (a)
        return 6;
    if (b)
        return 7;
    return 9;
}

bool CTeam::CanDodge() const
{
    if (!g_MatchRules.RuleFlags[2] || (g_MatchRules.ChallengeOn && g_MatchRules.ChallengeKind == 4) || !mode)
        return false;
    const std::int32_t t = index == 1 ? 1 : 0;
    return mode->GetBarValue(t, 0) >= CGameDatabase::Get().teams[t].dodgeCost;
}

bool CTeam::StartSpecialMove(std::int32_t code, const ControlInput& input)
{
    if (code == 0 || !currentPlayer || currentPlayer->GetType() != kActorChaser || !CanDodge())
        return false;
    currentPlayer->SetKind(2);
    dragTime = 0.0f;
    if (opponent)
        opponent->dragTime = 0.0f;
    mode->SetMoveMeter(index == 1 ? 1 : 0, 0, 0.0f);
    QueueSpecialMove(currentPlayer, code, AttackDirection(), input.move);
    if (code == 9)
        specialMoveActive = 1;
    return true;
}

bool CTeam::EndSpecialMove()
{
    if (!IsRewound(currentPlayer) || comboRecord.active)
        return false;
    currentPlayer->SetKind(0);
    specialMoveActive = 0;
    return true;
}

void CTeam::OnRobbed()
{
    const std::int32_t t = index == 1 ? 1 : 0;
    if (!g_MatchRules.ChallengeOn && mode)
    {
        const float penalty = std::min(mode->GetBarValue(t, 4), TacklePenalty);
        mode->AddToBar(t, -penalty, 0);
    }
    CPlayerController* opp = opponent ? opponent->currentPlayer : nullptr;
    if (!currentPlayer || !opp)
        return;
    const Matrix44& a = currentPlayer->placement.matrix;
    const Matrix44& b = opp->placement.matrix;
    Vec4 away{a.m[3][0] - b.m[3][0], 0.0f, a.m[3][2] - b.m[3][2], 0.0f};
    if (Vec3_LengthSq(away) < 0.1f)
        away = Vec4{a.m[2][2], 0.0f, -a.m[2][0], 0.0f};
    Vec3_NormaliseInPlace(away);
    impulse = Vec4{away.x * 12.0f, 0.0f, away.z * 12.0f, 0.0f};
    actionLockTicks = 25;
}
