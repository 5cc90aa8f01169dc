// Team operations whose behaviour comes with later work, in their least form: the keeper, beater, seeker and
// formation parts do nothing, a pass chain only ends, and the uber move is only refused.
#include "Gameplay/Team/Team.h"

#include "Actors/ControllerKinds.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"

void CTeam::KeeperGuard(CPlayerController*) {}

void CTeam::UpdateBeaters() {}

void CTeam::UpdateSeeker() {}

void CTeam::InitSeeker() {}

void CTeam::RequestFormationState(std::int32_t) {}

void CTeam::AssignFormationLanes(CFormationState*) {}

void CTeam::BreakPassCombo()
{
    passChain = 0;
    comboTimer = 0;
    for (std::int32_t& v : volleyCount)
        v = 0;
}

void CTeam::CashInPassCombo()
{
    passChain = 0;
    comboTimer = 0;
    for (std::int32_t& v : volleyCount)
        v = 0;
}

void CTeam::EndRamballFlight() {}

void CTeam::TryUberMove()
{
    const std::int32_t t = index == 1 ? 1 : 0;
    const TeamRecord& record = CGameDatabase::Get().teams[t];
    const bool allowed = !incomingRamball && currentPlayer && currentPlayer->GetType() != kActorKeeper &&
                         glintetState.release == 0 && !g_MatchRules.ChallengeOn && HoldsLobbet() &&
                         record.uberName[0] != '\0' && mode && mode->GetBarValue(t, 3) >= record.uberCost;
    // Firing comes with the pass combos; a refusal is told to a human team.
    if (allowed || aiControlled)
        return;
    PlayerActionEvent e;
    e.player = static_cast<std::uint32_t>(index);
    e.flag = 0;
    e.code = 3;
    Router::Raise(e);
}
