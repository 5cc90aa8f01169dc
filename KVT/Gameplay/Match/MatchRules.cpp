/*
 * Builds the default match rules on a zeroed record and initialises the global rules from them.
 */
#include "Gameplay/Match/MatchRules.h"

MatchRules MatchRules_Initial()
{
    MatchRules r{};
    for (std::uint8_t& f : r.RuleFlags)
        f = 1;
    r.ChaserCount = 3;
    r.TeamCount = 2;
    r.ChallengeValue = 1;
    r.ControlBudget = 96;
    r.ChallengeRingValue = 5;
    return r;
}

MatchRules g_MatchRules = MatchRules_Initial();
