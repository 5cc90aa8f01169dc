// The built-in loop's keys, generated at build time from a closed curve (kvt-seekerloop).
#pragma once

#include "GameUpdate/Splines/CSpline.h"

constexpr std::uint32_t kSeekerStadiumLoopKeyCount = 575;
extern const SplineKey kSeekerStadiumLoopKeys[kSeekerStadiumLoopKeyCount];
