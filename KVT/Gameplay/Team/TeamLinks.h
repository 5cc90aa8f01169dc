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
} // namespace TeamLinks
