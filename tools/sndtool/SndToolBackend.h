// The output device and clock an sndtool run plays through: the SDL device on the system clock, or
// the null device on a virtual or the system clock; and the output options of the commands that
// choose between them (tone, play, bank play, cycle).
#pragma once

#include "ToolArgs.h"

#include "Host/Null/NullSound.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/Snd_local.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sndtool
{

// The back-end row of the commands that may play on the SDL device.
inline constexpr std::array<tool::Option, 1> kSdlBackendOption = {{
    {"--backend", "null|sdl", "output device (default null)"},
}};

// The output options of tone, play, bank play and cycle.
struct EngineSettings
{
    uint32_t pan = 0;
    uint32_t rate = 44100;
    int channels = 2;
    int quality = 25;
    std::string backend = "null";
    std::string clock = "virtual";
};

// Takes GIVEN when it is one of kOutputOptions or --backend: 1 when its value was taken, -1 when the
// value is refused (*wants then holds the wrong-use text), 0 when it is another option. A rate above
// 65535 is taken as 65535, the most the engine's field holds.
int ApplyEngineOption(const tool::Args::Given& given, EngineSettings* settings, std::string* wants);

struct OutputBackend
{
    std::unique_ptr<host::ScriptedSoundClock> scripted;
    std::unique_ptr<host::NullSound> null;
    std::unique_ptr<host::SdlSound> sdl;
    host::SoundClock* clock = nullptr;
    static constexpr uint32_t kEngineBlockBytes = 4u << 20;
    std::vector<uint8_t> block; // the engine's memory while it runs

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
    // Configures and starts the engine on this device: RATE, CHANNELS (no LFE), QUALITY and
    // SOFTVOICES, and with HARDVOICES above 0 that many hardware voices over the pool kinds 0x31,
    // 0x32 and 0x24. With the virtual clock it returns once the first pass (at time 0) has run, before
    // any sound starts. The engine's output rate and channels go to outRate and outChannels. Returns 0,
    // or 3 after the line "sndtool: SND_init failed: CODE".
    int start(uint32_t rate, int channels, int quality, int softVoices, uint32_t hardVoices,
              uint32_t* outRate, int* outChannels)
    {
        SNDCONFIG c;
        SNDERR r = SND_getconfig(&c);
        if (r >= 0)
        {
            c.outputRate = static_cast<uint16_t>(rate);
            c.channels = static_cast<uint8_t>(channels);
            c.lfe = 0;
            c.softVoices = static_cast<uint8_t>(softVoices);
            c.quality = static_cast<uint8_t>(quality);
            if (hardVoices > 0)
            {
                c.hardVoices = static_cast<uint8_t>(hardVoices);
                c.poolKindCount = 3;
                c.poolKinds[0] = 0x31;
                c.poolKinds[1] = 0x32;
                c.poolKinds[2] = 0x24;
            }
            SND_setconfig(&c);
            SND_getconfig(&c);
            block.assign(kEngineBlockBytes, 0);
            if (scripted)
                scripted->hold();
            r = SND_init(block.data(), kEngineBlockBytes, 0);
        }
        if (r < 0)
        {
            std::fprintf(stderr, "sndtool: SND_init failed: %d\n", r);
            return 3;
        }
        *outRate = c.outputRate;
        *outChannels = c.channels + c.lfe;
        if (scripted)
        {
            while (SNDOUT_passes() < 1)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return 0;
    }
    uint64_t consumed() const { return null ? null->consumedFrames() : sdl->consumedFrames(); }
    std::vector<int16_t> kept() const { return null ? null->keptFrames() : sdl->keptFrames(); }
    // Waits until the device has consumed TARGET frames, SECONDS + 30 s of real time have passed,
    // or a stop signal arrived (StopRequested).
    void waitFor(uint64_t target, double seconds) const;
    // After the engine's shutdown: writes *FRAMES kept frames to OUT, after a stop only as many of
    // them as were played (*FRAMES then says how many). 0, or 4 after the reason's line.
    int writeKept(const std::string& out, uint64_t* frames, int channels, uint32_t rate) const;
};

} // namespace sndtool
