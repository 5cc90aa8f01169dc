/*
 * Turns two timestamps into a bounded step for animations timed in ms.
 */
#include "HUD/HudKinds.h"

std::int32_t HudStep(std::uint64_t now, std::uint64_t last)
{
    if (now <= last)
        return 0;
    const std::uint64_t d = now - last;
    return d > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(d);
}
