/*
 * Checks the mixing desk: the order of its channels, the product that makes a channel's mixed
 * value, the console commands and the duckers that ramp on events. A change to a fader or ramp
 * reaches the mixed values only at a recomputation, which needs more than 50 ms of game time since
 * the last one. The expected numbers therefore depend on the frame times, and ramps start at the
 * desk's clock, which can lag behind the last frame.
 */
#include "Audio/GameAudioFixture.h"

#include <cmath>

namespace
{

class MixingDeskTest : public GameAudioFixture
{
protected:
    void SetUp() override
    {
        GameAudioFixture::SetUp();
        Bring();
    }
    // The name has to exist, as FindChannel gives null for an unknown one. The value is that of
    // the last recomputation, so a fader just set does not show yet.
    float Mixed(const char* name) { return desk.FindChannel(name)->mixed; }
    // True says that the command ran, not that it changed a channel.
    bool Run(const char* line) { return CLIRegistry::Get().ExecuteString(line, nullptr); }
};

TEST_F(MixingDeskTest, BuiltInChannelsComeFirstInTableOrderEachChildAfterItsParent)
{
    const char* const order[] = {"Master", "M-SPCH", "M-MUS",  "M-SFX",     "Music", "Speech", "Crowd",
                                 "Chaser", "Beater", "Seeker", "Animation", "SFX",   "OSD",    "GUI"};
    // The walk goes down the desk's own list in step with the table, so a channel out of place
    // fails at its name. Channels after the last table entry are not looked at.
    const MixerChannel* c = desk.Channels();
    for (const char* name : order)
    {
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c, desk.FindChannel(name)) << name;
        if (c->parent)
        {
            // Searches the part of the list ahead of c. A parent must stand there, so that one
            // pass from front to back finds its mixed value already computed.
            bool before = false;
            for (const MixerChannel* p = desk.Channels(); p != c; p = p->next)
                before = before || p == c->parent;
            EXPECT_TRUE(before) << name;
        }
        c = c->next;
    }
    // Names compare without regard to case.
    EXPECT_EQ(desk.FindChannel("crowd"), desk.FindChannel("CROWD"));
    EXPECT_EQ(desk.FindChannel("nobody"), nullptr);
}

TEST_F(MixingDeskTest, MixedIsFaderTimesParentTimesModifiersRecomputedOnlyPast50Ms)
{
    ASSERT_EQ(audio.MixScriptRuns(), 1u);
    RunTo(200);
    EXPECT_FLOAT_EQ(Mixed("Music"), 0.8f) << "mix.cli ran";
    ASSERT_TRUE(Run("Audio.Mixingdesk.FaderSetValue M-SFX 0.5"));
    ASSERT_TRUE(Run("Audio.Mixingdesk.FaderSetValue Crowd 0.5"));
    // Frames at 40 ms steps recompute at 80 and 160, so this is 160 although game time is 200. The
    // frame at 210 is exactly 50 ms later and changes nothing; the one at 211 gives 0.5 times 0.5,
    // or 0.25.
    const std::uint32_t last = desk.Clock();
    Frame(last + 50); // not more than 50 ms after the last recomputation
    EXPECT_FLOAT_EQ(Mixed("Crowd"), 1.0f);
    Frame(last + 51);
    EXPECT_FLOAT_EQ(Mixed("Crowd"), 0.25f);
    // Two more factors of 0.5 take Crowd from 0.25 to 0.0625. GUI has 0.5 from M-SFX and 0.5 from
    // the speech ducker.
    desk.duckPause.Set(0.5f);
    desk.duckSpeech.Set(0.5f);
    Frame(400);
    EXPECT_FLOAT_EQ(Mixed("Crowd"), 0.0625f);
    EXPECT_FLOAT_EQ(Mixed("GUI"), 0.25f) << "GUI hears only the speech ducker";
}

TEST_F(MixingDeskTest, FaderCommandsClampAndIgnoreUnknownNames)
{
    // The rows build on each other: the third sets 0.3, and the last two expect to find it
    // unchanged. An unknown channel or a value that is no number still counts as a command that
    // ran.
    struct Case
    {
        const char* line;
        const char* channel;
        float gain;
        bool ran;
    } cases[] = {
        {"Audio.Mixingdesk.FaderSetValue M-MUS 1.7", "M-MUS", 1.0f, true},
        {"Audio.Mixingdesk.FaderSetValue M-MUS -0.2", "M-MUS", 0.0f, true},
        {"Audio.Mixingdesk.FaderSetValue m-mus 0.3", "M-MUS", 0.3f, true},
        {"Audio.Mixingdesk.FaderSetValue Nobody 0.1", "M-MUS", 0.3f, true},
        {"Audio.Mixingdesk.FaderSetValue M-MUS x", "M-MUS", 0.3f, true},
    };
    const int channels = desk.ChannelCount();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.ran);
        // Reads the fader itself, not the mixed value, so no frame is needed.
        EXPECT_FLOAT_EQ(desk.FindChannel(c.channel)->gain, c.gain);
    }
    EXPECT_EQ(desk.ChannelCount(), channels) << "no channel was added";
}

TEST_F(MixingDeskTest, DuckersRampOnTheirEventsOnTheDeskClock)
{
    RunTo(1000);
    // Recomputations fall on multiples of 80, so after the frame at 1000 the clock still says 960.
    // The ramps below start from there, not from 1000.
    ASSERT_EQ(desk.Clock(), 960u);
    // The order of the rows counts. Challenge phase 1 has to come before countdown 2, since a ramp
    // to 1.0 starts only if the ducker is not heading there already.
    struct Case
    {
        const char* what;
        void (*raise)();
        AudioRamp MixingDesk::*ramp;
        float target;
        std::uint32_t duration;
    } cases[] = {
        {"speech starts", [] { Router::Raise(SpeechStreamEvent{1}); }, &MixingDesk::duckSpeech, 0.75f, 100},
        {"speech ends", [] { Router::Raise(SpeechStreamEvent{2}); }, &MixingDesk::duckSpeech, 1.0f, 300},
        {"pause", [] { Router::Raise(PauseEvent{1}); }, &MixingDesk::duckPause, 0.0f, 1000},
        {"resume", [] { Router::Raise(PauseEvent{0}); }, &MixingDesk::duckPause, 1.0f, 1000},
        {"score cut-scene 0",
         [] {
             Router::Raise(ScoreCutsceneEvent{0, 0, 0});
         },
         &MixingDesk::duckCutscene, 0.5f, 500},
        {"score cut-scene 2",
         [] {
             Router::Raise(ScoreCutsceneEvent{0, 0, 2});
         },
         &MixingDesk::duckCutscene, 0.0f, 2000},
        {"cut-scene ends",
         [] {
             Router::Raise(CutSceneEvent{1, {}, 0, 0});
         },
         &MixingDesk::duckCutscene, 1.0f, 500},
        {"instance",
         [] {
             Router::Raise(CutsceneInstanceEvent{{}, 0, 0});
         },
         &MixingDesk::duckCutsceneMusic, 0.4f, 500},
        {"challenge phase 1",
         [] {
             Router::Raise(ChallengePhaseEvent{0, 1});
         },
         &MixingDesk::duckChallenge, 0.0f, 500},
        {"countdown 2", [] { Router::Raise(ChallengeCountdownEvent{2}); }, &MixingDesk::duckChallenge, 1.0f,
         500},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // No frame runs between the cases, so every ramp starts at the same clock value.
        c.raise();
        const AudioRamp& r = desk.*c.ramp;
        EXPECT_FLOAT_EQ(r.target, c.target);
        EXPECT_EQ(r.startTime, 960u);
        EXPECT_EQ(r.endTime - r.startTime, c.duration);
    }
    // The HUD's sound drops the speech ducker at once and brings it back over two seconds.
    Router::Raise(HudSoundEvent{});
    EXPECT_FLOAT_EQ(desk.duckSpeech.current, 0.75f);
    EXPECT_FLOAT_EQ(desk.duckSpeech.target, 1.0f);
    // The clock's 960 plus 2000 ms.
    EXPECT_EQ(desk.duckSpeech.endTime, 2960u);
}

TEST_F(MixingDeskTest, ChallengeDuckersTestTheirTargetNotTheirValue)
{
    RunTo(400);
    Router::Raise(ChallengeOverEvent{});
    const std::uint32_t end = desk.duckChallenge.endTime;
    // Moves the clock from 400 to 560. A new ramp of 500 ms would end at 1060, so an unchanged end
    // time shows that none was started.
    RunTo(600);
    Router::Raise(ChallengePhaseEvent{0, 1}); // already heading for 0
    EXPECT_EQ(desk.duckChallenge.endTime, end);
    // Unlike countdown 2, a countdown of 3 does not turn the ducker back.
    Router::Raise(ChallengeCountdownEvent{3});
    EXPECT_FLOAT_EQ(desk.duckChallenge.target, 0.0f);
    Router::Raise(MatchStartEvent{0});
    EXPECT_FLOAT_EQ(desk.duckChallenge.target, 1.0f);
    const std::uint32_t back = desk.duckChallenge.endTime;
    RunTo(800);
    Router::Raise(ChallengeCountdownEvent{2}); // heading for 1.0 already: no new ramp
    EXPECT_EQ(desk.duckChallenge.endTime, back);
    Router::Raise(MatchStartEvent{1}); // a challenge leaves it
    EXPECT_EQ(desk.duckChallenge.endTime, back);
}

TEST_F(MixingDeskTest, RampsFollowGameTimeStandStillWithItAndWrapPast32Bits)
{
    RunTo(2000);
    // The clock is at 2000, so the ramp runs to 3000 and is half way at 2500.
    Router::Raise(PauseEvent{1});
    Frame(2500);
    EXPECT_NEAR(Mixed("Crowd"), 0.5f, 1e-6);
    const std::size_t before = trace.lines.size();
    // With no time passed there is no recomputation, so repeated frames must not add a single
    // trace line.
    for (int i = 0; i < 20; ++i)
        Frame(2500); // game time held
    EXPECT_EQ(trace.lines.size(), before) << "nothing changes while the clock stands";
    Frame(3000);
    EXPECT_FLOAT_EQ(Mixed("Crowd"), 0.0f);

    // A ramp across the 32-bit wrap ends at its end time.
    const std::uint64_t wrap = 0x100000000ull;
    // Puts the desk's clock 400 ms before the wrap. This has to precede the event, because the
    // ramp takes its start from the clock.
    desk.Recompute(static_cast<std::uint32_t>(wrap - 400));
    Router::Raise(PauseEvent{0});
    // The ramp of 1000 ms ends at 600 past the wrap, a smaller 32-bit number than its start, so
    // progress has to come from differences and not from comparing times. 300 ms in gives 0.3, 600
    // ms gives 0.6.
    Frame(wrap - 100);
    EXPECT_NEAR(Mixed("Crowd"), 0.3f, 1e-5);
    Frame(wrap + 200);
    EXPECT_NEAR(Mixed("Crowd"), 0.6f, 1e-5);
    Frame(wrap + 600);
    EXPECT_FLOAT_EQ(Mixed("Crowd"), 1.0f);
}

TEST_F(MixingDeskTest, MuteSilencesACategoryAndItsCuesUntilUnmuted)
{
    Router::Raise(BarStateEvent{1, 0}); // the crowd's loops start
    // Gives the loops time to fade in fully, so that the later zero can only come from the mute.
    RunTo(1200);
    ASSERT_TRUE(Run("Audio.Mixingdesk.FaderMute Crowd 1"));
    RunTo(1400);
    // The cue's channel hangs below Crowd, so muting the category takes it to 0 while the cue
    // itself plays on.
    EXPECT_FLOAT_EQ(Mixed("CrowdLow"), 0.0f);
    EXPECT_TRUE(trace.Has("volume CrowdLow 0.0000"));
    EXPECT_FLOAT_EQ(CrowdAudio::Get().low.Fader().current, 1.0f) << "the cue's own fader stays";
    ASSERT_TRUE(Run("Audio.Mixingdesk.FaderMute Crowd 0"));
    RunTo(1600);
    EXPECT_FLOAT_EQ(Mixed("CrowdLow"), 1.0f);
    EXPECT_TRUE(CrowdAudio::Get().low.Playing());
}

TEST_F(MixingDeskTest, StartingAgainListsEachChannelAndObjectOnce)
{
    const int channels = desk.ChannelCount();
    audio.Start(); // without a Stop in between
    EXPECT_EQ(desk.ChannelCount(), channels);
    audio.Stop();
    EXPECT_EQ(desk.ChannelCount(), 0);
    EXPECT_EQ(audio.Root().firstChild, nullptr);
    audio.Start();
    audio.Start();
    EXPECT_EQ(desk.ChannelCount(), channels);
    int objects = 0;
    // The bound ends the loop even if a second Start had linked the list into a ring; the count
    // would then be one too high and the test would fail instead of hanging. The channel loop
    // below is bounded in the same way.
    for (SoundObject* o = audio.Root().firstChild; o && objects <= GameAudio::kObjects; o = o->nextSibling)
        ++objects;
    EXPECT_EQ(objects, GameAudio::kObjects);
    int listed = 0;
    for (const MixerChannel* c = desk.Channels(); c && listed <= channels; c = c->next)
        ++listed;
    EXPECT_EQ(listed, channels) << "the list ends";
    Frame(100);
    Frame(200); // the walk and the recomputation end
    // Taken while the system runs; a further Start has to give back as many nodes as it takes.
    const int free = AudioListPool::FreeCount();
    audio.Start();
    EXPECT_EQ(AudioListPool::FreeCount(), free) << "no list node lost to a second Start";
}

} // namespace
