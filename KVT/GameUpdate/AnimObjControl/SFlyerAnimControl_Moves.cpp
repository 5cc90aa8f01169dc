// The flyer control's specials: request building and row choice, throws, contact-timed
// specials and volley retargeting, the contact and animation events, idle fidgets and waving.
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "Common/MathFunctions.h"
#include "Common/Random.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"

#include <cmath>
#include <limits>

namespace
{

// Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768. A plain cast could
// turn a long time or a large row negative.
std::int16_t ClampToI16(std::int32_t v)
{
    constexpr std::int32_t lo = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t hi = std::numeric_limits<std::int16_t>::max();
    return static_cast<std::int16_t>(v < lo ? lo : (v > hi ? hi : v));
}

void Defaults(FlyerAnimRequest* request, std::int32_t kind)
{
    *request = FlyerAnimRequest{};
    request->code = kind;
}

} // namespace

// ---- requests -----------------------------------------------------------------------------

void SFlyerAnimControl::BuildRequest(FlyerAnimRequest* request, std::int32_t kind, std::int32_t subArgument,
                                     bool noRotate)
{
    if (!request)
        return;
    // Everything is reset before any field is set, so a reused request carries nothing over from
    // its last use.
    Defaults(request, kind);
    switch (kind)
    {
        // Kinds 2, 6 and 7 need no row. They become modes 1, 2 and 3, which ExecuteRequest sends
        // to RestartFlight, ThrowWindUp and ThrowRelease. The time and direction keep their
        // defaults here, and modes 2 and 3 read them, so a caller with real values sets them
        // afterwards.
        case 2:
            request->mode = 1;
            return;
        case 6:
            request->mode = 2;
            return;
        case 7:
            request->mode = 3;
            return;
        default:
            break;
    }
    // Both angles 0: the chooser sees y = 0, the y <= 0 side.
    const std::int32_t row = SelectSpecialRow(kind, Vec4{}, subArgument, 0, noRotate);
    request->mode = 0;
    request->row = ClampToI16(row);
    request->time = ClampToI16(ANIM_EVENT_BLEND_TIME_MS);
}

void SFlyerAnimControl::BuildRequestByName(FlyerAnimRequest* request, std::int32_t code, const char* name,
                                           bool loop, float speed, float startFrame)
{
    if (!request)
        return;
    Defaults(request, code);
    const AnimationModelControl* control = owner ? owner->control : nullptr;
    // A null owner, control or name gives the null handle instead of a failed lookup.
    request->handle = control && name ? control->FindAnim(name) : kAnimNullHandle;
    request->time = ClampToI16(ANIM_EVENT_BLEND_TIME_MS);
    request->playMode = loop ? 1 : 4;
    request->speed = speed;
    request->startFrame = startFrame;
}

void SFlyerAnimControl::StartSpecialAnim(FlyerAnimRequest* request, const Vec4& input, std::int32_t kind,
                                         std::int32_t subArgument, const Vec4& facing, Vec4* contactOffset,
                                         std::int32_t timeToContact, bool noRotate, const Vec4& target)
{
    // Turned by pi, so that pi is straight ahead.
    const float pitch = Angle_Wrap2Pi(Angle_Wrap2Pi(target.x - facing.x) + kMathPi);
    // A target a quarter turn above the facing yaw gives 0.5 pi + pi = 1.5 pi. SelectSpecialRow
    // wraps that to -0.5 pi, so it falls on the y <= 0 side.
    const float yaw = Angle_Wrap2Pi(Angle_Wrap2Pi(target.y - facing.y) + kMathPi);
    const std::int32_t row =
        SelectSpecialRow(kind, Vec4{pitch, yaw, 0.0f, 0.0f}, subArgument, timeToContact, noRotate);

    // Stays zero when no row was found, and is still written to contactOffset in that case.
    Vec4 offset{};
    if (const FlyerAnimRecord* r = Row(row))
    {
        // R_yaw(facing yaw) x R_pitch(facing pitch) x the row's offset, negated.
        const float cp = std::cos(facing.x), sp = std::sin(facing.x);
        const float cy = std::cos(facing.y), sy = std::sin(facing.y);
        // Pitch turns y and z first, then yaw turns x and z. With pitch 0, yaw pi/2 and a row
        // offset of (0, 0, 2), the result is (-2, 0, 0).
        const float x = r->offsetX;
        const float y = r->offsetY * cp - r->offsetZ * sp;
        const float z = r->offsetY * sp + r->offsetZ * cp;
        offset = Vec4{-(x * cy + z * sy), -y, -(z * cy - x * sy), 0.0f};
    }
    // Written before the request is checked, so a caller can pass a null request to get just the
    // offset.
    if (contactOffset)
        *contactOffset = offset;
    if (!request)
        return;
    Defaults(request, kind);
    request->mode = 4;
    request->direction = input;
    request->row = ClampToI16(row);
    request->time = ClampToI16(ANIM_EVENT_BLEND_TIME_MS);
    // The row was chosen with the full time. The request holds at most 32767, so a longer wait is
    // shortened here.
    request->timeToContact = ClampToI16(timeToContact);
}

void SFlyerAnimControl::ExecuteRequest(const FlyerAnimRequest* request)
{
    if (!request || !(flags & kFlagBound))
        return;
    switch (request->mode)
    {
        case 0:
            PlayDirect(request->code, request->row, request->handle, request->time, request->speed,
                       request->startFrame, request->flags, request->playMode);
            break;
        case 1:
            RestartFlight();
            break;
        case 2:
            ThrowWindUp(request->time);
            break;
        case 3:
            // Must come before ThrowRelease, which picks its sector from throwHeading.
            throwHeading = Angle_Atan2Wrapped(request->direction.x, request->direction.z);
            ThrowRelease();
            break;
        case 4:
            ScheduleContactSpecial(request->row, request->code, request->timeToContact);
            break;
        default:
            break;
    }
}

void SFlyerAnimControl::PlayDirect(std::int32_t code, std::int32_t row, AnimHandle handle, std::int32_t blend,
                                   float speed, float startFrame, std::int32_t requestFlags,
                                   std::int32_t playMode)
{
    if (!(flags & kFlagBound) || !layer)
        return;
    // A row outside the active table is dropped to -1, so the handle can still carry the request.
    // With neither one there is nothing to play.
    if (!Row(row))
        row = -1;
    if (row == -1 && handle == kAnimNullHandle)
        return;
    const std::int32_t slot = FindFreeSpecialSlot();
    // With every special slot taken the request is dropped; nothing queues it for later.
    if (slot < 0)
        return;
    ResetSlot(slot, false);
    FlyerAnimSlot& s = slots[slot];
    s.code = code;
    s.count = 1;
    FlyerSlotRequest& r = s.requests[0];
    r.row = row;
    r.handle = handle;
    r.playMode = 4;
    // A negative blend keeps the slot's own blend time, while 0 is accepted as a real value.
    if (blend >= 0)
        s.blendTime = blend;
    // Zero, negative, infinite and not-a-number speeds leave the slot's default in place. The
    // start frame below follows the same rule.
    if (speed > 0.0f && std::isfinite(speed))
        r.speed = speed;
    if (startFrame > 0.0f && std::isfinite(startFrame))
        r.startFrame = startFrame;
    if (requestFlags != 0)
        r.flags = requestFlags;
    // 0 means "not given" here, so the one-shot mode 4 set above stays. Play mode 0 can't be asked
    // for through this method.
    if (playMode != 0)
        r.playMode = playMode;
    StartSlot(slot);
}

void SFlyerAnimControl::PlayBoost(bool on)
{
    // Passing false does not stop a running boost; it just does nothing. A special already playing
    // also wins over the boost.
    if (!(flags & kFlagBound) || !on || IsSpecialActive())
        return;
    PlayDirect(5, BaseRow(kFlyerRoleBoost), kAnimNullHandle, 200, 1.0f, 0.0f, 0, 0);
}

// ---- row choice ---------------------------------------------------------------------------

std::int32_t SFlyerAnimControl::SelectSpecialRow(std::int32_t kind, const Vec4& angles,
                                                 std::int32_t subArgument, std::int32_t timeToContact,
                                                 bool noRotate)
{
    const float y = Angle_WrapPi(angles.y);
    const std::int32_t sector = Angle_Quadrant(Angle_Wrap2Pi(angles.y));
    // Drawn just for the kinds that use it, so the other kinds do not advance the random sequence.
    const float r = kind == 8 || kind == 9 || kind == 11 ? Random_Unit() : 0.0f;
    const bool side = y > 0.0f;
    std::int32_t row = -1;
    switch (kind)
    {
        case 3:
            row = BaseRow(kFlyerRoleBrake);
            break;
        case 4:
            row = BaseRow(kFlyerRoleBoost);
            break;
        case 8:
        case 9:
            row = CatchRow(kind, y, r, timeToContact, noRotate);
            break;
        case 10:
            row = 79;
            break;
        case 11:
            // The side picks the pair and the draw picks within it: y > 0 with r = 0.7 gives row
            // 66.
            row = side ? (r < 0.5f ? 68 : 66) : (r < 0.5f ? 67 : 65);
            break;
        case 12:
            // The quadrant is an offset from the first row of a consecutive block, so sector 2
            // gives row 24. Kind 16 does the same from 61, so the order of rows in the table
            // matters.
            row = 22 + sector;
            break;
        case 13:
            row = side ? 58 : 57;
            break;
        case 14:
            row = side ? 60 : 59;
            break;
        case 15:
            row = side ? 56 : 55;
            break;
        case 16:
            row = 61 + sector;
            break;
        case 17:
            row = 54;
            break;
        case 18:
            row = 73;
            break;
        case 19:
            row = 74;
            break;
        case 20:
            row = 75;
            break;
        case 21:
            // The caller names the row itself; the check at the end turns a bad one into -1.
            row = subArgument;
            break;
        case 25:
            row = subArgument == 1 ? 99 : 98;
            break;
        case 26:
            row = subArgument == 1 ? 101 : 100;
            break;
        case 27:
            row = subArgument == 1 ? 103 : 102;
            break;
        default:
            break;
    }
    // The rows are the medium table's: one past the active table is no row.
    return Row(row) ? row : -1;
}

std::int32_t SFlyerAnimControl::CatchRow(std::int32_t kind, float y, float r, std::int32_t timeToContact,
                                         bool noRotate)
{
    static constexpr std::int32_t kCandidates[4] = {51, 52, 48, 49};
    FlyerRunState& run = FlyerAnim_RunState();
    std::int32_t row = -1;
    // Takes the first candidate that exists and whose contact comes no later than the time left.
    // BuildRequest passes 0, so there a row fits just when its scaled contact time is 0 or less.
    if (kind == 8 && !noRotate)
    {
        // A counter outside 0 to 3 starts over at the first candidate, which keeps the index below
        // in range.
        const std::int32_t first = run.catchCounter >= 4 || run.catchCounter < 0 ? 0 : run.catchCounter;
        for (std::int32_t t = 0; t < 4 && row < 0; ++t)
        {
            const std::int32_t c = kCandidates[(first + t) % 4];
            if (Row(c) && ScaledContactTime(c) <= timeToContact)
                row = c;
        }
        // Moves one past the starting place, not past the row chosen. Starting at 2, the order is
        // 48, 49, 51, 52; even if 51 is taken, the next call starts at 3.
        run.catchCounter = (first + 1) % 4;
    }
    // Reached by kind 9, by noRotate, and when no candidate fits in time.
    if (row < 0)
        row = y > 0.0f ? (r < 0.5f ? 35 : 31) : (r < 0.5f ? 36 : 33);
    // Overrides every choice above, but the counter has already moved on by then.
    if (run.forcedCatchRow >= 0)
        row = run.forcedCatchRow;
    return row;
}

std::int32_t SFlyerAnimControl::ScaledContactTime(std::int32_t row) const
{
    const FlyerAnimRecord* r = Row(row);
    if (!r)
        return 0;
    // Faster play brings the contact nearer: a contact time of 600 with row speed 1.5 and
    // speedFactor 2 gives 200. A missing row or a divisor that is not positive gives 0.
    const float divisor = r->speed * speedFactor;
    return divisor > 0.0f ? static_cast<std::int32_t>(static_cast<float>(r->contactTime) / divisor) : 0;
}

// ---- throws -------------------------------------------------------------------------------

void SFlyerAnimControl::ThrowWindUp(std::int32_t timeMs)
{
    // The flag stays set until ThrowRelease clears it, so repeated wind-up requests do not take
    // further slots.
    if (flags & kFlagThrowWindUp)
        return;
    const std::int32_t slot = FindFreeSpecialSlot();
    if (slot < 0)
        return;
    ResetSlot(slot, false);
    FlyerAnimSlot& s = slots[slot];
    s.code = 6;
    // Two requests share the slot: row 37 leads in, then row 38 is held with play mode 1, the
    // looping mode.
    s.count = 2;
    s.requests[0].row = 37;
    s.requests[0].playMode = 0;
    s.requests[1].row = 38;
    s.requests[1].playMode = 1;
    StartSlot(slot);
    flags |= kFlagThrowWindUp;
    // Half the scaled time is enough for a hard throw: 1000 ms at timeFactor 1 gives 500 ms.
    // ThrowRelease tests this timer.
    timers[kTimerWindUp].Start(std::trunc(static_cast<float>(timeMs) * timeFactor * 0.5f));
}

void SFlyerAnimControl::ThrowRelease()
{
    // Cleared before the slot search, so a release that finds no slot still lets the next wind-up
    // begin.
    flags &= ~kFlagThrowWindUp;
    const std::int32_t slot = FindFreeSpecialSlot();
    if (slot < 0)
        return;
    const std::int32_t sector = Angle_Quadrant(Angle_Wrap2Pi(throwHeading - smoothedAngles.y));
    // A wind-up that lasted its time throws hard.
    const bool hard = timers[kTimerWindUp].Expired();
    if (hard)
        timers[kTimerWindUp].Stop();
    ResetSlot(slot, false);
    FlyerAnimSlot& s = slots[slot];
    s.code = 7;
    s.count = 1;
    FlyerSlotRequest& r = s.requests[0];
    r.playMode = 4;
    r.startFrame = 5.0f;
    r.speed = 1.3f;
    // Hard throws sit four rows after the soft ones: sector 1 gives row 40 soft and 44 hard.
    r.row = 39 + sector + (hard ? 4 : 0);
    StartSlot(slot);
}

// ---- contact-timed specials ---------------------------------------------------------------

void SFlyerAnimControl::ScheduleContactSpecial(std::int32_t row, std::int32_t code,
                                               std::int32_t timeToContact)
{
    if (!Row(row))
        row = -1;
    const std::int32_t c = ScaledContactTime(row);
    pendingRow = row;
    pendingCode = code;
    // Kept on the totalTime clock, so StartPendingSpecial can work out the time really left,
    // however late it runs.
    pendingDue = totalTime + timeToContact;
    // The start is timed to leave 30 ms less than the animation needs. With c = 400 and 1000 ms to
    // contact, the wait is 630 ms; 370 ms remain, and StartPendingSpecial speeds play up by about
    // 400/370. Shorter times start at once.
    if (timeToContact > c - 30)
    {
        flags |= kFlagSpecialPending;
        timers[kTimerPending].Start(static_cast<float>(timeToContact - (c - 30)));
        return;
    }
    StartPendingSpecial();
}

void SFlyerAnimControl::StartPendingSpecial()
{
    if (pendingRow < 0)
        return;
    const std::int32_t slot = FindFreeSpecialSlot();
    if (slot >= 0)
    {
        ResetSlot(slot, false);
        FlyerAnimSlot& s = slots[slot];
        s.code = pendingCode;
        s.count = 1;
        FlyerSlotRequest& r = s.requests[0];
        r.row = pendingRow;
        r.playMode = 4;
        const std::int32_t remaining = pendingDue - totalTime;
        const FlyerAnimRecord* row = Row(pendingRow);
        if (row && remaining > 0 && row->contactTime > 0)
        {
            // The contact frame lands at the due time.
            const float divisor = row->speed * speedFactor * static_cast<float>(remaining);
            // A contact time of 600 with 500 ms left and other factors of 1 gives speed 1.2. With
            // no time left, the slot's default speed stays.
            if (divisor > 0.0f)
                r.speed = static_cast<float>(row->contactTime) / divisor;
        }
        StartSlot(slot);
    }
    // Cleared even when no slot was free, so that special is dropped and not tried again.
    pendingRow = -1;
}

float SFlyerAnimControl::RetargetPendingVolley(std::int32_t kind)
{
    // Just a special still waiting to start can be swapped. A return of 0 means nothing was
    // changed; otherwise the result is the time to contact in seconds.
    if (!(flags & kFlagSpecialPending))
        return 0.0f;
    const std::int32_t first = kind == 3 ? 80 : (kind == 5 ? 84 : 76);
    const float p = static_cast<float>(ScaledContactTime(pendingRow));
    const float w = timers[kTimerPending].remaining;
    for (std::int32_t k = 0; k < 4; ++k)
    {
        const std::int32_t candidate = first + k;
        const FlyerAnimRecord* r = Row(candidate);
        if (!r)
            continue;
        const float c = static_cast<float>(ScaledContactTime(candidate));
        // The first row that fits wins, not the closest one. Since c must be below w + p, the new
        // wait cannot be negative.
        if (!(c < w + p))
            continue;
        // A shorter animation waits longer: p = 400, w = 300 and c = 250 give a wait of 450 ms and
        // a return of 0.7. pendingDue is untouched, so StartPendingSpecial still aims at the same
        // moment.
        timers[kTimerPending].Start(std::trunc(p + w - c));
        pendingRow = candidate;
        contactNode = r->contactNode;
        flags |= kFlagContactNodeFixed;
        return (timers[kTimerPending].remaining + c) * 0.001f;
    }
    return 0.0f;
}

// ---- events -------------------------------------------------------------------------------

void SFlyerAnimControl::SetUpContactEvent(std::int32_t row, float requestSpeed)
{
    const FlyerAnimRecord* r = Row(row);
    // A negative event time marks a row without a contact event.
    if (!r || r->eventTime < 0)
        return;
    const float divisor = r->speed * speedFactor * requestSpeed;
    if (!(divisor > 0.0f))
        return;
    timers[kTimerContact].Start(std::trunc(static_cast<float>(r->eventTime) / divisor));
    contactEventRow = row;
}

void SFlyerAnimControl::StartEventSequence(std::int32_t row, float speed)
{
    // AdvanceEventSequence steps the cursor before reading it, so -1 makes event 0 the first.
    eventCursor = -1;
    eventRow = row;
    eventSpeed = speed;
    flags &= ~(kFlagEventWaiting | kFlagEventRunning);
    AdvanceEventSequence();
}

void SFlyerAnimControl::AdvanceEventSequence()
{
    const FlyerAnimRecord* r = Row(eventRow);
    // The row's count is held to 0..kEvents, so a bad count can't index past the events array.
    const std::int32_t count =
        r ? (r->eventCount < 0
                 ? 0
                 : (r->eventCount > FlyerAnimRecord::kEvents ? FlyerAnimRecord::kEvents : r->eventCount))
          : 0;
    const float s = eventSpeed > 0.0f ? eventSpeed : 1.0f;
    ++eventCursor;
    while (eventCursor < count)
    {
        flags |= kFlagEventRunning;
        const std::int32_t at =
            static_cast<std::int32_t>(static_cast<float>(r->events[eventCursor].time) / s);
        // Event times count from the start of the animation, while the timer needs the gap since
        // the previous event. Scaling both from the start keeps rounding from adding up.
        const std::int32_t before =
            eventCursor > 0
                ? static_cast<std::int32_t>(static_cast<float>(r->events[eventCursor - 1].time) / s)
                : 0;
        // Events at the same time are raised together: times 100, 100, 250 at speed 1 wait 100 ms,
        // raise the first two in one go, then wait 150 ms.
        if (at - before > 0)
        {
            flags |= kFlagEventWaiting;
            timers[kTimerEvents].Start(static_cast<float>(at - before));
            return;
        }
        Router::Raise(FlyerAnimEvent{eventCursor, r->events[eventCursor].id, actor});
        ++eventCursor;
    }
    flags &= ~(kFlagEventWaiting | kFlagEventRunning);
}

void SFlyerAnimControl::RaiseWaitingEvent()
{
    const FlyerAnimRecord* r = Row(eventRow);
    if (r && eventCursor >= 0 && eventCursor < r->eventCount && eventCursor < FlyerAnimRecord::kEvents)
        Router::Raise(FlyerAnimEvent{eventCursor, r->events[eventCursor].id, actor});
    // Comes after the raise because it moves the cursor on. It runs even if the row is gone, which
    // ends the sequence and clears its flags.
    AdvanceEventSequence();
}

void SFlyerAnimControl::UpdateContactEventAndFidget()
{
    FlyerTimer& contact = timers[kTimerContact];
    if (contact.Running() && contact.Expired())
    {
        // Stopped before the event is raised, so one contact gives one event.
        contact.Stop();
        if (actor)
        {
            const FlyerAnimRecord* r = Row(contactEventRow);
            Router::Raise(FlyerContactEvent{r ? r->eventCode : 0, actor});
        }
    }
    // Placed after the contact part, so contact events still fire when idling is off.
    if ((flags & kFlagNoIdle) || tableIndex == 1)
        return;
    FlyerTimer& fidget = timers[kTimerFidget];
    const bool allowed =
        flyFactor < 0.25f && !IsSpecialActive() && (contactKind != 0 || !(flags & kFlagHoldsBall));
    if (!allowed)
    {
        // Any interruption throws away the time waited; the full 3000 ms starts again afterwards.
        fidget.Stop();
        return;
    }
    // A stopped timer reads expired; it starts instead of firing.
    if (!fidget.Running())
    {
        fidget.Start(3000.0f);
        return;
    }
    if (!fidget.Expired())
        return;
    fidget.Stop();
    // Scales the draw to a pick of 0 to 2, giving rows 12 to 14: 20000 gives 1.83, so pick 1 and
    // row 13. The cap below catches a product of 3 or more.
    std::int32_t pick = static_cast<std::int32_t>(static_cast<double>(Random_Next()) * 0.0000915555);
    pick = pick > 2 ? 2 : pick;
    PlayDirect(5, 12 + pick, kAnimNullHandle, 100, 1.0f, 0.0f, 0, 0);
}

void SFlyerAnimControl::UpdateWaving()
{
    FlyerTimer& wave = timers[kTimerWave];
    const bool allowed =
        style == 0 && contactKind == 0 && tableIndex != 1 && !IsSpecialActive() && !(flags & kFlagHoldsBall);
    if (!allowed)
    {
        wave.Stop();
        return;
    }
    if (!wave.Running())
    {
        // At least 500 ms plus a random part: a draw of 20000 adds about 793, for 1293 ms.
        wave.Start(std::trunc(static_cast<float>(500.0 + static_cast<double>(Random_Next()) * 0.039674062)));
        return;
    }
    if (!wave.Expired())
        return;
    // Stopped whether or not a wave follows, so the next allowed update draws a new delay. Side 0,
    // or a team without the ball, lets this turn pass.
    wave.Stop();
    const std::int32_t side = headLook.TestTargetSide();
    if (side != 0 && (flags & kFlagTeamHasBall))
        PlayDirect(5, side > 0 ? 71 : 72, kAnimNullHandle, CHASER_SPECIAL_ANIM_BLEND_TIME_MS, 1.0f, 0.0f, 0,
                   0);
}
