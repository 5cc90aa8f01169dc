/*
 * Turns a position on the pitch into a height to fly at. The position becomes a cell of the height
 * map, the cell's four corners are blended, the result is limited towards the pitch ends, and
 * GetFlightHeight adds the match mode's height graph on top. The sizes and limits are shared
 * globals that Pitch_Reset restores, and ChooseHeightMap draws the map that the lookups read.
 */
#include "Gameplay/Match/Pitch.h"

#include "Common/Random.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/HeightMaps.h"
#include "Gameplay/Match/MatchMode.h"
#include "Gameplay/Match/MatchRules.h"

#include <cmath>
#include <numbers>

// A reference, so a write here, including the one in Pitch_Reset, changes the core's pitch_scale
// itself.
float& PitchScale = pitch_scale;
float StadiumScale = 1.0f;
float CollisionLength = 225.0f;
float CollisionWidth = 85.0f;
float EndMargin = 15.0f;
float EndRamp = 70.0f;
float HeightGraphMaxHeight = 5.0f;
float HeightMapProb[kHeightMapChoices] = {0.33f, 0.66f, 1.0f};
int DefaultHeightMap = 0;
float HeightGraphSinMul1 = 6.28318f;
float HeightGraphSinMul2 = 8.796453f;

namespace
{

constexpr float kHalfLength = 97.5f;
constexpr float kWidth = 105.0f;
constexpr float kFixedHalfLength = 146.25f;
constexpr float kFixedWidth = 157.5f;

// A grid coordinate clamped into [0, top] before it is truncated; NaN gives 0.
int GridIndex(float g, float top, int last)
{
    // Clamping comes before the cast because converting a float that does not fit an int is
    // undefined.
    const float clamped = g >= 0.0f ? (g <= top ? g : top) : 0.0f;
    const int i = static_cast<int>(clamped);
    // The coordinate may equal top, one past the last cell: 19.0 along x truncates to 19 and is
    // brought back to 18.
    return i >= last + 1 ? last : i;
}

} // namespace

void Pitch_Reset()
{
    PitchScale = StadiumScale = 1.0f;
    CollisionLength = 225.0f;
    CollisionWidth = 85.0f;
    EndMargin = 15.0f;
    EndRamp = 70.0f;
    HeightGraphMaxHeight = 5.0f;
    HeightMapProb[0] = 0.33f;
    HeightMapProb[1] = 0.66f;
    HeightMapProb[2] = 1.0f;
    DefaultHeightMap = 0;
    HeightGraphSinMul1 = 6.28318f;
    HeightGraphSinMul2 = 8.796453f;
}

bool Pitch_IsFixedSizeChallenge()
{
    return g_MatchRules.ChallengeOn && g_MatchRules.ChallengeKind == 4;
}

float GetPitchHalfLength()
{
    return Pitch_IsFixedSizeChallenge() ? kFixedHalfLength : PitchScale * kHalfLength;
}

float GetPitchWidth()
{
    return Pitch_IsFixedSizeChallenge() ? kFixedWidth : PitchScale * kWidth;
}

HeightMapCell Pitch_HeightMapCell(const Vec4& position)
{
    const float h = GetPitchHalfLength();
    const float w = GetPitchWidth();
    HeightMapCell cell;
    // At scale 1, x = 48.75 gives 146.25 / 195 * 20 = 15. Both sizes are divisors, so PitchScale
    // must not be 0.
    cell.gx = (h + position.x) / (2.0f * h) * 20.0f;
    cell.gz = (w / 2.0f + position.z) / w * 10.0f;
    cell.ix = GridIndex(cell.gx, 19.0f, kHeightMapRows - 2);
    cell.iz = GridIndex(cell.gz, 9.0f, kHeightMapColumns - 2);
    return cell;
}

float CGameplay::GetHeightMapHeight(const Vec4& position) const
{
    const HeightMapCell cell = Pitch_HeightMapCell(position);
    const int map = HeightMapIndex >= 0 && HeightMapIndex < kHeightMaps ? HeightMapIndex : 0;
    const auto& t = g_HeightMaps[map];
    // Past the last cell the fraction exceeds 1 and the blend continues that cell's slope: at the
    // +x pitch end gx is 20, ix 18 and fx 2.
    const float fx = cell.gx - static_cast<float>(cell.ix);
    const float fz = cell.gz - static_cast<float>(cell.iz);
    const int ix = cell.ix;
    const int iz = cell.iz;
    const float a = t[ix][iz] + (t[ix + 1][iz] - t[ix][iz]) * fx;
    const float b = t[ix][iz + 1] + (t[ix + 1][iz + 1] - t[ix][iz + 1]) * fx;
    const float s = a + (b - a) * fz;
    // A sample of 1 gives PlayHeight, and a sample of 0 lies HeightMapHeight below it.
    return s * HeightMapHeight + (PlayHeight - HeightMapHeight);
}

float CGameplay::ClampHeightNearPitchEnds(const Vec4& position) const
{
    const float y = position.y;
    if (Pitch_IsFixedSizeChallenge())
        return y;
    const float m = (GetPitchHalfLength() - EndMargin) - std::fabs(position.x);
    if (m > EndRamp)
        return y;
    if (m <= 0.0f)
        return PlayHeight;
    // The two returns above leave 0 < m <= EndRamp, so the division is sound. With the defaults at
    // scale 1, x = 47.5 gives m = 35 and f = cos(45 degrees), about 0.71; f is 1 where the ramp
    // starts and nears 0 at the margin.
    const float f = std::cos((1.0f - m / EndRamp) * (std::numbers::pi_v<float> / 2.0f));
    const float h = GetHeightMapHeight(position);
    const float allowance = (h - PlayHeight + HeightGraphMaxHeight) * f;
    if (y - PlayHeight > allowance)
        return PlayHeight + allowance;
    // Below the allowance the map height acts as a floor.
    return h > y ? h : y;
}

float CGameplay::GetFlightHeight(const Vec4& position) const
{
    Vec4 p = position;
    p.y = GetHeightMapHeight(position);
    const float c = ClampHeightNearPitchEnds(p);
    // The graph is added after the limit, so the ramp does not reduce it.
    return c + (g_pMatchMode ? g_pMatchMode->SampleHeightGraph(position) : 0.0f);
}

void CGameplay::ChooseHeightMap()
{
    HeightMapIndex = DefaultHeightMap;
    const float r = static_cast<float>(Random_Next()) / static_cast<float>(kRandomMax);
    // The entries must rise, as the first one above r wins: r = 0.5 passes 0.33 and picks map 1.
    // If none is above r, the default map stays.
    for (int i = 0; i < kHeightMapChoices; ++i)
        if (r < HeightMapProb[i])
        {
            HeightMapIndex = i;
            return;
        }
}
