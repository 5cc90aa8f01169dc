// The string manager on its hot paths, each against a peer:
//   (a) GetString + ReleaseString of every id of a 6,000-string index in 20 resident groups of 300,
//       no inserts, against std::unordered_map<u32, u16string_view>::find per id;
//   (b) acquire and release of a string with four inserts (u32, u32, time, s32) and flag bit 2,
//       against snprintf of the same text widened to UTF-16;
//   (c) SetLanguage back and forth with the 20 groups resident (no peer: milliseconds per switch).
// The files are written by the string writers into a temporary folder and mounted loose.
#include "support/RatioReporter.h"

#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Memory/MallocMemory.h"
#include "Resource/ResourceManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/ScriptSpace.h"
#include "VELT/String/CVELT_StringManager.h"
#include "datawriters/StringSource.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Source makes 20 × 300 = 6,000 plain strings from these two; the Clock group comes on top, which
// is why main prints kGroups + 1 resident groups.
constexpr int kGroups = 20;
constexpr int kPerGroup = 300;
constexpr std::uint32_t kEnglish = 1, kFrench = 2;
// Must equal the id spelled out in Source's Clock group: Write uses it to keep that string out of
// g_ids, and Expanded and BM_ExpandInserts acquire it.
constexpr std::uint32_t kClock = 0xC10C;

MallocMemory g_malloc;

// Serves three folders by index and ignores requests for higher ones. A slot in mounts is null
// exactly while its folder is not mounted through this class, and both load and unload rely on
// that.
class Loadsets final : public ResourceService
{
public:
    void Submit(ResourceRequest*, const char*, const char*) override {}
    void Release(ResourceRequest*) override {}
    void LoadLoadset(std::uint32_t index) override
    {
        // The row is the loadset index: 0 holds the string index, 1 English, 2 French. Rows 1 and
        // 2 match the last arguments of main's AddLanguage calls, so the two must be changed
        // together.
        static const char* const kFolders[3][2] = {{"Languages", "Language"},
                                                   {"EnglishStrings", "Language/English"},
                                                   {"FrenchStrings", "Language/French"}};
        // Loading a mounted index again does nothing; a second mount would overwrite the pointer
        // and leave the first with no way to unmount it.
        if (index < 3 && !mounts[index])
            mounts[index] = ResourceManager::MountFolder(kFolders[index][0], kFolders[index][1], &g_malloc);
    }
    void UnloadLoadset(std::uint32_t index) override
    {
        if (index < 3 && mounts[index])
            ResourceManager::UnmountFolder(mounts[index]);
        // Clearing the slot makes a repeated unload harmless and lets the folder be mounted again.
        if (index < 3)
            mounts[index] = nullptr;
    }
    void WaitForLoads() override { ResourceManager::WaitForLoads(); }
    std::uint32_t IndexOfKey(std::uint32_t) override { return 0; }
    void SetStadiumFolders(const char*) override {}
    void SetTeamFolders(int, const char*) override {}
    const char* EntryFolder(std::uint32_t, int) override { return nullptr; }
    bool FileExists(const char*) override { return false; }
    FolderMount* mounts[3] = {};
};

Loadsets g_loadsets;
std::unique_ptr<ScriptSpace> g_space = std::make_unique<ScriptSpace>();
std::vector<std::uint8_t> g_pool(158720);
std::vector<std::uint8_t> g_dataPool(71680);
std::vector<std::uint32_t> g_ids;
// Runs parallel to g_ids. The views in g_map point into these strings, so the vector must not
// grow, shrink or be edited once main has filled the map.
std::vector<std::u16string> g_texts;
std::vector<std::uint32_t> g_groups;
std::unordered_map<std::uint32_t, std::u16string_view> g_map;

// Builds the source text in memory. Group 3, string 7 becomes S3_7 with English "Text 3.7" and
// French "FText 3.7", so each plain French text is one unit longer than its English one.
std::string Source()
{
    std::string s = "language English\nlanguage French\n";
    for (int g = 0; g < kGroups; ++g)
    {
        s += "group G" + std::to_string(g) + "\n";
        for (int i = 0; i < kPerGroup; ++i)
        {
            const std::string text = "Text " + std::to_string(g) + "." + std::to_string(i);
            s += "string S" + std::to_string(g) + "_" + std::to_string(i) + "\n  English \"" + text +
                 "\"\n  French \"F" + text + "\"\n";
        }
    }
    s += "group Clock\nstring 0xC10C redo\n  English \"Round {0x100} of {0x101}: {0x102} left, score "
         "{0x103}\"\n"
         "  French \"Tour {0x100} sur {0x101}\"\n";
    return s;
}

bool Write(const fs::path& root)
{
    StringSourceDesc desc;
    int line = 0;
    std::string message;
    if (!StringSourceParse(Source(), &desc, &line, &message))
        return false;
    for (const StringBuildFile& f : StringSourceBuild(desc, true))
    {
        fs::create_directories((root / f.path).parent_path());
        std::ofstream(root / f.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.bytes.data()),
                   static_cast<std::streamsize>(f.bytes.size()));
    }
    for (const StringSourceGroup& g : desc.groups)
    {
        g_groups.push_back(g.id);
        // The Clock string is left out because its stored text still holds insert marks and could
        // not match the expanded one. Its group id is already in g_groups, so main loads it all
        // the same.
        for (const StringSourceString& s : g.strings)
            if (s.id != kClock)
            {
                g_ids.push_back(s.id);
                g_texts.push_back(s.texts[0]->units);
            }
    }
    return true;
}

// Adds up text lengths so that main can compare the total with RunMap's. Under French the total
// would be 6,000 higher, one unit per id, so the check needs English to be selected.
std::uint64_t RunManager()
{
    CVELT_StringManager& m = CVELT_StringManager::Get();
    std::uint64_t sum = 0;
    for (std::uint32_t id : g_ids)
    {
        std::uint32_t slot = 0;
        m.GetString(id, 0, &slot);
        // The length is read before the release, while the slot is still held.
        sum += m.Text(slot).size();
        m.ReleaseString(slot);
    }
    return sum;
}

std::uint64_t RunMap()
{
    std::uint64_t sum = 0;
    for (std::uint32_t id : g_ids)
    {
        const auto it = g_map.find(id);
        sum += it == g_map.end() ? 0 : it->second.size();
    }
    return sum;
}

void BM_GetRelease(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunManager());
    // One iteration is a whole pass over g_ids, so the item count is passes times ids.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g_ids.size()));
}
BENCHMARK(BM_GetRelease);

void BM_MapFind(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunMap());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(g_ids.size()));
}
BENCHMARK(BM_MapFind);

// Copies the text out before releasing the slot, so the result does not depend on what becomes of
// the slot afterwards.
std::u16string Expanded()
{
    CVELT_StringManager& m = CVELT_StringManager::Get();
    std::uint32_t slot = 0;
    m.AcquireString(kClock, &slot);
    std::u16string text(m.Text(slot));
    m.ReleaseString(slot);
    return text;
}

// Has to follow the English Clock text character for character, or main's check fails. With main's
// values, 83.45 seconds gives m = 1 and r = 23.45, then 23 and tenth 4, all cut off rather than
// rounded: "Round 3 of 12: 1:23.4 left, score -42".
std::u16string Printed()
{
    const DataStore& ds = DataStore::Get();
    char text[128];
    float seconds = 0;
    const std::uint32_t bits = ds.ReadU32(0x102, 0);
    // The store hands the time back as raw 32-bit float bits, so they are copied, not converted.
    std::memcpy(&seconds, &bits, 4);
    const int m = static_cast<int>(seconds / 60.0f);
    const float r = seconds - 60.0f * static_cast<float>(m);
    const int n = std::snprintf(text, sizeof text, "Round %u of %u: %d:%02d.%01d left, score %d",
                                ds.ReadU32(0x100, 0), ds.ReadU32(0x101, 0), m, static_cast<int>(r),
                                static_cast<int>((r - static_cast<float>(static_cast<int>(r))) * 10.0f),
                                static_cast<std::int32_t>(ds.ReadU32(0x103, 0)));
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<unsigned char>(text[i]);
    return out;
}

// Shared by both expansion benchmarks, so their times per iteration can be divided directly. A
// reading of 10 ms means 100 ns per expansion.
constexpr int kExpansions = 100000;

void BM_ExpandInserts(benchmark::State& state)
{
    CVELT_StringManager& m = CVELT_StringManager::Get();
    for (auto _ : state)
        for (int i = 0; i < kExpansions; ++i)
        {
            std::uint32_t slot = 0;
            m.AcquireString(kClock, &slot);
            benchmark::DoNotOptimize(m.Text(slot).data());
            m.ReleaseString(slot);
        }
}
BENCHMARK(BM_ExpandInserts)->Unit(benchmark::kMillisecond);

void BM_Snprintf(benchmark::State& state)
{
    for (auto _ : state)
        for (int i = 0; i < kExpansions; ++i)
            benchmark::DoNotOptimize(Printed());
}
BENCHMARK(BM_Snprintf)->Unit(benchmark::kMillisecond);

void BM_LanguageSwitch(benchmark::State& state)
{
    CVELT_StringManager& m = CVELT_StringManager::Get();
    bool french = false;
    for (auto _ : state)
    {
        // Flipping before the call makes the first iteration leave English, so each timed call is
        // a real change of language.
        french = !french;
        m.SetLanguage(french ? kFrench : kEnglish);
    }
    // After an odd number of iterations French is still selected. Going back to English, outside
    // the timed loop, gives the next run of this function the same start.
    m.SetLanguage(kEnglish);
}
BENCHMARK(BM_LanguageSwitch)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    const fs::path root = fs::temp_directory_path() / ("kvt-bench-strings-" + std::to_string(::getpid()));
    // Write returns false only when parsing fails, before it creates a folder, so this early
    // return leaves nothing to remove.
    if (!Write(root))
    {
        std::fprintf(stderr, "bench_strings: the source did not build\n");
        return 1;
    }
    host::FilesSetDataRoot(root.string() + "/");
    FILESYS_init(64, 0, 64);
    ResourceManager::Reset();
    ResourceManager::SetAllocator(&g_malloc);
    DataStore& ds = DataStore::Get();
    ds.Open(g_dataPool.data(), static_cast<std::uint32_t>(g_dataPool.size()), *g_space);
    // The type codes follow the inserts: 8 for the time in 0x102, 6 for the signed score in 0x103,
    // 2 for the two unsigned counts.
    for (std::uint32_t id : {0x100u, 0x101u, 0x102u, 0x103u})
        ds.AddField(id, id == 0x102 ? 8 : id == 0x103 ? 6 : 2, 1, 4);
    ds.SetU32(0x100, 3, 0);
    ds.SetU32(0x101, 12, 0);
    const float seconds = 83.45f;
    std::uint32_t bits = 0;
    std::memcpy(&bits, &seconds, 4);
    ds.SetU32(0x102, bits, 0);
    ds.SetU32(0x103, static_cast<std::uint32_t>(-42), 0);

    CVELT_StringManager& m = CVELT_StringManager::Get();
    m.Open(g_pool.data(), static_cast<std::uint32_t>(g_pool.size()), &g_malloc, *g_space);
    m.SetResources(&g_loadsets);
    m.RegisterDefaultInserts();
    m.LoadIndex("Languages", "INDEX.SDX");
    // The index folder is mounted and its load waited for before languages are added and groups
    // loaded.
    g_loadsets.LoadLoadset(0);
    g_loadsets.WaitForLoads();
    m.AddLanguage(kEnglish, "English", 1);
    m.AddLanguage(kFrench, "French", 2);
    m.SetLanguage(kEnglish);
    for (std::uint32_t g : g_groups)
        m.LoadGroup(g);
    // The views are taken only now, after Write has finished growing g_texts.
    for (std::size_t i = 0; i < g_ids.size(); ++i)
        g_map.emplace(g_ids[i], g_texts[i]);

    int status = 0;
    // Two empty passes would agree as well, so a total of 0 also counts as a failure. A failed
    // check skips the timing but still goes through the teardown below.
    if (!m.HasIndex() || RunManager() != RunMap() || RunManager() == 0)
    {
        std::fprintf(stderr, "bench_strings: the manager and the map disagree\n");
        status = 1;
    }
    else if (Expanded() != Printed())
    {
        std::fprintf(stderr, "bench_strings: the expansion and snprintf disagree\n");
        status = 1;
    }
    if (status == 0)
    {
        benchmark::Initialize(&argc, argv);
        kvtbench::RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // The guard gives 0 instead of dividing by zero when the peer has no time, for instance
        // when a filter in argv leaves it out.
        const double a =
            reporter.cpu["BM_MapFind"] > 0 ? reporter.cpu["BM_GetRelease"] / reporter.cpu["BM_MapFind"] : 0;
        const double b = reporter.cpu["BM_Snprintf"] > 0
                             ? reporter.cpu["BM_ExpandInserts"] / reporter.cpu["BM_Snprintf"]
                             : 0;
        // BM_GetRelease reports in the default nanoseconds for a whole pass: 120,000 ns over 6,000
        // ids would be 20 ns a pair.
        const double ns = reporter.cpu["BM_GetRelease"] / static_cast<double>(g_ids.size());
        std::printf("\n%zu ids (%.1f ns a pair), %d expansions, %d groups resident\n", g_ids.size(), ns,
                    kExpansions, kGroups + 1);
        kvtbench::PrintRatio("GetString + ReleaseString / unordered_map find", a, 3.0);
        kvtbench::PrintRatio("expansion of 4 inserts / snprintf widened", b, 3.0);
        const double ms = reporter.real["BM_LanguageSwitch"];
        // The switch is to stay under 20 ms.
        kvtbench::PrintRatio("SetLanguage in ms", ms, 19.999);
        benchmark::Shutdown();
    }
    // The manager closes first, while its folders, the data store and the file system are still
    // up. Unloading all three indices is fine even if a language was never mounted, and the
    // temporary folder goes last, once nothing is mounted from it.
    m.Close();
    g_loadsets.UnloadLoadset(0);
    g_loadsets.UnloadLoadset(1);
    g_loadsets.UnloadLoadset(2);
    ResourceManager::WaitForLoads();
    ds.Close();
    FILESYS_shutdown();
    fs::remove_all(root);
    return status;
}
