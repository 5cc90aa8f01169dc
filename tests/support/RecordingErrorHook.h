// An error hook for the low-level library that records each report and returns, so a test sees
// the module's fall-back instead of the end of the process. Installed for one scope.
#pragma once

#include <string>
#include <vector>

namespace kvttest
{

class RecordingErrorHook
{
public:
    RecordingErrorHook();
    ~RecordingErrorHook();
    RecordingErrorHook(const RecordingErrorHook&) = delete;
    RecordingErrorHook& operator=(const RecordingErrorHook&) = delete;

    // The reports so far, each the formatted text.
    static std::vector<std::string> Reports();
    static void Clear();
};

} // namespace kvttest
