// The place-holder list's per-frame update: 256 audible positional place holders and 4 listeners
// that move every frame, 64 of them voiced, on the null sound device. Measured: the ranking pass
// alone, and the whole update with the 64 voices' changes. The peer is a straightforward selection:
// each key from the nearest listener by std::sqrt, std::partial_sort of the 256 keys for the top 64,
// then the same 64 UpdateVoice calls. Before timing, both must pick the same 64 place holders, and
// the frames must allocate nothing. Prints ours / peer in time.
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbSoundManager.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskStream.h"
#include "support/RatioReporter.h"
#include "datawriters/AudioDataSet.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "SoundEngine/Snd_local.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace
{

// Builds one audio world of 256 place holders, checks that two ways of picking the 64 to voice
// agree, then times both. The functions share one World: set-up fills it, MoveListeners advances
// its frame and listeners, and the ranking and voice passes read the result. PeerRank leaves its
// ranking in g_peer, so it has to run before PeerVoices. The peer starts no voices of its own but
// updates the ones the list under test already holds. A failed set-up, selection check or
// allocation check ends the run with 1 before any timing.
constexpr uint32_t kMemory = 0x5E7000;
constexpr int kSounds = 256;
constexpr int kVoiced = 64;
constexpr int kListeners = 4;

struct World
{
    // The device is constructed from the clock, so the clock must be declared first; it is then
    // also destroyed last.
    host::ScriptedSoundClock clock{host::ScriptedSoundClock::Mode::Stepped};
    host::NullSound device{clock};
    // The 16 spare bytes leave room to move the start up to a 16-byte boundary and still have
    // kMemory bytes behind it.
    std::vector<uint8_t> block = std::vector<uint8_t>(kMemory + 16);
    TbAudioBody* body = nullptr;
    std::vector<uint32_t> handles;
    std::vector<CAudioPlaceHolder*> ph;
    TbVector3 listeners[kListeners];
    uint32_t frame = 0;
    std::string folder;
};

// The world is built at the first call and lives until exit, so the block lent to the body is
// still there when main releases the body.
World& W()
{
    static World w;
    return w;
}

const TbVector3 kCorners[kListeners] = {{0, 0, 0}, {400, 0, 0}, {0, 0, 400}, {400, 0, 400}};

// The listeners sway by up to one unit, so the nearest 64 stay the nearest 64.
void MoveListeners()
{
    World& w = W();
    ++w.frame;
    const TbVector3 front{0, 0, 1}, top{0, 1, 0}, still{};
    for (int i = 0; i < kListeners; ++i)
    {
        // Each frame moves a listener a tenth of a radian along a circle of radius 1 around its
        // corner; adding i keeps the four out of step.
        const float a = static_cast<float>(w.frame) * 0.1f + static_cast<float>(i);
        w.listeners[i] = {kCorners[i].x + std::sin(a), kCorners[i].y, kCorners[i].z + std::cos(a)};
        w.body->SetListener(static_cast<uint32_t>(i), kListeners, &w.listeners[i], &front, &top, &still);
    }
}

bool SetUpWorld()
{
    World& w = W();
    TbDebug::SetOutputHook([](const char*) {});
    TbDebug::SetReportHook([](const char*, int, const char*) {});
    SNDOUT_sethost(&w.device);
    SNDOUT_setclock(&w.clock);
    SNDOUT_usethread(false);
    w.folder = (std::filesystem::temp_directory_path() / "kvt-bench-placeholders").string();
    std::string error;
    if (!AudioDataSetWrite(w.folder, &error))
        return false;
    host::FilesSetDataRoot(w.folder + "/");
    if (!FILESYS_init(64, 0, 64))
        return false;
    // Rounds the start up to a multiple of 16. An address ending in 8 moves by 8; one already
    // aligned gives 16, which the outer mask turns into 0.
    uint8_t* base = w.block.data() + ((16 - (reinterpret_cast<uintptr_t>(w.block.data()) & 15)) & 15);
    AudioBodyConfig config;
    config.memorySize = kMemory;
    config.memory = base;
    if (!CreateAudioBody("Audio\\", &w.body, &config))
        return false;
    SetSoundDataSuffixCommand suffix("");
    w.body->Execute(&suffix);
    uint32_t crowd = 0;
    if (!w.body->RegisterCategory("Banks\\", "crowd", &crowd))
        return false;
    // Updates run until the load queue is empty; the bound of 200 keeps a load that never finishes
    // from hanging the benchmark.
    for (int i = 0; i < 200 && TbLoadQueueCount() > 0; ++i)
    {
        UpdateCommand update;
        w.body->Execute(&update);
    }
    MoveListeners();
    // 16 near each listener (within 10 units), the rest 100 units or more from every one.
    uint32_t x = 7;
    // The top 24 bits divided by 2^24 give a value from 0 up to but not including 1, exact in a
    // float. The fixed seed, and the left-to-right evaluation of braced lists, give the same
    // layout on every run.
    auto next = [&x]
    {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < kSounds; ++i)
    {
        TbVector3 at;
        if (i < kVoiced)
        {
            // Offsets of at most 10, 5 and 10 put these within 15 units of their corner, while the
            // others are at least 141 units from every corner. A sway of 1 unit cannot close that
            // gap, so the choice does not hang on rounding or ties.
            const TbVector3& c = kCorners[i % kListeners];
            at = {c.x + 2 + 8 * next(), 5 * next(), c.z + 2 + 8 * next()};
        }
        else
        {
            at = {100 + 200 * next(), 50 * next(), 100 + 200 * next()};
        }
        const PlayRequest request(crowd, 7, at);
        const uint32_t h = w.body->Play(0, &request);
        CAudioPlaceHolder* p = w.body->PlaceHolderList()->Find(h);
        if (p == nullptr)
            return false;
        p->SetAudibleDistance(2000); // every one audible
        w.handles.push_back(h);
        w.ph.push_back(p);
    }
    UpdateCommand update;
    w.body->Execute(&update);
    return w.body->PlaceHolderList()->ActiveVoices() == kVoiced;
}

// The peer's ranking: keys by std::sqrt from the nearest listener, std::partial_sort for the top 64.
struct PeerEntry
{
    // Priority fills the high 16 bits and the inverted distance the low 16, so a higher priority
    // wins outright and the nearer one wins among equals. A distance of 12.4 rounds to 12 and
    // gives 0xFFF3; the clamp to 65534 keeps the low half at 1 or more.
    uint32_t key;
    int index;
};
PeerEntry g_peer[kSounds];
// Voice changes while timing: none are expected once the 64 hold their voices.
long g_voiceChanges = 0;

void PeerRank()
{
    World& w = W();
    for (int i = 0; i < kSounds; ++i)
    {
        const TbVector3& p = w.ph[static_cast<size_t>(i)]->Position();
        float best = INFINITY;
        for (const TbVector3& l : w.listeners)
        {
            const float dx = p.x - l.x, dy = p.y - l.y, dz = p.z - l.z;
            // The nearest listener is found on squared distances, which order the same way, so
            // each place holder needs only one square root.
            best = std::min(best, dx * dx + dy * dy + dz * dz);
        }
        const float d = std::min(std::sqrt(best), 65534.0f);
        const uint32_t low = 0xFFFF - static_cast<uint32_t>(std::lround(d));
        g_peer[i] = {(w.ph[static_cast<size_t>(i)]->SoundPriority() << 16) | low, i};
    }
    // Only the first 64 entries end up sorted, highest key first; the order of the rest is
    // unspecified.
    std::partial_sort(g_peer, g_peer + kVoiced, g_peer + kSounds,
                      [](const PeerEntry& a, const PeerEntry& b) { return a.key > b.key; });
}

// Sends the parameters of the 64 entries PeerRank put first, under one lock for the whole batch.
// Each voice handle comes from the place holder, so the list must have voiced these same 64
// beforehand.
void PeerVoices()
{
    World& w = W();
    TbAudioModule* module = w.body->SoundManager()->GetModule();
    SND_lock();
    for (int i = 0; i < kVoiced; ++i)
    {
        CAudioPlaceHolder* p = w.ph[static_cast<size_t>(g_peer[i].index)];
        TbVoiceParams r;
        // Both factors count in hundredths: a volume of 80 with a scale of 50 gives 0.4.
        r.volume = static_cast<float>(p->Volume()) * static_cast<float>(p->VolumeScale()) / 10000.0f;
        r.valid = TbVoiceValid::kVolume | TbVoiceValid::kRange | TbVoiceValid::kPosition;
        r.minDistance = 0.1f * p->AudibleDistance();
        r.maxDistance = p->AudibleDistance();
        r.position = p->Position();
        module->UpdateVoice(p->Voice(), nullptr, r);
    }
    SND_unlock();
}

bool SameSelection()
{
    World& w = W();
    // The listeners move once, before both rankings, so that both judge the same positions.
    MoveListeners();
    UpdateCommand update;
    w.body->Execute(&update);
    PeerRank();
    // Comparing sets ignores the order within the 64, which equal keys could change.
    std::set<const CAudioPlaceHolder*> ours, peer;
    const AudioPlaceHlderLst& list = *w.body->PlaceHolderList();
    for (int i = 0; i < list.Audible() && i < kVoiced; ++i)
        ours.insert(list.Ranked(i));
    for (int i = 0; i < kVoiced; ++i)
        peer.insert(w.ph[static_cast<size_t>(g_peer[i].index)]);
    int voiced = 0;
    for (const CAudioPlaceHolder* p : ours)
        voiced += p->Voice() != 0;
    return list.Audible() == kVoiced && ours == peer && voiced == kVoiced;
}

void BM_OurRanking(benchmark::State& state)
{
    AudioPlaceHlderLst& list = *W().body->PlaceHolderList();
    for (auto _ : state)
    {
        // The move is timed here and in the other three benchmarks, so it adds the same work to
        // both sides and draws the ratio slightly towards 1.
        MoveListeners();
        list.Rank(TbNow());
        benchmark::DoNotOptimize(list.LowestKey());
    }
}
BENCHMARK(BM_OurRanking)->Unit(benchmark::kMicrosecond);

void BM_PeerRanking(benchmark::State& state)
{
    for (auto _ : state)
    {
        MoveListeners();
        PeerRank();
        benchmark::DoNotOptimize(g_peer[kVoiced - 1].key);
    }
}
BENCHMARK(BM_PeerRanking)->Unit(benchmark::kMicrosecond);

void BM_OurUpdate(benchmark::State& state)
{
    AudioPlaceHlderLst& list = *W().body->PlaceHolderList();
    for (auto _ : state)
    {
        MoveListeners();
        // Calls the list directly instead of executing an UpdateCommand on the body, so only the
        // list's own work is timed.
        list.Update();
        benchmark::DoNotOptimize(list.ActiveVoices());
    }
}
BENCHMARK(BM_OurUpdate)->Unit(benchmark::kMicrosecond);

void BM_PeerUpdate(benchmark::State& state)
{
    for (auto _ : state)
    {
        MoveListeners();
        PeerRank();
        PeerVoices();
    }
}
BENCHMARK(BM_PeerUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Installed before set-up, so the counter also runs during set-up and the checks; it is
    // cleared just before the benchmarks.
    TbSetPlaceHolderObservers([](const CAudioPlaceHolder&) { ++g_voiceChanges; }, nullptr);
    if (!SetUpWorld())
    {
        std::fprintf(stderr, "bench_placeholders: the body or its 256 place holders could not be set up\n");
        return 1;
    }
    if (!SameSelection())
    {
        std::fprintf(stderr, "bench_placeholders: the list and the peer voice different place holders\n");
        return 1;
    }
    // Read after set-up and the selection check, so that only the 1,000 frames below can change
    // the count.
    const uint32_t allocs = GetAudioMemoryCounters().allocs;
    for (int i = 0; i < 1000; ++i)
    {
        MoveListeners();
        W().body->PlaceHolderList()->Update();
    }
    if (GetAudioMemoryCounters().allocs != allocs || W().body->PlaceHolderList()->ActiveVoices() != kVoiced)
    {
        std::fprintf(stderr, "bench_placeholders: a frame allocated or lost a voice\n");
        return 1;
    }
    g_voiceChanges = 0;
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rankOurs = reporter.cpu["BM_OurRanking"], rankPeer = reporter.cpu["BM_PeerRanking"];
    const double ours = reporter.cpu["BM_OurUpdate"], peer = reporter.cpu["BM_PeerUpdate"];
    // A voice change only prints a warning, and a missed ratio does not alter the exit code
    // either.
    if (g_voiceChanges != 0)
        std::printf("\nwarning: %ld voice changes while timing\n", g_voiceChanges);
    std::printf("\n");
    // A peer time of zero reports a ratio of 0 instead of dividing by it.
    kvtbench::PrintRatio("ranking of 256 place holders, 4 listeners",
                         rankPeer > 0 ? rankOurs / rankPeer : 0.0, 1.5);
    kvtbench::PrintRatio("whole update with 64 voices", peer > 0 ? ours / peer : 0.0, 1.2);
    kvtbench::PrintRatio("whole update with 64 voices in us a frame", ours, 100);
    benchmark::Shutdown();
    // The body goes first, while the audio memory and the file system it was created on are still
    // up.
    W().body->Release();
    AudioMemoryShutdown();
    FILESYS_shutdown();
    // With an error code passed in, a folder that cannot be removed does not throw at the end of a
    // finished run.
    std::error_code ec;
    std::filesystem::remove_all(W().folder, ec);
    return 0;
}
