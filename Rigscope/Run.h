// The reporter's entry: the run mode from the command line, the support run (progress in the
// report window, the report with its stylesheet and images, the browser), the silent export
// of "Regbook.xml", and the exit status.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rigscope
{

class RunContext;

enum RunMode : int
{
    kRunNone = 1,
    kRunExport = 2,  // "lodge"
    kRunSupport = 3, // "support"
};

// RunResult bits.
inline constexpr std::uint32_t kResultAcquireFailed = 0x1;
inline constexpr std::uint32_t kResultSerializeFailed = 0x2;
inline constexpr std::uint32_t kResultException = 0x1000;
// The window object itself could not be made: the process ends with -1.
inline constexpr std::uint32_t kResultNoWindowObject = 0xFFFFFFFFu;
inline constexpr int kExitSecondInstance = 4;

// The first token (separators "/", "\", blank, "-") equal to "lodge" or "support" decides.
RunMode ParseRunMode(std::string_view commandLine);
// argv[1..] joined with single blanks.
std::string JoinArguments(int argc, const char* const* argv);

std::uint32_t RunNone();
std::uint32_t RunSupport(RunContext& ctx);
std::uint32_t RunRegistrationExport(RunContext& ctx);
// The export's collectors and tree, without writing it (shared with the facts tool).
std::uint32_t CollectRegistrationExport(RunContext& ctx);
// Gives both loggers the mode's sink and runs it.
std::uint32_t RunInMode(RunContext& ctx, RunMode mode);

// The 8-bit process status of a result: bits 0x1 and 0x2 as they are, 0x10 for 0x1000.
int ExitStatusOf(std::uint32_t result);

} // namespace rigscope
