// The software mixer's cost: its scaled-add routines against SDL's mixer on the same buffers, and
// whole 448-frame renders (one tick's chunk) of 1 to 128 voices at 44.1 kHz stereo, reported as
// voices mixed per millisecond of CPU (the number of voices one core mixes in real time), with
// SDL's figure for the same work and the ratio. The engine runs on the null device with no
// service thread, so nothing competes with the measured calls.
#include "support/RatioReporter.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "SndSignals.h"
#include "SoundEngine/SndRaw.h"
#include "SoundEngine/Snd_local.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{

constexpr int kFrames = 448;
constexpr uint32_t kRate = 44100;
// 448 / 44100 is about 0.01016, so one render yields roughly 10.16 ms of audio.
constexpr double kAudioSecondsPerRender = static_cast<double>(kFrames) / kRate;

// ---- Routine level ----

struct Routine
{
    // 64-byte alignment starts each array on a cache line and also meets the 16 bytes that aligned
    // SSE loads require.
    alignas(64) float src[256];
    alignas(64) float dst[256];
    Routine()
    {
        for (int i = 0; i < 256; ++i)
        {
            src[i] = std::sin(i * 0.1f) * 10000.0f;
            dst[i] = 0.0f;
        }
    }
};

template <SNDSCALEDADD Add> void BM_ScaledAdd(benchmark::State& state)
{
    Routine r;
    for (auto _ : state)
    {
        // The destination isn't cleared between iterations, so the sums keep accumulating;
        // BM_SdlMixFloat treats its buffer the same way.
        Add(256, 0.25f, r.src, r.dst);
        benchmark::DoNotOptimize(r.dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_ScaledAdd<SNDMIX_scaledadd_scalar>)->Name("scaledAdd/scalar");
BENCHMARK(BM_ScaledAdd<SNDMIX_scaledadd_sse>)->Name("scaledAdd/sse");
BENCHMARK(BM_ScaledAdd<SNDMIX_scaledadd_pair>)->Name("scaledAdd/two-lane");

void BM_SdlMixFloat(benchmark::State& state)
{
    Routine r;
    for (auto _ : state)
    {
        // SDL takes the length in bytes, 1024 here, while the item count below stays at 256
        // samples so both rates share a unit.
        SDL_MixAudioFormat(reinterpret_cast<Uint8*>(r.dst), reinterpret_cast<const Uint8*>(r.src),
                           AUDIO_F32SYS, sizeof(r.src), SDL_MIX_MAXVOLUME);
        benchmark::DoNotOptimize(r.dst);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_SdlMixFloat)->Name("scaledAdd/sdl");

// ---- Block level ----

// An engine with N mono voices playing bounded buffers at the output rate.
struct Engine
{
    // Declared before the device, which is constructed from it; members are destroyed in reverse,
    // so the clock outlives the device.
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    std::vector<uint8_t> block = std::vector<uint8_t>(8u << 20);
    std::vector<float> samples;
    std::vector<SNDBUFFERPARAMS> params;
    std::vector<SNDHANDLE> handles;
    std::vector<int16_t> out = std::vector<int16_t>(2 * kFrames);

    explicit Engine(int voices)
    {
        // The host, clock, threading choice and configuration are all in place before SND_init
        // starts the engine.
        SNDOUT_sethost(&device);
        SNDOUT_setclock(&clock);
        SNDOUT_usethread(false);
        SNDCONFIG c;
        SND_getconfig(&c);
        // At least 32 software voices are configured even for smaller runs. The field is 8 bits
        // wide, so voice counts must stay at or below 255; the largest used here is 128.
        c.softVoices = static_cast<uint8_t>(voices < 32 ? 32 : voices);
        c.outputRate = kRate;
        c.channels = 2;
        SND_setconfig(&c);
        SND_init(block.data(), static_cast<uint32_t>(block.size()), 0);
        const uint64_t frames = kRate * 60;
        samples.resize(frames);
        // A step of 0.0627 radians per frame is 0.0627 * 44100 / 6.2832, or about a 440 Hz tone.
        for (uint64_t i = 0; i < frames; ++i)
            samples[i] = static_cast<float>(8000.0 * std::sin(static_cast<double>(i) * 0.0627));
        // Taken only after samples has its final size, since a later resize could move the storage
        // this pointer refers to.
        params.assign(1, SNDBUFFERPARAMS{samples.data(), frames});
        // The parameter hides the member, hence this->; it must be set before restart(), which
        // loops up to the member and would otherwise start no voices.
        this->voices = voices;
        restart();
    }
    // (Re)starts every voice at the start of its buffer.
    void restart()
    {
        // Old voices are stopped and new ones started under one lock, so the whole set changes
        // over together.
        SND_lock();
        for (SNDHANDLE h : handles)
            SND_stop(h);
        handles.clear();
        SNDPARAMS p{};
        SND_defaultparams(&p);
        p.priority = 50;
        const SNDNODEDESC desc = SNDSIG_buffer(params.data());
        for (int v = 0; v < voices; ++v)
        {
            // The product exceeds 16 bits for higher voices and wraps, which spreads the pans over
            // both signs: voice 32 gets 31904, voice 33 gets 32901 - 65536 = -32635.
            p.pan = static_cast<int16_t>(v * 997);
            handles.push_back(
                SNDRAW_play(&p, 1, kRate, static_cast<uint32_t>(params[0].frames), &desc, SNDSIG_position));
        }
        SND_unlock();
        // Counts renders since the last restart; BM_Render uses it to restart before the buffers
        // run dry.
        renders = 0;
    }
    int voices = 0;
    int renders = 0;
    ~Engine()
    {
        // The engine shuts down while its host and clock are still attached; the memory block and
        // device members are destroyed only after this body ends.
        SND_shutdown();
        SNDOUT_sethost(nullptr);
        SNDOUT_setclock(nullptr);
    }
    void render()
    {
        ++renders;
        // One output pointer to a buffer of 2 * 448 = 896 samples, enough for both channels of one
        // render.
        void* p[1] = {out.data()};
        SND_lock();
        SNDMIX_render(p, kFrames);
        SND_unlock();
    }
};

// One 16-bit stereo copy per voice, mixed with SDL into one buffer: the same work, SDL's way.
struct SdlPeer
{
    std::vector<std::vector<int16_t>> voices;
    std::vector<int16_t> out = std::vector<int16_t>(2 * kFrames);
    explicit SdlPeer(int n)
    {
        for (int v = 0; v < n; ++v)
        {
            std::vector<int16_t> s(2 * kFrames);
            for (int i = 0; i < 2 * kFrames; ++i)
                s[static_cast<size_t>(i)] =
                    static_cast<int16_t>(8000.0 * std::sin((i / 2 + v * 37) * 0.0627));
            voices.push_back(std::move(s));
        }
    }
    void mix()
    {
        // SDL adds into the destination, so without clearing, earlier mixes would pile up until
        // the 16-bit samples clipped.
        std::fill(out.begin(), out.end(), 0);
        for (const auto& v : voices)
            SDL_MixAudioFormat(reinterpret_cast<Uint8*>(out.data()), reinterpret_cast<const Uint8*>(v.data()),
                               AUDIO_S16SYS, static_cast<Uint32>(v.size() * 2), SDL_MIX_MAXVOLUME);
    }
};

void setVoicesRate(benchmark::State& state, int voices)
{
    // Voice-seconds of audio per iteration, as a rate per CPU second: voice-ms per CPU ms.
    state.counters["voices_per_cpu_ms"] =
        benchmark::Counter(voices * kAudioSecondsPerRender, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Render(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    const bool sse = state.range(1) != 0;
    const bool ramps = state.range(2) != 0;
    Engine e(voices);
    // Set after the engine is constructed, and again after each restart, so the run uses the
    // routine its argument names.
    g_mix.scaledAdd = sse ? SNDMIX_scaledadd_sse : SNDMIX_scaledadd_scalar;
    int render = 0;
    int level = 0;
    for (auto _ : state)
    {
        // Every 50 ms of output (about 5 renders) every voice changes its gain.
        if (ramps && ++render % 5 == 0)
        {
            // Alternates the volume between 100 and 127, starting with 100, so each change is a
            // real one. The timer is paused around the calls, leaving only their effect on later
            // renders in the measurement.
            level ^= 1;
            state.PauseTiming();
            SND_lock();
            for (SNDHANDLE h : e.handles)
                SND_volume(h, level ? 100 : 127);
            SND_unlock();
            state.ResumeTiming();
        }
        // The buffers hold a minute: start again well before any voice runs out.
        if (e.renders == 4000)
        {
            state.PauseTiming();
            e.restart();
            g_mix.scaledAdd = sse ? SNDMIX_scaledadd_sse : SNDMIX_scaledadd_scalar;
            state.ResumeTiming();
        }
        e.render();
        benchmark::DoNotOptimize(e.out.data());
    }
    uint16_t counts[6];
    // Voices that ended early would make renders cheaper while the rate still counted them, so
    // such a run is reported as an error.
    if (SND_voicecount(counts) != voices)
        state.SkipWithError("voices ended during the run");
    setVoicesRate(state, voices);
}

void BM_SdlRender(benchmark::State& state)
{
    const int voices = static_cast<int>(state.range(0));
    SdlPeer peer(voices);
    for (auto _ : state)
    {
        peer.mix();
        benchmark::DoNotOptimize(peer.out.data());
    }
    setVoicesRate(state, voices);
}

void renderArgs(benchmark::internal::Benchmark* b)
{
    // Gives 5 * 2 * 2 = 20 runs. The order of the values must match range(0) to range(2) in
    // BM_Render and the names passed to ArgNames.
    for (int n : {1, 8, 32, 64, 128})
        for (int sse : {0, 1})
            for (int ramps : {0, 1})
                b->Args({n, sse, ramps});
}
// The argument names become part of the run name, as in "BM_Render/voices:64/sse:1/ramps:0", which
// main rebuilds to find the results.
BENCHMARK(BM_Render)->Apply(renderArgs)->ArgNames({"voices", "sse", "ramps"});
BENCHMARK(BM_SdlRender)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->Arg(128)->ArgNames({"voices"});

// Console output plus the figures it needs for the closing comparison.
class Collector : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> rates; // run name -> voices per CPU ms or items per second
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base call keeps the usual console table; the loop only collects rates beside it.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            const auto it = r.counters.find("voices_per_cpu_ms");
            if (it != r.counters.end())
                rates[r.benchmark_name()] = it->second.value;
            const auto items = r.counters.find("items_per_second");
            if (items != r.counters.end())
                rates[r.benchmark_name()] = items->second.value;
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    auto get = [&](const std::string& name)
    {
        const auto it = collector.rates.find(name);
        // A run that was filtered out reads as 0, so the tables below still print, and a missing
        // SDL figure gives a ratio of 0 rather than a division by zero.
        return it == collector.rates.end() ? 0.0 : it->second;
    };
    std::printf("\nscaledAdd over 256 floats, ours / SDL_MixAudioFormat (F32):\n");
    const double sdl = get("scaledAdd/sdl");
    for (const char* v : {"scalar", "sse", "two-lane"})
    {
        const double ours = get(std::string("scaledAdd/") + v);
        std::printf("  %-8s %8.1f M samples/s  SDL %8.1f\n", v, ours / 1e6, sdl / 1e6);
        // These are throughputs, not times, so a ratio above 1 means our routine is faster than
        // SDL's.
        kvtbench::PrintRatio(std::string("scaledAdd ") + v + " / SDL_MixAudioFormat in samples/s",
                             sdl > 0 ? ours / sdl : 0.0);
    }
    std::printf("\nvoices mixed per ms of CPU (448-frame renders, 44.1 kHz stereo):\n");
    for (int n : {1, 8, 32, 64, 128})
    {
        const double peer = get("BM_SdlRender/voices:" + std::to_string(n));
        for (int sse : {0, 1})
            for (int ramps : {0, 1})
            {
                const std::string name = "BM_Render/voices:" + std::to_string(n) +
                                         "/sse:" + std::to_string(sse) + "/ramps:" + std::to_string(ramps);
                const double ours = get(name);
                std::printf("  N=%3d %-6s %-5s ours %8.1f  SDL %8.1f  ratio %.2f\n", n,
                            sse ? "sse" : "scalar", ramps ? "ramps" : "fixed", ours, peer,
                            peer > 0 ? ours / peer : 0.0);
            }
    }
    const double mark = get("BM_Render/voices:64/sse:1/ramps:0");
    std::printf("\n");
    // The mark of 640 follows from the 10% limit: at 640 voices per CPU millisecond, 64 voices
    // take 64 / 640 = 10% of a core. Higher is better, hence AtLeast.
    kvtbench::PrintRatio("voices mixed per ms (SSE, 64 voices; under 10% of a core)", mark, 640,
                         kvtbench::Mark::AtLeast);
    benchmark::Shutdown();
    return 0;
}
