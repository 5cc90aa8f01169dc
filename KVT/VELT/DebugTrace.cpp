/*
 * Sends each trace to the print channel and, when a hook is set, first hands it the formatted
 * text, cut at 1023 characters.
 */
#include "VELT/DebugTrace.h"

#include "LowLevel/Print.h"

#include <cstdarg>
#include <cstdio>

namespace
{
DebugTraceHook g_hook = nullptr;
}

int DebugTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (g_hook)
    {
        // Formatting uses up the list it reads, so the hook's text takes a copy and args stays
        // whole for the print.
        va_list copy;
        va_copy(copy, args);
        char text[1024];
        std::vsnprintf(text, sizeof text, format, copy);
        va_end(copy);
        g_hook(text);
    }
    PRINT_vprint(PRINT_GENERAL, format, args);
    va_end(args);
    return 0;
}

DebugTraceHook DebugTraceSetHook(DebugTraceHook hook)
{
    DebugTraceHook previous = g_hook;
    g_hook = hook;
    return previous;
}
