// The team's small control operations: its current player and AI control, the gates of passing,
// beater control and bar-funded moves (with the card unlocks of the collected cards), the players
// put on their spots at once, and the combo record.
#include "Gameplay/Team/Team.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/ControlStateSet.h"

#include <iterator>

namespace
{

// Element k of the collected cards; 0 when the store or the field is missing.
std::uint16_t Cards(std::uint32_t element)
{
    DataStoreService* s = Services().dataStore;
    return s ? s->GetU16(CTeam::kCollectedCardsField, element) : 0;
}

// The element and mask of each team type's card set.
struct CardSet
{
    std::uint32_t element;
    std::uint16_t mask;
};
constexpr std::uint16_t kBits2to4 = 0x001C;
constexpr std::uint16_t kBits6to8 = 0x01C0;
// The row number is the team type, so the order of the rows matters. Type 4, for example, gives
// element 2 with mask 0x01C0, which asks for bits 6, 7 and 8. Elements 0, 1 and 3 also hold the
// single cards of IsCardUnlocked, at bits 2 and 3, outside their masks here.
constexpr CardSet kTeamCardSets[] = {
    {11, kBits2to4}, {6, kBits2to4},  {9, kBits2to4},  {5, kBits2to4}, {2, kBits6to8},
    {0, kBits6to8},  {8, kBits2to4},  {12, kBits2to4}, {1, kBits6to8}, {3, kBits6to8},
    {7, kBits2to4},  {10, kBits2to4}, {13, kBits2to4},
};
constexpr std::int32_t kTeamTypesWithCards = static_cast<std::int32_t>(std::size(kTeamCardSets));

} // namespace

// Each known test reads one fixed bit of the collected cards: test 4, for instance, is bit 2
// (0x0004) of element 1. Any other number counts as locked.
bool IsCardUnlocked(std::int32_t test)
{
    switch (test)
    {
        case 4:
            return (Cards(1) & (1u << 2)) != 0;
        case 5:
            return (Cards(0) & (1u << 3)) != 0;
        case 6:
            return (Cards(3) & (1u << 3)) != 0;
        default:
            return false;
    }
}

void CTeam::SetBallCarrier(CPlayerController* player)
{
    // Null is ignored, so the current player cannot be cleared through this method.
    if (!player)
        return;
    currentPlayer = player;
    const CPlayerDesc* desc = PlayerDesc(player);
    // An actor without a player description names nobody: the player is current, unannounced.
    if (!desc)
        return;
    SelectedPlayerEvent e;
    e.descIndex = static_cast<std::uint32_t>(desc->slot);
    e.team = static_cast<std::uint32_t>(desc->teamIndex);
    e.third = static_cast<std::uint32_t>(desc->globalNumber);
    if (mode && player->actor)
    {
        const Matrix44& m = player->actor->current.matrix;
        const Vec4 position{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
        // 1 - index swaps 0 and 1, so the zone tested belongs to the other team. Without a mode or
        // an actor the event keeps its default here.
        e.inGoalZone = mode->IsInGoalZone(position, 1 - index, 1.0f) ? 1 : 0;
    }
    Router::Raise(e);
}

void CTeam::SetAIControlled(std::uint8_t flag)
{
    if (flag == aiControlled)
        return;
    aiControlled = flag;
    if (!controlSet)
        return;
    controlSet->EnterRoots();
    controlSet->aiControlled = flag;
    TeamAIControlEvent e;
    e.team = static_cast<std::uint32_t>(controlSet->teamIndex);
    e.aiControlled = flag;
    Router::Raise(e);
}

bool CTeam::CanPass() const
{
    if (!g_MatchRules.RuleFlags[0])
        return false;
    // A negative actionDelay permits the pass; a keeper as the current player may pass whatever
    // the delay.
    return actionDelay < 0 || (currentPlayer && currentPlayer->GetType() == kActorKeeper);
}

bool CTeam::WantsBeaterControl() const
{
    const bool ok = g_MatchRules.RuleFlags[5] != 0 && actionDelay < 0;
    if (!CanUseBar())
        return false;
    // In a challenge the rule flag and the delay decide. Otherwise the other team must also have a
    // current player who is not a keeper.
    if (g_MatchRules.ChallengeOn)
        return ok;
    if (!ok)
        return false;
    const CTeam* other = mode ? mode->GetTeam(1 - index) : nullptr;
    return other && other->currentPlayer && other->currentPlayer->GetType() != kActorKeeper;
}

bool CTeam::IsBarMoveLocked(std::int32_t kind) const
{
    if (g_MatchRules.ChallengeOn)
        return false;
    switch (kind)
    {
        case 0:
        case 2:
            return !IsCardUnlocked(5);
        case 1:
            return !IsCardUnlocked(4);
        case 3:
            // Kind 3 depends on who runs the team: under AI control the single card of test 6 is
            // enough, otherwise the full set of the team type is needed.
            return aiControlled ? !IsCardUnlocked(6) : !HasTeamCardSet();
        default:
            return false;
    }
}

bool CTeam::HasTeamCardSet() const
{
    if (index != 0 && index != 1)
        return false;
    const std::int32_t type = CGameDatabase::Get().teams[index].teamType;
    if (type < 0 || type >= kTeamTypesWithCards)
        return false;
    const CardSet& set = kTeamCardSets[type];
    // The whole mask must be present: with mask 0x001C a word of 0x000C fails and 0x001C passes.
    return (Cards(set.element) & set.mask) == set.mask;
}

bool CTeam::MovePlayersToSpots(std::int32_t spotSet)
{
    // An unknown spot set moves nobody yet still returns true, so the result does not tell whether
    // players moved.
    if (spotSet < 0 || spotSet > 2)
        return true;
    const CGameplay& gameplay = CGameplay::Get();
    const std::int32_t now = gameplay.StepCounter;
    for (int i = 0; i < playerCount && i < kMaxPlayers; ++i)
    {
        CPlayerController* player = players[i];
        // The first empty slot ends the loop, so players must be packed from index 0; one placed
        // after a gap would not be moved.
        if (!player)
            break;
        if (!player->homeValid[spotSet] || !player->actor)
            continue;
        Transform spot = player->placements[spotSet];
        const Vec4 position{spot.matrix.m[3][0], spot.matrix.m[3][1], spot.matrix.m[3][2], 1.0f};
        spot.matrix.m[3][1] = gameplay.GetFlightHeight(position);
        MoveCommand* move = QueueMoveCommand(player, now, -1);
        if (!move)
            continue;
        move->startPlacement = spot;
        // Start and target share one placement, but the start vector is zeroed while the target
        // keeps the spot's own.
        move->startPlacement.vector = Vec4{};
        move->startGiven[0] = move->startGiven[1] = move->startGiven[2] = 1;
        move->target = spot;
        move->targetMode[0] = move->targetMode[1] = move->targetMode[2] = 1;
        move->snap = 1;
        CActor* actor = player->actor;
        // The queued command is applied now instead of being left for later. The controller syncs
        // last, so that it follows the actor's new placement.
        actor->ApplyPositionCommand();
        actor->CommitTransform();
        actor->UpdateAnimModel();
        player->SyncTransformFromActor();
    }
    return true;
}

void CTeam::ClearComboRecord()
{
    comboRecord = ComboRecord{};
}
