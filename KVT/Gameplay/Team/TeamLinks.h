// What the match and the actors ask of a team, answered by the team (CTeam) and, for a missing
// (null) team, as if it had none: computer-controlled, no players, no view.
#pragma once

class CActorController;
class CEntityDesc;
class CTeam;
struct Vec4;

namespace TeamLinks
{
// The team's AI-controlled flag; true for a missing team.
bool IsAIControlled(const CTeam* team);
// Stores the flag (CTeam::SetAIControlled).
void SetAIControlled(CTeam* team, bool on);
// The entity description of the team's selected player, or null.
const CEntityDesc* SelectedPlayerDesc(const CTeam* team);
// The team's end-of-step hook.
void EndOfStep(CTeam* team);
// The team's lunge cone (Tackle.LungeConeAngle), and its setter.
float LungeCone(const CTeam* team);
void SetLungeCone(CTeam* team, float cone);
// The team's bat of the beater whose description index is given, or null.
CActorController* Bat(const CTeam* team, unsigned descIndex);
// Whether the team holds the scoring ball (false for a missing team).
bool HoldsLobbet(const CTeam* team);
// The team's index (0 or 1), -1 for a missing team.
int TeamIndex(const CTeam* team);
// The team's keeper, its chaser i (0..2), its seeker: controllers, or null.
CActorController* Keeper(const CTeam* team);
CActorController* Chaser(const CTeam* team, int i);
CActorController* Seeker(const CTeam* team);
// The team it watches (its opponents), or null.
CTeam* LinkedTeam(const CTeam* team);
// The team's seeker-watch byte.
bool SeekerWatch(const CTeam* team);
// The view position and direction the team's camera holds; false (outputs kept) without one.
bool View(const CTeam* team, Vec4& position, Vec4& direction);
} // namespace TeamLinks
