// What the match asks of a team. CTeam is team play's class; until it lands no mode has teams,
// and these answer for a team as if it were missing.
#pragma once

class CEntityDesc;
class CTeam;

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
class CActorController;
CActorController* Bat(const CTeam* team, unsigned descIndex);
// Whether the team holds the scoring ball (false for a missing team).
bool HoldsLobbet(const CTeam* team);
} // namespace TeamLinks
