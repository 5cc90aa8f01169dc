// Collects the lines printed on the "alert" channel for one scope.
#pragma once

#include "LowLevel/Print.h"

#include <string>
#include <vector>

class AlertCapture
{
public:
    AlertCapture()
    {
        // The list is shared and static, so lines of an earlier capture are dropped first. A
        // nested capture would also clear the outer one's lines.
        Lines().clear();
        m_previous = PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, Output);
    }
    ~AlertCapture() { PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, m_previous); }
    AlertCapture(const AlertCapture&) = delete;
    AlertCapture& operator=(const AlertCapture&) = delete;

    // Output is a plain function without an object, so the lines live in a static.
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    // Lines that contain the text.
    static int Count(const std::string& text)
    {
        int n = 0;
        // A line adds 1 however often it holds the text.
        for (const std::string& l : Lines())
            n += l.find(text) != std::string::npos;
        return n;
    }

private:
    static void Output(int channel, const char* text)
    {
        if (channel == PRINT_ALERT)
            Lines().push_back(text);
    }
    PRINT_OUTPUT m_previous = nullptr;
};
