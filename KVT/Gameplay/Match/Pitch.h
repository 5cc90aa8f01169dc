// The pitch: its size and scale, the three preferred-height maps and the height queries.
//
// x runs along the pitch (the hoops stand at the two x ends), z across it, y is height; all
// geometry is in pitch units at scale 1. The values are plain globals with built-in defaults,
// set by the console commands of group Pitch and read directly. The queries that need the match
// object's PlayHeight, HeightMapIndex and HeightMapHeight are CGameplay's (Gameplay.h).
#pragma once

#include "Common/PitchScale.h"
#include "Common/Vector.h"

constexpr int kHeightMapChoices = 3;

// Scales the pitch length, the hoops and the collision items: the core's pitch_scale, which the
// cameras read.
extern float& PitchScale;
// The same scale for the stadium and camera paths (only Pitch.Scale sets it).
extern float StadiumScale;
// Full lengths of the boundary ellipse along x and z.
extern float CollisionLength;
extern float CollisionWidth;
// Distance from the pitch end inside which the height is held at the play height.
extern float EndMargin;
// Length of the zone before the margin over which the height allowance ramps down.
extern float EndRamp;
// Allowance above the height map.
extern float HeightGraphMaxHeight;
// Cumulative probabilities of height maps 0, 1 and 2.
extern float HeightMapProb[kHeightMapChoices];
// The height map a match starts with (0..2), and the one the random choice falls back to.
extern int DefaultHeightMap;
// The two multipliers of the height graph (HeightGraph.Sin).
extern float HeightGraphSinMul1;
extern float HeightGraphSinMul2;

// Every pitch global back to its default.
void Pitch_Reset();

// A kind-4 challenge plays on a pitch of fixed size, whatever the scale.
bool Pitch_IsFixedSizeChallenge();
// PitchScale x 97.5, or 146.25 in a kind-4 challenge.
float GetPitchHalfLength();
// PitchScale x 105, or 157.5 in a kind-4 challenge.
float GetPitchWidth();

// The height-map cell of a position: grid coordinates gx (0..20 along x) and gz (0..10 across
// z), and the cell ix (0..18), iz (0..8) whose corners the lookup blends. gx and gz are those of
// the position, beyond the grid too; the cell is clamped into it, and a position so far out (or
// NaN) that its grid coordinate has no integer takes the edge cell.
struct HeightMapCell
{
    float gx;
    float gz;
    int ix;
    int iz;
};
HeightMapCell Pitch_HeightMapCell(const Vec4& position);
