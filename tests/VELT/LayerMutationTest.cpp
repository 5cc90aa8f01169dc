// Writer-made layer modules with their streams and resource tables rewritten: flipped words, cuts,
// counts and tags, nesting, frame-program blocks, chooser results and rows, and the linked table's
// words. Each module's table is added and asked after, its stream parsed into a layer, laid out,
// updated and drawn for 8 frames with pad events, and everything released. Nothing may crash,
// hang (the machine has a budget; programs and parses are bounded), read outside its buffers
// (under the sanitizers) or keep a block of the layer or front-end heaps.
#include "Common/NameHash.h"
#include "Common/Random.h"
#include "Platform/pc/CVELT_DrawList.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/DebugTrace.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/VeltTestSupport.h"
#include "datawriters/LayerSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

constexpr int kCases = 2000;
constexpr std::uint32_t kStreamExport = 0xE2A6B60C;
constexpr std::uint32_t kTableExport = 0x2DED343D;

// Every kind of object with the properties it reads, a table of every type with a font block and
// a chooser whose result CHOICE the cases vary.
const char kSource[] = R"(layer "Mutant"
resource "tex" "Cat" "tex" texture
resource "font" "Cat" "ConsoleFont" font font 0x80FFFFFF 0x00FFFFFF 32 65 66 67 97
resource "grp" "" "Menu" strings
resource "mod" "Cat" "Other.vso" module
resource "mdl" "Cat" "box" model
resource "raw" "Cat" "img.bin" raw
resource "pup" "animation" "body" none
resource "pick" "Cat" "x" none chooser "pick" "R0" "zero" none "R1" "one" raw "R2" "two" texture
object NULL "Root" 0x80
  ovnt 1 "ev"
  object SPRT "S" 0x20000 "tex" 0 0 0 0 0 0 0 0 0
    size 64 32
    col 4 1 0.5 1 1
    udta 7 1 2 3
  end
  object ASPT "A" 0 "tex" 4 0 0 0 0 0 0 0 0 0
    aspd 1:3 3:0 7:1 4:0 9:-5 2:1
  end
  object TEXT "T" 0 "Title" "font" 2 2
    tabstop 100
    tabstop 200
    size 120 40
  end
  object BMNU "M" 0x80 0
    bmne 0 "ev"
    bmne 1 "ev"
    object NULL "E1" 0x90
    end
    object NULL "E2" 0x90
      object TEXT "T2" 0 "Play" "font" 1 0
      end
    end
  end
  object PMNU "P" 0x80 0 1 2 3
    bmnp 0 1
    bmnp 1 0
    object NULL "E3" 0x90
    end
    object NULL "E4" 0x90
    end
  end
  object SLDR "L" 0x80 0 4 0 10
    slde 0 "ev"
  end
  object MODL "Mo" 0 "mdl" 0
  end
  object PUPT "Pu" 0 "pup" 0 0 0 0
  end
  object CMRA "C" 0 0 0 0 0 0 0 0 0 0 0 0 0 "Pu" "Pu"
  end
  object PTCL "Pa" 0
  end
  object SKYC "K" 0 1 2 3
  end
end
script
ev:
pick:
  enter 0, 0
  push.w CHOICE
  retv
.export func "ev" ev
.export func "pick" pick
endscript
)";

std::uint32_t Next32()
{
    return static_cast<std::uint32_t>(Random_Next()) << 17 ^ static_cast<std::uint32_t>(Random_Next()) << 2 ^
           static_cast<std::uint32_t>(Random_Next());
}

std::size_t Below(std::size_t n)
{
    return n ? static_cast<std::size_t>(Next32()) % n : 0;
}

// Values near the bounds the readers check.
std::uint32_t Edge(std::size_t size)
{
    const std::uint32_t values[] = {0,          1,    2,      7,           8,
                                    9,          16,   17,     64,          65,
                                    255,        256,  0xFFFF, 0x10000,     0x7FFFFFFF,
                                    0xFFFFFFFF, 1024, 0x4000, 0xE0000000u, static_cast<std::uint32_t>(size),
                                    Next32()};
    return values[Below(std::size(values))];
}

std::uint32_t AnyTag()
{
    static const char* const kTags[] = {"NULL", "BMNU", "SPRT", "TEXT", "CMRA", "MODL", "PUPT",
                                        "ASPT", "PTCL", "SKYC", "SLDR", "PMNU", "POS ", "POSX",
                                        "POSY", "POSZ", "HEAD", "OVNT", "COL ", "SIZE", "UDTA",
                                        "ASPD", "ASPd", "BMNE", "BMNP", "SLDE", "TEXt"};
    const std::size_t i = Below(std::size(kTags) + 2);
    return i < std::size(kTags) ? LayerStreamWriter::Tag(kTags[i])
                                : static_cast<std::uint32_t>(i - std::size(kTags));
}

// One of the stream's mutations (the words without their final word; the writer adds it).
void MutateStream(LayerStreamWriter& s)
{
    std::vector<std::uint32_t>& w = s.words;
    if (w.empty())
        return;
    const auto at = [&] { return Below(w.size()); };
    switch (Random_Next() % 8)
    {
        case 0: // flipped bits
            for (int n = 1 + Random_Next() % 4; n > 0; --n)
                w[at()] ^= 1u << (Random_Next() % 32);
            break;
        case 1: // a cut anywhere, the final word too
            s.cutAt = at();
            break;
        case 2: // a count or value near a bound
            w[at()] = Edge(w.size());
            break;
        case 3: // a tag, END or the final word where another word was
            w[at()] = AnyTag();
            break;
        case 4: // deeper nesting: objects opened that may never end
        {
            const std::size_t where = at();
            const int depth = 1 + Random_Next() % 80;
            std::vector<std::uint32_t> open;
            for (int d = 0; d < depth; ++d)
                open.insert(open.end(),
                            {LayerStreamWriter::Tag("NULL"), static_cast<std::uint32_t>(0x100 + d), 0});
            w.insert(w.begin() + static_cast<std::ptrdiff_t>(where), open.begin(), open.end());
            if (Random_Next() % 2)
                w.insert(w.end(), static_cast<std::size_t>(Random_Next() % (depth + 1)), 1u);
            break;
        }
        case 5: // END words taken out
            for (int n = 1 + Random_Next() % 3; n > 0; --n)
            {
                const auto end = std::find(w.begin() + static_cast<std::ptrdiff_t>(at()), w.end(), 1u);
                if (end != w.end())
                    w.erase(end);
            }
            break;
        case 6: // the frame program's block: its end taken out, or words put into it
        {
            const auto end = std::find(w.begin(), w.end(), LayerStreamWriter::Tag("ASPd"));
            if (end == w.end())
                break;
            const auto where = end - w.begin();
            if (Random_Next() % 2)
                w.erase(end);
            else
                for (int n = 1 + Random_Next() % 300; n > 0; --n)
                    w.insert(w.begin() + where, Random_Next() % 2
                                                    ? Edge(w.size())
                                                    : (Next32() % 12) << 24 | (Next32() & 0xFFFF));
            break;
        }
        default: // a run of words copied elsewhere
        {
            const std::size_t from = at(), count = 1 + Below(std::min<std::size_t>(40, w.size() - from));
            const std::vector<std::uint32_t> run(w.begin() + static_cast<std::ptrdiff_t>(from),
                                                 w.begin() + static_cast<std::ptrdiff_t>(from + count));
            w.insert(w.begin() + static_cast<std::ptrdiff_t>(at()), run.begin(), run.end());
            break;
        }
    }
}

// One of the table's mutations before it is written.
void MutateTable(ResourceTableWriter& t)
{
    std::vector<ResourceEntryDesc>& e = t.entries;
    if (e.empty())
        return;
    ResourceEntryDesc& one = e[Below(e.size())];
    switch (Random_Next() % 7)
    {
        case 0:
            one.type = Edge(e.size());
            break;
        case 1: // a font block of any length, on any entry
            one.hasFont = true;
            one.codes.assign(Below(120), static_cast<std::uint32_t>(Edge(0)));
            one.fontWords[0] = Edge(0);
            break;
        case 2: // chooser rows added or taken away
            one.hasChooser = true;
            one.chooserFunction = Random_Next() % 2 ? Crc32_Key("pick") : Next32();
            one.rows.resize(Below(6), ResourceRow{"R", "row", 6});
            break;
        case 3:
            t.leaveOutEnd = true;
            break;
        case 4: // a repeated id
            one.id = e[Below(e.size())].id;
            break;
        case 5:
            one.name = std::string(Below(400), 'n');
            break;
        default:
            one.id = Random_Next() % 2 ? 0 : Edge(0);
            break;
    }
}

class LayerMutation : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(manager.Create(&parent, CVELT_FrontendManager::kHeapBytes, 64, 128, 4096, {}, 4), 0u);
        manager.Machine()->SetInstructionBudget(20000);
        manager.SetDrawList(list.get());
        managerFree = manager.Heap().FreeBytes();
    }
    void TearDown() override { manager.Destroy(); }

    LayerSourceDesc Desc()
    {
        static const std::int32_t kChoices[] = {-1, 0, 1, 2, 3, 4, 1000, 0x7FFFFFFF};
        std::string source = kSource;
        source.replace(source.find("CHOICE"), 6, std::to_string(kChoices[Below(std::size(kChoices))]));
        LayerSourceDesc d = ParseLayerSource(source);
        EXPECT_EQ(d.error, "") << d.errorLine;
        return d;
    }

    // The module as a screen: its table added and asked after, its layer built, run for 8 frames
    // and released; the heaps checked.
    void RunCase(std::vector<std::uint8_t>& file, bool flipTable, int index)
    {
        SCOPED_TRACE(index);
        CVELT_ScriptModule* module = rig.Link(file);
        ASSERT_NE(module, nullptr);
        std::uint32_t stream = 0, table = 0;
        std::int32_t kind = 0;
        const char owner = 0;
        if (module->IsUsable() && rig.manager.FindExport(module, kTableExport, &table, &kind) == 0)
        {
            if (flipTable)
                FlipLinkedWords(table);
            CVELT_ResourceList& r = *manager.Resources();
            r.AddTable(table, module, &owner);
            r.AreLoaded(&owner);
            void* handle = nullptr;
            for (std::uint32_t id : {0x3E9u, Crc32_Key("tex"), Crc32_Key("pick"), Crc32_Key("font")})
                if (r.Find(&owner, id, &handle) == 0)
                    r.FindEntryByHandle(handle);
        }
        if (module->IsUsable() && rig.manager.FindExport(module, kStreamExport, &stream, &kind) == 0)
            RunLayer(module, stream, &owner);
        manager.Resources()->ReleaseScreen(&owner);
        if (module->IsOccupied() || module->Image())
            rig.manager.ReleaseModule(module);
        ASSERT_TRUE(manager.Heap().Validate());
        ASSERT_EQ(manager.Heap().FreeBytes(), managerFree);
    }

    void RunLayer(CVELT_ScriptModule* module, std::uint32_t stream, const char* owner)
    {
        CVELT_Layer* layer = CVELT_Layer::Create(&manager, module, stream, CVELT_Layer::kHeapBytes,
                                                 reinterpret_cast<CVELT_Screen*>(const_cast<char*>(owner)));
        ASSERT_NE(layer, nullptr);
        layer->id = module->Id();
        layer->refCount = 1;
        manager.AddLayer(layer);
        layer->Parse();
        layer->AcquireResources();
        layer->InitObjects();
        layer->inputBlocked = false;
        static const std::uint32_t kPads[8] = {0x20, 0x10, 0x80, 0x40, 0x20, 0x20, 0x10, 0};
        for (int frame = 0; frame < 8; ++frame)
        {
            manager.Screens()->Events().Post(1, 1, 0, 3, kPads[frame]);
            manager.Screens()->Events().Post(1, static_cast<std::uint8_t>(frame % 4), 0, 1, 0);
            manager.Update();
            if (frame == 5)
                layer->RunEnterScripts();
            layer->Draw();
            CVELT_DrawList& l = *list;
            l.spriteCount = l.textCount = l.modelCount = l.lightMapCount = l.furtherCount = 0;
            l.puppetCount = l.cameraCount = l.cardCount = 0;
        }
        layer->ReleaseResources();
        ASSERT_TRUE(layer->Heap().Validate());
        manager.ReleaseLayer(layer);
    }

    // Words of the linked table and what follows it (texts, font blocks, chooser rows) rewritten
    // in place: pointers the list resolves on use.
    void FlipLinkedWords(std::uint32_t table)
    {
        std::uint32_t room = 512;
        std::uint8_t* at = nullptr;
        while (room >= 4 && !(at = rig.space->Resolve(table, room, true)))
            room /= 2;
        if (!at)
            return;
        for (int n = 1 + Random_Next() % 4; n > 0; --n)
        {
            const std::size_t word = Below(room / 4) * 4;
            std::uint32_t v =
                Random_Next() % 2 ? Edge(room) : table + static_cast<std::uint32_t>(Below(room * 2));
            if (Random_Next() % 3 == 0)
            {
                std::memcpy(&v, at + word, 4);
                v ^= 1u << (Random_Next() % 32);
            }
            std::memcpy(at + word, &v, 4);
        }
    }

    VeltRig rig;
    CoreCountingMemory parent;
    CVELT_FrontendManager manager;
    std::unique_ptr<CVELT_DrawList> list = std::make_unique<CVELT_DrawList>();
    std::uint32_t managerFree = 0;
};

} // namespace

TEST_F(LayerMutation, Streams)
{
    // The writer's module runs clean before any mutation.
    {
        LayerModule good = WriteLayerModule(Desc());
        ASSERT_EQ(good.error, "");
        RunCase(good.bytes, false, -1);
    }
    Random_Seed(50);
    for (int i = 0; i < kCases && !HasFatalFailure(); ++i)
    {
        LayerSourceDesc d = Desc();
        MutateStream(d.stream);
        if (Random_Next() % 3 == 0)
            MutateStream(d.stream);
        LayerModule m = WriteLayerModule(d);
        if (!m.error.empty())
            continue;
        RunCase(m.bytes, false, i);
    }
}

TEST_F(LayerMutation, Tables)
{
    Random_Seed(51);
    for (int i = 0; i < kCases && !HasFatalFailure(); ++i)
    {
        LayerSourceDesc d = Desc();
        const bool linked = Random_Next() % 2 == 0;
        if (!linked || Random_Next() % 3 == 0)
            MutateTable(d.table);
        LayerModule m = WriteLayerModule(d);
        if (!m.error.empty())
            continue;
        RunCase(m.bytes, linked, i);
    }
}
