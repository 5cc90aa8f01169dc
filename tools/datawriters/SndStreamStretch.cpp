// Offline search for the stretch table's splice offsets.
#include "SndStreamStretch.h"

#include <algorithm>
#include <cmath>

std::vector<uint8_t> StretchTableBuild(const int16_t* samples, uint32_t frames, int channels, int H)
{
    // H is stored in one byte, and at least 1 keeps L from being zero in the division below.
    H = std::clamp(H, 1, 255);
    const uint32_t L = 2u * static_cast<uint32_t>(H);
    std::vector<double> mono(frames, 0.0);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            mono[i] += samples[static_cast<size_t>(i) * channels + c];
    std::vector<uint8_t> out = {0,
                                static_cast<uint8_t>(H),
                                static_cast<uint8_t>(frames >> 24),
                                static_cast<uint8_t>(frames >> 16),
                                static_cast<uint8_t>(frames >> 8),
                                static_cast<uint8_t>(frames)};
    // Frames after the last whole segment get no byte: 1000 frames with H 150 make 3 segments of
    // 300.
    const uint32_t segments = frames / L;
    const uint32_t maxP = std::min<uint32_t>(L / 2 - 1, 255);
    for (uint32_t k = 0; k < segments; ++k)
    {
        const uint32_t s = k * L;
        uint32_t best = 0;
        double bestScore = 1e300;
        for (uint32_t p = 0; p <= maxP; ++p)
        {
            const uint32_t c = L / 2 + p;
            // The lag only grows with p, so the first one that runs past the end stops the search.
            // If none fits, the byte stays 0.
            if (s + c + L > frames)
                break;
            // The tiny starting energy avoids dividing zero by zero in silence.
            double diff = 0.0, energy = 1e-9;
            for (uint32_t i = 0; i < L; ++i)
            {
                const double a = mono[s + i], b = mono[s + c + i];
                diff += (a - b) * (a - b);
                energy += a * a + b * b;
            }
            // Dividing by the energy makes scores independent of loudness. The strict comparison
            // keeps the smallest p on a tie, so silence gives 0.
            const double score = diff / energy;
            if (score < bestScore)
            {
                bestScore = score;
                best = p;
            }
        }
        out.push_back(static_cast<uint8_t>(best));
    }
    return out;
}
