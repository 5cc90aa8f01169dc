// bench_loadimg: MacroblockDecoder::DecodeFrame to BGRA of a 512 x 512 testsrc2 picture coded by
// our encoder at quantiser 6 (flags 0), against libmpeg2 decoding ffmpeg's MPEG-1 coding of the
// same picture at -qscale:v 6 and converting it to 32-bit RGB. Prints ratio_libmpeg2= (ours / peer).
#include "support/RatioReporter.h"

#include "Platform/MacroblockDecoder.h"
#include "datawriters/ImageFile.h"
#include "datawriters/LoadImageWriter.h"

// Both decoders work on the same picture, each from its own coded stream held in memory. Prepare
// fills g_ours and g_stream and has to succeed before the benchmarks run, since they read these
// globals without checking them. main then runs both through one reporter and divides their CPU
// times, looked up by benchmark name.
extern "C"
{
#include <mpeg2dec/mpeg2.h>
#include <mpeg2dec/mpeg2convert.h>
}

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

std::vector<std::uint8_t> g_ours;
std::vector<std::uint8_t> g_stream;

bool Prepare()
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_loadimg";
    std::filesystem::create_directories(dir);
    const std::string ppm = (dir / "in.ppm").string(), m1v = (dir / "in.m1v").string();
    // The PPM gives both coders the same source pixels. The && joins the two commands so that one
    // exit status covers both.
    const std::string make =
        "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=512x512 -frames:v 1 " + ppm +
        " && ffmpeg -nostdin -loglevel error -y -i " + ppm +
        " -pix_fmt yuv420p -c:v mpeg1video -qscale:v 6 -g 1 -frames:v 1 -f mpeg1video " + m1v;
    if (std::system(make.c_str()) != 0)
        return false;
    ImageRgba image;
    std::string error;
    LoadImageOptions o;
    o.quant = 6;
    // The order matters: Encode needs the image that ImageRead fills, and a failure stops the
    // chain.
    if (!ImageRead(ppm, image, error) || !LoadImageWriter::Encode(image, o, g_ours, error) ||
        !ImageReadFile(m1v, g_stream, error))
        return false;
    // Both streams are in memory by now, so the timed loops touch no files.
    std::filesystem::remove_all(dir);
    return true;
}

void BM_DecodeFrame(benchmark::State& state)
{
    // Four bytes a pixel, 1048576 in all, allocated once outside the timed loop.
    std::vector<std::uint8_t> pixels(512 * 512 * 4);
    for (auto _ : state)
    {
        // The reset sits inside the loop, so its cost counts towards our time.
        MacroblockDecoder::ResetForTest();
        benchmark::DoNotOptimize(MacroblockDecoder::DecodeFrame(pixels.data(), pixels.size(), g_ours.data(),
                                                                g_ours.size(), 512, 512, 0, 2048));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DecodeFrame);

void BM_Libmpeg2(benchmark::State& state)
{
    mpeg2dec_t* dec = mpeg2_init();
    // libmpeg2 updates this struct as it parses, so one fetch serves the whole run.
    const mpeg2_info_t* info = mpeg2_info(dec);
    std::uint64_t frames = 0;
    for (auto _ : state)
    {
        mpeg2_buffer(dec, g_stream.data(), g_stream.data() + g_stream.size());
        for (;;)
        {
            const mpeg2_state_t s = mpeg2_parse(dec);
            if (s == STATE_BUFFER)
                break;
            // The conversion has to be set at the sequence header, before the frame buffers are
            // set up.
            if (s == STATE_SEQUENCE)
                mpeg2_convert(dec, mpeg2convert_rgb32, nullptr);
            if ((s == STATE_SLICE || s == STATE_END || s == STATE_INVALID_END) && info->display_fbuf)
            {
                benchmark::DoNotOptimize(info->display_fbuf->buf[0]);
                ++frames;
            }
        }
    }
    mpeg2_close(dec);
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_Libmpeg2);

} // namespace

int main(int argc, char** argv)
{
    if (!Prepare())
    {
        std::fprintf(stderr, "bench_loadimg: the test picture could not be made (ffmpeg)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double ours = reporter.cpu["BM_DecodeFrame"], peer = reporter.cpu["BM_Libmpeg2"];
    // A command-line filter can leave one benchmark out; without both times there is no ratio.
    // Below 1 means ours is faster.
    if (ours > 0 && peer > 0)
        kvtbench::PrintRatio("libmpeg2", ours / peer, 1.5);
    return 0;
}
