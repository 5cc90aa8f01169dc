// The cut-scene manager's tick and the script parser.
//   BM_CutsceneTick: CSMgr::Update with five playing scripted cut-scenes on the in-game controller,
//     each filmed by five cameras, after their loads; every IMemory call in the timed loop counted.
//   BM_ParseScript: CutsceneScript::ParseSections over the data set's largest script, against
//   BM_IstringstreamTokens: a plain std::istringstream tokenizer over the same text.
#include "CLI/CLIRegistry.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/CutSceneMgr/CSMgr.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Resource/ResourceManager.h"
#include "datawriters/CutsceneScriptWriter.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{

// Writes cut-scene scripts to a temporary data root, brings five instances to the playing state
// and then times the manager's update; the parser and its peer work on a script held in memory.
// SetUp does all the loading before the timed loops. main tears everything down even when SetUp
// fails, and returns 0 only if the scenes started and the timed updates made no heap calls.
constexpr int kInstances = 5;
// Given only to the cut-scene manager; the router, registry and resource manager use g_names,
// whose calls are not counted.
CountingMallocMemory g_heap;
MallocMemory g_names;
std::uint64_t g_tickAllocations = 0;
std::string g_largest;

CutsceneScriptLayout BenchScript(const std::string& name)
{
    CutsceneScriptLayout layout;
    layout.cutscene.name = name;
    // The tick benchmark never restarts a scene, so the duration has to outlast the whole timing.
    layout.cutscene.Set("DURATION_SECS", "100000")
        .Set("IS_INTERUPTABLE", "1")
        .Set("EVENT_FRAME_OFFSET", "0 0 20");
    for (int c = 0; c < 5; ++c)
    {
        const std::string cam = "Cam" + std::to_string(c);
        layout.AddCharacter(cam, "eCAMERA")
            .Set("REPOSITION_OFFSET", "1 2 3")
            .Set("REORIENT_ANGLES", "10 20 0");
        // The role refers to its character by name, so both strings come from cam: Cam0Role points
        // to Cam0.
        layout.AddRole(cam + "Role", cam).Set("ANIM_MODE", "eRANDOM");
    }
    return layout;
}

bool SetUp(const std::filesystem::path& root)
{
    for (int i = 0; i < kInstances; ++i)
    {
        const std::string name = "Bench" + std::to_string(i);
        std::filesystem::create_directories(root / "root" / "CS" / name);
        // The temporary stream closes at the end of the statement, so the script is on disk before
        // anything loads it.
        std::ofstream(root / "root" / "CS" / name / (name + ".txt"), std::ios::binary)
            << WriteCutsceneScript(BenchScript(name));
    }
    g_largest = WriteCutsceneScript(BenchScript("Largest"));
    host::FilesSetDataRoot(root.string() + "/");
    if (!FILESYS_init(64, 0, 64))
        return false;
    ResourceManager::SetAllocator(&g_names);
    Router::SetAllocator(&g_names);
    CLIRegistry::Get().SetAllocator(&g_names);
    RegisterMatchEventTypes();
    Router::RegisterEventType<FadeEvent>();
    CSMgr& mgr = GetCutSceneManager();
    mgr.Init(&g_heap);
    mgr.Subscribe();
    for (int i = 0; i < kInstances; ++i)
    {
        const std::string name = "Bench" + std::to_string(i);
        // A negative index means that no instance was created.
        const std::int32_t at =
            CS2::CreateInstanceGeneral(&GetInGameController(), name.c_str(), -1, 0, false);
        if (at < 0)
            return false;
        mgr.Slot(at)->StateFlags() |= kCSReleased | kCSStarted;
    }
    // Each round lets the manager ask for loads and then waits for them, so the next update finds
    // them finished.
    for (int t = 0; t < 50; ++t)
    {
        mgr.Update();
        ResourceManager::WaitForLoads();
    }
    // Checks slots 0 to 4 directly, which relies on a fresh manager filling them in order.
    for (int i = 0; i < kInstances; ++i)
        if (!mgr.Slot(i) || !mgr.Slot(i)->Has(kCSPlaying))
            return false;
    return true;
}

void BM_CutsceneTick(benchmark::State& state)
{
    CSMgr& mgr = GetCutSceneManager();
    const std::uint64_t before = g_heap.calls;
    for (auto _ : state)
        mgr.Update();
    g_tickAllocations += g_heap.calls - before;
}
BENCHMARK(BM_CutsceneTick);

void BM_ParseScript(benchmark::State& state)
{
    MallocMemory memory;
    // Built once outside the loop, so only parsing is timed, and deleted while the memory it uses
    // still exists.
    CutsceneScript* script = new CutsceneScript(&memory);
    for (auto _ : state)
    {
        script->ParseSections(g_largest.data(), static_cast<std::uint32_t>(g_largest.size()), nullptr);
        benchmark::DoNotOptimize(script->roleCount);
    }
    delete script;
}
BENCHMARK(BM_ParseScript);

// The peer: the same text split into lines and blank- and comma-separated tokens.
void BM_IstringstreamTokens(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::istringstream in(g_largest);
        std::string line;
        std::size_t tokens = 0;
        while (std::getline(in, line))
        {
            // Commas and carriage returns become blanks, so "1,2\r" counts as two tokens.
            for (char& c : line)
                if (c == ',' || c == '\r')
                    c = ' ';
            std::istringstream words(line);
            std::string word;
            while (words >> word)
                ++tokens;
        }
        benchmark::DoNotOptimize(tokens);
    }
}
BENCHMARK(BM_IstringstreamTokens);

} // namespace

int main(int argc, char** argv)
{
    // The process id keeps runs at the same time out of each other's files.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bench_cutscene." + std::to_string(::getpid()));
    const bool ready = SetUp(root);
    if (!ready)
        std::fprintf(stderr, "bench_cutscene: the five cut-scenes did not start\n");
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    if (ready)
        benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The order matters: pending loads must finish before the file system shuts down and the
    // scripts are deleted.
    GetCutSceneManager().Restart();
    ResourceManager::WaitForLoads();
    FILESYS_shutdown();
    std::filesystem::remove_all(root);
    const double tick = reporter.cpu["BM_CutsceneTick"];
    const double parse = reporter.cpu["BM_ParseScript"];
    const double peer = reporter.cpu["BM_IstringstreamTokens"];
    std::printf("cutscene_tick_ns=%.1f parse_ns=%.1f istringstream_ns=%.1f\n", tick, parse, peer);
    kvtbench::PrintRatio("allocations in cutscene ticks", double(g_tickAllocations), 0);
    // The goal of 0.002 allows about 83 us per tick.
    kvtbench::PrintRatio("cutscene_tick/tick_budget", tick / 41667000.0, 0.002);
    kvtbench::PrintRatio("parse/istringstream", peer > 0 ? parse / peer : 0.0, 2);
    return ready && g_tickAllocations == 0 ? 0 : 1;
}
