/*
 * Takes the audio system through its life on real folders: switched off, started, losing and
 * regaining its maps, stopped and started again, and fed with camera views. Tests act through
 * GameAudio, the router and the resource manager, and judge by the map slots, the trace and a
 * profiler hook that counts the records of the updates. Some tests unmount or shut down by
 * themselves and then have to bring the fixture's own records into line for TearDown.
 */
#include "Audio/GameAudioFixture.h"
#include "Audio/MapSlots.h"
#include "Common/CameraView.h"
#include "Core/FrameProfiler.h"

namespace
{

// Lives outside the fixture because the hook is a plain function and cannot reach a test's
// members.
int g_profiles = 0;
void CountProfile(const FrameProfileRecord& r)
{
    EXPECT_EQ(r.kind, 3u);
    EXPECT_STREQ(r.label, "AUDIO");
    EXPECT_EQ(r.count, 1u);
    EXPECT_NE(r.stats, nullptr);
    ++g_profiles;
}

class GameAudioSystemTest : public GameAudioFixture
{
protected:
    void SetUp() override
    {
        // The hook goes in once the base is up and comes out before the base is torn down, so only
        // records from the test itself are counted.
        GameAudioFixture::SetUp();
        g_profiles = 0;
        FrameProfiler::hook = &CountProfile;
    }
    void TearDown() override
    {
        FrameProfiler::hook = nullptr;
        GameAudioFixture::TearDown();
    }
};

TEST_F(GameAudioSystemTest, WithoutAudioOnlyMixCliAndTheProfileRemain)
{
    // Each switch gets a full life from Bring to Shutdown within one test. The second is longer
    // than the switch and must still count as one.
    for (const char* off : {"NOAUDIO", "noaudioX"})
    {
        SCOPED_TRACE(off);
        trace.lines.clear();
        Bring({off});
        for (int i = 1; i <= 5; ++i)
            Frame(40u * i);
        EXPECT_EQ(g_profiles, 5);
        g_profiles = 0;
        EXPECT_EQ(audio.MixScriptRuns(), 1u) << "mix.cli requested and run";
        EXPECT_EQ(audio.Root().firstChild, nullptr);
        EXPECT_EQ(trace.Count("slot"), 0);
        EXPECT_EQ(trace.Count("listener"), 0);
        EXPECT_TRUE(CLIRegistry::Get().ExecuteString("Audio.Mixingdesk.FaderSetValue Crowd 0.5", nullptr))
            << "the desk's commands exist";
        // A second Start releases the earlier mix.cli request before the new one; it runs again.
        audio.Start();
        EXPECT_EQ(audio.MixScriptRuns(), 2u);
        audio.Stop();
        for (FolderMount* m : mounts)
            ResourceManager::UnmountFolder(m);
        // The folders are already unmounted, so the list is emptied; otherwise the next pass and
        // TearDown would unmount them again.
        mounts.clear();
        ResourceManager::WaitForLoads();
        audio.Shutdown();
    }
    // Both lives have ended in a Stop, so TearDown must not stop again.
    started = false;
}

TEST_F(GameAudioSystemTest, StartLoadsTheMapsIntoTheirSlotsAndTheirTagsFindThem)
{
    Bring();
    // Sent by the start itself, as no frame has run yet.
    EXPECT_TRUE(trace.Has("listener 0 count=1 pos=0.0000,0.0000,0.0000"));
    MapSlotContainer& maps = audio.MapSlots();
    // A map id of -1 marks a slot without a map.
    for (int slot : {0, 1, 7, 8, 21})
        EXPECT_NE(maps.Slot(slot)->mapId, -1) << slot;
    EXPECT_EQ(maps.Slot(9)->mapId, -1) << "no gui.map here";
    // A tag gives the number of its slot, or -1 when no slot carries it.
    EXPECT_EQ(maps.FindByTag("IMPACT"), 17);
    EXPECT_EQ(maps.FindByTag("uteam"), 15);
    EXPECT_EQ(maps.FindByTag("CROWD"), 7);
    EXPECT_EQ(maps.FindByTag("NONE"), -1);
    EXPECT_TRUE(maps.Slot(30)->streamed);
    EXPECT_FALSE(maps.Slot(7)->streamed);
    EXPECT_TRUE(ResourceManager::IsIdle());
}

TEST_F(GameAudioSystemTest, UnloadingAMapStopsItsCuesBeforeTheLibraryForgetsIt)
{
    Bring();
    Router::Raise(BarStateEvent{1, 0});
    Frame(40);
    ASSERT_TRUE(CrowdAudio::Get().low.Playing());
    trace.lines.clear();
    ResourceManager::UnmountFolder(mounts[0]);
    // Taken out so that TearDown does not unmount it twice; the remount below adds a new entry at
    // the end.
    mounts.erase(mounts.begin());
    ResourceManager::WaitForLoads();
    EXPECT_FALSE(CrowdAudio::Get().low.Playing());
    ASSERT_FALSE(trace.lines.empty());
    // Positions are kept plus one, so 0 means not found and a stop on the very first line gives 1.
    // The later test for stop below unload thus fails as well when the unload line is missing.
    std::size_t stop = 0, unload = 0;
    for (std::size_t i = 0; i < trace.lines.size(); ++i)
    {
        if (trace.lines[i] == "stop CrowdLow")
            stop = i + 1;
        if (trace.lines[i] == "slot 7 unloaded")
            unload = i + 1;
    }
    ASSERT_GT(stop, 0u);
    EXPECT_LT(stop, unload);
    EXPECT_EQ(audio.MapSlots().Slot(7)->mapId, -1);
    // Remounted, the slot has its map again and the cues play.
    Mount("audio", "cats");
    EXPECT_NE(audio.MapSlots().Slot(7)->mapId, -1);
    Router::Raise(BarStateEvent{1, 0});
    EXPECT_TRUE(CrowdAudio::Get().low.Playing());
}

TEST_F(GameAudioSystemTest, StopThenStartPlaysAgain)
{
    Bring();
    // Each round has to come back to this number, with no channel lost and none listed twice.
    const int channels = desk.ChannelCount();
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        Router::Raise(GoalEvent{0, 1, 0, 0, nullptr, 0, 0});
        EXPECT_TRUE(CrowdAudio::Get().cheer.Playing());
        audio.Stop();
        EXPECT_FALSE(CrowdAudio::Get().cheer.Playing());
        EXPECT_EQ(desk.ChannelCount(), 0);
        audio.Start();
        // Loads that Start asks for must be finished before the next round's goal needs its cue.
        ResourceManager::WaitForLoads();
        EXPECT_EQ(desk.ChannelCount(), channels);
        RunTo(now + 200);
    }
}

TEST_F(GameAudioSystemTest, OnlyChangedListenersOfPlayersZeroAndOneReachTheLibrary)
{
    Bring();
    // Drops the listener line sent by the start.
    trace.lines.clear();
    AudioListener& listener = audio.Listener();
    CameraView view;
    view.position = {1, 2, 3, 0};
    for (std::uint32_t index : {2u, 0xFFFFFFFFu})
    {
        view.playerIndex = index;
        listener.OnView(view);
    }
    Frame(40);
    EXPECT_EQ(trace.Count("listener"), 0);
    view.playerIndex = 1;
    listener.OnView(view);
    Frame(80);
    EXPECT_EQ(trace.Count("listener"), 1);
    EXPECT_TRUE(trace.Has("listener 1 count=1 pos=1.0000,2.0000,3.0000"));
    trace.lines.clear();
    view.playerIndex = 0;
    listener.OnView(view);
    view.playerIndex = 1;
    listener.OnView(view);
    // The count is the number of listeners sent in this frame, so two views give 2 on both lines.
    // Listener 1 goes out again although its position is the same: a new view is enough.
    Frame(120);
    EXPECT_EQ(trace.Count("listener 0 count=2"), 1);
    EXPECT_EQ(trace.Count("listener 1 count=2"), 1);
    // The render camera event carries the same view.
    trace.lines.clear();
    RenderCameraEvent camera;
    camera.view = view;
    camera.view.position = {4, 5, 6, 0};
    Router::Raise(camera);
    Frame(140);
    EXPECT_TRUE(trace.Has("listener 1 count=1 pos=4.0000,5.0000,6.0000"));
    listener.At(0).mode = 0; // a record that does not follow its camera
    view.playerIndex = 0;
    listener.OnView(view);
    Frame(160);
    // The one line is left from the frame at 140, as the trace was not cleared since; the record
    // with mode 0 adds none.
    EXPECT_EQ(trace.Count("listener"), 1);
}

TEST_F(GameAudioSystemTest, TheProfileIsReportedEveryFrame)
{
    Bring();
    // Bring runs no audio update of its own, so seven frames give exactly seven records.
    for (int i = 1; i <= 7; ++i)
        Frame(40u * i);
    EXPECT_EQ(g_profiles, 7);
    EXPECT_EQ(audio.Profile().count, 7u);
}

} // namespace
