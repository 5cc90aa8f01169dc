/*
 * Formats text into a fixed stack buffer and hands it to one process-wide writer, or to standard
 * output while none is installed.
 */
#include "CLI/ConsoleOutput.h"

#include <cstdarg>
#include <cstdio>

namespace
{
ConsoleWriter g_writer = nullptr;
void* g_user = nullptr;
} // namespace

void ConsoleOutput::Printf(const char* format, ...)
{
    char text[kBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (g_writer)
        g_writer(g_user, text);
    else
        std::fputs(text, stdout);
}

ConsoleWriter ConsoleOutput::SetWriter(ConsoleWriter writer, void* user)
{
    // The old user pointer is not returned, so a caller that restores a writer must know it.
    const ConsoleWriter previous = g_writer;
    g_writer = writer;
    g_user = user;
    return previous;
}
