// The three preferred-height maps of the pitch: 20 rows along the pitch by 10 values across it.
//
// A value of 1.0 is the play height; the pitch reads the maps, the stadium's "heightmap.csv"
// overwrites them in place (map by map, row by row). The built-in maps are the game's own table,
// so a stadium without the file plays the same as one that carries these values.
#pragma once

constexpr int kHeightMaps = 3;
constexpr int kHeightMapRows = 20;
constexpr int kHeightMapColumns = 10;
constexpr int kHeightMapValues = kHeightMaps * kHeightMapRows * kHeightMapColumns;

using HeightMapTable = float[kHeightMaps][kHeightMapRows][kHeightMapColumns];

// The maps in use.
extern HeightMapTable g_HeightMaps;

// The built-in contents.
const HeightMapTable& HeightMaps_BuiltIn();

// The maps in use back to the built-in contents.
void HeightMaps_Reset();
