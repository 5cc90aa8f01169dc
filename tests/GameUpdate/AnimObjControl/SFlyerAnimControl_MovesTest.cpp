/*
 * Drives a rider's one-off moves through the test fixture and checks which table row each move
 * takes, when it starts, how fast it plays and which events it raises. A move travels as a
 * FlyerAnimRequest: StartSpecialAnim or BuildRequest fills it and PlayRequest puts it in a slot,
 * or leaves it pending on a timer until its contact frame can land on time. Other tests call the
 * row chooser or PlayDirect themselves. The row tables and the run state with its catch counter
 * are reached through global functions, so a row must be edited after the tick that measures it.
 * Times are worked out from ticks of 62.5 ms.
 */
#include "RiderSupport.h"

#include "Common/MathFunctions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Quiet, or the test itself, must set model before Special is called, because Special dereferences
// it without a check.
class FlyerSpecialsTest : public RiderTest
{
protected:
    // A bound medium rider with idle fidgets and waving off, so only row choices draw.
    SFlyerAnimControl& Quiet(std::int32_t style = 0)
    {
        // The flag goes on before the first tick, so the update that binds the rider already runs
        // without idle moves.
        model = Rider(style);
        model->flyer.flags |= SFlyerAnimControl::kFlagNoIdle;
        Tick();
        EXPECT_TRUE(model->IsBound());
        return model->flyer;
    }
    // StartSpecialAnim from angles in degrees, then the model's PlayRequest.
    FlyerAnimRequest Special(std::int32_t kind, float facingYaw, float targetYaw, std::int32_t ms,
                             Vec4* offset = nullptr, std::int32_t sub = 0, bool noRotate = false)
    {
        FlyerAnimRequest r;
        const float d = kMathPi / 180.0f;
        // The direction's four different values let a test recognise a component that was carried
        // through; z, for example, must come back as 3.
        model->flyer.StartSpecialAnim(&r, Vec4{1, 2, 3, 4}, kind, sub, Vec4{0.0f, facingYaw * d, 0, 0},
                                      offset, ms, noRotate, Vec4{0.0f, targetYaw * d, 0, 0});
        model->PlayRequest(&r);
        return r;
    }
    MatchFlyerModel* model = nullptr;
};

TEST_F(FlyerSpecialsTest, KindsChooseTheirRowsBySideAndSector)
{
    SFlyerAnimControl& c = Quiet();
    struct Case
    {
        std::int32_t kind;
        float yaw; // the turned yaw the chooser sees, in quarter turns of pi/4
        std::int32_t sub, row;
    };
    // Kinds 12 and 16 split the circle into four sectors centred on 0, and a boundary belongs to
    // the next one: 0.99 stays in sector 0 while 1.0 is sector 1. Negative yaws wrap first, so
    // -3.0 counts as 5.0, sector 3, row 22 + 3 = 25, and -1.0 counts as 7.0, back in sector 0.
    // Kinds 13, 14 and 15 look at the sign alone, with the higher row for a positive yaw. Kind 21
    // takes sub as the row itself and gives -1 when it is outside the table.
    const Case cases[] = {
        {12, 0.0f, 0, 22},  {12, 0.99f, 0, 22}, {12, 1.0f, 0, 23}, {12, 3.0f, 0, 24},  {12, -3.0f, 0, 25},
        {12, -1.0f, 0, 22}, {16, 1.0f, 0, 62},  {16, 3.0f, 0, 63}, {16, 5.0f, 0, 64},  {16, 7.0f, 0, 61},
        {13, 0.2f, 0, 58},  {13, 0.0f, 0, 57},  {14, 0.2f, 0, 60}, {14, -0.2f, 0, 59}, {15, 2.0f, 0, 56},
        {15, -2.0f, 0, 55}, {3, 0.0f, 0, 10},   {4, 0.0f, 0, 4},   {10, 0.0f, 0, 79},  {17, 0.0f, 0, 54},
        {18, 0.0f, 0, 73},  {19, 0.0f, 0, 74},  {20, 0.0f, 0, 75}, {21, 0.0f, 47, 47}, {21, 0.0f, 104, -1},
        {21, 0.0f, -3, -1}, {25, 0.0f, 1, 99},  {25, 0.0f, 0, 98}, {26, 0.0f, 1, 101}, {27, 0.0f, 2, 102},
        {5, 0.0f, 0, -1},   {22, 0.0f, 0, -1},  {99, 0.0f, 0, -1}, {-1, 0.0f, 0, -1},
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.SelectSpecialRow(k.kind, Vec4{0.0f, k.yaw * kMathPi / 4.0f, 0, 0}, k.sub, 0, false),
                  k.row)
            << k.kind << " at " << k.yaw;
    // Built requests hand the chooser both angles 0: always the y <= 0 side, sector 0.
    for (auto [kind, row] : {std::pair{13, 57}, std::pair{14, 59}, std::pair{15, 55}, std::pair{12, 22}})
    {
        FlyerAnimRequest r;
        c.BuildRequest(&r, kind, 0, false);
        EXPECT_EQ(r.row, row) << kind;
        EXPECT_EQ(r.mode, 0);
        EXPECT_EQ(r.time, 500);
    }
    // These kinds leave the builder with a mode and no row. For kind 7 the row is settled when the
    // request is played, from the direction set in between, as the throw test shows.
    for (auto [kind, mode] : {std::pair{2, 1}, std::pair{6, 2}, std::pair{7, 3}})
    {
        FlyerAnimRequest r;
        c.BuildRequest(&r, kind, 0, false);
        EXPECT_EQ(r.mode, mode);
        EXPECT_EQ(r.row, -1);
        EXPECT_EQ(r.time, 100);
    }
}

TEST_F(FlyerSpecialsTest, ASpecialTurnsItsRowsContactOffsetByTheFacing)
{
    Quiet();
    Vec4 offset;
    // Kind 10 (row 79) facing a quarter turn, with its preset offset (the set-up measured it).
    FlyerAnimRecord& row = *FlyerAnimTables_Row(0, 79);
    // Written after Quiet has ticked, since the set-up in that tick measures the offsets and would
    // replace these values.
    row.offsetX = 0.0f;
    row.offsetY = -5.5f;
    row.offsetZ = 0.0f;
    FlyerAnimRequest r = Special(10, 90.0f, 90.0f, 2000, &offset);
    EXPECT_EQ(r.mode, 4);
    EXPECT_EQ(r.row, 79);
    EXPECT_EQ(r.direction.z, 3.0f);
    EXPECT_NEAR(offset.y, 5.5f, 1e-6f);
    // A header row (0, -2.75, 2) facing +x puts its point along -x after negation.
    row.offsetZ = 2.0f;
    // Facing a quarter turn, the point (0, -5.5, 2) becomes (2, -5.5, 0), and its negation has x =
    // -2 and z = 0.
    Special(10, 90.0f, 90.0f, 2000, &offset);
    EXPECT_NEAR(offset.x, -2.0f, 1e-6f);
    EXPECT_NEAR(offset.z, 0.0f, 1e-6f);
    // A kind without a row must still write the offset: the -2 left in x by the call before has to
    // become 0.
    FlyerAnimRequest none = Special(22, 0.0f, 0.0f, 100, &offset);
    EXPECT_EQ(none.row, -1);
    EXPECT_EQ(offset.x, 0.0f);
    EXPECT_EQ(offset.y, 0.0f);
}

TEST_F(FlyerSpecialsTest, AContactTimedCatchStartsSoItsContactLandsOnTime)
{
    SFlyerAnimControl& c = Quiet();
    Tick(3); // total time 4 x 62
    // Straight ahead: catch search, first candidate 51 (666 ms) fits in 1000 ms.
    Special(8, 0.0f, 0.0f, 1000);
    EXPECT_EQ(c.pendingRow, 51);
    // The due time is on the totalTime clock, which gains a whole 62 per tick, while the timers
    // count down the full 62.5 ms. The two drift apart slightly, so each is checked with its own
    // figures.
    EXPECT_EQ(c.pendingDue, 248 + 1000);
    EXPECT_NE(c.flags & SFlyerAnimControl::kFlagSpecialPending, 0u);
    // The start is set 30 ms earlier than the contact time alone would need: 666 - 30 = 636, which
    // leaves 364 ms of the 1000 to wait.
    EXPECT_EQ(c.timers[SFlyerAnimControl::kTimerPending].remaining, 1000.0f - 636.0f);
    EXPECT_EQ(FlyerAnim_RunState().catchCounter, 1);
    int startedAt = 0;
    for (int k = 1; k <= 10 && !startedAt; ++k)
    {
        Tick();
        if (c.pendingRow < 0)
            startedAt = k;
    }
    // 364 ms of 62.5 ms steps: the sixth.
    EXPECT_EQ(startedAt, 6);
    const FlyerAnimSlot& s = c.slots[c.lastSpecialSlot];
    EXPECT_EQ(s.requests[0].row, 51);
    EXPECT_EQ(s.code, 8);
    EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagSpecialPending, 0u);
    // Due 1248, now 10 x 62 = 620: the contact frame's 666 ms in 628 ms.
    EXPECT_FLOAT_EQ(s.requests[0].speed, 666.0f / 628.0f);

    // Below the row's contact time less 30 it starts at once, faster: no candidate fits 100 ms.
    Tick(40);
    Special(8, 0.0f, 0.0f, 100);
    EXPECT_EQ(c.pendingRow, -1);
    const FlyerAnimSlot& fast = c.slots[c.lastSpecialSlot];
    // Without a fitting candidate the choice falls back to the pair of rows for this side, and a
    // draw decides between them, so either one is right.
    EXPECT_TRUE(fast.requests[0].row == 33 || fast.requests[0].row == 36) << fast.requests[0].row;
    const float contact = static_cast<float>(FlyerAnimTables_Row(0, fast.requests[0].row)->contactTime);
    // The whole contact time is squeezed into the 100 ms that are left.
    EXPECT_FLOAT_EQ(fast.requests[0].speed, contact / 100.0f);
    EXPECT_EQ(FlyerAnim_RunState().catchCounter, 2) << "the counter advances without a fit";
}

TEST_F(FlyerSpecialsTest, TheCatchCounterWrapsAndTheForcedRowWins)
{
    SFlyerAnimControl& c = Quiet();
    FlyerRunState& run = FlyerAnim_RunState();
    const std::int32_t firsts[] = {51, 52, 48, 49, 51};
    for (std::int32_t want : firsts)
    {
        EXPECT_EQ(c.SelectSpecialRow(8, Vec4{0, kMathPi, 0, 0}, 0, 5000, false), want);
    }
    // Five searches step the counter through 1, 2, 3, 0 and 1, since it wraps after the four
    // candidates.
    EXPECT_EQ(run.catchCounter, 1);
    run.catchCounter = 7; // out of range starts at 0
    EXPECT_EQ(c.SelectSpecialRow(8, Vec4{0, kMathPi, 0, 0}, 0, 5000, false), 51);
    // Only 48 (400 ms) and 49 (433 ms) fit 420 ms: from candidate 0 the search reaches 48.
    run.catchCounter = 0;
    EXPECT_EQ(c.SelectSpecialRow(8, Vec4{0, kMathPi, 0, 0}, 0, 420, false), 48);
    // No rotation, or kind 9: by side only.
    const std::int32_t side = c.SelectSpecialRow(9, Vec4{0, 1.0f, 0, 0}, 0, 5000, false);
    EXPECT_TRUE(side == 35 || side == 31) << side;
    // The last argument turns rotation off, which sends kind 8 down the same side choice as kind
    // 9, despite the 5000 ms that any candidate would fit.
    const std::int32_t other = c.SelectSpecialRow(8, Vec4{0, -1.0f, 0, 0}, 0, 5000, true);
    EXPECT_TRUE(other == 36 || other == 33) << other;
    FlyerAnim_SetForcedCatchRow(57);
    EXPECT_EQ(c.SelectSpecialRow(8, Vec4{}, 0, 5000, false), 57);
    EXPECT_EQ(c.SelectSpecialRow(11, Vec4{}, 0, 5000, false) >= 65, true) << "only catches are forced";
    FlyerAnim_SetForcedCatchRow(104);
    EXPECT_EQ(c.SelectSpecialRow(9, Vec4{}, 0, 5000, false), -1) << "a forced row past the table is no row";
}

TEST_F(FlyerSpecialsTest, ThrowsReleaseSoftOrHardByTheWindUpAndTheHeading)
{
    SFlyerAnimControl& c = Quiet();
    FlyerAnimRequest wind;
    c.BuildRequest(&wind, 6, 0, false);
    wind.time = 500;
    struct Case
    {
        int ticksAfterWindUp;
        Vec4 direction;
        std::int32_t row;
    };
    // Timer 1 holds 250 ms: expired after 4 steps of 62.5.
    for (const Case& k : {Case{2, {0, 0, 1, 0}, 39}, Case{4, {0, 0, 1, 0}, 43}, Case{4, {1, 0, 0, 0}, 44},
                          Case{1, {0, 0, -1, 0}, 41}, Case{1, {-1, 0, 0, 0}, 42}})
    {
        model->PlayRequest(&wind);
        EXPECT_NE(c.flags & SFlyerAnimControl::kFlagThrowWindUp, 0u);
        EXPECT_EQ(c.slots[c.lastSpecialSlot].code, 6);
        Tick(k.ticksAfterWindUp);
        FlyerAnimRequest release;
        c.BuildRequest(&release, 7, 0, false);
        // The direction must be in place before PlayRequest, which reads it to choose the row.
        release.direction = k.direction;
        model->PlayRequest(&release);
        const FlyerAnimSlot& s = c.slots[c.lastSpecialSlot];
        EXPECT_EQ(s.code, 7);
        EXPECT_EQ(s.requests[0].row, k.row) << k.ticksAfterWindUp << " " << k.direction.x;
        EXPECT_EQ(s.requests[0].speed, 1.3f);
        EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagThrowWindUp, 0u);
        // The cases share one rider, so the slots and the wind-up timer are cleared to keep one
        // throw from reaching into the next.
        for (int j = 3; j <= 5; ++j)
            c.StopSlot(j);
        c.timers[SFlyerAnimControl::kTimerWindUp] = FlyerTimer{};
    }
}

TEST_F(FlyerSpecialsTest, ARetargetedVolleyKeepsItsContactMomentAndRaisesItsEventThen)
{
    SFlyerAnimControl& c = Quiet();
    Special(10, 0.0f, 0.0f, 2000);
    ASSERT_EQ(c.pendingRow, 79);
    Tick();
    // The timer holds the wait before the row starts; adding 250 for row 79 gives the time left
    // until contact, which the new row has to keep.
    const float before = c.timers[SFlyerAnimControl::kTimerPending].remaining + 250.0f;
    const float seconds = c.RetargetPendingVolley(3);
    EXPECT_EQ(c.pendingRow, 80);
    EXPECT_EQ(c.contactNode, 4);
    EXPECT_NE(c.flags & SFlyerAnimControl::kFlagContactNodeFixed, 0u);
    // The new wait is cut to whole milliseconds and row 80's 900 ms are added back, in seconds.
    // With 1687.5 ms on the timer, before is 1937.5, the wait 1037.5 becomes 1037 and the result
    // is 1.937.
    EXPECT_NEAR(seconds, std::trunc(before - 900.0f) * 0.001f + 0.9f, 1e-6f);
    EXPECT_NEAR(c.timers[SFlyerAnimControl::kTimerPending].remaining + 900.0f, std::trunc(before), 1.0f);
    // Nothing fits a kick volley of 27 frames when only 100 ms are left: the next shorter fits.
    EXPECT_EQ(c.RetargetPendingVolley(99) > 0.0f, true);
    // An argument of 99 ends on row 76 with contact node 0. The call with 3 that follows goes back
    // to row 80, so a waiting volley can be retargeted more than once.
    EXPECT_EQ(c.pendingRow, 76);
    EXPECT_EQ(c.contactNode, 0);
    c.RetargetPendingVolley(3);
    ASSERT_EQ(c.pendingRow, 80);
    // The contact event follows the contact frame at the same moment.
    const std::int32_t due = c.pendingDue;
    int eventAt = -1;
    for (int k = 1; k <= 60 && eventAt < 0; ++k)
    {
        Tick();
        if (TakeLog().find("contact 4") != std::string::npos)
            eventAt = c.totalTime;
    }
    EXPECT_GE(eventAt, due);
    // Events are raised during an update, so the contact may be seen up to one 62 ms step after
    // its due time, but not before it.
    EXPECT_LE(eventAt, due + 62);
    EXPECT_EQ(c.contactNode, 4) << "played rows do not overwrite a fixed contact node";

    // With nothing pending there is no contact to keep, and the result is 0.
    SFlyerAnimControl idle;
    EXPECT_EQ(idle.RetargetPendingVolley(3), 0.0f);
}

TEST_F(FlyerSpecialsTest, EventSequencesRaiseTheRowsEventsAndCatchesRaiseNone)
{
    SFlyerAnimControl& c = Quiet();
    struct Case
    {
        std::int32_t row;
        const char* events;
    };
    for (const Case& k :
         {Case{47, "anim 0 0"}, Case{48, "anim 0 19"}, Case{50, "anim 0 3"}, Case{52, "anim 0 5"},
          Case{54, "anim 0 7"}, Case{56, "anim 0 10"}, Case{30, ""}, Case{36, ""}, Case{22, ""}})
    {
        // Taking the log empties it, so the comparison below sees what this one call raised. An
        // entry reads as the event's index in the row followed by its code.
        TakeLog();
        c.PlayDirect(5, k.row, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
        EXPECT_EQ(TakeLog(), k.events) << k.row;
        EXPECT_EQ(c.flags & (SFlyerAnimControl::kFlagEventRunning | SFlyerAnimControl::kFlagEventWaiting),
                  0u);
        for (int j = 3; j <= 5; ++j)
            c.StopSlot(j);
    }
    // A later event waits on timer 3, scaled by the playback speed.
    FlyerAnimRecord& r = *FlyerAnimTables_Row(0, 47);
    // The row is changed after the loop because the first case expects it to hold a single event.
    r.eventCount = 2;
    r.events[1] = FlyerAnimEventEntry{250, 33};
    c.PlayDirect(5, 47, kAnimNullHandle, 100, 2.0f, 0.0f, 0, 0);
    EXPECT_EQ(TakeLog(), "anim 0 0");
    EXPECT_NE(c.flags & SFlyerAnimControl::kFlagEventWaiting, 0u);
    // At double speed the 250 ms event is due after 125 ms, exactly two ticks, so the first tick
    // must log nothing.
    EXPECT_EQ(c.timers[SFlyerAnimControl::kTimerEvents].remaining, 125.0f);
    Tick();
    EXPECT_EQ(TakeLog(), "");
    Tick();
    EXPECT_EQ(TakeLog(), "anim 1 33");
    EXPECT_EQ(c.flags & SFlyerAnimControl::kFlagEventRunning, 0u);
}

TEST_F(FlyerSpecialsTest, ABeaterFidgetsAfterThreeIdleSecondsWithTheNextDraw)
{
    // The head look draws too; off, only its look-ahead start at binding draws before the fidget.
    MODEL_ENABLE_HEAD_TRACKING = 0;
    model = Rider(2);
    SFlyerAnimControl& c = model->flyer;
    // Steps of 40 ms divide the 3000 ms wait evenly, so the expected update can be named exactly.
    manager.SetDefaultStep(40.0f);
    int startedAt = 0;
    for (int k = 1; k <= 80 && !startedAt; ++k)
    {
        Tick();
        if (c.IsSpecialActive())
            startedAt = k;
    }
    // Started in the first update, 3000 ms, 75 steps of 40 ms; the first draw after seed 1 (41)
    // went to the look-ahead timer, the second (18467) chooses the fidget.
    EXPECT_EQ(startedAt, 76);
    EXPECT_EQ(c.slots[c.lastSpecialSlot].requests[0].row, 13);
    EXPECT_EQ(c.slots[c.lastSpecialSlot].code, 5);
    EXPECT_EQ(c.slots[c.lastSpecialSlot].blendTime, 100);
    EXPECT_EQ(c.timers[SFlyerAnimControl::kTimerWave].flags & FlyerTimer::kRunning, 0)
        << "a beater does not wave";
}

TEST_F(FlyerSpecialsTest, FidgetsWaitWhileFlyingOrHoldingAndSeekersNeverFidget)
{
    struct Case
    {
        std::int32_t style;
        bool held;
        float fly;
        bool fidgets;
    };
    // A held ball stops the fidget for style 0 but not for style 2, and style 1 has none even when
    // free and still.
    for (const Case& k : {Case{0, false, 0.0f, true}, Case{0, true, 0.0f, false}, Case{0, false, 1.0f, false},
                          Case{2, true, 0.0f, true}, Case{1, false, 0.0f, false}})
    {
        model = Rider(k.style, k.held);
        SFlyerAnimControl& c = model->flyer;
        bool any = false;
        // Sixty ticks are 3750 ms, enough to pass the three-second wait.
        for (int t = 0; t < 60; ++t)
        {
            // Set again before each tick, so the factor holds for the whole wait even if an update
            // changes it.
            c.flyFactor = k.fly;
            Tick();
            any = any || c.IsSpecialActive();
        }
        EXPECT_EQ(any, k.fidgets) << k.style << " " << k.held << " " << k.fly;
        manager.DestroyModel(model);
        // Destruction is deferred, so the flush removes this rider before the next case makes its
        // own.
        manager.FlushDeferredDestroys();
    }
}

TEST_F(FlyerSpecialsTest, RowsPastASeekersTableAreNoRows)
{
    SFlyerAnimControl& c = Quiet(1);
    ASSERT_EQ(c.tableIndex, 1);
    // On the medium table kinds 10 and 25 choose rows 79, 98 and 99, which lie past the end of the
    // small one. The builder must answer -1, and playing that request must start nothing.
    for (auto [kind, sub] :
         {std::pair{10, 0}, std::pair{25, 0}, std::pair{25, 1}, std::pair{26, 1}, std::pair{27, 0}})
    {
        FlyerAnimRequest r;
        c.BuildRequest(&r, kind, sub, false);
        EXPECT_EQ(r.row, -1) << kind;
        model->PlayRequest(&r);
        EXPECT_FALSE(c.IsSpecialActive()) << kind;
    }
    // These rows skip the chooser, so both PlayDirect and a contact-timed request have to check
    // the range themselves, negative rows included.
    for (std::int32_t row : {70, 103, 1000, -5})
    {
        c.PlayDirect(5, row, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
        EXPECT_FALSE(c.IsSpecialActive()) << row;
        FlyerAnimRequest timed;
        timed.mode = 4;
        timed.row = static_cast<std::int16_t>(row);
        timed.timeToContact = 10;
        model->PlayRequest(&timed);
        EXPECT_FALSE(c.IsSpecialActive()) << row;
    }
    // A small row plays.
    c.PlayDirect(5, 40, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
    // Shows that the same call does start a row inside the table, so the refusals above come from
    // the row number.
    EXPECT_TRUE(c.IsSpecialActive());
}

} // namespace
