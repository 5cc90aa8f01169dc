// Console reporter for the benchmark programs that print ours ÷ peer ratio lines after Google
// Benchmark's table. It reports as usual and keeps each benchmark's CPU and real time per
// iteration: the mean when repetitions are asked for, otherwise the one run.
#pragma once

#include <benchmark/benchmark.h>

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
                cpu[name] = run.GetAdjustedCPUTime();
                real[name] = run.GetAdjustedRealTime();
                haveMean[name] = true;
            }
            else if (run.run_type == Run::RT_Iteration && !haveMean[name])
            {
                cpu[name] = run.GetAdjustedCPUTime();
                real[name] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> cpu;  // CPU time per iteration, by benchmark name
    std::map<std::string, double> real; // real (or manually timed) time per iteration
    std::map<std::string, bool> haveMean;
};

} // namespace kvtbench
