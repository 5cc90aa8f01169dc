// kvt-match's formation options: run's --formation requests and --formations lines, and the
// command tune, which runs console lines and scripts through the game's command tree and dumps
// the gameplay parameter tree.
#pragma once

#include "ToolArgs.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// One --formation TICK:TEAM:STATE:FOCUS.
struct FormationRequest
{
    std::uint64_t tick = 0;
    int team = 0;
    std::int32_t state = 0;
    int focus = 0; // entity slot
};

// TICK 1 or more, TEAM 0 or 1, STATE a formation type's name, FOCUS 0..44; false with the reason.
bool ParseFormationRequest(const std::string& text, FormationRequest* out, std::string* reason);
// Whether FOCUS is the slot of an added entity.
bool FormationFocusAdded(const FormationRequest& request);
// The requests of the tick, in order: the team's focus, its chasers' lane claims and its request.
void ApplyFormationRequests(const std::vector<FormationRequest>& requests, std::uint64_t tick);
// One formation line per team, a lane line per active lane, then per active attacking-ball record.
void PrintFormations(std::FILE* out);

// kvt-match tune.
extern const tool::Option kTuneOptions[4];
int Tune(const tool::Args& args);
