// The debug cameras: the unlock and the toggle, the mode buttons, the producers and the focus
// tracking that the turntable and the orbit stand on.
#include "Common/Matrix44.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/DisplayRecords.h"
#include "GameUpdate/CameraSystem/CameraSystem.h"
#include "Platform/GameInput.h"

#include <cmath>

namespace
{

// Steps are applied once per run of the producer with no scaling by time, so camera speed follows
// how often it is called.
constexpr float kMoveStep = 2.0f;
constexpr float kTurnStep = 0.075f;
constexpr float kZoomStep = 0.1f;
constexpr float kOrbitStep = 0.1f;

// Debug button N is the held flag of debug-map channel N; DebugControls keeps channels 10, 11, 12,
// 13, 14, 16, 15, 17, 18 in that order.
bool Button(int n)
{
    // The index is not simply n - 10, because 16 sits at index 5 and 15 at index 6. Numbers
    // without a case read as not held.
    const DebugControls& d = GameInput::Get().debug;
    switch (n)
    {
        case 10:
            return d.held[0] != 0;
        case 11:
            return d.held[1] != 0;
        case 12:
            return d.held[2] != 0;
        case 15:
            return d.held[6] != 0;
        case 16:
            return d.held[5] != 0;
        case 17:
            return d.held[7] != 0;
        default:
            return false;
    }
}

// The debug pad's analog values 0..5.
float Axis(int n)
{
    const DebugControls& d = GameInput::Get().debug;
    switch (n)
    {
        case 0:
            return d.lookPitch;
        case 1:
            return d.lookYaw;
        case 3:
            return d.strafe;
        case 4:
            return d.wheel;
        case 5:
            return d.move;
        default:
            return 0.0f;
    }
}

Vec3 Rotated(const Matrix44& r, const Vec3& v)
{
    Vec3 out;
    Vec3_TransformNormal(out, v, r);
    return out;
}

void Zoom(CameraView& view)
{
    if (Button(10))
        view.fovVertical += kZoomStep;
    if (Button(11))
        view.fovVertical -= kZoomStep;
}

void LookAt(CameraView& view, const Vec4& target)
{
    // The look vector keeps its full length, the distance to the target. The position is not
    // changed, so the camera turns on the spot.
    view.look =
        Vec4{target.x - view.position.x, target.y - view.position.y, target.z - view.position.z, 0.0f};
    view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
    Zoom(view);
}

} // namespace

void CameraSystem::UnlockAndToggle()
{
    if (!started)
    {
        countdown = 6;
        started = 1;
    }
    KeySequence& sequence = GameInput::Get().sequence;
    // An active debug camera counts as unlocked. Without that, clearing the history below would
    // leave no way to switch the camera off again by button.
    const bool unlocked = g_CameraQuickEnable != 0 || debugActive != 0 ||
                          (sequence.history & kUnlockMask) == (kUnlockCode & kUnlockMask);
    if (!unlocked)
        return;
    // Runs down only while unlocked and goes on below zero. RunDebugButtons accepts a press once
    // it is negative, so a value of 6 blocks presses until the seventh run.
    --countdown;
    // The latch makes one press toggle once, however long the button is held; releasing it arms
    // the next press.
    if (!Button(12))
        toggleLatch = 0;
    else if (!toggleLatch)
    {
        toggleLatch = 1;
        SetDebugActive(!debugActive);
        // Forgetting the typed keys means that, after the camera is switched off, the code must be
        // entered again unless g_CameraQuickEnable is set.
        sequence.history = 0;
    }
}

void CameraSystem::RunDebugButtons()
{
    if (Button(16) && countdown < 0)
    {
        // Button 16 cycles 1, 3, 2, 4 and back to 1. From modes 0, 5 and 6 it enters the cycle at
        // 1.
        switch (debugMode)
        {
            case 1:
                debugMode = 3;
                break;
            case 2:
                debugMode = 4;
                break;
            case 3:
                debugMode = 2;
                break;
            default:
                debugMode = 1;
                break;
        }
        countdown = 6;
    }
    const struct
    {
        int button;
        std::uint32_t mode;
    } focusButtons[] = {{15, 5}, {17, 6}};
    for (const auto& f : focusButtons)
    {
        // All mode buttons share the countdown, so a change made above or by the first entry here
        // blocks the others in the same run.
        if (!Button(f.button) || countdown >= 0)
            continue;
        // Pressing the button of the running mode asks OnFlyerDisplay for the next flyer. Coming
        // from another mode, the focus starts on team 0's carrier, with its last known position so
        // the shot has a centre at once.
        if (debugMode == f.mode)
            nextFocusRequest = 1;
        else
        {
            focusFlyer = carrier0;
            focusTeam = 0;
            focusPosition = carrierTarget;
        }
        debugMode = f.mode;
        countdown = 6;
    }
}

void CameraSystem::RunDebugProducer()
{
    CameraView& view = views[0];
    switch (debugMode)
    {
        case 0:
        {
            view.angles.x -= kTurnStep * Axis(0);
            view.angles.y -= kTurnStep * Axis(1);
            Matrix44 r;
            Matrix44_FromEuler(r, view.angles);
            // Moves are made in the camera's own frame, where the look is -z. A positive move
            // value therefore carries the camera backwards.
            const Vec3 move = Rotated(r, Vec3{-kMoveStep * Axis(3), 0.0f, kMoveStep * Axis(5), 0.0f});
            const Vec3 rise = Rotated(r, Vec3{0.0f, -kMoveStep * Axis(4), 0.0f, 0.0f});
            view.position.x += move.x + rise.x;
            view.position.y += move.y + rise.y;
            view.position.z += move.z + rise.z;
            view.look = Rotated(r, Vec3{0.0f, 0.0f, -1.0f, 0.0f});
            view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
            Zoom(view);
            break;
        }
        case 1:
            return; // frozen: the last view stands
        case 2:
            LookAt(view, ballTarget);
            break;
        case 3:
            LookAt(view, carrierTarget);
            break;
        case 4:
            LookAt(view,
                   Vec4{0.5f * (ballTarget.x + carrierTarget.x), 0.5f * (ballTarget.y + carrierTarget.y),
                        0.5f * (ballTarget.z + carrierTarget.z), 0.0f});
            break;
        case 5:
        {
            // A full turn takes 100 steps: step 25 gives a quarter turn, with the camera 2.5 from
            // the focus along +z.
            const float a = static_cast<float>(turntableStep) * 6.2831853f / 100.0f;
            const Vec4& f = focusPosition;
            view.position = Vec4{f.x + 2.5f * std::cos(a), f.y + 1.0f, f.z + 2.5f * std::sin(a), 0.0f};
            view.look = Vec4{f.x - view.position.x, f.y - view.position.y, f.z - view.position.z, 0.0f};
            // Raised after the look was worked out, so the camera stands 1.5 above the focus but
            // looks as if from 1.0, and its line of sight passes 0.5 over the focus.
            view.position.y += 0.5f;
            view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
            break;
        }
        case 6:
        {
            view.angles.x -= kTurnStep * Axis(0);
            view.angles.y -= kTurnStep * Axis(1);
            Matrix44 r;
            Matrix44_FromEuler(r, view.angles);
            view.look = Rotated(r, Vec3{0.0f, 0.0f, -1.0f, 0.0f});
            orbitDistance += kOrbitStep * Axis(5);
            const Vec4& f = focusPosition;
            // The eye is set back from the focus along the look, which keeps the focus centred at
            // any angle. With distance 4 and look (0, 0, -1) the camera stands 4 away on the +z
            // side.
            view.position = Vec4{f.x - orbitDistance * view.look.x, f.y - orbitDistance * view.look.y,
                                 f.z - orbitDistance * view.look.z, 0.0f};
            view.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
            break;
        }
        default:
            return;
    }
    // Reached only by modes that built a view; mode 1 and unknown modes return above and raise
    // nothing.
    CameraViewEvent e;
    e.view = &view;
    Router::Raise(e);
    // Counted in this mode alone, so the turntable resumes at the angle where it was left.
    if (debugMode == 5)
        ++turntableStep;
}

// One pass over the records both follows the focused flyer and serves a pending request for the
// next one. The next is the first present record of the same team after the current one; if none
// follows, the focus goes to the first present flyer of the other team.
void CameraSystem::OnFlyerDisplay(FlyerDisplayEvent* e)
{
    const FlyerDisplayRecord* fallback = nullptr;
    bool passed = false;
    for (const FlyerDisplayRecord& r : e->records)
    {
        if (!r.present)
            continue;
        if (nextFocusRequest)
        {
            if (!fallback && r.team != focusTeam)
                fallback = &r;
            // This test comes before the match below, so the record that sets passed cannot pick
            // itself. A newly picked record then matches below and its position is taken in the
            // same pass.
            if (passed && r.team == focusTeam)
            {
                focusFlyer = r.displaySlot;
                nextFocusRequest = 0;
            }
        }
        if (r.displaySlot == focusFlyer && r.team == focusTeam)
        {
            if (!nextFocusRequest)
            {
                focusPosition = r.position;
                focusOrientation = r.orientation;
            }
            else
                passed = true;
        }
        if (r.displaySlot == carrier0 && r.team == 0)
            carrierTarget = r.position;
    }
    // Still pending means no teammate came after the current flyer, or the current one was not
    // present. If the other team has nobody either, the request is dropped and the focus stays.
    if (nextFocusRequest)
    {
        if (fallback)
        {
            focusFlyer = fallback->displaySlot;
            focusPosition = fallback->position;
            focusOrientation = fallback->orientation;
            focusTeam = focusTeam == 0 ? 1 : 0;
        }
        nextFocusRequest = 0;
    }
}
