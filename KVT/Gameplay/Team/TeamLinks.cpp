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

float LungeCone(const CTeam*)
{
    return 0.0f;
}

void SetLungeCone(CTeam*, float) {}

CActorController* Bat(const CTeam*, unsigned)
{
    return nullptr;
}

bool HoldsLobbet(const CTeam*)
{
    return false;
}

int TeamIndex(const CTeam*)
{
    return -1;
}

CActorController* Keeper(const CTeam*)
{
    return nullptr;
}

CActorController* Chaser(const CTeam*, int)
{
    return nullptr;
}

CActorController* Seeker(const CTeam*)
{
    return nullptr;
}

CTeam* LinkedTeam(const CTeam*)
{
    return nullptr;
}

bool SeekerWatch(const CTeam*)
{
    return false;
}

bool View(const CTeam*, Vec4&, Vec4&)
{
    return false;
}

} // namespace TeamLinks
