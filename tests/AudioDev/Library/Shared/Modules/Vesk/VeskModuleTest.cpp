/*
 * Checks how the module turns a voice record into volume, pan and pitch, how its load queue orders
 * and limits loaders, and how many voices it settles on. The fixture starts a manager on a test
 * sound device, and tests that need other start conditions stop it and start it again. Computation
 * is tested by passing records straight to Compute; the queue is driven with loaders that count
 * their steps.
 */
#include "AudioDev/AudioEngineFixture.h"
#include "LowLevel/SyncTask.h"

#include <cstring>

namespace
{

class VeskModuleTest : public AudioEngineTest
{
protected:
    // Takes the record by value because Compute clears the valid bits it has used. The caller's
    // record therefore stays complete and can be evaluated again.
    TbVoiceValues Values(TbVoiceParams r) { return Module()->Compute(r); }
    static TbVoiceParams At(float x, float y, float z)
    {
        TbVoiceParams r;
        r.position = {x, y, z};
        // Fields count only if their bit is set here, so a test that adds a range or pitch has to
        // add its bit too.
        r.valid = TbVoiceValid::kPosition;
        return r;
    }
};

// A loader that needs `steps` calls and counts them.
struct StepLoader final : TbLoader
{
    int steps = 1;
    int calls = 0;
    bool started = false;
    // Returns true while more steps are needed: with steps = 3 the calls give true, true, false.
    bool LoadStep(const char*, uint32_t, uint32_t) override
    {
        started = true;
        return ++calls < steps;
    }
    // False both before the first step and after the last one.
    bool InProgress() override { return started && calls < steps; }
};

int g_syncRuns = 0;
int32_t CountSync(int32_t, int32_t)
{
    ++g_syncRuns;
    return 0;
}

} // namespace

TEST_F(VeskModuleTest, InitOnTheLandedEngine)
{
    // Modes 4 and 8 are outside what the engine offers: both tries set nothing, output stays stereo.
    StopManager();
    ASSERT_TRUE(StartManager(0x4 | 0x8 | 0x1000));
    SNDCONFIG c;
    SND_getconfig(&c);
    EXPECT_EQ(c.channels, 2);
    EXPECT_GE(Module()->ModuleStream(), 0);
    EXPECT_EQ(Module()->VoiceCount(), 64u);
    EXPECT_TRUE(AudioRecorder::Reports().empty());
}

TEST_F(VeskModuleTest, FailedOpenLeavesNothing)
{
    StopManager();
    // Counted with the manager stopped, so whatever the failed start leaves allocated shows as a
    // difference.
    const int before = AudioLiveCount();
    SND_resetconfig_fortest();
    device.setCreateResult(host::SoundCreate::NoDriver);
    EXPECT_FALSE(StartManager());
    EXPECT_EQ(AudioLiveCount(), before);
    // The device is made usable again for whatever starts the engine next.
    SND_resetconfig_fortest();
    device.setCreateResult(host::SoundCreate::Ok);
}

TEST_F(VeskModuleTest, PlacementOfAPositionalVoice)
{
    struct Case
    {
        const char* what;
        TbVector3 at;
        int volume, pan;
    };
    // Volume falls in a straight line from 127 at distance 2 to 0 at distance 100: at 50 it is 127
    // * 50 / 98 = 64.8, cut to 64. Pan is the sideways share of the distance times 16384, so 30 /
    // 50 gives 9830. It is the same in front and behind, and a pitch of 0x1000 means unchanged.
    const Case cases[] = {
        {"at the listener", {0, 0, 0}, 127, 0},
        {"at the minimum distance", {0, 0, 2}, 127, 0},
        {"half way", {0, 0, 50}, 64, 0},
        {"right and ahead", {30, 0, 40}, 64, 9830},
        {"left and behind", {-30, 0, -40}, 64, -9830},
        {"behind with D.right 0.5", {25, 0, -43.30127f}, 64, 8192},
        {"at the maximum distance", {0, 0, 100}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TbVoiceValues v = Values(At(c.at.x, c.at.y, c.at.z));
        EXPECT_EQ(v.volume, c.volume);
        EXPECT_NEAR(v.pan, c.pan, 1);
        EXPECT_EQ(v.elevation, 0);
        EXPECT_EQ(v.pitch, 0x1000);
    }
    TbVoiceParams near = At(0, 0, 10);
    near.valid |= TbVoiceValid::kRange;
    near.minDistance = 2;
    near.maxDistance = 100;
    // 127 * (100 - 10) / 98 = 116.6, cut to 116.
    EXPECT_EQ(Values(near).volume, 116);
}

TEST_F(VeskModuleTest, TheNearestListenerPlacesTheVoice)
{
    const TbVector3 positions[2] = {{0, 0, 0}, {100, 0, 0}};
    const TbVector3 fronts[2] = {{0, 0, 1}, {0, 0, 1}};
    const TbVector3 tops[2] = {{0, 1, 0}, {0, 1, 0}};
    const TbVector3 velocities[2] = {};
    ASSERT_TRUE(manager->SetListeners(2, positions, fronts, tops, velocities));
    // Strictly nearer to the second: placed from there (to its left).
    EXPECT_LT(Values(At(80, 0, 0)).pan, 0);
    // Equally near: the first wins (to its right).
    EXPECT_GT(Values(At(50, 0, 0)).pan, 0);
}

TEST_F(VeskModuleTest, PitchAndVolumeValues)
{
    struct Case
    {
        const char* what;
        TbVoiceParams record;
        int volume, pitch;
    };
    auto steps = [](int n)
    {
        TbVoiceParams r;
        r.flags = TbVoiceFlag::kNonPositional;
        r.valid = TbVoiceValid::kPitch;
        r.pitchSteps = n;
        return r;
    };
    auto doppler = [](float vz)
    {
        TbVoiceParams r = At(0, 0, 50);
        r.flags = TbVoiceFlag::kDoppler;
        r.velocity = {0, 0, vz};
        return r;
    };
    TbVoiceParams loud;
    loud.flags = TbVoiceFlag::kNonPositional;
    loud.valid = TbVoiceValid::kVolume | TbVoiceValid::kPan;
    loud.volume = 1.5f;
    loud.pan = 1.0f;
    TbVoiceParams hold = steps(12);
    hold.flags |= TbVoiceFlag::kHold;
    // Steps down are the reciprocal of steps up: 4096 * 4096 / 0x103B is 4037, or 0xFC5. Twelve
    // steps are not an octave but a factor of about 1.1. The Doppler rows fit a speed of sound of
    // 345: 4096 * 345 / (345 - 100) is 5767, or 0x1687. A source faster than sound gets the cap of
    // 0x2000, and a hold gives pitch 0 whatever the steps say.
    const Case cases[] = {
        {"one step up", steps(1), 127, 0x103B},
        {"one step down", steps(-1), 127, 0xFC5},
        {"twelve steps up", steps(12), 127, 0x1193},
        {"twelve steps down", steps(-12), 127, 0xE91},
        {"approaching", doppler(-100), 64, 0x1687},
        {"receding", doppler(100), 64, 0xC67},
        {"faster than sound", doppler(-400), 64, 0x2000},
        {"volume 1.5 saturates", loud, 127, 0x1000},
        {"hold", hold, 127, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TbVoiceValues v = Values(c.record);
        EXPECT_EQ(v.volume, c.volume);
        EXPECT_EQ(v.pitch, c.pitch);
    }
    EXPECT_EQ(Values(loud).pan, 16384);
    TbVoiceParams r = steps(3);
    // Called directly, not through Values, so that the change to the mask can be seen.
    Module()->Compute(r);
    EXPECT_EQ(r.valid, 0u) << "consumed fields leave the mask";
}

TEST_F(VeskModuleTest, LoadQueueOrderAndLimits)
{
    StepLoader loading, waiting1, waiting2, urgent;
    loading.steps = 3;
    VeskModule* m = Module();
    ASSERT_TRUE(m->QueueLoad("a", &loading, 0)); // one step runs at once
    // Streaming is switched off so the loaders queued next stay waiting and their order can be
    // read.
    m->EnableStreaming(0);
    ASSERT_TRUE(m->QueueLoad("b", &waiting1, 0));
    ASSERT_TRUE(m->QueueLoad("c", &waiting2, 0));
    ASSERT_TRUE(m->QueueLoad("d", &urgent, 3));
    ASSERT_EQ(TbLoadQueueCount(), 4);
    EXPECT_EQ(TbLoadQueueEntry(0), &loading);
    // Priority 3 passes the waiting loaders of priority 0 but not the one already in progress.
    EXPECT_EQ(TbLoadQueueEntry(1), &urgent);
    EXPECT_EQ(TbLoadQueueEntry(2), &waiting1);
    EXPECT_TRUE(m->IsStreamQueueBusy());

    // The loader in progress is finished at once, with the synchronous tasks run between steps.
    g_syncRuns = 0;
    SYNCTASK_add(CountSync, 0, 0);
    m->FlushLoad(&loading);
    EXPECT_EQ(loading.calls, 3);
    EXPECT_GE(g_syncRuns, 1);
    SYNCTASK_remove(CountSync);
    // One not started is only removed.
    m->FlushLoad(&waiting2);
    EXPECT_EQ(waiting2.calls, 0);
    EXPECT_EQ(TbLoadQueueCount(), 2);

    const std::string longName(256, 'n');
    EXPECT_FALSE(m->QueueLoad(longName.c_str(), &waiting2, 0));
    EXPECT_TRUE(AudioRecorder::Has("name too long"));
    // Two entries remain, so 58 more fill the queue to its limit of 60. The queue keeps the
    // loaders' addresses, so the vector has its final size before any is queued.
    std::vector<StepLoader> more(58);
    for (StepLoader& l : more)
        ASSERT_TRUE(m->QueueLoad("x", &l, 0));
    AudioRecorder::Clear();
    StepLoader last;
    EXPECT_FALSE(m->QueueLoad("x", &last, 0));
    EXPECT_TRUE(AudioRecorder::Has("load queue full"));
    EXPECT_EQ(AudioRecorder::Reports()[0].file, "Modules\\Vesk\\Dev\\VeskModule");
    m->EnableStreaming(1);
    // Emptied before the test ends, because the queued loaders are locals of this function.
    while (TbLoadQueueCount() > 0)
        m->ProcessQueue();
    EXPECT_EQ(urgent.calls, 1);
}

TEST_F(VeskModuleTest, HardwareBudget)
{
    struct Case
    {
        uint32_t free, maximum, features, want;
    };
    // The requested count is 64. Feature bit 0x200 costs one voice, 30 against 29. With 40 voices
    // free, or a maximum of 4, the hardware is not usable and the budget falls back to the
    // requested 64.
    const Case cases[] = {
        {70, 96, 0, 30}, {70, 96, 0x200, 29}, {40, 96, 0, 64}, {70, 4, 0, 64}, {0, 0, 0, 64}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.free);
        EXPECT_EQ(TbHardwareBudget(TbHardwareUsable(c.free, c.maximum, 64), c.free, 64, c.features), c.want);
    }
    // The null device has no hardware voices: the requested count is used.
    EXPECT_EQ(CDsQuery::Maximum(), 0u);
    EXPECT_EQ(Module()->VoiceCount(), 64u);
}
