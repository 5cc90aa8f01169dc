// CDsQuery: the device's hardware voice figures, from the sound engine's device probe (there is one
// device; the GUID of the settings is kept and unused). The first successful query of a run latches
// free and maximum for the rest of it, until the library is released.
#pragma once

#include "AudioDev/Library/Shared/Engine/TbSoundSettings.h"

#include <cstdint>

class CDsQuery
{
public:
    static constexpr uint32_t kMaxBuffers = 30;

    explicit CDsQuery(const TbSoundSettings* settings);
    // Probes the device; false when the probe failed.
    bool Create();
    // Fetches (once) and latches the figures.
    bool Capabilities();
    // Whether n voices fit the hardware: a maximum above 4 and at least n free.
    bool Usable(uint32_t n) const;
    static uint32_t Free();
    static uint32_t Maximum();
    // Forgets the latch (the library is released).
    static void Reset();

private:
    const uint8_t* guid_ = nullptr;
    bool created_ = false;
};

// The hardware voice count for a request: the free hardware buffers, at most 30, less one with
// feature bit 0x200, when the device is usable for the request; otherwise the requested count.
uint32_t TbHardwareBudget(bool usable, uint32_t freeBuffers, uint32_t requested, uint32_t features);
// Usable as CDsQuery::Usable decides it, from free and maximum figures (the maximum uncapped).
bool TbHardwareUsable(uint32_t freeBuffers, uint32_t maxBuffers, uint32_t requested);
