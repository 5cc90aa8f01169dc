/*
 * Formats a message into a fixed stack buffer and passes it to the installed hook; with no hook
 * set, it returns before formatting anything.
 */
#include "Platform/DebugPrint.h"

#include <cstdarg>
#include <cstdio>

namespace
{
DebugPrintHook g_hook = nullptr;
}

void DebugPrint(const char* format, ...)
{
    if (!g_hook)
        return;
    char text[kDebugPrintBuffer];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_hook(text);
}

DebugPrintHook DebugPrintSetHook(DebugPrintHook hook)
{
    const DebugPrintHook old = g_hook;
    g_hook = hook;
    return old;
}
