// Key decode and animation-set loading. Workload: 40 tracks of 31 keys (every second frame of
// 0..60; NoCompress3 61 keys, one per frame), evaluated by EvaluateKeyTrackGroup in mode 1 at
// 1,024 times in [0, 60) from the project's generator. Each codec is checked against a plain
// decoder before timing. After the table: ours ÷ peer per track for each codec against the plain
// decoder and against Cal3D's CalCoreTrack::getState, CEDHAT_3.2 ÷ CEDHAT_3, IMemory calls per
// evaluation, and set loading against Cal3D's CalLoader on the same animations.
#include "support/RatioReporter.h"

#include "Common/Random.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimStreamView.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "GameUpdate/Animation/AnimSys/Code/KeyTrackGroup.h"
#include "Memory/IMemory.h"
#include "Memory/MallocMemory.h"
#include "datawriters/AnimSetWriter.h"

#include <cal3d/cal3d.h>
#include <cal3d/corekeyframe.h>
#include <cal3d/coretrack.h>

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

constexpr int kTracks = 40;
// One benchmark iteration runs all times over all tracks, 1,024 * 40 = 40,960 track samples.
// PrintRatios divides by the same product.
constexpr int kTimes = 1024;
constexpr std::uint32_t kLast = 60;

CountingMallocMemory g_memory;

struct Codec
{
    const char* name;
    std::uint32_t id;
    bool frames16;
};

// The position in this table is the codec's identity elsewhere: it indexes g_work and plainMarks,
// is the argument of BM_KeyTrackGroup, and PrintRatios names rows 2 and 3 directly. A new or moved
// row needs all of these changed, with the loops that run to 5.
const Codec kCodecs[] = {
    {"NoCompress3", kAnimCodecNoCompress3, false},
    {"NoCompressFrameSafe3", kAnimCodecNoCompressFrameSafe3, false},
    {"CEDHAT_3", kAnimCodecCEDHAT3, false},
    {"CEDHAT_3.2", kAnimCodecCEDHAT32, false},
    {"Streamed3", kAnimCodecStreamed3, false},
};

float KeyValue(int track, std::uint32_t frame, int c)
{
    // Rounding leaves whole numbers from -1000 to 1000, so Check can compare the CEDHAT codecs
    // with these values at unit scale. Track and component are summed, so component 1 of track 3
    // has the same curve as component 0 of track 4.
    return std::round(1000.0f * std::sin(0.1f * static_cast<float>(frame) + static_cast<float>(track + c)));
}

// The keys of the workload: every second frame, or every frame for NoCompress3.
std::vector<AnimKeyDesc> Keys(int track, bool everyFrame)
{
    std::vector<AnimKeyDesc> keys;
    // Both step sizes land on frame 60, so the last key sits on the animation's last frame and
    // every sampled time has a key on each side.
    for (std::uint32_t f = 0; f <= kLast; f += everyFrame ? 1 : 2)
    {
        AnimKeyDesc k;
        k.frame = f;
        for (int c = 0; c < 3; ++c)
            k.value[c] = KeyValue(track, f, c);
        keys.push_back(k);
    }
    return keys;
}

// Owns everything one codec's runs need. The view holds raw pointers into offsets and records, so
// those vectors must not be resized or the object copied once Build has filled the view.
struct Workload
{
    std::vector<std::uint8_t> file;
    CFAnimSet* set = nullptr;
    std::vector<float> times;
    // Indexed by node number; the workload writes nodes 0 to 39, well inside the 256 entries.
    std::vector<Vec3> out = std::vector<Vec3>(256);
    // The stream view of Streamed3: three records with one key per slot.
    std::vector<std::uint16_t> offsets;
    std::vector<std::uint8_t> records[3];
    AnimStreamView view;
};

Workload* g_work[5] = {};

std::vector<float> Times()
{
    // Seeding on each call gives the same 1,024 times to every codec and every peer, so their
    // ratios compare equal work.
    Random_Seed(1);
    std::vector<float> t;
    // Dividing by kRandomMax + 1 scales a draw to the range from 0 up to 60; a draw of half that
    // divisor becomes frame 30.
    for (int i = 0; i < kTimes; ++i)
        t.push_back(static_cast<float>(Random_Next()) * 60.0f / (kRandomMax + 1));
    return t;
}

// Makes a set with one animation and one group of 40 tracks, writes it to bytes and loads it back,
// so the codec runs on data that went through the real loader. The caller owns the result and must
// destroy its set before deleting it.
Workload* Build(const Codec& c)
{
    auto* w = new Workload;
    AnimSetDesc desc;
    AnimDesc a;
    a.name = c.name;
    a.lastFrame = kLast;
    a.groups[0].codec = c.id;
    a.groups[0].frames16 = c.frames16;
    for (int t = 0; t < kTracks; ++t)
    {
        AnimTrackDesc track;
        track.node = static_cast<std::uint32_t>(t);
        // A streamed track carries no keys of its own, only a slot numbered from 1 and the frame
        // count 61. Its values come from the view filled below.
        if (c.id == kAnimCodecStreamed3)
        {
            track.slot = static_cast<std::uint16_t>(t + 1);
            track.frameCount = kLast + 1;
        }
        else
            track.keys = Keys(t, c.id == kAnimCodecNoCompress3);
        a.groups[0].tracks.push_back(track);
    }
    desc.anims.push_back(a);
    // No error text is requested here; main tests the loaded set for null before Check uses it.
    AnimSetWrite(desc, &w->file, nullptr);
    w->set = CFAnimSet::LoadFromBytes(w->file, c.name);
    w->times = Times();
    // Track t's key starts at byte 12 * t of a record, so slot t + 1 belongs to entry t of this
    // table. The records below must use the same layout.
    for (int t = 0; t < kTracks; ++t)
        w->offsets.push_back(static_cast<std::uint16_t>(12 * t));
    for (int r = 0; r < 3; ++r)
    {
        w->records[r].resize(12 * kTracks);
        for (int t = 0; t < kTracks; ++t)
            for (int k = 0; k < 3; ++k)
            {
                // Record r holds the values of frame r. Component 2 of track 3 goes to byte 12 * 3
                // + 4 * 2 = 44.
                const float v = KeyValue(t, static_cast<std::uint32_t>(r), k);
                std::memcpy(w->records[r].data() + 12 * t + 4 * k, &v, 4);
            }
    }
    w->view.keyOffsets = w->offsets.data();
    w->view.tableCount = kTracks;
    // The window starts at frame 0 and has three records, so it covers frames 0 to 2 only; Check
    // clamps its reference to match.
    w->view.windowFirst = 0;
    w->view.recordSize = static_cast<std::uint16_t>(12 * kTracks);
    for (int r = 0; r < 3; ++r)
        w->view.window[r] = w->records[r].data();
    return w;
}

// The plain decoder: upper_bound over float key times, then a lerp of three floats.
struct PlainTrack
{
    // Must be in ascending order for the binary search in PlainDecode; Keys produces them that
    // way.
    std::vector<float> times;
    std::vector<float> values; // three per key
};

std::vector<PlainTrack> PlainTracks(bool everyFrame, float scale)
{
    std::vector<PlainTrack> tracks(kTracks);
    for (int t = 0; t < kTracks; ++t)
        for (const AnimKeyDesc& k : Keys(t, everyFrame))
        {
            tracks[t].times.push_back(static_cast<float>(k.frame));
            for (float v : k.value)
                tracks[t].values.push_back(v * scale);
        }
    return tracks;
}

// Needs a track with at least one key. On 31 keys, time 17.5 finds frame 18 at k = 9, with frame
// 16 before it, so u = 1.5 / 2 = 0.75 and the result is a quarter of key 8 plus three quarters of
// key 9.
void PlainDecode(const PlainTrack& t, float time, float out[3])
{
    const auto it = std::upper_bound(t.times.begin(), t.times.end(), time);
    // At or after the last key there is nothing to blend towards, so the last value is held.
    if (it == t.times.end())
    {
        std::copy(t.values.end() - 3, t.values.end(), out);
        return;
    }
    const std::size_t k = static_cast<std::size_t>(it - t.times.begin());
    // Before the first key the first value is held; this also keeps k - 1 below from wrapping.
    if (k == 0)
    {
        std::copy(t.values.begin(), t.values.begin() + 3, out);
        return;
    }
    const float u = (time - t.times[k - 1]) / (t.times[k] - t.times[k - 1]);
    for (int c = 0; c < 3; ++c)
        out[c] = t.values[3 * (k - 1) + c] * (1.0f - u) + t.values[3 * k + c] * u;
}

// Our decode against the plain one at every time (Streamed3 against its window).
bool Check(const Codec& c, Workload& w)
{
    const CFModelAnim& a = *w.set->GetModelAnim(0);
    const bool ints = c.id == kAnimCodecCEDHAT3 || c.id == kAnimCodecCEDHAT32;
    const std::vector<PlainTrack> plain = PlainTracks(c.id == kAnimCodecNoCompress3, 1.0f);
    AnimSys_SetCurrentStream(&w.view);
    // The CEDHAT codecs are checked with this record instead of the set's own, so that their
    // output compares directly with the unscaled KeyValue. The other codecs use quant[0].
    QuantisationRecord q{0, 1.0f};
    bool ok = true;
    for (float time : w.times)
    {
        AnimSys_ClearNodeWritten();
        EvaluateKeyTrackGroup(ints ? q : a.quant[0], a.groups[0], w.out, {}, time, a.lastFrame, kBlendReplace,
                              {}, nullptr);
        // The first bad track ends the comparison for all later times too, since ok stays false.
        // Up to three lines are printed for it, one per component.
        for (int t = 0; t < kTracks && ok; ++t)
        {
            float want[3];
            if (c.id == kAnimCodecStreamed3)
            {
                const int i = static_cast<int>(time);
                const float u = time - static_cast<float>(i);
                // Frames past the window hold record 2. Time 1.25 blends frames 1 and 2 by 0.75
                // and 0.25; at time 17.5 both indices clamp to 2, so the result is frame 2's
                // value.
                for (int k = 0; k < 3; ++k)
                    want[k] = KeyValue(t, static_cast<std::uint32_t>(std::min(i, 2)), k) * (1.0f - u) +
                              KeyValue(t, static_cast<std::uint32_t>(std::min(i + 1, 2)), k) * u;
            }
            else
                PlainDecode(plain[t], time, want);
            const float got[3] = {w.out[t].x, w.out[t].y, w.out[t].z};
            // The tolerance grows with the value: 0.001 around zero and 1.0 for a reference of
            // 999.
            for (int k = 0; k < 3; ++k)
                if (std::fabs(got[k] - want[k]) > 1e-3f * (1.0f + std::fabs(want[k])))
                {
                    std::fprintf(stderr, "bench_animdecode: %s track %d at %g: %g, reference %g\n", c.name, t,
                                 time, got[k], want[k]);
                    ok = false;
                }
        }
    }
    // The view belongs to the workload, so the global stream pointer is cleared before returning.
    // Each codec sets its own view again.
    AnimSys_SetCurrentStream(nullptr);
    return ok;
}

void BM_KeyTrackGroup(benchmark::State& state)
{
    const Codec& c = kCodecs[state.range(0)];
    Workload& w = *g_work[state.range(0)];
    const CFModelAnim& a = *w.set->GetModelAnim(0);
    AnimSys_SetCurrentStream(&w.view);
    for (auto _ : state)
        for (float time : w.times)
        {
            // Cleared before each evaluation, as in Check, so the timed calls start from the same
            // state as the checked ones.
            AnimSys_ClearNodeWritten();
            EvaluateKeyTrackGroup(a.quant[0], a.groups[0], w.out, {}, time, a.lastFrame, kBlendReplace, {},
                                  nullptr);
            benchmark::DoNotOptimize(w.out.data());
        }
    AnimSys_SetCurrentStream(nullptr);
    state.SetItemsProcessed(state.iterations() * kTimes * kTracks);
    state.SetLabel(c.name);
}

void BM_PlainDecoder(benchmark::State& state)
{
    // Argument 1 gives 61 keys per track, the peer of NoCompress3; argument 0 gives the 31 keys
    // that the other codecs are compared with.
    const std::vector<PlainTrack> tracks = PlainTracks(state.range(0) != 0, 1.0f);
    const std::vector<float> times = Times();
    float out[kTracks][3];
    for (auto _ : state)
        for (float time : times)
        {
            for (int t = 0; t < kTracks; ++t)
                PlainDecode(tracks[t], time, out[t]);
            benchmark::DoNotOptimize(out);
        }
    state.SetItemsProcessed(state.iterations() * kTimes * kTracks);
}

// Cal3D: 40 tracks of 31 keyframes; one getState samples translation and rotation.
void BM_Cal3dTrack(benchmark::State& state)
{
    std::vector<CalCoreTrack*> tracks;
    for (int t = 0; t < kTracks; ++t)
    {
        auto* track = new CalCoreTrack();
        track->create();
        track->setCoreBoneId(t);
        for (const AnimKeyDesc& k : Keys(t, false))
        {
            auto* key = new CalCoreKeyframe();
            key->create();
            // Cal3D gets its times in seconds at 30 frames a second, so frame 60 is 2.0. The
            // sample times below are divided by the same 30.
            key->setTime(static_cast<float>(k.frame) / 30.0f);
            key->setTranslation(CalVector(k.value[0], k.value[1], k.value[2]));
            // Sine and cosine of one angle make a unit quaternion about z, and it changes from key
            // to key, so getState has real rotations to interpolate.
            key->setRotation(
                CalQuaternion(0.0f, 0.0f, std::sin(k.value[0] * 1e-3f), std::cos(k.value[0] * 1e-3f)));
            track->addCoreKeyframe(key);
        }
        tracks.push_back(track);
    }
    const std::vector<float> times = Times();
    CalVector translation;
    CalQuaternion rotation;
    for (auto _ : state)
        for (float time : times)
            for (CalCoreTrack* track : tracks)
            {
                track->getState(time / 30.0f, translation, rotation);
                benchmark::DoNotOptimize(translation);
                benchmark::DoNotOptimize(rotation);
            }
    state.SetItemsProcessed(state.iterations() * kTimes * kTracks);
    for (CalCoreTrack* track : tracks)
    {
        // In Cal3D, destroy frees the keyframes added to the track; delete then frees the track
        // itself.
        track->destroy();
        delete track;
    }
}

// The set of BM_FasLoad: 104 animations × 30 nodes × 3 groups of 31..61 frames.
constexpr int kLoadAnims = 104;
constexpr int kLoadNodes = 30;

std::uint32_t LoadLast(int anim)
{
    // Lengths cycle through last frames 30 to 60: animation 30 ends at 60 and animation 31 starts
    // again at 30.
    return 30 + static_cast<std::uint32_t>(anim % 31);
}

std::vector<std::uint8_t> LoadSetFile()
{
    AnimSetDesc desc;
    desc.name = "Load";
    for (int n = 0; n < kLoadNodes; ++n)
        desc.nodes.push_back("Node" + std::to_string(n));
    for (int i = 0; i < kLoadAnims; ++i)
    {
        AnimDesc a;
        a.name = "Anim" + std::to_string(i);
        a.lastFrame = LoadLast(i);
        const std::uint32_t codecs[3] = {kAnimCodecCEDHAT32, kAnimCodecNoCompressFrameSafe3,
                                         kAnimCodecCEDHAT3};
        for (int g = 0; g < 3; ++g)
        {
            a.groups[g].codec = codecs[g];
            for (int n = 0; n < kLoadNodes; ++n)
            {
                AnimTrackDesc t;
                t.node = static_cast<std::uint32_t>(n);
                // With an odd last frame the keys stop one frame early: for 31 the last key is at
                // frame 30. BM_Cal3dLoad steps the same way, so both sides hold the same key
                // frames.
                for (std::uint32_t f = 0; f <= a.lastFrame; f += 2)
                    t.keys.push_back({f, {KeyValue(n, f, 0), KeyValue(n, f, 1), KeyValue(n, f, 2)}});
                a.groups[g].tracks.push_back(t);
            }
        }
        desc.anims.push_back(a);
    }
    std::vector<std::uint8_t> file;
    AnimSetWrite(desc, &file, nullptr);
    return file;
}

void BM_FasLoad(benchmark::State& state)
{
    const std::vector<std::uint8_t> file = LoadSetFile();
    for (auto _ : state)
    {
        CFAnimSet* set = CFAnimSet::LoadFromBytes(file, "Load.FAs");
        benchmark::DoNotOptimize(set);
        // Destroying the set is part of the timed work. The Cal3D loop likewise frees each
        // animation when its pointer goes out of scope.
        CFAnimSet::Destroy(set);
    }
}

// The same animations as Cal3D files in memory (written by CalSaver, read back as bytes).
void BM_Cal3dLoad(benchmark::State& state)
{
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_animdecode_caf";
    std::filesystem::create_directories(dir);
    std::vector<std::vector<char>> buffers;
    for (int i = 0; i < kLoadAnims; ++i)
    {
        auto* anim = new CalCoreAnimation();
        anim->setName("Anim" + std::to_string(i));
        anim->setDuration(static_cast<float>(LoadLast(i)) / 30.0f);
        for (int n = 0; n < kLoadNodes; ++n)
        {
            auto* track = new CalCoreTrack();
            track->create();
            track->setCoreBoneId(n);
            for (std::uint32_t f = 0; f <= LoadLast(i); f += 2)
            {
                auto* key = new CalCoreKeyframe();
                key->create();
                key->setTime(static_cast<float>(f) / 30.0f);
                key->setTranslation(CalVector(KeyValue(n, f, 0), KeyValue(n, f, 1), KeyValue(n, f, 2)));
                key->setRotation(CalQuaternion(0.0f, 0.0f, 0.0f, 1.0f));
                track->addCoreKeyframe(key);
            }
            anim->addCoreTrack(track);
        }
        const std::string path = (dir / ("a" + std::to_string(i) + ".caf")).string();
        CalSaver::saveCoreAnimation(path, anim);
        // The counted pointer takes over the animation and releases it, with its tracks, at the
        // end of each pass.
        CalCoreAnimationPtr keep(anim);
        std::ifstream in(path, std::ios::binary);
        buffers.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The files can go before timing, because the loop below parses the bytes in buffers and does
    // no disk reads.
    std::filesystem::remove_all(dir);
    // One iteration loads all 104 animations, to match the single set that BM_FasLoad loads per
    // iteration.
    for (auto _ : state)
        for (std::vector<char>& b : buffers)
        {
            // The cast to void* selects the overload that parses a memory buffer rather than the
            // one that takes a file name.
            CalCoreAnimationPtr a = CalLoader::loadCoreAnimation(static_cast<void*>(b.data()));
            benchmark::DoNotOptimize(a.get());
        }
}

// The arguments 0 to 4 become name suffixes such as BM_KeyTrackGroup/3, which PrintRatios looks
// up; renaming a benchmark here would make its ratios vanish without an error.
BENCHMARK(BM_KeyTrackGroup)->DenseRange(0, 4)->Name("BM_KeyTrackGroup");
BENCHMARK(BM_PlainDecoder)->Arg(0)->Arg(1);
BENCHMARK(BM_Cal3dTrack);
BENCHMARK(BM_FasLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cal3dLoad)->Unit(benchmark::kMicrosecond);

void PrintRatios(const kvtbench::RatioReporter& r)
{
    // Returns -1 for a benchmark that did not run, for example under a filter, so the tests below
    // can skip its lines.
    auto cpu = [&r](const std::string& name)
    {
        const auto it = r.cpu.find(name);
        return it == r.cpu.end() ? -1.0 : it->second;
    };
    const double plainEvery = cpu("BM_PlainDecoder/1");
    const double plain = cpu("BM_PlainDecoder/0");
    const double cal3d = cpu("BM_Cal3dTrack");
    // Streamed3 has no mark against the plain decoder: its keys come from the stream's window.
    const double plainMarks[] = {1.0, 3.0, 3.0, 1.5, 0.0};
    for (int i = 0; i < 5; ++i)
    {
        const double ours = cpu("BM_KeyTrackGroup/" + std::to_string(i));
        const double peer = i == 0 ? plainEvery : plain;
        if (ours < 0 || peer <= 0 || cal3d <= 0)
            continue;
        // An iteration covers 40,960 track samples, so 409,600 ns would print as 10 ns per track.
        const double perTrack = ours / (kTimes * kTracks);
        const std::string name = kCodecs[i].name;
        std::printf("%s: %.2f ns per track\n", name.c_str(), perTrack);
        kvtbench::PrintRatio(name + " ours/plain", ours / peer, plainMarks[i] > 0 ? plainMarks[i] : NAN);
        kvtbench::PrintRatio(name + " ours/Cal3D", ours / cal3d, 0.5);
    }
    const double c32 = cpu("BM_KeyTrackGroup/3");
    const double c3 = cpu("BM_KeyTrackGroup/2");
    if (c32 > 0 && c3 > 0)
        kvtbench::PrintRatio("CEDHAT_3.2/CEDHAT_3", c32 / c3, 1.0);
    const double load = cpu("BM_FasLoad");
    const double calLoad = cpu("BM_Cal3dLoad");
    if (load > 0 && calLoad > 0)
    {
        std::printf("set load: ours %.1f us, Cal3D %.1f us\n", load, calLoad);
        kvtbench::PrintRatio("set load ours/Cal3D", load / calLoad, 0.25);
    }
}

} // namespace

int main(int argc, char** argv)
{
    AnimSys_SetPrintHook([](const char* text) { std::fputs(text, stderr); });
    if (!AnimSys_Init(&g_memory, 0))
        return 1;
    bool ok = true;
    for (int i = 0; i < 5; ++i)
    {
        g_work[i] = Build(kCodecs[i]);
        // The order matters: a null set stops the expression before Check dereferences it. After
        // one failure the remaining codecs are still built but not checked.
        ok = ok && g_work[i]->set && Check(kCodecs[i], *g_work[i]);
    }
    if (!ok)
    {
        std::fprintf(stderr, "bench_animdecode: a codec differs from the reference decoder\n");
        return 1;
    }
    // Allocator calls of evaluation itself.
    const std::uint64_t before = g_memory.calls;
    for (int i = 0; i < 5; ++i)
    {
        const CFModelAnim& a = *g_work[i]->set->GetModelAnim(0);
        AnimSys_ClearNodeWritten();
        EvaluateKeyTrackGroup(a.quant[0], a.groups[0], g_work[i]->out, {}, 17.5f, a.lastFrame, kBlendReplace,
                              {}, nullptr);
    }
    const std::uint64_t evalCalls = g_memory.calls - before;

    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    kvtbench::PrintRatio("IMemory calls per evaluation", static_cast<double>(evalCalls / 5), 0);
    benchmark::Shutdown();
    for (Workload* w : g_work)
    {
        // The sets are destroyed before AnimSys_Shutdown, while the system that loaded them is
        // still up.
        CFAnimSet::Destroy(w->set);
        delete w;
    }
    AnimSys_Shutdown();
    return 0;
}
