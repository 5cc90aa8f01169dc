// The audio body on the null sound device, as the game makes it: CreateAudioBody on a block of the
// test's own, the stepped clock (the library's milliseconds read it too) without the service thread,
// the default data set's "crowd" and "gui" categories in a temporary data folder, and maps of the
// test's own beside them. A frame is one UpdateCommand and one 10 ms output pass. TearDown
// releases the body and checks that no library memory is left.
#pragma once

#include "AudioDev/AudioTestSupport.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/DDLayer/MapStreamer.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/DsQuery.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "Common/Random.h"
#include "datawriters/AudioDataSet.h"
#include "datawriters/AudioMapWriter.h"
#include "datawriters/SndBankWriter.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "SoundEngine/Snd_local.h"
#include "support/FilesTestDouble.h"

#include <cmath>
#include <string>
#include <vector>

class AudioBodyTest : public ::testing::Test
{
protected:
    static constexpr uint32_t kMemory = 0x5E7000;
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    FilesTempFolder folder;
    std::vector<uint8_t> block = std::vector<uint8_t>(kMemory + 16);
    TbAudioBody* body = nullptr;
    uint32_t crowd = 0, gui = 0;
    bool createBody = true;

    void SetUp() override
    {
        TbDebug::Reset();
        AudioRecorder::Install();
        Random_Seed(1);
        SND_resetconfig_fortest();
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        SNDOUT_usethread(false);
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        std::string error;
        ASSERT_TRUE(AudioDataSetWrite(folder.Path(), &error)) << error;
        if (!createBody)
            return;
        ASSERT_TRUE(Create());
        SetSoundDataSuffixCommand suffix("");
        ASSERT_TRUE(body->Execute(&suffix));
        crowd = Register("crowd");
        gui = Register("gui");
        ASSERT_NE(crowd, 0u);
        ASSERT_NE(gui, 0u);
    }
    void TearDown() override
    {
        if (body)
            body->Release();
        body = nullptr;
        EXPECT_EQ(AudioLiveCount(), 0) << "library memory leaked";
        AudioMemoryShutdown();
        TbLoadQueueReset();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        SNDOUT_usethread(true);
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
        SND_resetconfig_fortest();
        TbSetSoundDataSuffix(nullptr);
        CDsQuery::Reset();
        TbDebug::Reset();
    }
    uint8_t* Base()
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(block.data());
        return block.data() + ((16 - (a & 15)) & 15);
    }
    bool Create(uint32_t size = kMemory)
    {
        AudioBodyConfig config;
        config.memorySize = size;
        config.memory = Base();
        return CreateAudioBody("Audio\\", &body, &config);
    }
    // Registers a category of "Audio\Banks\" and waits for its banks.
    uint32_t Register(const std::string& name)
    {
        uint32_t id = 0;
        if (!body->RegisterCategory("Banks\\", name.c_str(), &id))
            return 0;
        for (int i = 0; i < 200 && TbLoadQueueCount() > 0; ++i)
            Frame();
        return id;
    }
    // A map of the test's own beside the data set's, registered.
    uint32_t RegisterMap(const std::string& name, const audiomap::Map& m)
    {
        folder.Write("audio/banks/" + name + ".map", audiomap::WriteCombinedMap(m));
        return Register(name);
    }
    // A bank file of mono PCM tones, named for a map's bank "sound\Banks\NAME".
    void WriteBank(const std::string& name, const std::vector<std::vector<int16_t>>& samples)
    {
        std::vector<SndBankPatch> patches;
        for (const auto& s : samples)
        {
            SndBankZone z;
            z.codec = 8;
            z.rate = 22050;
            z.channels = {s};
            patches.push_back({{z}});
        }
        std::vector<uint8_t> out;
        std::string error;
        ASSERT_TRUE(SndBankWrite(patches, {}, &out, &error)) << error;
        folder.Write("audio/banks/" + name + ".sdt", out);
    }
    static audiomap::Variant Plays(uint32_t sample, uint16_t bank = 1)
    {
        audiomap::Variant v;
        v.refs.push_back({sample, 0xFFFF, bank});
        return v;
    }
    // A map over the data set's crowd bank with the given sounds.
    static audiomap::Map CrowdBankMap(const std::vector<audiomap::Sound>& sounds)
    {
        audiomap::Map m;
        m.banks = {{"sound\\Banks\\crowd", 0}};
        audiomap::Group g;
        g.sounds = sounds;
        m.groups.push_back(g);
        return m;
    }

    void Frame()
    {
        UpdateCommand update;
        body->Execute(&update);
        clock.advanceUs(10000);
        SNDOUT_pass();
    }
    void Frames(int n)
    {
        for (int i = 0; i < n; ++i)
            Frame();
    }
    uint32_t Play(uint32_t category, uint32_t sound, TbVector3 at = {}, uint32_t flags = 0,
                  uint32_t previous = 0)
    {
        const PlayRequest request(category, sound, at, flags);
        return body->Play(previous, &request);
    }
    AudioPlaceHlderLst& List() { return *body->PlaceHolderList(); }
    CAudioPlaceHolder* Find(uint32_t handle) { return List().Find(handle); }
    VeskModule& Module() { return *static_cast<VeskModule*>(body->SoundManager()->GetModule()); }
};
