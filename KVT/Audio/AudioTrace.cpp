/*
 * Formats one-line messages and hands them to the installed observer, if there is one, and then to
 * the debugger output.
 */
#include "Audio/AudioTrace.h"

#include "Host/Os.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
AudioTrace* g_trace = nullptr;
}

AudioTrace* AudioTrace::Get()
{
    return g_trace;
}

void AudioTrace::Set(AudioTrace* trace)
{
    // The observer is not owned: set null here before destroying it.
    g_trace = trace;
}

namespace
{

void Message(const char* lead, const char* format, va_list args)
{
    char text[320];
    std::snprintf(text, sizeof text, "%s", lead);
    const std::size_t at = std::strlen(text);
    // Keeps one byte back for the newline. After the 11 characters of "GameAudio: " at most 307
    // more fit; the rest is cut.
    std::vsnprintf(text + at, sizeof text - at - 1, format, args);
    if (g_trace)
        g_trace->Message(text);
    std::strncat(text, "\n", sizeof text - std::strlen(text) - 1);
    host::GetOs().WriteDebugger(text, std::strlen(text));
}

} // namespace

void GameAudioMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message("GameAudio: ", format, args);
    va_end(args);
}

void CommentaryMessage(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Message("Commentary: ", format, args);
    va_end(args);
}
