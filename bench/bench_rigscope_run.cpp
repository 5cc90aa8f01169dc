// The user waits for the whole report run. Each iteration starts "rigscope lodge" (with its
// real 0.4 s clock measurement), "rigscope_facts --instant-clock" (the same collectors without
// the wait) and "lshw -xml -quiet", and times each to its exit; the counters give the mean
// times and the ratios against lshw.
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

// Runs a program with extra environment entries, output to /dev/null; seconds to its exit.
double TimeRun(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, bool search)
{
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    std::vector<char*> a, e;
    for (auto& s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : env)
        e.push_back(s.data());
    e.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = search ? posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), e.data())
                          : posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1.0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RigscopeAgainstLshw(benchmark::State& state)
{
    if (std::system("command -v lshw >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("lshw is not installed (Debian package lshw): nothing to compare against");
        return;
    }
    char pattern[] = "/tmp/rigscope-bench-XXXXXX";
    if (!::mkdtemp(pattern))
    {
        state.SkipWithError("cannot make a temporary folder");
        return;
    }
    const std::string dir = pattern;
    std::filesystem::create_directories(dir + "/run");
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir + "/data",
                                          "XDG_RUNTIME_DIR=" + dir + "/run"};
    const std::string bin = RIGSCOPE_BIN_DIR;
    double lodge = 0, facts = 0, lshw = 0;
    for (auto _ : state)
    {
        lodge += TimeRun({bin + "/rigscope", "lodge"}, env, false);
        facts += TimeRun({bin + "/rigscope_facts", "--instant-clock", "--out", "/dev/null"}, env, false);
        lshw += TimeRun({"lshw", "-xml", "-quiet"}, {}, true);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["lodge_s"] = lodge / n;
    state.counters["instant_s"] = facts / n;
    state.counters["lshw_s"] = lshw / n;
    state.counters["lodge_ratio"] = lshw > 0 ? lodge / lshw : 0;
    state.counters["instant_ratio"] = lshw > 0 ? facts / lshw : 0;
    std::filesystem::remove_all(dir);
}

// Three repetitions of ten runs, reported as their median: one run of each program swings by more
// than the gap being measured on a busy machine.
BENCHMARK(BM_RigscopeAgainstLshw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv)
{
    return kvtbench::RunPrintingRatioCounters(argc, argv);
}
