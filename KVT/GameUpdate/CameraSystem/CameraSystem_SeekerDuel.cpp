// The seeker duel camera (scheme 4): the opening shot that drops the small ball in front of the
// lens, the chase shot behind each seeker with team 0's boost look, and the slow orbit of the
// catch, driven by the phase of the last SeekerChaseEvent.
#include "Core/GameServices.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/SeekerCameraSource.h"
#include "Gameplay/Team/StandIns/SeekerCameraStandIn.h"

#include <algorithm>
#include <cmath>

SeekerDuelRun g_SeekerDuelRun;

namespace
{

constexpr float kPi = 3.14159265358979f;
constexpr std::int32_t kShakeTicks = 48;

// Forwards to CameraSystem and holds nothing itself, so one shared instance is enough.
class DuelCamera final : public SeekerDuelCamera
{
public:
    void Update(CameraSystem& system) override { system.UpdateSeekerDuel(); }
    void ClearSums(CameraSystem& system) override { system.ClearSeekerSums(); }
};

DuelCamera g_duelCamera;

Vec4 Row(const Matrix44& m, int r)
{
    return Vec4{m.m[r][0], m.m[r][1], m.m[r][2], m.m[r][3]};
}

void SetRow(Matrix44& m, int r, const Vec4& v)
{
    m.m[r][0] = v.x;
    m.m[r][1] = v.y;
    m.m[r][2] = v.z;
    m.m[r][3] = v.w;
}

// Adds s times b to a. The w of a is kept and that of b ignored, so a position stays a position
// when a direction is added.
Vec4 Add(const Vec4& a, const Vec4& b, float s)
{
    return Vec4{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s, a.w};
}

Vec4 Unit(Vec4 v)
{
    v.w = 0.0f;
    Vec3_NormaliseInPlace(v);
    v.w = 0.0f;
    return v;
}

void Raise(CameraView& view)
{
    CameraViewEvent e;
    e.view = &view;
    Router::Raise(e);
}

// Yields a usable source even when the match has set none, so the shots call it without a null
// test.
SeekerCameraSource& Source()
{
    SeekerCameraSource* s = MatchServicesInUse().seekerCamera;
    return s ? *s : SeekerCameraStandInInstance();
}

} // namespace

// Moves c one step from origin towards target, speeding up over the first half and slowing over
// the second. With a = 0, b = 100, rate 3 and the flag set, 40 goes to 53.3 (a third of the way
// covered), then to 68.9 (a third of the way left).
float EaseBetween(bool flag, float c, float a, float b, float rate)
{
    const float target = flag ? b : a;
    const float origin = flag ? a : b;
    if (!(rate > 0.0f))
        return target; // no rate: straight to the target, never a division by zero
    if (std::fabs(target - c) < std::fabs(origin - c))
        return c + (target - c) / rate;
    // The floor of 2% of the span gets the value moving; exactly at the origin the covered
    // distance is 0 and it would stay there. In the example above, 0 goes to 0.67.
    const float s = std::max(std::fabs(c - origin), 0.02f * std::fabs(origin - target));
    return target > c ? c + s / rate : c - s / rate;
}

SeekerDuelCamera& CameraSystem::DuelCamera()
{
    return g_duelCamera;
}

// A proximity sum of 0 reads as close, so the chase shot starts with full near framing and fades
// out of it as the sum builds up.
void CameraSystem::ClearSeekerSums()
{
    for (int i = 0; i < 2; ++i)
    {
        seekerDuel.proximity[i] = 0.0f;
        seekerDuel.motionSum[i] = 0.0f;
        seekerDuel.smoothed[i] = Vec4{};
    }
}

void CameraSystem::UpdateSeekerDuel()
{
    SeekerDuelRun& run = g_SeekerDuelRun;
    switch (lastChase.phase)
    {
        case 1:
            run.openingOffset = lastChase.b - 0.5f;
            SeekerOpeningShot(views[0], 0, run.openingOffset);
            // Rearmed on each update of phase 1, so the hold counts from the last one.
            run.openingHold = 35;
            Raise(views[0]);
            break;
        case 2:
            SeekerOpeningShot(views[0], 0, run.openingOffset);
            // The offset stands for 35 updates of phase 2, then loses 2% per update, which halves
            // it in about 35 more.
            if (run.openingHold > 0)
                --run.openingHold;
            else
                run.openingOffset *= 0.98f;
            Raise(views[0]);
            break;
        case 4:
            SeekerCatchShot(0.55f);
            break;
        case 5:
            break;
        default:
            // Loaded on the first chase update only, so the eased boost and later changes to the
            // tuning carry over.
            if (!run.tuningInitialised)
            {
                seekerCam = SeekerCamTuning{0.9f, 0.3f, 0.9f, 0.8f, 0.1f, 105.0f, 350.0f, 3.0f, 100.0f};
                run.tuningInitialised = true;
            }
            // A shot that returns early leaves its view as it was, and that view is still raised
            // below.
            SeekerChaseShot(0, views[0]);
            SeekerChaseShot(1, views[1]);
            Raise(views[0]);
            Raise(views[1]);
            break;
    }
}

// The camera is not moved here. The ball is placed relative to the lens, from the view's current
// position and look.
void CameraSystem::SeekerOpeningShot(CameraView& view, std::uint32_t player, float t)
{
    view.fov = 52.5f;
    view.fovVertical = 70.0f;
    // The frame looking back along the view: row 0 = up x d, row 1 = d x row 0, row 2 = d.
    const Vec4 d{0.0f - view.look.x, 0.0f - view.look.y, 0.0f - view.look.z, 0.0f}; // no negative zeros
    Vec4 r0, r1;
    // Needs a look that is not straight up or down, since the cross product with the up vector
    // would then have no direction.
    Vec3_Cross(r0, Vec4{0.0f, 1.0f, 0.0f, 0.0f}, d);
    r0 = Unit(r0);
    Vec3_Cross(r1, d, r0);
    r1 = Unit(r1);
    const Vec4 r2 = Unit(d);
    // Offset from ball to eye in the frame's axes. Subtracted from the eye below, it puts the ball
    // 3.2 ahead of the lens, 0.03 above its axis and 0.5 * t along row 0.
    const Vec4 o{-0.5f * t, -0.03f, 3.2f, 0.0f};
    const Vec4 n{o.x * r0.x + o.y * r1.x + o.z * r2.x, o.x * r0.y + o.y * r1.y + o.z * r2.y,
                 o.x * r0.z + o.y * r1.z + o.z * r2.z, 0.0f};
    Transform to;
    to.vector = Vec4{};
    Matrix44_SetIdentity(to.matrix);
    SetRow(to.matrix, 0, r0);
    SetRow(to.matrix, 1, r1);
    SetRow(to.matrix, 2, r2);
    SetRow(to.matrix, 3, Vec4{view.position.x - n.x, view.position.y - n.y, view.position.z - n.z, 1.0f});
    Source().QueueSmallBallMove(1, to);
    view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    view.playerIndex = player;
}

void CameraSystem::SeekerChaseShot(std::uint32_t s, CameraView& view)
{
    SeekerCameraSource& source = Source();
    SeekerCameraFacts facts;
    // Leaving here also skips the running sums, so an inactive seeker's smoothing stands still.
    if (s > 1 || !source.Seeker(static_cast<std::int32_t>(s), facts) || !facts.active)
        return;
    // Has to come first: it sets fovVertical, which the near framing at the end blends from.
    if (facts.team == 0)
        SeekerBoostLook(facts, view);
    Matrix44 f = seekers[s].frame;
    const Vec4 m = seekers[s].motion;
    Vec4& sm = seekerDuel.smoothed[s];
    // Closes a quarter of the gap per update: from 0 towards a steady 8 it reads 2, 3.5, 4.6.
    sm.x += (m.x - sm.x) * 0.25f;
    sm.y += (m.y - sm.y) * 0.25f;
    sm.z += (m.z - sm.z) * 0.25f;

    // The cap bounds the sum below at 80, so a long spell far apart does not delay the near
    // framing when the seekers close in.
    const float d = std::min(seekerDuel.distance[s], 8.0f);
    float& p = seekerDuel.proximity[s];
    // A decaying sum that settles at ten times the distance. A steady 1 gives 10 and weight 1, 4.4
    // gives 44 and weight 0.5, and the capped 8 gives 80 and weight 0.
    p = 0.9f * p + d;
    const float w = p < 10.0f ? 1.0f : (p < 78.0f ? 1.0f - (p - 10.0f) / 68.0f : 0.0f);
    const float fovA = 70.0f - g_SeekerGameTuning.nearGlintetFovDelta * w;
    float& n = seekerDuel.motionSum[s];
    // Settles at four times a steady motion length, so the thresholds of 80 and 180 below stand
    // for lengths of 20 and 45.
    n = 0.8f * (n + Vec3_Length(m));

    // A seeker struck, or reacting, in the last 48 ticks rolls about its forward axis.
    const std::int32_t step = source.StepCounter();
    // Early in the count a stamp of 0 would look like a recent hit, so no shake is allowed until
    // 48 ticks have passed.
    if (step > kShakeTicks)
    {
        float roll = 0.0f;
        bool shake = false;
        if (step - facts.attackStamp < kShakeTicks)
        {
            // k falls from 1 to 0 over the shake and fades the swing. At 24 ticks k is 0.5 and the
            // roll is 0.25 * sin(7.5), about 0.23. An attack stamp takes precedence over a
            // reaction stamp.
            const float k = 1.0f - float(step - facts.attackStamp) / float(kShakeTicks);
            roll = 0.5f * k * std::sin(15.0f * (1.0f - k));
            shake = true;
        }
        else if (step - facts.reactionStamp < kShakeTicks)
        {
            const float k = 1.0f - float(step - facts.reactionStamp) / float(kShakeTicks);
            // The square root holds the smaller swing up longer: with k at 0.25 it still has half
            // its strength.
            roll = 0.2f * std::sqrt(std::max(k, 0.0f)) * std::sin(15.0f * (1.0f - k));
            shake = true;
        }
        if (shake)
        {
            Matrix44 rz, rolled;
            Matrix44_SetRotationZ(rz, -roll);
            Matrix44_Multiply(rz, f, rolled);
            // The rolled frame supplies the up row used below, so the tilt reaches the eye's
            // offset as well as the view's up.
            f = rolled;
        }
    }

    // At rest this is the seeker's forward axis. The smoothed motion, weighted by 5, turns it
    // towards the direction of flight as speed grows.
    const Vec4 l = Unit(Add(Row(f, 2), sm, 5.0f));
    // g widens the shot with sustained motion, from 1 up to 2; halfway, at n = 130, the sine is 0
    // and g is 1.5.
    const float g = n > 180.0f  ? 2.0f
                    : n > 80.0f ? 1.5f + 0.5f * std::sin(((n - 80.0f) / 100.0f) * kPi * 0.5f - kPi * 0.25f)
                                : 1.0f;
    const Vec4 u = Row(f, 1);
    const Vec4 pos = Row(f, 3);
    const float factor = g_SeekerGameTuning.nearGlintetDropBackFactor;
    // A factor near zero switches the extra drop back off instead of dividing by it.
    const float b = factor > 0.001f ? w / factor : 0.0f;
    const float h = 1.0f + 0.5f * (g - 1.0f) + b;
    if (!facts.computer)
        seekerCam.boost = EaseBetween(facts.boosting, seekerCam.boost, 100.0f, seekerCam.boostDestination,
                                      seekerCam.boostRate);
    float z = 0.01f * seekerCam.boost;
    // Near framing takes back the boost's share above 1: with z at 1.5 and w at 0.5, z becomes
    // 1.25.
    if (w > 0.0001f && z > 1.0001f)
        z -= (z - 1.0f) * w;
    const float e = 2.0f - 0.7f * g;
    // Height falls from 1.3 at g = 1 to 0.6 at g = 2. With g = 1, w = 0 and boost 100 the eye
    // stands 1.3 above the seeker and 4.25 behind it.
    Vec4 eye = Add(pos, u, e);
    eye = Add(eye, l, z - 5.25f * h);
    eye = Add(eye, u, 4.0f * w);
    // The near framing lifts the eye by up to 4, so the look is tilted down by the same weight to
    // keep the seeker in view.
    const Vec4 look = Unit(Add(l, u, -0.9f * w));

    view.playerIndex = s;
    view.position = eye;
    view.look = look;
    view.up = u;
    if (w > 0.0001f)
        view.fovVertical -= (view.fovVertical - fovA) * w;
}

void CameraSystem::SeekerBoostLook(const SeekerCameraFacts& facts, CameraView& view)
{
    SeekerDuelRun& run = g_SeekerDuelRun;
    DepthOfFieldService* dof = DepthOfField();
    const float focus = dof ? dof->FocusRange() : 0.0f;
    // The first call records the values that every later boost returns to.
    if (!run.restTaken)
    {
        run.restFovVertical = view.fovVertical;
        run.restFocusRange = focus;
        run.boostedFocusRange = focus - 50.0f;
        run.restTaken = true;
    }
    const bool atRest = std::fabs(view.fovVertical - run.restFovVertical) < 0.5f;
    const bool boosting = (facts.boostResult || facts.boostAmount > 0.001f) && facts.power >= 0.1f;
    // Easing only closes in on the rest value, so within 0.5 of it the view snaps there and depth
    // of field goes off. A rest of 70 is restored from 70.4.
    if (atRest && !boosting)
    {
        if (dof)
        {
            dof->SetFocusRange(run.restFocusRange);
            dof->SetEnable(false);
        }
        view.fovVertical = run.restFovVertical;
        return;
    }
    if (dof)
        dof->SetEnable(true);
    view.fovVertical = EaseBetween(boosting, view.fovVertical, run.restFovVertical, seekerCam.boostFov, 3.0f);
    if (dof)
        dof->SetFocusRange(EaseBetween(boosting, focus, run.restFocusRange, run.boostedFocusRange, 3.0f));
}

void CameraSystem::SeekerCatchShot(float rate)
{
    SeekerCameraSource& source = Source();
    SeekerDuelRun& run = g_SeekerDuelRun;
    for (std::uint32_t i = 0; i < 2; ++i)
    {
        SeekerCameraFacts facts;
        if (!source.Seeker(static_cast<std::int32_t>(i), facts) || !facts.active)
            continue;
        // Both seekers share one angle, which advances once per active seeker: by 0.02 per call
        // when both are active.
        run.catchAngle += 0.01f;
        if (run.catchAngle > 360.0f)
            run.catchAngle = 0.0f;
        const float a = run.catchAngle;
        // The point is given in the seeker's own frame, 5 out and 1.2 up, so the circle travels
        // and turns with the seeker.
        const Vec4 eye =
            Matrix44_TransformPoint(facts.actorFrame, 5.0f * std::sin(a), 1.2f, -5.0f * std::cos(a));
        const Vec4 pos = Row(facts.actorFrame, 3);
        const Vec4 look = Unit(Vec4{pos.x - eye.x, pos.y - eye.y, pos.z - eye.z, 0.0f});
        const Vec4 u = Row(facts.ownFrame, 1);
        Vec4& cu = seekerDuel.catchUp[i];
        cu.x += (u.x - cu.x) / rate;
        cu.y += (u.y - cu.y) / rate;
        cu.z += (u.z - cu.z) / rate;
        cu.w = 0.0f;
        CameraView& view = views[i];
        view.playerIndex = i;
        view.position = eye;
        view.look = look;
        view.up = cu;
        Raise(view);
    }
}
