/*
 * Holds a flying rider back at the pitch's collision items and drives its animated body from its
 * motion. CommitTransform corrects the pending placement before the base class commits it.
 * UpdateAnimModel reads speed, turn, the head command and the match rules, and turns them into
 * blend, bank, boost and brake calls on the model. It keeps the speed and forward axis for the
 * next update to compare with, so its results depend on how often it runs. The model pointer stays
 * null until creation succeeds, and the methods that use it test it first.
 */
#include "Actors/FlyerActor.h"

#include "Actors/ControllerKinds.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/TeamLinks.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr float kWeightDistance = 10.0f;                // the collision weight reaches 0 this far inside
constexpr float kHairDistance[3] = {2.5f, 4.0f, 18.0f}; // by detail level
constexpr float kBroomDistance = 15.0f;
constexpr float kViewCone = 0.9f;

float Dot3(const Vec4& a, const Vec4& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Drops the height before normalising, so a push along the result stays level.
Vec4 Horizontal(Vec4 n)
{
    n.y = 0.0f;
    n.w = 0.0f;
    return Vec3_NormaliseInPlace(n);
}

} // namespace

std::int32_t CFlyerActor::TeamIndex() const
{
    // The controller is asked first because it may carry a team set during play; otherwise the
    // description decides.
    const auto* player =
        controller && controller->IsPlayer() ? static_cast<const CPlayerController*>(controller) : nullptr;
    if (player)
        return player->TeamIndex();
    const CEntityDesc* d = CActor::GetDescription(this);
    return d && d->IsPlayer() ? static_cast<const CPlayerDesc*>(d)->teamIndex : -1;
}

void CFlyerActor::CommitTransform()
{
    std::int32_t role = kind;
    bool respond = true;
    // The role is what the collision search is asked with, so a keeper whose due command lacks
    // flag0 is tested as a beater. A snapping command is committed exactly as given. A beater
    // outside a challenge also skips the response, but only while a command is due.
    if (const MoveCommand* move = DueMove())
    {
        if (move->snap)
            respond = false;
        else if (kind == kActorKeeper && !move->flag0)
            role = kActorBeater;
        else if (kind == kActorBeater && !g_MatchRules.ChallengeOn)
            respond = false;
    }
    if (respond)
    {
        CGameplay& g = CGameplay::Get();
        const std::int32_t side = TeamIndex();
        const Vec4 at{pending.matrix.m[3][0], pending.matrix.m[3][1], pending.matrix.m[3][2], 1.0f};
        const Vec4 from{current.matrix.m[3][0], current.matrix.m[3][1], current.matrix.m[3][2], 1.0f};
        // The step from the current to the pending position. Each item bends this step, while the
        // search itself keeps using the uncorrected pending position.
        Vec4 d{at.x - from.x, at.y - from.y, at.z - from.z, 0.0f};
        CollisionItem* cursor = nullptr;
        float distance = 0.0f;
        Vec4 n;
        while (g.FindCollision(&cursor, role, side, at, &distance, &n, nullptr))
        {
            // A distance of -5 gives 0.5, squared to 0.25. At -10 or less the item is skipped, and
            // from 0 upward it counts in full.
            float w = (kWeightDistance + distance) / kWeightDistance;
            if (!(w > 0.0f))
                continue;
            w *= w;
            if (w > 1.0f)
                w = 1.0f;
            // A step along the normal already leads away from the item and needs no correction.
            const float k = Dot3(n, d);
            if (k >= 0.0f)
                continue;
            const float j = Dot3(n, pending.vector);
            if (j < 0.0f)
            {
                // Takes out the weighted part of the velocity that runs against the normal: with
                // normal (1, 0, 0), x velocity -4 and weight 0.25, x becomes -3. Height speed is
                // halved whatever the weight, once for each item met this way.
                pending.vector.x -= n.x * j * w;
                pending.vector.z -= n.z * j * w;
                pending.vector.y *= 0.5f;
            }
            // With weight 1 and a unit normal the whole opposing part goes, and the rider slides
            // along the item.
            d = Vec4{d.x - n.x * k * w, d.y - n.y * k * w, d.z - n.z * k * w, 0.0f};
            // The item again where the response has put the rider, scaled as FindCollision tests.
            const Vec4 moved{(from.x + d.x) / PitchScale, (from.y + d.y) / PitchScale,
                             (from.z + d.z) / PitchScale, 1.0f};
            float again = 0.0f;
            Vec4 n2{1.0f, 0.0f, 0.0f, 0.0f};
            cursor->Test(moved, &again, &n2, nullptr);
            // Positive means the corrected step still ends past the item, so it is pushed back
            // along the levelled normal.
            if (again > 0.0f)
            {
                n2 = Horizontal(n2);
                d = Vec4{d.x + n2.x * again, d.y + n2.y * again, d.z + n2.z * again, 0.0f};
            }
        }
        // Only x and z are written back; the pending height stays as the movement set it, although
        // the step's height took part in the tests.
        pending.matrix.m[3][0] = from.x + d.x;
        pending.matrix.m[3][2] = from.z + d.z;
        pending.matrix.m[3][3] = 1.0f;
    }
    // Has to come last, since it commits the pending placement corrected above.
    CActor::CommitTransform();
}

AnimationModel* CFlyerActor::GetAnimModel()
{
    return model;
}

void CFlyerActor::GetContactMatrix(Matrix44& out)
{
    if (!model)
    {
        out = GetMatrix();
        return;
    }
    // Computes the pose on demand. The order matters: PrePose, then the world matrices from the
    // root down, then PostPose for an active model. The posed flag lets later calls reuse the
    // result until it is cleared.
    if (!(model->flags & AnimationModel::kPosed) && model->control && model->control->root)
    {
        model->PrePose();
        AnimationNode::UpdateWorldMatrices(model->control->root);
        if (model->IsActive())
            model->PostPose();
        model->flags |= AnimationModel::kPosed;
    }
    model->flyer.ContactPoint(out);
}

bool CFlyerActor::GetContactMatrixNoPose(Matrix44& out) const
{
    // Nothing is computed here, and on false the output is left untouched, so the caller must test
    // the result.
    if (!model || !model->IsReady())
        return false;
    model->flyer.ContactPoint(out);
    return true;
}

void CFlyerActor::GetLastContactMatrix(Matrix44& out)
{
    if (model)
        out = model->flyer.contactMatrix;
}

void CFlyerActor::OnTransformSet(const Matrix44& matrix)
{
    if (model)
        model->flyer.ResetBodyMotion(matrix);
}

void CFlyerActor::CreateAnimModel(const AnimModelParams& params, std::int32_t side)
{
    if (model)
        return;
    AnimationModel* created =
        AnimationObjectControl::Get().CreateModel(AnimationObjectControl::kMatchFlyer, params.skeletonFile,
                                                  params.animationFile, nullptr, nullptr, params.flag != 0);
    // The cast below needs this kind. On failure model stays null, so a later call can try again.
    if (!created || !created->IsMatchFlyer())
        return;
    model = static_cast<MatchFlyerModel*>(created);
    SFlyerAnimControl& c = model->flyer;
    c.actor = this;
    model->team = side;
    c.style = kind == kActorBeater ? 2 : kind == kActorSeeker ? 1 : 0;
    c.contactKind = kind == kActorBeater ? 2 : kind == kActorSeeker ? 1 : 0;
    if (kind == kActorBeater)
        c.flags |= SFlyerAnimControl::kFlagHoldsBall;
    c.seekerHandling = kind == kActorSeeker ? 1 : 0;
}

void CFlyerActor::ReleaseAnimModel()
{
    if (!model)
        return;
    // The control points back at this actor; clearing that first keeps the destruction from
    // reaching the actor through it.
    model->flyer.actor = nullptr;
    AnimationObjectControl::Get().DestroyModel(model);
    model = nullptr;
}

bool CFlyerActor::IsSpecialAnimActive() const
{
    // A special that is pending but not yet active counts too, so UpdateAnimModel does not leave
    // state 3 before it has started.
    return model &&
           (model->flyer.IsSpecialActive() || (model->flyer.flags & SFlyerAnimControl::kFlagSpecialPending));
}

void CFlyerActor::MakeBrakeRequest(FlyerAnimRequest& request, SFlyerAnimControl& control)
{
    request = FlyerAnimRequest{};
    control.BuildRequest(&request, 3, 0, false);
    // Set after BuildRequest so that these values win over whatever it filled in.
    request.mode = 0;
    request.code = 3;
    request.time = static_cast<std::int16_t>(ANIM_EVENT_BLEND_TIME_MS);
    request.speed = 1.0f;
}

void CFlyerActor::UpdateAnimModel()
{
    if (!model)
        return;
    if (!model->IsBound())
    {
        // A body still waiting for its files stands where the rider stands, so its first pose
        // after binding (and a ball carried in its hand) is not at the rider's creation placement.
        model->flyer.ResetBodyMotion(current.matrix);
        return;
    }
    SFlyerAnimControl& control = model->flyer;
    CPlayerDesc* desc = GetFlyerDescription();
    model->SetActorId(descIndex);
    model->SetDescription(desc);
    if (desc)
        detailLevel = desc->detailLevel;

    const Matrix44& m = GetPrevMatrix();
    control.SetTargetOrientation(m);

    const std::int32_t team = TeamIndex();
    model->playbackFactor = playbackFactor;
    // The cap touches only the model's copy, which is rewritten on each bound update, so it lifts
    // by itself when the rule no longer applies.
    if (g_MatchRules.ChallengeOn && (g_MatchRules.ChallengeKind == 2 || g_MatchRules.ChallengeKind == 5) &&
        team == 1 && model->playbackFactor > 1.0f)
        model->playbackFactor = 1.0f;

    const float s = Vec3_Length(current.vector);
    const float ds = s - previousSpeed;
    // Speed 10 gives 0.5. A gain of more than 0.05 since the last update raises this: a gain of
    // 0.25 multiplies it by 1.4, giving 0.7.
    float f = 0.05f * s;
    if (ds > 0.05f)
        f = f * (2.0f * (ds - 0.05f) + 1.0f);
    if (f > 1.0f)
        f = 1.0f;
    control.BlendFactor(f);

    if (const MoveCommand* move = HeadMove())
    {
        float parameter;
        // The bits of arcA are read as a float; memcpy does this without converting the value.
        std::memcpy(&parameter, &move->arcA, sizeof parameter);
        if (move->arcKind == 1 || parameter > 0.0f)
            control.PlayBoost(true);
    }

    CTeam* teamObject = g_pMatchMode && team >= 0 ? g_pMatchMode->GetTeam(team) : nullptr;
    if (TeamLinks::HoldsLobbet(teamObject))
        control.flags |= SFlyerAnimControl::kFlagTeamHasBall;
    else
        control.flags &= ~SFlyerAnimControl::kFlagTeamHasBall;

    const Vec4 right{m.m[0][0], m.m[0][1], m.m[0][2], 0.0f};
    // Last update's forward axis against the present right axis gives 0 in straight flight; for
    // unit axes in a level turn it is the sine of the angle turned, its sign telling the side.
    float turn = Dot3(previousForward, right) * BANKING_ROLL_FACTOR * 4.0f;
    turn = turn < -1.0f ? -1.0f : (turn > 1.0f ? 1.0f : turn);
    control.BankFactor(-turn);

    // The value -1 matches none of the states 0, 1 and 2 tested below, so whichever is wanted next
    // counts as a change.
    if (model->motionState == 3 && !IsSpecialAnimActive())
        model->motionState = -1;

    if (kind != kActorSeeker)
    {
        bool moving = s > 25.0f * BOOST_VEL_FACTOR;
        if (requestCooldown > 0)
            --requestCooldown;
        // Held at 4 throughout state 3, so a brake can start on the fourth update after it at the
        // earliest.
        if (model->motionState == 3)
            requestCooldown = 4;
        float dec = MIN_BRAKING_DECCEL;
        float vmin = 20.0f * MIN_BRAKING_VEL_FACTOR;
        // Once in state 2, a loss of 0.03 per update still counts as braking, and so does half the
        // usual minimum speed, so the state is not dropped as the rider slows.
        if (model->motionState == 2)
        {
            dec = -0.01f;
            vmin = vmin / 2.0f;
        }
        bool braking = !moving && ds < dec && s >= vmin;
        if (forceMoving)
        {
            moving = true;
            braking = false;
        }
        const bool idle = !moving && !braking;
        // Requests go out only when the wanted state differs from the model's, and state 3 holds
        // all of them back.
        if (model->motionState != 3)
        {
            if (moving && model->motionState != 1)
                control.PlayBoost(true);
            else if (braking && model->motionState != 2 && requestCooldown == 0)
            {
                if (std::fabs(turn) < 0.2f)
                {
                    FlyerAnimRequest brake;
                    MakeBrakeRequest(brake, control);
                    model->PlayRequest(&brake);
                }
                // Set even when the turn was too sharp for a brake, so the next try comes on the
                // eighth update from here.
                requestCooldown = 8;
            }
            else if (idle && model->motionState != 0)
            {
                FlyerAnimRequest reset;
                reset.mode = 1;
                reset.code = 2;
                model->PlayRequest(&reset);
            }
        }
    }

    UpdateDetailFlags();
    previousSpeed = s;
    previousForward = Vec4{m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
}

void CFlyerActor::UpdateDetailFlags()
{
    if (!model)
        return;
    bool hair = detailLevel > 0;
    bool broom = true;
    bool mark = false;
    // While a cut scene is flagged, hair depends on the detail level alone, the broom stays on and
    // the mark stays off.
    if (!MatchServicesInUse().cutScenes->AnyInstanceFlagged())
    {
        // Without a mode or a team 0 there is no view to test: hair and broom stay as above.
        CTeam* viewer = g_pMatchMode ? g_pMatchMode->GetTeam(0) : nullptr;
        Vec4 p, dir;
        if (viewer && TeamLinks::View(viewer, p, dir))
        {
            const Vec4 at{current.matrix.m[3][0], current.matrix.m[3][1], current.matrix.m[3][2], 0.0f};
            Vec4 u{at.x - p.x, at.y - p.y, at.z - p.z, 0.0f};
            const float r = Vec3_Length(u);
            Vec3_NormaliseInPlace(u);
            // For a unit view direction the product is the cosine of the angle off it, so 0.9 is
            // about 26 degrees. Outside that cone both parts are switched off.
            if (Dot3(u, dir) > kViewCone)
            {
                // The clamp keeps the table index within 0 to 2. At level 1 and distance 10 the
                // hair goes (over 4) and the broom stays (under 15).
                const int level = detailLevel < 0 ? 0 : (detailLevel > 2 ? 2 : detailLevel);
                if (r > kHairDistance[level])
                    hair = false;
                if (r > kBroomDistance)
                    broom = false;
            }
            else
                hair = broom = false;
        }
        const MoveCommand* move = HeadMove();
        const auto* lobbet = g_pMatchMode ? g_pMatchMode->GetLobbet() : nullptr;
        const auto* holder = lobbet && lobbet->GetType() == 5
                                 ? static_cast<const CLobbetController*>(lobbet)->holder
                                 : nullptr;
        // The head command's flag0 asks for the lean, unless the ball's holder has state word 2.
        mark = move && move->flag0 && !(holder && holder->stateWord == 2);
    }
    SFlyerAnimControl& c = model->flyer;
    c.hairEnabled = hair ? 1 : 0;
    c.broomEnabled = broom ? 1 : 0;
    // Sent only on a change. While the model is unbound the difference remains, so a call after
    // binding still sends it.
    if (mark != ((c.flags & SFlyerAnimControl::kFlagBodyLean) != 0) && model->IsBound())
        AnimationObjectControl::Get().SetBodyLean(model, mark, false);
}
