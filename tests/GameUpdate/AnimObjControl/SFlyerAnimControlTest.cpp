/*
 * Drives the flyer's animation control through the fixture's manager and checks its slots and
 * layer channels after exact steps of 62.5 ms. Rider makes an unbound model; the first Tick binds
 * it and starts flight in slots 0 to 2, so tests set flags before that tick and send requests
 * after it. Specials take slots 3 to 5, either from a request filled by BuildRequest or by hand
 * and passed to PlayRequest, or from PlayDirect, which takes the row itself. Expected step numbers
 * come from dividing durations by 62.5, so a change of step or clip length moves them.
 */
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "RiderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

TEST(SFlyerAnimControl, StartsUnboundWithBodyLeanAndNoTable)
{
    SFlyerAnimControl c;
    EXPECT_EQ(c.flags, SFlyerAnimControl::kFlagBodyLean);
    EXPECT_EQ(c.tableIndex, -1);
    EXPECT_EQ(c.contactKind, -1);
    EXPECT_FALSE(c.IsBusy());
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.leanMatrix.m[r][k], r == k ? 1.0f : 0.0f);
    AABox box;
    // The box is reset first because GetAnimBounds works on the box it is handed. With nothing
    // bound the result is a tiny box around the origin, not an empty one.
    AABox_Reset(box);
    c.GetAnimBounds(box);
    EXPECT_EQ(box.min.x, -0.01f);
    EXPECT_EQ(box.max.z, 0.01f);
}

TEST(SFlyerAnimControl, GeneralValuesIgnoreIndicesOutsideTheFour)
{
    SFlyerAnimControl c;
    c.SetValue(3, 2.0f);
    c.AddValue(3, 0.5f);
    EXPECT_EQ(c.GetValue(3), 2.5f);
    // -1 and 4 are the nearest indices outside 0 to 3. Writes there are dropped and reads give 0;
    // the loop after this one checks that they did not spill into the neighbours.
    for (int i : {-1, 4, 1000})
    {
        c.SetValue(i, 9.0f);
        c.AddValue(i, 9.0f);
        EXPECT_EQ(c.GetValue(i), 0.0f);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.GetValue(i), 0.0f);
}

// The list holds 16 targets and drops later ones without replacing an earlier one, so the last
// entry keeps identifier 15. Clearing also wipes the entries, not just the count.
TEST(FlyerHeadLook, TheSeventeenthTargetIsIgnored)
{
    FlyerHeadLook look;
    for (int i = 0; i < 17; ++i)
        look.AddTarget(i, 1, Vec4{float(i), 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(look.targets.count, 16);
    EXPECT_EQ(look.targets.entries[15].identifier, 15);
    EXPECT_EQ(look.targets.entries[15].position.x, 15.0f);
    look.ClearTargets();
    EXPECT_EQ(look.targets.count, 0);
    EXPECT_EQ(look.targets.entries[0].identifier, 0);
}

} // namespace

namespace
{

using FlyerControlTest = RiderTest;

// Style and a held ball choose the rows: for style 0, holding the ball turns rows 0, 2, 8 into 1,
// 3, 9.
TEST_F(FlyerControlTest, FlightStartsAtBindingWithTheStylesRows)
{
    struct Case
    {
        std::int32_t style;
        bool held;
        std::int32_t rows[3];
    };
    for (const Case& k : {Case{0, false, {0, 2, 8}}, Case{2, false, {16, 17, 20}}, Case{0, true, {1, 3, 9}}})
    {
        SCOPED_TRACE(k.style * 10 + k.held);
        MatchFlyerModel* m = Rider(k.style, k.held);
        Tick();
        const SFlyerAnimControl& c = m->flyer;
        ASSERT_NE(c.flags & SFlyerAnimControl::kFlagHandlesResolved, 0u);
        // The bank slot plays at weight 0 from the start, so a playing state does not mean that a
        // slot shows in the pose.
        const float weights[3] = {1.0f, 1.0f, 0.0f};
        for (int s = 0; s < 3; ++s)
        {
            EXPECT_EQ(c.slots[s].state, FlyerAnimSlot::kPlaying) << s;
            EXPECT_EQ(Row(c, s), k.rows[s]) << s;
            EXPECT_EQ(c.slots[s].code, 2);
            EXPECT_EQ(c.slots[s].weight, weights[s]) << s;
            EXPECT_NE(c.layer->Channel(s)->state, 1) << s;
        }
        EXPECT_TRUE(c.IsBusy());
        EXPECT_TRUE(m->IsAnimating());
        manager.DestroyModel(m);
    }
}

// Binding succeeds without a table but leaves the handles null, and later requests must then do
// nothing. Comparing the whole output also proves that three ticks print the warning only once.
TEST_F(FlyerControlTest, ARiderWithoutATablePlaysNothingAndSaysSo)
{
    AnimPrintCapture print;
    MatchFlyerModel* m = Rider(0, false, "other.skl", "med_flyer.FAs");
    Tick(3);
    const SFlyerAnimControl& c = m->flyer;
    ASSERT_TRUE(m->IsBound());
    EXPECT_EQ(c.handles, nullptr);
    EXPECT_EQ(print.All(), "SFlyerAnimControl::Bind WARNING no animation table for other.skl\n");
    FlyerAnimRequest r;
    m->flyer.BuildRequest(&r, 17, 0, false);
    m->PlayRequest(&r);
    m->flyer.PlayDirect(5, 3, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
    Tick();
    EXPECT_FALSE(c.IsBusy());
    for (const FlyerAnimSlot& s : c.slots)
        EXPECT_EQ(s.requests[0].handle, kAnimNullHandle);
}

TEST_F(FlyerControlTest, APlaybackSpeedNotAboveZeroIsTakenAsOne)
{
    // NaN is in the list because it compares false with everything: a test for "zero or less"
    // would let it through, while "not above zero" catches it.
    for (float bad : {0.0f, -2.0f, std::nanf("")})
    {
        ANIM_GLOBAL_PLAYBACK_SPEED = bad;
        AnimPrintCapture print;
        MatchFlyerModel* m = Rider(0);
        Tick();
        EXPECT_EQ(print.lines().size(), 1u) << bad;
        EXPECT_TRUE(print.Has("SFlyerAnimControl::Bind WARNING playback speed")) << bad;
        EXPECT_EQ(m->flyer.speedFactor, 1.0f);
        EXPECT_EQ(m->flyer.timeFactor, 1.0f);
        // Durations stay finite: 40 frames at 30 per second.
        EXPECT_EQ(m->flyer.slots[0].totalDuration, 1333.0f);
        manager.DestroyModel(m);
    }
    ANIM_GLOBAL_PLAYBACK_SPEED = 2.0f;
    MatchFlyerModel* m = Rider(0);
    Tick();
    m->flyer.Rebind(true);
    EXPECT_EQ(m->flyer.speedFactor, 2.0f);
    EXPECT_EQ(m->flyer.timeFactor, 0.5f);
    // The length is cut to whole milliseconds before the speed is applied: 40 frames give 1333,
    // and half of that is 666.5. Scaling first would give 666.67.
    EXPECT_EQ(m->flyer.slots[0].totalDuration, 666.5f);
}

// Requests made before binding are dropped, not kept for later. The checks before the tick show
// nothing was stored, and those after it show that plain flight starts.
TEST_F(FlyerControlTest, RequestsBeforeBindingDoNothing)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    FlyerAnimRequest play;
    play.mode = 0;
    play.row = 54;
    FlyerAnimRequest timed;
    timed.mode = 4;
    timed.row = 51;
    timed.timeToContact = 1000;
    for (FlyerAnimRequest* r : {&play, &timed})
        m->PlayRequest(r);
    c.PlayDirect(5, 54, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
    c.PlayBoost(true);
    c.StopSlot(4);
    c.RestartFlight();
    m->StopAllAnims();
    EXPECT_EQ(c.pendingRow, -1);
    EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagSpecialPending, 0u);
    for (const FlyerAnimSlot& s : c.slots)
    {
        EXPECT_EQ(s.state, FlyerAnimSlot::kStopped);
        EXPECT_EQ(s.count, 0);
    }
    Tick();
    ASSERT_TRUE(m->IsBound());
    EXPECT_FALSE(c.IsSpecialActive());
    EXPECT_EQ(Row(c, 1), 2);
}

TEST_F(FlyerControlTest, TheFlyWeightFollowsTheOverrideOrTheFlyFactor)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    Tick();
    for (int k = 0; k < 5; ++k)
    {
        c.BlendFactor(0.0f);
        Tick();
        EXPECT_EQ(c.slots[1].weight, 1.0f) << "the default override holds the fly weight at 1";
    }
    // A negative override hands the weight over to the smoothed fly factor.
    FLYING_POSITION_BLEND_FACTOR_OVERRIDE = -1.0f;
    c.flyFactor = 0.0f;
    double fly = 0.0;
    for (int k = 0; k < 10; ++k)
    {
        c.BlendFactor(1.0f);
        // Each call moves the factor a tenth of the way to its target, so from 0 towards 1 it goes
        // 0.1, 0.19, 0.271. The tick then copies it to the slot and its channel.
        fly = 0.9 * fly + 0.1;
        Tick();
        EXPECT_NEAR(c.slots[1].weight, fly, 1e-6) << k;
        EXPECT_EQ(c.layer->Channel(1)->weight, c.slots[1].weight);
    }
}

TEST_F(FlyerControlTest, TheBankSlotSwitchesSidesOncePerCrossing)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    std::vector<int> switches;
    std::int32_t row = Row(c, 2);
    for (int k = 2; k <= 60; ++k)
    {
        // The input is positive up to update 19, negative from 20 to 39 and positive again from
        // 40, which makes two crossings. Row 8 serves the positive side and row 6 the negative.
        c.BankFactor(k < 20 ? 1.0f : (k < 40 ? -1.0f : 1.0f));
        Tick();
        if (Row(c, 2) != row)
        {
            switches.push_back(k);
            EXPECT_EQ(c.slots[2].weight, 0.0f) << "restarts from weight 0";
            EXPECT_EQ(c.slots[2].state, FlyerAnimSlot::kPlaying);
            row = Row(c, 2);
            EXPECT_EQ(row, k < 40 ? 6 : 8);
            EXPECT_NE(c.flags &
                          (k < 40 ? SFlyerAnimControl::kFlagBankLeft : SFlyerAnimControl::kFlagBankRight),
                      0u);
        }
        // The slot's weight carries the sign of the bank, while the channel gets only its size.
        EXPECT_EQ(c.layer->Channel(2)->weight, std::fabs(c.slots[2].weight));
    }
    ASSERT_EQ(switches.size(), 2u);
    // The switch reads the bank weight of the update before: one tick after the sign change.
    EXPECT_GT(switches[0], 20);
    EXPECT_GT(switches[1], 40);
}

// Follows one special through its whole life: flight fades out, the special fades in, plays to its
// end, and flight takes over again.
TEST_F(FlyerControlTest, ASpecialFadesTheFlightOutAndReturnsToItAtItsEnd)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    FlyerAnimRequest r;
    c.BuildRequest(&r, 17, 0, false);
    EXPECT_EQ(r.mode, 0);
    EXPECT_EQ(r.row, 54);
    m->PlayRequest(&r);
    EXPECT_EQ(m->motionState, 3);
    // The first free slot after the last started one (3 at construction).
    EXPECT_EQ(c.lastSpecialSlot, 4);
    EXPECT_EQ(c.slots[4].code, 17);
    EXPECT_EQ(c.slots[4].state, FlyerAnimSlot::kFadingIn);
    EXPECT_EQ(c.GetSpecialAnimId(), 54);
    EXPECT_NE(c.slots[4].flags & FlyerAnimSlot::kReturnToFlight, 0);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(c.slots[s].state, FlyerAnimSlot::kFadingOut);
    Tick(2);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(c.slots[s].state, FlyerAnimSlot::kStopped) << "the base weights reach 0 and the slots stop";
    // The special fades in over its blend time, 500 ms: 8 steps.
    Tick(5);
    // Seven steps make 437.5 ms, still short of the 500 ms blend; the eighth reaches it exactly.
    EXPECT_EQ(c.slots[4].state, FlyerAnimSlot::kFadingIn);
    Tick(1);
    EXPECT_EQ(c.slots[4].state, FlyerAnimSlot::kPlaying);
    EXPECT_EQ(c.layer->Channel(4)->weight, 1.0f);
    // 1333 ms: no early return, the row returns to flight from its end.
    bool back = false;
    // Eight steps have passed already. The 22nd, at 1375 ms, is the first beyond 1333 ms, so 30
    // more are plenty and the bound only stops an endless loop.
    for (int k = 0; k < 30 && !back; ++k)
    {
        Tick();
        const bool special = c.slots[4].state == FlyerAnimSlot::kPlaying;
        if (special)
        {
            // Until the special ends, flight must stay stopped, so the two never play at full
            // strength together.
            EXPECT_EQ(c.slots[0].state, FlyerAnimSlot::kStopped) << k;
        }
        back = c.slots[0].state != FlyerAnimSlot::kStopped;
        if (back)
        {
            EXPECT_GE(c.slots[4].elapsed, c.slots[4].totalDuration);
            EXPECT_EQ(c.slots[4].state, FlyerAnimSlot::kFadingOut);
            EXPECT_EQ(Row(c, 1), 2);
        }
    }
    EXPECT_TRUE(back);
    Tick(20);
    EXPECT_FALSE(c.IsSpecialActive());
    EXPECT_EQ(c.slots[0].state, FlyerAnimSlot::kPlaying);
    EXPECT_EQ(c.slots[0].weight, 1.0f);
}

TEST_F(FlyerControlTest, TheEarlyReturnRestartsFlightBeforeASpecialsEndUnlessItLoops)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    FlyerAnimRequest r;
    c.BuildRequest(&r, 12, 0, false);
    ASSERT_EQ(r.row, 22);
    m->PlayRequest(&r);
    const float total = c.slots[4].totalDuration;
    ASSERT_EQ(total, 1333.0f);
    int restartedAt = -1;
    for (int k = 1; k <= 30 && restartedAt < 0; ++k)
    {
        Tick();
        if (c.slots[0].state == FlyerAnimSlot::kFadingIn || c.slots[0].state == FlyerAnimSlot::kPlaying)
            restartedAt = k;
    }
    // Remaining below 250 ms: elapsed above 1083 ms, the 18th step of 62.5 ms.
    EXPECT_EQ(restartedAt, 18);
    EXPECT_EQ(c.slots[4].state, FlyerAnimSlot::kFadingOut);
    // Flight comes back at full weight at once; it is the special that fades.
    EXPECT_EQ(c.slots[0].weight, 1.0f);
    // The flag is used up by the return, so it cannot restart flight a second time.
    EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagEarlyReturn, 0u);

    // A looping special is never cut short.
    Tick(30);
    // Here 12 is a row, whereas the 12 given to BuildRequest above is a code that led to row 22.
    // The final 1 makes the special loop, and 60 ticks cover 3750 ms.
    c.PlayDirect(5, 12, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 1);
    for (int k = 0; k < 60; ++k)
    {
        Tick();
        ASSERT_EQ(c.slots[0].state, FlyerAnimSlot::kStopped) << k;
    }
}

TEST_F(FlyerControlTest, AFourthSpecialOrWindUpChangesNothing)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    // Three specials, each held playing so the next start finds the others busy.
    for (std::int32_t row : {22, 23, 24})
    {
        c.PlayDirect(5, row, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
        // The state is forced by hand because a newly started special would otherwise be fading
        // in, and the next start could treat its slot differently.
        c.slots[c.lastSpecialSlot].state = FlyerAnimSlot::kPlaying;
    }
    for (int s = 3; s <= 5; ++s)
        c.slots[s].state = FlyerAnimSlot::kPlaying;
    // These are copies, so they keep the rows from before the two requests that must fail.
    FlyerAnimSlot before[3] = {c.slots[3], c.slots[4], c.slots[5]};
    c.PlayDirect(5, 25, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
    FlyerAnimRequest wind;
    c.BuildRequest(&wind, 6, 0, false);
    m->PlayRequest(&wind);
    for (int s = 3; s <= 5; ++s)
    {
        EXPECT_EQ(c.slots[s].requests[0].row, before[s - 3].requests[0].row);
        EXPECT_EQ(c.slots[s].state, FlyerAnimSlot::kPlaying);
    }
    // The wind-up flag may only be set when a slot was found, or the control would report a throw
    // that is not playing.
    EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagThrowWindUp, 0u);
}

TEST_F(FlyerControlTest, ARequestFromAFrameCountsOnlyTheFramesLeft)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    Tick();
    // The throw release: frame 5 of 40 at speed 1.3.
    FlyerAnimRequest r;
    r.mode = 3;
    r.direction = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    m->PlayRequest(&r);
    const FlyerAnimSlot& s = c.slots[c.lastSpecialSlot];
    EXPECT_EQ(s.requests[0].row, 43);
    EXPECT_EQ(s.requests[0].startFrame, 5.0f);
    // 35 of the 40 frames are left: 1166.67 ms, cut to 1166 and then divided by the speed of 1.3,
    // about 897 ms.
    EXPECT_FLOAT_EQ(s.totalDuration, 1166.0f / 1.3f);
    // The channel must start at frame 5 as well, or the slot's timer would run out before the clip
    // does. No tick comes between the request and this check, since it would move the time on.
    EXPECT_FLOAT_EQ(c.layer->Channel(c.lastSpecialSlot)
                        ->owner->GetChannelTime(c.layer->Channel(c.lastSpecialSlot)->current->channel),
                    5.0f);
}

TEST_F(FlyerControlTest, OnAnimEndPlaysTheNextRequestFromInsideTheUpdate)
{
    MatchFlyerModel* m = Rider(0);
    SFlyerAnimControl& c = m->flyer;
    c.flags |= SFlyerAnimControl::kFlagNoIdle;
    Tick();
    FlyerAnimRequest r;
    r.mode = 2;
    r.time = 500;
    m->PlayRequest(&r);
    const std::int32_t slot = c.lastSpecialSlot;
    // One request of mode 2 queues two rows in a single slot, and the second starts when the first
    // ends.
    EXPECT_EQ(c.slots[slot].count, 2);
    EXPECT_EQ(c.slots[slot].requests[0].row, 37);
    EXPECT_EQ(c.slots[slot].requests[1].row, 38);
    EXPECT_NE(c.flags & SFlyerAnimControl::kFlagThrowWindUp, 0u);
    EXPECT_EQ(c.timers[SFlyerAnimControl::kTimerWindUp].remaining, 250.0f);
    // Row 37 runs 40 frames at half speed: 2666 ms, then row 38 loops on the same channel.
    Tick(42);
    // 42 steps are 2625 ms, just short of 2666; the 43rd, at 2687.5 ms, passes it, so the two
    // ticks below are enough for the change.
    EXPECT_EQ(c.slots[slot].current, 0);
    Tick(2);
    EXPECT_EQ(c.slots[slot].current, 1);
    std::uint32_t anim = kAnimNullHandle;
    ASSERT_TRUE(
        c.layer->Channel(slot)->owner->GetCurrentAnim(c.layer->Channel(slot)->current->channel, &anim));
    // Only the low 18 bits of the two handles are compared, so a difference in the higher bits
    // does not count.
    EXPECT_EQ(anim & 0x3FFFFu, c.handles[38] & 0x3FFFFu);
    Tick(100);
    EXPECT_EQ(c.slots[slot].current, 1) << "the looping request keeps playing";
    EXPECT_TRUE(c.IsSpecialActive());
}

} // namespace
