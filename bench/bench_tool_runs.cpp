// The tools a user runs on the decoders, as whole processes against their peers, files on a RAM disk
// (/dev/shm when there is one): "movtool frames" of a 4-second 720 x 576 MPEG-2 movie against
// "ffmpeg -threads 1" writing the same stream's pictures as PPM files, and "ccdtool decompress" of
// 7.5 MB of mixed content against "gzip -d -c" of the same content at level 6. Each iteration runs
// ours and then the peer; the ratio is taken pair by pair and the counters give the medians.
//
// The movie and the package are made by our own writers at the start: the stream by "movtool
// mpeg2-fields --frame-pictures" from generated y4m frames, the package stream by "ccdtool
// compress"; gzip compresses the same content for its side.
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;

// Runs a program (searched on PATH when `search`), standard output into `out` (or /dev/null),
// standard error to /dev/null; seconds to its exit, or -1 when it could not start or failed.
double TimeRun(std::vector<std::string> argv, const std::string& out = "/dev/null", bool search = false)
{
    std::vector<char*> a;
    for (std::string& s : argv)
        a.push_back(s.data());
    a.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = search ? posix_spawnp(&pid, a[0], &actions, nullptr, a.data(), environ)
                          : posix_spawn(&pid, a[0], &actions, nullptr, a.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1.0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

bool Have(const char* program)
{
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// 100 frames of 720 x 576 4:2:0 with moving detail, as y4m.
void WriteFrames(const std::string& path)
{
    constexpr int kW = 720, kH = 576, kFrames = 100;
    std::ofstream f(path, std::ios::binary);
    f << "YUV4MPEG2 W720 H576 F25:1 Ip A1:1 C420jpeg\n";
    std::vector<char> y(std::size_t(kW) * kH), c(std::size_t(kW / 2) * (kH / 2));
    for (int k = 0; k < kFrames; ++k)
    {
        for (int r = 0; r < kH; ++r)
            for (int x = 0; x < kW; ++x)
                y[std::size_t(r) * kW + x] = static_cast<char>((x + 3 * k + (r / 8) * 5) ^ ((r + k) & 0x30));
        f << "FRAME\n";
        f.write(y.data(), static_cast<std::streamsize>(y.size()));
        for (int plane = 0; plane < 2; ++plane)
        {
            for (std::size_t i = 0; i < c.size(); ++i)
                c[i] = static_cast<char>(128 + ((int(i % (kW / 2)) + k * (plane + 1)) & 63) - 32);
            f.write(c.data(), static_cast<std::streamsize>(c.size()));
        }
    }
}

// 7.5 MB in three kinds: words of text, structured little-endian records, and noise.
void WriteMixed(const std::string& path)
{
    constexpr std::size_t kPart = 2621440;
    std::vector<std::uint8_t> out;
    out.reserve(3 * kPart);
    std::uint32_t seed = 12345;
    const auto next = [&]
    {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const char* const words[] = {"the ",   "player ", "ball ",   "keeper ", "match ", "score ", "team ",
                                 "round ", "pitch ",  "chaser ", "flies ",  "past ",  "goal\n", "and "};
    while (out.size() < kPart)
        for (const char* c = words[next() % 14]; *c; ++c)
            out.push_back(static_cast<std::uint8_t>(*c));
    out.resize(kPart);
    for (std::uint32_t i = 0; out.size() < 2 * kPart; ++i)
    {
        const std::uint32_t record[4] = {i, i * 3 + 7, next() & 0xFF, 0x3F800000u};
        for (const std::uint32_t v : record)
            for (int b = 0; b < 4; ++b)
                out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    }
    out.resize(2 * kPart);
    while (out.size() < 3 * kPart)
        out.push_back(static_cast<std::uint8_t>(next()));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

struct Files
{
    std::string dir, m2v, mov, z, gz;
    bool ok = false;
    ~Files()
    {
        if (!dir.empty())
            fs::remove_all(dir);
    }
};

const Files& Setup()
{
    static Files files;
    if (!files.dir.empty())
        return files;
    const std::string base = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/kvt-toolruns-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return files;
    files.dir = pattern;
    const std::string bin = KVT_BIN_DIR;
    const std::string y4m = files.dir + "/src.y4m", mixed = files.dir + "/mixed.bin";
    files.m2v = files.dir + "/m.m2v";
    files.mov = files.dir + "/m.mov";
    files.z = files.dir + "/mixed.z";
    files.gz = files.dir + "/mixed.gz";
    WriteFrames(y4m);
    WriteMixed(mixed);
    files.ok = TimeRun({bin + "/movtool", "mpeg2-fields", y4m, files.m2v, "--frame-pictures"}) >= 0 &&
               TimeRun({bin + "/movtool", "wrap-mpeg", files.m2v, files.mov, "--no-audio"}) >= 0 &&
               TimeRun({bin + "/ccdtool", "compress", mixed, files.z}) >= 0 &&
               TimeRun({"gzip", "-6", "-c", mixed}, files.gz, true) >= 0;
    fs::remove(y4m);
    return files;
}

// Runs ours then the peer in turn once an iteration and keeps the medians of both times and of the
// pair-by-pair ratios as counters NAME_s, PEER_s and RATIO.
struct Pair
{
    std::vector<std::string> ours;
    std::vector<std::string> peer;
    std::string peerOut; // the peer's standard output
    const char* oursName;
    const char* peerName;
    const char* ratioName;
};

void RunPairs(benchmark::State& state, const Pair& p)
{
    std::vector<double> a, b, ratios;
    for (auto _ : state)
    {
        const double x = TimeRun(p.ours);
        const double y = TimeRun(p.peer, p.peerOut, true);
        if (x < 0 || y <= 0)
        {
            state.SkipWithError("a run failed");
            return;
        }
        a.push_back(x);
        b.push_back(y);
        ratios.push_back(x / y);
    }
    state.counters[std::string(p.oursName) + "_s"] = Median(a);
    state.counters[std::string(p.peerName) + "_s"] = Median(b);
    state.counters[p.ratioName] = Median(ratios);
}

// The files both benchmarks need, or why there are none.
const Files* Ready(benchmark::State& state, const char* peer, const char* missing)
{
    if (!Have(peer))
    {
        state.SkipWithError(missing);
        return nullptr;
    }
    const Files& f = Setup();
    if (!f.ok)
    {
        state.SkipWithError("the movie or the package could not be made");
        return nullptr;
    }
    return &f;
}

void BM_MovtoolFramesAgainstFfmpeg(benchmark::State& state)
{
    const Files* f =
        Ready(state, "ffmpeg", "ffmpeg is not installed (Debian package ffmpeg): nothing to compare against");
    if (!f)
        return;
    const std::string ours = f->dir + "/ours", peer = f->dir + "/peer";
    fs::create_directories(peer);
    RunPairs(state, {{std::string(KVT_BIN_DIR) + "/movtool", "frames", f->mov, ours},
                     {"ffmpeg", "-v", "error", "-y", "-threads", "1", "-i", f->m2v, "-fps_mode",
                      "passthrough", peer + "/%05d.ppm"},
                     "/dev/null",
                     "movtool",
                     "ffmpeg",
                     "frames_ratio"});
    fs::remove_all(ours);
    fs::remove_all(peer);
}

void BM_CcdtoolDecompressAgainstGzip(benchmark::State& state)
{
    const Files* f = Ready(state, "gzip", "gzip is not installed: nothing to compare against");
    if (!f)
        return;
    const std::string ours = f->dir + "/ours.bin", peer = f->dir + "/peer.bin";
    RunPairs(state, {{std::string(KVT_BIN_DIR) + "/ccdtool", "decompress", f->z, ours},
                     {"gzip", "-d", "-c", f->gz},
                     peer,
                     "ccdtool",
                     "gzip",
                     "decompress_ratio"});
    fs::remove(ours);
    fs::remove(peer);
}

// Pairs in turn, ours first; 15 pairs for the pictures and 31 for the shorter package runs.
BENCHMARK(BM_MovtoolFramesAgainstFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(15);
BENCHMARK(BM_CcdtoolDecompressAgainstGzip)->Unit(benchmark::kMillisecond)->Iterations(31);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto ratio = [&](const char* run, const char* counter) { return reporter.counters[run][counter]; };
    const double frames = ratio("BM_MovtoolFramesAgainstFfmpeg/iterations:15", "frames_ratio");
    const double decompress = ratio("BM_CcdtoolDecompressAgainstGzip/iterations:31", "decompress_ratio");
    if (frames > 0)
        kvtbench::PrintRatio("movtool frames / ffmpeg -threads 1 writing PPM", frames, 1.0);
    if (decompress > 0)
        kvtbench::PrintRatio("ccdtool decompress / gzip -d -c", decompress, 0.4);
    return 0;
}
