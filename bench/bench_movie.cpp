// Movie decode speed, one thread, in process: the MPEG decoder on 500 pictures of 720 x 576 MPEG-2
// (progressive, and interlaced with field prediction and field transforms) and of 352 x 288 MPEG-1,
// decode only and decode plus conversion to 32-bit pixels, against libmpeg2 (decode only, and with its
// RGB32 conversion) and libavcodec (thread_count 1) fed the same pictures; and the intra-frame codec
// against ffmpeg's and mpeg2dec's programs where installed. Streams are made with ffmpeg in a temporary
// folder that goes at the end. Counters: fps (ours) and ratio_<peer> = our fps / the peer's fps, both
// from the thread's processor time.
#include "support/RatioReporter.h"

#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"
#include "datawriters/MovieWriter.h"

#include <benchmark/benchmark.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <time.h>
#include <vector>

extern "C"
{
#include <libavcodec/avcodec.h>
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

namespace
{
std::string Dir()
{
    static std::string dir = []
    {
        char tmpl[] = "/tmp/movie-bench-XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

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
    MpegSplitPictures(es.data(), es.size(), &pics, &error);
    s.frames = int(pics.size());
    return made[name] = s;
}

// Peer frames per second; 0 when the peer is not installed or prints nothing usable.
double FfmpegFps(const Stream& s, const std::string& extra)
{
    const std::string out =
        Run("ffmpeg -hide_banner -threads 1 -benchmark " + extra + " -i " + s.path + " -f null -");
    const std::size_t at = out.rfind("rtime=");
    if (at == std::string::npos)
        return 0;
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
    return std::atof(out.c_str() + at + 10);
}

void Quiet(const char*) {}

// Seconds of processor time of this thread: every decoder here runs on the calling thread, and on a
// shared machine the time others take between its steps would otherwise count as decoding.
double Now()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

const char* kM1Cif =
    "-f lavfi -i testsrc2=s=352x288:r=25 -t 20 -g 12 -bf 2 -q:v 4 -c:v mpeg1video -f mpeg1video";
const char* kM2Pal =
    "-f lavfi -i testsrc2=s=720x576:r=25 -t 20 -g 12 -bf 2 -q:v 4 -c:v mpeg2video -f mpeg2video";
const char* kM2PalInterlaced = "-f lavfi -i testsrc2=s=720x576:r=25 -t 20 -g 12 -bf 2 -q:v 4 -c:v mpeg2video "
                               "-flags +ilme+ildct -top 1 -f mpeg2video";

std::vector<MovieBytes> Pictures(const Stream& s)
{
    std::ifstream f(s.path, std::ios::binary);
    std::vector<std::uint8_t> es((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<MovieBytes> pics;
    std::string error;
    MpegSplitPictures(es.data(), es.size(), &pics, &error);
    return pics;
}

// libmpeg2 over the same pictures, each given as one buffer; pictures shown are counted.
double Libmpeg2Fps(const std::vector<MovieBytes>& pics, bool rgb)
{
    const double t0 = Now();
    mpeg2dec_t* dec = mpeg2_init();
    if (!dec)
        return 0;
    const mpeg2_info_t* info = mpeg2_info(dec);
    std::int64_t shown = 0;
    for (const MovieBytes& p : pics)
    {
        std::vector<std::uint8_t> copy(p.begin(), p.end());
        mpeg2_buffer(dec, copy.data(), copy.data() + copy.size());
        for (;;)
        {
            const mpeg2_state_t state = mpeg2_parse(dec);
            if (state == STATE_BUFFER)
                break;
            if (state == STATE_SEQUENCE && rgb)
                mpeg2_convert(dec, mpeg2convert_rgb32, nullptr);
            if ((state == STATE_SLICE || state == STATE_END || state == STATE_INVALID_END) &&
                info->display_fbuf)
                ++shown;
        }
    }
    mpeg2_close(dec);
    const double t = Now() - t0;
    return t > 0 ? double(shown) / t : 0;
}

// libavcodec with one thread, each picture one packet.
double AvcodecFps(const std::vector<MovieBytes>& pics, bool mpeg2)
{
    const AVCodec* codec = avcodec_find_decoder(mpeg2 ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_MPEG1VIDEO);
    if (!codec)
        return 0;
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ctx->thread_count = 1;
    if (avcodec_open2(ctx, codec, nullptr) < 0)
    {
        avcodec_free_context(&ctx);
        return 0;
    }
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::vector<std::uint8_t>> padded;
    for (const MovieBytes& p : pics)
    {
        padded.emplace_back(p.begin(), p.end());
        padded.back().resize(p.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    const double t0 = Now();
    std::int64_t frames = 0;
    for (std::size_t i = 0; i < pics.size(); ++i)
    {
        pkt->data = padded[i].data();
        pkt->size = int(pics[i].size());
        if (avcodec_send_packet(ctx, pkt) < 0)
            continue;
        while (avcodec_receive_frame(ctx, frame) == 0)
            ++frames;
    }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, frame) == 0)
        ++frames;
    const double t = Now() - t0;
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return t > 0 ? double(frames) / t : 0;
}
} // namespace

static void BM_Mpeg(benchmark::State& state, const char* name, const char* args, bool convert)
{
    const Stream& s = MakeStream(name, args);
    const std::vector<MovieBytes> pics = Pictures(s);
    if (pics.empty())
    {
        state.SkipWithError("no stream (is ffmpeg installed?)");
        return;
    }
    MOVPLAY_setmessagehook(Quiet);
    std::vector<std::uint8_t> out(std::size_t{720} * 4 * 576 + 64);
    std::int64_t frames = 0;
    double seconds = 0, mpeg2Fps = 0, avFps = 0;
    for (auto _ : state)
    {
        const auto t0 = Now();
        MpegState mpeg;
        MOVMPEG_setlimit(mpeg, 64u << 20);
        MOVMPEG_init(mpeg, std::malloc, std::free);
        for (const MovieBytes& p : pics)
        {
            MOVMPEG_decode(mpeg, 0, p);
            if (convert)
            {
                const MovMpegInfo& info = MOVMPEG_info(mpeg);
                const MovMpegPicture pic = MOVMPEG_shown(mpeg);
                MOVMPEG_convert(pic.y, pic.cb, pic.cr, pic.stride, info.horizontalSize, info.verticalSize,
                                out.data(), (info.horizontalSize * 4 + 7) & ~7, 1);
            }
        }
        MOVMPEG_release(mpeg);
        seconds += Now() - t0;
        frames += std::int64_t(pics.size());
        // The peers in the same iteration, so a busy spell of the machine falls on both.
        mpeg2Fps += Libmpeg2Fps(pics, convert);
        if (!convert)
            avFps += AvcodecFps(pics, std::string(name).rfind("m2", 0) == 0);
    }
    const double fps = seconds > 0 ? double(frames) / seconds : 0;
    state.counters["fps"] = fps;
    const double n = double(state.iterations());
    if (mpeg2Fps > 0)
        state.counters[convert ? "ratio_libmpeg2_rgb32" : "ratio_libmpeg2"] = fps / (mpeg2Fps / n);
    if (avFps > 0)
        state.counters["ratio_libavcodec"] = fps / (avFps / n);
}

static void BM_Intra(benchmark::State& state)
{
    // 500 testsrc2 pictures at 512 x 384, coded in-process at quality 75.
    static std::vector<MovieBytes> frames;
    if (frames.empty())
    {
        FILE* p = popen(
            "ffmpeg -v error -f lavfi -i testsrc2=s=512x384:r=25 -frames:v 500 -f rawvideo -pix_fmt rgb24 -",
            "r");
        std::vector<std::uint8_t> rgb(512 * 384 * 3);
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

BENCHMARK_CAPTURE(BM_Mpeg, mpeg1_352x288, "m1_352.m1v", kM1Cif, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg1_352x288_bgra, "m1_352.m1v", kM1Cif, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg2_720x576, "m2_720.m2v", kM2Pal, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg2_720x576_bgra, "m2_720.m2v", kM2Pal, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_Mpeg, mpeg2_720x576_interlaced, "m2i_720.m2v", kM2PalInterlaced, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Intra)->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    kvtbench::PrintRatioCounters(reporter);
    // The streams made for the run go with it.
    std::error_code ignored;
    if (Dir() != "/tmp")
        std::filesystem::remove_all(Dir(), ignored);
    return 0;
}
