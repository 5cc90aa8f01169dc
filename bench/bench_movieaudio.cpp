// Movie sound: the integer ADPCM decode of 60 s at 22,050 Hz (mono and stereo) into the audio ring's
// interleaved 16-bit stereo, against the sound engine's own block routines on the same mono bytes
// (the block format is shared); and MovieAudio::Write of 3,528-byte blocks (split into halves and
// submitted to the voice stream) against a memcpy of the same bytes. Outputs are checked before
// timing; after the table the figures and ratios (ours / peer, in time) are printed.
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "Memory/MallocMemory.h"
#include "MovieSystem/PC/MovieAudio.h"
#include "MovieSystem/PC/MoviePlayer/MovieAdpcm.h"
#include "support/RatioReporter.h"
#include "SoundEngine/SndAdpcm.h"
#include "SoundEngine/Snd_local.h"
#include "datawriters/MovieWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr std::uint32_t kRate = 22050;
constexpr std::uint32_t kFrames = 28 * (kRate * 60 / 28); // whole blocks of 60 s
constexpr std::uint32_t kChunkBlocks = 31;                // about one chunk at 25 a second

struct Track
{
    std::vector<MovieBytes> payloads;
    std::uint32_t frames = 0;
};
Track g_mono, g_stereo;
std::vector<std::int16_t> g_ring(std::size_t(kFrames) * 2 + 1024);

Track Encode(int channels)
{
    std::vector<std::int16_t> s(std::size_t(kFrames) * channels);
    for (std::uint32_t f = 0; f < kFrames; ++f)
        for (int c = 0; c < channels; ++c)
            s[std::size_t(f) * channels + c] =
                static_cast<std::int16_t>(14000 * std::sin(2 * M_PI * (440.0 + 110 * c) * f / kRate));
    Track t;
    MovieAdpcmState state;
    for (std::uint32_t at = 0; at < kFrames; at += 28 * kChunkBlocks)
    {
        const std::uint32_t n = std::min(28 * kChunkBlocks, kFrames - at);
        t.payloads.push_back(MovieAdpcmEncode(s.data() + std::size_t(at) * channels, n, channels, &state));
        t.frames += n;
    }
    return t;
}

std::uint32_t DecodeTrack(const Track& t, int channels)
{
    std::int16_t* out = g_ring.data();
    std::uint32_t frames = 0;
    for (const MovieBytes& p : t.payloads)
    {
        const MovieAdpcmResult r = MovieAdpcmDecodePayload(p.data(), p.size(), channels, out);
        out += std::size_t(r.blocks) * 56;
        frames += r.blocks * 28;
    }
    return frames;
}

// The engine's routines over the same mono blocks (after each payload's 12-byte head).
std::vector<float> g_float(std::size_t(kFrames) + 64);
std::uint32_t EngineDecode(bool sse)
{
    float* out = g_float.data() + 2; // the routines may keep their history just before the output
    std::uint32_t frames = 0;
    for (const MovieBytes& p : g_mono.payloads)
    {
        const std::uint8_t* data = p.data() + 12;
        std::size_t bytes = p.size() - 12;
        float s1 = 0, s2 = 0;
        const std::int32_t blocks = static_cast<std::int32_t>(bytes / 15);
        const std::int32_t got = sse ? SNDADPCM_blockssse(&data, &bytes, out, blocks, &s1, &s2)
                                     : SNDADPCM_blocksplain(&data, &bytes, out, blocks, &s1, &s2);
        frames += static_cast<std::uint32_t>(got > 0 ? got : blocks * 28);
        out += blocks * 28;
    }
    return frames;
}

void BM_MovieAdpcmMono(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(DecodeTrack(g_mono, 1));
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_MovieAdpcmMono);
void BM_MovieAdpcmStereo(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(DecodeTrack(g_stereo, 2));
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_MovieAdpcmStereo);
void BM_EngineAdpcmPlain(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(EngineDecode(false));
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_EngineAdpcmPlain);
void BM_EngineAdpcmSse(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(EngineDecode(true));
    st.SetItemsProcessed(st.iterations() * kFrames);
}
BENCHMARK(BM_EngineAdpcmSse);

// ---- MovieAudio::Write ----

constexpr int kBlock = 3528;        // 882 frames: one chunk at 22,050 Hz and 25 a second
constexpr int kWritesPerRound = 20; // pieces the voice stream holds before a round empties it
std::vector<std::uint8_t> g_block(kBlock), g_copy(kBlock*kWritesPerRound);

void BM_MovieAudioWrite(benchmark::State& st)
{
    host::ScriptedSoundClock clock(host::ScriptedSoundClock::Mode::Stepped);
    host::NullSound device(clock);
    SNDOUT_sethost(&device);
    SNDOUT_setclock(&clock);
    SNDOUT_usethread(false);
    std::vector<std::uint8_t> engine(4u << 20);
    if (SND_init(engine.data(), static_cast<std::uint32_t>(engine.size()), 0) < 0)
    {
        st.SkipWithError("the engine did not start");
        return;
    }
    MallocMemory heap;
    MovieAudio audio(&heap);
    audio.Open(2);
    audio.Start();
    for (auto _ : st)
    {
        for (int i = 0; i < kWritesPerRound; ++i)
            audio.Write(g_block.data(), kBlock);
        st.PauseTiming();
        audio.Stop(); // empties the voice stream's ring for the next round
        audio.Start();
        st.ResumeTiming();
    }
    if (audio.RefusedPieces() != 0)
        st.SkipWithError("pieces were refused");
    audio.Close();
    SND_shutdown();
    SNDOUT_sethost(nullptr);
    SNDOUT_setclock(nullptr);
    st.SetBytesProcessed(st.iterations() * kBlock * kWritesPerRound);
}
BENCHMARK(BM_MovieAudioWrite);
void BM_Memcpy(benchmark::State& st)
{
    for (auto _ : st)
    {
        for (int i = 0; i < kWritesPerRound; ++i)
            std::memcpy(g_copy.data() + i * kBlock, g_block.data(), kBlock);
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(st.iterations() * kBlock * kWritesPerRound);
}
BENCHMARK(BM_Memcpy);

bool Prepare()
{
    g_mono = Encode(1);
    g_stereo = Encode(2);
    for (int i = 0; i < kBlock; ++i)
        g_block[i] = static_cast<std::uint8_t>(i * 7);
    // Both paths decode what the encoder reported; the engine's routines read the same blocks.
    if (DecodeTrack(g_mono, 1) != kFrames || DecodeTrack(g_stereo, 2) != kFrames)
    {
        std::printf("CHECK FAILED: movie ADPCM decode\n");
        return false;
    }
    EngineDecode(false);
    std::vector<float> plain(g_float);
    EngineDecode(true);
    if (std::memcmp(plain.data(), g_float.data(), sizeof(float) * plain.size()) != 0)
    {
        std::printf("CHECK FAILED: the engine's routines differ\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (!Prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto t = [&](const char* name) { return reporter.cpu[name]; };
    const double mono = t("BM_MovieAdpcmMono"), stereo = t("BM_MovieAdpcmStereo");
    const double plain = t("BM_EngineAdpcmPlain"), sse = t("BM_EngineAdpcmSse");
    const double write = t("BM_MovieAudioWrite"), copy = t("BM_Memcpy");
    if (mono <= 0 || plain <= 0 || sse <= 0 || copy <= 0)
        return 1;
    const double msMono = kFrames / (mono * 1e-9) / 1e6;
    const double msStereo = kFrames / (stereo * 1e-9) / 1e6;
    kvtbench::PrintRatio("movie adpcm mono Msamples/s", msMono, 150, kvtbench::Mark::AtLeast);
    std::printf("movie adpcm stereo: %.1f Mframes/s\n", msStereo);
    kvtbench::PrintRatio("movie adpcm mono vs engine plain routine", mono / plain);
    kvtbench::PrintRatio("movie adpcm mono vs engine sse routine", mono / sse, 1.25);
    kvtbench::PrintRatio("MovieAudio::Write vs memcpy", write / copy, 4);
    return 0;
}
