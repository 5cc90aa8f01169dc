// The follow camera: mode 0 of the player camera, the ordinary in-match view.
#include "Common/Matrix44.h"
#include "Gameplay/Match/MatchRules.h"
#include "GameUpdate/CameraSystem/PlayerCamera.h"

#include <cstring>

namespace
{

Vec3 Sub(const Vec3& a, const Vec3& b)
{
    return Vec3{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
}

Vec3 Mid(const Vec3& a, const Vec3& b)
{
    return Vec3{0.5f * (a.x + b.x), 0.5f * (a.y + b.y), 0.5f * (a.z + b.z), 0.0f};
}

float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vec3 Xyz(const Vec4& v)
{
    return Vec3{v.x, v.y, v.z, 0.0f};
}

// v turned about axis by angle, through the rotation matrix of the axis-angle quaternion.
Vec3 Turned(const Vec3& v, const Vec3& axis, float angle)
{
    Quat q;
    Quat_FromAxisAngle(q, axis, angle);
    Matrix44 m;
    Quat_ToMatrix44(m, q);
    Vec3 out;
    Vec3_TransformNormal(out, v, m);
    return out;
}

void Approach(float& value, float goal, float rate)
{
    value += (goal - value) * rate;
}

// The challenge's reference point: its four words read as floats.
Vec3 ChallengeReference()
{
    float f[4];
    static_assert(sizeof(f) == sizeof(g_MatchRules.ChallengeTarget));
    std::memcpy(f, g_MatchRules.ChallengeTarget, sizeof(f));
    return Vec3{f[0], f[1], f[2], 0.0f};
}

} // namespace

void PlayerCamera::TrackPossession()
{
    // Only teams count: a loose ball between two holders still ends in a change.
    if (possessingTeam == 0 || possessingTeam == 1)
    {
        if (lastSeenTeam == -1)
            lastSeenTeam = possessingTeam; // known again after a reset; not a change
        else if (possessingTeam != lastSeenTeam)
        {
            teamBeforeLast = lastSeenTeam;
            lastSeenTeam = possessingTeam;
            ticksSinceChange = 0;
            return;
        }
    }
    if (ticksSinceChange < 0xFFFFFFFFu)
        ++ticksSinceChange;
}

void PlayerCamera::ApplyCue(float nearDistance, float farDistance)
{
    if (cueTicks <= 0)
        return;
    goalDistance = cueKind == 4 ? nearDistance : farDistance;
    const float s = Camera_Clamp(0.2f * static_cast<float>(cueTicks), 0.0f, 1.0f);
    --cueTicks;
    stiffness *= 1.0f - 0.6f * s;
}

void PlayerCamera::CaseAttacking(std::int32_t kind)
{
    lead = ownCarrierPosition;
    focus = HoopCentre_Attacked();
    goalTilt = -0.25f;
    if (kind == 1 || kind == 4)
    {
        Matrix44 m;
        Quat_ToMatrix44(m, ownCarrierOrientation);
        focus = Vec3{ownCarrierDisplay.x + 100.0f * m.m[2][0], ownCarrierDisplay.y,
                     ownCarrierDisplay.z + 100.0f * m.m[2][2], 0.0f};
    }
    if (targetTicks > 4.0f)
        lookTarget = Xyz(targetDisplay);
    else if (!ballFlag && kind != 4)
    {
        lookTarget = Xyz(ballDisplay);
        lead = ballPosition;
        goalDistance = 15.0f;
        stiffness = closeFlag ? 1.2f : 0.75f;
    }
    else
    {
        lookTarget = Xyz(ownCarrierDisplay);
        stiffness = 0.125f * Camera_Clamp(2.0f * Vec3_Length(ownCarrierPosition), 1.0f, 10.0f);
        if (refocusWide)
        {
            goalDistance = 12.0f;
            goalHeight = 10.0f;
            goalTilt = -0.85f;
            if (kind == 4)
            {
                const float w = refocusTicks / 15.0f < 1.0f ? refocusTicks / 15.0f : 1.0f;
                Vec3_Lerp(lookTarget, Xyz(attackingBallDisplay), lookTarget, w);
                refocusTicks += 1.0f;
            }
        }
        else if (opponentOutcome)
        {
            goalDistance = 12.0f;
            goalHeight = 10.0f;
            goalTilt = -0.85f;
        }
        else if (possessingTeam != static_cast<std::int32_t>(playerIndex))
        {
            goalDistance = 12.0f;
            goalHeight = 5.0f;
            goalTilt = -0.4f;
        }
        else
        {
            goalDistance = 6.0f;
            const float d = Vec3_Length(Sub(Xyz(ballDisplay), focus));
            const float r = d < 35.0f ? (35.0f - d) / 35.0f : 0.0f;
            if (r > 0.0f)
            {
                goalDistance += 7.5f * r;
                goalHeight += 8.0f * r;
                goalTilt -= 0.1f * r;
                focus.x += 0.05f * r;
            }
        }
        if (stiffness > 1.0f && ballFlagTicks < 30.0f)
            stiffness += (0.75f - stiffness) * (30.0f - ballFlagTicks) / 30.0f;
        if (kind == 4)
        {
            stiffness =
                Camera_Clamp(0.05f * Vec3_Length(Sub(Xyz(ownCarrierDisplay), lookTarget)), 1.0f, 4.0f);
            if (!refocusActive && !refocusWide)
            {
                goalTilt = 0.0f;
                goalHeight = 2.0f;
            }
        }
    }
    ApplyCue(10.0f, 15.0f);
}

void PlayerCamera::CaseDefending(std::int32_t kind, float settle)
{
    if (g_MatchRules.ChallengeOn)
        goalLookAhead = 0.2f;
    Vec3 centre = HoopCentre_Own();
    Vec3 ballPoint = Xyz(ballDisplay);
    Vec3 mine = Xyz(ownCarrierDisplay);
    Vec3 theirs = Xyz(otherCarrierDisplay);
    if (kind == 4)
    {
        centre = ChallengeReference();
        ballPoint = centre;
        refocusTicks = 0.0f;
    }
    if (possessingTeam == static_cast<std::int32_t>(playerIndex) &&
        static_cast<float>(ticksSinceChange) > settle)
    {
        const Vec3 swap = mine;
        mine = theirs;
        theirs = swap;
        centre = HoopCentre_Attacked();
    }
    goalDistance = 12.0f;
    goalHeight = 5.0f;
    goalTilt = -0.4f;
    focus = ballPoint;

    if (targetTicks > 4.0f)
    {
        lookTarget = Xyz(targetDisplay);
        goalDistance = 9.0f;
        goalHeight = 11.0f;
        goalTilt = -0.9f;
        lead = ballPosition;
        focus = Mid(ballPoint, centre);
    }
    else if (!refocusActive)
    {
        const float dist = Vec3_Length(Sub(theirs, mine));
        const float a1 = Camera_Clamp((dist - 3.0f) / 22.0f, 0.0f, 1.0f);
        const float a2 = Camera_Clamp((dist - 2.0f) / 18.0f, 0.0f, 1.0f);
        goalDistance = 1.3f * (6.0f + 12.0f * a2);
        goalTilt = -0.25f - 0.45f * a1;
        goalHeight = 1.3f * (1.75f + 11.25f * a1);
        lookTarget = Mid(mine, theirs);
        focus = Mid(ballPoint, centre);
        if (cueTicks > 0)
        {
            goalTilt = cueKind == 4 ? -0.3f : -0.1f;
            goalHeight = cueKind == 4 ? 5.0f + 2.0f : 5.0f + 4.0f;
            ApplyCue(18.0f, 25.5f);
        }
        lead = ballPosition;
        if (!ballFlag && kind != 4)
        {
            lookTarget = Xyz(ballDisplay);
            goalDistance = 15.0f;
            stiffness = closeFlag ? 1.2f : 0.75f;
        }
        const float l = Vec3_Length(ballPosition);
        goalLookAhead += (1.0f - goalLookAhead) * Camera_Clamp(0.1f * l - 1.0f, 0.0f, 2.0f) / 2.0f;
        if (possessionBlend != 0.0f)
            stiffness *= 1.0f - 0.5f * possessionBlend / 25.0f;
        const float e = Vec3_Length(Sub(Xyz(ballDisplay), focus));
        if (e < 20.0f)
        {
            const float r = (20.0f - e) / 20.0f;
            goalDistance += 3.0f * r;
            goalHeight += 7.0f * r;
            goalTilt -= 0.2f * r;
            focus.x += 0.05f * r;
        }
    }
    else
    {
        if (phaseTimer != 0.0f)
        {
            phaseTimer -= 1.0f;
            if (phaseTimer <= 0.0f)
            {
                phaseTimer = 0.0f;
                if (refocusPhase != 1)
                {
                    refocusPhase = 1;
                    phaseTimer = 30.0f;
                }
            }
        }
        if (refocusPhase == 1 || refocusPhase == 2)
        {
            goalTilt = -0.55f;
            goalDistance = 11.0f;
            goalHeight = 8.0f;
            goalLookAhead = 0.1f;
            focus = Mid(ballPoint, centre);
        }
        if (refocusPhase == 1)
        {
            lookTarget = kind == 4 ? Xyz(attackingBallDisplay) : mine;
            lead = Vec3{};
        }
        else if (refocusPhase == 2)
        {
            if (kind == 4)
                lookTarget = Xyz(attackingBallDisplay);
            else
            {
                const Vec3 v = Sub(ballPoint, Xyz(attackingBallDisplay));
                const float length = Vec3_Length(v);
                lookTarget = Xyz(attackingBallDisplay);
                // The ball point on the attacking ball leaves no direction to look along.
                if (length >= 1e-6f)
                {
                    const float k = (0.4f * length < 10.0f ? 0.4f * length : 10.0f) / length;
                    lookTarget.x += v.x * k;
                    lookTarget.y += v.y * k;
                    lookTarget.z += v.z * k;
                    if (1.2f * length > goalDistance)
                    {
                        const float grow = 1.2f * length / goalDistance;
                        goalDistance *= grow;
                        goalHeight *= grow;
                    }
                }
            }
            Vec3_Scale(lead, attackingBallPosition, 0.5f);
        }
    }
}

void PlayerCamera::UpdateFollow(CameraView& view)
{
    if (hold)
        return;
    TrackPossession();
    const float settle = g_DelayCameraEnabled != 0 && lastSeenTeam != -1 ? 6.0f : 0.0f;

    goalDistance = 12.0f;
    goalHeight = 1.75f;
    goalTilt = -0.4f;
    goalLookAhead = 0.05f;
    goalFov = 70.0f;
    stiffness = 1.0f;
    goalBlend = 1.0f;
    lead = Vec3{};

    const std::int32_t kind = g_MatchRules.ChallengeKind;
    const bool bothHuman = Camera_BothTeamsHuman();
    const bool mine = possessingTeam == static_cast<std::int32_t>(playerIndex);

    if (ownIsKeeper && ballFlag)
    {
        if (mine)
        {
            focus = HoopCentre_Attacked();
            lookTarget = Xyz(ownCarrierDisplay);
        }
        else
        {
            focus = HoopCentre_Own();
            lookTarget = Xyz(otherCarrierDisplay);
        }
        goalTilt = -0.4f;
        goalDistance = 9.0f;
        goalHeight = 4.5f;
        stiffness = 1.5f;
        goalBlend = 1.0f;
    }
    else if (possessingTeam == -1 && kind != 4)
    {
        lookTarget = Vec3{ballDisplay.x, ownCarrierDisplay.y + 1.5f, ballDisplay.z + 3.0f, 0.0f};
        focus = Vec3{ballDisplay.x, ownCarrierDisplay.y + 1.0f, ballDisplay.z, 0.0f};
        goalDistance = 5.0f;
        goalHeight = 2.5f;
        goalTilt = -0.1f;
    }
    else if (!bothHuman && (mine || (kind == 4 && g_MatchRules.ChallengeTargetFlag) ||
                            static_cast<float>(ticksSinceChange) <= settle))
        CaseAttacking(kind);
    else
        CaseDefending(kind, settle);

    // Smoothing, or the jump to the goals just after a reset.
    if (startTicks == 0)
    {
        Approach(distance, goalDistance, 0.1f);
        Approach(height, goalHeight, 0.05f);
        Approach(tilt, goalTilt, 0.05f);
        Approach(lookAhead, goalLookAhead, 0.05f);
        Approach(fov, goalFov, 0.05f);
        Approach(bank, goalBank, 0.05f);
        Approach(blend, goalBlend, 0.05f);
    }
    else
    {
        blend = 0.0f;
        goalBlend = 0.0f;
        lead = Vec3{};
        spring.position = lookTarget;
        spring.velocity = Vec3{};
        distance = goalDistance;
        height = goalHeight;
        tilt = goalTilt;
        lookAhead = goalLookAhead;
        fov = goalFov;
        bank = 0.0f;
    }

    lookTarget.x += 0.12f * lead.x;
    lookTarget.y += 0.12f * lead.y;
    lookTarget.z += 0.12f * lead.z;
    spring.Step(lookTarget, lead, 0.04f, stiffness);

    Vec3 p;
    Vec3_Lerp(p, lookTarget, spring.position, blend);
    Vec3 b;
    Vec3_Normalised(Sub(focus, p), b);
    if (startTicks == 0)
    {
        Vec3 c;
        Vec3_Normalised(Sub(p, previousEye), c);
        Vec3_Normalised(Direction_Slerp(c, b, lookAhead), b);
        if (possessionBlend != 0.0f)
            b = Direction_Slerp(previousDirection, b, 1.0f - possessionBlend / 25.0f);
    }
    previousDirection = b;
    Vec3 eye{p.x - distance * b.x, p.y - distance * b.y, p.z - distance * b.z, 0.0f};
    previousEye = eye;

    // The side axis; a vertical b builds it about +Z, as the direction frames do.
    Vec3 s0{b.z, 0.0f, -b.x, 0.0f};
    if (Vec3_Length(s0) < 1e-6f)
        Vec3_Cross(s0, Vec3{0.0f, 0.0f, 1.0f, 0.0f}, b);
    Vec3 u;
    Vec3_Cross(u, b, s0);
    Vec3_NormaliseInPlace(u);
    Vec3 s;
    Vec3_Normalised(s0, s);
    Vec3 bankAxis;
    Vec3_Cross(bankAxis, u, previousLook);
    goalBank = Camera_Clamp(5.0f * Dot(bankAxis, b), -1.5f, 1.5f);

    eye.x += height * u.x;
    eye.y += height * u.y;
    eye.z += height * u.z;
    const Vec3 look = Turned(b, s, tilt);
    const Vec3 up = Turned(u, look, bank);

    view.position = eye;
    view.angles = Vec4{};
    view.up = up;
    view.look = look;
    view.fov = fov;
    view.fovVertical = 0.75f * fov;
    view.playerIndex = playerIndex;
    view.cut = 0;
    FinishDeltas(view);
    lastLog.lookTarget = lookTarget;
    lastLog.lead = lead;
    lastLog.focus = focus;
    lastLog.stiffness = stiffness;

    if (possessionBlend > 0.0f)
    {
        possessionBlend -= 1.0f;
        if (possessionBlend < 0.0f)
            possessionBlend = 0.0f;
    }
}
