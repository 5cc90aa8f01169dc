// Shared pieces of the file and resource benchmarks: a temporary data root removed at exit, a
// malloc-backed IMemory, deterministic file contents from our 15-bit generator, plain file
// writes, and a reporter that keeps each benchmark's real time and counters for ratio lines.
#pragma once

#include "Memory/ArenaMemory.h"
#include "Memory/IMemory.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kvtbench
{

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder
{
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvt-bench-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        path_ = made ? made : "";
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    // The folder with a trailing "/", as the data root wants it.
    std::string Root() const { return path_ + "/"; }

private:
    std::string path_;
};

// Loaders allocate on the file workers: malloc is thread-safe.
class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size ? size : 1); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

// The manager's names are never freed: an arena, emptied together with the manager.
class Arena final : public ArenaMemory
{
public:
    Arena() : ArenaMemory(8u << 20) {}
};

// Bytes of word text with the classic 15-bit generator (seed given), so that packages compress as
// game text and tables do rather than as noise or as one repeated byte.
inline std::vector<std::uint8_t> WordBytes(std::size_t size, std::uint32_t seed)
{
    static const char* const kWords[] = {"ball ",  "keeper ", "team ", "passes ", "goal ",   "crowd ",
                                         "match ", "0x3F, ",  "1024 ", "\n",      "strike ", "save "};
    std::vector<std::uint8_t> out;
    out.reserve(size + 16);
    std::uint32_t x = seed;
    while (out.size() < size)
    {
        x = x * 214013u + 2531011u;
        const unsigned r = (x >> 16) & 0x7FFF;
        for (const char* c = kWords[r % 12]; *c; ++c)
            out.push_back(static_cast<std::uint8_t>(*c));
        if (r & 0x100) // a byte no word has, so the text does not repeat whole
            out.push_back(static_cast<std::uint8_t>(r >> 9));
    }
    out.resize(size);
    return out;
}

inline bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

// Console reporter that also keeps, per benchmark name, the real time per iteration (the mean
// when repetitions are asked for) and the user counters, for the ratio lines printed at the end.
class RealTimeReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            const bool mean = run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean";
            if (mean || (run.run_type == Run::RT_Iteration && !haveMean_[name]))
            {
                seconds[name] = run.GetAdjustedRealTime() / ToUnit(run.time_unit);
                for (const auto& [key, counter] : run.counters)
                    counters[name][key] = counter.value;
                haveMean_[name] = haveMean_[name] || mean;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    bool Has(const std::string& name) const { return seconds.count(name) != 0; }

    std::map<std::string, double> seconds; // real time per iteration, seconds
    std::map<std::string, std::map<std::string, double>> counters;

private:
    static double ToUnit(benchmark::TimeUnit unit)
    {
        switch (unit)
        {
            case benchmark::kNanosecond:
                return 1e9;
            case benchmark::kMicrosecond:
                return 1e6;
            case benchmark::kMillisecond:
                return 1e3;
            default:
                return 1.0;
        }
    }
    std::map<std::string, bool> haveMean_;
};

} // namespace kvtbench
