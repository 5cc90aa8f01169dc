#include "Gameplay/Match/HeightMaps.h"

#include <cstring>

HeightMapTable g_HeightMaps;

namespace
{

using Row = float[kHeightMapColumns];

// Map 0 is symmetric end to end: high at both ends, a trough in the middle rows.
constexpr Row kMap0Row8 = {0.30f, 0.00f, -0.30f, -0.40f, -0.40f, -0.40f, -0.40f, -0.30f, 0.00f, 0.30f};
constexpr Row kMap0Row9 = {0.50f, 0.20f, -0.10f, -0.25f, -0.25f, -0.25f, -0.25f, -0.10f, 0.20f, 0.50f};
// Map 1 is uneven across the pitch; its rows 6 and 13 anchor a linear ramp between them.
constexpr Row kMap1Row6 = {0.00f, 0.35f, 0.50f, 0.60f, 1.15f, 1.15f, 1.80f, 1.90f, 1.80f, 1.80f};
constexpr Row kMap1Row13 = {1.80f, 1.70f, 1.70f, 1.75f, 1.15f, 1.15f, 0.30f, 0.10f, -0.10f, -0.10f};

struct BuiltIn
{
    HeightMapTable maps;

    BuiltIn()
    {
        float(&m0)[kHeightMapRows][kHeightMapColumns] = maps[0];
        // Rows from the end inwards: 0..2 and 17..19, then 3/16, 4/15, 5/14, 6/13.
        const float kEnds[7] = {1.25f, 1.25f, 1.25f, 1.00f, 0.70f, 0.35f, -0.10f};
        for (int r = 0; r < 7; ++r)
            for (int c = 0; c < kHeightMapColumns; ++c)
            {
                m0[r][c] = kEnds[r];
                m0[kHeightMapRows - 1 - r][c] = kEnds[r];
            }
        for (int c = 0; c < kHeightMapColumns; ++c)
        {
            m0[8][c] = m0[11][c] = kMap0Row8[c];
            m0[9][c] = m0[10][c] = kMap0Row9[c];
            m0[7][c] = m0[12][c] = (m0[6][c] + m0[8][c]) * 0.5f;
        }

        float(&m1)[kHeightMapRows][kHeightMapColumns] = maps[1];
        for (int r = 0; r < kHeightMapRows; ++r)
            for (int c = 0; c < kHeightMapColumns; ++c)
            {
                if (r <= 6)
                    m1[r][c] = kMap1Row6[c];
                else if (r >= 13)
                    m1[r][c] = kMap1Row13[c];
                else
                    m1[r][c] =
                        kMap1Row6[c] + static_cast<float>(r - 6) / 7.0f * (kMap1Row13[c] - kMap1Row6[c]);
            }
        for (int r = 0; r < kHeightMapRows; ++r)
            std::memcpy(maps[2][r], m1[kHeightMapRows - 1 - r], sizeof(Row));
    }
};

const BuiltIn& Table()
{
    static const BuiltIn table;
    return table;
}

// The maps in use start as the built-in ones.
struct StartState
{
    StartState() { HeightMaps_Reset(); }
};
const StartState g_startState;

} // namespace

const HeightMapTable& HeightMaps_BuiltIn()
{
    return Table().maps;
}

void HeightMaps_Reset()
{
    std::memcpy(g_HeightMaps, Table().maps, sizeof g_HeightMaps);
}
