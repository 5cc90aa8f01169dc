#pragma once

// The platform services the input benchmarks run with: never paused, no auto-resume, no settings.

#include "Platform/pc/PCPlatform.h"

#include <cstdint>

namespace kvtbench
{

class QuietServices final : public PCPlatformServices
{
public:
    bool IsAutoResumeAllowed() override { return false; }
    bool IsPaused() override { return false; }
    void SetPaused(bool) override {}
    bool GetU32(std::uint32_t, std::uint32_t& v) override
    {
        v = 0;
        return false;
    }
};

} // namespace kvtbench
