// The time-stretch node's throughput, in input samples per second, at factors 0.75, 1.0 and 1.5
// (output length per input length) over 60 s of a mono 22050 Hz speech-like signal made here: a
// voiced tone of twelve harmonics whose pitch glides, under a loudness that rises and falls at a
// syllable rate with pauses. The splice table comes from our offline writer. The peer is SoundTouch
// making the same tempo change (tempo = 1 / factor) on the same float input, with its default
// settings and with its quick seek. Output lengths are checked before timing; after the table one
// line per factor gives ours / peer in time. The two do different work: the node follows a splice
// table made offline, SoundTouch searches for its splice points as it runs, so the ratio bounds
// the cost of playing a stretched stream, not the cost of stretching.
#include "support/RatioReporter.h"

#include "datawriters/SndStreamStretch.h"

#include "SoundEngine/SndNode.h"
#include "SoundEngine/SndStretch.h"

#include <SoundTouch.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr uint32_t kRate = 22050;
constexpr uint32_t kFrames = kRate * 60;
constexpr int kH = 200;          // segment L = 400 frames, 18 ms
constexpr int32_t kBlock = 256;  // outputs per pull, about one mixer block of a 22050 Hz voice
constexpr uint32_t kFeed = 4096; // SoundTouch's input per putSamples

struct Factor
{
    const char* name;
    uint32_t speed; // 4.12
    double factor;
};
const Factor kFactors[] = {{"0.75", 0xC00, 0.75}, {"1.0", 0x1000, 1.0}, {"1.5", 0x1800, 1.5}};

// Pitch glides between about 90 and 230 Hz; the loudness follows a 4 Hz syllable rhythm, with a
// pause of a quarter second every 2 s; a little breath noise from our 15-bit generator.
std::vector<int16_t> speechLike()
{
    std::vector<int16_t> s(kFrames);
    double phase = 0;
    uint32_t x = 1;
    for (uint32_t i = 0; i < kFrames; ++i)
    {
        const double t = static_cast<double>(i) / kRate;
        const double f0 = 150 + 55 * std::sin(2 * M_PI * 0.37 * t) + 25 * std::sin(2 * M_PI * 1.3 * t);
        phase += 2 * M_PI * f0 / kRate;
        double voiced = 0;
        for (int k = 1; k <= 12; ++k)
        {
            // A broad formant near 700 Hz over a 1/k slope.
            const double hz = k * f0;
            const double formant = 1.0 + 2.0 * std::exp(-((hz - 700) * (hz - 700)) / (2 * 300.0 * 300.0));
            voiced += formant / k * std::sin(k * phase);
        }
        const double syllable = 0.5 - 0.5 * std::cos(2 * M_PI * 4.0 * t);
        const double pause = std::fmod(t, 2.0) > 1.75 ? 0.0 : 1.0;
        x = x * 214013u + 2531011u;
        const double noise = (static_cast<double>((x >> 16) & 0x7FFF) / 16384.0 - 1.0) * 0.02;
        s[i] = static_cast<int16_t>(std::lround(4500.0 * (syllable * pause * voiced + noise)));
    }
    return s;
}

struct Data
{
    std::vector<int16_t> pcm = speechLike();
    std::vector<float> samples = std::vector<float>(pcm.begin(), pcm.end());
    std::vector<uint8_t> table = StretchTableBuild(pcm.data(), kFrames, 1, kH);
};

Data& data()
{
    static Data d;
    return d;
}

// The decoder's stand-in: the whole signal, then zeros for the last pull, then the end (-1).
struct Source
{
    SNDNODE node{};
    const float* at = nullptr;
    const float* end = nullptr;
    static int32_t process(SNDNODE* node, int32_t n, float*, float* out, int32_t)
    {
        auto* s = reinterpret_cast<Source*>(node);
        if (s->at >= s->end)
            return -1;
        for (int32_t i = 0; i < n; ++i)
            out[i] = s->at < s->end ? *s->at++ : 0.0f;
        return n;
    }
};

struct Node
{
    Source source;
    SNDSTRETCHNODE stretch;
    std::vector<float> work = std::vector<float>(kNodeWorkFloats);
    std::vector<float> out = std::vector<float>(kNodeWorkFloats);
};

// Runs the whole signal through the node; returns the frames it delivered (the last block counts
// whole), or -1 when the node could not be made.
int64_t runNode(Node& n, uint32_t speed)
{
    Data& d = data();
    n.source.node.process = Source::process;
    n.source.at = d.samples.data();
    n.source.end = d.samples.data() + d.samples.size();
    if (!SNDSTRETCH_create(&n.stretch, d.table.data(), static_cast<uint32_t>(d.table.size()), kFrames, -1))
        return -1;
    SNDSTRETCH_setspeed(&n.stretch, speed);
    n.stretch.node.in1 = &n.source.node;
    int64_t made = 0;
    for (;;)
    {
        const int32_t r = SNDSTRETCH_process(&n.stretch.node, kBlock, n.work.data(), n.out.data(), 0);
        if (r <= 0)
            break;
        made += r;
        benchmark::DoNotOptimize(n.out.data());
    }
    return made;
}

// SoundTouch over the same input: fed in pieces, everything it has taken after each, then flushed.
int64_t runPeer(soundtouch::SoundTouch& st, double factor, bool quickSeek, std::vector<float>& out)
{
    Data& d = data();
    st.clear();
    st.setSampleRate(kRate);
    st.setChannels(1);
    st.setSetting(SETTING_USE_QUICKSEEK, quickSeek ? 1 : 0);
    st.setTempo(1.0 / factor);
    int64_t made = 0;
    auto drain = [&]()
    {
        for (;;)
        {
            const uint32_t got = st.receiveSamples(out.data(), static_cast<uint32_t>(out.size()));
            if (got == 0)
                break;
            made += got;
            benchmark::DoNotOptimize(out.data());
        }
    };
    for (uint32_t at = 0; at < kFrames; at += kFeed)
    {
        st.putSamples(d.samples.data() + at, std::min(kFeed, kFrames - at));
        drain();
    }
    st.flush();
    drain();
    return made;
}

void BM_Node(benchmark::State& state)
{
    const Factor& f = kFactors[state.range(0)];
    auto n = std::make_unique<Node>();
    int64_t made = 0;
    for (auto _ : state)
        made = runNode(*n, f.speed);
    if (made < 0)
        state.SkipWithError("the stretch node was not made");
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["out_per_in"] = static_cast<double>(made) / kFrames;
    state.SetLabel(f.name);
}

void BM_SoundTouch(benchmark::State& state)
{
    const Factor& f = kFactors[state.range(0)];
    const bool quick = state.range(1) != 0;
    soundtouch::SoundTouch st;
    std::vector<float> out(8192);
    int64_t made = 0;
    for (auto _ : state)
        made = runPeer(st, f.factor, quick, out);
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.counters["out_per_in"] = static_cast<double>(made) / kFrames;
    state.SetLabel(std::string(f.name) + (quick ? " quick seek" : " default"));
}

BENCHMARK(BM_Node)->ArgName("factor")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoundTouch)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"factor", "quick"})
    ->Unit(benchmark::kMillisecond);

// Each output is about factor x the input long (the node's last block is padded; SoundTouch keeps
// a little latency), else the comparison would not be of the same work.
bool check()
{
    bool ok = true;
    auto n = std::make_unique<Node>();
    soundtouch::SoundTouch st;
    std::vector<float> out(8192);
    for (const Factor& f : kFactors)
    {
        const double want = f.factor * kFrames;
        const double ours = static_cast<double>(runNode(*n, f.speed));
        const double peer = static_cast<double>(runPeer(st, f.factor, false, out));
        std::printf("factor %s: %u input frames, node %.0f output frames, SoundTouch %.0f\n", f.name, kFrames,
                    ours, peer);
        if (std::fabs(ours - want) > 0.01 * want || std::fabs(peer - want) > 0.01 * want)
        {
            std::printf("CHECK FAILED: factor %s wants about %.0f output frames\n", f.name, want);
            ok = false;
        }
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!check())
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    auto get = [&](const std::string& name)
    {
        const auto it = reporter.cpu.find(name);
        return it == reporter.cpu.end() ? 0.0 : it->second;
    };
    std::printf(
        "\nMsamples/s of input through the stretch (60 s, 22050 Hz mono); ours / SoundTouch in time.\n"
        "Different work: the node follows a precomputed splice table, SoundTouch searches at run time.\n");
    for (int k = 0; k < 3; ++k)
    {
        const std::string arg = std::to_string(k);
        const double ours = get("BM_Node/factor:" + arg);
        const double peer = get("BM_SoundTouch/factor:" + arg + "/quick:0");
        const double quick = get("BM_SoundTouch/factor:" + arg + "/quick:1");
        if (ours <= 0 || peer <= 0)
            continue;
        // CPU ms per iteration of kFrames input samples.
        auto rate = [](double ms) { return kFrames / (ms * 1e-3) / 1e6; };
        std::printf("  factor %-4s  node %7.1f  SoundTouch %7.1f (quick seek %7.1f)\n", kFactors[k].name,
                    rate(ours), rate(peer), quick > 0 ? rate(quick) : 0.0);
        kvtbench::PrintRatio(std::string("factor ") + kFactors[k].name + " node / SoundTouch", ours / peer,
                             1.0);
        if (quick > 0)
            kvtbench::PrintRatio(std::string("factor ") + kFactors[k].name + " node / SoundTouch quick seek",
                                 ours / quick);
    }
    return 0;
}
