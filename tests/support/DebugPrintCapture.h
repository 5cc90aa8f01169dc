// Captures DebugPrint output for a test's lifetime: each message is one entry of lines().
// Header-only, so binaries that do not link the platform never pull it in.
#pragma once

#include "Platform/DebugPrint.h"

#include <algorithm>
#include <string>
#include <vector>

class DebugPrintCapture
{
public:
    DebugPrintCapture() : m_previous(DebugPrintSetHook(&DebugPrintCapture::Capture)) { Lines().clear(); }
    ~DebugPrintCapture()
    {
        DebugPrintSetHook(m_previous);
        Lines().clear();
    }
    DebugPrintCapture(const DebugPrintCapture&) = delete;
    DebugPrintCapture& operator=(const DebugPrintCapture&) = delete;

    const std::vector<std::string>& lines() const { return Lines(); }
    void clear() { Lines().clear(); }
    // True when some message equals text.
    bool has(const std::string& text) const
    {
        return std::find(Lines().begin(), Lines().end(), text) != Lines().end();
    }
    // Number of messages that contain part.
    int count(const std::string& part) const
    {
        return static_cast<int>(std::count_if(Lines().begin(), Lines().end(),
                                              [&part](const std::string& l)
                                              { return l.find(part) != std::string::npos; }));
    }

private:
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static void Capture(const char* text) { Lines().emplace_back(text ? text : ""); }
    DebugPrintHook m_previous;
};
