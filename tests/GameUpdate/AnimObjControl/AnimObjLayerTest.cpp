/*
 * Exercises a bank of animation channels that draw on one shared pool of sub-layers, each tied to
 * a layer of the animation library. A play or cross-fade takes a sub-layer; a stop, an ended
 * animation or a finished cross-fade gives one back, which the tests follow through FreeCount.
 * Time moves in a fixed order: object.Update advances the library and raises end calls, then
 * bank.Update moves fades and states on. The states seen are 1 idle, 2 started, 3 cross-fading and
 * 4 playing. In channelLog the second number tells what was reported: 0 a start, 1 a finished
 * cross-fade, 2 a fade-in, 3 a fade-out.
 */
#include "ObjectSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class AnimObjLayerTest : public ObjectTest
{
protected:
    // Makes n channels and a pool of n * k sub-layers, and points each channel's reports at
    // channelLog. A failed ASSERT_TRUE leaves only this helper, not the test that called it.
    void Make(std::uint32_t n, std::uint32_t k)
    {
        ASSERT_TRUE(bank.Create(&object, n, k, &heap));
        for (std::uint32_t i = 0; i < n; ++i)
            bank.channels[i].notify = &channelLog;
    }
    AnimObjCh& Ch(int i) { return bank.channels[i]; }
    // Walks the pool's free list. After Make(1, 2) it gives 2, and each sub-layer held by a
    // channel lowers it by one.
    std::uint32_t FreeCount() const
    {
        std::uint32_t n = 0;
        for (const AnimObjSubLayer* s = bank.pool->freeFirst; s; s = s->next)
            ++n;
        return n;
    }
    // A sub-layer stores a handle; the control's state turns it into the library layer, whose
    // mode, weight and position the tests read.
    CIAnimLayer* LibLayer(const AnimObjSubLayer* s) const { return control->state.Layer(s->layer); }
    // Steps the library by ms, then the bank.
    void Step(float ms)
    {
        // The library takes seconds and the bank milliseconds. The library goes first, so the bank
        // already sees an animation that ended in this step.
        object.Update(false, ms / 1000.0f);
        bank.Update(ms);
    }
};

TEST_F(AnimObjLayerTest, CreateMakesNamedLibraryLayersOnceAndDestroyTakesThemAll)
{
    Make(2, 3);
    EXPECT_EQ(bank.channelCount, 2u);
    EXPECT_EQ(bank.pool->count, 6u);
    EXPECT_EQ(FreeCount(), 6u);
    int layers = 0;
    for (CIAnimLayer* l = control->state.first; l; l = l->next, ++layers)
    {
        // The numbering runs on across the channels: two channels of three sub-layers give
        // TELayer0 to TELayer5.
        EXPECT_EQ(std::string(l->name.Get()), "TELayer" + std::to_string(layers));
        ASSERT_EQ(l->m_apAnimChannels.count, 1u);
        EXPECT_STREQ(l->m_apAnimChannels[0]->name.Get(), "Channel");
    }
    EXPECT_EQ(layers, 6);
    for (const auto& a : heap.allocs)
        EXPECT_EQ(a.file, "GameUpdate\\AnimObjControl\\AnimationObjectControl");
    EXPECT_EQ(Ch(1).index, 1);
    EXPECT_EQ(Ch(1).state, 1);
    EXPECT_EQ(Ch(1).blendMode, 1);
    EXPECT_FLOAT_EQ(Ch(1).weight, 1.0f);

    // Destroy has to remove the library layers as well as the bank's own blocks, since the control
    // lives on without the bank.
    bank.Destroy();
    EXPECT_EQ(control->state.first, nullptr);
    EXPECT_EQ(heap.Live(), 0u);
    EXPECT_FALSE(bank.IsCreated());

    // More layers than a control can hold: nothing is made or kept.
    EXPECT_FALSE(bank.Create(&object, 13, 10, &heap));
    EXPECT_EQ(control->state.first, nullptr);
    EXPECT_EQ(heap.Live(), 0u);
    // With every allocation failing, Create has to report false and leave nothing behind.
    heap.failAll = true;
    EXPECT_FALSE(bank.Create(&object, 1, 1, &heap));
    EXPECT_EQ(heap.Live(), 0u);
}

TEST_F(AnimObjLayerTest, APlayStartsPlaysEndsAndTheChannelGoesIdle)
{
    Make(1, 2);
    // A null animation handle makes this listener hear the end of any animation, while a set
    // handle limits a listener to that one.
    Ch(0).SetEndListener(0, &channelLog, 0, kAnimNullHandle);
    Ch(0).SetEndListener(1, &channelLog, 1, Anim("Run")); // only for Run: not called
    Ch(0).Play(false, bank.pool, Anim("Walk"), 1.0f, 0, 0.0f, nullptr);
    // Play alone gives state 2. The next bank update moves it to 4, and by then the start report
    // "0 0" is in the log.
    EXPECT_EQ(Ch(0).state, 2);
    EXPECT_EQ(Ch(0).subLayerCount, 1u);
    EXPECT_EQ(Ch(0).current->headAnim, Anim("Walk"));
    Step(10.0f);
    EXPECT_EQ(Ch(0).state, 4);
    EXPECT_EQ(channelLog.Take(), "0 0");
    // Walk lasts one second and 10 ms of it have gone, so 1.1 seconds run past its end. The end
    // call comes from the library update, before the bank has been stepped.
    object.Update(false, 1.1f);
    EXPECT_EQ(channelLog.Take(), "end 0 0 1") << "one call, from the listener of every animation";
    bank.Update(10.0f);
    // The bank's own update is what frees the ended sub-layer and makes the channel idle.
    EXPECT_EQ(Ch(0).state, 1);
    EXPECT_EQ(Ch(0).first, nullptr);
    EXPECT_EQ(FreeCount(), 2u);
    EXPECT_EQ(channelLog.Take(), "");

    // Appending to an idle channel is a plain play; to a playing one it queues.
    Ch(0).Play(true, bank.pool, Anim("Walk"), 1.0f, 0, 0.0f, nullptr);
    EXPECT_EQ(Ch(0).subLayerCount, 1u);
    Ch(0).Play(true, bank.pool, Anim("Run"), 1.0f, 0, 0.0f, nullptr);
    EXPECT_EQ(Ch(0).subLayerCount, 1u);
    // An appended animation joins the queue of the current sub-layer, so the queue grows to 2 and
    // no further sub-layer is taken.
    EXPECT_EQ(Ch(0).current->queueLength, 2u);
    Ch(0).Play(false, bank.pool, Anim("Run"), 1.0f, 0, 0.0f, nullptr);
    // A play without append throws the queue away: one sub-layer remains, holding only Run, and
    // the other of the two is free.
    EXPECT_EQ(Ch(0).current->queueLength, 1u);
    EXPECT_EQ(FreeCount(), 1u);
}

TEST_F(AnimObjLayerTest, ACrossFadeFromIdleRisesOverTheBlendTime)
{
    Make(1, 3);
    Ch(0).CrossFade(bank.pool, Anim("Walk"), 1.0f, AnimEntry::kLoop, 100.0f, 0.0f, nullptr);
    EXPECT_EQ(Ch(0).state, 3);
    ASSERT_NE(Ch(0).current, nullptr);
    // From idle the weight starts at 0 and rises by 1/100 for each millisecond: 0.5 after 50 ms
    // with 50 ms left, and full after 100 ms.
    EXPECT_EQ(Ch(0).current->weight, 0.0f);
    EXPECT_EQ(LibLayer(Ch(0).current)->mode, 2u) << "fading in by weight over a replace channel";
    Step(50.0f);
    EXPECT_NEAR(Ch(0).current->weight, 0.5f, 1e-6);
    EXPECT_NEAR(LibLayer(Ch(0).current)->weight, 0.5f, 1e-6);
    EXPECT_EQ(Ch(0).crossFadeLeft, 50);
    Step(50.0f);
    EXPECT_EQ(Ch(0).state, 4);
    // At full weight the library layer goes from blending by weight (2) back to the channel's
    // replace mode (1).
    EXPECT_EQ(LibLayer(Ch(0).current)->mode, 1u);
    EXPECT_EQ(channelLog.Take(), "0 1");

    // Into a second animation: the first goes once the second is full.
    Ch(0).CrossFade(bank.pool, Anim("Run"), 1.0f, AnimEntry::kLoop, 100.0f, 0.0f, nullptr);
    EXPECT_EQ(Ch(0).subLayerCount, 2u);
    EXPECT_EQ(Ch(0).first->blend, 0) << "kept at its weight under a replace channel";
    Step(50.0f);
    // Halfway through, both sub-layers are still needed. At 100 ms Run is full and Walk's
    // sub-layer is released.
    EXPECT_EQ(Ch(0).subLayerCount, 2u);
    Step(50.0f);
    EXPECT_EQ(Ch(0).subLayerCount, 1u);
    EXPECT_EQ(Ch(0).first->headAnim, Anim("Run"));
    EXPECT_EQ(channelLog.Take(), "0 1");
}

TEST_F(AnimObjLayerTest, AFullPoolReclaimsTheLightestAndOfEqualWeightsTheOldest)
{
    // Two sub-layers in all, so a third animation has to take one that the channel already uses.
    Make(1, 2);
    Ch(0).Play(false, bank.pool, Anim("Walk"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    Ch(0).CrossFade(bank.pool, Anim("Run"), 1.0f, AnimEntry::kLoop, 100.0f, 0.0f, nullptr);
    Step(50.0f);
    ASSERT_EQ(FreeCount(), 0u);
    // Walk at 1.0, Run at 0.5: Run is reclaimed for Beat.
    Ch(0).CrossFade(bank.pool, Anim("Beat"), 1.0f, 0, 100.0f, 0.0f, nullptr);
    // The count stays at two, because the sub-layer taken from Run now plays Beat. The list runs
    // from oldest to newest, so Walk is still first and Beat is current.
    ASSERT_EQ(Ch(0).subLayerCount, 2u);
    EXPECT_EQ(Ch(0).first->headAnim, Anim("Walk"));
    EXPECT_EQ(Ch(0).current->headAnim, Anim("Beat"));

    // Beat reaches 0.5 after 50 of its 100 ms. Giving Walk the same weight makes a tie, which age
    // has to settle.
    Step(50.0f);
    Ch(0).first->weight = 0.5f; // equal to Beat's
    Ch(0).CrossFade(bank.pool, Anim("Run"), 1.0f, 0, 100.0f, 0.0f, nullptr);
    EXPECT_EQ(Ch(0).first->headAnim, Anim("Beat")) << "the older of two equal weights went";
    EXPECT_EQ(Ch(0).current->headAnim, Anim("Run"));
}

TEST_F(AnimObjLayerTest, WithNoSubLayerToHaveAPlayMarksStartedAndTheNextStepIdles)
{
    Make(2, 1);
    Ch(0).Play(false, bank.pool, Anim("Walk"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    Ch(0).CrossFade(bank.pool, Anim("Run"), 1.0f, AnimEntry::kLoop, 100.0f, 0.0f, nullptr);
    ASSERT_EQ(FreeCount(), 0u) << "channel 0 holds the whole pool";
    // Channel 1 holds no sub-layer that it could reclaim, and it does not take one from channel 0.
    Ch(1).CrossFade(bank.pool, Anim("Run"), 1.0f, 0, 100.0f, 0.0f, nullptr);
    EXPECT_EQ(Ch(1).state, 1) << "a cross-fade with nothing to take does nothing";
    Ch(1).Play(false, bank.pool, Anim("Run"), 1.0f, 0, 0.0f, nullptr);
    // A plain play sets state 2 even when it gets no sub-layer. The next bank update finds the
    // channel empty and returns it to idle without a report.
    EXPECT_EQ(Ch(1).state, 2);
    EXPECT_EQ(Ch(1).first, nullptr);
    Step(10.0f);
    EXPECT_EQ(Ch(1).state, 1);
    EXPECT_EQ(channelLog.Take(), "") << "channel 0 was cross-fading; channel 1 had nothing to start";
}

TEST_F(AnimObjLayerTest, LibraryLayersFollowChannelOrderThenAge)
{
    Make(3, 2);
    // The channels start in the order 2, 0, 1, so positions handed out by time of play would fail
    // the check below. Within channel 0, Walk is older than Run and has to lie before it.
    Ch(2).Play(false, bank.pool, Anim("Walk"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    Ch(0).Play(false, bank.pool, Anim("Walk"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    Ch(0).CrossFade(bank.pool, Anim("Run"), 1.0f, AnimEntry::kLoop, 100.0f, 0.0f, nullptr);
    Ch(1).Play(false, bank.pool, Anim("Beat"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    const std::uint32_t order[] = {LibLayer(Ch(0).first)->position, LibLayer(Ch(0).current)->position,
                                   LibLayer(Ch(1).first)->position, LibLayer(Ch(2).first)->position};
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(order[i], order[i + 1]) << i;

    // The first sub-layer gets the channel's mode, later ones blend by weight over it.
    Ch(0).SetBlendMode(1);
    EXPECT_EQ(LibLayer(Ch(0).first)->mode, 1u);
    EXPECT_EQ(LibLayer(Ch(0).current)->mode, 2u);
    // Replace mode 1 becomes 2 on later sub-layers, but mode 4 reaches them unchanged.
    Ch(0).SetBlendMode(4);
    EXPECT_EQ(LibLayer(Ch(0).current)->mode, 4u);

    bank.StopAll();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ch(i).state, 1);
    EXPECT_EQ(FreeCount(), 6u);
}

TEST_F(AnimObjLayerTest, FadesReportAndZeroTimesFinishAtOnce)
{
    Make(2, 2);
    Ch(0).Play(false, bank.pool, Anim("Walk"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    Step(10.0f);
    // Empties the log of the start report, so the checks below see only the fades.
    channelLog.Take();
    Ch(0).weight = 0.0f;
    // The channel blends by weight (2) while it fades in and replaces (1) again once it is full.
    // The library layer follows the channel's weight, which is 0.5 after 50 of 100 ms.
    bank.FadeIn(0, 100.0f);
    EXPECT_EQ(Ch(0).blendMode, 2);
    EXPECT_EQ(LibLayer(Ch(0).first)->mode, 2u);
    Step(50.0f);
    EXPECT_NEAR(LibLayer(Ch(0).first)->weight, 0.5f, 1e-6);
    Step(50.0f);
    EXPECT_EQ(Ch(0).fade, 0);
    EXPECT_EQ(Ch(0).blendMode, 1);
    EXPECT_EQ(channelLog.Take(), "0 2");
    bank.FadeOut(0, 100.0f);
    Step(100.0f);
    EXPECT_EQ(Ch(0).weight, 0.0f);
    EXPECT_EQ(channelLog.Take(), "0 3");

    // No time to fade or blend over: the end weights at once, no infinite rate.
    bank.FadeIn(0, 0.0f);
    // Dividing by a fade time of 0 would give an infinite rate, so the end weight is set inside
    // the call, before any step.
    EXPECT_EQ(Ch(0).weight, 1.0f);
    Ch(0).CrossFade(bank.pool, Anim("Run"), 1.0f, AnimEntry::kLoop, 0.0f, 0.0f, nullptr);
    EXPECT_EQ(Ch(0).subLayerCount, 1u) << "the older sub-layer went at once";
    EXPECT_EQ(Ch(0).current->weight, 1.0f);
    Step(0.0f);
    EXPECT_EQ(Ch(0).state, 4);
    EXPECT_EQ(LibLayer(Ch(0).current)->mode, 1u);
    // Take joins several reports with a bar in the order they came: the fade-in first, then the
    // cross-fade.
    EXPECT_EQ(channelLog.Take(), "0 2|0 1");
    EXPECT_TRUE(std::isfinite(Ch(0).crossFadeRate));
    EXPECT_TRUE(std::isfinite(LibLayer(Ch(0).current)->weight));
    // A negative time counts as no time at all. A rate worked out from -5 would move the weight
    // the wrong way.
    bank.FadeOut(0, -5.0f);
    Step(0.0f);
    EXPECT_EQ(Ch(0).weight, 0.0f);
    EXPECT_EQ(channelLog.Take(), "0 3");
}

TEST_F(AnimObjLayerTest, PauseResumeSpeedAndMoveTimeReachTheSubLayers)
{
    Make(1, 2);
    Ch(0).Play(false, bank.pool, Anim("Run"), 1.0f, AnimEntry::kLoop, 0.0f, nullptr);
    const std::uint32_t ch = Ch(0).current->channel;
    Step(100.0f);
    // Run plays 30 frames a second, so 100 ms are 3 frames. At speed 2 the same 100 ms add 6,
    // which gives the 9 checked further down.
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 3.0f);
    Ch(0).Pause();
    Step(100.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 3.0f);
    Ch(0).Resume();
    Ch(0).SetSpeed(2.0f);
    Step(100.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 9.0f);
    // MoveTime takes milliseconds and stops at the ends of the animation, even a looping one: 1000
    // ms back from frame 9 gives 0, and 10000 ms on from frame 3 gives 60, the end of Run.
    Ch(0).MoveTime(-1000.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 0.0f);
    Ch(0).MoveTime(100.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 3.0f);
    Ch(0).MoveTime(10000.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 60.0f);

    AABox box;
    Ch(0).GetBounds(box);
    EXPECT_FLOAT_EQ(box.min.x, -1.0f);
    // With nothing playing, GetBounds falls back to the small default box that starts at -0.01.
    Ch(0).Stop(bank.pool);
    Ch(0).GetBounds(box);
    EXPECT_FLOAT_EQ(box.min.x, -0.01f);
}

TEST_F(AnimObjLayerTest, IndicesOutsideTheBankAndListenerSlotsDoNothing)
{
    Make(2, 1);
    EXPECT_EQ(bank.Channel(-1), nullptr);
    EXPECT_EQ(bank.Channel(2), nullptr);
    EXPECT_EQ(bank.Channel(1), &Ch(1));
    // The bank has channels 0 and 1, so 2 is the first index past the end.
    bank.FadeIn(2, 100.0f);
    bank.FadeOut(-1, 100.0f);
    bank.CrossFadeByIndex(7, Anim("Walk"), 0, 1.0f, 100.0f, 0.0f, nullptr);
    // Both sub-layers are still free, which shows that the cross-fade on index 7 took nothing from
    // the pool.
    EXPECT_EQ(FreeCount(), 2u);
    bank.CrossFadeByIndex(1, Anim("Walk"), 0, 1.0f, 100.0f, 0.0f, nullptr);
    EXPECT_EQ(Ch(1).state, 3);
    // These slots lie just outside the range on either side, and neither call may write into the
    // listeners array.
    for (std::int32_t slot : {-1, 8})
        Ch(0).SetEndListener(slot, &channelLog, 0, 0);
    for (const AnimObjChListenerSlot& s : Ch(0).listeners)
        EXPECT_EQ(s.listener, nullptr);
}

} // namespace
