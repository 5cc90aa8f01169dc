// The DataStore against std::unordered_map: 500 u32 fields declared in random order, then 10^6
// mixed GetU32 / SetU32 by id, 90% of them to declared ids.
#include "support/RatioReporter.h"

#include "Common/Random.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/ScriptSpace.h"

#include <cstdio>
#include <memory>
#include <unordered_map>
#include <vector>

namespace
{

constexpr int kFields = 500;
constexpr int kOps = 1000000;

// The operations are drawn ahead of time, so the cost of the random generator stays out of the
// timed loops.
struct Op
{
    bool set;
    std::uint32_t id;
    std::uint32_t value;
};

std::uint32_t Next32()
{
    return static_cast<std::uint32_t>(Random_Next()) << 17 ^ static_cast<std::uint32_t>(Random_Next()) << 2 ^
           static_cast<std::uint32_t>(Random_Next());
}

std::vector<std::uint32_t> g_ids;
std::vector<Op> g_ops;

// The fixed seed gives both containers the same ids and operations on every run. The linear search
// for duplicates is quadratic, which is fine for 500 ids outside the timing.
void Make()
{
    Random_Seed(99);
    while (g_ids.size() < kFields)
    {
        const std::uint32_t id = Next32();
        // Zero counts as already seen, so it is never declared as a field id.
        bool seen = id == 0;
        for (std::uint32_t x : g_ids)
            seen = seen || x == id;
        if (!seen)
            g_ids.push_back(id);
    }
    g_ops.reserve(kOps);
    for (int i = 0; i < kOps; ++i)
    {
        const bool declared = Random_Next() % 10 != 0;
        // Setting the lowest bit keeps an undeclared id from being zero.
        const std::uint32_t id =
            declared ? g_ids[static_cast<std::size_t>(Random_Next()) % kFields] : Next32() | 1;
        // The written value is the operation's index, so reads depend on which write came last,
        // and a lost or misplaced write shows in the sum.
        g_ops.push_back({Random_Next() % 2 == 0, id, static_cast<std::uint32_t>(i)});
    }
}

std::unique_ptr<ScriptSpace> g_space = std::make_unique<ScriptSpace>();
std::vector<std::uint8_t> g_pool(71680);

std::uint32_t RunStore()
{
    DataStore& ds = DataStore::Get();
    std::uint32_t sum = 0;
    for (const Op& op : g_ops)
        if (op.set)
            ds.SetU32(op.id, op.value, 0);
        else
            sum += ds.ReadU32(op.id, 0);
    return sum;
}

// Uses find for both kinds of operation, because operator[] would insert the undeclared ids and
// the map would grow beyond the declared fields. A miss reads as 0, and the comparison in main
// relies on the store doing the same.
std::uint32_t RunMap(std::unordered_map<std::uint32_t, std::uint32_t>& map)
{
    std::uint32_t sum = 0;
    for (const Op& op : g_ops)
        if (op.set)
        {
            auto it = map.find(op.id);
            if (it != map.end())
                it->second = op.value;
        }
        else
        {
            auto it = map.find(op.id);
            sum += it == map.end() ? 0 : it->second;
        }
    return sum;
}

std::unordered_map<std::uint32_t, std::uint32_t> g_map;

void BM_DataStore(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunStore());
}
BENCHMARK(BM_DataStore)->Unit(benchmark::kMillisecond);

void BM_UnorderedMap(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RunMap(g_map));
}
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    Make();
    DataStore& ds = DataStore::Get();
    ds.Open(g_pool.data(), static_cast<std::uint32_t>(g_pool.size()), *g_space);
    for (std::uint32_t id : g_ids)
        if (ds.AddField(id, 2, 1, 0) != 0)
        {
            std::fprintf(stderr, "bench_datastore: field %08x not declared\n", id);
            return 1;
        }
    for (std::uint32_t id : g_ids)
        g_map[id] = 0;
    // Both sums wrap modulo 2^32 in the same way, so equality is a fair check. It also leaves both
    // containers holding the last written values, the state each timed pass starts from.
    if (RunStore() != RunMap(g_map))
    {
        std::fprintf(stderr, "bench_datastore: the store and the map disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.cpu["BM_DataStore"];
    const double peer = reporter.cpu["BM_UnorderedMap"];
    // A benchmark left out by a command-line filter has no recorded time and reads as 0, hence the
    // guard on the divisor.
    const double ratio = peer > 0 ? ours / peer : 0;
    std::printf("\n%d fields, %d operations\n", kFields, kOps);
    kvtbench::PrintRatio("DataStore / unordered_map", ratio, 3.0);
    benchmark::Shutdown();
    ds.Close();
    return 0;
}
