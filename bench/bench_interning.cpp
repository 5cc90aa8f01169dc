// The resource manager's name list and source search: interning 5,000 distinct names into an
// empty list and looking them up again; a mount's share of interning (one file name on the worker
// and one extension on the main thread per file, for 5,000 files, against a list that already
// holds the run's 5,000 other names); and 1,500 requests submitted and released against 5,000
// mounted files. Each is set against a case-folded std::unordered_map doing the same lookups.
// Last, one request mix against a small mount and a stadium-sized one, per request: a request
// should cost the same whatever the number of mounted files.
#include "support/RatioReporter.h"
#include "support/FileBenchSupport.h"
#include "Host/AsciiText.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Resource/ResourceManager.h"
#include "datawriters/PackageWriter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kNames = 5000;
constexpr int kFolders = 5;
constexpr int kPerFolder = 1000; // a package directory holds at most 32768 bytes
constexpr int kFiles = kFolders * kPerFolder;
constexpr int kRequests = 1500;

// Distinct names as the game's folders hold them: a word, a number and an extension.
std::vector<std::string> MakeNames(int count, const char* tag)
{
    static const char* const kWords[] = {"Stadium", "crowd", "Keeper", "ball", "FX_trail", "Hoop", "team"};
    static const char* const kExtensions[] = {".fsh", ".GRO", ".cli", ".SKL", ".POP", ".dat"};
    std::vector<std::string> out;
    std::uint32_t x = 1;
    for (int i = 0; i < count; ++i)
    {
        x = x * 214013u + 2531011u;
        const unsigned r = (x >> 16) & 0x7FFF;
        out.push_back(std::string(kWords[r % 7]) + tag + std::to_string(i) + kExtensions[r % 6]);
    }
    return out;
}

std::string FileName(int i)
{
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.dat", i);
    return name;
}

// The peer: a case-folded hash map from text to a node made once.
struct MapPeer
{
    std::unordered_map<std::string, NameNode*> map;
    std::vector<NameNode> nodes = std::vector<NameNode>(2 * kNames + 16);
    std::size_t used = 0;
    NameNode* Intern(const std::string& text)
    {
        auto [it, added] = map.try_emplace(AsciiLower(text), nullptr);
        if (added)
            it->second = &nodes[used++];
        return it->second;
    }
};

struct Fixture
{
    kvtbench::TempFolder root;
    kvtbench::MallocMemory heap;
    kvtbench::Arena arena;
    std::vector<std::string> names = MakeNames(kNames, "_");
    std::string error;

    Fixture()
    {
        for (int folder = 0; folder < kFolders && root.Ok(); ++folder)
        {
            PackageTreeFolder tree;
            for (int i = folder * kPerFolder; i < (folder + 1) * kPerFolder; ++i)
                tree.files.push_back(
                    {FileName(i), kvtbench::WordBytes(64, 1 + static_cast<std::uint32_t>(i))});
            std::vector<std::uint8_t> bytes;
            std::string why;
            if (!PackageWrite(tree, {}, &bytes, &why) ||
                !kvtbench::WriteFile(root.Root() + "Names" + std::to_string(folder) + ".ccd", bytes))
                error = "cannot write a package: " + why;
        }
        if (!root.Ok())
            error = "no temporary folder";
        host::FilesSetDataRoot(root.Root());
        FILESYS_init(64, 0, 64);
        ResourceManager::SetPrintHook([](const char*, const char*) {});
    }
    ~Fixture()
    {
        ResourceManager::Reset();
        FILESYS_shutdown();
    }

    // An empty manager over the emptied arena.
    void Fresh()
    {
        ResourceManager::Reset();
        arena.Clear();
        ResourceManager::SetAllocator(&arena);
    }
};

Fixture& Files()
{
    static Fixture f;
    return f;
}

void BM_InternNew(benchmark::State& state)
{
    Fixture& fx = Files();
    for (auto _ : state)
    {
        state.PauseTiming();
        fx.Fresh();
        state.ResumeTiming();
        for (const std::string& n : fx.names)
            benchmark::DoNotOptimize(ResourceManager::InternName(n.c_str()));
    }
    ResourceManager::Reset();
}

void BM_InternNewPeer(benchmark::State& state)
{
    Fixture& fx = Files();
    for (auto _ : state)
    {
        state.PauseTiming();
        MapPeer peer;
        state.ResumeTiming();
        for (const std::string& n : fx.names)
            benchmark::DoNotOptimize(peer.Intern(n));
    }
}

void BM_InternExisting(benchmark::State& state)
{
    Fixture& fx = Files();
    fx.Fresh();
    for (const std::string& n : fx.names)
        ResourceManager::InternName(n.c_str());
    for (auto _ : state)
        for (const std::string& n : fx.names)
            benchmark::DoNotOptimize(ResourceManager::InternName(n.c_str()));
    ResourceManager::Reset();
}

void BM_InternExistingPeer(benchmark::State& state)
{
    Fixture& fx = Files();
    MapPeer peer;
    for (const std::string& n : fx.names)
        peer.Intern(n);
    for (auto _ : state)
        for (const std::string& n : fx.names)
            benchmark::DoNotOptimize(peer.Intern(n));
}

// What one mount of the 5,000 files costs in interning once their names are known: the loader's
// file name and the registration's extension, per file, with the run's other names in the list
// (the extension, interned at start-up, sits behind all of them).
void BM_MountShare(benchmark::State& state)
{
    Fixture& fx = Files();
    fx.Fresh();
    ResourceManager::InternName(".dat");
    for (const std::string& n : fx.names)
        ResourceManager::InternName(n.c_str());
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(FileName(i));
    for (const std::string& f : files)
        ResourceManager::InternName(f.c_str());
    for (auto _ : state)
        for (const std::string& f : files)
        {
            benchmark::DoNotOptimize(ResourceManager::InternName(f.c_str()));
            benchmark::DoNotOptimize(ResourceManager::InternName(".dat"));
        }
    ResourceManager::Reset();
}

void BM_MountSharePeer(benchmark::State& state)
{
    Fixture& fx = Files();
    MapPeer peer;
    peer.Intern(".dat");
    for (const std::string& n : fx.names)
        peer.Intern(n);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(FileName(i));
    for (const std::string& f : files)
        peer.Intern(f);
    for (auto _ : state)
        for (const std::string& f : files)
        {
            benchmark::DoNotOptimize(peer.Intern(f));
            benchmark::DoNotOptimize(peer.Intern(".dat"));
        }
}

class CountingRequest : public ResourceRequest
{
public:
    void OnLoad(void* d, std::uint32_t s) override
    {
        data = d;
        size = s;
        ++loads;
    }
    bool OnUnload() override { return true; }
    int loads = 0;
};

// Each round submits a request for every wanted name, then releases them all; returns how many
// times a request was told its file over the rounds.
int RunRequestRounds(benchmark::State& state, const std::vector<std::string>& wanted,
                     std::vector<CountingRequest>& requests)
{
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < wanted.size(); ++i)
            ResourceManager::SubmitRequest(&requests[i], "bench", wanted[i].c_str());
        for (CountingRequest& r : requests)
        {
            ResourceManager::ReleaseFile(&r);
            r.submitted = 0;
        }
    }
    int loads = 0;
    for (const CountingRequest& r : requests)
        loads += r.loads;
    return loads;
}

// 1,500 requests for files spread over the five mounted folders, submitted then released.
void BM_Requests(benchmark::State& state)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    fx.Fresh();
    for (const std::string& n : fx.names)
        ResourceManager::InternName(n.c_str());
    FolderMount* mounts[kFolders];
    for (int folder = 0; folder < kFolders; ++folder)
        mounts[folder] =
            ResourceManager::MountFolder("bench", ("Names" + std::to_string(folder)).c_str(), &fx.heap);
    ResourceManager::WaitForLoads();
    std::vector<std::string> wanted;
    for (int i = 0; i < kRequests; ++i)
        wanted.push_back(FileName((i * 3331) % kFiles)); // 3331 is prime to 5000: all distinct
    std::vector<CountingRequest> requests(wanted.size());
    const int loads = RunRequestRounds(state, wanted, requests);
    if (loads != kRequests * static_cast<int>(state.iterations()))
        state.SkipWithError("not every request was told its file");
    for (FolderMount* m : mounts)
        ResourceManager::UnmountFolder(m);
    ResourceManager::WaitForLoads();
    ResourceManager::Reset();
}

// Mounting the five folders to idle, alone and with the 1,500 requests already waiting (each
// registered file is offered to the category's slots), to show the source search's share.
void BM_MountFiles(benchmark::State& state, bool waiting)
{
    Fixture& fx = Files();
    if (!fx.error.empty())
    {
        state.SkipWithError(fx.error.c_str());
        return;
    }
    fx.Fresh();
    for (const std::string& n : fx.names)
        ResourceManager::InternName(n.c_str());
    std::vector<CountingRequest> requests(kRequests);
    if (waiting)
        for (int i = 0; i < kRequests; ++i)
            ResourceManager::SubmitRequest(&requests[i], "bench", FileName((i * 3331) % kFiles).c_str());
    for (auto _ : state)
    {
        FolderMount* mounts[kFolders];
        for (int folder = 0; folder < kFolders; ++folder)
            mounts[folder] =
                ResourceManager::MountFolder("bench", ("Names" + std::to_string(folder)).c_str(), &fx.heap);
        ResourceManager::WaitForLoads();
        state.PauseTiming();
        for (FolderMount* m : mounts)
            ResourceManager::UnmountFolder(m);
        ResourceManager::WaitForLoads();
        state.ResumeTiming();
    }
    for (CountingRequest& r : requests)
        if (r.submitted)
            ResourceManager::ReleaseFile(&r);
    ResourceManager::Reset();
}

// One mount size for the per-request comparison: its folders, files per folder and requests.
struct MountSize
{
    const char* folder; // package name prefix
    int folders;
    int perFolder;
    int requests;
};
constexpr MountSize kSmallMount{"Small", 1, 50, 20};
constexpr MountSize kStadiumMount{"Stadium", 6, 1000, 600};

// The packages of both sizes, written once.
struct MountSizeFiles
{
    std::string error;
    MountSizeFiles()
    {
        Fixture& fx = Files();
        for (const MountSize& m : {kSmallMount, kStadiumMount})
            for (int folder = 0; folder < m.folders && fx.error.empty() && error.empty(); ++folder)
            {
                PackageTreeFolder tree;
                for (int i = folder * m.perFolder; i < (folder + 1) * m.perFolder; ++i)
                    tree.files.push_back(
                        {FileName(i), kvtbench::WordBytes(64, 7 + static_cast<std::uint32_t>(i))});
                std::vector<std::uint8_t> bytes;
                std::string why;
                if (!PackageWrite(tree, {}, &bytes, &why) ||
                    !kvtbench::WriteFile(fx.root.Root() + m.folder + std::to_string(folder) + ".ccd", bytes))
                    error = "cannot write a package: " + why;
            }
        if (!fx.error.empty())
            error = fx.error;
    }
};

// The same mix of requests whatever the mount's size: in each run of ten, seven distinct
// mounted files, one more request for the file just asked for (a second request on its slot),
// one name in capitals (the same interned name as its lower-case form) and one name no folder
// holds (it waits). Distinct files are spread over every folder.
std::vector<std::string> RequestMix(const MountSize& m)
{
    const int files = m.folders * m.perFolder;
    std::vector<std::string> out;
    int next = 0;
    for (int i = 0; i < m.requests; ++i)
    {
        switch (i % 10)
        {
            case 7:
                out.push_back(out.back());
                break;
            case 8:
            {
                out.push_back(AsciiUpper(FileName((next++ * 7919) % files)));
                break;
            }
            case 9:
                out.push_back("missing" + std::to_string(i) + ".dat");
                break;
            default:
                out.push_back(FileName((next++ * 7919) % files)); // 7919 is prime to both sizes
        }
    }
    return out;
}

// The mount's requests submitted then released, on a manager holding only this mount (and the
// names it interned), so a large mount has no head start from a shared list.
void BM_RequestsPerMount(benchmark::State& state, MountSize m)
{
    Fixture& fx = Files();
    static MountSizeFiles packages;
    if (!packages.error.empty())
    {
        state.SkipWithError(packages.error.c_str());
        return;
    }
    fx.Fresh();
    std::vector<FolderMount*> mounts;
    for (int folder = 0; folder < m.folders; ++folder)
        mounts.push_back(
            ResourceManager::MountFolder("bench", (m.folder + std::to_string(folder)).c_str(), &fx.heap));
    ResourceManager::WaitForLoads();
    const std::vector<std::string> wanted = RequestMix(m);
    std::vector<CountingRequest> requests(wanted.size());
    // Every request but the missing names is told its file each round.
    const int loads = RunRequestRounds(state, wanted, requests);
    const int told = m.requests - m.requests / 10;
    if (loads != told * static_cast<int>(state.iterations()))
        state.SkipWithError("not every request for a mounted file was told it");
    state.counters["requests"] = m.requests;
    for (FolderMount* mount : mounts)
        ResourceManager::UnmountFolder(mount);
    ResourceManager::WaitForLoads();
    ResourceManager::Reset();
}

// The same mix on a case-folded std::unordered_map of the mount's files and one of the slots, for
// the share of the difference that any table's memory traffic brings.
void BM_RequestsPerMountPeer(benchmark::State& state, MountSize m)
{
    std::unordered_map<std::string, int> files;
    for (int i = 0; i < m.folders * m.perFolder; ++i)
        files.emplace(AsciiLower(FileName(i)), i);
    const std::vector<std::string> wanted = RequestMix(m);
    std::unordered_map<std::string, std::vector<std::size_t>> slots;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < wanted.size(); ++i)
        {
            const std::string key = AsciiLower(wanted[i]);
            benchmark::DoNotOptimize(files.find(key));
            slots[key].push_back(i);
        }
        for (const std::string& w : wanted)
            slots.erase(AsciiLower(w));
    }
}

void BM_RequestsPeer(benchmark::State& state)
{
    std::unordered_map<std::string, int> files;
    for (int i = 0; i < kFiles; ++i)
        files.emplace(AsciiLower(FileName(i)), i);
    std::vector<std::string> wanted;
    for (int i = 0; i < kRequests; ++i)
        wanted.push_back(FileName((i * 3331) % kFiles));
    std::unordered_map<std::string, std::vector<int>> slots;
    for (auto _ : state)
    {
        for (int i = 0; i < kRequests; ++i)
        {
            const std::string key = AsciiLower(wanted[i]);
            benchmark::DoNotOptimize(files.find(key));
            slots[key].push_back(i);
        }
        for (int i = 0; i < kRequests; ++i)
            slots.erase(AsciiLower(wanted[i]));
    }
}

BENCHMARK(BM_InternNew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternNewPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternExisting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InternExistingPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountShare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MountSharePeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Requests)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RequestsPeer)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RequestsPerMount, Small, kSmallMount)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RequestsPerMount, Stadium, kStadiumMount)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RequestsPerMountPeer, Small, kSmallMount)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RequestsPerMountPeer, Stadium, kStadiumMount)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_MountFiles, Alone, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_MountFiles, RequestsWaiting, true)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintRatios(kvtbench::RealTimeReporter& r)
{
    const struct
    {
        const char* name;
        const char* what;
    } kRows[] = {{"BM_InternNew", "5,000 new names"},
                 {"BM_InternExisting", "5,000 known names"},
                 {"BM_MountShare", "interning of a 5,000-file mount"},
                 {"BM_Requests", "1,500 requests against 5,000 files"}};
    for (const auto& row : kRows)
    {
        const std::string ours = row.name, peer = std::string(row.name) + "Peer";
        if (r.Has(ours) && r.Has(peer))
        {
            std::printf("%s: ours %.3f ms, unordered_map %.3f ms\n", row.what, 1e3 * r.seconds[ours],
                        1e3 * r.seconds[peer]);
            kvtbench::PrintRatio(std::string(row.what) + " ours/peer", r.seconds[ours] / r.seconds[peer]);
        }
    }
    const std::string small = "BM_RequestsPerMount/Small", stadium = "BM_RequestsPerMount/Stadium";
    if (r.Has(small) && r.Has(stadium))
    {
        const double perSmall = r.seconds[small] / kSmallMount.requests,
                     perStadium = r.seconds[stadium] / kStadiumMount.requests;
        std::printf(
            "per request: small mount (%d files, %d requests) %.1f ns, stadium-sized mount (%d files, "
            "%d requests) %.1f ns\n",
            kSmallMount.folders * kSmallMount.perFolder, kSmallMount.requests, 1e9 * perSmall,
            kStadiumMount.folders * kStadiumMount.perFolder, kStadiumMount.requests, 1e9 * perStadium);
        kvtbench::PrintRatio("stadium / small per request", perStadium / perSmall, 1.2);
        const std::string peerSmall = "BM_RequestsPerMountPeer/Small",
                          peerStadium = "BM_RequestsPerMountPeer/Stadium";
        if (r.Has(peerSmall) && r.Has(peerStadium))
            kvtbench::PrintRatio("stadium / small per request, unordered_map doing the same",
                                 (r.seconds[peerStadium] / kStadiumMount.requests) /
                                     (r.seconds[peerSmall] / kSmallMount.requests));
    }
    const std::string alone = "BM_MountFiles/Alone/real_time",
                      waiting = "BM_MountFiles/RequestsWaiting/real_time";
    if (r.Has(alone) && r.Has(waiting))
        std::printf("mount of 5,000 files to idle: %.2f ms alone, %.2f ms with 1,500 requests waiting\n",
                    1e3 * r.seconds[alone], 1e3 * r.seconds[waiting]);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RealTimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
