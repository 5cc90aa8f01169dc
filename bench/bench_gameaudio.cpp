// GameAudio::Update with the whole tree started on the default data set's game audio (maps,
// commentary, music): 20 cues playing and fading, the match track playing, one frame every 40 ms
// of game time (so the desk recomputes every second frame) over a scripted match: a goal every
// 10 s, possession every second, the render records every frame, the commentary speaking. After
// the table: the update against 1% of a 40 ms frame, the desk's recomputation against a plain loop
// over the same channel records, the commentary's handling of one event (through the router, every
// handler of the tree) against a plain table walk of the same masks, and the library allocations
// per frame over a scripted minute.
#include "Audio/AudioTrace.h"
#include "Audio/Commentary.h"
#include "Audio/CrowdAudio.h"
#include "Audio/GameAudio.h"
#include "Audio/MixingDesk.h"
#include "Audio/SoundCue.h"
#include "AudioDev/Library/Shared/DDLayer/AudioBody.h"
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Modules/Vesk/VeskModule.h"
#include "CLI/CLIRegistry.h"
#include "datawriters/AudioDataSet.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/AudioEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "Host/Files.h"
#include "Host/Null/NullSound.h"
#include "Host/SoundClock.h"
#include "LowLevel/File.h"
#include "Memory/HeapManager.h"
#include "Resource/ResourceManager.h"
#include "SoundEngine/Snd_local.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kExtraCues = 18; // with the crowds' 22: 40 cue channels

// Cues of the benchmark's own, playing and fading back and forth in category "SFX".
class BenchSounds final : public SoundObject
{
public:
    SoundCue cues[kExtraCues];
    std::vector<std::string> names;
    void Start() override
    {
        for (int i = 0; i < kExtraCues; ++i)
            names.push_back("BenchCue" + std::to_string(i));
        for (int i = 0; i < kExtraCues; ++i)
        {
            cues[i].Create(names[i].c_str(), "SFX");
            cues[i].AttachTo(GameAudio::Instance().MapSlots().Slot(7));
        }
    }
    void Update() override
    {
        for (SoundCue& c : cues)
        {
            c.Update({});
            if (c.Fader().current == c.Fader().target)
                c.FadeTo(c.Fader().target > 0.5f ? 0.2f : 1.0f, 400);
        }
    }
};
// Made after the game audio's objects, so it goes before them at exit.
BenchSounds& Sounds()
{
    static BenchSounds sounds;
    return sounds;
}

host::ScriptedSoundClock g_clock{host::ScriptedSoundClock::Mode::Stepped};
host::NullSound g_device{g_clock};
std::uint64_t g_time = 0;
std::uint64_t g_frame = 0;
const EventActor g_riders[2] = {{0, 0}, {1, 1}};
std::int32_t g_scores[2] = {};
FlyerRenderStateEvent g_flyers;

// One frame of the scripted match: the tick and the bridge time, the render records, possession
// every second (25 frames), a goal every 10 s (250 frames).
void Tick()
{
    g_time += 40;
    ++g_frame;
    GameTickEvent tick;
    tick.current = g_time;
    Router::Raise(tick);
    Router::Raise(BridgeTimeEvent{g_time});
    g_flyers.records[0].velocity.x = 0.01f * static_cast<float>(g_frame % 5);
    Router::Raise(g_flyers);
    if (g_frame % 25 == 0)
        Router::Raise(PossessionEvent{&g_riders[g_frame / 25 % 2], 1, 1, 0});
    if (g_frame % 250 == 0)
    {
        const int team = static_cast<int>(g_frame / 250 % 2);
        g_scores[team] += 10;
        Router::Raise(GoalEvent{team, g_scores[0], g_scores[1], 0, nullptr, 0, 0});
    }
}

void Pump()
{
    if (TbAudioBody* body = GameAudio::Instance().Body())
    {
        UpdateCommand update;
        body->Execute(&update);
    }
}

bool Bring(const std::string& dir)
{
    std::string error;
    if (!AudioDataSetWriteGame(dir, {"Dunmarsh", "England"}, &error))
        return false;
    if (!HeapManager::Get().Init())
        return false;
    SND_resetconfig_fortest();
    SND_sethost(&g_device, &g_clock);
    SNDOUT_usethread(false);
    host::FilesSetDataRoot(dir + "/");
    FILESYS_init(64, 0, 64);
    IMemory* system = HeapManager::GetHeap(HEAP_SYSTEM);
    Router::SetAllocator(system);
    CLIRegistry::Get().SetAllocator(system);
    ResourceManager::Reset();
    ResourceManager::SetAllocator(system);
    ResourceManager::SetWaitPump(&Pump);
    Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<BridgeTimeEvent, LatchedEventChannel8>();
    Router::RegisterEventType<BarStateEvent>();
    Router::RegisterEventType<GoalEvent>();
    Router::RegisterEventType<PossessionEvent>();
    Router::RegisterEventType<MatchStartEvent>();
    Router::RegisterEventType<KickOffPlayerEvent>();
    Router::RegisterEventType<FlyerRenderStateEvent>();
    GameAudio& audio = GameAudio::Instance();
    char program[] = "bench";
    char* argv[] = {program};
    audio.Init(1, argv);
    audio.Start();
    IMemory* heap = HeapManager::GetHeap(HEAP_AUDIO);
    ResourceManager::MountFolder("audio", "audio\\cats", heap);
    ResourceManager::MountFolder("audio", "audio\\Stadium\\Bren_Sum", heap);
    ResourceManager::MountFolder("team1", "audio\\Teams\\Dunmarsh", heap);
    ResourceManager::MountFolder("team2", "audio\\Teams\\England", heap);
    ResourceManager::MountFolder("audio", "root\\audio\\cli", heap);
    ResourceManager::MountFolder("Speech", "audio\\Speech", heap);
    ResourceManager::MountFolder("GameSpchEvt", "audio\\SpchCmn\\Game", heap);
    ResourceManager::MountFolder("MCSpeech1", "audio\\Speech\\Voice\\MC1", heap);
    ResourceManager::MountFolder("CCSpeech1", "audio\\Speech\\Voice\\CC1", heap);
    ResourceManager::MountFolder("music", "audio\\music\\Intl", heap);
    ResourceManager::WaitForLoads();
    Router::Raise(MatchStartEvent{0});
    Router::Raise(KickOffPlayerEvent{0});
    g_flyers.records[0].valid = 1;
    audio.Root().Attach(&Sounds());
    Sounds().Start();
    // Twenty cues playing: the crowd's loops and the cheer, and the benchmark's own.
    Router::Raise(BarStateEvent{1, 0});
    for (int i = 0; i < 16; ++i)
        Sounds().cues[i].PlayAt(1.0f, 1 + static_cast<std::uint32_t>(i % 3));
    return audio.Body() != nullptr && CommentarySystem::Get().RegisteredHeaders() > 0;
}

void BM_GameAudioUpdate(benchmark::State& state)
{
    GameAudio& audio = GameAudio::Instance();
    for (auto _ : state)
    {
        state.PauseTiming();
        Tick();
        state.ResumeTiming();
        audio.Update();
    }
}
BENCHMARK(BM_GameAudioUpdate)->Unit(benchmark::kNanosecond);

void BM_DeskRecompute(benchmark::State& state)
{
    MixingDesk& desk = MixingDesk::Get();
    std::uint32_t t = desk.Clock();
    for (auto _ : state)
    {
        t += 51;
        desk.Recompute(t);
        benchmark::DoNotOptimize(desk.Channels()->mixed);
    }
}
BENCHMARK(BM_DeskRecompute)->Unit(benchmark::kNanosecond);

// The same records as flat arrays: fader, mute, parent index and modifier values.
struct Flat
{
    std::vector<float> gain, mixed;
    std::vector<std::uint8_t> muted;
    std::vector<int> parent;
    std::vector<int> firstModifier, modifierCount;
    std::vector<const float*> modifiers;
};

Flat Flatten()
{
    Flat f;
    std::vector<const MixerChannel*> list;
    for (const MixerChannel* c = MixingDesk::Get().Channels(); c; c = c->next)
        list.push_back(c);
    for (const MixerChannel* c : list)
    {
        f.gain.push_back(c->gain);
        f.muted.push_back(c->muted);
        f.mixed.push_back(1.0f);
        int parent = -1;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i] == c->parent)
                parent = static_cast<int>(i);
        f.parent.push_back(parent);
        f.firstModifier.push_back(static_cast<int>(f.modifiers.size()));
        int n = 0;
        for (const AudioListNode* m = c->modifiers; m; m = m->next, ++n)
            f.modifiers.push_back(&static_cast<const AudioRamp*>(m->value)->current);
        f.modifierCount.push_back(n);
    }
    return f;
}

void BM_PlainProducts(benchmark::State& state)
{
    Flat f = Flatten();
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < f.gain.size(); ++i)
        {
            float m = f.muted[i] ? 0.0f : f.gain[i];
            if (f.parent[i] >= 0)
                m = f.mixed[static_cast<std::size_t>(f.parent[i])] * m;
            float product = 1.0f;
            for (int k = 0; k < f.modifierCount[i]; ++k)
                product *= *f.modifiers[static_cast<std::size_t>(f.firstModifier[i] + k)];
            f.mixed[i] = f.modifierCount[i] ? m * product : m;
        }
        benchmark::DoNotOptimize(f.mixed.data());
    }
}
BENCHMARK(BM_PlainProducts)->Unit(benchmark::kNanosecond);

// One possession event through the router: the commentary's masks and its request, and the other
// handlers of the tree that hear it.
void BM_CommentaryEvent(benchmark::State& state)
{
    std::uint32_t i = 0;
    for (auto _ : state)
        Router::Raise(PossessionEvent{&g_riders[++i & 1], 0, 1, 0});
}
BENCHMARK(BM_CommentaryEvent)->Unit(benchmark::kNanosecond);

// The same masks by a plain walk of their tables: side code, team bit, position bit and mood.
void BM_PlainMasks(benchmark::State& state)
{
    static const std::uint32_t kTeamBits[14] = {0,    1,    4,     2,     8,     0x10,  0x20,
                                                0x40, 0x80, 0x100, 0x200, 0x400, 0x800, 0x1000};
    static const std::uint32_t kPositions[4][3] = {{0x40, 0, 0}, {1, 2, 4}, {8, 0x10, 0}, {0x20, 0, 0}};
    std::uint32_t i = 0, sum = 0;
    for (auto _ : state)
    {
        const std::uint32_t side = ++i & 1;
        sum += (side ? 1u : 2u) + kTeamBits[(i >> 1) % 14] + kPositions[1][i % 3] + ((i & 4) ? 8u : 4u);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainMasks)->Unit(benchmark::kNanosecond);

} // namespace

int main(int argc, char** argv)
{
    TbDebug::SetOutputHook([](const char*) {});
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_gameaudio";
    std::filesystem::remove_all(dir);
    if (!Bring(dir.string()))
    {
        std::fprintf(stderr, "bench_gameaudio: the game audio did not come up on the data set\n");
        return 1;
    }
    // Allocations per frame after a warm-up.
    for (int i = 0; i < 100; ++i)
    {
        Tick();
        GameAudio::Instance().Update();
    }
    // A scripted minute.
    constexpr int kFrames = 1500;
    const std::uint32_t before = GetAudioMemoryCounters().allocs;
    for (int i = 0; i < kFrames; ++i)
    {
        Tick();
        GameAudio::Instance().Update();
    }
    const std::uint32_t allocations = GetAudioMemoryCounters().allocs - before;

    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double update = reporter.cpu["BM_GameAudioUpdate"];
    const double desk = reporter.cpu["BM_DeskRecompute"], plain = reporter.cpu["BM_PlainProducts"];
    const double event = reporter.cpu["BM_CommentaryEvent"], masks = reporter.cpu["BM_PlainMasks"];
    std::printf("\n");
    kvtbench::PrintRatio("GameAudio::Update (whole tree, commentary streaming) / 1% of a 40 ms frame",
                         update / 400000.0, 1.5);
    kvtbench::PrintRatio("MixingDesk recomputation / plain loop over the same records",
                         plain > 0 ? desk / plain : 0.0, 3.0);
    kvtbench::PrintRatio("commentary event handling per event / plain table walk of the same masks",
                         masks > 0 ? event / masks : 0.0, 3.0);
    kvtbench::PrintRatio("library allocations per frame over a scripted minute",
                         allocations / static_cast<double>(kFrames), 0.0);
    benchmark::Shutdown();
    GameAudio::Instance().Stop();
    GameAudio::Instance().Shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}
