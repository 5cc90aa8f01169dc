/*
 * Exercises sound cues on their own, outside the game's sound sets: a test creates a cue under a
 * mixing desk category, attaches it to a map slot, plays it and steps time. Each frame the desk
 * mixes the channels, then the cue's Update acts on the result, sending a changed volume or
 * stopping a finished fade-out. The checks therefore read both the cue's fader and its channel's
 * mixed value, which can differ. Create and AttachTo come before any play.
 */
#include "Audio/GameAudioFixture.h"
#include "Audio/MapSlots.h"

#include <memory>

namespace
{

class SoundCueTest : public GameAudioFixture
{
protected:
    void SetUp() override
    {
        GameAudioFixture::SetUp();
        Bring();
        crowdSlot = audio.MapSlots().Slot(7);
        // A mapId of -1 means the slot holds no map. A failure here ends SetUp and GoogleTest
        // skips the test body, so no test plays on an empty slot.
        ASSERT_NE(crowdSlot->mapId, -1);
        RunTo(200);
    }
    // Frames up to ms, updating the test's own cue after each (the desk recomputes in the frame).
    void Step(SoundCue& cue, std::uint64_t ms)
    {
        // Stops at the last whole 40 ms frame that does not pass ms: from 200, a target of 630
        // ends at 600.
        while (now + 40 <= ms)
        {
            Frame(now + 40);
            cue.Update({});
        }
    }
    // Borrowed from the audio system's slots, not owned; a test may release the map in it.
    MapSlot* crowdSlot = nullptr;
};

TEST_F(SoundCueTest, VolumesAreClampedAndOnlyAFadeOutStopsAtZero)
{
    SoundCue cue;
    cue.Create("TestCue", "Crowd");
    cue.AttachTo(crowdSlot);
    EXPECT_NE(cue.PlayAt(1.5f, 4), 0u);
    EXPECT_FLOAT_EQ(cue.Fader().current, 1.0f);
    cue.FadeTo(-1.0f, 200);
    EXPECT_FLOAT_EQ(cue.Fader().target, 0.0f);
    Step(cue, 600);
    EXPECT_FLOAT_EQ(cue.Channel()->mixed, 0.0f);
    EXPECT_TRUE(cue.Playing()) << "a fade to 0 by FadeTo keeps the sound";
    cue.FadeOut(100);
    Step(cue, 800);
    EXPECT_FALSE(cue.Playing()) << "a fade-out that reaches 0 stops it";
    EXPECT_TRUE(trace.Has("stop TestCue"));

    // The category at 0 makes the mixed value exactly 0 before the fader gets there.
    EXPECT_NE(cue.PlayAt(1.0f, 4), 0u);
    ASSERT_TRUE(CLIRegistry::Get().ExecuteString("Audio.Mixingdesk.FaderSetValue Crowd 0", nullptr));
    // Only 200 ms of this 60000 ms fade run before the check, so the stop can come only from the
    // mixed value being 0, not from the fader arriving there.
    cue.FadeOut(60000);
    Step(cue, 1000);
    EXPECT_FALSE(cue.Playing());
}

TEST_F(SoundCueTest, ACueNamedLikeAChannelSharesItAndTheVolumeIsSentOnlyWhenItChanges)
{
    SoundCue shared;
    // Counted before Create, so an equal count afterwards proves that no second "Crowd" channel
    // was added.
    const int channels = desk.ChannelCount();
    shared.Create("Crowd", "M-SFX");
    EXPECT_EQ(shared.Channel(), desk.FindChannel("Crowd"));
    EXPECT_EQ(desk.ChannelCount(), channels);

    SoundCue cue;
    cue.Create("Another", "Crowd");
    cue.AttachTo(crowdSlot);
    ASSERT_NE(cue.PlayAt(0.0f, 4), 0u);
    EXPECT_EQ(trace.Count("volume Another"), 0) << "the channel still holds its last mixed value, 1.0";
    Step(cue, 400);
    EXPECT_TRUE(trace.Has("volume Another 0.0000"));
    Step(cue, 800);
    EXPECT_EQ(trace.Count("volume Another"), 1);
}

TEST_F(SoundCueTest, AChanceCuePlaysOnAboutHalfItsCalls)
{
    ChanceSoundCue cue;
    cue.Create("Chance", "Crowd");
    cue.AttachTo(crowdSlot);
    AudioRandom::Reset();
    int played = 0;
    for (int i = 0; i < 200; ++i)
    {
        // Stopped before each call so that every draw is made for an idle cue.
        cue.Stop();
        played += cue.Play(5, {}) != 0;
    }
    // The expected count is 100 of 200; the limits leave 30 either way.
    EXPECT_GT(played, 70);
    EXPECT_LT(played, 130);
    // The same generator gives the same choices.
    AudioRandom::Reset();
    // Draws 0 to 99 of 200 play and 100 to 199 do not. The generator is reset again before Play so
    // that the cue gets this same draw.
    const bool first = AudioRandom::Next() % 200 < 100;
    AudioRandom::Reset();
    cue.Stop();
    EXPECT_EQ(cue.Play(5, {}) != 0, first);
}

TEST_F(SoundCueTest, ATimedCueStartsAfterItsDelayFadesAfterItsHoldAndIgnoresARescheduleWhilePlaying)
{
    TimedSoundCue cue;
    cue.Create("Timed", "Crowd");
    cue.AttachTo(crowdSlot);
    const auto update = [&](std::uint64_t to) { Step(cue, to); };
    const std::uint32_t at = desk.Clock();
    cue.Schedule(250, 5, 1000, 300);
    update(at + 280);
    EXPECT_FALSE(cue.Playing());
    update(at + 480);
    ASSERT_TRUE(cue.Playing());
    // If this were obeyed, the stop time would move to 260 after this call, and the cue would
    // already be fading at the 1240 check below.
    cue.Schedule(250, 6, 10, 10);
    EXPECT_EQ(trace.Count("play Timed"), 1);
    update(at + 1240); // the stop time counts from the schedule: 250 + 1000
    EXPECT_FALSE(cue.FadingOut());
    update(at + 1400);
    EXPECT_TRUE(cue.FadingOut());
    update(at + 2000);
    EXPECT_FALSE(cue.Playing()) << "faded out over the delay";

    // Scheduled while idle, its map gone before the start: nothing plays.
    cue.Schedule(0, 5, 1000, 200);
    crowdSlot->ReleaseMap();
    update(now + 400);
    EXPECT_FALSE(cue.Playing());
    EXPECT_EQ(trace.Count("play Timed"), 1);
}

TEST_F(SoundCueTest, WithTheListNodesGoneACueKeepsPlayingAtItsCategorysVolume)
{
    // Taken before any cue exists, as the number the pool must return to at the end.
    const int free = AudioListPool::FreeCount();
    std::vector<std::unique_ptr<SoundCue>> cues;
    std::vector<std::string> names;
    // All names are built before the first Create, so no c_str() passed to a cue is invalidated by
    // the vector growing.
    for (int i = 0; i < 129; ++i)
        names.push_back("Extra" + std::to_string(i));
    int unlinked = 0;
    for (int i = 0; i < 129; ++i)
    {
        cues.push_back(std::make_unique<SoundCue>());
        cues.back()->Create(names[i].c_str(), "Crowd");
        unlinked += !cues.back()->FaderLinked();
    }
    EXPECT_EQ(AudioListPool::FreeCount(), 0);
    ASSERT_GT(unlinked, 0);
    SoundCue& last = *cues.back();
    EXPECT_TRUE(trace.Has("GameAudio: out of list nodes for cue Extra128"));
    last.AttachTo(crowdSlot);
    ASSERT_NE(last.PlayAt(0.2f, 4), 0u);
    ASSERT_TRUE(CLIRegistry::Get().ExecuteString("Audio.Mixingdesk.FaderSetValue Crowd 0.5", nullptr));
    Step(last, 600);
    // The cue was played at 0.2, so 0.5 shows that its fader had no part in the mix.
    EXPECT_FLOAT_EQ(last.Channel()->mixed, 0.5f) << "the category's volume, without the fader";
    cues.clear();
    EXPECT_EQ(AudioListPool::FreeCount(), free) << "cues that go give their nodes back";
}

} // namespace
