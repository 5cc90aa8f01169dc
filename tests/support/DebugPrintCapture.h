// Captures DebugPrint output for a test's lifetime: each message is one entry of lines().
#pragma once

#include <string>
#include <vector>

class DebugPrintCapture
{
public:
    DebugPrintCapture();
    ~DebugPrintCapture();
    DebugPrintCapture(const DebugPrintCapture&) = delete;
    DebugPrintCapture& operator=(const DebugPrintCapture&) = delete;

    const std::vector<std::string>& lines() const;
    void clear();
    // True when some message equals text.
    bool has(const std::string& text) const;
    // Number of messages that contain part.
    int count(const std::string& part) const;
};
