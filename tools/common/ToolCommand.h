// A tool as a table: its commands (or, for a tool without commands, its one command line), each
// with its operands, option rows and a run function. RunTool dispatches argv over the table and
// prints the help from it in the one layout every tool shares:
//   Usage: TOOL COMMAND [OPTIONS] ...        (first line, standard output)
//   what the tool does, its commands or options with a help line each, notes
//   Exit status: 0, 1, 2, then the tool's own codes
// "TOOL --help" shows the whole tool, "TOOL COMMAND --help" one command; both exit 0.
#pragma once

#include "ToolArgs.h"

#include <cstdio>
#include <span>

namespace tool
{

// An exit status above 2 that a tool defines, or for 0, 1 or 2 what the tool adds to its meaning.
struct ExitCode
{
    int status;
    const char* meaning;
};

struct Command
{
    const char* name;                // the command word; unused for a tool without commands
    const char* operands;            // "FILE.ccd OUTDIR", as the help shows them ("" for none)
    const char* summary;             // one line
    std::span<const Option> options; // the command's option rows
    int minOperands = 0;             // fewer is wrong use
    int maxOperands = 0;             // more is wrong use; -1 for no limit
    int (*run)(const Args&) = nullptr;
    const char* details = nullptr; // further lines for "TOOL COMMAND --help", or nullptr
    FaultText faultText = nullptr; // words the option refusals itself, or nullptr for the shared words
};

struct ToolTable
{
    const char* name;                     // the program's name in bin/
    const char* summary;                  // what the tool does, one or two lines
    std::span<const Command> commands;    // empty for a tool without commands: then `single` holds
    Command single = {};                  // the one command line of a tool without commands
    std::span<const ExitCode> exits = {}; // the tool's own statuses above 2
    const char* notes = nullptr;          // further lines of the tool's help, or nullptr
};

// The tool's whole help: the usage line, the commands with their help lines, the exit statuses.
void PrintHelp(const ToolTable& desc, std::FILE* out);
// One command's help: its usage line, summary, details, options and the exit statuses.
void PrintCommandHelp(const ToolTable& desc, const Command& command, std::FILE* out);

// The "Exit status:" section: 0, 1 and 2 as every tool has them, then EXITS. For a tool that lays
// out the rest of its help itself.
void PrintExitStatus(std::span<const ExitCode> exits, std::FILE* out);

// Names the tool (SetToolName), then runs the command argv names with its parsed options and
// operands. Wrong use (no or unknown command, a bad option, too few or too many operands) gets its
// one line and kExitUsage; "--help" anywhere prints the help that fits and returns kExitOk.
int RunTool(const ToolTable& desc, int argc, char** argv);

// Runs COMMAND on ARGS (the words after the command) as RunTool does: for a tool that picks the
// command itself before handing over.
int RunCommand(const ToolTable& desc, const Command& command, std::span<char* const> args);

} // namespace tool
