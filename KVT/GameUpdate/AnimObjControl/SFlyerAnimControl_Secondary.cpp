// The flyer control's secondary motion: the hair and broom-tail swish on channels 7-12, the cape's
// channel 6 with its simulation, and the cape top nodes turned from it.
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "Common/MathFunctions.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimMatchView.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerTuning.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <cmath>

namespace
{

constexpr float kTwoPi = 2.0f * kMathPi;
constexpr float kDegrees = kMathPi / 180.0f;
// The cape tops hang 25 degrees below their base node's forward axis at rest.
constexpr float kCapeTopTilt = 25.0f * kDegrees;
// Swish turns smaller than this do not move the values.
constexpr float kSwishDeadZone = 0.005f;
// Up/down and left/right gains of hair sets 1 and 2 (set 0 is tuned).
constexpr float kHairGains[2][2] = {{15.0f, 10.0f}, {7.5f, 5.0f}};
constexpr std::int32_t kHairCode = 23;
constexpr std::int32_t kBroomCode = 24;
constexpr std::int32_t kHairBlendInMs = 10;
constexpr std::int32_t kBroomBlendInMs = 100;

// Roles after the cycle role of a set: left, right, up, down.
constexpr std::int32_t kLeft = 1;
constexpr std::int32_t kRight = 2;
constexpr std::int32_t kUp = 3;
constexpr std::int32_t kDown = 4;

// v within [lo, hi]; not a number gives lo.
float Clamp(float v, float lo, float hi)
{
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Into [0, 2 pi) and [-pi, pi) for any finite angle; not a number gives 0.
float WrapTwoPi(float a)
{
    if (!std::isfinite(a))
        return 0.0f;
    float r = std::fmod(a, kTwoPi);
    if (r < 0.0f)
        r += kTwoPi;
    return r >= kTwoPi ? 0.0f : r;
}

float WrapPi(float a)
{
    float r = WrapTwoPi(a);
    if (r >= kMathPi)
        r -= kTwoPi;
    return r;
}

Vec3 AxisRow(const Matrix44& m, int r)
{
    return Vec3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

// The direction of the angle pair (pitch a, yaw b).
Vec3 Direction(float a, float b)
{
    return Vec3{std::sin(b) * std::cos(a), -std::sin(a), std::cos(b) * std::cos(a), 0.0f};
}

// The row vector v times m's upper-left 3x3: a direction of m's frame in world space.
Vec3 FromFrame(const Matrix44& m, const Vec3& v)
{
    return Vec3{v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
                v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
                v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2], 0.0f};
}

const AnimationNode* NodeOf(const AnimationModel* owner, std::int32_t i)
{
    return owner && i >= 0 ? owner->animObject.Node(i) : nullptr;
}

// The swish of one record set (node n, gains ud and lr, damping k): the node's turn since the
// last step moves the up/down and left/right values, and their weights follow the values.
void Swish(const AnimationNode* n, Matrix44& swing, FlyerSwishChannel* r, float gainUD, float gainLR, float k,
           bool fresh)
{
    if (!n)
        return;
    // Before the skeleton's first pose there is no turn to follow.
    if (fresh)
        swing = n->world;
    const Vec3 v = Vec3_ToMatrixFrame(swing, AxisRow(n->world, 2));
    float a = v.y * gainUD;
    float b = v.x * -gainLR;
    if (!(std::fabs(a) > kSwishDeadZone))
        a = 0.0f;
    if (!(std::fabs(b) > kSwishDeadZone))
        b = 0.0f;
    r[1].value -= a;
    r[2].value += b;
    r[1].weight += (r[1].value - r[1].weight) * k;
    r[2].weight += (r[2].value - r[2].weight) * k;
    swing = n->world;
}

void ClampRecords(FlyerSwishChannel* r)
{
    r[0].value = Clamp(r[0].value, 0.0f, 1.0f);
    r[0].weight = Clamp(r[0].weight, 0.0f, 1.0f);
    for (int i = 1; i < 3; ++i)
    {
        r[i].value = Clamp(r[i].value, -1.0f, 1.0f);
        r[i].weight = Clamp(r[i].weight, -1.0f, 1.0f);
    }
}

} // namespace

// ---- hair and broom tail ------------------------------------------------------------------

void SFlyerAnimControl::StartSwishRole(std::int32_t slot, std::int32_t code, std::int32_t role)
{
    if (!layer)
        return;
    if (AnimObjCh* ch = layer->Channel(slot))
        ch->Stop(layer->pool);
    ResetSlot(slot, true);
    FlyerSlotRequest& r = slots[slot].requests[0];
    r.row = FlyerAnimTables_BaseRow(role, style, 0);
    r.playMode = 1;
    r.blendIn = code == kHairCode ? kHairBlendInMs : kBroomBlendInMs;
    slots[slot].code = code;
    StartSlot(slot);
    slots[slot].state = FlyerAnimSlot::kPlaying;
}

void SFlyerAnimControl::RestartHair()
{
    g_SwishBlend.Speed = 0.0f;
    g_SwishBlend.Blend0 = g_SwishBlend.Blend1 = g_SwishBlend.Blend2 = g_SwishBlend.Blend3 = 0.0f;
    hairNode = owner ? owner->FindNodeIndex("Head") : -1;
    std::int32_t set = 0;
    if (const AnimMatchView* view = AnimationObjectControl::Get().MatchView(); view && actor && actorId >= 0)
        set = view->HairSet(static_cast<std::uint32_t>(actorId));
    // A hair type from data outside the three gain pairs is the first.
    hairSet = set >= 0 && set <= 2 ? set : 0;
    if (const AnimationNode* n = NodeOf(owner, hairNode))
        hairSwing = n->world;
    hair[0] = FlyerSwishChannel{0.1f, 0.1f, 0.1f, -1, 0};
    hair[1] = FlyerSwishChannel{0.8f, 0.8f, 0.8f, -1, 0};
    hair[2] = FlyerSwishChannel{};
    for (std::int32_t i = 0; i < kSwishRecords; ++i)
    {
        hair[i].active = hairEnabled;
        if (AnimObjCh* ch = layer ? layer->Channel(kHairSlot + i) : nullptr)
        {
            ch->SetBlendMode(1);
            ch->weight = hair[i].weight;
            ch->SetSpeed(1.0f);
        }
    }
}

void SFlyerAnimControl::RestartBroomTail()
{
    broomNode = owner ? owner->FindNodeIndex("BroomControl") : -1;
    if (const AnimationNode* n = NodeOf(owner, broomNode))
        broomSwing = n->world;
    broom[0] = FlyerSwishChannel{0.2f, 0.2f, 0.2f, -1, 0};
    broom[1] = FlyerSwishChannel{};
    broom[2] = FlyerSwishChannel{};
    for (std::int32_t i = 0; i < kSwishRecords; ++i)
    {
        broom[i].active = broomEnabled;
        if (AnimObjCh* ch = layer ? layer->Channel(kBroomSlot + i) : nullptr)
        {
            ch->SetBlendMode(1);
            ch->weight = broom[i].weight;
            ch->SetSpeed(1.0f);
        }
    }
}

// Starts each record's role when it is on and the role changed (the cycle once); stops the three
// slots when it is off.
void SFlyerAnimControl::UpdateSwishRoles(FlyerSwishChannel* records, std::int32_t firstSlot,
                                         std::int32_t code, bool on, std::int32_t firstRole)
{
    if (!on)
    {
        for (std::int32_t i = 0; i < kSwishRecords; ++i)
            if (records[i].active)
            {
                StopSlot(firstSlot + i);
                records[i].role = -1;
                records[i].active = 0;
            }
        return;
    }
    const std::int32_t wanted[kSwishRecords] = {
        records[0].role == -1 ? firstRole : records[0].role,
        firstRole + (records[1].weight > 0.0f ? kDown : kUp),
        firstRole + (records[2].weight > 0.0f ? kLeft : kRight),
    };
    for (std::int32_t i = 0; i < kSwishRecords; ++i)
    {
        if (wanted[i] == records[i].role)
            continue;
        records[i].role = wanted[i];
        records[i].active = 1;
        StartSwishRole(firstSlot + i, code, wanted[i]);
    }
}

void SFlyerAnimControl::UpdateHairAndBroom(float)
{
    if (!layer)
        return;
    SwishBlendValues& debug = g_SwishBlend;
    debug.Speed = Clamp(debug.Speed, 0.0f, 1.0f);
    if (debug.Mode != swishMode)
    {
        swishMode = debug.Mode;
        RestartHair();
        RestartBroomTail();
    }
    const bool overriding = debug.Mode != 0;
    if (overriding)
    {
        debug.Blend0 = Clamp(debug.Blend0, 0.0f, 1.0f);
        debug.Blend3 = Clamp(debug.Blend3, 0.0f, 1.0f);
        debug.Blend1 = Clamp(debug.Blend1, -1.0f, 1.0f);
        debug.Blend2 = Clamp(debug.Blend2, -1.0f, 1.0f);
    }
    const float w = overriding ? debug.Speed : flyFactor;

    // The head's face direction in its parent's frame: its y turns the hair up or down, its x
    // to a side.
    float vertical = 0.0f, horizontal = 0.0f;
    if (const AnimationNode* parent = NodeOf(owner, headLook.parentNode))
    {
        const Vec3 look = Vec3_ToMatrixFrame(parent->world, headLook.lookOffset);
        if (std::isfinite(look.x) && std::isfinite(look.y))
        {
            vertical = look.y;
            horizontal = look.x;
        }
    }
    hair[1].value = (1.0f - w) * hair[1].rest - vertical;
    hair[2].value = hair[2].rest - horizontal;
    broom[1].value = broom[1].rest;
    broom[2].value = broom[2].rest;

    if (AnimObjCh* ch = layer->Channel(kHairSlot))
        ch->SetSpeed(1.0f + 4.0f * w);
    hair[0].weight = hair[0].rest + w;
    if (AnimObjCh* ch = layer->Channel(kBroomSlot))
        ch->SetSpeed(1.0f + 4.0f * w);
    broom[0].weight = broom[0].rest + w;
    if (!overriding)
    {
        const float gainUD = hairSet == 0 ? BlendHairSwishValueUD : kHairGains[hairSet - 1][0];
        const float gainLR = hairSet == 0 ? BlendHairSwishValueLR : kHairGains[hairSet - 1][1];
        const bool fresh = stepsSinceBind < 2;
        Swish(NodeOf(owner, hairNode), hairSwing, hair, gainUD, gainLR, BlendHairDamping, fresh);
        Swish(NodeOf(owner, broomNode), broomSwing, broom, BlendBroomSwishValueUD, BlendBroomSwishValueLR,
              BlendBroomDamping, fresh);
    }
    else
    {
        FlyerSwishChannel* r = debug.Mode == 1 ? hair : (debug.Mode == 2 ? broom : nullptr);
        if (r)
        {
            r[0].weight = debug.Blend0;
            r[1].weight = debug.Blend1;
            r[2].weight = debug.Blend2;
        }
    }
    UpdateSwishRoles(hair, kHairSlot, kHairCode, hairEnabled != 0, kFlyerRoleHairCycle);
    UpdateSwishRoles(broom, kBroomSlot, kBroomCode, broomEnabled != 0, kFlyerRoleBroomCycle);
    ClampRecords(hair);
    ClampRecords(broom);
    for (std::int32_t i = 0; i < kSwishRecords; ++i)
    {
        if (AnimObjCh* ch = layer->Channel(kHairSlot + i))
            ch->weight = std::fabs(hair[i].weight);
        if (AnimObjCh* ch = layer->Channel(kBroomSlot + i))
            ch->weight = std::fabs(broom[i].weight);
    }
}

// ---- cape ---------------------------------------------------------------------------------

void SFlyerAnimControl::RestartCapeStraight()
{
    if (!layer)
        return;
    ResetSlot(kCapeSlot, true);
    slots[kCapeSlot].requests[0].row = FlyerAnimTables_BaseRow(kFlyerRoleCapeStraight, style, 0);
    slots[kCapeSlot].requests[0].playMode = 1;
    slots[kCapeSlot].blendTime = CLOAK_ANIM_BLEND_TIME_MS;
    StartSlot(kCapeSlot);
    slots[kCapeSlot].state = FlyerAnimSlot::kPlaying;
    flags &= ~kFlagCapeBraking;
}

void SFlyerAnimControl::StartCapeBrake(float speed)
{
    if (!layer)
        return;
    ResetSlot(kCapeSlot, true);
    FlyerSlotRequest& r = slots[kCapeSlot].requests[0];
    r.row = FlyerAnimTables_BaseRow(kFlyerRoleCapeBrake, style, 0);
    r.playMode = 4;
    r.speed = speed;
    slots[kCapeSlot].blendTime = CLOAK_ANIM_BLEND_TIME_MS;
    StartSlot(kCapeSlot);
    slots[kCapeSlot].state = FlyerAnimSlot::kPlaying;
    flags |= kFlagCapeBraking;
}

bool SFlyerAnimControl::CapeNodes() const
{
    return NodeOf(owner, nodeRightCapeTop) && NodeOf(owner, nodeLeftCapeTop) && NodeOf(owner, nodeCapeBase);
}

// The angles (pitch x, yaw y) of the direction (a, b) in the base node's frame, each in
// [-pi, pi); false when the base node is missing.
bool SFlyerAnimControl::CapeLocalAngles(float a, float b, float& x, float& y) const
{
    const AnimationNode* base = NodeOf(owner, nodeCapeBase);
    if (!base)
        return false;
    const Vec4 local = Vec3_ToYawPitch(Vec3_ToMatrixFrame(base->world, Direction(a, b)));
    x = WrapPi(local.x);
    y = WrapPi(local.y);
    return true;
}

void SFlyerAnimControl::UpdateCapeSimulation(float)
{
    if (!CapeNodes())
        return;
    const Matrix44& right = NodeOf(owner, nodeRightCapeTop)->world;
    const Matrix44& left = NodeOf(owner, nodeLeftCapeTop)->world;
    const Matrix44& base = NodeOf(owner, nodeCapeBase)->world;
    const Vec4 c{(right.m[3][0] + left.m[3][0]) * 0.5f, (right.m[3][1] + left.m[3][1]) * 0.5f,
                 (right.m[3][2] + left.m[3][2]) * 0.5f, 1.0f};
    // Until the first posed step there is no earlier point: no rise.
    if (stepsSinceBind < 2)
        capeAttach = c;
    const float previousA = capeA, previousB = capeB;
    float x = 0.0f, y = 0.0f;
    CapeLocalAngles(capeA + capeVelocity.x, capeB + capeVelocity.y, x, y);

    const float xMin = WrapPi(CLOAK_CONE_MIN_ANGLE_X * g_AnimFlyer.CloakMotionFactorX);
    const float xMax = WrapPi(CLOAK_CONE_MAX_ANGLE_X * g_AnimFlyer.CloakMotionFactorX);
    const float yMin = WrapPi(CLOAK_CONE_MIN_ANGLE_Y * g_AnimFlyer.CloakMotionFactorY);
    const float yMax = WrapPi(CLOAK_CONE_MAX_ANGLE_Y * g_AnimFlyer.CloakMotionFactorY);
    // An angle on a bound counts as clamped (there is nothing to clamp it to but the bound), so
    // a cone of nothing holds the cape on the base's axis every step.
    flags &= ~(kFlagCapeClampX | kFlagCapeClampY);
    if (!(x > xMin && x < xMax))
    {
        x = x <= xMin ? xMin : xMax;
        flags |= kFlagCapeClampX;
    }
    if (!(y > yMin && y < yMax))
    {
        y = y <= yMin ? yMin : yMax;
        flags |= kFlagCapeClampY;
    }
    const Vec4 world = Vec3_ToYawPitch(FromFrame(base, Direction(x, y)));
    capeA = WrapTwoPi(world.x);
    capeB = WrapTwoPi(world.y);

    if (!(flags & (kFlagCapeClampX | kFlagCapeClampY)))
    {
        const Vec4 rest = Vec3_ToYawPitch(AxisRow(base, 2));
        const float rise = (capeAttach.y - c.y) * (kMathPi / 36.0f);
        capeVelocity.y = WrapPi(capeVelocity.y + CLOAK_RECENTERING_FACTOR * Angle_Delta(capeB, rest.y));
        capeVelocity.x =
            WrapPi(capeVelocity.x + CLOAK_RECENTERING_FACTOR * Angle_Delta(capeA, rest.x) - rise);
    }
    else
        // The change of this step, the short way round.
        capeVelocity = Vec4{WrapPi(capeA - previousA), WrapPi(capeB - previousB), 0.0f, 0.0f};
    const float limit = std::fabs(CLOAK_MAX_ANGLE_VEL);
    capeVelocity.x = Clamp(capeVelocity.x * CLOAK_DRAG_FACTOR, -limit, limit);
    capeVelocity.y = Clamp(capeVelocity.y * CLOAK_DRAG_FACTOR, -limit, limit);
    capeVelocity.z *= CLOAK_DRAG_FACTOR;
    capeVelocity.w = 0.0f;
    if (!std::isfinite(capeVelocity.z))
        capeVelocity.z = 0.0f;
    capeAttach = c;
}

void SFlyerAnimControl::PlaceCapeNodes()
{
    float x = 0.0f, y = 0.0f;
    if (!CapeNodes() || !CapeLocalAngles(capeA, capeB, x, y))
        return;
    const float a = WrapTwoPi(CLOAK_REST_POS_OFFSET_ANGLE_X + kCapeTopTilt - x);
    const float b = WrapTwoPi(-y);
    const std::int32_t nodes[2] = {nodeRightCapeTop, nodeLeftCapeTop};
    const float yaws[2] = {b + CLOAK_TAIL_SEPARATION_DEGREES, b - CLOAK_TAIL_SEPARATION_DEGREES};
    for (int i = 0; i < 2; ++i)
    {
        AnimationNode* n = owner->animObject.Node(nodes[i]);
        if (!n || !std::isfinite(yaws[i]))
            continue;
        Matrix44 turned;
        Matrix44_SetEuler(turned, a, yaws[i], 0.0f);
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
                n->local.m[r][k] = turned.m[r][k];
    }
}
