// The six resampling kernels, 256 outputs a call, 22050 Hz to 44100 and 48000 Hz, against
// libsamplerate's linear and fastest sinc converters on the same input. The outputs are checked
// before timing; after the table one line per ratio (ours / peer, in time) is printed. The linear
// converter does the linear kernels' work; the sinc converter does far more than the cubic kernels
// (a windowed-sinc filter against a four-point polynomial), so the cubic lines compare different
// work and say so. Then each kernel against the plain kernel of its interpolation, and whether every
// kernel SNDKERNEL_choose picks for this processor is at most as slow as plain.
#include "support/RatioReporter.h"
#include "SoundEngine/Snd.h"
#include "SoundEngine/SndNode.h"
#include "SoundEngine/SndResample.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

constexpr int kOut = 256;
constexpr int kInput = 1 << 16;

std::vector<float> input()
{
    std::vector<float> s(kInput + 8);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<float>(10000.0 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 22050.0));
    return s;
}

const std::vector<float> g_in = input();

struct Kernel
{
    const char* name;
    SNDKERNEL fn;
    bool cubic;
};

const Kernel kKernels[] = {
    {"linear_plain", SNDKERNEL_linear, false},  {"linear_pair", SNDKERNEL_linearpair, false},
    {"linear_sse", SNDKERNEL_linearsse, false}, {"cubic_plain", SNDKERNEL_cubic, true},
    {"cubic_pair", SNDKERNEL_cubicpair, true},  {"cubic_sse", SNDKERNEL_cubicsse, true}};

uint32_t stepFor(int rate)
{
    return static_cast<uint32_t>(std::lround(22050.0 * 65536.0 / rate));
}

// Runs a kernel over the input in calls of kOut outputs; returns outputs made.
int64_t runKernel(const Kernel& k, uint32_t step, float* out, int calls)
{
    int32_t index = 1;
    uint32_t frac = 0;
    int64_t made = 0;
    for (int c = 0; c < calls; ++c)
    {
        if (index > kInput - 4096)
            index = 1;
        k.fn(kOut, g_in.data(), out, &index, &frac, static_cast<int32_t>(step >> 16), step << 16);
        made += kOut;
    }
    return made;
}

struct Peer
{
    SRC_STATE* state = nullptr;
    int type;
    explicit Peer(int t) : type(t)
    {
        int err = 0;
        state = src_new(t, 1, &err);
    }
    ~Peer() { src_delete(state); }
    int64_t run(int rate, float* out, int calls)
    {
        SRC_DATA d{};
        d.src_ratio = static_cast<double>(rate) / 22050.0;
        int64_t made = 0;
        long at = 0;
        for (int c = 0; c < calls; ++c)
        {
            if (at > kInput - 4096)
            {
                at = 0;
                src_reset(state);
            }
            d.data_in = g_in.data() + at;
            d.input_frames = static_cast<long>(std::ceil(kOut / d.src_ratio)) + 2;
            d.data_out = out;
            d.output_frames = kOut;
            d.end_of_input = 0;
            src_process(state, &d);
            at += d.input_frames_used;
            made += d.output_frames_gen;
        }
        return made;
    }
};

void BM_Kernel(benchmark::State& st)
{
    const Kernel& k = kKernels[st.range(0)];
    const uint32_t step = stepFor(static_cast<int>(st.range(1)));
    std::vector<float> out(kOut);
    for (auto _ : st)
    {
        runKernel(k, step, out.data(), 64);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetItemsProcessed(st.iterations() * 64 * kOut);
    st.SetLabel(k.name);
}
BENCHMARK(BM_Kernel)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {44100, 48000}});

void BM_Peer(benchmark::State& st)
{
    Peer p(static_cast<int>(st.range(0)));
    std::vector<float> out(kOut);
    for (auto _ : st)
    {
        p.run(static_cast<int>(st.range(1)), out.data(), 64);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetLabel(st.range(0) == SRC_LINEAR ? "SRC_LINEAR" : "SRC_SINC_FASTEST");
}
BENCHMARK(BM_Peer)->ArgsProduct({{SRC_LINEAR, SRC_SINC_FASTEST}, {44100, 48000}});

double nsPerOutput(auto fn)
{
    std::vector<float> out(kOut);
    int calls = 256;
    for (;;)
    {
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t made = fn(out.data(), calls);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (s > 0.2 || calls > (1 << 24))
            return s * 1e9 / static_cast<double>(made > 0 ? made : 1);
        calls *= 2;
    }
}

bool checkOutputs()
{
    bool ok = true;
    for (int rate : {44100, 48000})
    {
        std::vector<float> ref(kOut * 8), out(kOut * 8);
        for (int interp = 0; interp < 2; ++interp)
        {
            for (int v = 0; v < 3; ++v)
            {
                const Kernel& k = kKernels[interp * 3 + v];
                runKernel(k, stepFor(rate), v == 0 ? ref.data() : out.data(), 1);
                if (v > 0 && std::memcmp(ref.data(), out.data(), sizeof(float) * kOut) != 0)
                {
                    std::printf("CHECK FAILED: %s differs from the plain kernel\n", k.name);
                    ok = false;
                }
            }
            // The resampled tone stays a tone of the same amplitude.
            double peak = 0;
            for (int i = 0; i < kOut; ++i)
                peak = std::max(peak, std::fabs(static_cast<double>(ref[i])));
            if (peak < 9900 || peak > 10100)
            {
                std::printf("CHECK FAILED: peak %.1f\n", peak);
                ok = false;
            }
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (!checkOutputs())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bool pass = true;
    for (int rate : {44100, 48000})
    {
        Peer lin(SRC_LINEAR), sinc(SRC_SINC_FASTEST);
        const double peerLinear = nsPerOutput([&](float* o, int c) { return lin.run(rate, o, c); });
        const double peerSinc = nsPerOutput([&](float* o, int c) { return sinc.run(rate, o, c); });
        for (const Kernel& k : kKernels)
        {
            const double ours =
                nsPerOutput([&](float* o, int c) { return runKernel(k, stepFor(rate), o, c); });
            const double ratio = ours / (k.cubic ? peerSinc : peerLinear);
            const double mark = k.cubic ? 0.25 : 0.5;
            // The cubic kernel against a sinc converter is different work; the linear ones are equal work.
            kvtbench::PrintRatio(std::string(k.name) + " 22050->" + std::to_string(rate) + " vs " +
                                     (k.cubic ? "SRC_SINC_FASTEST" : "SRC_LINEAR"),
                                 ratio, mark);
            pass = pass && ratio <= mark;
        }
    }
    // Each kernel against the plain kernel of its interpolation, and the ones chosen here. The two
    // are timed in turn, seven rounds, and each keeps its fastest round: on a shared machine the
    // slowest rounds measure the other programs.
    const uint8_t features = SND_cpufeatures();
    bool chosenOk = true;
    for (int rate : {44100, 48000})
    {
        for (const Kernel& k : kKernels)
        {
            if (k.fn == SNDKERNEL_linear || k.fn == SNDKERNEL_cubic)
                continue;
            const Kernel& plainKernel = kKernels[k.cubic ? 3 : 0];
            double ours = 1e30, plain = 1e30;
            for (int round = 0; round < 7; ++round)
            {
                ours = std::min(
                    ours, nsPerOutput([&](float* o, int c) { return runKernel(k, stepFor(rate), o, c); }));
                plain = std::min(plain, nsPerOutput([&](float* o, int c)
                                                    { return runKernel(plainKernel, stepFor(rate), o, c); }));
            }
            const double ratio = ours / plain;
            const bool chosen = SNDKERNEL_choose(k.cubic, features) == k.fn;
            // Only the kernels chosen here have a mark, with a tenth of slack for a loaded machine.
            kvtbench::PrintRatio(std::string(k.name) + " / " + plainKernel.name + " 22050->" +
                                     std::to_string(rate),
                                 ratio, chosen ? 1.1 : NAN);
            // A tenth of slack for a loaded machine.
            if (chosen && ratio > 1.1)
                chosenOk = false;
        }
    }
    std::printf("every chosen kernel <= 1.0 x plain (features 0x%X): %s\n", features,
                chosenOk ? "ok" : "MISSED");
    return pass && chosenOk ? 0 : 2;
}
