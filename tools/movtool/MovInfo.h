// movtool info's walk over a movie file: one line per chunk, every picture decoded so a bad one is
// reported with its chunk, and the counts. Also the fuzz target's entry.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

struct MovInfoCounts
{
    int tracks = 0, video = 0, mpeg = 0, intra = 0, kind3 = 0, audio = 0, errors = 0;
};

// Lines go to `out`, one line per fault to `err` (prefixed "movtool: PATH: offset N: ").
MovInfoCounts MovInfoWalk(const std::vector<std::uint8_t>& file, const char* path, std::FILE* out,
                          std::FILE* err);
