// The testers' console group "Game": progress held in the DataStore (matches and modes unlocked,
// collectible cards), the cut-scene interrupt switch and the flow statistics.
//
// Every command writes DataStore fields in place through the store's typed element writers; a field
// the store lacks, or an element outside it, is left alone. An argument the registry could not
// convert counts as not given.
#pragma once

#include <cstdint>

namespace VeltGameCommands
{

constexpr std::uint32_t kCardCount = 0xA20DAF5D;    // u32: cards owned in all
constexpr std::uint32_t kCardsSeen = 0x1527016B;    // 15 × u16: bits of the cards seen, per group
constexpr std::uint32_t kCardsOwned = 0xACFE6233;   // 15 × u16: bits of the cards owned, per group
constexpr std::uint32_t kMatchRecords = 0xF82CEE20; // 4 × 180-byte records
constexpr std::uint32_t kTotalCards = 104;

// The loadset index of a name key (CRC-32 of its name); 0 when none.
using LoadsetLookup = std::uint32_t (*)(void* user, std::uint32_t key);

// Registers "Game" and its commands (once per command tree); lookup answers "UnlockMarrowfen".
void Register(LoadsetLookup lookup, void* user);

// Cards per group: 10 in groups 0 to 3, 4 in group 4, 6 in groups 5 to 14, none past 14.
std::uint32_t CardsInGroup(std::int32_t group);

} // namespace VeltGameCommands
