// The flyer control's body: node lookups, the contact point, the flying-position set-up, the
// body lean and seeker handling, and the body displacement after posing.
#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include "Common/MathFunctions.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerTuning.h"
#include "GameUpdate/Animation/AnimationNode.h"

#include <cmath>

namespace
{

// Radians in one degree. The lean tuning values are in degrees and the angle arithmetic in
// radians, so each is multiplied by this where it is used.
constexpr float kDegrees = 2.0f * kMathPi / 360.0f;
// Below this angle the body lean adds no more turning speed, so the body does not hunt around its
// target.
constexpr float kDeadZone = 0.0349066f; // 2 degrees
constexpr float kMaxWeight = 5.0f;
// The order is the numbering of contactNode, because FindNodes stores the result for entry e in
// contactNodes[e].
constexpr const char* kContactNames[kFlyerContactNodes] = {"RightHand", "LeftHand", "RightFoot", "LeftFoot",
                                                           "Head"};
// Indexed by a body row's limb number. The left side comes first here, the reverse of the contact
// names above, so the two numberings must not be mixed.
constexpr const char* kLimbEnds[4] = {"LeftHand", "RightHand", "LeftFoot", "RightFoot"};

Vec3 Row3(const Matrix44& m, int r)
{
    return Vec3{m.m[r][0], m.m[r][1], m.m[r][2], 0.0f};
}

void SetRow(Matrix44& m, int r, const Vec3& v, float w)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = w;
}

Vec3 Scaled(const Vec3& v, float s)
{
    return Vec3{v.x * s, v.y * s, v.z * s, 0.0f};
}

Vec3 Normalised(const Vec3& v)
{
    Vec3 out = v;
    Vec3_NormaliseInPlaceSafe(out);
    return out;
}

// Zero counts as positive, so the result is never 0.
float Sign(float x)
{
    return x < 0.0f ? -1.0f : 1.0f;
}

float Clamp(float x, float lo, float hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// Yaw in [0, 2 pi) and pitch of a forward row.
void YawPitch(const Vec3& f, float& yaw, float& pitch)
{
    // Yaw 0 looks along +z and a quarter turn along +x. Pitch is negative when the row points
    // upwards: (0, 1, 0) gives -pi/2.
    yaw = Angle_Wrap2Pi(std::atan2(f.x, f.z));
    pitch = -std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z));
}

// Turns m by roll about its own z axis through a pivot at height h on its own y axis.
void RollAboutPivot(Matrix44& m, float roll, float h)
{
    if (roll == 0.0f)
        return;
    // Vectors are rows, so the product down, turn, up, m acts in m's own space first. The point
    // (0, h, 0) moves to the origin, is left alone by the turn and comes back to h, which keeps
    // the pivot still.
    Matrix44 down, turn, up, a, b;
    Matrix44_SetTranslation(down, 0.0f, -h, 0.0f);
    Matrix44_SetRotationZ(turn, roll);
    Matrix44_SetTranslation(up, 0.0f, h, 0.0f);
    Matrix44_Multiply(down, turn, a);
    Matrix44_Multiply(a, up, b);
    Matrix44_Multiply(b, m, a);
    m = a;
}

} // namespace

// ---- orientation --------------------------------------------------------------------------

void SFlyerAnimControl::SetTargetOrientation(const Matrix44& world)
{
    worldMatrix = world;
    targetPosition = Vec4{world.m[3][0], world.m[3][1], world.m[3][2], world.m[3][3]};
    const Vec3 f = Row3(world, 2);
    const Vec3 u = Row3(world, 1);
    Vec3 c;
    Vec3_Cross(c, f, u);
    // Roll is how far the side axis tilts from the horizontal. The square root is never negative,
    // so roll stays within a quarter turn either way, and a body exactly upside down reads as roll
    // 0. Yaw is left in -pi..pi here, unlike in YawPitch.
    targetAngles = Vec4{-std::atan2(f.y, std::sqrt(f.x * f.x + f.z * f.z)), std::atan2(f.x, f.z),
                        -std::atan2(c.y, std::sqrt(c.x * c.x + c.z * c.z)), world.m[3][3]};
}

void SFlyerAnimControl::ResetBodyMotion(const Matrix44& world)
{
    SetTargetOrientation(world);
    smoothedPosition = targetPosition;
    smoothedAngles = targetAngles;
    // With the displayed matrix equal to the world matrix, the next lean step finds no angle to
    // make up.
    leanMatrix = worldMatrix;
    leanVector = Vec4{};
    seekerVisualVelocity = Vec4{};
    leanSmoothing = 0;
    leanFactor = 0.0f;
    leanVelocity = 0.0f;
}

// ---- nodes --------------------------------------------------------------------------------

void SFlyerAnimControl::FindNodes()
{
    const AnimationModel* m = owner;
    if (!m || !m->control)
        return;
    nodeLeftHand = m->FindNodeIndex("LeftHand");
    nodeRightHand = m->FindNodeIndex("RightHand");
    nodeRightCapeTop = m->FindNodeIndex("RightCapeTop");
    nodeLeftCapeTop = m->FindNodeIndex("LeftCapeTop");
    nodeExtra = m->FindNodeIndex("Extra");
    nodeCapeBase = nodeExtra;
    nodeUpperBody = m->FindNodeIndex("UpperBodyControl");

    FlyerRunState& run = FlyerAnim_RunState();
    const std::int32_t count = m->control->nodeCount;
    // The contact nodes are shared by the whole run and resolved on the first model to get here.
    // The flag is set whatever the lookups return, so a name that was not found is not tried
    // again.
    if (!run.contactNodesResolved)
    {
        run.contactNodesResolved = true;
        run.contactNodeCount = count;
        for (std::int32_t e = 0; e < kFlyerContactNodes; ++e)
            run.contactNodes[e].node = m->FindNodeIndex(kContactNames[e]);
    }
    // Seekers have their own set of body rows; the other styles share group 0. Each group is
    // resolved once, by the first flyer of that group.
    const std::int32_t group = style == 1 ? 1 : 0;
    if (!run.bodyNodesResolved[group])
    {
        run.bodyNodesResolved[group] = true;
        run.bodyNodeCount[group] = count;
        for (FlyerBodyNode& n : run.bodyNodes[group])
        {
            n.node = m->FindNodeIndex(n.name);
            // Only limbs 0 to 3 have an end node. Limb 4 is measured from node 0 in
            // DisplaceBodyNodes and needs no lookup here.
            n.limbEnd = n.limb >= 0 && n.limb < 4 ? m->FindNodeIndex(kLimbEnds[n.limb]) : -1;
        }
    }
}

// ---- contact point ------------------------------------------------------------------------

bool SFlyerAnimControl::ComputeContactPoint(Matrix44& out)
{
    // Only the hand (0) and the bat (2) have a contact point. Kind 1, the seeker, ends here, as
    // does a node number outside the table.
    if ((contactKind != 0 && contactKind != 2) || contactNode < 0 || contactNode >= kFlyerContactNodes)
        return false;
    const AnimationModelControl* control = owner ? owner->control : nullptr;
    const FlyerContactNode& e = FlyerAnim_RunState().contactNodes[contactNode];
    // The shared table was resolved on another skeleton: an index past this one is no node.
    if (!control || e.node < 0 || e.node >= control->nodeCount)
        return false;
    Matrix44 world;
    owner->GetNodeWorldMatrix(e.node, world);
    const float* o = e.offsets[contactKind];
    const float s = ANIM_COORD_SCALING_FACTOR;
    // The offset is in the contact node's own space, so it is scaled to model units and then
    // carried through the node's world matrix.
    const Vec4 p = Matrix44_TransformPoint(world, o[0] * s, o[1] * s, o[2] * s);
    // The result keeps the node's orientation and replaces only the translation. Nothing is
    // written before this point, so a failed call leaves out and contactPoint unchanged.
    out = world;
    SetRow(out, 3, p, 1.0f);
    contactPoint = Vec4{p.x, p.y, p.z, 1.0f};
    contactSecond = Vec4{};
    return true;
}

void SFlyerAnimControl::ContactPoint(Matrix44& out)
{
    Matrix44 m;
    if (ComputeContactPoint(m))
        contactMatrix = m;
    // When no contact point could be computed, the caller gets the matrix of the last successful
    // call.
    out = contactMatrix;
}

// ---- flying-position set-up ---------------------------------------------------------------

void SFlyerAnimControl::FlyingPositionSetup(bool force)
{
    FlyerRunState& run = FlyerAnim_RunState();
    if (run.positionSetupDone && !force)
        return;
    AnimationModelControl* control = owner ? owner->control : nullptr;
    if (!control || !control->root || !layer)
        return;
    // Set only after the checks above, so a call made without a skeleton or layer leaves the
    // set-up to a later one.
    run.positionSetupDone = true;

    // Channel 0 is borrowed below to pose animations directly, so everything that plays or waits
    // to play is cleared first.
    for (std::int32_t i = 0; i < kChannels; ++i)
        StopSlot(i);
    flags &= ~(kFlagThrowWindUp | kFlagSpecialPending);
    pendingRow = -1;
    pendingCode = -1;
    pendingDue = 0;
    layer->StopAll();
    const std::int32_t savedTable = tableIndex;
    // The actor's contact kind is its own; the set-up only borrows the field.
    const std::int32_t savedKind = contactKind;
    slots[0].state = FlyerAnimSlot::kPlaying;
    const Matrix44 savedRoot = control->root->local;
    AnimObjCh* ch = layer->Channel(0);
    const float savedWeight = ch->weight;
    ch->weight = 1.0f;

    // Both tables are filled, not just the active one, because the rows are shared by the run.
    // tableIndex follows the loop so that anything looking up the active table meanwhile finds the
    // one being filled.
    for (std::int32_t t = 0; t < 2; ++t)
    {
        tableIndex = t;
        FlyerAnimTable* table = FlyerAnimTables_Get(t);
        for (std::int32_t i = 0; table && i < table->count; ++i)
        {
            FlyerAnimRecord& row = table->rows[i];
            if (row.contactKind == -1)
                continue;
            const AnimHandle anim = control->FindAnim(row.name);
            // An animation this model does not have leaves its row's offsets as they were.
            if (anim == kAnimNullHandle)
                continue;
            contactNode = row.contactNode;
            // Milliseconds to the nearest frame at 30 frames a second: 420 ms is 12.6, plus 0.5 is
            // 13.1, so frame 13.
            const float startFrame = std::trunc(static_cast<float>(row.contactTime) * 30.0f * 0.001f + 0.5f);
            ch->Stop(layer->pool);
            ch->Play(false, layer->pool, anim, 1.0f, 4, startFrame, nullptr);
            layer->Update(1.0f);
            owner->animObject.Update(false, 0.001f);
            // The root is reset after posing and before the world matrices are built, so the
            // contact point comes out relative to the flyer and not to where this one happens to
            // be.
            Matrix44_SetIdentity(control->root->local);
            AnimationNode::UpdateWorldMatrices(control->root);
            // ComputeContactPoint reads the kind and node from the members, so the row's values
            // are put there first.
            contactKind = row.contactKind;
            contactNode = row.contactNode;
            Matrix44 m;
            if (!ComputeContactPoint(m))
                continue;
            row.offsetX = contactPoint.x;
            row.offsetY = contactPoint.y + MODEL_OFFSET_Y;
            row.offsetZ = contactPoint.z;
        }
    }
    ch->Stop(layer->pool);
    ch->weight = savedWeight;
    slots[0].state = FlyerAnimSlot::kStopped;
    tableIndex = savedTable;
    contactKind = savedKind;
    contactNode = 0;
    control->root->local = savedRoot;
}

// ---- body lean ----------------------------------------------------------------------------

void SFlyerAnimControl::RestBodyLean(bool roll, float pivot)
{
    // The displayed body jumps straight to the target with no smoothing. The turning speeds, lean
    // factor and lean velocity are not touched, so a later active step goes on from them.
    leanVector = Vec4{};
    smoothedPosition = targetPosition;
    smoothedAngles = targetAngles;
    leanMatrix = worldMatrix;
    leanSmoothing = 0;
    if (roll)
        RollAboutPivot(leanMatrix, targetAngles.z, std::trunc(pivot));
}

// The lean matrix at the target position along forward with world up (0, 1, 0), rolled by the
// target roll about the pivot. A vertical forward keeps the previous side row.
void SFlyerAnimControl::LeanLookAt(const Vec3& forward, float pivot)
{
    const Vec3 f = Normalised(forward);
    const Vec3 up{0.0f, 1.0f, 0.0f, 0.0f};
    Vec3 side;
    Vec3_Cross(side, up, f);
    Matrix44 m;
    // The squared length of side is the squared sine of the angle to the vertical, so this catches
    // a forward within about a millionth of a radian of straight up or down, where up x forward
    // gives no usable direction.
    if (Vec3_LengthSq(side) < 1e-12f)
    {
        side = Normalised(Row3(leanMatrix, 0));
        Vec3 u;
        Vec3_Cross(u, f, side);
        u = Normalised(u);
        SetRow(m, 0, side, 0.0f);
        SetRow(m, 1, u, 0.0f);
        SetRow(m, 2, f, 0.0f);
    }
    else
        Matrix44_LookAt(m, Vec3{}, f, up, 0.0f);
    // The rotation was built at the origin, so the position goes in separately. The roll pivot is
    // in the body's own space and moves with it.
    SetRow(m, 3, targetPosition, 1.0f);
    RollAboutPivot(m, targetAngles.z, std::trunc(pivot));
    leanMatrix = m;
    float yaw, pitch;
    // Rolling about the body's own z axis leaves the forward row alone, so these are the angles of
    // the forward that was passed in.
    YawPitch(Row3(leanMatrix, 2), yaw, pitch);
    smoothedAngles = Vec4{pitch, yaw, targetAngles.z, targetAngles.w};
}

void SFlyerAnimControl::UpdateBodyLean()
{
    const bool active = BodyMotionEnabled && (flags & kFlagBodyLean) && !(flags & kFlagLeanSuppressed);
    if (!active)
    {
        // With the lean off, the roll about the pivot is still applied, except in model mode 2 or
        // when body motion is disabled altogether.
        RestBodyLean(BodyMotionEnabled && modelMode != 2, BodyMotionAngZOffsetY);
        return;
    }
    float yawC, pitchC, yawL, pitchL;
    YawPitch(Row3(worldMatrix, 2), yawC, pitchC);
    YawPitch(Row3(leanMatrix, 2), yawL, pitchL);
    // Wrapping makes the body turn the short way: from yaw 350 to 10 degrees the difference is
    // +20, not -340.
    const float dP = Angle_WrapPi(pitchC - pitchL);
    const float dY = Angle_WrapPi(yawC - yawL);

    // The push has a fixed size and takes only its sign from the difference. Speeds are per step,
    // not per millisecond. Near the target the drag slows the turn, and the clamp comes last so
    // that it bounds the final speed.
    if (std::fabs(dP) >= kDeadZone)
        pitchVelocity += BodyMotionAngXAccel * kDegrees * Sign(dP);
    if (std::fabs(dP) < BodyMotionAngXForDrag * kDegrees)
        pitchVelocity *= BodyMotionAngXVelDrag;
    pitchVelocity = Clamp(pitchVelocity, -BodyMotionAngXMaxVel * kDegrees, BodyMotionAngXMaxVel * kDegrees);
    if (std::fabs(dY) >= kDeadZone)
        yawVelocity += BodyMotionAngYAccel * kDegrees * Sign(dY);
    if (std::fabs(dY) < BodyMotionAngYForDrag * kDegrees)
        yawVelocity *= BodyMotionAngYVelDrag;
    yawVelocity = Clamp(yawVelocity, -BodyMotionAngYMaxVel * kDegrees, BodyMotionAngYMaxVel * kDegrees);

    const float pitch = Angle_Wrap2Pi(pitchL + pitchVelocity);
    const float yaw = Angle_Wrap2Pi(yawL + yawVelocity);
    // The inverse of YawPitch, hence the minus on the sine: yaw 90 degrees with pitch 0 gives (1,
    // 0, 0).
    const Vec3 f{std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw), 0.0f};
    const Vec3 u = Normalised(Row3(leanMatrix, 1));
    Vec3 s;
    // Forward x up points opposite to the matrix's side row, which is up x forward. Swapping the
    // operands would mirror the lean.
    Vec3_Cross(s, f, u);
    s = Normalised(s);

    // The lean factor chases the remaining yaw as a share of a half turn, so a body 90 degrees
    // behind aims for 0.5.
    const float x = dY / kMathPi - leanFactor;
    if (std::fabs(x) >= BodyMotionLeanFactorNoAccelDispl)
    {
        leanVelocity += BodyMotionLeanFactorAccel * Sign(x);
        leanVelocity = Clamp(leanVelocity, -BodyMotionLeanFactorMaxVel, BodyMotionLeanFactorMaxVel);
    }
    leanVelocity *= BodyMotionLeanFactorVelDrag;
    leanFactor = Clamp(leanFactor + leanVelocity, -1.0f, 1.0f);

    const float g = BodyMotionFactorGlobal;
    const float l = leanFactor;
    const float al = std::fabs(l);
    const float k = -BodyMotionMaxMagn;
    // The side part follows the sign of the lean, while the forward and up parts use its size, so
    // left and right leans bow the body the same way. The minus in k cancels against the
    // subtraction in DisplaceBodyNodes.
    leanVector = Vec4{k * (s.x * g * l * BodyMotionFactorSide + f.x * g * al * BodyMotionFactorForwards +
                           u.x * g * al * BodyMotionFactorUp),
                      k * (s.y * g * l * BodyMotionFactorSide + f.y * g * al * BodyMotionFactorForwards +
                           u.y * g * al * BodyMotionFactorUp),
                      k * (s.z * g * l * BodyMotionFactorSide + f.z * g * al * BodyMotionFactorForwards +
                           u.z * g * al * BodyMotionFactorUp),
                      0.0f};
    smoothedPosition = targetPosition;
    // This overwrites leanMatrix, so it must follow the reads of its old forward and up rows
    // above.
    LeanLookAt(f, BodyMotionAngZOffsetY);
}

void SFlyerAnimControl::UpdateSeekerHandling()
{
    FlyerTuning_RegisterSeekerHandling();
    const SeekerHandlingValues& h = g_SeekerHandling;
    const bool active =
        BodyMotionEnabled && (flags & kFlagBodyLean) && !(flags & kFlagLeanSuppressed) && h.Enabled;
    if (!active)
    {
        RestBodyLean(BodyMotionEnabled && h.Enabled && modelMode != 2, h.RollOffsetY);
        return;
    }
    const Vec3 wf = Row3(worldMatrix, 2);
    const Vec3 lf = Row3(leanMatrix, 2);
    // Seekers steer by the difference of the forward vectors instead of by separate pitch and yaw.
    // Both limits cut the length and keep the direction.
    Vec3 a = Scaled(Vec3{wf.x - lf.x, wf.y - lf.y, wf.z - lf.z, 0.0f}, h.VisualAcc);
    if (Vec3_Length(a) > h.VisualMaxAcc)
        a = Scaled(Normalised(a), h.VisualMaxAcc);
    Vec4& v = seekerVisualVelocity;
    v = Vec4{v.x + a.x, v.y + a.y, v.z + a.z, 0.0f};
    if (Vec3_Length(v) > h.VisualMaxVel)
        v = Scaled(Normalised(v), h.VisualMaxVel);
    Vec3 visual = Normalised(Vec3{lf.x + v.x, lf.y + v.y, lf.z + v.z, 0.0f});
    // If the velocity exactly cancels the old forward there is no direction left, so the body
    // keeps the one it had.
    if (Vec3_LengthSq(visual) == 0.0f)
        visual = Normalised(lf);
    // The drag comes after this step's move and so first counts in the next one.
    v = Scaled(v, h.VisualVelDrag);

    smoothedPosition = targetPosition;
    LeanLookAt(visual, h.RollOffsetY);

    // Taken after LeanLookAt, so it is the sideways part, in the flyer's own frame, of the forward
    // just displayed.
    const float d = Vec3_ToMatrixFrame(worldMatrix, Row3(leanMatrix, 2)).x;
    // The threshold tests the sideways part itself, not the distance to the goal. Below it nothing
    // pushes the lean, and just the velocity and the two drags act on it.
    if (std::fabs(d) >= h.LeanFactorMinXDispl)
    {
        leanVelocity += h.LeanFactorAcc * Sign(h.LeanFactorScale * d - leanFactor);
        leanVelocity = Clamp(leanVelocity, -h.LeanFactorMaxVel, h.LeanFactorMaxVel);
    }
    leanFactor = Clamp(leanFactor + leanVelocity, -1.0f, 1.0f);
    leanFactor *= h.LeanFactorDisplDrag;
    leanVelocity *= h.LeanFactorVelDrag;

    const Vec3 s = Normalised(Row3(leanMatrix, 0));
    const Vec3 f = Normalised(Row3(leanMatrix, 2));
    const Vec3 u = Normalised(Row3(leanMatrix, 1));
    const float l = leanFactor;
    const float al = std::fabs(l);
    const float k = -h.BodyFactorGlobal;
    leanVector = Vec4{
        k * (s.x * h.BodyFactorSide * l + f.x * h.BodyFactorForwards * al + u.x * h.BodyFactorUp * al),
        k * (s.y * h.BodyFactorSide * l + f.y * h.BodyFactorForwards * al + u.y * h.BodyFactorUp * al),
        k * (s.z * h.BodyFactorSide * l + f.z * h.BodyFactorForwards * al + u.z * h.BodyFactorUp * al), 0.0f};
}

// ---- after posing -------------------------------------------------------------------------

void SFlyerAnimControl::DisplaceBodyNodes()
{
    // nodeUpperBody serves only as a gate here: a model without that node is not displaced at all.
    if (!BodyMotionEnabled || !(flags & kFlagBodyLean) || (flags & kFlagLeanSuppressed) || nodeUpperBody < 0)
        return;
    AnimationModelControl* control = owner ? owner->control : nullptr;
    if (!control)
        return;
    const std::int32_t group = style == 1 ? 1 : 0;
    FlyerRunState& run = FlyerAnim_RunState();
    if (!run.bodyNodesResolved[group])
        return;
    const std::int32_t count = control->nodeCount;
    // The shared rows were resolved on another skeleton: an index past this one is skipped.
    auto node = [&](std::int32_t i) -> AnimationNode*
    { return i >= 0 && i < count ? control->nodes[i] : nullptr; };
    const bool ballHand = (flags & kFlagHoldsBall) && contactKind == 0;
    float firstWeight = 0.0f;
    for (std::int32_t i = 0; i < kFlyerBodyNodes; ++i)
    {
        const FlyerBodyNode& row = run.bodyNodes[group][i];
        if ((row.seekerOnly && style != 1) || (row.nonSeeker && style == 1))
            continue;
        AnimationNode* n = node(row.node);
        // While the ball is held, rows marked ballHand move even with lean off or factor 0, so
        // that they stay with the first row.
        const bool rigid = row.ballHand && ballHand;
        if (!n || !((row.lean && row.factor != 0.0f) || rigid))
            continue;
        Vec3 ref{};
        if (row.limb >= 0 && row.limb < 4)
        {
            if (const AnimationNode* end = node(row.limbEnd))
                ref = Row3(end->world, 3);
        }
        else if (row.limb == 4)
        {
            if (const AnimationNode* base = node(0))
                ref = Row3(base->world, 3);
        }
        // The shift grows with distance from the reference, so a node at its limb's end stays put,
        // and one 10 units away with factor 0.1 gets weight 1. Earlier rows have already moved
        // their nodes, so the row order affects these distances.
        float w = Vec3_Distance(Row3(n->world, 3), ref) * row.factor;
        // Kept before the cap. If row 0 is skipped this stays 0, and the rigid rows then do not
        // move.
        if (i == 0)
            firstWeight = w;
        if (rigid)
            w = firstWeight;
        if (w > kMaxWeight)
            w = kMaxWeight;
        // Only the world translation changes, so this has to run after the world matrices are
        // built; rebuilding them would lose the shift. Children are not carried along and move
        // only through rows of their own.
        n->world.m[3][0] -= leanVector.x * w;
        n->world.m[3][1] -= leanVector.y * w;
        n->world.m[3][2] -= leanVector.z * w;
    }
}
