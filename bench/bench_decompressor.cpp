// Decoding speed of the package stream against zlib's inflate, per kind of content that looks like
// the game's data (made here at the start of the run: script and text files, PCM and ADPCM sound,
// 32-bit and DXT textures, skeleton- and model-like float tables) and files of the system where
// present (the licence texts, a shared library, a font). Ours decodes what our encoder packed,
// inflate what zlib packed at level 6; both are fed 32 KiB input chunks into 64 KiB output blocks,
// as the package loader reads. Prints MB/s per kind and overall, and ours ÷ inflate in speed, all
// on the processor time of the one decoding thread, which a busy machine moves far less than the
// wall clock.
#include "support/RatioReporter.h"
#include "Resource/PackageDecompressor.h"
#include "datawriters/AdpcmEncoder.h"
#include "datawriters/CcdEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kKindSize = 4u << 20;
// Also the full size of the input buffer in DecodeOurs, where bytes carried over and new bytes
// have to fit together.
constexpr std::size_t kChunk = 32768;
constexpr std::size_t kBlock = 65536;

// A small generator with its state in the open, yielding 15-bit values from 0 to 32767. Each maker
// starts its own with a fixed seed, so the content is the same on every run and does not depend on
// the order of the makers.
struct Lcg
{
    std::uint32_t x;
    std::uint32_t Next()
    {
        x = x * 214013u + 2531011u;
        return (x >> 16) & 0x7FFF;
    }
};

// Stores the low 16 bits, low byte first; higher bits of the argument are dropped.
void PutU16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutFloat(Bytes& b, float f)
{
    std::uint8_t raw[4];
    std::memcpy(raw, &f, 4);
    b.insert(b.end(), raw, raw + 4);
}

// Console-script lines: commands, dotted names, numbers.
Bytes Scripts()
{
    static const char* const kVerbs[] = {"set", "bind", "spawn", "play", "wait", "if", "cue", "fade"};
    static const char* const kNames[] = {"ball.speed",       "keeper.reach",  "crowd.volume", "hoop.left",
                                         "team.home.colour", "camera.follow", "broom.lift",   "match.clock"};
    Lcg r{3};
    std::string s;
    while (s.size() < kKindSize)
    {
        s += kVerbs[r.Next() % 8];
        s += ' ';
        s += kNames[r.Next() % 8];
        s += ' ';
        s += std::to_string(r.Next() % 1000);
        s += r.Next() % 3 ? ".5\n" : "\n";
        if (r.Next() % 16 == 0)
            s += "// commentary cue for the next play\n";
    }
    // The loop stops only after a whole line, so the text may run past the wanted size; the copy
    // cuts it at exactly kKindSize, possibly in the middle of a line.
    return Bytes(s.begin(), s.begin() + kKindSize);
}

Bytes Text()
{
    static const char* const kWords[] = {"the ", "ball ", "keeper ", "stadium ", "team ",  "passes ",
                                         "to ",  "goal ", "crowd ",  "roars ",   "match ", "ends ",
                                         "\n",   "a ",    "quick ",  "strike ",  "wide ",  "save "};
    Lcg r{5};
    Bytes out;
    while (out.size() < kKindSize)
        for (const char* c = kWords[r.Next() % 18]; *c; ++c)
            out.push_back(static_cast<std::uint8_t>(*c));
    out.resize(kKindSize);
    return out;
}

// Sound: tones with vibrato and a little noise, a pause now and then, 16-bit mono.
std::vector<std::int16_t> Samples(std::size_t count)
{
    std::vector<std::int16_t> s(count);
    Lcg r{7};
    double phase = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        const double t = static_cast<double>(i) / 22050.0;
        // Counts half seconds at 22050 samples per second; every seventh one is silent, starting
        // with the fourth, samples 33075 to 44099.
        const bool quiet = (i / 11025) % 7 == 3;
        // The phase is accumulated rather than computed from the time, so the pitch can swing
        // between 410 and 470 Hz without jumps in the wave.
        phase += 2 * 3.14159265358979 * (440.0 + 30.0 * std::sin(t * 5.0)) / 22050.0;
        // The noise lies between -32 and 31, so the sum stays within about 9032 either way and
        // fits 16 bits.
        const double v = quiet ? 0.0 : 9000.0 * std::sin(phase) + static_cast<double>(r.Next() % 64) - 32;
        s[i] = static_cast<std::int16_t>(v);
    }
    return s;
}

Bytes Pcm()
{
    const std::vector<std::int16_t> s = Samples(kKindSize / 2);
    Bytes out;
    for (std::int16_t v : s)
        PutU16(out, static_cast<std::uint16_t>(v));
    return out;
}

Bytes Adpcm()
{
    // Supplies 7 samples for every 4 bytes wanted, 7340032 in all. The result is only ever trimmed
    // to kKindSize, never padded.
    const std::vector<std::int16_t> s = Samples(kKindSize * 7 / 4);
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult r;
    AdpcmEncodeBlocks(s.data(), static_cast<std::int64_t>(s.size()), &s1, &s2, false, &r);
    r.bytes.resize(std::min(r.bytes.size(), kKindSize));
    return r.bytes;
}

// A 32-bit texture: smooth gradients with painted stripes and grain, in 256 x 256 images.
Bytes Texture32()
{
    Bytes out;
    Lcg r{11};
    while (out.size() < kKindSize)
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                // Diagonal bands 32 pixels wide: x + y from 0 to 31 gives 0, from 32 to 63 gives
                // 1, and so on.
                const int stripe = ((x + y) / 32) & 1;
                // The largest value is 127 + 60 + 3 = 190, so the gradient, stripe and grain never
                // wrap around in the byte.
                out.push_back(static_cast<std::uint8_t>(x / 2 + stripe * 60 + r.Next() % 4));
                out.push_back(static_cast<std::uint8_t>(y / 2 + 40));
                out.push_back(static_cast<std::uint8_t>(stripe ? 200 : 90));
                out.push_back(255);
            }
    out.resize(kKindSize);
    return out;
}

// DXT1 blocks of a smooth image: two 5:6:5 end points near each other, two-bit indices.
Bytes Dxt()
{
    Bytes out;
    Lcg r{13};
    int block = 0;
    while (out.size() < kKindSize)
    {
        // The blocks walk through a 64 x 64 grid row by row and start over after 4096 blocks.
        // Halving bx keeps it within the five bits of the top field, while by fills the six bits
        // of the middle one.
        const int bx = block % 64, by = (block / 64) % 64;
        ++block;
        const std::uint32_t c0 = ((bx / 2) << 11) | ((by) << 5) | 12;
        // Adds 1 to the top field, 2 to the middle one and 1 to 3 to the lowest. For block 0, c0
        // is 12 and c1 lies between 0x084D and 0x084F.
        const std::uint32_t c1 = c0 + 0x0841 + (r.Next() % 3);
        PutU16(out, std::max(c0, c1));
        PutU16(out, std::min(c0, c1));
        // Each pixel's index follows its column plus 0 or 1, wrapped to two bits, and pixel i sits
        // at bits 2i and 2i + 1. The 32 bits are then written low half first.
        std::uint32_t indices = 0;
        for (int i = 0; i < 16; ++i)
            indices |= static_cast<std::uint32_t>(((i % 4) + (r.Next() % 2)) & 3) << (2 * i);
        PutU16(out, indices & 0xFFFF);
        PutU16(out, indices >> 16);
    }
    out.resize(kKindSize);
    return out;
}

// Skeleton- and model-like tables: rotation quaternions and positions per node per key, and
// vertices of a ring mesh with normals and texture coordinates.
Bytes Floats()
{
    // The first half holds animation keys of 40 nodes with 7 floats each, 1120 bytes per key; 1873
    // keys are the first to pass 2 MiB. Rings of 64 vertices with 8 floats each, 2048 bytes per
    // ring, fill the rest, and the last ring is cut to size.
    Bytes out;
    int key = 0;
    while (out.size() < kKindSize / 2)
    {
        for (int node = 0; node < 40; ++node)
        {
            const float a = 0.02f * static_cast<float>(key) + 0.1f * static_cast<float>(node);
            PutFloat(out, std::cos(a));
            PutFloat(out, 0.0f);
            PutFloat(out, std::sin(a));
            PutFloat(out, 0.0f);
            PutFloat(out, static_cast<float>(node) * 0.25f);
            PutFloat(out, 1.0f);
            PutFloat(out, 0.0f);
        }
        ++key;
    }
    for (int ring = 0; out.size() < kKindSize; ++ring)
        for (int i = 0; i < 64; ++i)
        {
            const float a = 6.2831853f * static_cast<float>(i) / 64.0f;
            PutFloat(out, std::cos(a) * 2.0f);
            PutFloat(out, static_cast<float>(ring) * 0.1f);
            PutFloat(out, std::sin(a) * 2.0f);
            PutFloat(out, std::cos(a));
            PutFloat(out, 0.0f);
            PutFloat(out, std::sin(a));
            PutFloat(out, static_cast<float>(i) / 64.0f);
            PutFloat(out, static_cast<float>(ring % 32) / 32.0f);
        }
    out.resize(kKindSize);
    return out;
}

Bytes ReadAll(const char* path)
{
    // A file that cannot be opened gives an empty result, which adds nothing in SystemFiles.
    std::ifstream f(path, std::ios::binary);
    return f ? Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()) : Bytes{};
}

// A fixed list of system files; those missing are left out.
Bytes SystemFiles()
{
    static const char* const kFiles[] = {"/usr/share/common-licenses/GPL-3",
                                         "/usr/share/common-licenses/GPL-2",
                                         "/usr/share/common-licenses/LGPL-2.1",
                                         "/usr/share/common-licenses/Apache-2.0",
                                         "/usr/share/common-licenses/GFDL-1.3",
                                         "/usr/share/common-licenses/Artistic",
                                         "/usr/lib/x86_64-linux-gnu/libz.so.1",
                                         "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
                                         "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"};
    Bytes out;
    for (const char* path : kFiles)
    {
        const Bytes b = ReadAll(path);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

struct Kind
{
    std::string name;
    Bytes original, ours, zlib;
};

// Builds and packs all the content once, on the first call, so none of that work falls into a
// timed loop. main hands pointers to the elements to the benchmarks, so the vector must not grow
// or shrink afterwards.
std::vector<Kind>& Kinds()
{
    static std::vector<Kind> kinds = []
    {
        std::vector<Kind> k;
        const std::pair<const char*, Bytes (*)()> kMakers[] = {
            {"scripts", Scripts},     {"text", Text}, {"pcm", Pcm},       {"adpcm", Adpcm},
            {"texture32", Texture32}, {"dxt", Dxt},   {"floats", Floats}, {"system", SystemFiles}};
        for (const auto& [name, make] : kMakers)
        {
            Kind kind{name, make(), {}, {}};
            // Happens for the system files when none of them is present; the kind then gets no
            // benchmarks and no line in the summary.
            if (kind.original.empty())
                continue;
            CcdEncode(kind.original, {}, &kind.ours);
            // compress2 takes the capacity of the buffer in size and replaces it with the packed
            // length. The buffer therefore starts at zlib's worst case and is cut down afterwards;
            // without the second resize the stream and the printed percentage would include unused
            // bytes.
            uLongf size = compressBound(static_cast<uLong>(kind.original.size()));
            kind.zlib.resize(size);
            compress2(kind.zlib.data(), &size, kind.original.data(), static_cast<uLong>(kind.original.size()),
                      6);
            kind.zlib.resize(size);
            k.push_back(std::move(kind));
        }
        return k;
    }();
    return kinds;
}

// Decodes one stream and returns the number of bytes produced. The output goes into the same block
// over and over, so only its size can be checked afterwards. The caller provides out with at least
// kBlock bytes and input with at least kChunk.
std::size_t DecodeOurs(const Bytes& stream, Bytes& out, Bytes& input)
{
    PackageDecompressor d;
    d.Reset();
    std::size_t at = 0, produced = 0, unconsumed = 0;
    d.SetOutput(out.data(), static_cast<std::uint32_t>(kBlock));
    while (!d.Ended() && !d.Failed() && at < stream.size())
    {
        // Leaves room for the bytes carried over: with 10 of them left, at most 32758 new ones are
        // added, so the buffer never holds more than kChunk.
        const std::size_t n = std::min(kChunk - unconsumed, stream.size() - at);
        // The leftover bytes lie near the end of this same buffer, so source and target may
        // overlap, which memmove allows. They have to move before the new chunk is copied in
        // behind them and overwrites their old place.
        std::memmove(input.data(), d.input, unconsumed);
        std::memcpy(input.data() + unconsumed, stream.data() + at, n);
        at += n;
        d.SetInput(input.data(), static_cast<std::uint32_t>(unconsumed + n));
        // Runs the decoder until it returns false, giving it the block afresh each time
        // outputWanted reaches 0. What it has not used of the input by then is carried into the
        // next chunk.
        while (true)
        {
            const bool full = d.Run();
            if (d.outputWanted == 0)
            {
                produced += kBlock;
                d.SetOutput(out.data(), static_cast<std::uint32_t>(kBlock));
            }
            if (!full)
                break;
        }
        unconsumed = d.available;
    }
    // Adds the part of the last block that was filled. For 100000 bytes, one block of 65536 has
    // been counted and outputWanted stands at 31072, so the sum is 65536 + 65536 - 31072 = 100000.
    // A block just handed over and still empty adds nothing.
    return produced + kBlock - d.outputWanted;
}

std::size_t DecodeInflate(const Bytes& stream, Bytes& out)
{
    // Zeroed fields make zlib use its own allocation functions and must be set before inflateInit.
    z_stream z{};
    inflateInit(&z);
    std::size_t at = 0, produced = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END && at < stream.size())
    {
        const std::size_t n = std::min(kChunk, stream.size() - at);
        z.next_in = const_cast<Bytef*>(stream.data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
        // A full output block may mean that more is waiting inside zlib, so inflate is called
        // again before new input is given. If nothing was waiting, that call returns Z_BUF_ERROR,
        // which ends this loop only; the outer one goes on with the next chunk.
        do
        {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(kBlock);
            rc = inflate(&z, Z_NO_FLUSH);
            produced += kBlock - z.avail_out;
        } while (z.avail_out == 0 && rc == Z_OK);
    }
    inflateEnd(&z);
    return produced;
}

void BM_Ours(benchmark::State& state, const Kind* kind)
{
    // The buffers are allocated before the loop, so their allocation is not timed; setting up the
    // decoder itself is part of each pass.
    Bytes out(kBlock), input(kChunk);
    std::size_t produced = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(produced = DecodeOurs(kind->ours, out, input));
    if (produced != kind->original.size())
        state.SkipWithError("decoded size differs");
    // The rate counts decoded bytes, not packed ones, so both decoders are measured by the same
    // amount of work.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kind->original.size()));
}

void BM_Inflate(benchmark::State& state, const Kind* kind)
{
    Bytes out(kBlock);
    std::size_t produced = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(produced = DecodeInflate(kind->zlib, out));
    if (produced != kind->original.size())
        state.SkipWithError("inflated size differs");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kind->original.size()));
}

class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                seconds_[r.run_name.str()] = r.GetAdjustedCPUTime() / 1e3; // ms per iteration
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        double oursTotal = 0, inflateTotal = 0, bytesTotal = 0;
        for (const Kind& k : Kinds())
        {
            // Indexing the map yields 0 for a name that was never recorded, for instance one
            // filtered out on the command line. Such a kind is skipped for both decoders, so the
            // two totals cover the same bytes.
            const double ours = seconds_["BM_Ours/" + k.name], inflate = seconds_["BM_Inflate/" + k.name];
            if (ours <= 0 || inflate <= 0)
                continue;
            const double mb = static_cast<double>(k.original.size()) / 1e6;
            std::printf(
                "%-10s %6.1f MB: ours %7.1f MB/s (packed %5.1f %%), inflate %7.1f MB/s (packed %5.1f %%), "
                "ours/inflate speed %.2f\n",
                k.name.c_str(), mb, mb / ours, 100.0 * static_cast<double>(k.ours.size()) / (mb * 1e6),
                mb / inflate, 100.0 * static_cast<double>(k.zlib.size()) / (mb * 1e6), inflate / ours);
            oursTotal += ours;
            inflateTotal += inflate;
            bytesTotal += mb;
        }
        if (oursTotal > 0)
        {
            // The overall speed is total bytes over total time, so slow kinds weigh more than in a
            // mean of the speeds: 4 MB at 100 MB/s and 4 MB at 400 MB/s take 0.05 s, which gives
            // 160 MB/s and not 250.
            std::printf("overall %.1f MB: ours %.1f MB/s, inflate %.1f MB/s\n", bytesTotal,
                        bytesTotal / oursTotal, bytesTotal / inflateTotal);
            // Speed is the inverse of time, so inflate's time goes on top; a value above 1 means
            // ours is faster.
            kvtbench::PrintRatio("ours/inflate speed", inflateTotal / oursTotal, 3.0,
                                 kvtbench::Mark::AtLeast);
        }
    }

private:
    std::map<std::string, double> seconds_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    for (const Kind& k : Kinds())
    {
        // The names must match the keys that Finalize looks up, and the unit must stay
        // milliseconds because ReportRuns divides by 1000 to get seconds.
        benchmark::RegisterBenchmark(("BM_Ours/" + k.name).c_str(), BM_Ours, &k)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Inflate/" + k.name).c_str(), BM_Inflate, &k)
            ->Unit(benchmark::kMillisecond);
    }
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
