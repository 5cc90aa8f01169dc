// The output device and clock an sndtool run plays through: the SDL device on the system clock, or
// the null device on a virtual or the system clock.
#pragma once

#include "Host/Null/NullSound.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/Snd_local.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sndtool
{

struct OutputBackend
{
    std::unique_ptr<host::ScriptedSoundClock> scripted;
    std::unique_ptr<host::NullSound> null;
    std::unique_ptr<host::SdlSound> sdl;
    host::SoundClock* clock = nullptr;

    // backend "sdl" or "null"; clockMode "virtual" or "real" (the null device only).
    void make(const std::string& backend, const std::string& clockMode)
    {
        if (backend == "sdl")
        {
            sdl = std::make_unique<host::SdlSound>();
            clock = &host::systemSoundClock();
            SNDOUT_sethost(sdl.get());
        }
        else
        {
            if (clockMode == "virtual")
            {
                scripted =
                    std::make_unique<host::ScriptedSoundClock>(host::ScriptedSoundClock::Mode::Virtual);
                clock = scripted.get();
            }
            else
                clock = &host::systemSoundClock();
            null = std::make_unique<host::NullSound>(*clock);
            SNDOUT_sethost(null.get());
        }
        SNDOUT_setclock(clock);
    }
    // Keeps every frame the device plays, for the WAV output.
    void keep()
    {
        if (null)
            null->keepFrames(true);
        if (sdl)
            sdl->keepFrames(true);
    }
    uint64_t consumed() const { return null ? null->consumedFrames() : sdl->consumedFrames(); }
    std::vector<int16_t> kept() const { return null ? null->keptFrames() : sdl->keptFrames(); }
};

} // namespace sndtool
