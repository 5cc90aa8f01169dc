/*
 * Formats a warning into a 256-byte stack buffer, cutting longer text to 255 characters, and
 * passes it to one program-wide sink or, without one, to standard error with a line end added.
 */
#include "GameFlow/FlowWarning.h"

#include <cstdarg>
#include <cstdio>

namespace
{
FlowLineSink g_sink = nullptr;
void* g_user = nullptr;
} // namespace

void FlowWarn(const char* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (g_sink)
        g_sink(g_user, line);
    else
        std::fprintf(stderr, "%s\n", line);
}

void FlowSetWarningSink(FlowLineSink sink, void* user)
{
    g_sink = sink;
    g_user = user;
}
