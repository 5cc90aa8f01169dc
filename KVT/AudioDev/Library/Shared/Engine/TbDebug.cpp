/*
 * Prints the audio library's debug text and reports failed checks through replaceable hooks.
 * Channel prints pass a filter, then meet PrintAlways at the print hook; the default one formats
 * the text and hands it to the output hook. Assert counts, prints, reports and finally calls the
 * halt hook. Hooks and channel switches are atomics.
 */
#include "AudioDev/Library/Shared/Engine/TbDebug.h"

#include <atomic>
#include <cstdio>

namespace
{

void DefaultOutput(const char* text)
{
    std::fputs(text, stderr);
}

void DefaultPrint(const char* fmt, va_list args);

// The library does not stop here: the caller of the failed check goes on with its failure result.
void DefaultHalt()
{
    TbDebug::PrintAlways("- Not halted: the call that failed this check returns its failure\n\n\n");
}

// Only channel 0 starts on; the remaining elements are initialized to false.
std::atomic<bool> g_channels[TbDebug::kChannels] = {true};
std::atomic<TbPrintHook> g_print{DefaultPrint};
std::atomic<TbOutputHook> g_output{DefaultOutput};
std::atomic<TbHaltHook> g_halt{DefaultHalt};
std::atomic<TbReportHook> g_report{nullptr};
std::atomic<uint32_t> g_asserts{0};

void DefaultPrint(const char* fmt, va_list args)
{
    char text[TbDebug::kPrintBuffer];
    // Longer text is cut to the buffer size and still terminated.
    std::vsnprintf(text, sizeof text, fmt, args);
    g_output.load()(text);
}

void CallPrint(const char* fmt, va_list args)
{
    g_print.load()(fmt, args);
}

} // namespace

namespace TbDebug
{

void VPrint(int channel, const char* fmt, va_list args)
{
    if (ChannelOn(channel))
        CallPrint(fmt, args);
}

void Print(int channel, const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    VPrint(channel, fmt, args);
    va_end(args);
}

void PrintAlways(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CallPrint(fmt, args);
    va_end(args);
}

void SetChannel(int channel, bool on)
{
    if (channel >= 0 && channel < kChannels)
        g_channels[channel] = on;
}

bool ChannelOn(int channel)
{
    return channel >= 0 && channel < kChannels && g_channels[channel].load();
}

void SetPrintHook(TbPrintHook hook)
{
    // A custom print hook replaces DefaultPrint, the only caller of the output hook, so that hook
    // then sees nothing.
    g_print = hook ? hook : DefaultPrint;
}

void SetOutputHook(TbOutputHook hook)
{
    g_output = hook ? hook : DefaultOutput;
}

void SetHaltHook(TbHaltHook hook)
{
    g_halt = hook ? hook : DefaultHalt;
}

void SetReportHook(TbReportHook hook)
{
    g_report = hook;
}

void Assert(const char* file, int line, const char* message)
{
    const char* text = message ? message : "";
    ++g_asserts;
    PrintAlways("\n\n\nAUDIO ASSERT !!! ... \n");
    PrintAlways("%s(%d) : %s\n", file, line, text);
    // Loaded once, so the pointer tested is the one called even if another thread clears the hook.
    if (TbReportHook report = g_report.load())
        report(file, line, text);
    // When the halt hook returns, as the default does, control goes back to the failed check's
    // caller.
    g_halt.load()();
}

uint32_t AssertCount()
{
    return g_asserts.load();
}

void Reset()
{
    for (int i = 0; i < kChannels; ++i)
        g_channels[i] = (i == 0);
    g_print = DefaultPrint;
    g_output = DefaultOutput;
    g_halt = DefaultHalt;
    g_report = nullptr;
    g_asserts = 0;
}

} // namespace TbDebug
