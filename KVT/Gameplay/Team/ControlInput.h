// ControlInput: what a human team's pad says in one game tick, in world terms.
//
// Built afresh every tick by CTeam::BuildControlInput and read by the control states and the
// steering of the controlled player. move and aim are the two sticks rotated into the world by
// the team's camera (y and w 0, not normalised); stick is the first stick in its own plane
// (axis 1, 0, -axis 0). The twenty button bytes are 0 or 1; bytes 10 and 19 are never written
// by the builder.
#pragma once

#include "Common/Vector.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct ControlInput
{
    static constexpr int kButtonBytes = 20;

    Vec4 move;
    Vec4 aim;
    Vec4 stick;
    std::uint8_t button[kButtonBytes] = {};
};
static_assert(sizeof(ControlInput) == 68 && std::is_standard_layout_v<ControlInput>);
static_assert(offsetof(ControlInput, button) == 48);

// Zeroes the three vectors and button bytes 0 to 18; byte 19 keeps its value.
void ControlInput_Clear(ControlInput& input);
