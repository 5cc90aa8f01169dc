/*
 * Turns a rider's head after animation by overwriting the rotation rows of its local matrix. Each
 * update takes the animated face direction, advances the timer and blend, ranks the targets, lets
 * the state start or end a mode, and runs that mode's step. The modes do not touch the head
 * themselves: they leave an aim kind, look point or turn that AimHead eases into from the previous
 * aim. World matrices are those of the last pose pass, so positions and recorded axes lag the new
 * locals by one pass.
 */
#include "GameUpdate/AnimObjControl/FlyerHeadLook.h"

#include "Common/MathFunctions.h"
#include "Common/Matrix44.h"
#include "Common/Random.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <cmath>

namespace
{

constexpr float kDegrees = kMathPi / 180.0f;
constexpr float kSideTurn = 50.0f * kDegrees;
// Squared lengths below this count as no direction.
constexpr float kDegenerate = 1e-12f;
// Targets nearer than this are never looked at.
constexpr float kMinTargetDistance = 3.0f;

// Vectors are rows multiplied from the left, so rows 0, 1 and 2 are a node's right, up and forward
// axes and row 3 its position.
Vec3 Row(const Matrix44& m, int r)
{
    return Vec3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// The row vector v times m's upper-left 3x3.
Vec3 Times(const Vec3& v, const Matrix44& m)
{
    return Vec3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

Vec3 Sub(const Vec4& a, const Vec4& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    Vec3 out;
    Vec3_Cross(out, a, b);
    out.w = 0.0f;
    return out;
}

// v / |v|, or zero for a vector too short to have a direction.
Vec3 Normalised(const Vec3& v)
{
    const float l2 = Vec3_LengthSq(v);
    // The negated comparison also catches a NaN length, which a plain "less than" would let
    // through.
    if (!(l2 >= kDegenerate) || !std::isfinite(l2))
        return Vec3{};
    const float l = std::sqrt(l2);
    return Vec3{v.x / l, v.y / l, v.z / l, 0.0f};
}

bool Finite(const Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// u in [0, 1] and s in [-1, 1] from the 0..32767 generator.
float DrawUnit()
{
    return static_cast<float>(Random_Next()) / 32767.0f;
}

// A draw of 0 gives -1 and 32767 gives exactly 1, so both ends of a timer's jitter can be reached.
float DrawSigned()
{
    return 2.0f * static_cast<float>(Random_Next()) / 32767.0f - 1.0f;
}

} // namespace

void FlyerHeadLook::AddTarget(std::int32_t identifier, std::int32_t priority, const Vec4& position)
{
    // count is a public field, so a negative value is refused too before it can index the array.
    // Identifiers are not compared: a repeated one takes a second entry.
    if (targets.count < 0 || targets.count >= LookTargetList::kMaxTargets)
        return;
    LookTarget& t = targets.entries[targets.count++];
    t.identifier = identifier;
    t.priority = priority;
    t.position = position;
    // Visibility is decided by ChooseTargets on the next update.
    t.visible = 0;
}

void FlyerHeadLook::ClearTargets()
{
    targets.count = 0;
    targets.currentIdentifier = 0;
    targets.currentIndex = -1;
    targets.secondIndex = -1;
    // Only the current-target bit is dropped; a pending switch request survives the clearing.
    targets.listFlags &= static_cast<std::uint8_t>(~LookTargetList::kHasCurrent);
    for (LookTarget& t : targets.entries)
        t = LookTarget{};
}

void FlyerHeadLook::SetInitialState(AnimationModel* model)
{
    owner = model;
    starePoint = Vec4{};
    aimLookPoint = Vec4{};
    previousAim = Vec4{};
    headWorldForward = Vec4{};
    recordedRight = Vec4{};
    recordedUp = Vec4{};
    headNode = parentNode = broomNode = extraNode = -1;
    if (model)
    {
        headNode = model->FindNodeIndex("Head");
        const AnimationNode* head = model->animObject.Node(headNode);
        // The parent is kept as an index because AimHead needs its world matrix to turn world
        // directions into head-local ones. With either index at -1, HasNodes fails and Update
        // returns at once.
        parentNode = head && head->parent ? static_cast<std::int32_t>(head->parent->index) : -1;
        if (!head)
            headNode = -1;
        broomNode = model->FindNodeIndex("BroomControl");
        extraNode = model->FindNodeIndex("Extra");
    }
    blend = 1.0f;
    blendRate = 4.0f;
    aimKind = 0;
    targetTurn = currentTurn = 0.0f;
    modeFlags = 0;
    lookOffset = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    ClearTargets();
    stareDuration = 0;
    state = kActive;
    mode = kLookAhead;
    StartLookAhead();
    // Only the timer and its random draw remain from the look-ahead start. The mode goes back to
    // hold with the animated direction, from which StepActive may begin tracking or a side glance.
    mode = kHold;
    blend = 0.0f;
    aimKind = 0;
    wobblePhase = 0.0f;
}

bool FlyerHeadLook::HasNodes() const
{
    return owner && headNode >= 0 && parentNode >= 0 && owner->animObject.Node(headNode) &&
           owner->animObject.Node(parentNode);
}

// The jitter is a fraction of the base: 2000 ms at 0.5 gives 1000 to 3000 ms, in whole-millisecond
// offsets.
void FlyerHeadLook::StartTimer(float baseMs, float jitter)
{
    const float s = DrawSigned();
    lookTimer = baseMs + std::trunc(s * baseMs * jitter);
    // Assigning 1 rather than setting the bit also clears the expired bit, so a mode started this
    // tick is not finished by the old timer.
    lookTimerFlags = 1;
}

void FlyerHeadLook::StartLookAhead()
{
    blend = 0.0f;
    aimKind = 1;
    StartTimer(2000.0f, 0.5f);
}

// A tuned time of 1000 ms runs 1300 to 2700 ms. currentTurn is not reset, so the second glance
// swings over from wherever the first one left the head.
void FlyerHeadLook::StartSide(std::int32_t timeMs, float turn)
{
    blend = 0.0f;
    aimKind = 2;
    // In float: twice a tuned time may be beyond the int range.
    StartTimer(2.0f * static_cast<float>(timeMs), 0.35f);
    targetTurn = turn;
}

void FlyerHeadLook::StartStareMode()
{
    blend = 0.0f;
    aimKind = 1;
    StartTimer(static_cast<float>(stareDuration), 0.35f);
}

// The suspended bit is kept, since it belongs to the caller and not to the mode. Blend 0 makes the
// head ease back to the animated pose instead of snapping.
void FlyerHeadLook::FinishMode()
{
    mode = kHold;
    modeFlags &= static_cast<std::uint8_t>(~(kModeFinished | kSecondPhase));
    blend = 0.0f;
    aimKind = 0;
}

void FlyerHeadLook::StareAt(const Vec4& point, std::int32_t durationMs)
{
    starePoint = point;
    stareDuration = durationMs;
    // While off, the point and duration are only stored; no mode starts and no random number is
    // drawn.
    if (state == kOff)
        return;
    mode = kStare;
    modeFlags &= static_cast<std::uint8_t>(~(kModeFinished | kSecondPhase));
    StartStareMode();
}

void FlyerHeadLook::LookAheadNow()
{
    if (!HasNodes() || !owner->control || !owner->control->root)
        return;
    const Matrix44& head = owner->animObject.Node(headNode)->world;
    // AimHead subtracts headPosition from the look point, so it is refreshed here for calls made
    // outside Update. The point's distance is irrelevant because the difference is normalised.
    targets.headPosition = Vec4{head.m[3][0], head.m[3][1], head.m[3][2], 1.0f};
    const Vec3 forward = Row(owner->control->root->world, 2);
    aimLookPoint = Vec4{targets.headPosition.x + forward.x, targets.headPosition.y + forward.y,
                        targets.headPosition.z + forward.z, 1.0f};
    AimHead();
}

void FlyerHeadLook::Reset()
{
    mode = kHold;
    modeFlags &= static_cast<std::uint8_t>(~(kModeFinished | kSecondPhase));
    blend = 0.0f;
    aimKind = 0;
    LookAheadNow();
}

std::int32_t FlyerHeadLook::TestTargetSide() const
{
    const std::int32_t i = targets.secondIndex;
    if (i < 0 || i >= targets.count || i >= LookTargetList::kMaxTargets)
        return 0;
    const Vec3 d = Normalised(Sub(targets.entries[i].position, targets.headPosition));
    // 0.7 is the cosine of about 45.6 degrees, so the target must lie within that angle of the
    // right axis or its opposite. Before the first successful aim the recorded axis is zero and
    // the result is 0.
    const float s = Dot(d, recordedRight);
    if (s > 0.7f)
        return 1;
    if (s < -0.7f)
        return -1;
    return 0;
}

// ---- update -------------------------------------------------------------------------------

void FlyerHeadLook::Update(float dtMs)
{
    if (!HasNodes())
        return;
    const AnimationNode* head = owner->animObject.Node(headNode);
    const AnimationNode* parent = owner->animObject.Node(parentNode);
    // The face direction of this tick's animated head under last pass's parent.
    const Vec3 forward = Times(Row(head->local, 2), parent->world);
    if (Finite(forward))
        lookOffset = Vec4{-forward.x, -forward.y, -forward.z, 0.0f};
    // The look offset above is refreshed even while suspended, so an aim asked for through
    // LookAheadNow still starts from the current animated direction.
    if (!MODEL_ENABLE_HEAD_TRACKING || (modeFlags & kSuspended))
        return;
    if (state == kIdle)
        Wobble();
    if (lookTimerFlags & 1)
        lookTimer -= dtMs;
    // The expired bit is raised while the running bit stays set, so the steps test both bits to
    // tell a running timer from one that has run out.
    if (lookTimer <= 0.0f)
    {
        lookTimer = 0.0f;
        lookTimerFlags |= 2;
    }
    if (blend < 1.0f)
    {
        // At 4 per second a 50 ms tick adds 0.2, so a transition lasts 250 ms. The clamp below
        // also turns a NaN into 0.
        blend += dtMs / 1000.0f * blendRate;
        blend = blend < 0.0f || !(blend == blend) ? 0.0f : (blend > 1.0f ? 1.0f : blend);
    }
    const Matrix44& headWorld = head->world;
    targets.headPosition = Vec4{headWorld.m[3][0], headWorld.m[3][1], headWorld.m[3][2], 1.0f};
    targets.lookPoint = Vec4{targets.headPosition.x + lookOffset.x, targets.headPosition.y + lookOffset.y,
                             targets.headPosition.z + lookOffset.z, 1.0f};
    // Must precede the state and mode steps: StepActive reads the has-current bit and StepTrack
    // the chosen index, both set here.
    ChooseTargets();
    if (state == kActive)
        StepActive();
    else if (state == kStopping && (modeFlags & kModeFinished))
        FinishMode();
    // Runs after the state step, so a mode begun this tick sets its look point before AimHead. A
    // mode that ends here only raises its finished bit; the state step of the next update puts it
    // back to hold.
    switch (mode)
    {
        case kTrack:
            StepTrack();
            break;
        case kLookAhead:
            StepLookAhead();
            break;
        case kCheckSides:
            StepCheckSides();
            break;
        case kStare:
            StepStare();
            break;
        default:
            break;
    }
    AimHead();
}

void FlyerHeadLook::ChooseTargets()
{
    LookTargetList& l = targets;
    const std::int32_t n =
        l.count < 0 ? 0 : (l.count > LookTargetList::kMaxTargets ? LookTargetList::kMaxTargets : l.count);
    const Vec3 look = Normalised(Sub(l.lookPoint, l.headPosition));
    std::int32_t order[LookTargetList::kMaxTargets];
    std::int32_t keys[LookTargetList::kMaxTargets];
    float distance2[LookTargetList::kMaxTargets];
    for (std::int32_t i = 0; i < n; ++i)
    {
        LookTarget& t = l.entries[i];
        const Vec3 d = Sub(t.position, l.headPosition);
        const float r2 = Vec3_LengthSq(d);
        const float r = std::sqrt(r2);
        // A dot product above 0.5 means within 60 degrees of the animated face direction. That
        // direction is used rather than the aimed one, so following a target does not widen the
        // field of view.
        t.visible = r < MODEL_HEAD_TRACK_DETECT_DISTANCE && r >= kMinTargetDistance &&
                    Dot(Normalised(d), look) > 0.5f;
        distance2[i] = r2;
        // Priority in the top byte, the squared distance in the low 24 bits, compared signed.
        const std::uint32_t priority =
            static_cast<std::uint32_t>(t.priority < 255 ? t.priority : 255) & 0xFFu;
        // The cap is 2^23 - 1, which keeps the distance out of the priority byte; beyond about
        // 2896 units all distances rank alike.
        const float near = r2 < 8388607.0f ? r2 : 8388607.0f; // a NaN distance counts as the farthest
        // At equal priority the farther target ranks first: priority 2 at 10 units gives 33554432
        // + 100, at 20 units 33554432 + 400.
        const std::uint32_t key = (priority << 24) | static_cast<std::uint32_t>(near);
        keys[i] = static_cast<std::int32_t>(key);
        // Indexes are sorted instead of entries, so currentIndex and secondIndex stay valid
        // positions in the list.
        order[i] = i;
    }
    // Larger keys first; only a strictly smaller key moves back, so equal keys keep their order.
    for (std::int32_t pass = 0; pass + 1 < n; ++pass)
        for (std::int32_t j = 0; j + 1 < n - pass; ++j)
            if (keys[order[j]] < keys[order[j + 1]])
            {
                const std::int32_t k = order[j];
                order[j] = order[j + 1];
                order[j + 1] = k;
            }

    // The current target is found again by identifier, because its index may differ once the list
    // has been refilled.
    std::int32_t c = -1;
    if (l.listFlags & LookTargetList::kHasCurrent)
        for (std::int32_t i = 0; i < n && c < 0; ++i)
            if (l.entries[i].identifier == l.currentIdentifier)
                c = i;
    const bool switching = (l.listFlags & LookTargetList::kSwitch) != 0;
    std::int32_t chosen = -1;
    // The current target is kept while it is visible and no entry outranks it in priority. Another
    // of equal priority therefore cannot pull the head away, whatever its distance.
    if (n > 0 && c >= 0 && !switching && l.entries[c].priority >= l.entries[order[0]].priority &&
        l.entries[c].visible)
        chosen = c;
    else
        for (std::int32_t k = 0; k < n && chosen < 0; ++k)
        {
            // A requested switch passes over the current target even if nothing else is visible.
            // The has-current bit then drops, so on the next update c is -1 and the same target
            // can be picked again.
            const std::int32_t i = order[k];
            if (l.entries[i].visible && !(switching && i == c))
                chosen = i;
        }
    if (chosen < 0)
    {
        l.listFlags &= static_cast<std::uint8_t>(~LookTargetList::kHasCurrent);
        l.currentIndex = -1;
    }
    else
    {
        l.currentIndex = chosen;
        l.listFlags |= LookTargetList::kHasCurrent;
        l.currentIdentifier = l.entries[chosen].identifier;
    }

    std::int32_t second = -1;
    for (std::int32_t k = 0; k < n; ++k)
    {
        const std::int32_t i = order[k];
        // Squared limits for 1 to 50 units. Visibility is not required, so a target behind the
        // rider can be second.
        if (distance2[i] >= 1.0f && distance2[i] < 2500.0f &&
            (second < 0 || distance2[i] < distance2[second]))
            second = i;
    }
    // If the nearest entry is the current target there is no second one; the next nearest is not
    // tried.
    l.secondIndex = second != l.currentIndex ? second : -1;
}

void FlyerHeadLook::StepActive()
{
    if (modeFlags & kModeFinished)
        FinishMode();
    if (mode != kCheckSides && mode != kStare)
    {
        // One draw per update, so the chance of a glance is per tick and not per second. A glance
        // can interrupt tracking, but not a stare or another glance.
        const float u = DrawUnit();
        if (u <= MODEL_HEAD_TRACK_CHECK_SIDES_PROBABILITY)
        {
            mode = kCheckSides;
            modeFlags &= static_cast<std::uint8_t>(~(kModeFinished | kSecondPhase));
            StartSide(MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS0, kSideTurn);
        }
    }
    if ((mode == kHold || mode == kLookAhead) && (targets.listFlags & LookTargetList::kHasCurrent))
    {
        mode = kTrack;
        blend = 0.0f;
        aimKind = 1;
        // ChooseTargets has already honoured the request this tick; left set, it would pass over
        // the new target on the next update. The track then lasts 750 to 5250 ms.
        targets.listFlags &= static_cast<std::uint8_t>(~LookTargetList::kSwitch);
        StartTimer(3000.0f, 0.75f);
    }
}

void FlyerHeadLook::StepTrack()
{
    const std::int32_t i = targets.currentIndex;
    const bool running = (lookTimerFlags & 1) && !(lookTimerFlags & 2);
    if (running && (targets.listFlags & LookTargetList::kHasCurrent) && i >= 0 &&
        i < LookTargetList::kMaxTargets)
    {
        // Copied each tick so that the head follows a moving target.
        aimLookPoint = targets.entries[i].position;
        return;
    }
    modeFlags |= kModeFinished;
    // Makes the next choice prefer a different target, so the head does not settle on one for
    // good.
    targets.listFlags |= LookTargetList::kSwitch;
}

void FlyerHeadLook::StepLookAhead()
{
    // Without a root the look point falls on the head itself, which gives no direction, and
    // AimHead keeps the previous aim.
    const Vec3 forward =
        owner->control && owner->control->root ? Row(owner->control->root->world, 2) : Vec3{};
    aimLookPoint = Vec4{targets.headPosition.x + forward.x, targets.headPosition.y + forward.y,
                        targets.headPosition.z + forward.z, 1.0f};
    if (!(lookTimerFlags & 1) || (lookTimerFlags & 2))
        StartTimer(2000.0f, 0.5f);
}

// Runs in two timed phases: the first expiry swings the head to the opposite side, the second ends
// the mode.
void FlyerHeadLook::StepCheckSides()
{
    if ((lookTimerFlags & 1) && !(lookTimerFlags & 2))
        return;
    if (modeFlags & kSecondPhase)
    {
        modeFlags |= kModeFinished;
        return;
    }
    modeFlags |= kSecondPhase;
    StartSide(MODEL_HEAD_TRACK_CHECK_SIDES_TIME_MS1, -kSideTurn);
}

void FlyerHeadLook::StepStare()
{
    aimLookPoint = starePoint;
    // The point is set before this test, so even a stare of 0 ms is aimed at for one step.
    if (!(lookTimerFlags & 1) || (lookTimerFlags & 2))
        modeFlags |= kModeFinished;
}

// ---- the broom's idle wobble ----------------------------------------------------------------

void FlyerHeadLook::Wobble()
{
    // In the idle state StepActive does not run, so a stare begun through StareAt is ended here.
    if (modeFlags & kModeFinished)
        FinishMode();
    // The three draws and the phase step run whatever the skeleton holds, so riders with and
    // without the nodes keep the same random sequence.
    const float w = 0.02f + 0.11f * DrawUnit();
    const float bx = (0.85f + 0.15f * DrawUnit()) * 0.02f;
    const float by = (0.85f + 0.15f * DrawUnit()) * 0.02f;
    if (AnimationNode* broom = owner->animObject.Node(broomNode))
    {
        Matrix44 rx, ry, turn, out;
        // The x rotation runs at twice the rate of the y rotation, so the broom traces a figure of
        // eight of at most 0.02 radians each way. It is applied on top of the local matrix and
        // relies on the animation rewriting that matrix every tick; otherwise the turns would add
        // up.
        Matrix44_SetRotationX(rx, std::sin(2.0f * wobblePhase) * bx);
        Matrix44_SetRotationY(ry, std::cos(wobblePhase) * by);
        Matrix44_Multiply(rx, ry, turn);
        Matrix44_Multiply(turn, broom->local, out);
        broom->local = out;
    }
    wobblePhase += w;
    if (AnimationNode* extra = owner->animObject.Node(extraNode))
        extra->local.m[3][0] += std::sin(2.0f * (wobblePhase + kMathPi / 4.0f)) * bx;
    // A step is at most 0.13 radians, so one subtraction is enough. The sines and cosine repeat
    // over 2 pi, so the wrap causes no jump.
    if (wobblePhase > 2.0f * kMathPi)
        wobblePhase -= 2.0f * kMathPi;
}

// ---- aim ----------------------------------------------------------------------------------

void FlyerHeadLook::AimHead()
{
    AnimationNode* head = owner->animObject.Node(headNode);
    const AnimationNode* parent = owner->animObject.Node(parentNode);
    if (!head || !parent)
        return;
    const Matrix44& p = parent->world;
    Matrix44& h = head->local;
    // Everything below works in the parent's frame, because the result is written to the head's
    // local matrix.
    const Vec3 animated = Vec3_ToMatrixFrame(p, lookOffset);
    Vec3 f;
    switch (aimKind)
    {
        case 1:
            f = Normalised(Vec3_ToMatrixFrame(p, Sub(aimLookPoint, targets.headPosition)));
            break;
        case 2:
        {
            const float c = std::cos(currentTurn);
            const float s = std::sin(currentTurn);
            // Turns about the parent's y axis: a direction of (0, 0, 1) at 50 degrees becomes
            // about (-0.77, 0, 0.64).
            f = Vec3{animated.x * c - animated.z * s, animated.y, animated.x * s + animated.z * c, 0.0f};
            break;
        }
        default:
            f = animated;
            break;
    }
    // A look point at the head gives no direction: the last aim stands.
    Vec3 d = Vec3_LengthSq(f) < kDegenerate || !Finite(f) ? previousAim : Vec3{-f.x, -f.y, -f.z, 0.0f};
    if (blend < 1.0f)
    {
        const Vec3 mixed{d.x * blend + previousAim.x * (1.0f - blend),
                         d.y * blend + previousAim.y * (1.0f - blend),
                         d.z * blend + previousAim.z * (1.0f - blend), 0.0f};
        // Opposite directions (or a first aim from none) mix to nothing: take the new one.
        const Vec3 eased = Normalised(mixed);
        if (Vec3_LengthSq(eased) > 0.0f)
            d = eased;
        // Eased after its use above, so a side glance moves with the turn of the previous step.
        currentTurn = targetTurn * blend + currentTurn * (1.0f - blend);
    }
    if (Vec3_LengthSq(d) < kDegenerate || !Finite(d))
        return;
    // Stored before the side test, so easing goes on from this aim even when the rows are left
    // alone.
    previousAim = d;
    // Up cross forward gives right, then forward cross right gives a true up, so the three rows
    // are unit length and perpendicular. Row 3, the head's offset from its parent, is not written.
    const Vec3 side = Cross(Row(h, 1), d);
    // A direction along the head's up axis leaves no side: the rotation rows stay this step.
    if (Vec3_LengthSq(side) < kDegenerate || !Finite(side))
        return;
    const Vec3 right = Normalised(side);
    const Vec3 up = Normalised(Cross(d, right));
    const Vec3 rows[3] = {right, up, d};
    for (int r = 0; r < 3; ++r)
    {
        h.m[r][0] = rows[r].x;
        h.m[r][1] = rows[r].y;
        h.m[r][2] = rows[r].z;
        h.m[r][3] = 0.0f;
    }
    headWorldForward = Times(d, p);
    recordedRight = Times(right, p);
    recordedUp = Times(up, p);
}
