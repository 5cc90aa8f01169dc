// PCClock: the processor cycle counter, its rate and sleeping, as the platform and the frame
// loop use them.
//
// By default it is the host clock (Host/Time.h: the synthesised cycle counter and its nominal
// rate), so the counter and the rate Now divides by come from one source; tests install a
// scripted clock whose sleeps advance its time without waiting.
#pragma once

#include <cstdint>

class PCClock
{
public:
    virtual ~PCClock() = default;
    // Cycles since an arbitrary origin.
    virtual std::uint64_t Cycles() = 0;
    // Cycles per second.
    virtual double Rate() = 0;
    virtual void SleepMs(std::uint32_t ms) = 0;

    // The clock in use (the real one unless a test installed another); Set(null) restores it.
    static PCClock& Get();
    static void Set(PCClock* clock);
};
