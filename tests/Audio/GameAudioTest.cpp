/*
 * Tests Init, Update and Shutdown of GameAudio alone, on the null sound device with a stepped
 * clock and without data folders or a resource manager. The command line and the device decide
 * whether Init makes a body; with none, Update does nothing and is not counted. The audio is one
 * shared instance, so each test has to leave it shut down.
 */
#include "Audio/GameAudio.h"

#include "CLI/CLIRegistry.h"
#include "EventSystem/Router.h"

#include "AudioDev/AudioTestSupport.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "Memory/HeapManager.h"
#include "SoundEngine/Snd_local.h"

#include <string>
#include <vector>

namespace
{

class GameAudioTest : public ::testing::Test
{
protected:
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    GameAudio& audio = GameAudio::Instance();

    void SetUp() override
    {
        TbDebug::Reset();
        AudioRecorder::Install();
        ASSERT_TRUE(HeapManager::Get().Init());
        SND_resetconfig_fortest();
        SND_sethost(&device, &clock);
        SNDOUT_usethread(false);
    }
    void TearDown() override
    {
        // Also runs after tests that have shut the audio down already, so Shutdown has to bear a
        // second call. It comes before the heap manager closes.
        audio.Shutdown();
        // Init registered the audio's event types and commands.
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        SNDOUT_usethread(true);
        SND_sethost(nullptr, nullptr);
        SND_resetconfig_fortest();
        TbLoadQueueReset();
        HeapManager::Get().Shutdown();
        TbDebug::Reset();
    }
    void Init(std::vector<std::string> args)
    {
        // The pointers lead into the strings of args, which therefore have to live until Init
        // returns.
        std::vector<char*> argv{const_cast<char*>("KVT.exe")};
        for (std::string& a : args)
            argv.push_back(a.data());
        audio.Init(static_cast<std::int32_t>(argv.size()), argv.data());
    }
};

TEST_F(GameAudioTest, TheNoAudioSwitchIsItsFirstSevenCharactersInAnyCase)
{
    struct Case
    {
        const char* argument;
        bool body;
    } cases[] = {{"noaudio", false}, {"NOAUDIO", false}, {"noaudioX", false}, {"NoAudio", false},
                 {"noaudi", true},   {"xnoaudio", true}, {"cdaudio", true}};
    for (const Case& c : cases)
    {
        // The switch stands behind another argument, so Init has to look past the first one. Seven
        // characters are compared from the start: "noaudioX" matches, "noaudi" is too short and
        // "xnoaudio" begins with another letter.
        Init({"nofrontend", c.argument});
        EXPECT_EQ(audio.Body() != nullptr, c.body) << c.argument;
        EXPECT_EQ(audio.AudioEnabled(), c.body) << c.argument;
        audio.Update();
        // The count starts again from 0 for each case, so one call gives 1, or 0 without a body.
        EXPECT_EQ(audio.Updates(), c.body ? 1u : 0u);
        audio.Shutdown();
        if (c.body)
        {
            EXPECT_EQ(audio.LeaksAtShutdown(), 0) << c.argument;
        }
    }
    // The switch counts from the second argument on: the first is the program's own.
    std::vector<char*> argv{const_cast<char*>("noaudio")};
    audio.Init(1, argv.data());
    EXPECT_NE(audio.Body(), nullptr);
    Init({"cdaudio", "nomusic"});
    EXPECT_TRUE(audio.CdAudio());
    EXPECT_TRUE(audio.NoMusic());
}

TEST_F(GameAudioTest, InitMakesTheBodyAsTheGameNeedsIt)
{
    Init({});
    TbAudioBody* body = audio.Body();
    ASSERT_NE(body, nullptr);
    EXPECT_NE(audio.StreamControl(), nullptr);
    EXPECT_STREQ(TbSoundDataSuffix(), ".sdt");
    EXPECT_STREQ(body->SoundManager()->RootPath(), "Audio\\");
    // The cast checks nothing at run time: it holds only while the manager's module is a
    // VeskModule.
    auto& module = *static_cast<VeskModule*>(body->SoundManager()->GetModule());
    // Before any camera view arrives the listener faces along x with y up.
    EXPECT_EQ(module.Listener(0).front.x, 1.0f);
    EXPECT_EQ(module.Listener(0).top.y, 1.0f);
    EXPECT_NE(AudioRecorder::Printed().find("Assigning 6044Kb to the Audio Sub-System"), std::string::npos);
    for (int i = 0; i < 3; ++i)
        audio.Update();
    EXPECT_EQ(audio.Updates(), 3u);
    // Each update drives the library one frame, so both counters reach 3. The body pointer is not
    // to be used after the Shutdown below.
    EXPECT_EQ(body->PlaceHolderList()->Frame(), 3u);
    audio.Shutdown();
    EXPECT_EQ(audio.Body(), nullptr);
    EXPECT_EQ(audio.LeaksAtShutdown(), 0);
}

TEST_F(GameAudioTest, WithoutASoundDeviceTheGameRunsSilent)
{
    // The device is taken away before Init. Giving it back later does not revive the audio by
    // itself; it takes a new Init.
    SND_sethost(nullptr, nullptr);
    Init({});
    EXPECT_EQ(audio.Body(), nullptr);
    audio.Update();
    EXPECT_EQ(audio.Updates(), 0u);
    audio.Shutdown();
    SND_sethost(&device, &clock);
    Init({});
    EXPECT_NE(audio.Body(), nullptr) << "a later start works";
}

} // namespace
