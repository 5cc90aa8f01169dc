/*
 * Holds the program's one set of slots, made on first use, and formats trace lines, cut to 511
 * characters, for the hook, which gets them with its traceUser pointer.
 */
#include "VELT/Script/FrontendCalls.h"

#include <cstdarg>
#include <cstdio>

FrontendCalls& FrontendCalls::Get()
{
    static FrontendCalls calls;
    return calls;
}

void FrontendCalls::Reset()
{
    Get() = FrontendCalls{};
}

bool FrontendTracing()
{
    return FrontendCalls::Get().trace != nullptr;
}

void FrontendTrace(const char* format, ...)
{
    const FrontendCalls& calls = FrontendCalls::Get();
    if (!calls.trace)
        return;
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls.trace(calls.traceUser, line);
}
