// CliScript_Check: whether the command tree would run every line of a script.
//
// The script is walked as the registry runs a script file: CR or LF ends a line (CR LF ends one),
// a line keeps its first 256 characters, "#" starts a comment. Each line's path is resolved and
// its arguments parsed by the nodes' descriptors; nothing runs. The first line the tree would
// refuse is reported with its number (from 1) and why.
#pragma once

#include <cstdint>

class CLIRegistry;

struct CliScriptCheckResult
{
    bool ok = true;
    int line = 0;            // the refused line, from 1; 0 when ok
    const char* reason = ""; // "unrecognised command" or "bad parameters"
};

CliScriptCheckResult CliScript_Check(CLIRegistry& registry, const char* text, std::uint32_t size);
