/*
 * Passes questions and orders about a team on to the CTeam behind the pointer, so callers that
 * know only the forward-declared class need not include its full definition. Each function stands
 * alone: it keeps no state, needs no call order and tests the pointer before using it. With a null
 * team the setters do nothing and the getters return a neutral value, such as 0.0f for the lunge
 * cone or -1 for the index.
 */
#include "Gameplay/Team/TeamLinks.h"

#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Gameplay/Team/Team.h"

namespace TeamLinks
{

bool IsAIControlled(const CTeam* team)
{
    return !team || team->IsAIControlled();
}

void SetAIControlled(CTeam* team, bool on)
{
    if (team)
        team->SetAIControlled(on ? 1 : 0);
}

const CEntityDesc* SelectedPlayerDesc(const CTeam* team)
{
    const CActorController* player = team ? team->currentPlayer : nullptr;
    return player ? CActor::GetDescription(player->actor) : nullptr;
}

void EndOfStep(CTeam* team)
{
    if (team)
        team->EndOfStep();
}

float LungeCone(const CTeam* team)
{
    return team ? team->lungeCone : 0.0f;
}

void SetLungeCone(CTeam* team, float cone)
{
    if (team)
        team->lungeCone = cone;
}

// Beaters and bats share the slot number i, so the slot whose beater matches names the bat; slots
// without a beater or actor are skipped.
CActorController* Bat(const CTeam* team, unsigned descIndex)
{
    if (!team)
        return nullptr;
    for (int i = 0; i < CTeam::kMaxBeaters; ++i)
    {
        const CPlayerController* beater = team->GetBeater(i);
        if (beater && beater->actor && static_cast<unsigned>(beater->actor->descIndex) == descIndex)
            return team->GetBat(i);
    }
    return nullptr;
}

bool HoldsLobbet(const CTeam* team)
{
    return team && team->HoldsLobbet();
}

int TeamIndex(const CTeam* team)
{
    return team ? team->index : -1;
}

CActorController* Keeper(const CTeam* team)
{
    return team ? team->GetKeeper() : nullptr;
}

CActorController* Chaser(const CTeam* team, int i)
{
    return team ? team->GetChaser(i) : nullptr;
}

CActorController* Seeker(const CTeam* team)
{
    return team ? team->GetSeeker() : nullptr;
}

CTeam* LinkedTeam(const CTeam* team)
{
    return team ? team->opponent : nullptr;
}

bool SeekerWatch(const CTeam*)
{
    return false;
}

bool View(const CTeam* team, Vec4& position, Vec4& direction)
{
    if (!team || !team->cameraValid)
        return false;
    position = team->cameraPosition;
    direction = team->cameraForward;
    return true;
}

} // namespace TeamLinks
