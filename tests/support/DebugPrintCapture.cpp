/*
 * Collects debug-print messages in one list while a capture object lives. The constructor empties
 * the list and then installs the hook, keeping the earlier one for the destructor to restore. The
 * queries search that list.
 */
#include "support/DebugPrintCapture.h"

#include "Platform/DebugPrint.h"

#include <algorithm>

namespace
{

std::vector<std::string> g_lines;
DebugPrintHook g_previous = nullptr;

void Capture(const char* text)
{
    // A std::string cannot be built from null, so null becomes an empty entry.
    g_lines.emplace_back(text ? text : "");
}

} // namespace

DebugPrintCapture::DebugPrintCapture()
{
    g_lines.clear();
    g_previous = DebugPrintSetHook(Capture);
}

DebugPrintCapture::~DebugPrintCapture()
{
    DebugPrintSetHook(g_previous);
    g_lines.clear();
}

const std::vector<std::string>& DebugPrintCapture::lines() const
{
    return g_lines;
}

void DebugPrintCapture::clear()
{
    g_lines.clear();
}

bool DebugPrintCapture::has(const std::string& text) const
{
    return std::find(g_lines.begin(), g_lines.end(), text) != g_lines.end();
}

int DebugPrintCapture::count(const std::string& part) const
{
    // Counts messages, not occurrences: "a a" counts once for "a".
    return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                          [&part](const std::string& l)
                                          { return l.find(part) != std::string::npos; }));
}
