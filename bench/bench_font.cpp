// bench_font: FONT::DrawString of the built-in console font into the frame (null back end) and
// FONT::MeasureString, per 1,000 glyphs of 127-character ASCII strings, and a full console frame
// (17 lines of 127). Peers in the same run: stb_truetype's stbtt_GetBakedQuad over the same
// characters (DejaVu Sans Mono baked at 12 px by stbtt_BakeFontBitmap), SDL2_ttf's TTF_SizeUTF8
// for measuring, and a loop summing advances from a table as the floor. Drawing allocates nothing
// and queues one record a string (checked before timing). Prints ratio_<peer>= lines.
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/IMemory.h"
#include "Platform/Font.h"
#include "Platform/MaterialManager.h"
#include "Platform/TextureManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"
#include "Platform/pc/RenderRegion.h"
#include "Platform/pc/Scene.h"

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include <SDL2/SDL_ttf.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{

// Both peers load this one file, so stb_truetype and SDL2_ttf work from the same outlines; Prepare
// fails if it cannot be opened.
constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr int kLength = 127;
constexpr int kLines = 17;

class CountingMemory final : public IMemory
{
public:
    // Counts each call, zero-size ones included. malloc(0) may return null, so an empty request
    // takes one byte instead and null is left to mean a failed allocation.
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++allocations;
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override { std::free(p); }
    long allocations = 0;
};

CountingMemory g_memory;
FONT g_font;
// One byte more than the glyphs of a line, for the terminator that the advance loop stops at.
char g_text[kLines][kLength + 1];
std::vector<unsigned char> g_ttf;
// Entries for codes 32 to 127, so a character's entry is its code minus 32.
stbtt_bakedchar g_baked[96];
TTF_Font* g_sdlFont = nullptr;
int g_advance[256];

// Leaves the scene open: the caller must end it with Scene::End, after queuing any further
// strings. Text lines wrap, so an 18th string would show g_text[0] again, at y = 255.
void Frame(int strings)
{
    Scene::Begin();
    const int region = RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x16, 0, 48, 0, 0);
    RenderRegionManager::SetActiveRenderRegion(region);
    for (int i = 0; i < strings; ++i)
        FONT::DrawString(&g_font, g_text[i % kLines], 15, 15 * i, 0xFFFFFFFFu, nullptr, -1);
}

// The strings alone: the frame is begun and presented outside the timing.
void BM_DrawString(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        // Begun with no strings, so that only the DrawString calls below run while the timer does.
        Frame(0);
        state.ResumeTiming();
        for (int i = 0; i < kLines; ++i)
            FONT::DrawString(&g_font, g_text[i], 15, 15 * i, 0xFFFFFFFFu, nullptr, -1);
        state.PauseTiming();
        Scene::End();
        state.ResumeTiming();
    }
    // One iteration draws 17 * 127 = 2,159 glyphs, or 2.159 thousands. kIsRate divides that by the
    // elapsed time and kInvert turns it over, which gives time per thousand glyphs.
    state.counters["ns_per_1000_glyphs"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kLines * kLength / 1000.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrawString);

// The console's frame: its 17 lines, and the frame begun and presented on the null device.
void BM_ConsoleFrame(benchmark::State& state)
{
    for (auto _ : state)
    {
        Frame(kLines);
        Scene::End();
    }
}
BENCHMARK(BM_ConsoleFrame);

void BM_StbBakedQuad(benchmark::State& state)
{
    for (auto _ : state)
        for (int l = 0; l < kLines; ++l)
        {
            // stbtt_GetBakedQuad moves x on by each glyph's advance, so x must start again at 15
            // for every line.
            float x = 15, y = 15.0f * l;
            stbtt_aligned_quad q;
            for (int i = 0; i < kLength; ++i)
            {
                // The text holds codes 33 to 126, so the index runs from 1 to 94 and stays inside
                // the baked table.
                stbtt_GetBakedQuad(g_baked, 128, 128, g_text[l][i] - 32, &x, &y, &q, 1);
                benchmark::DoNotOptimize(q);
            }
        }
}
BENCHMARK(BM_StbBakedQuad);

void BM_MeasureString(benchmark::State& state)
{
    for (auto _ : state)
        for (int l = 0; l < kLines; ++l)
        {
            int x, y, w, h;
            FONT::MeasureString(&g_font, g_text[l], &x, &y, &w, &h, -1);
            benchmark::DoNotOptimize(w);
        }
}
BENCHMARK(BM_MeasureString);

void BM_TtfSize(benchmark::State& state)
{
    for (auto _ : state)
        for (int l = 0; l < kLines; ++l)
        {
            int w = 0, h = 0;
            TTF_SizeUTF8(g_sdlFont, g_text[l], &w, &h);
            benchmark::DoNotOptimize(w);
        }
}
BENCHMARK(BM_TtfSize);

void BM_AdvanceTable(benchmark::State& state)
{
    for (auto _ : state)
        for (int l = 0; l < kLines; ++l)
        {
            int w = 0;
            // The cast keeps the index within 0 to 255 where char is signed.
            for (const char* p = g_text[l]; *p; ++p)
                w += g_advance[static_cast<unsigned char>(*p)];
            benchmark::DoNotOptimize(w);
        }
}
BENCHMARK(BM_AdvanceTable);

// Fills the globals that the benchmarks read and stops at the first failure, so nothing may be
// timed after a false result.
bool Prepare()
{
    for (int l = 0; l < kLines; ++l)
    {
        for (int i = 0; i < kLength; ++i)
            g_text[l][i] = static_cast<char>(33 + (l * 7 + i * 13) % 94);
        g_text[l][kLength] = 0;
    }
    if (!FONT::Create(&g_font, "ConsoleFont", 0, 89))
        return false;
    // Taken from the console font itself, so the floor loop sums that font's own widths.
    for (int c = 0; c < 256; ++c)
        g_advance[c] = FONT::GetCharWidth(&g_font, static_cast<std::uint32_t>(c));
    std::FILE* f = std::fopen(kFont, "rb");
    if (!f)
        return false;
    std::fseek(f, 0, SEEK_END);
    g_ttf.resize(static_cast<std::size_t>(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const bool read = std::fread(g_ttf.data(), 1, g_ttf.size(), f) == g_ttf.size();
    std::fclose(f);
    // Only the glyph records in g_baked are read later; the pixels are needed just for the baking
    // call.
    static unsigned char bitmap[128 * 128];
    if (!read || stbtt_BakeFontBitmap(g_ttf.data(), 0, 12.0f, bitmap, 128, 128, 32, 96, g_baked) == 0)
        return false;
    // The font is opened only once TTF_Init has succeeded, at the same size of 12 as the stb bake.
    if (TTF_Init() != 0 || !(g_sdlFont = TTF_OpenFont(kFont, 12)))
        return false;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    kvtbench::NullSceneDevice device;
    if (!device.Start(&g_memory, 640, 480))
        return 1;
    host::NullGfx& gfx = device.Gfx();
    if (!Prepare())
    {
        std::fprintf(stderr, "bench_font: the fonts could not be prepared\n");
        return 1;
    }
    // One checked frame: no allocation while drawing, one record (one draw) a string.
    Frame(1);
    // String 0 is already queued here and its draw still has to appear in the log: the check below
    // expects 17 draws, this one and the 16 that follow.
    gfx.clearLog();
    // Read after the first string, so anything allocated on first use is left out and the count
    // covers strings 1 to 16.
    const long before = g_memory.allocations;
    for (int i = 1; i < kLines; ++i)
        FONT::DrawString(&g_font, g_text[i], 15, 15 * i, 0xFFFFFFFFu, nullptr, -1);
    const long allocated = g_memory.allocations - before;
    Scene::End();
    long draws = 0;
    // rfind with position 0 matches only at the start of an entry, so a mention further along is
    // not counted.
    for (const std::string& l : gfx.log())
        draws += l.rfind("drawIndexedPrimitive", 0) == 0 ? 1 : 0;
    if (allocated != 0 || draws != kLines)
    {
        std::fprintf(stderr, "bench_font: %ld allocations and %ld draws for %d strings\n", allocated, draws,
                     kLines);
        return 1;
    }
    // Switched off before timing, so that the benchmarks do not pay for log entries.
    gfx.setLogging(false);
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // DrawString, the baked quads and the measuring loops all handle the same 17 lines per
    // iteration, so their times divide directly, without scaling by glyphs.
    const double draw = reporter.cpu["BM_DrawString"], stb = reporter.cpu["BM_StbBakedQuad"];
    const double measure = reporter.cpu["BM_MeasureString"], ttf = reporter.cpu["BM_TtfSize"];
    const double floor = reporter.cpu["BM_AdvanceTable"];
    if (draw > 0 && stb > 0)
        kvtbench::PrintRatio("stb_truetype", draw / stb);
    if (measure > 0 && ttf > 0)
        kvtbench::PrintRatio("sdl2_ttf", measure / ttf);
    if (measure > 0 && floor > 0)
        kvtbench::PrintRatio("advance_table", measure / floor);
    TTF_CloseFont(g_sdlFont);
    TTF_Quit();
    return 0;
}
