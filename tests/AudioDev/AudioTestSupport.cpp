/*
 * Keeps reports and printed text in function-local statics, which the two hooks installed by
 * Install fill and the accessors return by reference, so every test in the process shares one
 * recording, emptied only by Clear.
 */
#include "AudioDev/AudioTestSupport.h"

std::vector<AudioReport>& AudioRecorder::Reports()
{
    static std::vector<AudioReport> r;
    return r;
}

std::string& AudioRecorder::Printed()
{
    static std::string s;
    return s;
}

void AudioRecorder::Install()
{
    Clear();
    TbDebug::SetReportHook(
        [](const char* file, int line, const char* message) {
            Reports().push_back({file, line, message});
        });
    TbDebug::SetOutputHook([](const char* text) { Printed() += text; });
}

void AudioRecorder::Clear()
{
    Reports().clear();
    Printed().clear();
}

bool AudioRecorder::Has(const std::string& text)
{
    for (const AudioReport& r : Reports())
        if (r.message.find(text) != std::string::npos)
            return true;
    return false;
}
