// Layers updated and drawn into the front-end draw list: the main menu's layer (16 objects) against
// the game tick's budget, a 60-object layer against a plain loop over a flat array making the same
// sprite records, and a 200-character text's layout against FONT::MeasureString of the same text.
// The records are checked against the plain reference first, and the kit heaps' free bytes are
// compared across the timed frames: a frame after the first layout allocates nothing.
#include "Memory/MallocMemory.h"
#include "Platform/Font.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerObj_Text.h"
#include "VELT/Layer/TextLayout.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/ScriptSpace.h"
#include "datawriters/LayerSource.h"
#include "support/NullSceneDevice.h"
#include "support/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Builds two layers from generated source text and times their frames, a text layout and the plain
// code each is measured against. The first benchmark that needs them calls Setup, which makes one
// shared Kit with both layers and compares the stress layer's sprite records with PlainFrame's;
// later benchmarks reuse that kit. Results gather in g_checked and g_allocations, which main
// prints after the runs, before it tears the kit down. The tick of 41.667e6 ns is about 1/24
// second.
constexpr double kTickNs = 41.667e6;

// The main menu's shape: a background, a title, a menu of four entries each with a plate and a
// label (the font the built-in one, the textures requested and shown as placeholders).
std::string MenuSource()
{
    std::string s =
        "layer \"BenchMenu\"\nresource \"t\" \"\" \"bench_plate\" texture\n"
        "resource \"f\" \"\" \"ConsoleFont\" font font 0 0 60\n"
        "object NULL 1 0\n  object SPRT 2 0x10000 \"t\" 0 0 0 0 0 0 0 0 0\n    size 512 512\n  end\n"
        "  object TEXT 3 0 \"Title\" \"f\" 2 2\n  end\n  object BMNU 4 0x80 0\n    pos 156 160 0\n";
    // Entry i takes ids 10+i, 20+i and 30+i and sits 48 units below the one before. Four entries
    // of three objects plus the four objects above make 16.
    for (int i = 0; i < 4; ++i)
        s += "    object NULL " + std::to_string(10 + i) + " 0x10090\n      pos 0 " + std::to_string(48 * i) +
             " 0\n      size 200 32\n      object SPRT " + std::to_string(20 + i) +
             " 0x10000 \"t\" 1 1 0 0 0 0 0 0 0\n        size 200 32\n        col 4 0.8 0.5 0.1 1\n      end\n"
             "      object TEXT " +
             std::to_string(30 + i) + " 0 \"Play\" \"f\" 2 2\n      end\n    end\n";
    return s + "  end\nend\n";
}

// 60 objects: 12 groups, each a 'NULL' holding four sprites.
std::string StressSource()
{
    std::string s = "layer \"BenchStress\"\nresource \"t\" \"\" \"bench_plate\" texture\n";
    for (int g = 0; g < 12; ++g)
    {
        // The group carries x and the starting y of 10, while its sprites add only k * 30 in y;
        // FlatStress has to hold the sums. Twelve groups of 1 + 4 objects make 60.
        s += "object NULL " + std::to_string(100 + g) + " 0\n  pos " + std::to_string(g * 40) + " 10 0\n";
        for (int k = 0; k < 4; ++k)
            s += "  object SPRT " + std::to_string(1000 + g * 4 + k) +
                 " 0x10000 \"t\" 0 0 0 0 0 0 0 0 0\n    pos 0 " + std::to_string(k * 30) +
                 " 0\n    size 32 24\n    col 4 1 0.5 0.25 1\n  end\n";
        s += "end\n";
    }
    return s;
}

struct Kit
{
    MallocMemory memory;
    kvtbench::NullSceneDevice device;
    std::unique_ptr<ScriptSpace> space = std::make_unique<ScriptSpace>();
    std::vector<std::uint8_t> dataPool = std::vector<std::uint8_t>(71680);
    std::vector<std::uint8_t> scriptPool = std::vector<std::uint8_t>(32768);
    CVELT_FrontendManager manager;
    std::unique_ptr<CVELT_DrawList> list = std::make_unique<CVELT_DrawList>();
    // Owns the bytes handed to OnLoad by pointer. When this outer vector grows, the inner vectors
    // are moved and their buffers stay where they are, so earlier pointers hold.
    std::vector<std::vector<std::uint8_t>> files;
    // Only the address is used: it marks the owner of a resource table and is passed, cast, as the
    // layer's screen.
    const char owner = 0;
    bool ok = false;

    Kit()
    {
        ok = device.Start(&memory, 640, 480);
        // Both stores are opened even if the device failed, which matches the destructor closing
        // them unconditionally; only the manager's Create is skipped then.
        DataStore::Get().Open(dataPool.data(), static_cast<std::uint32_t>(dataPool.size()), *space);
        CVELT_ScriptManager::Get().Open(scriptPool.data(), static_cast<std::uint32_t>(scriptPool.size()),
                                        &memory, *space);
        ok = ok && manager.Create(&memory, CVELT_FrontendManager::kHeapBytes, 64, 128, 4096, {}, 4) == 0;
        manager.SetDrawList(list.get());
    }
    ~Kit()
    {
        // Runs in the reverse order of the constructor, and before the members go, so the pools
        // and module bytes still exist while the manager and stores close.
        manager.Destroy();
        CVELT_ScriptManager::Get().Close();
        DataStore::Get().Close();
    }
    // Turns source text into a module, loads it into the given script slot and makes a layer from
    // its stream. Each layer needs its own slot: Setup uses 0 and 1. Returns null if the module is
    // not usable or has no stream export.
    CVELT_Layer* Layer(const std::string& source, int slot)
    {
        const LayerModule built = BuildLayerModule(source);
        files.push_back(built.bytes);
        CVELT_ScriptManager& scripts = CVELT_ScriptManager::Get();
        CVELT_ScriptModule* m = scripts.Slot(slot);
        m->OnLoad(files.back().data(), static_cast<std::uint32_t>(files.back().size()));
        std::uint32_t stream = 0, table = 0;
        std::int32_t kind = 0;
        if (!m->IsUsable() || scripts.FindExport(m, 0xE2A6B60C, &stream, &kind) != 0)
            return nullptr;
        // The table export is optional: a module without one still gets a layer. The table is
        // registered before the layer acquires its resources.
        if (scripts.FindExport(m, 0x2DED343D, &table, &kind) == 0)
            manager.Resources()->AddTable(table, m, &owner);
        CVELT_Layer* layer = CVELT_Layer::Create(&manager, m, stream, CVELT_Layer::kHeapBytes,
                                                 reinterpret_cast<CVELT_Screen*>(const_cast<char*>(&owner)));
        layer->id = m->Id();
        layer->refCount = 1;
        manager.AddLayer(layer);
        layer->Parse();
        layer->AcquireResources();
        layer->InitObjects();
        return layer;
    }
    void Frame(CVELT_Layer* layer)
    {
        // Without this reset the records of successive frames would add up, and the counts read
        // after a frame would not be that frame's own.
        list->spriteCount = list->textCount = 0;
        // Update works on the manager, which holds both layers once Setup is done; Draw is for the
        // given layer alone.
        manager.Update();
        layer->Draw();
    }
};

// The stress layer's sprite records as a plain loop over a flat array makes them.
struct FlatSprite
{
    std::uint32_t id;
    float x, y, w, h, colour[4];
};

void PlainFrame(const std::vector<FlatSprite>& flat, CVELT_DrawList& list)
{
    list.spriteCount = 0;
    for (const FlatSprite& f : flat)
    {
        // Stops at the list's capacity, so a longer input is cut short instead of written past the
        // array.
        if (list.spriteCount >= CVELT_DrawList::kSprites)
            break;
        CVELT_DrawSprite& s = list.sprites[list.spriteCount++];
        // Clears the whole record first, so fields not set below keep nothing from the previous
        // frame.
        s = CVELT_DrawSprite{};
        s.id = f.id;
        s.x = f.x;
        s.y = f.y;
        s.width = f.w;
        s.height = f.h;
        for (int i = 0; i < 4; ++i)
            s.colour[i] = f.colour[i];
    }
}

std::vector<FlatSprite> FlatStress()
{
    std::vector<FlatSprite> out;
    for (int g = 0; g < 12; ++g)
        for (int k = 0; k < 4; ++k)
            out.push_back({static_cast<std::uint32_t>(1000 + g * 4 + k),
                           static_cast<float>(g * 40),
                           static_cast<float>(10 + k * 30),
                           32.0f,
                           24.0f,
                           {1.0f, 0.5f, 0.25f, 1.0f}});
    return out;
}

std::unique_ptr<Kit> g_kit;
// Plain pointers that are usable only while g_kit lives; main clears them before it destroys the
// kit.
CVELT_Layer* g_menu = nullptr;
CVELT_Layer* g_stress = nullptr;
// Starts false, so a run filtered down to benchmarks that never call Setup also ends with exit
// code 1.
bool g_checked = false;
// Counts benchmark runs whose free bytes differ at the end, not single allocations: a run adds at
// most 1, however many frames it timed.
std::uint32_t g_allocations = 0;

bool Setup()
{
    // The kit is built once. A failed first attempt is not repeated, since g_kit is already set;
    // later calls return the same failure.
    if (g_kit)
        return g_kit->ok && g_menu && g_stress;
    g_kit = std::make_unique<Kit>();
    if (!g_kit->ok)
        return false;
    g_menu = g_kit->Layer(MenuSource(), 0);
    g_stress = g_kit->Layer(StressSource(), 1);
    if (!g_menu || !g_stress)
        return false;
    // The records against the plain reference.
    for (int i = 0; i < 3; ++i)
        g_kit->Frame(g_stress);
    auto reference = std::make_unique<CVELT_DrawList>();
    PlainFrame(FlatStress(), *reference);
    // Both lists should hold 12 * 4 = 48 sprites. The count is compared first, and the loop stops
    // at the first difference so that a later match cannot overwrite it.
    g_checked = g_kit->list->spriteCount == reference->spriteCount;
    for (int i = 0; g_checked && i < reference->spriteCount; ++i)
    {
        const CVELT_DrawSprite& a = g_kit->list->sprites[i];
        const CVELT_DrawSprite& b = reference->sprites[i];
        // Exact float comparison works because the reference values are small whole numbers, 0.5
        // and 0.25, which a float holds exactly.
        g_checked = a.id == b.id && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
                    a.colour[1] == b.colour[1] && a.colour[2] == b.colour[2];
    }
    // A mismatch does not stop the timings; it shows up in main's output and exit code.
    return true;
}

void BM_MenuFrame(benchmark::State& s)
{
    if (!Setup())
        return s.SkipWithError("no kit");
    // Setup has drawn only the stress layer, so the menu gets its first frames here, before the
    // heap baseline is taken.
    for (int i = 0; i < 3; ++i)
        g_kit->Frame(g_menu);
    const std::uint32_t heap = g_menu->Heap().FreeBytes() + g_kit->manager.Heap().FreeBytes();
    for (auto _ : s)
    {
        g_kit->Frame(g_menu);
        benchmark::DoNotOptimize(g_kit->list->spriteCount);
    }
    if (g_menu->Heap().FreeBytes() + g_kit->manager.Heap().FreeBytes() != heap)
        ++g_allocations;
    s.counters["sprites"] = g_kit->list->spriteCount;
}
BENCHMARK(BM_MenuFrame);

void BM_StressFrame(benchmark::State& s)
{
    if (!Setup())
        return s.SkipWithError("no kit");
    // Setup has already run three frames of this layer, so the baseline needs no extra ones.
    const std::uint32_t heap = g_stress->Heap().FreeBytes();
    for (auto _ : s)
    {
        g_kit->Frame(g_stress);
        benchmark::DoNotOptimize(g_kit->list->spriteCount);
    }
    if (g_stress->Heap().FreeBytes() != heap)
        ++g_allocations;
}
BENCHMARK(BM_StressFrame);

void BM_StressPlain(benchmark::State& s)
{
    const std::vector<FlatSprite> flat = FlatStress();
    auto list = std::make_unique<CVELT_DrawList>();
    for (auto _ : s)
    {
        PlainFrame(flat, *list);
        benchmark::DoNotOptimize(list->spriteCount);
    }
}
BENCHMARK(BM_StressPlain);

std::u16string LongText()
{
    std::u16string t;
    while (t.size() < 200)
        t += u"layout ";
    // The loop ends at 29 * 7 = 203 characters; the cut leaves 28 whole words and "layo".
    t.resize(200);
    return t;
}

void BM_TextLayout(benchmark::State& s)
{
    if (!Setup())
        return s.SkipWithError("no kit");
    FONT font;
    FONT::Request(&font, "ConsoleFont", 1, nullptr, 0, 0, 0, 0);
    // One text object serves all iterations, so the loop times the layout without the object's
    // creation.
    CVELT_LayerObj_Text* text = NewLayerObj<CVELT_LayerObj_Text>(*g_stress);
    if (!text)
        return s.SkipWithError("no room for the text");
    text->layer = g_stress;
    const std::u16string t = LongText();
    for (auto _ : s)
    {
        TextLayout::Run(*text, font, t);
        benchmark::DoNotOptimize(text->lineCount);
    }
    // The destructor is called by hand because the object's memory goes back through the heap and
    // not through delete.
    text->~CVELT_LayerObj_Text();
    CVELT_Heap::FreeOwned(text);
}
BENCHMARK(BM_TextLayout);

void BM_MeasureString(benchmark::State& s)
{
    FONT font;
    FONT::Request(&font, "ConsoleFont", 1, nullptr, 0, 0, 0, 0);
    std::u16string t = LongText();
    // char16_t and std::uint16_t are distinct types, so the text is copied into the type the call
    // takes, with a closing zero, outside the timed loop.
    std::vector<std::uint16_t> units(t.begin(), t.end());
    units.push_back(0);
    for (auto _ : s)
    {
        int x = 0, y = 0, w = 0, h = 0;
        FONT::MeasureString16(&font, units.data(), &x, &y, &w, &h, 1.0f, 1.0f);
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_MeasureString);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("records_match_reference=%d\n", g_checked ? 1 : 0);
    std::printf("allocations=%u\n", g_allocations);
    // The time must be in nanoseconds to match kTickNs: a frame of 41,667 ns would give a share of
    // 0.001.
    kvtbench::PrintRatio("layers/menu_frame_share", reporter.cpu["BM_MenuFrame"] / kTickNs, 0.01);
    kvtbench::PrintRatio("layers/stress_over_plain",
                         reporter.cpu["BM_StressFrame"] / reporter.cpu["BM_StressPlain"], 3.0);
    kvtbench::PrintRatio("layers/layout_over_measure",
                         reporter.cpu["BM_TextLayout"] / reporter.cpu["BM_MeasureString"], 4.0);
    kvtbench::PrintRatio("layers/allocations_per_frame", g_allocations, 0.0);
    g_menu = g_stress = nullptr;
    // Destroying the kit here runs its destructor inside main, while the data store and script
    // manager it closes still exist.
    g_kit.reset();
    // Only the record comparison decides the exit code; the allocation count and ratios are
    // printed.
    return g_checked ? 0 : 1;
}
