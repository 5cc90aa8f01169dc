/*
 * Drives the music player and the interface sounds from outside: a test raises Router events, runs
 * frames where time matters, and compares the lines left in the trace with an exact list or count.
 * The player and the sound sets are reached through Get(), so a test can also read their handles,
 * states and cues or set them directly. Music tests need the track folder mounted before the event
 * that starts a track. The trace keeps growing until a test clears it, so each check covers what
 * came after the last clear.
 */
#include "Audio/InterfaceSounds.h"
#include "Audio/MusicPlayer.h"
#include "Audio/SpeechFixture.h"

#include <cmath>

namespace
{

class MusicPlayerTest : public PlayFixture
{
protected:
    MusicPlayer& player = MusicPlayer::Get();
    // Keeps the order of the trace but drops the "music volume" lines, so a volume sent during a
    // frame cannot upset an exact comparison of plays, events and stops. rfind with position 0 is
    // a prefix test.
    std::vector<std::string> Music() const
    {
        std::vector<std::string> out;
        for (const std::string& l : trace.lines)
            if (l.rfind("music ", 0) == 0 && l.rfind("music volume", 0) != 0)
                out.push_back(l);
        return out;
    }
    void KickOff()
    {
        // Mounted first, so that a match track is there when the kick-off arrives.
        MountMusic();
        Router::Raise(KickOffPlayerEvent{0});
    }
};

TEST_F(MusicPlayerTest, TheMatchTrackStartsAtKickOffAndGoalsMoveIt)
{
    KickOff();
    ASSERT_NE(player.Current(), nullptr);
    EXPECT_STREQ(player.Current()->name, "INT") << "the match tracks' owner is the one that arrived last";
    EXPECT_EQ(player.Handle(), MusicPlayer::kPathHandle);
    Router::Raise(GoalEvent{0, 10, 20, 0, nullptr, 0, 0});
    Router::Raise(GoalEvent{1, 10, 30, 0, nullptr, 0, 0}); // 1 right after 5 is refused
    Router::Raise(GoalEvent{0, 30, 30, 0, nullptr, 0, 0});
    Router::Raise(GlintetEvent{9, nullptr});
    Router::Raise(GoalEvent{0, 40, 30, 0, nullptr, 0, 0});
    Router::Raise(GlintetEvent{8, nullptr});
    // Six events follow the kick-off but only four lines follow "music event 0", since two of the
    // six change nothing. The whole list is compared, so a request that should be refused fails
    // the test by leaving an extra line.
    EXPECT_EQ(Music(), (std::vector<std::string>{"music play INT", "music event 0", "music event 5",
                                                 "music event 6", "music event 7", "music event 13"}));
    // A second kick-off waits for a match reset.
    trace.lines.clear();
    Router::Raise(KickOffPlayerEvent{0});
    EXPECT_TRUE(Music().empty());
    Router::Raise(MatchEndEvent{});
    EXPECT_EQ(Music(), (std::vector<std::string>{"music stop INT"}));
    EXPECT_EQ(player.Handle(), 0u);
}

TEST_F(MusicPlayerTest, TheMatchControlFiltersEvents)
{
    // This is the player's own control, not a copy. No track is mounted, because Accepts is asked
    // directly and needs only the two fields set for each row.
    MatchMusicControl& c = player.Match();
    struct Row
    {
        std::int32_t current;
        std::uint8_t caught;
        std::int32_t event;
        bool accepted;
    } rows[] = {{5, 0, 1, false},  {6, 0, 2, false},  {5, 0, 2, true},   {6, 0, 1, true},
                {10, 0, 11, true}, {10, 0, 12, true}, {10, 0, 3, false}, {-1, 0, 11, false},
                {3, 0, 12, false}, {4, 0, 4, false},  {4, 1, 5, false},  {4, 1, 13, true},
                {-1, 0, 0, true}};
    // The rows pin down the rules: 1 is refused after 5 and 2 after 6, yet 2 may follow 5 and 1
    // may follow 6. Events 11 and 12 pass from 10 but 11 fails from -1 and 12 from 3. Repeating 4
    // is refused, and with glintetCaught set 13 passes while 5 does not.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(::testing::Message() << r.current << " then " << r.event);
        c.currentEvent = r.current;
        c.glintetCaught = r.caught;
        EXPECT_EQ(c.Accepts(r.event), r.accepted);
    }
}

TEST_F(MusicPlayerTest, StagesRequestByTheTimeBetweenThem)
{
    KickOff();
    trace.lines.clear();
    struct Row
    {
        std::uint64_t at;
        std::vector<std::string> music;
    } rows[] = {{1000, {}}, {9000, {}}, {17001, {"music event 4"}}, {37001, {"music event 3"}}};
    // The gaps between the rows are 8000, 8001 and 20000. The first requests nothing, the second
    // event 4 and the third event 3, so a gap of exactly 8000 is still too short. The rows depend
    // on each other and must keep their order.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.at);
        trace.lines.clear();
        // The time goes first because the stage event is the same in each row and carries no time;
        // raised the other way round, the stage would be judged by the previous row's time.
        Router::Raise(BridgeTimeEvent{r.at});
        Router::Raise(BarStateEvent{1, 0});
        EXPECT_EQ(Music(), r.music);
    }
    // Leaving stage 1 asks for the score's event.
    trace.lines.clear();
    Router::Raise(BarStateEvent{2, 0});
    EXPECT_EQ(Music(), (std::vector<std::string>{"music event 6"}));
}

TEST_F(MusicPlayerTest, VolumesAreClampedAndNonFiniteOnesSendZero)
{
    struct Row
    {
        float volume;
        const char* line;
    } rows[] = {{0.5f, "music volume 50"}, {1.3f, "music volume 100"},   {-0.2f, "music volume 0"},
                {NAN, "music volume 0"},   {INFINITY, "music volume 0"}, {0.999f, "music volume 99"}};
    // 0.999 gives 99, so the percentage is cut, not rounded. Infinity gives 0 and not 100, so it
    // is not simply clamped like 1.3.
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.line);
        // Three rows expect the same "music volume 0", so a line left from an earlier row would
        // hide a missing one.
        trace.lines.clear();
        player.SetVolume(r.volume);
        EXPECT_TRUE(trace.Has(r.line));
    }
    // The track's channel under "Music" sets the path's volume when it changes.
    KickOff();
    trace.lines.clear();
    CLIRegistry::Get().ExecuteString("Audio.Mixingdesk.FaderSetValue Music 0.5", nullptr);
    RunTo(now + 200);
    EXPECT_EQ(trace.Count("music volume 50"), 1);
}

TEST_F(MusicPlayerTest, TheFrontEndTrackArmsOnceAndFollowsItsStates)
{
    MountMusic();
    Router::Raise(AudioNotifyEvent{12});
    Router::Raise(AudioNotifyEvent{23});
    Router::Raise(AudioNotifyEvent{12});
    // The second 12 leaves no line: once played and stopped, the track does not start again on
    // that code alone.
    EXPECT_EQ(Music(), (std::vector<std::string>{"music play FE", "music stop FE"}));
    trace.lines.clear();
    Router::Raise(AudioNotifyEvent{24});
    Frame(now + 40);
    FrontEndMusicControl& c = player.FrontEnd();
    // Code 21 is sent twice on purpose, and a frame runs after each code so that no two of them
    // fall into the same frame.
    for (std::uint32_t code : {19u, 21u, 21u, 22u})
    {
        Router::Raise(AudioNotifyEvent{code});
        Frame(now + 40);
    }
    EXPECT_EQ(c.state, 4);
    EXPECT_EQ(Music(), (std::vector<std::string>{"music play FE", "music event 0", "music event 4",
                                                 "music event 3", "music event 4"}));
}

TEST_F(MusicPlayerTest, UnloadingTheCurrentTrackStopsItAndDetachesItsControl)
{
    KickOff();
    ASSERT_EQ(player.Handle(), MusicPlayer::kPathHandle);
    // KickOff mounted the music last, so it is at the back of the list; the entry is dropped as
    // well to keep the list equal to what is still mounted.
    ResourceManager::UnmountFolder(mounts.back());
    mounts.pop_back();
    ResourceManager::WaitForLoads();
    EXPECT_EQ(player.Handle(), 0u);
    EXPECT_TRUE(trace.Has("music stop INT"));
    trace.lines.clear();
    Router::Raise(GoalEvent{0, 10, 20, 0, nullptr, 0, 0});
    Router::Raise(KickOffPlayerEvent{0});
    EXPECT_TRUE(Music().empty());
}

class InterfaceSoundsTest : public PlayFixture
{
};

TEST_F(InterfaceSoundsTest, GeneralSoundsPlayOncePerFrameOnThreeCues)
{
    Router::Raise(AudioNotifyEvent{1});
    Router::Raise(AudioNotifyEvent{1});
    EXPECT_EQ(trace.Count("play GenGUI sound=61"), 1);
    InterfaceSounds& ui = InterfaceSounds::Get();
    // Sound 61 holds the first cue, two of these requests take the other two, and the last one has
    // to cut the first. The frame comes before each request because a repeat within one frame is
    // swallowed, and the one-second tones outlast these 120 ms.
    for (int i = 0; i < 3; ++i)
    {
        Frame(now + 40);
        Router::Raise(AudioNotifyEvent{5});
    }
    EXPECT_EQ(trace.Count("play GenGUI sound=64"), 3);
    EXPECT_EQ(trace.Count("stop GenGUI"), 1) << "the fourth request stops the first cue";
    EXPECT_TRUE(ui.gen[0].Playing() && ui.gen[1].Playing() && ui.gen[2].Playing());
}

TEST_F(InterfaceSoundsTest, HudAndChallengeSoundsByTheirWords)
{
    Router::Raise(HudSoundEvent{nullptr, 7, 4});
    // The bare prefix counts plays of every cue, so this shows that the value 4 makes no sound at
    // all.
    EXPECT_EQ(trace.Count("play "), 0);
    Router::Raise(HudSoundEvent{nullptr, 7, 2});
    EXPECT_EQ(trace.Count("play HudButton sound=19"), 1);
    Router::Raise(ChallengeCountdownEvent{3});
    Router::Raise(ChallengeCountdownEvent{3});
    EXPECT_EQ(trace.Count("play ChCountD2 sound=71"), 1);
    Router::Raise(ChallengeCountdownEvent{0});
    EXPECT_EQ(trace.Count("play ChTimer sound=85"), 1);
    // The result stops all but the second timer.
    Router::Raise(ChallengePhaseEvent{1, 0});
    EXPECT_EQ(trace.Count("play ChTimer2 sound=80"), 1);
    // Cleared so that only stops caused by the end of the challenge are counted.
    trace.lines.clear();
    Router::Raise(ChallengeOverEvent{});
    EXPECT_EQ(trace.Count("stop ChTimer2"), 0);
    EXPECT_EQ(trace.Count("stop ChCountD1"), 1);
    EXPECT_TRUE(ChallengeSounds::Get().timer2.Playing());
}

} // namespace
