// ModelFileHandler's Relocate and OnUnload of the data set's stadium model on the null device: the
// checking walk, the image block and one static buffer per vertex data and per index list, then
// their release. The peer reads the same tables with memcpy into vectors and copies the vertex and
// index data into vectors of their own. Both must agree on the tables before they are timed.
#include "DataSet.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "Platform/pc/Scene.h"
#include "support/RatioReporter.h"
#include "support/RenderSystemSession.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// Allocated in LoadStadiumModel and freed at the end of main, so both benchmarks read the same
// bytes on every iteration.
std::uint8_t* g_file = nullptr; // in a 128-byte aligned buffer, as files are handed over
std::uint32_t g_size = 0;

// Copies through memcpy, so the offset, counted in bytes from the file start, need not be aligned
// for T. There is no bounds check: the caller must keep the whole value inside the file.
template <typename T> T Read(std::uint32_t at)
{
    T v;
    std::memcpy(&v, g_file + at, sizeof v);
    return v;
}

// The peer's form of the model: its tables as vectors, the vertex and index data copied.
struct PlainPrimitive
{
    float box[8];
    std::uint32_t format;
    std::uint32_t stride;
    std::uint16_t material, flags;
    std::uint32_t vertexSet;
    std::vector<std::uint16_t> indices;
};
struct PlainVertexSet
{
    // File offset of the vertex block, used as the key by which primitives sharing a block find
    // the same set.
    std::uint32_t source;
    std::uint32_t stride;
    std::uint32_t vertices;
    std::vector<std::uint8_t> bytes;
};
struct PlainModel
{
    std::vector<std::uint32_t> lodCounts; // per group
    // Flat, in group, then LOD, then primitive order; Agree compares by position, so this order
    // matters.
    std::vector<PlainPrimitive> primitives;
    std::vector<PlainVertexSet> vertexSets;
    std::vector<std::string> materials;
};

// Appends to every vector, so the model must come in empty. A first pass walks the tables and
// finds how many vertices each set needs; only then are the vertex bytes copied.
void PlainRead(PlainModel& m)
{
    const auto modelAt = Read<std::uint32_t>(8);
    const auto geometry = Read<std::uint32_t>(12);
    const auto groupCount = Read<std::uint32_t>(modelAt + 96);
    const auto groupAt = Read<std::uint32_t>(modelAt + 100);
    const auto materialCount = Read<std::uint32_t>(modelAt + 104);
    const auto materialAt = Read<std::uint32_t>(modelAt + 108);
    for (std::uint32_t g = 0; g < groupCount; ++g)
    {
        const std::uint32_t at = groupAt + 48 * g;
        const auto lodCount = Read<std::uint32_t>(at + 32);
        const auto lodAt = Read<std::uint32_t>(at + 36);
        m.lodCounts.push_back(lodCount);
        for (std::uint32_t l = 0; l < lodCount; ++l)
        {
            const auto count = Read<std::uint32_t>(lodAt + 48 * l + 32);
            const auto primAt = Read<std::uint32_t>(lodAt + 48 * l + 40);
            for (std::uint32_t p = 0; p < count; ++p)
            {
                const std::uint32_t q = primAt + 48 * p;
                PlainPrimitive prim;
                std::memcpy(prim.box, g_file + q, sizeof prim.box);
                const auto drawAt = Read<std::uint32_t>(q + 32);
                prim.material = Read<std::uint16_t>(q + 44);
                prim.flags = Read<std::uint16_t>(q + 46);
                // Table offsets count from the file start, but vertex and index offsets count from
                // the geometry base: a base of 4096 and a stored 256 give 4352.
                const std::uint32_t vertexAt = geometry + Read<std::uint32_t>(drawAt);
                const std::uint32_t indexAt = geometry + Read<std::uint32_t>(drawAt + 4);
                prim.format = Read<std::uint32_t>(drawAt + 8);
                const auto indexCount = Read<std::uint16_t>(drawAt + 18);
                prim.stride = g_file[drawAt + 20];
                // A zero stride byte means the file leaves the stride to be worked out from the
                // vertex format.
                if (prim.stride == 0)
                    prim.stride = Scene::DeriveStride(prim.format);
                prim.indices.resize(indexCount);
                std::memcpy(prim.indices.data(), g_file + indexAt, 2u * indexCount);
                // The vertex count comes from the indices: 0, 2, 5 give a highest of 5 and so 6
                // vertices. An empty list leaves 0 and still counts one vertex.
                std::uint32_t highest = 0;
                for (std::uint16_t i : prim.indices)
                    highest = i > highest ? i : highest;
                // When no set has this source, the search stops at the size of the vector, which
                // is the index the new entry then gets.
                std::uint32_t set = 0;
                while (set < m.vertexSets.size() && m.vertexSets[set].source != vertexAt)
                    ++set;
                if (set == m.vertexSets.size())
                    m.vertexSets.push_back({vertexAt, prim.stride, 0, {}});
                // A shared set grows to the largest need: primitives wanting 6 and then 4 vertices
                // leave it at 6.
                if (highest + 1 > m.vertexSets[set].vertices)
                    m.vertexSets[set].vertices = highest + 1;
                prim.vertexSet = set;
                m.primitives.push_back(std::move(prim));
            }
        }
    }
    // Must follow the walk, since a later primitive can still raise a set's vertex count. The
    // product is taken in size_t so that it cannot wrap at 32 bits.
    for (PlainVertexSet& s : m.vertexSets)
    {
        s.bytes.resize(std::size_t{s.stride} * s.vertices);
        // The vertices start 16 bytes past the block's offset.
        std::memcpy(s.bytes.data(), g_file + s.source + 16, s.bytes.size());
    }
    for (std::uint32_t i = 0; i < materialCount; ++i)
        m.materials.emplace_back(
            reinterpret_cast<const char*>(g_file + Read<std::uint32_t>(materialAt + 12 * i)));
}

// The data set's stadium model, written by its builder into a scratch folder.
bool LoadStadiumModel()
{
    // The random suffix keeps runs at the same time out of each other's folder.
    std::random_device rd;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kvt-bench-modelload-" + std::to_string(rd()));
    std::string error;
    std::vector<char> bytes;
    if (StadiumDataWrite(dir, false, error))
    {
        std::ifstream in(dir / "Stadium" / "Bren_Sum" / "gfx" / "stadium.FPM", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs whether or not the builder succeeded; the error code overload keeps a failed removal
    // from throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    // Covers both a failed builder and a file that could not be read.
    if (bytes.empty())
        return false;
    g_size = static_cast<std::uint32_t>(bytes.size());
    // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 300
    // bytes become 384.
    g_file = static_cast<std::uint8_t*>(std::aligned_alloc(128, (bytes.size() + 127) / 128 * 128));
    std::memcpy(g_file, bytes.data(), bytes.size());
    return true;
}

// Both readings agree on the groups, primitives, vertex sets and materials.
bool Agree()
{
    ModelFileHandler& h = ModelFileHandler::Get();
    if (!h.Relocate(g_file, g_size, g_file, 0))
        return false;
    const ModelImage* image = h.Find(g_file);
    PlainModel plain;
    PlainRead(plain);
    // The null test comes first, and the equal counts keep the loops below inside the plain
    // vectors. Each loop also tests the flag, so the first mismatch ends the comparison.
    bool same = image && image->groupCount == plain.lodCounts.size() &&
                image->primitiveCount == plain.primitives.size() &&
                image->vertexBufferCount == plain.vertexSets.size() &&
                image->materialCount == plain.materials.size();
    for (std::uint32_t i = 0; same && i < image->primitiveCount; ++i)
    {
        const Primitive& d = image->primitives[i].draw;
        const PlainPrimitive& p = plain.primitives[i];
        same = d.indexCount == p.indices.size() && d.stride == p.stride && d.format == p.format &&
               image->primitives[i].material == p.material;
    }
    for (std::uint32_t i = 0; same && i < image->vertexBufferCount; ++i)
        same = image->vertexBuffers[i].vertices == plain.vertexSets[i].vertices;
    for (std::uint32_t i = 0; same && i < image->materialCount; ++i)
        same = image->materials[i].name == plain.materials[i];
    // Only after the last use of the image; the count of live images then shows whether the
    // release was complete.
    h.OnUnload(g_file, g_size);
    return same && h.LiveImages() == 0;
}

void Handler(benchmark::State& state)
{
    ModelFileHandler& h = ModelFileHandler::Get();
    for (auto _ : state)
    {
        if (!h.Relocate(g_file, g_size, g_file, 0))
        {
            state.SkipWithError("the stadium model was refused");
            break;
        }
        h.OnUnload(g_file, g_size);
    }
}

// The model is built and destroyed inside the loop, so freeing its vectors is timed just as the
// handler's release is.
void Plain(benchmark::State& state)
{
    for (auto _ : state)
    {
        PlainModel m;
        PlainRead(m);
        benchmark::DoNotOptimize(m.primitives.data());
    }
}

BENCHMARK(Handler)->Name("ModelLoad");
BENCHMARK(Plain)->Name("PlainRead");

} // namespace

// The session starts before the model is loaded, and Agree must pass before anything is timed.
int main(int argc, char** argv)
{
    kvtbench::RenderSystemSession session;
    if (!session.Start(640, 480) || !LoadStadiumModel())
    {
        std::fprintf(stderr, "bench_modelload: no null device or stadium model\n");
        return 1;
    }
    if (!Agree())
    {
        std::fprintf(stderr, "bench_modelload: the handler and the plain read disagree\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Zero stands for a benchmark that did not run, for example when filtered out on the command
    // line; the ratio is then left out.
    double ours = 0.0, peer = 0.0;
    for (const auto& [run, time] : reporter.cpu)
    {
        // rfind from position 0 is a prefix test, so a run name with a suffix still matches.
        if (run.rfind("ModelLoad", 0) == 0)
            ours = time;
        if (run.rfind("PlainRead", 0) == 0)
            peer = time;
    }
    if (ours > 0.0 && peer > 0.0)
        kvtbench::PrintRatio("ModelLoad / PlainRead", ours / peer, 3.0);
    benchmark::Shutdown();
    std::free(g_file);
    return 0;
}
