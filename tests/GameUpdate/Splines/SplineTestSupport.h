// Splines built for the tests: keys from our own writer, lists with their own memory.
#pragma once

#include "GameUpdate/Splines/CSpline.h"
#include "GameUpdate/Splines/SplinePath.h"
#include "Memory/MallocMemory.h"
#include "datawriters/SplineWriter.h"

#include <string>
#include <vector>

// Keys at (10 i, 0, 0) looking along +x, or around a circle of radius r about the origin.
inline std::vector<SplineWriterKey> LineKeys(std::size_t n)
{
    std::vector<SplineWriterKey> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i].x = 10.0f * float(i);
    SplineWriterOrientAlong(keys, n);
    return keys;
}

inline std::vector<SplineKey> ToKeys(const std::vector<SplineWriterKey>& in)
{
    std::vector<SplineKey> out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        out[i] = SplineKey{in[i].x, in[i].y, in[i].z, in[i].flags, in[i].qx, in[i].qy, in[i].qz, in[i].qw};
    return out;
}

// The route of 30 keys whose keys 20-23 branch with two lanes, span 4 and lane offset 10, then
// the 8 lane keys: lane 1 on the right (-z, the right axis of a key looking along +x), lane 2 on
// the left (+z). Key 21 carries the marker bit.
inline std::vector<SplineWriterKey> LaneExampleKeys()
{
    std::vector<SplineWriterKey> keys = LineKeys(30);
    for (int i = 20; i <= 23; ++i)
        keys[i].flags = SplineWriterBranchFlags(2, 4, 10, i == 21 ? 2u : 0u);
    keys[29].flags = 1; // the route's end
    for (int lane = 1; lane <= 2; ++lane)
        for (int k = 0; k < 4; ++k)
        {
            SplineWriterKey key;
            key.x = 10.0f * float(20 + k);
            key.z = lane == 1 ? -30.0f : 30.0f;
            keys.push_back(key);
        }
    return keys;
}

inline CSpline* MakeSpline(CSplineList& list, const std::vector<SplineWriterKey>& keys, const char* name,
                           float scale = 1.0f)
{
    const std::vector<SplineKey> k = ToKeys(keys);
    CSpline* s = CSpline::Create(k.data(), static_cast<std::uint32_t>(k.size()), &list, scale);
    if (s && name)
        s->SetName(name);
    return s;
}
