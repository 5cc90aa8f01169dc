/*
 * Keeps the time history behind a locator's velocity and a trigger's start and last-on stamps.
 * Both work on plain payloads with the caller's clock in milliseconds, and each compares the new
 * call with the stored state before overwriting it.
 */
#include "GameRender/Common/ParticleSystem/FxLocator.h"

void FxLocator_SetFrame(FxLocator& l, const Matrix44& frame, std::uint64_t now)
{
    // Subtracting the low 32 bits stays right across their wrap, as long as the gap is below 2^31
    // ms.
    const auto lowDelta =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(l.lastUpdate));
    const float dt = static_cast<float>(lowDelta) / 1000.0f;
    const Vec4 position{l.frame.m[3][0], l.frame.m[3][1], l.frame.m[3][2], 0.0f};
    // A step must exceed 5 ms to renew the velocity; the history below shifts in either case.
    if (dt > 0.005f && l.previousUpdate != 0)
    {
        const auto span = static_cast<std::int32_t>(static_cast<std::uint32_t>(l.lastUpdate) -
                                                    static_cast<std::uint32_t>(l.previousUpdate));
        const float seconds = static_cast<float>(span) / 1000.0f;
        // Two earlier updates in the same millisecond give a span of 0, and the old velocity then
        // stays.
        if (seconds > 0.0f)
            l.velocity = Vec4{(position.x - l.previousPosition.x) / seconds,
                              (position.y - l.previousPosition.y) / seconds,
                              (position.z - l.previousPosition.z) / seconds, 0.0f};
    }
    l.previousPosition = position;
    l.previousUpdate = l.lastUpdate;
    l.frame = frame;
    l.lastUpdate = now;
}

void FxTrigger_Set(FxTrigger& t, std::uint32_t value, std::uint64_t now)
{
    // Needs the old state, so it must come before the store below.
    if (value != 0 && t.state == 0)
        t.startTime = now;
    if (value != 0)
        t.lastOn = now;
    t.state = value;
}

void FxTrigger_Restart(FxTrigger& t, std::uint64_t now)
{
    t.state = 0;
    FxTrigger_Set(t, 1, now);
}
