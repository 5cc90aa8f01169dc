#include "Gameplay/Team/TeamLinks.h"

namespace TeamLinks
{

bool IsAIControlled(const CTeam*)
{
    return true;
}

void SetAIControlled(CTeam*, bool) {}

const CEntityDesc* SelectedPlayerDesc(const CTeam*)
{
    return nullptr;
}

void EndOfStep(CTeam*) {}

} // namespace TeamLinks
