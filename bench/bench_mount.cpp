// Mounting 2,000 files of 4 KiB through the resource manager with the real file workers, from a
// warm page cache: once as .ccd packages and once as loose folders, against a plain
// single-threaded open/pread/close loop over the same loose files. The main thread runs the
// per-frame step back to back (as WaitForLoads does) until the queue is idle; each mount reports
// its wall time, the number of steps and the time spent inside them, and the end lines give each
// as a ratio to the plain loop. A package directory holds at most 32768 bytes (16 per file record
// plus the names), so the files are spread over four folders of 500, mounted in one batch.
#include "support/FileBenchSupport.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "datawriters/PackageWriter.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

constexpr int kFolders = 4;
constexpr int kPerFolder = 500;
constexpr int kFiles = kFolders * kPerFolder;
constexpr std::size_t kFileSize = 4096;
using Clock = std::chrono::steady_clock;

std::string FileName(int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "File%04d.dat", i);
    return name;
}

// The data root with "Pkg0.ccd".."Pkg3.ccd" and the folders "Loose0".."Loose3" holding the same
// files, written once.
struct Fixture
{
    kvtbench::TempFolder root;
    kvtbench::MallocMemory memory;
    kvtbench::Arena names;
    std::vector<std::string> loosePaths; // absolute, for the plain loop
    std::string error;

    Fixture()
    {
        if (!root.Ok())
        {
            error = "no temporary folder";
            return;
        }
        for (int folder = 0; folder < kFolders; ++folder)
        {
            PackageTreeFolder tree;
            const std::string loose = root.Root() + "Loose" + std::to_string(folder);
            std::filesystem::create_directory(loose);
            for (int i = folder * kPerFolder; i < (folder + 1) * kPerFolder; ++i)
            {
                PackageTreeFile f{FileName(i),
                                  kvtbench::WordBytes(kFileSize, 1 + static_cast<std::uint32_t>(i))};
                loosePaths.push_back(loose + "/" + f.name);
                if (!kvtbench::WriteFile(loosePaths.back(), f.data))
                    error = "cannot write " + loosePaths.back();
                tree.files.push_back(std::move(f));
            }
            std::vector<std::uint8_t> package;
            std::string why;
            if (!PackageWrite(tree, {}, &package, &why) ||
                !kvtbench::WriteFile(root.Root() + "Pkg" + std::to_string(folder) + ".ccd", package))
                error = "cannot write a package: " + why;
        }

        host::FilesSetDataRoot(root.Root());
        FILESYS_init(64, 0, 64);
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
        ResourceManager::SetPrintHook([](const char*, const char*) {});
    }
    ~Fixture()
    {
        ResourceManager::Reset();
        FILESYS_shutdown();
    }
};

Fixture& Files()
{
    static Fixture f;
    return f;
}

void BM_PlainLoop(benchmark::State& state)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    std::vector<std::uint8_t> blocks(kFiles * kFileSize);
    for (auto _ : state)
    {
        std::size_t total = 0;
        for (int i = 0; i < kFiles; ++i)
        {
            const int fd = ::open(fx.loosePaths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
            {
                state.SkipWithError("open failed");
                return;
            }
            const long got = ::pread(fd, blocks.data() + i * kFileSize, kFileSize, 0);
            ::close(fd);
            total += got > 0 ? static_cast<std::size_t>(got) : 0;
        }
        if (total != kFiles * kFileSize)
            state.SkipWithError("short read");
        benchmark::DoNotOptimize(blocks.data());
    }
}

// One batch mount of the four folders to idle; unmounting afterwards is not timed. With a frame
// period of 0 the steps run back to back, as WaitForLoads runs them; otherwise one step per
// frame, as the game's frame loop runs it, so the steps count frames and their time is the
// main thread's share of the work.
void BM_Mount(benchmark::State& state, const char* prefix, std::uint32_t wantLoader, double frameMs)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    double steps = 0, stepSeconds = 0;
    for (auto _ : state)
    {
        const Clock::time_point start = Clock::now();
        FolderMount* mounts[kFolders];
        for (int folder = 0; folder < kFolders; ++folder)
            mounts[folder] =
                ResourceManager::MountFolder("bench", (prefix + std::to_string(folder)).c_str(), &fx.memory);
        Clock::time_point frame = start;
        while (!ResourceManager::IsIdle())
        {
            const Clock::time_point a = Clock::now();
            ResourceManager::Update();
            stepSeconds += std::chrono::duration<double>(Clock::now() - a).count();
            ++steps;
            if (frameMs > 0)
            {
                frame += std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double, std::milli>(frameMs));
                std::this_thread::sleep_until(frame);
            }
            else
                std::this_thread::yield();
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

        bool right = true;
        for (FolderMount* mount : mounts)
        {
            int registered = 0;
            for (const FileEntry* e = mount ? mount->files : nullptr; e; e = e->next)
                ++registered;
            right = right && registered == kPerFolder &&
                    (wantLoader == 0 ? mount->ccdLoader.Status() == cPackageLoader::kDone
                                     : mount->dirLoader.Status() == cPackageLoader::kDone);
            if (mount)
                ResourceManager::UnmountFolder(mount);
        }
        ResourceManager::WaitForLoads();
        if (!right)
        {
            state.SkipWithError("the folder did not load all files from the expected source");
            return;
        }
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["steps"] = steps / n;
    state.counters["step_ms"] = 1e3 * stepSeconds / n;
}

BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
constexpr double k60Hz = 1000.0 / 60.0;
BENCHMARK_CAPTURE(BM_Mount, Package, "Pkg", 0, 0.0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Mount, Loose, "Loose", 1, 0.0)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK_CAPTURE(BM_Mount, PackageAt60Hz, "Pkg", 0, k60Hz)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_Mount, LooseAt60Hz, "Loose", 1, k60Hz)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(10);

void PrintRatios(kvtbench::RealTimeReporter& r)
{
    const std::string plain = "BM_PlainLoop/real_time";
    if (!r.Has(plain))
        return;
    const double base = r.seconds[plain];
    std::printf("plain open/pread/close loop over %d files of %zu bytes: %.2f ms\n", kFiles, kFileSize,
                1e3 * base);
    for (const char* kind : {"Package", "Loose"})
    {
        const std::string name = std::string("BM_Mount/") + kind + "/manual_time";
        const std::string framed = std::string("BM_Mount/") + kind + "At60Hz/iterations:10/manual_time";
        if (r.Has(name))
        {
            auto& c = r.counters[name];
            std::printf(
                "%-7s mount, steps back to back: wall %.2f ms, ratio wall/plain %.2f; %.0f steps taking "
                "%.2f ms\n",
                kind, 1e3 * r.seconds[name], r.seconds[name] / base, c["steps"], c["step_ms"]);
        }
        if (r.Has(framed))
        {
            auto& c = r.counters[framed];
            std::printf(
                "%-7s mount, one step per 60 Hz frame: %.0f frames to idle (%.1f ms), main-thread steps "
                "%.2f ms, ratio steps/plain %.2f\n",
                kind, c["steps"], 1e3 * r.seconds[framed], c["step_ms"], c["step_ms"] / 1e3 / base);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
