// Events a broom rider's flyer control raises: the contact event that team play hears when a
// special reaches its contact moment, and the animation-event notices of a special's events.
// Both are registered by the ANIMATION task and raised through the router.
#pragma once

#include <cstdint>

class CActor;

struct FlyerContactEvent
{
    std::int32_t code = 0; // the row's event code
    CActor* actor = nullptr;
};

struct FlyerAnimEvent
{
    std::int32_t eventIndex = 0;
    std::int32_t eventId = 0;
    CActor* actor = nullptr;
};
