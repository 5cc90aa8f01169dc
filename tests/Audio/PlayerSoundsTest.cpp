#include "Audio/AnimationSounds.h"
#include "Audio/PlayerSounds.h"
#include "Audio/SpeechFixture.h"

#include <cmath>

namespace
{

class PlayerSoundsTest : public PlayFixture
{
protected:
    ChaserSounds& chaser = ChaserSounds::Get();

    // Render records with flyer 0 visible as a chaser at velocity v.
    static FlyerRenderStateEvent Flyers(float v)
    {
        FlyerRenderStateEvent e;
        e.records[0].valid = 1;
        e.records[0].role = 0;
        e.records[0].velocity = Vec4{v, 0.0f, 0.0f, 0.0f};
        return e;
    }
};

TEST_F(PlayerSoundsTest, TheBroomLoopVolumeIsBoundedAndZeroForNonFiniteVelocities)
{
    struct Row
    {
        float x, y, z, volume;
    } rows[] = {{0, 0, 0, 0},   {0.01f, 0, 0, 0.04f}, {0.05f, 0, 0, 1.0f},  {3, 4, 0, 1.0f},
                {NAN, 0, 0, 0}, {0, INFINITY, 0, 0},  {0, 0, -INFINITY, 0}, {1e30f, 1e30f, 0, 0}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(::testing::Message() << r.x << "," << r.y << "," << r.z);
        EXPECT_NEAR(BroomLoopVolume(r.x, r.y, r.z), r.volume, 1e-6f);
    }
}

TEST_F(PlayerSoundsTest, TheBroomLoopWaitsTenEventsAfterTheListenedFlyerChanges)
{
    for (int i = 0; i < ChaserSounds::kQuietEvents; ++i)
        Router::Raise(Flyers(0.05f));
    EXPECT_FALSE(chaser.broomTurn.Playing());
    Router::Raise(Flyers(0.05f));
    EXPECT_TRUE(chaser.broomTurn.Playing());
    EXPECT_FLOAT_EQ(chaser.broomTurn.Fader().target, 1.0f);
    Router::Raise(Flyers(NAN));
    EXPECT_FLOAT_EQ(chaser.broomTurn.Fader().target, 0.0f);
    // Another listened flyer: silent again for ten events.
    Router::Raise(SelectedPlayerEvent{0, 0, 3});
    FlyerRenderStateEvent e = Flyers(0.05f);
    e.records[3] = e.records[0];
    Router::Raise(e);
    EXPECT_FLOAT_EQ(chaser.broomTurn.Fader().target, 0.0f);
    // A flyer that is not visible stops the loop.
    e.records[3].valid = 0;
    Router::Raise(e);
    EXPECT_FALSE(chaser.broomTurn.Playing());
}

TEST_F(PlayerSoundsTest, NoChaserSoundAfterTheMatchEndUntilPlayStarts)
{
    Router::Raise(DodgeEvent{});
    EXPECT_EQ(trace.Count("play ACDodge sound=60"), 1);
    Router::Raise(MatchEndEvent{});
    Router::Raise(DodgeEvent{});
    Router::Raise(MoveFailedEvent{nullptr, 0});
    EXPECT_EQ(trace.Count("play "), 1);
    Router::Raise(CutSceneFlagEvent{});
    Router::Raise(DodgeEvent{});
    EXPECT_EQ(trace.Count("play ACDodge sound=60"), 2);
    // Impacts take the first idle cue of the team's three, then cut the first.
    trace.lines.clear();
    const EventActor rider{0, 1};
    for (int i = 0; i < 4; ++i)
        Router::Raise(TackleEvent{&rider, 1});
    EXPECT_EQ(trace.Count("play Impact2 sound=67"), 4);
    EXPECT_EQ(trace.Count("stop Impact2"), 1);
}

TEST_F(PlayerSoundsTest, AnimationTriggersPlayTheSoundTheirNameSelects)
{
    AnimationSounds& anim = AnimationSounds::Get();
    const int chaserMap = audio.MapSlots().Slot(23)->mapId;
    anim.Trigger("CHASER_THROW", 0, true);
    EXPECT_EQ(trace.lines,
              (std::vector<std::string>{"play animSound sound=6 slot=23 map=" + std::to_string(chaserMap)}));
    EXPECT_EQ(anim.sounds[0].Slot(), audio.MapSlots().Slot(23));
    trace.lines.clear();
    for (const char* text : {"CHASER", "CHASER_", "CHASER_Throw", "NOSLOT_THROW", "CHASER_THROW"})
        anim.Trigger(text, 0, false);
    anim.Trigger("CHASER", 0, true);
    anim.Trigger("CHASER_Throw", 0, true);
    anim.Trigger("NOSLOT_THROW", 99, true);
    EXPECT_TRUE(trace.lines.empty());
    // Nine at once on a plain map: eight cues, one still playing the throw, so seven more play.
    for (int i = 0; i < 9; ++i)
        anim.Trigger("CHASER_BOOST", -1, true);
    EXPECT_EQ(trace.Count("play animSound sound=5"), 7);
    // A fourth emote cuts the oldest.
    trace.lines.clear();
    for (int i = 0; i < 4; ++i)
        anim.Trigger("EMOTE_EMOTE", 0, true);
    EXPECT_EQ(trace.Count("play animEmote sound=59 slot=11"), 4);
    EXPECT_EQ(trace.Count("stop animEmote"), 1);
    // A long name is cut at 127 characters, which leaves the tag whole.
    const std::string longText = "CHASER_THROW" + std::string(200, 'X');
    trace.lines.clear();
    anim.Trigger(longText.c_str(), 0, true);
    EXPECT_TRUE(trace.lines.empty()) << "THROWXXX... names no sound";
    // Through the router, as the trigger director sends it.
    Router::Raise(MatchEndEvent{});
    trace.lines.clear();
    Router::Raise(AnimAudioTriggerEvent{{"CHASER_CATCH", 0, 1}});
    EXPECT_EQ(trace.Count("play animSound sound=7"), 1);
    EXPECT_EQ(AnimationSoundId("FORTH"), 88);
    EXPECT_EQ(AnimationSoundId("SPKCC3"), 126);
    EXPECT_EQ(AnimationSoundId("throw"), -1);
}

} // namespace
