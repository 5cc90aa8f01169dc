/*
 * Drives the audio body through its direct calls and its command objects, then looks behind it at
 * the module, the place holder list and the recorder to see what arrived. The tests on
 * AudioBodyTest find a body and its categories ready; those on AudioBodyCreateTest switch that off
 * and create the body themselves, to reach failed starts and calls made before Init. Many checks
 * come in pairs, the return value and the state left behind, because a refused request must also
 * leave the earlier state alone.
 */
#include "AudioDev/AudioBodyFixture.h"

#include "AudioDev/Library/Shared/Engine/TbLock.h"

namespace
{

const TbVector3 kOrigin{0, 0, 0}, kFront{0, 0, 1}, kTop{0, 1, 0}, kStill{0, 0, 0};

TEST_F(AudioBodyTest, CreateAnnouncesTheMemoryAndStartsTheEngine)
{
    EXPECT_NE(AudioRecorder::Printed().find("Assigning 6044Kb to the Audio Sub-System\n"), std::string::npos);
    ASSERT_NE(body->SoundManager(), nullptr);
    EXPECT_EQ(TbSoundManager::Current(), body->SoundManager());
    EXPECT_STREQ(body->SoundManager()->RootPath(), "Audio\\");
    ITbStreamControl* control = nullptr;
    GetStreamControlCommand get(&control);
    EXPECT_TRUE(body->Execute(&get));
    EXPECT_EQ(control, Module().GetStreamControl());
}

TEST_F(AudioBodyTest, SetListenerSendsOnlyChangesAndChecksItsIndex)
{
    const TbVector3 p{1, 2, 3};
    ASSERT_TRUE(body->SetListener(0, 1, &p, &kFront, &kTop, &kStill));
    EXPECT_EQ(Module().Listener(0).position.x, 1.0f);
    // The module's copy moved behind the body's back: unchanged vectors send nothing.
    Module().SetListenerPositions(1, &kOrigin);
    EXPECT_TRUE(body->SetListener(0, 1, &p, &kFront, &kTop, &kStill));
    // Had the body sent p again, the 1 would be back here.
    EXPECT_EQ(Module().Listener(0).position.x, 0.0f);

    const TbVector3 q{9, 9, 9};
    // Valid indexes are 0 to 3. 4 is the first one past the end, and 0xFFFFFFFF would pass a check
    // made on a signed value, where it is -1.
    EXPECT_FALSE(body->SetListener(4, 1, &q, &kFront, &kTop, &kStill));
    EXPECT_FALSE(body->SetListener(0xFFFFFFFF, 1, &q, &kFront, &kTop, &kStill));
    // The count is clamped to 1 to 4 rather than refused: 9 becomes 4 here and 0 becomes 1 below,
    // and the module is told the clamped count.
    ASSERT_TRUE(body->SetListener(3, 9, &q, &kFront, &kTop, &kStill));
    EXPECT_EQ(static_cast<TbDerivedAudioBody*>(body)->ListenerCount(), 4u);
    EXPECT_EQ(Module().ListenerCount(), 4u);
    EXPECT_EQ(Module().Listener(3).position.x, 9.0f);
    ASSERT_TRUE(body->SetListener(1, 0, &q, &kFront, &kTop, &kStill));
    EXPECT_EQ(static_cast<TbDerivedAudioBody*>(body)->ListenerCount(), 1u);

    // A position that is not a number is refused before it is stored, so listener 2 keeps its 0.
    const TbVector3 bad{std::nanf(""), 0, 0};
    EXPECT_FALSE(body->SetListener(2, 1, &bad, &kFront, &kTop, &kStill));
    EXPECT_EQ(static_cast<TbDerivedAudioBody*>(body)->ListenerPosition(2).x, 0.0f);
    // The single listener path reaches setters this module leaves empty.
    EXPECT_TRUE(body->SetSingleListener(&q, &kFront, &kTop, &kStill));
}

TEST_F(AudioBodyTest, ControlsAndVolumesAreClamped)
{
    const uint32_t s = Play(crowd, 5);
    EXPECT_EQ(body->SetSoundControl(s, 1, 250), s);
    EXPECT_EQ(Find(s)->Controls()->values[0], 100);
    // The scale is the volume times 100, held to 0 to 200: 0.5 gives 50, while 5.0 would give 500
    // and stops at 200. NaN passes no ordinary comparison, so it needs its own way to 0.
    struct Case
    {
        float volume;
        uint32_t scale;
    } cases[] = {{-1.0f, 0}, {5.0f, 200}, {0.5f, 50}, {1.0f, 100}, {std::nanf(""), 0}};
    for (const Case& c : cases)
    {
        SetSoundVolumeCommand volume(c.volume, s);
        EXPECT_TRUE(body->Execute(&volume));
        EXPECT_EQ(Find(s)->VolumeScale(), c.scale) << c.volume;
    }
}

TEST_F(AudioBodyTest, FireAndForgetReturnsNoHandleButPlays)
{
    // The 0 here does not mean failure: the list holds one place holder, and the caller merely has
    // no handle to steer it with.
    EXPECT_EQ(Play(gui, 2), 0u);
    EXPECT_EQ(List().Used(), 1);
    Frame();
    EXPECT_EQ(List().ActiveVoices(), 1);
}

TEST_F(AudioBodyTest, ASecondPlayOnALiveHandleKeepsOrSupersedesByPriority)
{
    // crowd 1 has priority 50, the bed (2) 40, so the bed cannot replace it, and 1 replaces the bed.
    const uint32_t cheer = Play(crowd, 1);
    Frame();
    EXPECT_EQ(Play(crowd, 2, {}, 0, cheer), cheer);
    // Replacing takes a higher priority. The same sound again is only equal, 50 against 50, so the
    // old handle comes back and nothing is added.
    EXPECT_EQ(Play(crowd, 1, {}, 0, cheer), cheer);
    EXPECT_EQ(List().Used(), 1);

    const uint32_t bed = Play(crowd, 2);
    Frame();
    const uint32_t replaced = Play(crowd, 1, {}, 0, bed);
    EXPECT_NE(replaced, bed);
    EXPECT_TRUE(Find(bed)->State() & PhState::kSuperseded);
    EXPECT_NE(Find(bed)->Voice(), 0u) << "it plays on until the update";
    Frame();
    // One update may either collect the old place holder or only mark it finished, so both are
    // accepted here; after the second it must be gone.
    EXPECT_TRUE(Find(bed) == nullptr || (Find(bed)->State() & PhState::kFinished));
    Frame();
    EXPECT_EQ(Find(bed), nullptr);
    EXPECT_NE(Find(replaced), nullptr);
}

TEST_F(AudioBodyTest, BadRequestsChangeNothing)
{
    // Each refused play returns the handle it was given, so a caller that stores the result keeps
    // its running sound.
    const uint32_t previous = Play(crowd, 7);
    // Cleared so that the empty report list below speaks for the play on category 0 alone; that
    // one is refused silently, unlike the unknown category 77.
    AudioRecorder::Clear();
    EXPECT_EQ(Play(0, 1, {}, 0, previous), previous);
    EXPECT_TRUE(AudioRecorder::Reports().empty());
    EXPECT_EQ(Play(77, 1, {}, 0, previous), previous);
    EXPECT_TRUE(AudioRecorder::Has("Unknown Category"));
    EXPECT_EQ(Play(crowd, 99, {}, 0, previous), previous) << "a sound the map lacks";
    EXPECT_EQ(body->Play(previous, nullptr), previous);
    EXPECT_FALSE(body->StopSound(0));
    EXPECT_EQ(body->SetSoundPosition(0, &kOrigin, &kOrigin), 0u);
    EXPECT_FALSE(body->UnloadCategory(0));
    EXPECT_FALSE(body->Execute(nullptr));
    StopSoundCommand stopNone(0);
    EXPECT_FALSE(body->Execute(&stopNone));
    EXPECT_EQ(List().Used(), 1);
}

TEST_F(AudioBodyTest, CommandsReachTheLibrary)
{
    StopSoundCommand stop(Play(crowd, 7));
    EXPECT_TRUE(body->Execute(&stop));

    // A preloaded category from the bytes of the crowd map, then unloaded.
    const std::string path = folder.Path() + "/audio/banks/crowd.map";
    // The bytes stay in this vector until after the unload, since the request carries only a
    // pointer and a size.
    std::vector<uint8_t> image;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int ch;
        while ((ch = std::fgetc(f)) != EOF)
            image.push_back(static_cast<uint8_t>(ch));
        std::fclose(f);
    }
    uint32_t id = 0;
    const PreloadedCategory pre{"Audio\\Banks\\", image.data(), static_cast<uint32_t>(image.size()), &id};
    RegisterPreloadedCategoryCommand registerIt(&pre);
    EXPECT_TRUE(body->Execute(&registerIt));
    ASSERT_NE(id, 0u);
    EXPECT_NE(Play(id, 7), 0u);
    UnloadCategoryCommand unload(id);
    EXPECT_TRUE(body->Execute(&unload));
    UnloadCategoryCommand unloadNone(0);
    // The command answers true even for category 0, for which UnloadCategory itself returns false,
    // so its result does not tell whether anything was unloaded.
    EXPECT_TRUE(body->Execute(&unloadNone));

    SetSoundDataSuffixCommand suffix("HD");
    EXPECT_TRUE(body->Execute(&suffix));
    // The extension is added to the given suffix.
    EXPECT_STREQ(TbSoundDataSuffix(), "HD.sdt");
    SetStreamResolverCommand resolver(nullptr);
    EXPECT_TRUE(body->Execute(&resolver));
}

TEST_F(AudioBodyTest, FoldersAreAbsoluteOrUnderTheRoot)
{
    // A drive needs its colon, so a lone C counts as relative; slashes of either kind are accepted
    // at the start and after the drive.
    struct Case
    {
        const char* folder;
        bool absolute;
    } cases[] = {{"C:\\x\\", true},    {"C:/x/", true},    {"//srv/x", true},
                 {"\\\\srv\\x", true}, {"/data/x/", true}, {"x\\", false},
                 {"Banks\\", false},   {"", false},        {"C", false}};
    for (const Case& c : cases)
        EXPECT_EQ(TbIsAbsoluteFolder(c.folder), c.absolute) << c.folder;
    // An absolute folder reaches the data set's maps without the root.
    uint32_t id = 0;
    EXPECT_TRUE(body->RegisterCategory((folder.Path() + "/audio/banks/").c_str(), "crowd", &id));
    EXPECT_NE(id, 0u);
    EXPECT_FALSE(body->RegisterCategory("Nowhere\\", "crowd", &id));
    // id still held the category registered above; a failed registration overwrites it with 0, so
    // no stale id can be used by mistake.
    EXPECT_EQ(id, 0u);
}

TEST_F(AudioBodyTest, ReleaseWithSoundsPlayingLeavesNothing)
{
    Play(crowd, 3); // a library stream
    Play(crowd, 4);
    Play(crowd, 2); // the module stream
    Play(crowd, 6); // a sentence
    Play(crowd, 7);
    Frames(5);
    ASSERT_GT(List().ActiveVoices(), 2);
    AudioRecorder::Clear();
    // Switched on after the Clear, so that the search for "left allocated" below covers what the
    // release prints.
    TbDebug::SetChannel(2, true);
    EXPECT_TRUE(body->Release());
    body = nullptr;
    EXPECT_EQ(AudioLiveCount(), 0);
    EXPECT_EQ(AudioRecorder::Printed().find("left allocated"), std::string::npos) << AudioRecorder::Printed();
    EXPECT_EQ(TbSoundManager::Current(), nullptr);
    // The engine's streams are looked up under its lock.
    SND_lock();
    EXPECT_EQ(VeskStream_Find(0), nullptr);
    SND_unlock();
}

class AudioBodyCreateTest : public AudioBodyTest
{
protected:
    // Set in the constructor because googletest runs SetUp after it, and SetUp has to see the flag
    // already cleared.
    AudioBodyCreateTest() { createBody = false; }
};

TEST_F(AudioBodyCreateTest, FailuresLeaveNoBodyAndNothingAllocated)
{
    // A non-null value that is no body at all: only Create writing the pointer can turn it into
    // the nullptr expected below.
    body = reinterpret_cast<TbAudioBody*>(&block);
    EXPECT_FALSE(Create(100));
    EXPECT_EQ(body, nullptr);

    SNDOUT_sethost(nullptr); // the engine cannot start
    body = reinterpret_cast<TbAudioBody*>(&block);
    EXPECT_FALSE(Create());
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(AudioLiveCount(), 0);
    EXPECT_EQ(TbSoundManager::Current(), nullptr);
    SNDOUT_sethost(&device);
    ASSERT_TRUE(Create()) << "and the next start works";
}

TEST_F(AudioBodyCreateTest, ExecuteBeforeInitRunsNothing)
{
    // Create is not used here, so library memory has to be set up by hand before AudioNew can take
    // from it.
    ASSERT_TRUE(AudioMemorySetup(Base(), kMemory));
    TbDerivedAudioBody* early = nullptr;
    {
        TbLockScope lock;
        early = AudioNew<TbDerivedAudioBody>("TbDerivedAudioBody", 1);
    }
    ASSERT_NE(early, nullptr);
    // Records the run separately from the result, since a false from Execute alone could also come
    // from a command that did run.
    struct Probe final : TbAudioCommand
    {
        bool ran = false;
        bool Execute(TbAudioBody&) override { return ran = true; }
    } probe;
    EXPECT_FALSE(early->Execute(&probe));
    EXPECT_FALSE(probe.ran);
    // Before Init a play still hands back the previous handle, here 5, and a registration still
    // clears the id, which starts at 1 to make that visible.
    EXPECT_EQ(early->Play(5, nullptr), 5u);
    uint32_t id = 1;
    EXPECT_FALSE(early->RegisterCategory("Banks\\", "crowd", &id));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(early->SetListener(0, 1, &kOrigin, &kFront, &kTop, &kStill));
    early->Release();
}

} // namespace
