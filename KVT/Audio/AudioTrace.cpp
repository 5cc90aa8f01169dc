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
    g_trace = trace;
}

void GameAudioMessage(const char* format, ...)
{
    char text[320] = "GameAudio: ";
    const std::size_t lead = std::strlen(text);
    va_list args;
    va_start(args, format);
    std::vsnprintf(text + lead, sizeof text - lead - 1, format, args);
    va_end(args);
    if (g_trace)
        g_trace->Message(text);
    std::strncat(text, "\n", sizeof text - std::strlen(text) - 1);
    host::GetOs().WriteDebugger(text, std::strlen(text));
}
