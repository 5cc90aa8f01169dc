// Movie decode speed: the MPEG decoder without and with the conversion to 32-bit pixels, and the
// intra-frame codec, each against ffmpeg (one thread, and scalar with -cpuflags 0) and mpeg2dec when
// installed, on the same files. Streams are made once with ffmpeg in a temporary folder. Counters:
// fps (ours), and ratio_<peer> = our fps / the peer's fps.
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"
#include "datawriters/MovieWriter.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{
// The lambda runs on the first call alone, so every later call gives the same folder. When mkdtemp
// fails the path is plain "/tmp", and main compares against that exact string before it deletes
// anything.
std::string Dir()
{
    static std::string dir = []
    {
        // mkdtemp overwrites the six X's in place, so the template has to be a writable array and
        // not a string literal.
        char tmpl[] = "/tmp/movie-bench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// Returns what the command printed on both outputs, since ffmpeg writes its benchmark figures to
// the error stream. The exit status is dropped: a missing program leaves only the shell's message,
// in which the callers find no figure, and a failed popen gives an empty string.
std::string Run(const std::string& cmd)
{
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

struct Stream
{
    std::string path;
    int frames = 0;
};

const Stream& MakeStream(const std::string& name, const std::string& args)
{
    // Keyed by name alone: a second call with the same name returns the first stream whatever its
    // args, so different args need a different name. References into a std::map stay valid when
    // more streams are added, so callers may keep the result.
    static std::map<std::string, Stream> made;
    auto it = made.find(name);
    if (it != made.end())
        return it->second;
    Stream s;
    s.path = Dir() + "/" + name;
    Run("ffmpeg -v error -y " + args + " " + s.path);
    std::ifstream f(s.path, std::ios::binary);
    std::vector<std::uint8_t> es((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<MovieBytes> pics;
    std::string error;
    // The count comes from our own splitter and later serves as the frame count for ffmpeg's
    // speed. Without ffmpeg the file is missing, es is empty and BM_Mpeg reports the failure from
    // its own split.
    MpegSplitPictures(es.data(), es.size(), &pics, &error);
    s.frames = int(pics.size());
    return made[name] = s;
}

// Peer frames per second; 0 when the peer is not installed or prints nothing usable.
double FfmpegFps(const Stream& s, const std::string& extra)
{
    // The extra options stand before -i so that they act on the decoding side, and the null output
    // throws the pictures away.
    const std::string out =
        Run("ffmpeg -hide_banner -threads 1 -benchmark " + extra + " -i " + s.path + " -f null -");
    const std::size_t at = out.rfind("rtime=");
    if (at == std::string::npos)
        return 0;
    // Skips the 6 characters of "rtime="; atof stops at the unit after the number. With 500 frames
    // and rtime=0.250s the result is 500 / 0.25 = 2000 fps.
    const double t = std::atof(out.c_str() + at + 6);
    return t > 0 ? s.frames / t : 0;
}
double Mpeg2decFps(const Stream& s, const std::string& args)
{
    // The last report reads "N frames decoded in T seconds (F fps)".
    const std::string out = Run("mpeg2dec " + args + " " + s.path);
    const std::size_t at = out.rfind(" seconds (");
    if (at == std::string::npos)
        return 0;
    // 10 is the length of " seconds (", so atof starts at the first digit of the fps figure.
    return std::atof(out.c_str() + at + 10);
}

// Runs the four peers one after another, outside our timed sections. peers and names are parallel
// arrays, so their order must match; a peer that gave 0 gets no counter, which also avoids a
// division by zero.
void Ratios(benchmark::State& state, double fps, const Stream& s, bool bgra)
{
    state.counters["fps"] = fps;
    const double peers[4] = {FfmpegFps(s, bgra ? "" : ""), FfmpegFps(s, "-cpuflags 0"),
                             Mpeg2decFps(s, bgra ? "-o nullrgb32" : "-o null"), Mpeg2decFps(s, "-c -o null")};
    const char* names[4] = {"ratio_ffmpeg", "ratio_ffmpeg_scalar", "ratio_mpeg2dec", "ratio_mpeg2dec_c"};
    for (int i = 0; i < 4; ++i)
        if (peers[i] > 0)
            state.counters[names[i]] = fps / peers[i];
}

void Quiet(const char*) {}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// 20 s at 25 a second is 500 pictures, with an intra picture at least every 12 and up to two B
// pictures in a row.
const char* kM1Cif =
    "-f lavfi -i testsrc2=s=352x288:r=25 -t 20 -g 12 -bf 2 -q:v 4 -c:v mpeg1video -f mpeg1video";
const char* kM1Big =
    "-f lavfi -i testsrc2=s=512x384:r=25 -t 20 -g 12 -bf 2 -q:v 4 -c:v mpeg1video -f mpeg1video";
const char* kM2Pal =
    "-f lavfi -i testsrc2=s=720x576:r=25 -t 20 -g 12 -bf 2 -q:v 4 -c:v mpeg2video -f mpeg2video";
} // namespace

static void BM_Mpeg(benchmark::State& state, const char* name, const char* args, bool convert)
{
    const Stream& s = MakeStream(name, args);
    std::ifstream f(s.path, std::ios::binary);
    std::vector<std::uint8_t> es((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<MovieBytes> pics;
    std::string error;
    if (!MpegSplitPictures(es.data(), es.size(), &pics, &error))
    {
        state.SkipWithError(("no stream: " + error).c_str());
        return;
    }
    MOVPLAY_setmessagehook(Quiet);
    // Sized for the largest stream here, 720 x 576 at 4 bytes a pixel, plus 64 bytes. A larger
    // stream needs a larger buffer.
    std::vector<std::uint8_t> out(std::size_t{720} * 4 * 576 + 64);
    std::int64_t frames = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        // Each pass times the whole life of the decoder, from setting its memory limit to the
        // release, so setup cost is part of the fps figure.
        const auto t0 = Now();
        MOVMPEG_setlimit(64u << 20);
        MOVMPEG_init(std::malloc, std::free);
        for (const MovieBytes& p : pics)
        {
            MOVMPEG_decode(0, p);
            if (convert)
            {
                const MovMpegInfo& info = MOVMPEG_info();
                const MovMpegPicture pic = MOVMPEG_shown();
                // The output row is rounded up to a multiple of 8 bytes: 352 pixels give 1408,
                // which stays, while 353 would give 1412 and become 1416.
                MOVMPEG_convert(pic.y, pic.cb, pic.cr, pic.stride, info.horizontalSize, info.verticalSize,
                                out.data(), (info.horizontalSize * 4 + 7) & ~7, 1);
            }
        }
        MOVMPEG_release();
        seconds += Now() - t0;
        frames += std::int64_t(pics.size());
    }
    Ratios(state, seconds > 0 ? double(frames) / seconds : 0, s, convert);
}

static void BM_Intra(benchmark::State& state)
{
    // 500 testsrc2 pictures at 512 x 384, coded in-process at quality 75.
    static std::vector<MovieBytes> frames;
    // The coded pictures are static, so another run of this function in the same process skips the
    // slow encode.
    if (frames.empty())
    {
        FILE* p = popen(
            "ffmpeg -v error -f lavfi -i testsrc2=s=512x384:r=25 -frames:v 500 -f rawvideo -pix_fmt rgb24 -",
            "r");
        std::vector<std::uint8_t> rgb(512 * 384 * 3);
        // Only a full picture of 512 * 384 * 3 = 589,824 bytes is encoded; a short read ends the
        // loop, so a cut-off last picture is dropped.
        while (p && fread(rgb.data(), 1, rgb.size(), p) == rgb.size())
            frames.push_back(MovieIntraEncode(rgb.data(), 512, 384, 75));
        if (p)
            pclose(p);
    }
    if (frames.empty())
    {
        state.SkipWithError("ffmpeg made no pictures");
        return;
    }
    MovieIntraColour colour;
    colour.Build(8, 16, 8, 8, 8, 0, 100);
    std::vector<std::uint8_t> out(512 * 384 * 4);
    std::int64_t n = 0;
    double seconds = 0;
    for (auto _ : state)
    {
        const auto t0 = Now();
        for (const MovieBytes& f : frames)
            MovieIntraDecode(f, colour, out.data(), out.size(), 512 * 4);
        seconds += Now() - t0;
        n += std::int64_t(frames.size());
    }
    // -g 1 and -bf 0 make every picture of the peer's stream an intra picture, to match the
    // intra-only work timed above.
    const Stream& peer =
        MakeStream("intra_peer.m1v", "-f lavfi -i testsrc2=s=512x384:r=25 -frames:v 500 -c:v mpeg1video "
                                     "-g 1 -bf 0 -q:v 4 -f mpeg1video");
    const double fps = seconds > 0 ? double(n) / seconds : 0;
    state.counters["fps"] = fps;
    const double ff = FfmpegFps(peer, ""), m2 = Mpeg2decFps(peer, "-c -o null");
    if (ff > 0)
        state.counters["ratio_ffmpeg"] = fps / ff;
    if (m2 > 0)
        state.counters["ratio_mpeg2dec_c"] = fps / m2;
}

// The plain and _bgra variants share a file name and args, so each stream is made once. Two
// iterations over 500 pictures time 1000 decodes.
BENCHMARK_CAPTURE(BM_Mpeg, mpeg1_352x288, "m1_352.m1v", kM1Cif, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg1_352x288_bgra, "m1_352.m1v", kM1Cif, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg1_512x384, "m1_512.m1v", kM1Big, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg1_512x384_bgra, "m1_512.m1v", kM1Big, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg2_720x576, "m2_720.m2v", kM2Pal, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg2_720x576_bgra, "m2_720.m2v", kM2Pal, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Intra)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The streams made for the run go with it.
    std::error_code ignored;
    // The fallback "/tmp" must never be removed, as it holds other programs' files. The error_code
    // overload keeps a failed removal from throwing.
    if (Dir() != "/tmp")
        std::filesystem::remove_all(Dir(), ignored);
    return 0;
}
