// The file queue's throughput and latency: FILE_read of a 64 MiB file from a warm page cache
// (through the device worker, in 8 KiB chunks of one transfer unit per system call) against a
// plain loop of 8 KiB preads on the same file, with MB/s and system calls per MiB of each and the
// ratio ours / plain; and the time from queueing an operation to its callback on the worker, and
// back to the caller that waits for it.
#include "support/FileBenchSupport.h"
#include "Host/Files.h"
#include "LowLevel/File.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{

// 67,108,864 bytes, which is 8,192 chunks of kChunk, or 128 chunks per MiB.
constexpr std::uint32_t kSize = 64u << 20;
constexpr std::size_t kChunk = 8192;
constexpr double kMiB = 1024.0 * 1024.0;
using Clock = std::chrono::steady_clock;

// The POSIX table with a count of the system calls the workers make.
class CountingOps final : public host::FileOps
{
public:
    int Open(const std::string& path, std::uint32_t mode) override
    {
        // Counted before the call is forwarded, so a failed call counts as well.
        ++calls;
        return FileOps::Open(path, mode);
    }
    long Pread(int fd, void* buffer, std::size_t count, std::uint64_t offset) override
    {
        ++calls;
        return FileOps::Pread(fd, buffer, count, offset);
    }
    bool Close(int fd) override
    {
        ++calls;
        return FileOps::Close(fd);
    }
    bool Stat(int fd, std::uint64_t* size, std::uint32_t* unit) override
    {
        ++calls;
        return FileOps::Stat(fd, size, unit);
    }
    // Atomic because the workers add to it while the benchmark thread reads it.
    std::atomic<std::uint64_t> calls{0};
};

// Owns the test file, the counting table and the running file system for all three benchmarks. It
// cannot return an error from its constructor, so it leaves a text in error, and each benchmark
// checks that first.
struct Fixture
{
    kvtbench::TempFolder root;
    CountingOps ops;
    std::string path;
    std::vector<std::uint8_t> buffer;
    std::string error;

    Fixture() : buffer(kSize)
    {
        path = root.Root() + "big.bin";
        if (!root.Ok() || !kvtbench::WriteFile(path, kvtbench::WordBytes(kSize, 1)))
            error = "cannot write the 64 MiB file";
        // FILE_open is given just "big.bin", so the data root must point at the temporary folder.
        // The counting table goes in before FILESYS_init starts the file system.
        host::FilesSetDataRoot(root.Root());
        host::FilesSetOps(&ops);
        FILESYS_init(64, 0, 64);
    }
    ~Fixture()
    {
        // The file system stops before the counting table is taken away, so no operation can still
        // be using ops when the members are destroyed.
        FILESYS_shutdown();
        host::FilesSetOps(nullptr);
    }
};

// Created by the first benchmark that asks for it and kept until the program exits, so the file is
// written once.
Fixture& Files()
{
    static Fixture f;
    return f;
}

void BM_FileRead(benchmark::State& state)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    std::uint32_t file = 0;
    if (!FILE_open("big.bin", host::kFileModeReadOnly, 0, &file))
    {
        state.SkipWithError("FILE_open failed");
        return;
    }
    // Read after the open, and read again before the close, so only the calls made for reading are
    // counted.
    const std::uint64_t before = fx.ops.calls.load();
    for (auto _ : state)
    {
        if (FILE_read(file, 0, fx.buffer.data(), kSize, 0) != kSize)
        {
            // A benchmark that reports an error must also leave its loop; the same pattern is used
            // below.
            state.SkipWithError("short FILE_read");
            break;
        }
        benchmark::DoNotOptimize(fx.buffer.data());
    }
    const double calls = static_cast<double>(fx.ops.calls.load() - before);
    FILE_close(file, 0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
    // The calls are spread over all the data read: 3 passes cover 192 MiB, so 24,576 calls would
    // give 128 per MiB.
    state.counters["calls_per_MiB"] = calls / (static_cast<double>(state.iterations()) * (kSize / kMiB));
}

void BM_PlainPread(benchmark::State& state)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    // Opens the same file directly, past the file queue and CountingOps, which is why this
    // benchmark keeps its own count.
    const int fd = ::open(fx.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        state.SkipWithError("open failed");
        return;
    }
    std::uint64_t calls = 0;
    for (auto _ : state)
    {
        std::size_t at = 0;
        while (at < kSize)
        {
            // A read may return less than a chunk, so the position moves by what arrived. End of
            // file or an error leaves the loop early, and the size check below reports it. With
            // full chunks a pass takes 8,192 calls.
            const long got = ::pread(fd, fx.buffer.data() + at, kChunk, static_cast<off_t>(at));
            ++calls;
            if (got <= 0)
                break;
            at += static_cast<std::size_t>(got);
        }
        if (at != kSize)
        {
            state.SkipWithError("short pread");
            break;
        }
        benchmark::DoNotOptimize(fx.buffer.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSize);
    state.counters["calls_per_MiB"] =
        static_cast<double>(calls) / (static_cast<double>(state.iterations()) * (kSize / kMiB));
}

// One operation that makes no system call (the size from the handle table), queued with a
// callback; the caller spins until the callback has collected it.
struct RoundTrip
{
    // A plain field, guarded by done: the callback writes it before the release store, and the
    // caller reads it only after the acquire load has seen true.
    Clock::time_point called;
    std::atomic<bool> done{false};
};

// Runs when the operation finishes. It takes the time first, so that collecting the operation is
// not part of the queue-to-callback figure.
void SizeDone(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* trip = reinterpret_cast<RoundTrip*>(user);
    trip->called = Clock::now();
    FILESYS_completeop(handle);
    // This must be the last use of trip. Once the caller sees true it may end the iteration, and
    // the object on its stack is gone.
    trip->done.store(true, std::memory_order_release);
}

void BM_QueueToCallback(benchmark::State& state)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    std::uint32_t file = 0;
    if (!FILE_open("big.bin", host::kFileModeReadOnly, 0, &file))
    {
        state.SkipWithError("FILE_open failed");
        return;
    }
    double toCallback = 0;
    for (auto _ : state)
    {
        RoundTrip trip;
        // Taken before queueing, so the latency includes the queue call itself and the attaching
        // of the callback.
        const Clock::time_point start = Clock::now();
        const std::uint32_t handle = FILE_queuesize(file, 0, reinterpret_cast<std::uintptr_t>(&trip));
        // Zero means nothing was queued. No callback would ever set done, so the wait below must
        // not be reached.
        if (!handle)
        {
            state.SkipWithError("FILE_queuesize failed");
            break;
        }
        FILESYS_callbackop(handle, SizeDone);
        // Keeps trip alive until the callback has finished with it, and yields so that the worker
        // can run even on a busy machine.
        while (!trip.done.load(std::memory_order_acquire))
            std::this_thread::yield();
        toCallback += std::chrono::duration<double>(trip.called - start).count();
    }
    FILE_close(file, 0);
    // The mean in microseconds: 0.002 s summed over 400 passes gives 5.
    state.counters["to_callback_us"] = 1e6 * toCallback / static_cast<double>(state.iterations());
}

// Wall time is needed because the work happens on a worker thread, which the CPU time of the
// calling thread would leave out. It also adds "/real_time" to the names that PrintRatios looks
// up.
BENCHMARK(BM_FileRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainPread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueueToCallback)->Unit(benchmark::kMicrosecond)->UseRealTime();

void PrintRatios(kvtbench::RealTimeReporter& r)
{
    const std::string ours = "BM_FileRead/real_time", plain = "BM_PlainPread/real_time";
    if (r.Has(ours) && r.Has(plain))
    {
        // Speeds use decimal megabytes: 67.1 MB in 0.02 s is about 3,355 MB/s. The ratio divides
        // speeds, not times, so a value above 1 means that the file queue is faster.
        const double oursMBs = kSize / 1e6 / r.seconds[ours], plainMBs = kSize / 1e6 / r.seconds[plain];
        std::printf(
            "FILE_read of 64 MiB: %.0f MB/s, %.1f system calls per MiB; plain 8 KiB pread: %.0f MB/s, "
            "%.1f per MiB; ratio ours/plain %.2f\n",
            oursMBs, r.counters[ours]["calls_per_MiB"], plainMBs, r.counters[plain]["calls_per_MiB"],
            oursMBs / plainMBs);
    }
    // The counter holds the time up to the callback, while the benchmark's own time covers the
    // whole pass, including the caller's wait to see done.
    const std::string trip = "BM_QueueToCallback/real_time";
    if (r.Has(trip))
        std::printf("queue to callback %.1f us, round trip back to the caller %.1f us\n",
                    r.counters[trip]["to_callback_us"], 1e6 * r.seconds[trip]);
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
