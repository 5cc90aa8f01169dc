// kvt-match: loads a data folder through the game's start-up path and prints what the match
// description parsers made of it.
#pragma once

#include <cstdio>

// The tool's command line (argv as main receives it); returns the exit status.
int MatchToolMain(int argc, char** argv);

// Prints the loaded match data in the describe layout: the match description, its player and
// ball entries, both team records, the active descriptions in slot order, the height maps, and
// the three formation-motion databases with their motions, keys and tables.
void MatchToolPrintDescription(std::FILE* out);
