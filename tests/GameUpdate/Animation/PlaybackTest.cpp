/*
 * Drives small controls through fixed update steps and checks what playback leaves behind: channel
 * times, node poses, layer blends and the order of triggers and end callbacks. A typical test
 * binds a set of ramps, makes a layer and then a channel in it, queues entries and calls Update. A
 * ramp's x equals the frames played, so a pose also tells the time. Triggers and callbacks meet in
 * the fixture's one log, and Take empties it, so a reading covers just the events since the last
 * one. The number after "callback" in the expected strings follows the channel's index in its
 * layer.
 */
#include "PlaybackSupport.h"

#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <optional>

namespace
{

// Returns a copy of the animation with one more trigger list, so calls can nest inside SetOf. The
// times are seconds from the animation's start: 0.5 on a 30-frame ramp falls due at frame 15.
AnimDesc WithTriggers(AnimDesc a, const char* list, std::vector<float> times,
                      std::optional<std::string> node = std::nullopt)
{
    a.triggers.push_back({std::move(node), std::string(list), std::move(times)});
    return a;
}

// Walk lasts 1 s, eight ticks of 0.125 s. A step's end counts differently for the two kinds of
// event: the trigger at 0.5 s fires in the fourth tick, which ends exactly there, while the end at
// 1.0 s is reached by the eighth tick and reported by the ninth.
TEST_F(PlaybackTest, OneChannelSlicesAtTheTriggerAndFinishesAfterAnEndOnTheStepBoundary)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({WithTriggers(Ramp("Walk", 0, 30), "FOOT", {0.5f})}));
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Walk");
    EXPECT_EQ(Time(c, ch), 0.0f) << "an entry alone in its queue starts at its first frame at once";
    std::vector<std::string> perTick;
    for (int k = 0; k < 10; ++k)
    {
        c.Update(0.125f);
        perTick.push_back(log.Take());
        // From the ninth tick on the entry has finished and the queue is empty, so there is no
        // running time to compare.
        if (k < 8)
        {
            // A tick is 0.125 * 30 = 3.75 frames. Both numbers have exact binary forms, so the
            // sums can be compared without a tolerance.
            EXPECT_EQ(Time(c, ch), 3.75f * static_cast<float>(k + 1)) << "tick " << k;
            EXPECT_EQ(Trans(c, 1).x, 3.75f * static_cast<float>(k + 1));
        }
    }
    const std::vector<std::string> expected = {"", "", "", "trigger FOOT user=-1", "",
                                               "", "", "", "callback 0 1",         ""};
    EXPECT_EQ(perTick, expected);
    EXPECT_EQ(Count(c, ch), 0u);
    EXPECT_EQ(Trans(c, 1).x, 30.0f) << "an empty channel leaves the pose as it was";
}

TEST_F(PlaybackTest, StepsOfSeveralEventsRunThemInTimeOrderAndTiesShareOneSlice)
{
    TestControl& c = NewControl();
    // A ends at 7/30 s and B behind it half a second later; triggers at 0.1 s and 0.5 s.
    Bind(c, SetOf({WithTriggers(Ramp("A", 0, 7), "TA", {0.1f}), Ramp("B", 0, 15),
                   WithTriggers(Ramp("C", 0, 30), "TC", {0.5f})}));
    const std::uint32_t l = Layer(c, "Base");
    const std::uint32_t ch0 = Channel(c, l, "0");
    const std::uint32_t ch1 = Channel(c, l, "1");
    Play(c, ch0, "A");
    Play(c, ch0, "B");
    Play(c, ch1, "C");
    c.Update(1.0f);
    // A ends strictly inside the step (7/30 s), B behind it starts at once and ends at 7/30+0.5;
    // C's trigger at 0.5 s comes between; C ends at 1.0 s, the step's end, so it finishes in the
    // next update.
    EXPECT_EQ(log.Take(), "trigger TA user=-1|callback 0 1|trigger TC user=-1|callback 0 1");
    // C already stands on its last frame but keeps its place in the queue until the next update
    // reports its end.
    EXPECT_EQ(Count(c, ch1), 1u);
    EXPECT_EQ(Time(c, ch1), 30.0f);
    c.Update(0.25f);
    EXPECT_EQ(log.Take(), "callback 1 1");
    EXPECT_EQ(Count(c, ch1), 0u);
}

// A lasts 15 / 30 = 0.5 s, the very time of its trigger. The trigger must still fire although its
// entry finishes at that instant, and it comes before the callback.
TEST_F(PlaybackTest, AnEndAndATriggerAtTheSameInstantShareTheSlice)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({WithTriggers(Ramp("A", 0, 15), "AT_END", {0.5f}), Ramp("Next", 0, 30)}));
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "A");
    Play(c, ch, "Next");
    c.Update(0.75f);
    EXPECT_EQ(log.Take(), "trigger AT_END user=-1|callback 0 1");
    // Next started at 0.5 s exactly: a quarter second in.
    EXPECT_EQ(Time(c, ch), 7.5f);
}

// Both entries last 3 / 30 = 0.1 s, so two ends fall at one instant inside the step. Channel 0
// runs empty when A finishes, and B's end on channel 1 must still be reported by the same update.
TEST_F(PlaybackTest, AQueueEmptyingLeavesTheLayersOtherEndsForTheNextSlice)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Ramp("A", 0, 3), Ramp("B", 0, 3)}));
    const std::uint32_t l = Layer(c, "Base");
    const std::uint32_t ch0 = Channel(c, l, "0");
    const std::uint32_t ch1 = Channel(c, l, "1");
    Play(c, ch0, "A");
    Play(c, ch1, "B");
    c.Update(0.5f);
    EXPECT_EQ(log.Take(), "callback 0 1|callback 1 1");
    EXPECT_EQ(Count(c, ch0), 0u);
    EXPECT_EQ(Count(c, ch1), 0u);
}

// Spin and Other last 0.5 s, four ticks, and an end on a tick's edge is reported by the tick after
// it, hence index 4. That tick also plays the first 0.125 s of the next lap or entry, so the
// second end shows at index 8.
TEST_F(PlaybackTest, LoopsHoldsAndResumes)
{
    struct Case
    {
        const char* what;
        std::uint32_t flags;
        bool queueSecond;
        std::vector<std::string> ticks; // events of each 0.125 s tick
    };
    const Case cases[] = {
        {"a loop alone restarts on every lap",
         AnimEntry::kLoop,
         false,
         {"", "", "", "", "callback 0 1", "", "", "", "callback 0 1"}},
        {"a loop with a second entry queued finishes",
         AnimEntry::kLoop,
         true,
         {"", "", "", "", "callback 0 1", "", "", "", "callback 0 1"}},
        {"a held entry calls back once",
         AnimEntry::kHold,
         false,
         {"", "", "", "", "callback 0 1", "", "", "", ""}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        TestControl& c = NewControl();
        Bind(c, SetOf({Ramp("Spin", 0, 15), Ramp("Other", 0, 15)}));
        const std::uint32_t ch = Channel(c, Layer(c, "Base"));
        Play(c, ch, "Spin", k.flags);
        if (k.queueSecond)
            Play(c, ch, "Other");
        std::vector<std::string> got;
        for (std::size_t t = 0; t < k.ticks.size(); ++t)
        {
            c.Update(0.125f);
            got.push_back(log.Take());
        }
        EXPECT_EQ(got, k.ticks);
        // The two loop cases log the same strings, so the count has to tell them apart. A loop
        // alone keeps its entry (1); a loop with a successor gives way, and the successor ends as
        // well (0). A held entry also stays queued (1).
        EXPECT_EQ(Count(c, ch), k.queueSecond ? 0u : 1u) << "the loop finished and the next entry played";
        if (k.flags & AnimEntry::kHold)
        {
            EXPECT_EQ(Time(c, ch), 15.0f);
            EXPECT_TRUE(c.ResumeChannel(ch));
            c.Update(0.125f);
            EXPECT_EQ(log.Take(), "callback 0 1") << "resumed, it ends again at once and holds again";
            EXPECT_EQ(Count(c, ch), 1u);
            c.Update(0.125f);
            EXPECT_EQ(log.Take(), "");
        }
        // Destroys this case's control, so c must not be used past this point.
        controls.clear();
    }
}

// Three channels of one layer take the edge cases of reaching an end: an entry that does not move,
// one that starts where it ends and one with no length. The last could restart without limit
// inside a single step, so one callback per update is the rule to keep.
TEST_F(PlaybackTest, ZeroSpeedReverseAndZeroLengthLoops)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({WithTriggers(Ramp("Walk", 0, 30), "STEP", {0.1f}), Ramp("Still", 5, 5)}));
    const std::uint32_t l = Layer(c, "Base");
    const std::uint32_t ch0 = Channel(c, l, "0");
    const std::uint32_t ch1 = Channel(c, l, "1");
    const std::uint32_t ch2 = Channel(c, l, "2");
    Play(c, ch0, "Walk", 0, 0.0f);
    // This is the same ramp as on channel 0, with its trigger. It starts at the last frame and so
    // never passes 0.1 s, which is why the log below holds no STEP.
    Play(c, ch1, "Walk", AnimEntry::kReverse, -1.0f);
    Play(c, ch2, "Still", AnimEntry::kLoop);
    float toEnd = 0.0f;
    // The second argument receives the time left to the end; null is passed for the values not
    // wanted.
    c.state.Channel(ch0)->GetStatus(nullptr, &toEnd, nullptr, nullptr, nullptr);
    EXPECT_EQ(toEnd, FLT_MAX) << "speed 0 never reaches its end";
    c.Update(0.125f);
    // Speed -1 reversed plays forward from the last frame: it ends at once.
    EXPECT_EQ(log.Take(), "callback 1 1|callback 2 1");
    for (int k = 0; k < 3; ++k)
    {
        c.Update(0.125f);
        EXPECT_EQ(log.Take(), "callback 2 1") << "a zero-length loop calls back once per update";
    }
    EXPECT_EQ(Time(c, ch0), 0.0f) << "speed 0 stays, and its trigger never falls due";
    EXPECT_EQ(Count(c, ch2), 1u);
}

// Two entries are queued and one flush drops both. The update after it would carry Walk from 0.5 s
// to 1.5 s, past LATE at 0.9 s and the end at 1.0 s, so an entry or trigger left behind would show
// in the log.
TEST_F(PlaybackTest, FlushingCallsNoCallbackAndLeavesThePose)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({WithTriggers(Ramp("Walk", 0, 30), "LATE", {0.9f})}));
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Walk");
    Play(c, ch, "Walk");
    c.Update(0.5f);
    EXPECT_TRUE(c.FlushChannel(ch));
    EXPECT_FALSE(c.FlushChannel(ch)) << "nothing left to flush";
    c.Update(1.0f);
    EXPECT_EQ(log.Take(), "") << "no callback, and the flushed entry's trigger is gone";
    EXPECT_EQ(Trans(c, 1).x, 15.0f);
    // FLT_MAX is the answer when no trigger is pending.
    EXPECT_EQ(c.triggerManager.NextTriggerTime(), FLT_MAX);
}

// Bad handles are tried from both sides: first wrong animations on a good channel, then a good
// animation and the other channel calls on wrong channels. That way a refusal can be traced to the
// one handle that is wrong.
TEST_F(PlaybackTest, StaleAndForeignHandlesDoNothing)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Ramp("A", 0, 30)}));
    Bind(c, SetOf({Ramp("B", 0, 30)}));
    Bind(c, SetOf({Ramp("C", 0, 30)}));
    const std::uint32_t l0 = Layer(c, "L0");
    const std::uint32_t l1 = Layer(c, "L1");
    const std::uint32_t ch = Channel(c, l0);
    const std::uint32_t old = Channel(c, l1);
    // The handle in old was valid when it was made; destroying its layer turns it stale for the
    // loop below.
    ASSERT_TRUE(c.state.DestroyLayer(c.triggerManager, &c, Handle_LayerIndex(l1), false));
    const std::uint32_t handles[] = {
        AnimHandle_Make(126, 0), // a set index past the three slots
        AnimHandle_Make(0, 500), // an animation past the set
        AnimHandle_Make(127, 0), // none
    };
    for (std::uint32_t h : handles)
    {
        c.PlayAnim(ch, h, 0, 1.0f, &LogCallback, &log, nullptr);
        EXPECT_EQ(Count(c, ch), 0u);
    }
    const std::uint32_t a = c.FindAnim("A");
    for (std::uint32_t channel : {old, ChannelHandle_Make(0, 9), ChannelHandle_Make(90, 0), kAnimNullHandle})
    {
        c.PlayAnim(channel, a, 0, 1.0f, &LogCallback, &log, nullptr);
        EXPECT_FALSE(c.FlushChannel(channel));
        EXPECT_FALSE(c.ResumeChannel(channel));
        c.SetChannelTime(channel, 3.0f, true);
        c.OnLayerWeightChanged(channel);
    }
    c.SetChannelTime(ch, 3.0f, true); // an empty queue
    c.Update(1.0f);
    EXPECT_EQ(log.Take(), "");
    EXPECT_EQ(c.state.m_apLayers.count, 1u);
}

// Gone moves node 2 and Stays moves node 1, so the masks show which entry is the head. When set 0
// goes in the middle of play, Stays must start as any new head does and take over nothing from
// Gone, neither its time of 15 nor its masks.
TEST_F(PlaybackTest, RemovingASetStartsTheHeadThatMovesUp)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Ramp("Gone", 0, 30, 2)}));
    Bind(c, SetOf({WithTriggers(Ramp("Stays", 10, 40), "STAYS", {0.5f})}));
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Gone");
    Play(c, ch, "Stays");
    c.Update(0.5f);
    EXPECT_EQ(Time(c, ch), 15.0f);
    c.UnbindAnimSet(0, false);
    ASSERT_EQ(Count(c, ch), 1u);
    EXPECT_EQ(Time(c, ch), 10.0f) << "the new head starts at its own first frame";
    EXPECT_TRUE(c.state.masks.sets[kMaskTranslation]->Test(1));
    EXPECT_FALSE(c.state.masks.sets[kMaskTranslation]->Test(2)) << "with its own masks";
    // The trigger's 0.5 s counts from the start of Stays, not from frame 0: this update takes it
    // from frame 10 to frame 25 and fires at the step's end.
    c.Update(0.5f);
    EXPECT_EQ(log.Take(), "trigger STAYS user=-1") << "and its own triggers";
}

TEST_F(PlaybackTest, EndCallbacksAndTriggerHandlersMayReenterTheControl)
{
    TestControl& c = NewControl();
    Bind(c, SetOf({Ramp("A", 0, 6), Ramp("B", 0, 30),
                   WithTriggers(Ramp("T", 0, 30), "HIT", {0.1f, 0.2f, 0.3f})}));
    const std::uint32_t l = Layer(c, "Base");
    const std::uint32_t ch = Channel(c, l, "0");
    const std::uint32_t tch = Channel(c, l, "1");
    // The callback queues on its own channel, twice, growing the queue under the update.
    int plays = 0;
    // Runs inside Update while an ended entry is being reported. The counter stops the queueing
    // after two rounds; without it A would queue itself again at each end.
    log.onCallback = [&](std::uint32_t)
    {
        if (plays++ < 2)
        {
            Play(c, ch, "A");
            Play(c, ch, "B");
        }
    };
    // The first trigger's subscriber flushes the firing channel: the later ones never fire.
    log.onTrigger = [&](const char*) { c.FlushChannel(tch); };
    Play(c, ch, "A");
    Play(c, tch, "T");
    c.Update(0.5f);
    EXPECT_EQ(log.Take(), "trigger HIT user=-1|callback 0 1|callback 0 1");
    EXPECT_EQ(Count(c, tch), 0u);
    // A ends at 0.2 s and its callback queues A and B behind it; the new A ends at 0.4 s and
    // queues again: B plays, A and B wait.
    EXPECT_EQ(Count(c, ch), 3u);
    // This step covers 0.5 s to 3.5 s. B, started at 0.4 s, ends at 1.4 s, A at 1.6 s and the last
    // B at 2.6 s; the counter is used up, so these three callbacks add nothing.
    c.Update(3.0f);
    EXPECT_EQ(log.Take(), "callback 0 1|callback 0 1|callback 0 1");
    // With both queues empty, no event is left that could run the two lambdas. They stay in the
    // fixture's log but refer to locals of this test.
    EXPECT_EQ(Count(c, ch), 0u);
}

// A mode 1 layer playing Walk lies under a mode 2 layer of weight 0.25. The expected values are
// lower + (upper - lower) * weight: at 0.125 s x is 3.75 + (8 - 3.75) * 0.25 = 4.8125, and y and z
// are 8 * 0.25 = 2.
TEST_F(PlaybackTest, LayersBlendByModeAndWeight)
{
    TestControl& c = NewControl();
    AnimDesc hold = Ramp("Hold", 0, 30);
    // A single key replaces the ramp, so node 1 is held at (8, 8, 8) for the whole animation.
    hold.groups[1].tracks = {AnimTrack(1, {{0, {8, 8, 8}}})};
    AnimDesc turn;
    turn.name = "Turn";
    turn.lastFrame = 30;
    // Group 0 carries rotation, where Ramp fills group 1 with translation.
    turn.groups[0].codec = kAnimCodecNoCompress3;
    turn.groups[0].tracks = {AnimTrack(2, {{0, {0.5f, 0, 0}}})};
    Bind(c, SetOf({Ramp("Walk", 0, 30), hold, turn}));
    const std::uint32_t base = Layer(c, "Base");
    const std::uint32_t top = Layer(c, "Top", 2, 0.25f);
    const std::uint32_t bch = Channel(c, base);
    const std::uint32_t tch = Channel(c, top);
    Play(c, bch, "Walk");
    Play(c, tch, "Hold");
    const std::uint32_t tch2 = Channel(c, top, "2");
    Play(c, tch2, "Turn");
    // A value the blend must not start from: a quarter of the way from 0.2 to 0.5 would give
    // 0.275, while from no rotation it gives 0.125.
    c.GetNode(2)->SetRotation(Vec3{0.2f, 0.0f, 0.0f, 0.0f});
    c.Update(0.125f);
    EXPECT_EQ(Trans(c, 1).x, 4.8125f);
    EXPECT_EQ(Trans(c, 1).y, 2.0f);
    EXPECT_EQ(Trans(c, 1).z, 2.0f);
    // Node 2 only the upper, moded layer animates: it blends from its bind rotation (none stored).
    Vec3 r;
    c.GetNode(2)->GetRotation(r);
    EXPECT_NEAR(r.x, 0.125f, 1e-6f);
    EXPECT_TRUE(c.state.flags & 1u);
    struct Step
    {
        float weight;
        float x, y;
    };
    for (const Step& s : {Step{0.0f, 7.5f, 0.0f}, Step{1.0f, 8.0f, 8.0f}})
    {
        // The weight is a plain field, so the control is told of the change by the call that
        // follows. Walk is at 7.5 and then 11.25 in these two updates: weight 0 shows it bare, and
        // weight 1 replaces it with Hold's 8.
        c.state.Layer(top)->weight = s.weight;
        c.OnLayerWeightChanged(top);
        c.Update(0.125f);
        EXPECT_EQ(Trans(c, 1).x, s.x) << "weight " << s.weight;
        EXPECT_EQ(Trans(c, 1).y, s.y);
    }
    // Mode 8 without node weights blends with w = 0: the lower layer stays.
    c.state.Layer(top)->mode = 8;
    // The layer's weight is still 1 from the loop, so it is mode 8 that lets Walk show through at
    // 4 * 3.75 = 15.
    c.Update(0.125f);
    EXPECT_EQ(Trans(c, 1).x, 15.0f);
    EXPECT_EQ(Trans(c, 1).y, 0.0f);
}

TEST_F(PlaybackTest, AWeightNodeFadesOutAfterItsAnimationEnds)
{
    TestControl& c = NewControl();
    c.GetNode(3)->SetWeightCount(2);
    AnimDesc smile = Ramp("Smile", 0, 3);
    AnimWeightItemDesc item;
    item.index = 0;
    item.keys = {{0, 255}, {3, 255}};
    smile.weights.push_back({3, {item}});
    Bind(c, SetOf({smile, Ramp("Walk", 0, 300)}));
    const std::uint32_t l = Layer(c, "Base");
    const std::uint32_t ch0 = Channel(c, l, "0");
    Play(c, Channel(c, l, "1"), "Walk"); // keeps the control busy, so the fade runs
    Play(c, ch0, "Smile");
    c.Update(0.05f);
    // The weight in the middle of Smile, kept as the base for the faded value.
    const float w = *c.GetNode(3)->GetWeight(0);
    ASSERT_GT(w, 0.0f);
    c.Update(0.5f); // Smile ends at 0.1 s; the fade then runs over the update's step
    EXPECT_EQ(c.state.weightNode, 3);
    // The fade takes the whole 0.5 s step, although Smile ends 0.05 s into it: 1 - 0.6667 leaves
    // about 0.3333.
    EXPECT_FLOAT_EQ(c.state.weightNodeWeight, 1.0f - 0.5f * 1.3333334f);
    EXPECT_FLOAT_EQ(*c.GetNode(3)->GetWeight(0), w * c.state.weightNodeWeight);
    const float before = *c.GetNode(3)->GetWeight(0);
    c.Update(0.0f);
    EXPECT_EQ(*c.GetNode(3)->GetWeight(0), before) << "dt 0 changes nothing";
    // Another step of this size would take the factor from 0.3333 to below 0, so it must stop at
    // 0.
    c.Update(0.5f);
    EXPECT_EQ(c.state.weightNodeWeight, 0.0f) << "below 0.005 the fade ends at 0";
    EXPECT_EQ(*c.GetNode(3)->GetWeight(0), 0.0f);
}

// Two sets are bound by node name. The first lists its nodes in the control's order, the second in
// another order and with a name the control lacks, so only the second needs its track indices
// translated.
TEST_F(PlaybackTest, MappedSetsPoseTheirOwnNodesAndAStoreKeepsScales)
{
    TestControl& c = NewControl(4);
    AnimSetDesc inOrder = SetOf({Ramp("InOrder", 0, 30, 1)});
    inOrder.nodes = {"N0", "N1", "N2", "N3"};
    inOrder.hasNodeNames = true;
    AnimSetDesc shuffled = SetOf({Ramp("Shuffled", 0, 30, 0)});
    shuffled.anims[0].groups[0].codec = kAnimCodecNoCompress3;
    shuffled.anims[0].groups[0].tracks = {AnimTrack(0, {{0, {0.3f, 0, 0}}})};
    shuffled.nodes = {"N3", "Tail", "N0"};
    shuffled.hasNodeNames = true;
    Bind(c, inOrder, true);
    Bind(c, shuffled, true);
    // No mapping is kept for the first set, as its indices serve as they are.
    EXPECT_EQ(c.GetBinding(0), nullptr);
    ASSERT_NE(c.GetBinding(1), nullptr);
    // The scale is set before the store is made, so that the store has a 2 to keep.
    c.GetNode(3)->SetScale(Vec3{2.0f, 2.0f, 2.0f, 0.0f});
    c.rotationScalingStore = CIModelRotationScalingStore::StoreModelParametersIfNecessary(&c, 1);
    const std::uint32_t ch = Channel(c, Layer(c, "Base"));
    Play(c, ch, "Shuffled");
    c.Update(0.5f);
    EXPECT_EQ(Trans(c, 3).x, 15.0f) << "source node 0 is the control's N3";
    Vec3 r, s;
    c.GetNode(3)->GetRotation(r);
    c.GetNode(3)->GetScale(s);
    EXPECT_NEAR(r.x, 0.3f, 1e-6f);
    EXPECT_NEAR(s.x, 2.0f, 1e-6f) << "the stored scale is kept under an animated rotation";
    EXPECT_EQ(Trans(c, 0).x, 0.0f) << "source node 2 (N0) has no track; Tail maps to no node";
}

} // namespace
