// Render-state records the render bridge publishes once per rendered frame.
#pragma once

#include <cstdint>

struct BallRenderStateEvent
{
    std::uint32_t state = 0;
    std::uint8_t flag = 0;
    float value = 0.0f;
};
