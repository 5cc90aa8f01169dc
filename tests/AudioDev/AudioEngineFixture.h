// The audio library on the null sound device: the stepped clock without the service thread (the
// tests run output passes themselves), the file library rooted at a temporary folder, library memory
// on a block of its own and a sound manager started as the body starts it. Assertions are recorded;
// TearDown releases everything and checks that nothing leaked.
#pragma once

#include "AudioDev/AudioTestSupport.h"
#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/DsQuery.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "datawriters/AudioMapWriter.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "datawriters/SndBankWriter.h"
#include "SoundEngine/Snd_local.h"
#include "support/FilesTestDouble.h"

#include <cmath>
#include <string>
#include <vector>

class AudioEngineTest : public AudioMemoryTest
{
protected:
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    FilesTempFolder folder;
    TbSoundManager* manager = nullptr;
    bool startManager = true;

    AudioEngineTest() : AudioMemoryTest(0x5E7000) {}

    void SetUp() override
    {
        AudioMemoryTest::SetUp();
        SND_resetconfig_fortest();
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        SNDOUT_usethread(false);
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        TbSetSoundDataSuffix("");
        if (startManager)
        {
            ASSERT_TRUE(StartManager());
        }
    }
    void TearDown() override
    {
        TbMapStreamer::Instance().ReleaseAll();
        StopManager();
        TbLoadQueueReset();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        SNDOUT_usethread(true);
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
        SND_resetconfig_fortest();
        TbSetSoundDataSuffix(nullptr);
        TbSetTimeSource(nullptr);
        CDsQuery::Reset();
        EXPECT_EQ(AudioLiveCount(), 0) << "library memory leaked";
        AudioMemoryTest::TearDown();
    }
    bool StartManager(uint32_t features = 0x4 | 0x8)
    {
        TbLockScope lock;
        manager = AudioNew<TbSoundManager>("TbAudioBody::mpSoundManager", 1);
        TbSoundSettings s;
        s.voiceCount = 64;
        s.valid |= TbSettingsBit::kVoiceCount;
        s.features = features;
        if (!manager->Init(&s))
        {
            manager->Release();
            manager = nullptr;
            return false;
        }
        manager->SetRootPath("Audio\\");
        TbSoundManager::SetCurrent(manager);
        return true;
    }
    void StopManager()
    {
        if (manager != nullptr)
        {
            TbSoundManager::SetCurrent(nullptr);
            manager->Release();
        }
        manager = nullptr;
    }
    VeskModule* Module() { return manager ? static_cast<VeskModule*>(manager->GetModule()) : nullptr; }
    // One frame: the module update, then a 10 ms output pass.
    void Frame()
    {
        UpdateModuleCommand update;
        manager->RunLocked(update);
        clock.advanceUs(10000);
        SNDOUT_pass();
    }

    // Mono test tones.
    static std::vector<int16_t> Tone(double hz, uint32_t frames, uint32_t rate = 22050)
    {
        std::vector<int16_t> s(frames);
        for (uint32_t i = 0; i < frames; ++i)
            s[i] = static_cast<int16_t>(8000.0 * std::sin(2 * M_PI * hz * i / rate));
        return s;
    }
    // A bank image of mono patches, one zone each.
    static std::vector<uint8_t> BankImage(const std::vector<std::vector<int16_t>>& samples, int codec = 8,
                                          uint32_t rate = 22050, int channels = 1)
    {
        std::vector<SndBankPatch> patches;
        for (const auto& s : samples)
        {
            SndBankZone z;
            z.codec = codec;
            z.rate = rate;
            for (int c = 0; c < channels; ++c)
                z.channels.push_back(s);
            patches.push_back({{z}});
        }
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_TRUE(SndBankWrite(patches, {}, &out, &error)) << error;
        return out;
    }
    // A map of one group whose sounds play the given samples of bank 1.
    static audiomap::Map SimpleMap(const std::string& bank, const std::vector<uint32_t>& samples)
    {
        audiomap::Map m;
        m.banks.push_back({bank, 0});
        audiomap::Group g;
        for (size_t i = 0; i < samples.size(); ++i)
        {
            audiomap::Sound s;
            s.id = static_cast<uint32_t>(i + 1);
            audiomap::Variant v;
            v.refs.push_back({samples[i], 0xFFFF, 1});
            s.variants.push_back(v);
            g.sounds.push_back(s);
        }
        m.groups.push_back(g);
        return m;
    }
};
