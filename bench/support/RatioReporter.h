// Console reporter for the benchmark programs that print ours ÷ peer ratio lines after Google
// Benchmark's table. It reports as usual and keeps each benchmark's CPU and real time per
// iteration and its user counters: the mean when repetitions are asked for, otherwise the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace kvtbench
{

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
                std::printf("ratio %s %s: %.3f\n", name.c_str(), counter.c_str(), value);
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
