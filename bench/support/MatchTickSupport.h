#pragma once

// What the match benchmarks share: the heaps' allocation count, and a fresh default data set
// with the match tool started on it (whose MatchToolTick runs a game tick as kvt-match run does).

#include "DataSet.h"
#include "MatchTool.h"
#include "Memory/CHeap.h"
#include "Memory/HeapManager.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace kvtbench
{

// Allocations made so far from every heap.
inline std::uint64_t HeapAllocations()
{
    std::uint64_t n = 0;
    for (int h = 0; h < HEAP_COUNT; ++h)
        if (const CHeap* heap = HeapManager::GetHeap(h))
            n += heap->GetStats().allocCount;
    return n;
}

// Makes a temporary folder named after the benchmark, writes the default data set (no movies)
// into its "kd" and starts the match tool on it. On failure prints why under the benchmark's
// name; `folder` is empty when no folder was made. `startedUp` tells whether the start-up ran.
inline bool StartMatchTool(const char* bench, std::string& folder, bool& startedUp)
{
    startedUp = false;
    folder = (std::filesystem::temp_directory_path() / (std::string(bench) + "_XXXXXX")).string();
    if (!mkdtemp(folder.data()))
    {
        std::fprintf(stderr, "%s: %s: %s\n", bench, folder.c_str(), std::strerror(errno));
        folder.clear();
        return false;
    }
    DataSetOptions options;
    options.movies = false;
    std::string error;
    if (DataSetWrite(folder + "/kd", options, error) != 0)
    {
        std::fprintf(stderr, "%s: data set: %s\n", bench, error.c_str());
        return false;
    }
    int sysError = 0;
    if (!MatchToolStartUp(folder + "/kd", &sysError))
    {
        std::fprintf(stderr, "%s: %s/kd: start-up failed: %s\n", bench, folder.c_str(),
                     std::strerror(sysError));
        return false;
    }
    startedUp = true;
    return true;
}

} // namespace kvtbench
