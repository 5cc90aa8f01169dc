// Fixture of the sound engine's tests: the null device on a stepped clock, no service thread (the
// tests run passes themselves), a 4 MiB block, and the once-per-process probe forgotten each time.
#pragma once

#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/Snd_local.h"
#include "SndSignals.h"

#include <gtest/gtest.h>

#include <vector>

class SoundEngineTest : public ::testing::Test
{
protected:
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    std::vector<uint8_t> block = std::vector<uint8_t>(4u << 20);
    SNDTONEPARAMS toneParams{0.5, 1000.0, 44100, 44100 * 10};
    SNDNODEDESC toneDesc = SNDSIG_tone(&toneParams);

    void SetUp() override
    {
        SND_resetconfig_fortest();
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        SNDOUT_usethread(false);
    }
    void TearDown() override
    {
        if (g_snd.running.load())
            SND_shutdown();
        SNDOUT_usethread(true);
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
        SND_resetconfig_fortest();
    }
    SNDCONFIG config()
    {
        SNDCONFIG c;
        SND_getconfig(&c);
        return c;
    }
    // Starts the engine with the settings `edit` makes.
    template <typename F> SNDERR start(F edit)
    {
        SNDCONFIG c = config();
        edit(c);
        SND_setconfig(&c);
        return SND_init(block.data(), static_cast<uint32_t>(block.size()), 0);
    }
    SNDERR start()
    {
        return start([](SNDCONFIG&) {});
    }
    SNDHANDLE play(int priority, int pan = 0x4000, int channels = 1)
    {
        SNDPARAMS p{};
        SND_defaultparams(&p);
        p.priority = static_cast<uint8_t>(priority);
        p.pan = static_cast<int16_t>(pan);
        const SNDNODEDESC descs[6] = {toneDesc, toneDesc, toneDesc, toneDesc, toneDesc, toneDesc};
        return SNDRAW_play(&p, channels, toneParams.rate, static_cast<uint32_t>(toneParams.frames), descs,
                           SNDSIG_position);
    }
    // One service pass `ms` milliseconds after the previous one.
    void pass(uint32_t ms)
    {
        clock.advanceUs(uint64_t{ms} * 1000);
        SNDOUT_pass();
    }
    void tick()
    {
        SND_lock();
        SND_tick();
        SND_unlock();
    }
};
