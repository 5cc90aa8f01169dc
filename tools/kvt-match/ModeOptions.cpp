/*
 * Turns a kick-off option into a scripted pair of cut-scene hook calls and prints the resulting
 * mode state as text. ParseKickOff fills a KickOffChoice, and PlayKickOff translates it into
 * cut-scene fields and drives the CGameplay singleton with them. PrintMatchState only reads,
 * taking the shared fields from g_pMatchMode and the bars, costs and meters from CNormalMatch.
 * PlayKickOff changes the global phase, so its place relative to ticks and printing affects the
 * output.
 */
#include "ModeOptions.h"

#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Match/NormalMatch.h"

namespace
{

// The cut-scene instance the tool plays.
class ToolCutScene final : public CutSceneInstance
{
};

// Adding positive zero turns -0.0f into +0.0f, so a zero prints as "0.0000" whatever its sign;
// other values are unchanged.
double P(float f)
{
    return static_cast<double>(f + 0.0f);
}

} // namespace

bool ParseKickOff(const std::string& text, KickOffChoice* out, std::string* reason)
{
    // Built locally so that *out keeps its old value when the text is refused.
    KickOffChoice c;
    if (text == "none")
        c.kind = KickOffChoice::kNone;
    else if (text == "keeper")
        c.kind = KickOffChoice::kKeeper;
    else if (text == "give:0" || text == "give:1")
    {
        c.kind = KickOffChoice::kGive;
        // The last character is known to be 0 or 1 here, so "give:1" yields '1' - '0' = 1.
        c.team = text.back() - '0';
    }
    else
    {
        *reason = "none, keeper, give:0 or give:1";
        return false;
    }
    *out = c;
    return true;
}

void PlayKickOff(const KickOffChoice& choice)
{
    if (choice.kind == KickOffChoice::kNone)
        return;
    ToolCutScene instance;
    if (choice.kind == KickOffChoice::kKeeper)
    {
        instance.CutSceneType = 2;
        instance.CutSceneKind = 0;
    }
    else
    {
        instance.CutSceneType = 0;
        instance.CutSceneKind = 6;
        instance.TeamIndex = choice.team;
    }
    instance.Flags = 0;
    CGameplay& g = CGameplay::Get();
    // Must come before the next line, which zeroes PhaseIndex.
    g.SavedPhase = g.PhaseIndex;
    g.RequestedPhase = g.PhaseIndex = 0;
    g.OnCutSceneStart(instance);
    g.OnCutSceneEnd(instance);
}

void PrintMatchState(std::FILE* out, bool hoops)
{
    const CMatchMode* mode = g_pMatchMode;
    if (!mode)
        return;
    const CNormalMatch& normal = CNormalMatch::Get();
    // The bars, costs and meters belong to CNormalMatch; under another mode they stay zero, so the
    // line keeps the same fields.
    const bool isNormal = mode == &normal;
    float release[2] = {}, power[2] = {}, costs[2] = {}, meters[2][CNormalMatch::kMoveKinds] = {};
    if (isNormal)
        for (int t = 0; t < 2; ++t)
        {
            release[t] = normal.ReleaseBars[t];
            power[t] = normal.PowerBars[t];
            costs[t] = normal.PendingCosts[t];
            for (int k = 0; k < CNormalMatch::kMoveKinds; ++k)
                meters[t][k] = normal.MoveMeters[t][k];
        }
    const KickOffBanner& b = mode->Banner;
    std::fprintf(out,
                 "match attacking=%d possessing=%d kickoff=%d zone=%d scores=%d,%d release=%.4f,%.4f "
                 "power=%.4f,%.4f costs=%.4f,%.4f meters=",
                 mode->AttackingTeam, mode->PossessingTeam, mode->KickOffTeam, mode->ZoneState,
                 mode->Scores[0], mode->Scores[1], P(release[0]), P(release[1]), P(power[0]), P(power[1]),
                 P(costs[0]), P(costs[1]));
    // Team 0's meters come first; t + k is zero only for the first value, which therefore gets no
    // comma.
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < CNormalMatch::kMoveKinds; ++k)
            std::fprintf(out, t + k ? ",%.4f" : "%.4f", P(meters[t][k]));
    std::fprintf(out, " phase=%.4f velocity=%.4f hold=%d banner=%u,%d,%d seeker=%u glintet=%d\n",
                 P(mode->HeightGraph.phase), P(mode->HeightGraph.velocity), mode->HeightGraphHold, b.armed,
                 b.elapsed, b.decidingTeam, mode->SeekerPhaseFlag, mode->GlintetState);
    if (!hoops)
        return;
    // Capped at kHoopSlots so the loop stays within that many entries.
    const int count = mode->HoopCount < kHoopSlots ? mode->HoopCount : kHoopSlots;
    for (int i = 0; i < count; ++i)
    {
        const HoopEntry& h = mode->Hoops[i];
        if (h.active)
            std::fprintf(out, "hoop index=%d owner=%d pos=%.3f,%.3f,%.3f\n", i, h.owner, P(h.x), P(h.y),
                         P(h.z));
    }
}
