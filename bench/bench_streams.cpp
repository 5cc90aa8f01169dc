// The cost of streamed sound: CPU time per second of audio for 60 s of 44.1 kHz stereo, as PCM16
// and as ADPCM, read from a file in the page cache by 1 and by 8 file streams (request manager,
// file stream, voice stream, streamed codec node) into the mixer, on the null device with a
// stepped clock (10 ms a step, no service thread). The peer plays the same audio with the same
// mixer from bounded float buffers while reading the same file with a plain 8 KiB pread loop, so
// ours / peer is what the streaming machinery and the codec node add. Time is the whole process's
// CPU time, so the file library's workers count too. A third figure is the codec's own decode of
// the same audio, so the machinery's share can be told from the decoder's.
#include "support/RatioReporter.h"
#include "SndSignals.h"

#include "datawriters/AdpcmEncoder.h"
#include "datawriters/SndStreamWriter.h"

#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "SoundEngine/SndAdpcm.h"
#include "SoundEngine/SndCodec.h"
#include "SoundEngine/SndHeap.h"
#include "SoundEngine/SndNode.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/SndStrm.h"
#include "SoundEngine/SndVStrm.h"
#include "SoundEngine/Snd_local.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

constexpr uint32_t kRate = 44100;
constexpr uint32_t kSeconds = 60;
constexpr uint32_t kFrames = kRate * kSeconds;
constexpr uint32_t kStepUs = 10000;
constexpr uint32_t kRing = 256u << 10; // each stream's ring, as sndtool stream gives it
constexpr int32_t kEntries = 4;        // queue entries per stream
constexpr int32_t kBuffers = 16;       // voice-stream buffers per stream
constexpr uint32_t kPreadSize = 8192;  // the peer's read size (the manager's read size here)
constexpr int kMaxSteps = kSeconds * 100 + 1000;

const char* const kCodecNames[2] = {"pcm16", "adpcm"};

uint64_t g_waits = 0; // sleeps of the main thread waiting for a read, for the figures

// 60 s of stereo: two tones a channel with a slow tremolo, well inside full scale.
std::vector<std::vector<int16_t>> makeAudio()
{
    std::vector<std::vector<int16_t>> ch(2, std::vector<int16_t>(kFrames));
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double trem = 0.75 + 0.25 * std::sin(2 * M_PI * 0.5 * t);
        ch[0][i] = static_cast<int16_t>(
            std::lround(trem * (9000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1250 * t))));
        ch[1][i] = static_cast<int16_t>(
            std::lround(trem * (9000 * std::sin(2 * M_PI * 330 * t) + 3000 * std::sin(2 * M_PI * 990 * t))));
    }
    return ch;
}

struct Data
{
    std::string folder;
    std::string files[2]; // stream files: PCM16, ADPCM
    uint64_t fileBytes[2] = {0, 0};
    std::vector<std::vector<float>> floats;  // the audio the peer mixes, per channel, twice over
    std::vector<std::vector<uint8_t>> adpcm; // each channel's ADPCM blocks, for the decode figure
    std::vector<std::vector<int16_t>> pcm;
    std::vector<std::vector<uint8_t>> pcmBytes; // each channel as little-endian 16-bit samples
    bool ok = false;
    std::string error;

    Data()
    {
        char templ[] = "/tmp/bench_streams.XXXXXX";
        if (::mkdtemp(templ) == nullptr)
        {
            error = "no temporary folder";
            return;
        }
        folder = templ;
        pcm = makeAudio();
        for (int k = 0; k < 2; ++k)
        {
            SndStreamInput in{k == 0 ? 8 : 10, kRate, pcm};
            std::vector<uint8_t> bytes;
            std::vector<SndStreamRequestInfo> info;
            if (!SndStreamWrite({in}, SndStreamOptions{}, &bytes, &info, &error))
                return;
            files[k] = folder + "/" + kCodecNames[k] + ".str";
            FILE* f = std::fopen(files[k].c_str(), "wb");
            if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            {
                if (f)
                    std::fclose(f);
                error = files[k] + ": cannot be written";
                return;
            }
            std::fclose(f);
            fileBytes[k] = bytes.size();
        }
        floats.assign(2, std::vector<float>(2 * static_cast<size_t>(kFrames)));
        adpcm.resize(2);
        pcmBytes.assign(2, std::vector<uint8_t>(2 * static_cast<size_t>(kFrames)));
        for (int c = 0; c < 2; ++c)
        {
            for (uint32_t i = 0; i < kFrames; ++i)
            {
                floats[c][i] = floats[c][kFrames + i] = pcm[c][i];
                pcmBytes[c][2 * i] = static_cast<uint8_t>(pcm[c][i] & 0xFF);
                pcmBytes[c][2 * i + 1] = static_cast<uint8_t>((pcm[c][i] >> 8) & 0xFF);
            }
            float s1 = 0, s2 = 0;
            AdpcmEncodeResult r;
            AdpcmEncodeBlocks(pcm[c].data(), kFrames, &s1, &s2, false, &r);
            adpcm[c] = std::move(r.bytes);
        }
        ok = true;
    }
    ~Data()
    {
        for (const std::string& f : files)
            if (!f.empty())
                ::unlink(f.c_str());
        if (!folder.empty())
            ::rmdir(folder.c_str());
    }
};

Data& data()
{
    static Data d;
    return d;
}

// The engine on the null device with a stepped clock, and the file library, for one benchmark.
struct Engine
{
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    std::vector<uint8_t> block = std::vector<uint8_t>(16u << 20);
    bool ok = false;

    Engine()
    {
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        SNDOUT_usethread(false);
        SNDCONFIG c;
        SND_getconfig(&c);
        c.outputRate = kRate;
        c.channels = 2;
        c.lfe = 0;
        c.softVoices = 32;
        SND_setconfig(&c);
        ok = SND_init(block.data(), static_cast<uint32_t>(block.size()), 0) >= 0 && FILESYS_init(64, 0, 64);
        host::FilesSetDataRoot("/");
    }
    ~Engine()
    {
        SND_shutdown();
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        SNDOUT_usethread(true);
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
    }
    void step()
    {
        clock.advanceUs(kStepUs);
        SNDOUT_pass();
        SND_service();
    }
};

SNDPARAMS paramsFor(int k)
{
    SNDPARAMS p{};
    SND_defaultparams(&p);
    p.pan = static_cast<int16_t>(k * 0x1000);
    return p;
}

// Ours: every stream plays the whole file through its own manager; returns false on a fault.
bool playStreams(Engine& e, const std::string& file, int streams, std::vector<std::vector<uint8_t>>& memory,
                 int* stepsOut, std::string* why)
{
    std::vector<SNDSTRMHANDLE> handles;
    for (int k = 0; k < streams; ++k)
    {
        const SNDPARAMS p = paramsFor(k);
        const SNDSTRMHANDLE s =
            SNDSTRM_create(&p, kEntries, kBuffers, memory[k].data(), static_cast<uint32_t>(memory[k].size()));
        if (s >= 0)
            handles.push_back(s);
        if (s < 0 || SNDSTRM_queuefile(s, 0, file.c_str(), 0) < 0)
        {
            *why = "a stream or its request was refused";
            for (SNDSTRMHANDLE h : handles)
                SNDSTRM_destroy(h);
            return false;
        }
    }
    int steps = 0;
    bool idle = false;
    for (; steps < kMaxSteps && !idle; ++steps)
    {
        // The stepped clock runs far faster than real time, so the main thread waits for a read in
        // flight only when a stream's data ahead runs low (at the start, and should the workers
        // fall behind); it sleeps, so the wait costs no CPU time.
        for (SNDSTRMHANDLE s : handles)
        {
            STRMREADER* r = SNDSTRM_reader(s);
            while (STRM_busy(r) && STRM_buffered(r) < kRing / 4)
            {
                ++g_waits;
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            }
        }
        e.step();
        idle = true;
        for (SNDSTRMHANDLE s : handles)
            idle = idle && SNDSTRM_idle(s);
    }
    for (SNDSTRMHANDLE s : handles)
        SNDSTRM_destroy(s);
    *stepsOut = steps;
    if (!idle)
    {
        *why = "the streams did not finish";
        return false;
    }
    return true;
}

// The peer: a pread loop of 8 KiB pieces into a ring a stream, keeping each `kRing` bytes ahead of
// what has played, and one stereo voice a stream mixed from bounded buffers of the same audio.
bool playPeer(Engine& e, const std::string& file, uint64_t fileBytes, int streams,
              std::vector<std::vector<uint8_t>>& rings, int* stepsOut, std::string* why)
{
    Data& d = data();
    std::vector<int> fds;
    std::vector<uint64_t> readAt(static_cast<size_t>(streams), 0);
    for (int k = 0; k < streams; ++k)
    {
        // Each voice its own stretch of the data, as each stream reads its own ring.
        const size_t from = static_cast<size_t>(k) * (kFrames / 8);
        SNDBUFFERPARAMS params[2] = {{d.floats[0].data() + from, kFrames},
                                     {d.floats[1].data() + from, kFrames}};
        const SNDNODEDESC desc = SNDSIG_buffer(params);
        const SNDNODEDESC descs[2] = {desc, desc};
        const int fd = ::open(file.c_str(), O_RDONLY);
        const SNDPARAMS p = paramsFor(k);
        if (fd < 0 || SNDRAW_play(&p, 2, kRate, kFrames, descs, SNDSIG_position) < 0)
        {
            if (fd >= 0)
                ::close(fd);
            *why = "the peer could not open its file or start its voice";
            for (int f : fds)
                ::close(f);
            return false;
        }
        fds.push_back(fd);
    }
    const double bytesPerStep = static_cast<double>(fileBytes) / (kSeconds * 100.0);
    int steps = 0;
    bool ended = false;
    bool readFailed = false;
    for (; steps < kMaxSteps && !ended; ++steps)
    {
        const uint64_t want = std::min<uint64_t>(fileBytes, static_cast<uint64_t>(bytesPerStep * steps) +
                                                                static_cast<uint64_t>(kRing));
        for (int k = 0; k < streams; ++k)
            while (readAt[k] < want)
            {
                uint8_t* to = rings[k].data() + (readAt[k] % kRing);
                const ssize_t got = ::pread(fds[k], to, kPreadSize, static_cast<off_t>(readAt[k]));
                if (got <= 0)
                {
                    readFailed = true;
                    readAt[k] = want;
                    break;
                }
                readAt[k] += static_cast<uint64_t>(got);
            }
        e.step();
        uint16_t counts[6];
        ended = SND_voicecount(counts) == 0;
    }
    for (int f : fds)
        ::close(f);
    *stepsOut = steps;
    if (readFailed || !ended)
    {
        *why = readFailed ? "a read failed" : "the peer's voices did not end";
        return false;
    }
    return true;
}

void setRate(benchmark::State& state, int steps)
{
    // CPU time per iteration / audio seconds played = CPU ms per second of audio.
    state.counters["audio_s"] = static_cast<double>(steps) / 100.0;
    state.counters["steps"] = steps;
}

void BM_Streams(benchmark::State& state)
{
    Data& d = data();
    const int codec = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    if (!d.ok)
    {
        state.SkipWithError(d.error.c_str());
        return;
    }
    Engine e;
    if (!e.ok)
    {
        state.SkipWithError("the engine or the file library did not start");
        return;
    }
    std::vector<std::vector<uint8_t>> memory(
        static_cast<size_t>(streams), std::vector<uint8_t>(SNDSTRM_memsize(kEntries, kBuffers) + kRing));
    const uint64_t under = SNDVSTRM_underruns();
    g_waits = 0;
    const uint64_t starts = SNDSTRM_soundstarts();
    int steps = 0;
    std::string why;
    for (auto _ : state)
    {
        if (!playStreams(e, d.files[codec], streams, memory, &steps, &why))
        {
            state.SkipWithError(why.c_str());
            return;
        }
    }
    setRate(state, steps);
    state.counters["underruns"] = static_cast<double>(SNDVSTRM_underruns() - under);
    state.counters["waits"] =
        benchmark::Counter(static_cast<double>(g_waits), benchmark::Counter::kAvgIterations);
    if (SNDSTRM_soundstarts() - starts != static_cast<uint64_t>(state.iterations()) * streams)
        state.SkipWithError("a stream did not start its sound exactly once");
}

void BM_Peer(benchmark::State& state)
{
    Data& d = data();
    const int codec = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    if (!d.ok)
    {
        state.SkipWithError(d.error.c_str());
        return;
    }
    Engine e;
    if (!e.ok)
    {
        state.SkipWithError("the engine or the file library did not start");
        return;
    }
    std::vector<std::vector<uint8_t>> rings(static_cast<size_t>(streams),
                                            std::vector<uint8_t>(kRing + kPreadSize));
    int steps = 0;
    std::string why;
    for (auto _ : state)
    {
        if (!playPeer(e, d.files[codec], d.fileBytes[codec], streams, rings, &steps, &why))
        {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(rings.data());
    }
    setRate(state, steps);
}

// The codec alone: every channel of the 60 s decoded into floats, as the streamed codec node's
// decoder does it (ADPCM blocks; PCM16 converted).
void BM_Decode(benchmark::State& state)
{
    Data& d = data();
    const int codec = static_cast<int>(state.range(0));
    const int streams = static_cast<int>(state.range(1));
    if (!d.ok)
    {
        state.SkipWithError(d.error.c_str());
        return;
    }
    std::vector<float> out(4096);
    std::vector<float> work(4096);
    // The PCM node comes from the engine heap; no engine runs here, so the heap gets a block of
    // its own.
    std::vector<uint8_t> heap(1u << 16);
    SNDHEAP_init(heap.data(), static_cast<uint32_t>(heap.size()));
    for (auto _ : state)
        for (int s = 0; s < streams; ++s)
            for (int c = 0; c < 2; ++c)
            {
                if (codec == 0)
                {
                    // The engine's PCM16 node, as a voice pulls it.
                    SNDCODECPARAMS p{};
                    p.data = d.pcmBytes[c].data();
                    p.dataBytes = d.pcmBytes[c].size();
                    p.channels = 1;
                    p.length = static_cast<int32_t>(kFrames);
                    p.is16 = 1;
                    SNDERR err = 0;
                    SNDNODE* node = SNDCODEC_create(8, kCodecOneShot, &p, &err);
                    if (node == nullptr)
                    {
                        state.SkipWithError("the PCM node could not be made");
                        return;
                    }
                    for (uint32_t at = 0; at < kFrames; at += 4096)
                    {
                        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(4096, kFrames - at));
                        SNDNODE_pull(node, n, work.data(), out.data(), 0);
                        benchmark::DoNotOptimize(out.data());
                    }
                    SNDCODEC_destroy(node);
                }
                else
                {
                    SNDADPCM dec;
                    SNDADPCM_create(&dec, 2);
                    SNDADPCM_init(&dec, d.adpcm[c].data(), d.adpcm[c].size(), static_cast<int32_t>(kFrames));
                    while (SNDADPCM_decode(&dec, out.data(), 4096) > 0)
                        benchmark::DoNotOptimize(out.data());
                }
            }
    setRate(state, kSeconds * 100);
}

void args(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"codec", "streams"});
    for (int codec : {0, 1})
        for (int streams : {1, 8})
            b->Args({codec, streams});
    b->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
}
BENCHMARK(BM_Streams)->Apply(args);
BENCHMARK(BM_Peer)->Apply(args);
BENCHMARK(BM_Decode)->Apply(args);

std::string nameOf(const char* bm, int codec, int streams)
{
    return std::string(bm) + "/codec:" + std::to_string(codec) + "/streams:" + std::to_string(streams) +
           "/process_time";
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!data().ok)
    {
        std::fprintf(stderr, "bench_streams: %s\n", data().error.c_str());
        return 1;
    }
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nCPU ms per second of audio (60 s, 44.1 kHz stereo, 10 ms steps); ours / peer in time:\n");
    for (int codec : {0, 1})
        for (int streams : {1, 8})
        {
            auto get = [&](const char* bm)
            {
                const auto it = reporter.cpu.find(nameOf(bm, codec, streams));
                return it == reporter.cpu.end() ? 0.0 : it->second / kSeconds;
            };
            const double ours = get("BM_Streams"), peer = get("BM_Peer"), decode = get("BM_Decode");
            if (ours <= 0 || peer <= 0)
                continue;
            const std::string what = std::string(kCodecNames[codec]) + " " + std::to_string(streams) +
                                     (streams > 1 ? " streams" : " stream");
            std::printf("  %-5s %d stream%s  ours %7.3f  peer %7.3f", kCodecNames[codec], streams,
                        streams > 1 ? "s" : " ", ours, peer);
            if (decode > 0)
                std::printf("  (codec decode alone %.3f)", decode);
            std::printf("\n");
            kvtbench::PrintRatio(what + " ours / peer", ours / peer, 1.5);
            if (decode > 0)
                kvtbench::PrintRatio(what + " ours without the codec decode / peer", (ours - decode) / peer);
        }
    return 0;
}
