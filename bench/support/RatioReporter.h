// Console reporter for the benchmark programs that print ours ÷ peer ratio lines after Google
// Benchmark's table. It reports as usual and keeps each benchmark's CPU and real time per
// iteration and its user counters: the mean when repetitions are asked for, otherwise the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvtbench
{

// Whether a figure meets its mark by staying at or under it (times, ratios of times) or by
// reaching it (rates).
enum class Mark
{
    AtMost,
    AtLeast
};

// One figure in the form every benchmark prints after its table, read by `./dev.sh bench`:
// "ratio NAME: FIGURE (mark M, met)" or "(mark M, short)", or "ratio NAME: FIGURE" without a mark.
inline void PrintRatio(const std::string& name, double figure, double mark = NAN, Mark kind = Mark::AtMost)
{
    if (std::isnan(mark))
    {
        std::printf("ratio %s: %.4g\n", name.c_str(), figure);
        return;
    }
    const bool met = kind == Mark::AtMost ? figure <= mark : figure >= mark;
    std::printf("ratio %s: %.4g (mark %g, %s)\n", name.c_str(), figure, mark, met ? "met" : "short");
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "mean")
            {
                Keep(name, run);
                haveMean[name] = true;
            }
            else if (run.run_type == Run::RT_Iteration && !haveMean[name])
                Keep(name, run);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> cpu;  // CPU time per iteration, by benchmark name
    std::map<std::string, double> real; // real (or manually timed) time per iteration
    std::map<std::string, std::map<std::string, double>> counters; // by benchmark, then counter name
    std::map<std::string, bool> haveMean;

private:
    void Keep(const std::string& name, const Run& run)
    {
        cpu[name] = run.GetAdjustedCPUTime();
        real[name] = run.GetAdjustedRealTime();
        for (const auto& [counter, value] : run.counters)
            counters[name][counter] = value.value;
    }
};

// A line for each kept counter whose name holds "ratio" or "_over_": "ratio BENCHMARK COUNTER:
// VALUE". For the programs whose ratios are counters of their rows.
inline void PrintRatioCounters(const RatioReporter& reporter)
{
    for (const auto& [name, counters] : reporter.counters)
        for (const auto& [counter, value] : counters)
            if (counter.find("ratio") != std::string::npos || counter.find("_over_") != std::string::npos)
                PrintRatio(name + " " + counter, value);
}

// The benchmark main of those programs: the table, then PrintRatioCounters.
inline int RunPrintingRatioCounters(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintRatioCounters(reporter);
    return 0;
}

} // namespace kvtbench
