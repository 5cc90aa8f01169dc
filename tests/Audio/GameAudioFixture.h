// The game audio system on the null sound device over a data root of the test's own: heaps, the
// router with the latched GameTickEvent and the match's types the audio hears, the command tree,
// the resource manager with the folders of category "audio" and the two teams mounted, the
// stepped sound clock without the service thread. Frame(ms) raises the game tick, runs the
// resource step and GameAudio::Update. Every library call through a cue, every desk change and
// every message is recorded as a line of text. TearDown stops and shuts the system down.
#pragma once

#include "Audio/AudioTrace.h"
#include "Audio/CrowdAudio.h"
#include "Audio/GameAudio.h"
#include "Audio/MixingDesk.h"
#include "Audio/SoundCue.h"
#include "AudioDev/AudioTestSupport.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "CLI/CLIRegistry.h"
#include "datawriters/AudioDataSet.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"
#include "SoundEngine/Snd_local.h"
#include "support/FilesTestDouble.h"

#include <cstdio>
#include <string>
#include <vector>

// Turns each call of the trace interface into one line of text, kept in call order, so that tests
// can check both content and order by comparing strings. Tests spell out whole lines and prefixes,
// so a changed format breaks them.
class AudioTraceLog final : public AudioTrace
{
public:
    std::vector<std::string> lines;

    // A handle of 0 adds " none" at the end, which tells a play that got no handle from one that
    // did. The beginning stays the same, so Count("play") takes in both.
    void CuePlay(const char* cue, std::uint32_t sound, int slot, std::int32_t map,
                 std::uint32_t handle) override
    {
        Add("play " + std::string(cue) + " sound=" + std::to_string(sound) + " slot=" + std::to_string(slot) +
            " map=" + std::to_string(map) + (handle ? "" : " none"));
    }
    void CueStop(const char* cue) override { Add("stop " + std::string(cue)); }
    void CueVolume(const char* cue, float v) override { Add("volume " + std::string(cue) + " " + Num(v)); }
    void CuePause(const char* cue, bool paused) override
    {
        Add((paused ? "pause " : "resume ") + std::string(cue));
    }
    void ChannelChanged(const char* name, float mixed) override
    {
        Add("chan " + std::string(name) + " " + Num(mixed));
    }
    void Listener(std::uint32_t index, std::uint32_t count, float x, float y, float z) override
    {
        Add("listener " + std::to_string(index) + " count=" + std::to_string(count) + " pos=" + Num(x) + "," +
            Num(y) + "," + Num(z));
    }
    void SlotLoaded(int slot, std::int32_t map) override
    {
        Add("slot " + std::to_string(slot) + " map=" + std::to_string(map));
    }
    void SlotUnloaded(int slot) override { Add("slot " + std::to_string(slot) + " unloaded"); }
    void Message(const char* text) override { Add(text); }
    // The event number is shown as its upper and lower 16 bits: 0x00030005 with the arguments 1
    // and 255 gives "speech 3:5 0x1,0xFF". With a count of 0 the line ends after the two numbers
    // and args is not read.
    void SpeechRequest(std::uint32_t event, const std::uint32_t* args, int count) override
    {
        std::string line = "speech " + std::to_string(event >> 16) + ":" + std::to_string(event & 0xFFFF);
        for (int i = 0; i < count; ++i)
            line += (i ? "," : " ") + Hex(args[i]);
        Add(line);
    }
    void SpeechFilter(std::uint32_t type, bool pass) override
    {
        Add("filter " + std::to_string(type) + (pass ? " pass" : " refuse"));
    }
    void SpeechQueue(const char* file, std::uint64_t offset) override
    {
        Add("queue " + std::string(file) + " " + std::to_string(offset));
    }
    void SpeechStream(std::uint32_t state) override { Add("speechstream " + std::to_string(state)); }
    void SpeechFade(std::int32_t ms) override { Add("speechfade " + std::to_string(ms)); }
    void MusicPlay(const char* track) override { Add("music play " + std::string(track)); }
    void MusicStop(const char* track) override { Add("music stop " + std::string(track)); }
    // The second value is dropped, so events that differ only in it give equal lines.
    void MusicEvent(std::uint32_t event, std::int32_t) override
    {
        Add("music event " + std::to_string(event));
    }
    void MusicVolume(std::int32_t percent) override { Add("music volume " + std::to_string(percent)); }

    static std::string Hex(std::uint32_t v)
    {
        // "0x", at most eight digits and the closing zero take 11 of the 16 characters.
        char b[16];
        std::snprintf(b, sizeof b, "0x%X", v);
        return b;
    }
    // A fixed four decimals make floats comparable as text: 0.5 gives "0.5000". Values that differ
    // only beyond the fourth decimal look the same.
    static std::string Num(float v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%.4f", v);
        return b;
    }
    void Add(std::string line) { lines.push_back(std::move(line)); }
    // Needs the whole line to be equal, unlike Count, which takes a beginning.
    bool Has(const std::string& line) const
    {
        for (const std::string& l : lines)
            if (l == line)
                return true;
        return false;
    }
    // rfind from position 0 can match only at the start of a line, so this is a prefix test, and
    // each comparison adds 0 or 1. Short prefixes gather more: "listener" counts the lines of
    // every index, "listener 0 count=2" only those of index 0 in a frame that sent two.
    int Count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// Base of the tests that need the whole system. The audio, the desk, the router and the managers
// live outside the fixture, so SetUp brings them to a known state and TearDown has to undo it all,
// or the next test starts with leftovers.
class GameAudioFixture : public ::testing::Test
{
protected:
    // Declared before the device, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    FilesTempFolder folder;
    // Handed to the resource manager itself, while heap goes to each MountFolder call.
    FilesTestMemory names;
    FilesTestMemory heap;
    AudioTraceLog trace;
    GameAudio& audio = GameAudio::Instance();
    MixingDesk& desk = MixingDesk::Get();
    // Folders that are mounted now. A test that unmounts one itself has to take it out of the
    // list, or TearDown unmounts it a second time.
    std::vector<FolderMount*> mounts;
    // Game time of the last frame in milliseconds; RunTo carries on from it.
    std::uint64_t now = 0;
    // Tells TearDown whether a Stop is due. Bring sets it; a test that stops and shuts down by
    // itself sets it back.
    bool started = false;

    // The order matters. The heap manager comes up before its system heap is handed to the router
    // and the commands, the data root is set before the file system starts, and the event types
    // are registered before anything raises them. The trace is in place before Bring runs, so the
    // lines of the start are recorded too.
    void SetUp() override
    {
        TbDebug::Reset();
        AudioRecorder::Install();
        AudioRandom::Reset();
        ASSERT_TRUE(HeapManager::Get().Init());
        SND_resetconfig_fortest();
        SND_sethost(&device, &clock);
        // With no service thread the sound side moves only by the stepped clock and the test's own
        // calls, which keeps timing in the test's hands.
        SNDOUT_usethread(false);
        host::FilesSetDataRoot(folder.Path());
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
        ResourceManager::SetWaitPump(&Pump);
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
        RegisterHeardTypes();
        AudioTrace::Set(&trace);
        WriteData();
    }
    // Goes from the users down to what they use. Unmounting and its wait come before Shutdown,
    // because the wait pump drives the audio body. The trace is removed after Shutdown, so late
    // lines are still recorded, and before the log itself is destroyed. Resources, commands and
    // router are reset before the heap manager closes.
    void TearDown() override
    {
        if (started)
            audio.Stop();
        for (FolderMount* m : mounts)
            ResourceManager::UnmountFolder(m);
        ResourceManager::WaitForLoads();
        audio.Shutdown();
        AudioTrace::Set(nullptr);
        ResourceManager::SetWaitPump(nullptr);
        ResourceManager::Reset();
        ResourceManager::SetAllocator(nullptr);
        CLIRegistry::Get().Reset();
        CLIRegistry::Get().SetAllocator(nullptr);
        Router::Shutdown();
        FILESYS_shutdown();
        // The temporary folder ends with the fixture, so the file root must not go on pointing at
        // it.
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        SNDOUT_usethread(true);
        SND_sethost(nullptr, nullptr);
        SND_resetconfig_fortest();
        TbLoadQueueReset();
        HeapManager::Get().Shutdown();
        TbDebug::Reset();
    }

    // The types of the match and the cut-scenes that the desk and the crowds hear.
    static void RegisterHeardTypes()
    {
        // GameTickEvent is absent from this list because it takes a latched channel, given to it
        // in SetUp.
        Router::RegisterEventType<PauseEvent>();
        Router::RegisterEventType<BarStateEvent>();
        Router::RegisterEventType<PossessionEvent>();
        Router::RegisterEventType<CatchEvent>();
        Router::RegisterEventType<GoalEvent>();
        Router::RegisterEventType<CutSceneFlagEvent>();
        Router::RegisterEventType<MatchStartEvent>();
        Router::RegisterEventType<MatchEndEvent>();
        Router::RegisterEventType<TeamControlEvent>();
        Router::RegisterEventType<BarChangeEvent>();
        Router::RegisterEventType<RamballHitEvent>();
        Router::RegisterEventType<GlintetEvent>();
        Router::RegisterEventType<HudSoundEvent>();
        Router::RegisterEventType<CutSceneEvent>();
        Router::RegisterEventType<ChallengePhaseEvent>();
        Router::RegisterEventType<ChallengeOverEvent>();
        Router::RegisterEventType<ChallengeCountdownEvent>();
        Router::RegisterEventType<ScoreCutsceneEvent>();
        Router::RegisterEventType<CutsceneInstanceEvent>();
        Router::RegisterEventType<RenderCameraEvent>();
    }

    // The library streams bank data on its own frames.
    static void Pump()
    {
        // Called while WaitForLoads blocks and no Frame runs. With the audio switched off there is
        // no body and nothing to drive.
        if (TbAudioBody* body = GameAudio::Instance().Body())
        {
            UpdateCommand update;
            body->Execute(&update);
        }
    }

    // Maps of the crowd (slot 7), the stadium (slot 8), the seeker duel (slot 21) and the teams.
    void WriteData()
    {
        // The ids in a map are the numbers that play lines report: crowd.map starts at 1 and
        // seeker.map at 11, so a trace tells the two crowds apart. The second bank is written
        // under three names. No gui.map is written, so its slot stays empty.
        std::vector<std::uint8_t> bank;
        std::string error;
        ASSERT_TRUE(AudioDataSetToneBank({220, 330, 440, 550, 660, 770, 880, 990}, {true, true, true}, 0.2,
                                         &bank, &error))
            << error;
        folder.Write("Audio/Banks/tcrowd.sdt", bank);
        ASSERT_TRUE(AudioDataSetToneBank({1100, 1210, 1320, 1430}, {}, 0.2, &bank, &error)) << error;
        folder.Write("Audio/Banks/tstadium.sdt", bank);
        folder.Write("Audio/Banks/tseeker.sdt", bank);
        folder.Write("Audio/Banks/tteam.sdt", bank);
        folder.Write("cats/crowd.map", AudioDataSetSoundMap("tcrowd", {1, 2, 3, 4, 5, 6, 7, 8}));
        folder.Write("cats/stadium.map", AudioDataSetSoundMap("tstadium", {1, 2, 3, 4}));
        folder.Write("cats/seeker.map", AudioDataSetSoundMap("tseeker", {11, 12, 13, 14, 15, 16, 17, 18}));
        // Gives Music a level other than 1.0, by which a test can see that the script has run.
        folder.Write("cats/mix.cli", "Audio.Mixingdesk.FaderSetValue Music 0.8\n");
        folder.Write("team1/Team.map", AudioDataSetSoundMap("tteam", {1}));
        folder.Write("team2/Team.map", AudioDataSetSoundMap("tteam", {1}));
    }

    void Init(std::vector<std::string> args = {})
    {
        // The first entry stands for the program's name, where no switch is looked for. The others
        // point into the strings of args, so they are valid only until this method returns.
        std::vector<char*> argv{const_cast<char*>("KVT.exe")};
        for (std::string& a : args)
            argv.push_back(a.data());
        audio.Init(static_cast<std::int32_t>(argv.size()), argv.data());
    }
    // Init, Start and the three folders mounted and loaded.
    void Bring(std::vector<std::string> args = {})
    {
        // The mount order fixes the positions in mounts: entry 0 is the "audio" folder, and the
        // test that unloads it relies on that.
        Init(std::move(args));
        audio.Start();
        started = true;
        Mount("audio", "cats");
        Mount("team1", "team1");
        Mount("team2", "team2");
    }
    void Mount(const char* category, const char* path)
    {
        // Waits for the loads before returning, so callers can check slots and raise events
        // without running a frame first.
        mounts.push_back(ResourceManager::MountFolder(category, path, &heap));
        ResourceManager::WaitForLoads();
    }
    // One frame at game time ms: the tick, the resource step, the audio update.
    void Frame(std::uint64_t ms)
    {
        // The tick goes out first so that the audio update works with the new time, and the
        // resource step runs before that update too. Passing the same ms again is allowed and
        // holds game time still.
        now = ms;
        GameTickEvent tick;
        tick.current = ms;
        Router::Raise(tick);
        ResourceManager::Update();
        audio.Update();
    }
    // Frames every 40 ms up to ms.
    void RunTo(std::uint64_t ms)
    {
        // Only whole steps are run: from 0, RunTo(100) ends at 80. A target less than 40 ms ahead
        // runs no frame.
        while (now + 40 <= ms)
            Frame(now + 40);
    }
};
