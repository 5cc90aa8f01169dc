// The match's 88 event types: registration in a fixed order, and their names.
//
// CGameplay::Init registers them before anything else of the match, so their ids follow one
// another in table order. Type 61 (AttackingTeamEvent) has a latched channel that keeps the last
// value (-1 before the first) and type 69 (AnimTriggerEvent) the animation-trigger channel; every
// other type a plain channel.
#pragma once

#include <cstdint>

class EventChannel;

constexpr int kMatchEventTypes = 88;

// The names in registration order.
extern const char* const kMatchEventNames[kMatchEventTypes];

// Registers the 88 types in table order; a type registered before keeps its id and channel.
void RegisterMatchEventTypes();

// The channel (null until registered) and the id (-1 until registered) of the i-th type, 0..87;
// null and -1 outside.
EventChannel* MatchEventChannel(int index);
int MatchEventId(int index);
