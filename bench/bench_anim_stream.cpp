// A cut-scene stream as the main thread reads it each game tick: an SFA0 file of 200 slots x
// 3,000 frames (warm in the page cache) through AnimationStream, (a) one SeekToTime per tick of
// 1.25 frames, then GetKey at k and k + 1 for every slot; (b) the same with a jump of 3 to 40
// frames every 10th step. Peers: the same keys precomputed in memory (the floor; ratio printed
// only) and one pread of the needed record per step.
#include "support/RatioReporter.h"

#include "GameUpdate/Animation/AnimationStream.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/IMemory.h"
#include "datawriters/AnimStreamWriter.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace
{

constexpr std::uint32_t kSlots = 200, kFrames = 3000;

// Only Alloc is counted, because Ours compares the count before and after its timed loop to show
// that a tick makes no allocation.
class CountingHeap final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocs;
        // malloc(0) may return null, which a caller could take for a failed allocation, so a
        // request for zero bytes gets one byte.
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocs = 0;
};

// Writes the stream to disk for Ours and Pread, and keeps the same bytes for InMemory. The
// destructor removes the file.
struct File
{
    std::string path;
    std::vector<std::uint8_t> bytes;
    AnimStreamLayout layout{};
    File()
    {
        AnimStreamDesc d;
        d.slots = kSlots;
        d.frames = kFrames;
        bytes = WriteAnimStream(d);
        layout = AnimStreamLayoutOf(d);
        path = (std::filesystem::temp_directory_path() / "bench_anim_stream.sfa").string();
        // The temporary ofstream is destroyed at the end of this statement, so the data is flushed
        // and the file closed before a benchmark opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    ~File() { std::remove(path.c_str()); }
};

File& Data()
{
    // Built on the first call and shared by the check and all three benchmarks, so the file is
    // written once.
    static File file;
    return file;
}

// The frame time of step i: 1.25 frames a tick, with a jump every 10th step when asked.
float TimeOf(long i, bool jumps, float* t)
{
    // The jump depends on i alone, so each benchmark walks the same times. Step 9 gives 63 % 38 =
    // 25 and moves 28 frames; the range is 3 to 40.
    if (jumps && i % 10 == 9)
        *t += 3.0f + static_cast<float>((i * 7) % 38);
    else
        *t += 1.25f;
    // Wrapping at 2,998 keeps the whole frame k at 2,997 or less, so k + 1 still names a record of
    // the file.
    if (*t >= kFrames - 2)
        *t = 0.0f;
    return *t;
}

void Ours(benchmark::State& state)
{
    const bool jumps = state.range(0) != 0;
    CountingHeap heap;
    AnimationStream stream(Data().path.c_str());
    if (!stream.OpenFile())
    {
        state.SkipWithError("cannot open the stream");
        return;
    }
    stream.SetHeap(&heap);
    AnimationStream::SetCurrent(&stream);
    stream.SeekToTime(0.0f);
    // The count is taken after the first seek, so what opening and that seek allocate is not held
    // against the ticks.
    const long before = heap.allocs;
    float t = 0.0f, sum = 0.0f;
    long i = 0;
    for (auto _ : state)
    {
        const float time = TimeOf(i++, jumps, &t);
        if (!stream.SeekToTime(time))
            state.SkipWithError("a seek failed");
        // The time is never negative, so the cast rounds down: time 10.5 reads keys 10 and 11, the
        // two around it.
        const std::int32_t k = static_cast<std::int32_t>(time);
        // GetKey numbers slots from 1, while the raw records in InMemory and Pread are indexed
        // from 0.
        for (std::uint32_t s = 1; s <= kSlots; ++s)
        {
            Vec3 a, b;
            stream.GetKey(s, k, a);
            stream.GetKey(s, k + 1, b);
            sum += a.z + b.z;
        }
        benchmark::DoNotOptimize(sum);
    }
    if (heap.allocs != before)
        state.SkipWithError("the stream allocated after Open");
    stream.Close();
}

void InMemory(benchmark::State& state)
{
    const bool jumps = state.range(0) != 0;
    const File& f = Data();
    std::vector<float> keys(std::size_t{kSlots} * kFrames * 3);
    // Copies the 12 key bytes of each slot into a packed table without the rest of the record.
    // Record 2, slot 5 starts at float (2 * 200 + 5) * 3 = 1215.
    for (std::uint32_t r = 0; r < kFrames; ++r)
        for (std::uint32_t s = 0; s < kSlots; ++s)
            std::memcpy(&keys[(std::size_t{r} * kSlots + s) * 3],
                        f.bytes.data() + f.layout.dataStart + std::size_t{r} * f.layout.recordSize + 12 * s,
                        12);
    float t = 0.0f, sum = 0.0f;
    long i = 0;
    for (auto _ : state)
    {
        const float time = TimeOf(i++, jumps, &t);
        const std::uint32_t k = static_cast<std::uint32_t>(time);
        for (std::uint32_t s = 0; s < kSlots; ++s)
            sum += keys[(std::size_t{k > 0 ? k - 1 : 0} * kSlots + s) * 3 + 2] +
                   keys[(std::size_t{k} * kSlots + s) * 3 + 2];
        benchmark::DoNotOptimize(sum);
    }
}

void Pread(benchmark::State& state)
{
    const bool jumps = state.range(0) != 0;
    const File& f = Data();
    const int fd = ::open(f.path.c_str(), O_RDONLY);
    std::vector<std::uint8_t> record(f.layout.recordSize);
    float t = 0.0f, sum = 0.0f;
    long i = 0;
    for (auto _ : state)
    {
        const float time = TimeOf(i++, jumps, &t);
        const std::uint32_t k = static_cast<std::uint32_t>(time) + 1;
        // Both factors are off_t before the multiplication, so the offset is not computed in 32
        // bits.
        const off_t at = off_t(f.layout.dataStart) + off_t(k) * f.layout.recordSize;
        // A short read counts as a failure too, since the loop below reads a key for all 200
        // slots.
        if (::pread(fd, record.data(), record.size(), at) != static_cast<ssize_t>(record.size()))
            state.SkipWithError("pread failed");
        for (std::uint32_t s = 0; s < kSlots; ++s)
        {
            float v[3];
            std::memcpy(v, record.data() + 12 * s, 12);
            sum += v[2];
        }
        benchmark::DoNotOptimize(sum);
    }
    ::close(fd);
}

} // namespace

BENCHMARK(Ours)->Arg(0)->Arg(1);
BENCHMARK(InMemory)->Arg(0)->Arg(1);
BENCHMARK(Pread)->Arg(0)->Arg(1);

int main(int argc, char** argv)
{
    host::FilesSetDataRoot("/");
    if (!FILESYS_init(16, 0, 16))
        return 1;
    // The check before timing: the stream gives the pattern's keys.
    {
        AnimationStream s(Data().path.c_str());
        CountingHeap heap;
        s.OpenFile();
        s.SetHeap(&heap);
        Vec3 v;
        // Slot 7 at key 11 comes from record 10, hence y = 10 and z = 7 * 1000 + 10. These whole
        // numbers are exact in a float, so != is enough.
        if (!s.SeekToTime(10.5f) || !s.GetKey(7, 11, v) || v.x != 7.0f || v.y != 10.0f || v.z != 7010.0f)
        {
            std::fprintf(stderr, "bench_anim_stream: the stream does not give the pattern's keys\n");
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const char* kinds[] = {"tick steps", "jumps every 10th step"};
    for (int a = 0; a < 2; ++a)
    {
        const std::string arg = "/" + std::to_string(a);
        // A benchmark left out by a filter reads as zero here, and the tests below then skip its
        // ratio instead of dividing by zero.
        const double ours = reporter.cpu["Ours" + arg], mem = reporter.cpu["InMemory" + arg],
                     pread = reporter.cpu["Pread" + arg];
        const double perStepUs = ours / 1000.0; // reporter times are in ns
        const double mark = a == 0 ? 100.0 : 300.0;
        // Only the tick steps have a mark against Pread; NAN prints the ratio for the jumps
        // without one.
        if (pread > 0)
            kvtbench::PrintRatio("Ours" + arg + " / Pread" + arg + " (" + kinds[a] + ")", ours / pread,
                                 a == 0 ? 3.0 : NAN);
        if (mem > 0)
            kvtbench::PrintRatio("Ours" + arg + " / InMemory" + arg + " (the floor)", ours / mem);
        kvtbench::PrintRatio("step Ours" + arg + " in us", perStepUs, mark);
    }
    benchmark::Shutdown();
    FILESYS_shutdown();
    return 0;
}
