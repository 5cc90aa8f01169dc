/*
 * Builds a closed height curve from two multiplied sines, together with an index that leads from a
 * height back to a place on it. The index is searched from finished samples, so it is only valid
 * for the samples it was built with. Lookup and phase share one scale, where 1/256 is one sample.
 */
#include "Gameplay/Match/HeightGraph.h"

#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/Pitch.h"

#include <cmath>

HeightGraphTable g_HeightGraph;

void HeightGraph_Build(HeightGraphTable& table)
{
    for (int i = 0; i < kHeightGraphSamples; ++i)
    {
        const float t = static_cast<float>(i) * 0.00390625f;
        const float a = static_cast<float>(std::sin(static_cast<double>(HeightGraphSinMul1 * t)));
        const float b = static_cast<float>(std::sin(static_cast<double>(HeightGraphSinMul2 * t)));
        float g = a * b;
        // Squaring in the 0..1 range pulls the middle down and keeps both ends: 0 becomes 0.5,
        // then 0.25, then -0.5, while -1 and 1 stay put.
        g = (g + 1.0f) * 0.5f;
        g = g * g;
        g = 2.0f * g - 1.0f;
        table.samples[i] = g;
    }
    for (int j = 0; j < kHeightGraphSamples; ++j)
    {
        const float v = static_cast<float>(j) * 0.0078125f - 1.0f;
        float bestDistance = 99999.9f;
        std::int32_t best = 0;
        for (int i = 0; i < kHeightGraphSamples; ++i)
        {
            const float d = std::fabs(v - table.samples[i]);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = i;
            }
        }
        table.inverse[j] = best;
    }
}

float HeightGraph_InverseLookup(const HeightGraphTable& table, float value)
{
    const float k = (value + 1.0f) * 0.5f * 256.0f;
    // Compared as a float first, so a NaN or an infinity is never converted to an integer.
    std::int32_t entry = 0;
    if (k >= 256.0f)
        entry = 255;
    else if (k > 0.0f)
        entry = static_cast<std::int32_t>(k);
    return static_cast<float>(table.inverse[entry]) * 0.00390625f;
}

void HeightGraph_AdvancePhase(HeightGraphPhase& p)
{
    const float limit = Tweaks::HeightGraph.ChartMaxVel;
    if (p.velocity < -limit)
        p.velocity = -limit;
    if (p.velocity > limit)
        p.velocity = limit;
    p.velocity = p.velocity * Tweaks::HeightGraph.ChartDampVel;
    p.phase = p.phase + p.velocity;
    // Floor also wraps backward movement: phase 0.1 with velocity -0.3 gives -0.2, which becomes
    // 0.8.
    p.phase = p.phase - std::floor(p.phase);
    // A finite phase whose rounding reaches 1 wraps to 0; a non-finite one restarts the curve.
    if (!(p.phase >= 0.0f && p.phase < 1.0f))
        p.phase = 0.0f;
}
