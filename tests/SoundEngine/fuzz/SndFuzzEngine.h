// The sound engine as the fuzz targets run it: started once per process on the null device with
// a stepped clock and no service thread, so each input's passes run in the target's own thread
// and time moves only when Pass() moves it.
#pragma once

#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/Snd_local.h"

#include <cstdint>
#include <vector>

namespace sndfuzz
{

inline host::ScriptedSoundClock& Clock()
{
    static host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    return clock;
}

// Starts the engine (stereo, 16 software voices) on first use; false when it refuses.
inline bool Engine()
{
    static const bool started = []
    {
        static host::NullSound device{Clock()};
        static std::vector<uint8_t> block(4u << 20);
        SND_resetconfig_fortest();
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&Clock());
        SNDOUT_usethread(false);
        SNDCONFIG c;
        SND_getconfig(&c);
        c.channels = 2;
        c.softVoices = 16;
        SND_setconfig(&c);
        return SND_init(block.data(), static_cast<uint32_t>(block.size()), 0) >= 0;
    }();
    return started;
}

// One service pass `ms` milliseconds after the previous one.
inline void Pass(uint32_t ms)
{
    Clock().advanceUs(uint64_t{ms} * 1000);
    SNDOUT_pass();
}

// Every voice is free again (what a removed bank, a stopped stream or an unloaded preset owes).
inline bool NoVoices()
{
    uint16_t counts[6];
    SND_lock();
    const int32_t n = SND_voicecount(counts);
    SND_unlock();
    return n == 0;
}

} // namespace sndfuzz
