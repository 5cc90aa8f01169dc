// FlyerAnimRequest: one animation request for a broom rider, filled by gameplay or by the flyer
// control's builders and carried out by its ExecuteRequest.
#pragma once

#include "Common/Vector.h"

#include <cstdint>

struct FlyerAnimRequest
{
    // 0 play a row or handle, 1 return to flight, 2 throw wind-up, 3 throw release, 4 a
    // contact-timed special
    std::int32_t mode = 0;
    std::int32_t code = 0;              // the request kind, kept as the slot's code
    std::uint32_t handle = 0xFFFFFFFFu; // played when no row is given (mode 0)
    Vec4 direction;                     // mode 3: towards the throw target
    std::int16_t row = -1;              // animation table row, -1 none
    std::int16_t time = 100;            // ms: blend time (mode 0) or wind-up time (mode 2)
    std::int16_t timeToContact = 0;     // ms until the contact frame (mode 4)
    std::int32_t playMode = 0;          // 0 play once, else the slot request's mode (1 loop, 4 once)
    std::int32_t flags = 0;             // slot request flags (bit 1 suppresses the body lean)
    float speed = 1.0f;
    float startFrame = 0.0f;
};
