// kvt-match: loads a data folder through the game's start-up path and prints what the match
// description parsers made of it.
#pragma once

#include <cstdio>

struct GameClock;

// The tool's command line (argv as main receives it); returns the exit status.
int MatchToolMain(int argc, char** argv);

// Prints the loaded match data in the describe layout: the match description, its player and
// ball entries, both team records, the active descriptions in slot order, the height maps, and
// the three formation-motion databases with their motions, keys and tables.
void MatchToolPrintDescription(std::FILE* out);

#include <cstdint>
#include <string>

// The game's start-up path without a window, device, sound or instance lock: heaps, router and
// command tree, the data root, the scheduler with the match and database tasks (Init and Start),
// the start-up scripts and the match loadsets, waited for. False (nothing brought up) when ROOT
// is not a folder; *error then holds the system error.
bool MatchToolStartUp(const std::string& root, int* error);
// One game tick as the tool runs it: the clock advances by a 42 ms step, the tick is raised and
// the update runs twice.
void MatchToolTick(GameClock& clock);
// Shuts down what MatchToolStartUp brought up, in reverse.
void MatchToolShutDown();
// The same with the game's shutdown lines left out, for a run that ends in one refusal line.
void MatchToolQuietShutDown();

// FNV-1a 64 over the world: the step counter and entity count, then per added entity its slot,
// kind, controller state word, three display words and the 20 floats of its velocity and matrix.
std::uint64_t MatchToolWorldHash();
// One "entity" line per added entity.
void MatchToolPrintEntities(std::FILE* out);
// The "poses" line (bodies bound, poses published, the pose hash) and, with models, one "model"
// line per bound body.
void MatchToolPrintPoses(std::FILE* out, std::uint64_t published, bool models);
// The display records published, in table order.
void MatchToolPrintRecords(std::FILE* out);
