// MatchRules: which rules the current match plays by.
//
// One global record, read directly all over the game. The normal match writes its defaults at
// every Init and Reset (CNormalMatch::SetDefaultRules); a challenge starts from the same defaults
// and overwrites fields for its kind. Between matches it keeps the last values.
#pragma once

#include <cstdint>

struct MatchRules
{
    std::uint8_t RuleFlags[10];    // play switches, all 1 in a normal match
    std::int32_t ChaserCount;      // chasers per team in a challenge (3 outside one)
    std::int32_t TeamCount;        // teams of a challenge (2 outside one)
    std::uint8_t ChallengeOn;      // a challenge runs
    std::int32_t ChallengeKind;    // 1..6
    std::int32_t ChallengeCounter; // points, rings or time of the challenge
    std::int32_t ChallengeValue;   // written by the challenge timer
    std::uint8_t ControlFlag;
    std::int32_t ControlBudget; // ticks
    std::int32_t ChallengeRingValue;
    std::uint8_t ControlFlag2;
    std::uint32_t ChallengeTarget[4]; // kept across SetDefaultRules
    std::uint8_t ChallengeTargetFlag; // kept across SetDefaultRules
    std::uint8_t ChallengeIntroFlag;
};

// Before the first match: flags 1, 3 chasers, 2 teams, ChallengeValue 1, ControlBudget 96,
// ChallengeRingValue 5, everything else 0.
extern MatchRules g_MatchRules;

// The values g_MatchRules holds before the first match (tests restore them).
MatchRules MatchRules_Initial();
