// The gameplay parameter tree of the console: every tuning value of the match and of team play,
// and the per-team tuning commands, under 26 root groups.
//
// The values live in plain static storage (Tweaks::, the pitch's globals, the riders' body
// motion, the teams and the formation states) and are read directly; the tree only names and sets
// them. Registering runs once per match-object Init; a second run finds every node and adds no
// argument twice.
#pragma once

#include "CLI/CLIValue.h"

#include <cstdint>

// The whole tree: Game to SpecialShoot, then RegisterGameplayTweaks.
void RegisterGameplayParameters();
// The groups Ramball to match.
void RegisterGameplayTweaks();
// The commands of the pitch (PitchCommands.cpp): groups Game, Pitch and the related commands of
// AI, HeightGraph and Tackle.
void RegisterPitchCommands();

// The 26 root group names in registration order.
constexpr int kGameplayRootGroups = 26;
extern const char* const kGameplayRootNames[kGameplayRootGroups];

// The print-and-assign callbacks of the per-team variables: entry AI.CLITeam of two-entry
// storage; nothing without a match or a team of that index.
void TeamVariable_Int(CLINode* node, std::uintptr_t data, int count, CLIValue* values);
void TeamVariable_Float(CLINode* node, std::uintptr_t data, int count, CLIValue* values);

// "i32", "f32", "bool", "i32team" or "f32team" for a variable node of this tree; null otherwise.
const char* GameplayParameters_KindName(const CLINode* node);

// The per-team tuning commands (TeamTuningCommands.cpp).
namespace TeamTuning
{
void ShootingSkill(std::uintptr_t, int count, CLIValue* values);
void HandOffProbability(std::uintptr_t, int count, CLIValue* values);
void HandOffMinWait(std::uintptr_t, int count, CLIValue* values);
void KeeperSpeed(std::uintptr_t, int count, CLIValue* values);
void KeeperMode(std::uintptr_t, int count, CLIValue* values);
void PassCone(std::uintptr_t, int count, CLIValue* values);
void OtherTeamCatchMod(std::uintptr_t, int count, CLIValue* values);
void ThisTeamCatchMod(std::uintptr_t, int count, CLIValue* values);
void ComboBarMultiplier(std::uintptr_t, int count, CLIValue* values);
void TacklePenalty(std::uintptr_t, int count, CLIValue* values);
void RamballPenalty(std::uintptr_t, int count, CLIValue* values);
void SMTPenalty(std::uintptr_t, int count, CLIValue* values);
void UberPenalty(std::uintptr_t, int count, CLIValue* values);
void PassIncrement(std::uintptr_t, int count, CLIValue* values);
void TimeChaserKnockedOut(std::uintptr_t, int count, CLIValue* values);
void DodgePot(std::uintptr_t, int count, CLIValue* values);
void RamballPot(std::uintptr_t, int count, CLIValue* values);
void SpecialMovePot(std::uintptr_t, int count, CLIValue* values);
void UberMovePot(std::uintptr_t, int count, CLIValue* values);
void ChaserSpeed(std::uintptr_t, int count, CLIValue* values);
void AddToScore(std::uintptr_t, int count, CLIValue* values);
void SpeedScale(std::uintptr_t, int count, CLIValue* values);
void TweakTime(std::uintptr_t, int count, CLIValue* values);
// Accepts its arguments and changes nothing.
void Ignore(std::uintptr_t, int count, CLIValue* values);
} // namespace TeamTuning
