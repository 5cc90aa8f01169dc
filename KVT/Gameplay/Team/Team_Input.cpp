// The control input of a human team: its pad's record turned into world vectors by the team's
// camera, the button bytes, the hold counter of button 2, the special-move gate of the collected
// cards and the uber-move request.
#include "Gameplay/Team/Team.h"

#include "Gameplay/Match/MatchRules.h"
#include "Platform/GameInput.h"

#include <cmath>
#include <initializer_list>

namespace
{

// a x right - b x f for the camera frame f (horizontal, unit or zero) and right = (f.z, 0, -f.x).
Vec4 WorldStick(const Vec4& f, float a, float b)
{
    return Vec4{a * f.z - b * f.x, 0.0f, -a * f.x - b * f.z, 0.0f};
}

} // namespace

void CTeam::BuildControlInput(ControlInput& out)
{
    static const PlayerControls kNoInput{};
    const PlayerControls& r = padNumber < 2 ? GameInput::Get().players[padNumber] : kNoInput;

    Vec4 f{cameraForward.x, 0.0f, cameraForward.z, 0.0f};
    const float length = std::sqrt(f.x * f.x + f.z * f.z);
    if (length > 0.0f)
    {
        f.x /= length;
        f.z /= length;
    }
    out.move = WorldStick(f, r.axes[1], r.axes[0]);
    out.aim = WorldStick(f, r.axes[3], r.axes[2]);
    out.stick = Vec4{r.axes[1], 0.0f, -r.axes[0], 0.0f};

    std::uint8_t* b = out.button;
    b[0] = r.pressed[3];
    b[1] = r.held[3];
    b[2] = r.pressed[0];
    b[3] = r.held[0];
    b[5] = r.pressed[2];
    b[6] = r.held[2];
    b[7] = r.pressed[2];
    b[8] = r.held[2];
    b[9] = r.pressed[1];
    b[11] = r.pressed[5];
    b[12] = r.held[5];
    b[13] = r.pressed[6];
    b[14] = r.held[6];
    b[15] = r.pressed[7];
    b[16] = r.held[7];

    // A hold of n ticks reads 1 .. n, then -n on the tick of release, then 0.
    if (r.held[2])
        ++button2HeldTicks;
    else
        button2HeldTicks = button2HeldTicks > 0 ? -button2HeldTicks : 0;

    // An incoming Ramball leaves only the movement and button 0.
    if (incomingRamball)
    {
        for (int i : {0, 1, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16})
            b[i] = 0;
        out.aim = Vec4{};
    }
    b[4] = b[2] && b[6] ? 1 : 0;
    b[17] = b[14];
    b[18] = b[16];

    const bool gateOpen = g_MatchRules.ChallengeOn ? g_MatchRules.ChallengeKind != 1 : IsCardUnlocked(6);
    if (!gateOpen)
        b[13] = b[14] = b[15] = b[16] = 0;

    if (r.pressed22)
        TryUberMove();
}
