/*
 * Collects formatted error reports while the hook is installed. The hook is a plain function with
 * no context argument, so the list, its mutex and the replaced hook are file-level state that all
 * instances share.
 */
#include "support/RecordingErrorHook.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "LowLevel/LowLevel.h"

namespace kvttest
{
namespace
{

std::mutex g_mutex;
std::vector<std::string> g_reports;
ERROR_HOOK g_previous = nullptr;

void Record(const char* format, ...)
{
    char text[ERROR_TEXTBYTES];
    va_list args;
    va_start(args, format);
    // Longer reports are cut to ERROR_TEXTBYTES - 1 characters and still terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.emplace_back(text);
}

} // namespace

RecordingErrorHook::RecordingErrorHook()
{
    // Clearing before the hook goes in means no new report can be lost.
    Clear();
    g_previous = ERROR_sethook(Record);
}

RecordingErrorHook::~RecordingErrorHook()
{
    ERROR_sethook(g_previous);
}

std::vector<std::string> RecordingErrorHook::Reports()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_reports;
}

void RecordingErrorHook::Clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_reports.clear();
}

} // namespace kvttest
