// The audio library's print channels, print and halt hooks, and its assertion.
//
// Nine print channels (0..8) switch the library's messages on and off; channel 0 is on from start,
// channel 2 carries the allocation log and the leak report. The print hook formats printf-style
// text into 256 bytes (255 characters kept) and hands it to the output, standard error by default.
// An assertion prints its "AUDIO ASSERT" report, tells the report hook (when one is installed) and
// calls the halt hook, which by default prints its line and returns: every assertion site then goes
// on with its failure result, so bad data never ends the program.
#pragma once

#include <cstdarg>
#include <cstdint>

using TbPrintHook = void (*)(const char* fmt, va_list args);
using TbOutputHook = void (*)(const char* text);
using TbHaltHook = void (*)();
using TbReportHook = void (*)(const char* file, int line, const char* message);

namespace TbDebug
{

constexpr int kChannels = 9;
constexpr int kPrintBuffer = 256; // bytes, terminator included

// Prints through the print hook when the channel is in 0..8 and switched on.
void Print(int channel, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void VPrint(int channel, const char* fmt, va_list args);
// Prints through the print hook whatever the channels say.
void PrintAlways(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

void SetChannel(int channel, bool on);
bool ChannelOn(int channel);

// Replaceable hooks; null restores the default.
void SetPrintHook(TbPrintHook hook);
void SetOutputHook(TbOutputHook hook);
void SetHaltHook(TbHaltHook hook);
void SetReportHook(TbReportHook hook);

// Reports a failed check and calls the halt hook.
void Assert(const char* file, int line, const char* message);
// Assertions reported since start (or the last reset).
uint32_t AssertCount();

// Channels, hooks and the count back to their start state.
void Reset();

} // namespace TbDebug

// Evaluates to the condition; a false condition is reported with this file's name and line. Every
// source file defines kTbSourceFile, its path under the library root.
#define TB_CHECK(cond, message) ((cond) ? true : (TbDebug::Assert(kTbSourceFile, __LINE__, (message)), false))
#define TB_FAIL(message) TbDebug::Assert(kTbSourceFile, __LINE__, (message))
