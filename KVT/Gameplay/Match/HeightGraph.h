// The height graph: a closed curve of 256 samples in -1..1 that shapes the flight height of play,
// its inverse index, and the phase record that walks along it.
//
// The match mode owns one graph, built at each match start from the two multipliers of
// HeightGraph.Sin (Pitch.h), and a phase that advances every tick and is set anew from a height
// through the inverse index.
#pragma once

#include <cstdint>

constexpr int kHeightGraphSamples = 256;

struct HeightGraphTable
{
    float samples[kHeightGraphSamples];
    // Entry j: the number of the sample nearest to j / 128 - 1 (the lower number on a tie).
    std::int32_t inverse[kHeightGraphSamples];
};

// The match's graph.
extern HeightGraphTable g_HeightGraph;

struct HeightGraphPhase
{
    float phase = 0.0f;    // 0 up to but not including 1
    float velocity = 0.0f; // phase units per tick, signed
};

// Fills the samples from the multipliers, then the inverse index. Each sine is taken in double
// precision of its float argument and rounded to float, so the samples do not depend on the
// C library's float sine.
void HeightGraph_Build(HeightGraphTable& table);
// The phase 0..255/256 of the sample nearest to the value (meant to lie in -1..1); a value
// beyond either end reads the end entry, and a NaN reads entry 0.
float HeightGraph_InverseLookup(const HeightGraphTable& table, float value);
// The velocity limited to +-ChartMaxVel and damped by ChartDampVel, then the phase moved by it and
// wrapped into 0..1.
void HeightGraph_AdvancePhase(HeightGraphPhase& phase);
