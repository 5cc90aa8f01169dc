// ADPCM decoding (plain and SSE block routines) in Msamples/s and linear-predictive decoding in
// times real time at 22050 Hz, beside yardsticks of similar per-sample work: libsndfile decoding
// IMA ADPCM of the same signal from memory, and libgsm decoding GSM full-rate. Outputs are checked
// before timing; after the table the figures and ratios (ours / peer, in time) are printed.
#include "support/RatioReporter.h"
#include "datawriters/AdpcmEncoder.h"
#include "datawriters/LpcEncoder.h"

#include "SoundEngine/SndAdpcm.h"
#include "SoundEngine/SndLpc.h"

#include <benchmark/benchmark.h>
#include <gsm.h>
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Builds every encoded stream from one synthetic signal, then times the decoders over it. prepare
// must run first: it fills the g_ vectors that the decode functions read and compares our decoders
// with the encoders' own reference output. Each decode function starts a fresh decoder, runs
// through its whole stream and returns the number of samples made. The registered benchmarks use
// these functions for the table, and main times them again through secondsPerSample for the
// ratios. The length is 88,200 samples, four seconds.
constexpr int kSamples = 22050 * 4;

std::vector<int16_t> signal()
{
    // The two amplitudes add up to 15000 at most, so the rounded value fits int16_t.
    std::vector<int16_t> s(kSamples);
    for (int i = 0; i < kSamples; ++i)
        s[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(
            12000 * std::sin(2 * M_PI * 440 * i / 22050.0) + 3000 * std::sin(2 * M_PI * 1230 * i / 22050.0)));
    return s;
}

const std::vector<int16_t> g_signal = signal();
std::vector<uint8_t> g_adpcm;
std::vector<float> g_adpcmRef;
std::vector<uint8_t> g_lpc;
std::vector<float> g_lpcRef;
std::vector<uint8_t> g_ima;
std::vector<gsm_byte> g_gsm;

// Features 0 selects the plain routine and 2 the SSE one. The last request starts below kSamples
// but still asks for 256 samples, so callers pass a buffer with 512 samples to spare.
double adpcmDecode(uint8_t features, float* out)
{
    SNDADPCM d;
    SNDADPCM_create(&d, features);
    SNDADPCM_init(&d, g_adpcm.data(), g_adpcm.size(), kSamples);
    int32_t at = 0;
    while (at < kSamples)
        at += SNDADPCM_decode(&d, out + at, 256);
    return at;
}

double lpcDecode(float* out)
{
    // One static decoder serves every call, so it is created and initialised anew each time and
    // calls must not overlap.
    static SNDLPC d;
    SNDLPC_create(&d);
    d.headerFlag = 1;
    SNDLPC_setmarkers(&d, 0);
    SNDLPC_init(&d, g_lpc.data(), g_lpc.size(), kSamples);
    int32_t at = 0;
    // got starts at 1 only to enter the loop. A return of 0 ends it early, and prepare notices
    // because the total then differs from kSamples.
    for (int32_t got = 1; got > 0 && at < kSamples; at += got)
        got = SNDLPC_decode(&d, out + at, 256);
    return at;
}

// libsndfile over a memory image.
struct Mem
{
    // Not owned: the vector must outlive the open SNDFILE.
    const std::vector<uint8_t>* b;
    sf_count_t at = 0;
};
sf_count_t vLen(void* u)
{
    return static_cast<sf_count_t>(static_cast<Mem*>(u)->b->size());
}
sf_count_t vSeek(sf_count_t off, int whence, void* u)
{
    Mem* m = static_cast<Mem*>(u);
    // Any whence other than SEEK_SET and SEEK_CUR counts from the end: offset -4 on 100 bytes
    // gives 96.
    const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? m->at : vLen(u));
    m->at = base + off;
    return m->at;
}
sf_count_t vRead(void* ptr, sf_count_t n, void* u)
{
    Mem* m = static_cast<Mem*>(u);
    const sf_count_t left = vLen(u) - m->at;
    // Asking for 256 with 100 left copies 100; at or past the end it copies nothing, which
    // libsndfile takes as end of file.
    const sf_count_t c = n < left ? n : (left > 0 ? left : 0);
    std::memcpy(ptr, m->b->data() + m->at, static_cast<size_t>(c));
    m->at += c;
    return c;
}
sf_count_t vWrite(const void*, sf_count_t, void*)
{
    // The image is only opened for reading, but the callback table has a slot for writing; this
    // reports that nothing was written.
    return 0;
}
sf_count_t vTell(void* u)
{
    return static_cast<Mem*>(u)->at;
}

// The writable counterpart of Mem, which owns its bytes and grows as the encoder writes.
struct Grow
{
    std::vector<uint8_t> b;
    sf_count_t at = 0;
};
sf_count_t gLen(void* u)
{
    return static_cast<sf_count_t>(static_cast<Grow*>(u)->b.size());
}
sf_count_t gSeek(sf_count_t off, int whence, void* u)
{
    Grow* g = static_cast<Grow*>(u);
    const sf_count_t base = whence == SEEK_SET ? 0 : (whence == SEEK_CUR ? g->at : gLen(u));
    g->at = base + off;
    return g->at;
}
sf_count_t gRead(void* ptr, sf_count_t n, void* u)
{
    Grow* g = static_cast<Grow*>(u);
    const sf_count_t left = gLen(u) - g->at;
    const sf_count_t c = n < left ? n : (left > 0 ? left : 0);
    std::memcpy(ptr, g->b.data() + g->at, static_cast<size_t>(c));
    g->at += c;
    return c;
}
sf_count_t gWrite(const void* ptr, sf_count_t n, void* u)
{
    Grow* g = static_cast<Grow*>(u);
    // Grows only when the write passes the end. After a seek back, say to byte 4 of 60, writing 4
    // bytes overwrites in place and keeps the size at 60, as needed when a WAV header is updated.
    if (static_cast<size_t>(g->at + n) > g->b.size())
        g->b.resize(static_cast<size_t>(g->at + n));
    std::memcpy(g->b.data() + g->at, ptr, static_cast<size_t>(n));
    g->at += n;
    return n;
}
sf_count_t gTell(void* u)
{
    return static_cast<Grow*>(u)->at;
}

bool makeIma()
{
    SF_VIRTUAL_IO io{gLen, gSeek, gRead, gWrite, gTell};
    Grow g;
    SF_INFO info{};
    info.samplerate = 22050;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM;
    SNDFILE* f = sf_open_virtual(&io, SFM_WRITE, &info, &g);
    if (!f)
        return false;
    sf_write_short(f, g_signal.data(), kSamples);
    // Closing flushes the last block and completes the header, so the bytes are copied only
    // afterwards.
    sf_close(f);
    g_ima = g.b;
    return true;
}

double imaDecode(float* out)
{
    SF_VIRTUAL_IO io{vLen, vSeek, vRead, vWrite, vTell};
    Mem m{&g_ima};
    // libsndfile expects a zeroed format field when it opens a file for reading, and fills in the
    // rest from the header.
    SF_INFO info{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &info, &m);
    // Returning 0 samples makes the length check in prepare fail.
    if (!f)
        return 0;
    sf_count_t at = 0, got = 1;
    while (got > 0 && at < kSamples)
    {
        got = sf_read_float(f, out + at, 256);
        at += got;
    }
    sf_close(f);
    return static_cast<double>(at);
}

void makeGsm()
{
    gsm g = gsm_create();
    // GSM works on whole frames of 160 samples: 551 frames cover 88,160 samples and the last 40
    // are left out.
    for (int at = 0; at + 160 <= kSamples; at += 160)
    {
        gsm_signal frame[160];
        for (int i = 0; i < 160; ++i)
            frame[i] = g_signal[static_cast<size_t>(at + i)];
        gsm_frame out;
        gsm_encode(g, frame, out);
        g_gsm.insert(g_gsm.end(), out, out + sizeof(gsm_frame));
    }
    gsm_destroy(g);
}

double gsmDecode(int16_t* out)
{
    gsm g = gsm_create();
    double made = 0;
    for (size_t at = 0; at + sizeof(gsm_frame) <= g_gsm.size(); at += sizeof(gsm_frame))
    {
        // Every frame lands on the same first 160 samples of out; only the decoding time matters
        // here, not the result.
        gsm_decode(g, g_gsm.data() + at, out);
        made += 160;
    }
    gsm_destroy(g);
    return made;
}

bool prepare()
{
    float s1 = 0, s2 = 0;
    AdpcmEncodeResult r;
    AdpcmEncodeBlocks(g_signal.data(), kSamples, &s1, &s2, false, &r);
    g_adpcm = r.bytes;
    g_adpcmRef = r.decoded;
    g_lpc = LpcEncodeSegment(g_signal.data(), kSamples, false, &g_lpcRef);
    if (!makeIma())
        return false;
    makeGsm();
    std::vector<float> out(kSamples + 512);
    // Both routines must match the encoder's reference bit for bit, so a faster routine that
    // rounds differently is rejected.
    for (uint8_t f : {0, 2})
    {
        adpcmDecode(f, out.data());
        if (std::memcmp(out.data(), g_adpcmRef.data(), sizeof(float) * kSamples) != 0)
        {
            std::printf("CHECK FAILED: ADPCM routine %d\n", f);
            return false;
        }
    }
    if (lpcDecode(out.data()) != kSamples ||
        std::memcmp(out.data(), g_lpcRef.data(), sizeof(float) * kSamples) != 0)
    {
        std::printf("CHECK FAILED: linear-predictive decoder\n");
        return false;
    }
    // IMA ADPCM is lossy, so only the length is checked, with up to 1024 samples allowed to be
    // missing.
    if (imaDecode(out.data()) < kSamples - 1024)
    {
        std::printf("CHECK FAILED: IMA ADPCM peer\n");
        return false;
    }
    return true;
}

std::vector<float> g_out(kSamples + 512);
std::vector<int16_t> g_out16(kSamples + 512);

void BM_AdpcmPlain(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(adpcmDecode(0, g_out.data()));
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_AdpcmPlain);
void BM_AdpcmSse(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(adpcmDecode(2, g_out.data()));
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_AdpcmSse);
void BM_Lpc(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(lpcDecode(g_out.data()));
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_Lpc);
void BM_PeerIma(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(imaDecode(g_out.data()));
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_PeerIma);
void BM_PeerGsm(benchmark::State& st)
{
    for (auto _ : st)
        benchmark::DoNotOptimize(gsmDecode(g_out16.data()));
    st.SetItemsProcessed(st.iterations() * kSamples);
}
BENCHMARK(BM_PeerGsm);

// Doubles the repetitions until one batch takes more than 0.3 s, so clock resolution hardly
// matters. For very short calls it stops at 131,072, the first power of two above 100,000.
// Dividing by the samples actually made keeps GSM's shorter output comparable.
double secondsPerSample(auto fn)
{
    int reps = 1;
    for (;;)
    {
        const auto t0 = std::chrono::steady_clock::now();
        double made = 0;
        for (int r = 0; r < reps; ++r)
            made += fn();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 0.3 || reps > 100000)
            return s / (made > 0 ? made : 1);
        reps *= 2;
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A failed check ends the program before any timing, so no figures are printed for wrong
    // output.
    if (!prepare())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double plain = secondsPerSample([] { return adpcmDecode(0, g_out.data()); });
    const double sse = secondsPerSample([] { return adpcmDecode(2, g_out.data()); });
    const double lpc = secondsPerSample([] { return lpcDecode(g_out.data()); });
    const double ima = secondsPerSample([] { return imaDecode(g_out.data()); });
    const double gsmT = secondsPerSample([] { return gsmDecode(g_out16.data()); });
    // At 1e-8 s per sample this gives 100 Msamples/s; 200 times real time means about 0.227 us per
    // sample.
    const double mPlain = 1e-6 / plain, mSse = 1e-6 / sse, rt = 1.0 / (lpc * 22050.0);
    using kvtbench::Mark;
    kvtbench::PrintRatio("adpcm plain Msamples/s", mPlain, 100, Mark::AtLeast);
    kvtbench::PrintRatio("adpcm sse Msamples/s", mSse, 100, Mark::AtLeast);
    kvtbench::PrintRatio("lpc times real time at 22050 Hz", rt, 200, Mark::AtLeast);
    kvtbench::PrintRatio("adpcm plain vs libsndfile IMA ADPCM", plain / ima);
    kvtbench::PrintRatio("adpcm sse vs libsndfile IMA ADPCM", sse / ima);
    kvtbench::PrintRatio("lpc vs libgsm full-rate", lpc / gsmT);
    // Only our own three speed marks decide the exit code; the ratios against the peers are for
    // information.
    return (mPlain >= 100 && mSse >= 100 && rt >= 200) ? 0 : 2;
}
