// Layers: the checked stream reader, the update-and-draw traversal with its clip stack, object
// handles, the kinds' pad and program behaviour, text layout, the resource list, layer images,
// the font pool and the draw list's refusals and character stores.
#include "Core/FrontendPuppetService.h"
#include "Platform/pc/CVELT_SceneBridge.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/CVELT_Pool.h"
#include "VELT/CVELT_ScreenManager.h"
#include "VELT/Font/CVELT_FontManager.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/Layer/CVELT_LayerObj.h"
#include "VELT/Layer/LayerDrawList.h"
#include "VELT/Layer/LayerHandles.h"
#include "VELT/Layer/LayerObj_AnimatedSprite.h"
#include "VELT/Layer/LayerObj_ButtonMenu.h"
#include "VELT/Layer/LayerObj_Puppet.h"
#include "VELT/Layer/LayerObj_Slider.h"
#include "VELT/Layer/LayerObj_Text.h"
#include "VELT/Layer/TextLayout.h"
#include "VELT/Resource/CVELT_ResourceList.h"
#include "VELT/Script/CVELT_VM.h"
#include "VELT/VeltTestSupport.h"
#include "datawriters/ImageSetWriter.h"
#include "datawriters/LayerSource.h"
#include "datawriters/LayerStreamWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using W = LayerStreamWriter;

// Kind word of the plain object. It is written with an empty list of kind words, where SPRT and
// TEXT objects carry words of their own, so most stream tests use it as the shortest valid object.
constexpr std::uint32_t kNull = 0x4E554C4C;

// A layer over a block of its own, with no manager.
struct Scratch
{
    // Owns the raw memory the layer is built in. The layer itself is placed inside it and is never
    // deleted on its own; the destructor calls Destroy on it instead.
    std::unique_ptr<std::uint8_t[]> block;
    CVELT_Layer* layer = nullptr;

    explicit Scratch(std::uint32_t heap = CVELT_Layer::kHeapBytes)
    {
        const std::uint32_t bytes = CVELT_Layer::BlockBytes(heap);
        block.reset(new std::uint8_t[bytes + 16]);
        // Rounds the start up to a multiple of 16. An address ending in 0x8 becomes 0x17 after
        // adding 15 and 0x10 after the mask. At most 15 bytes are skipped, so the 16 spare ones
        // allocated above cover the shift.
        auto* at = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(block.get()) + 15) &
                                                   ~std::uintptr_t{15});
        layer = CVELT_Layer::CreateIn(at, bytes, 0x1234);
    }
    // The destructor body runs before the members are released, so the layer is torn down while
    // the block beneath it still exists.
    ~Scratch() { layer->Destroy(); }
    // Returns the reader's status. A layer takes one parse in its life, so a test that wants a
    // second stream needs a second Scratch.
    std::uint32_t Parse(const W& w)
    {
        const std::vector<std::uint8_t> bytes = w.Bytes();
        return layer->ParseBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), 0);
    }
    // Counts along the layer's flat list, which holds objects in the order the stream opened them:
    // a parent comes before its children. An index past the end gives null.
    CVELT_LayerObj* At(std::uint32_t i) const
    {
        CVELT_LayerObj* o = layer->FirstObject();
        for (; o && i > 0; --i)
            o = o->nextInLayer;
        return o;
    }
};

// The front-end manager over the test rig, filling a draw list of its own.
struct Kit
{
    // The rig and the parent memory are declared before the manager, so they are built first and
    // outlive it.
    VeltRig rig;
    CoreCountingMemory parent;
    CVELT_FrontendManager manager;
    std::unique_ptr<CVELT_DrawList> list = std::make_unique<CVELT_DrawList>();

    Kit()
    {
        // Expectations, not assertions, are used here and in Layer, because an ASSERT macro
        // contains a plain return and cannot stand in a constructor or in a function that returns
        // a value.
        EXPECT_EQ(manager.Create(&parent, CVELT_FrontendManager::kHeapBytes, 64, 128, 4096, {}, 4), 0u);
        manager.SetDrawList(list.get());
    }
    // A real layer of the manager from a layer source; parsed.
    CVELT_Layer* Layer(const std::string& source, CVELT_ScriptModule** moduleOut = nullptr,
                       const void* owner = nullptr)
    {
        // Builds the source into a module, links it, and adds its resource table under the owner
        // before the layer is parsed. Without an owner argument the Kit's own address is the key,
        // which is why tests look entries up with &kit.
        const LayerModule built = BuildLayerModule(source);
        EXPECT_EQ(built.error, "") << built.errorLine;
        CVELT_ScriptModule* module = rig.Link(built.bytes);
        EXPECT_TRUE(module && module->IsUsable());
        if (moduleOut)
            *moduleOut = module;
        std::uint32_t stream = 0, table = 0;
        std::int32_t kind = 0;
        // The stream export is expected to exist in a built module, while the table export is
        // optional: a source without resource lines simply adds no table.
        rig.manager.FindExport(module, 0xE2A6B60C, &stream, &kind);
        if (rig.manager.FindExport(module, 0x2DED343D, &table, &kind) == 0)
            manager.Resources()->AddTable(table, module, owner ? owner : this);
        // The owner is cast to a screen pointer, but what the tests pass is the address of a Kit
        // or of a char. It serves as an identity to compare, and no screen object stands behind
        // it.
        CVELT_Layer* layer =
            CVELT_Layer::Create(&manager, module, stream, CVELT_Layer::kHeapBytes,
                                reinterpret_cast<CVELT_Screen*>(const_cast<void*>(owner ? owner : this)));
        layer->id = module->Id();
        ++layer->refCount;
        manager.AddLayer(layer);
        EXPECT_EQ(layer->Parse(), 0u);
        layer->inputBlocked = false;
        return layer;
    }
    // One whole frame: the manager updates first, then the layers draw in list order into the list
    // set by the constructor. An event posted before this call has taken effect when it returns.
    void Frame()
    {
        manager.Update();
        for (CVELT_Layer* l = manager.FirstLayer(); l; l = l->next)
            l->Draw();
    }
};

// ---- the stream ------------------------------------------------------------------------------

TEST(LayerStream, RefusedStreamsGiveTheirStatusAndKeepWhatWasRead)
{
    // The stream writer is a plain function pointer, so the lambdas in the table must capture
    // nothing. The object count is checked even for a refused stream, because what was read before
    // the error stays in the layer.
    struct Case
    {
        const char* name;
        void (*write)(W&);
        std::uint32_t status;
        std::uint32_t objects;
    };
    // An object counts once its head has been read. The stream cut after one SPRT kind word leaves
    // 0 objects, while the ones that fail inside a body leave 1. The comma operators just keep a
    // case on one line.
    const Case cases[] = {
        {"one object", [](W& w) { w.Object(kNull, {}, 0x10, 0), w.End(); }, 0, 1},
        {"stray END at the top", [](W& w) { w.Word(1); }, 0x80030002, 0},
        {"unknown word in a body", [](W& w) { w.Object(kNull, {}, 1, 0), w.Word(0x12345678); }, 0x80030002,
         1},
        {"property at the top", [](W& w) { w.Pos(1, 2, 3); }, 0x80030006, 0},
        {"no final word", [](W& w) { w.Object(kNull, {}, 1, 0), w.End(), w.leaveOutFinal = true; },
         0x80030003, 1},
        {"cut in the kind words", [](W& w) { w.Word(W::Tag("SPRT")), w.Word(5), w.leaveOutFinal = true; },
         0x80030003, 0},
        {"cut in a property",
         [](W& w) { w.Object(kNull, {}, 1, 0), w.Word(W::Tag("POS ")), w.Word(0), w.leaveOutFinal = true; },
         0x80030003, 1},
        {"frame data without its end",
         [](W& w) { w.Object(kNull, {}, 1, 0), w.Word(W::Tag("ASPD")), w.Word(0x01000000), w.End(); },
         0x80030003, 1},
        {"user data of 256 words",
         [](W& w) {
             // The first word is the count and the second the key. No 256 words follow, yet the
             // expected status is not the 0x80030003 of a cut stream, so the count is refused
             // before its words are read.
             w.Object(kNull, {}, 1, 0), w.Property(W::Tag("UDTA"), {256, 7}), w.End();
         },
         0x80030007, 1},
        {"user data key twice",
         [](W& w)
         {
             // Count 1, key 7, value 9, followed by count 0 with the same key 7. The second
             // property is well formed and is refused for its repeated key alone.
             w.Object(kNull, {}, 1, 0), w.Property(W::Tag("UDTA"), {1, 7, 9}),
                 w.Property(W::Tag("UDTA"), {0, 7});
             w.End();
         },
         0x80030007, 1},
        {"a body ended by 0", [](W& w) { w.Object(kNull, {}, 1, 0), w.Pos(1, 1, 1), w.Word(0); }, 0, 1},
    };
    for (const Case& c : cases)
    {
        // A fresh layer per case, since a layer refuses a second parse whatever the first one
        // gave.
        Scratch s;
        W w;
        c.write(w);
        EXPECT_EQ(s.Parse(w), c.status) << c.name;
        EXPECT_EQ(s.layer->ObjectCount(), c.objects) << c.name;
    }
}

TEST(LayerStream, NestingStopsAt64AndASecondParseIsRefused)
{
    // One depth at the limit and one just past it, with the objects opened one inside the other
    // before any is closed.
    for (const int depth : {64, 65})
    {
        Scratch s;
        W w;
        for (int i = 0; i < depth; ++i)
            w.Object(kNull, {}, static_cast<std::uint32_t>(i + 1), 0);
        for (int i = 0; i < depth; ++i)
            w.End();
        EXPECT_EQ(s.Parse(w), depth == 64 ? 0u : 0x80030005u) << depth;
        // Holds for both depths: the 65th object is refused without being added, and the 64 before
        // it stay.
        EXPECT_EQ(s.layer->ObjectCount(), 64u);
        // Checked after a successful and after a failed first parse, so a failure does not make
        // the layer reusable.
        EXPECT_EQ(s.Parse(w), 0x80030001u) << "parsed twice";
    }
}

TEST(LayerStream, PropertiesAfterAChildChangeTheChildButEventsStayWithTheParent)
{
    Scratch s;
    W w;
    w.Object(kNull, {}, 1, 0);
    w.Pos(4, 0, 0);
    w.Object(kNull, {}, 2, 0);
    w.End();
    // Object 2 has already ended, yet this position goes to it and not to the enclosing object 1.
    // The parent keeps x = 4 from its own property and the child gets y = 2.
    w.Pos(1, 2, 3);
    // Unlike the position above, an event script is attached to the object whose body is still
    // open, here object 1.
    w.Event(7, 0xABCD);
    // Channel 7 takes no values, while channel 4 further down takes four. If the reader expected
    // values here, it would swallow the head of object 3.
    w.Property(W::Tag("COL "), {7});
    w.Object(kNull, {}, 3, 0x10); // read as a child because 'COL ' 7 took only its channel
    w.End();
    // Object 3 has just ended, so by the same rule the colour lands on it: its second component
    // reads back as 0.25.
    w.Property(W::Tag("COL "), {4, W::Fixed(0.5), W::Fixed(0.25), W::Fixed(1), W::Fixed(1)});
    w.End();
    ASSERT_EQ(s.Parse(w), 0u);
    CVELT_LayerObj* parent = s.At(0);
    CVELT_LayerObj* child = s.At(1);
    CVELT_LayerObj* third = s.At(2);
    EXPECT_EQ(parent->position[0], 4.0f);
    EXPECT_EQ(child->position[1], 2.0f);
    EXPECT_EQ(parent->EventScript(7), 0xABCDu);
    // An object without a script for the event answers 0.
    EXPECT_EQ(child->EventScript(7), 0u);
    EXPECT_EQ(third->id, 3u);
    EXPECT_EQ(third->parent, parent);
    EXPECT_EQ(third->colour[1], 0.25f);
    EXPECT_EQ(parent->childCount, 2u);
    // Object 3 was opened inside object 1 after object 2 had ended, so the two are siblings in
    // stream order.
    EXPECT_EQ(child->nextSibling, third);
}

TEST(LayerStream, ANinthTabStopIsIgnored)
{
    Scratch s;
    W w;
    w.Object(W::Tag("TEXT"), {1, 2, 3, 0}, 5, 0);
    // Stops at 10, 20 and so on up to 90 are offered to an array whose last slot is index 7.
    for (std::uint32_t i = 1; i <= 9; ++i)
        w.Property(W::Tag("TEXt"), {10 * i});
    w.End();
    ASSERT_EQ(s.Parse(w), 0u);
    const auto* text = static_cast<const CVELT_LayerObj_Text*>(s.At(0));
    // The eighth stop, 80, is still there: the ninth neither overwrote it nor made the parse fail.
    EXPECT_EQ(text->stops[7], 80);
}

// ---- handles ---------------------------------------------------------------------------------

TEST(Layer, HandlesNameLiveObjectsOfTheirKindOnly)
{
    // Handles are plain numbers, so they can be kept past the inner scope and tried again once the
    // layer is gone.
    std::uint32_t sprite = 0, plain = 0;
    {
        Scratch s;
        W w;
        w.Object(W::Tag("SPRT"), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1, 0);
        w.End();
        w.Object(kNull, {}, 2, 0);
        w.End();
        ASSERT_EQ(s.Parse(w), 0u);
        sprite = s.At(0)->handle;
        plain = s.At(1)->handle;
        EXPECT_EQ(LayerHandles::Resolve(sprite, W::Tag("SPRT")), s.At(0));
        // Without a kind argument a handle of any kind resolves; with one, the object's kind must
        // match or the result is null.
        EXPECT_EQ(LayerHandles::Resolve(sprite), s.At(0));
        EXPECT_EQ(LayerHandles::Resolve(sprite, W::Tag("TEXT")), nullptr);
        EXPECT_EQ(LayerHandles::Resolve(plain, kNull), s.At(1));
        // A handle is not an address in script memory either: asking the script space for four
        // bytes at it gives null.
        ScriptSpace space;
        EXPECT_EQ(space.Resolve(sprite, 4, false), nullptr);
    }
    EXPECT_EQ(LayerHandles::Resolve(sprite), nullptr) << "a destroyed layer's object";
    EXPECT_EQ(LayerHandles::Resolve(plain), nullptr);
}

TEST(Layer, ALoadThroughAHandleIsABadAddress)
{
    Kit kit;
    CVELT_Layer* layer =
        kit.Layer("layer \"H\"\nobject NULL 1 0\nend\n"
                  "script\nload:\n  enter 0, 0\n  push.w 0\n  retv\n.export func 0x11 load\nendscript\n");
    // The script stands in for one that reads a word through the handle it was given.
    const std::vector<std::uint8_t> reader =
        Assemble(".module \"R\"\nf:\n  enter 0, 0\n  param 0\n  ld.w\n  ld.w\n  retv\n"
                 ".export func 0x22 f\n");
    // Of the two ld.w instructions, the first fetches the handle from the parameter and the second
    // uses that handle as an address. The second is the one expected to stop the script.
    CVELT_ScriptModule* module = kit.rig.Link(reader);
    ASSERT_TRUE(module && module->IsUsable());
    // The parameter block handed to the script: one word, the handle of a live object, so the
    // failure does not come from a stale handle.
    std::uint32_t words[1] = {layer->FirstObject()->handle};
    EXPECT_EQ(CVELT_VM::ExecuteScript(0x22, kit.manager.Machine(), module, words, nullptr), 0x80040020u);
}

TEST(Layer, BlocksOfALayerHeapInsideTheManagersAreFreedToIt)
{
    Kit kit;
    CVELT_Layer* layer = kit.Layer("layer \"Nest\"\nobject NULL 1 0\nend\n");
    // Both heaps are measured because the layer's heap lies inside the manager's, and a block of
    // the inner one is within the address range of both.
    const std::uint32_t layerFree = layer->Heap().FreeBytes();
    const std::uint32_t managerFree = kit.manager.Heap().FreeBytes();
    for (int i = 0; i < 1000; ++i)
    {
        void* block = layer->AllocObject(64);
        ASSERT_NE(block, nullptr);
        // FreeOwned gets just the block and has to find its heap. If it chose the outer heap, the
        // layer's free bytes would shrink over the 1000 rounds and the totals below would differ.
        EXPECT_EQ(CVELT_Heap::FreeOwned(block), 0u);
    }
    EXPECT_EQ(layer->Heap().FreeBytes(), layerFree);
    EXPECT_EQ(kit.manager.Heap().FreeBytes(), managerFree);
}

// ---- traversal -------------------------------------------------------------------------------

// An object that notes the clip stack's depth when it draws.
class ClipProbe final : public CVELT_LayerObj
{
public:
    // Runs during the traversal, after the object's own clip push has been tried, so the depth
    // noted includes that entry if the push was accepted.
    std::uint32_t Draw(const CVELT_DrawState&) override
    {
        depth = DrawList()->ClipCount();
        return 0;
    }
    // Stays at -1 until Draw runs, which lets a test tell a skipped object from one drawn at some
    // depth.
    int depth = -1;
};

TEST(Layer, ARefusedClipPushIsNotPopped)
{
    Kit kit;
    CVELT_Layer* layer = kit.Layer("layer \"Clip\"\nobject NULL 1 0\nend\n");
    CVELT_LayerObj* root = layer->FirstTop();
    // 17 nested clipping probes under the root, then one probe beside the nest.
    CVELT_LayerObj* parent = root;
    std::vector<ClipProbe*> nest;
    for (int i = 0; i < 17; ++i)
    {
        // The probes do not come from a stream, so the layer pointer, parent, child link and size
        // that parsing would supply are filled in by hand. AddObject puts the probe in the layer's
        // list; the traversal needs the tree links as well.
        ClipProbe* p = NewLayerObj<ClipProbe>(*layer);
        p->layer = layer;
        p->flags = layerobj::kClipRect | layerobj::kFixedSize;
        p->fixedWidth = p->fixedHeight = 100;
        p->parent = parent;
        parent->firstChild = p;
        parent->childCount = 1;
        layer->AddObject(p);
        nest.push_back(p);
        parent = p;
    }
    // Has no clip flag, so it adds no entry and reports just the depth it finds. Linked as the
    // next sibling of the outermost nested probe, it draws once that whole nest has been left.
    ClipProbe* beside = NewLayerObj<ClipProbe>(*layer);
    beside->layer = layer;
    beside->parent = root;
    nest[0]->nextSibling = beside;
    layer->AddObject(beside);
    kit.Frame();
    // The full-screen entry, then one entry per probe up to the stack's 16; the 16th and 17th
    // probes' pushes are refused and each probe draws after its own push.
    EXPECT_EQ(nest[0]->depth, 2);
    // Probe i sees i + 2 entries while there is room: 14 + 2 = 16 fills the stack, and the two
    // deeper probes stay at 16.
    EXPECT_EQ(nest[14]->depth, 16);
    EXPECT_EQ(nest[15]->depth, 16);
    EXPECT_EQ(nest[16]->depth, 16);
    EXPECT_EQ(beside->depth, 1) << "the pops after the refused pushes took the parents' entries";
    // The full-screen entry is gone too once the frame ends, so the pushes and pops balance.
    EXPECT_EQ(kit.manager.LayerDraw()->ClipCount(), 0);
}

TEST(Layer, HiddenObjectsSkipThemselvesButNotTheirChildren)
{
    Kit kit;
    CVELT_Layer* layer = kit.Layer("layer \"Hid\"\nobject NULL 1 0\nend\n");
    CVELT_LayerObj* root = layer->FirstTop();
    // Hides the parent alone. The child below carries no hidden flag of its own and must still be
    // reached through it.
    root->flags |= layerobj::kHidden;
    ClipProbe* child = NewLayerObj<ClipProbe>(*layer);
    child->layer = layer;
    child->parent = root;
    root->firstChild = child;
    layer->AddObject(child);
    ClipProbe* hidden = NewLayerObj<ClipProbe>(*layer);
    hidden->layer = layer;
    hidden->flags = layerobj::kHidden;
    child->nextSibling = hidden;
    layer->AddObject(hidden);
    kit.Frame();
    // Depth 1 is the full-screen entry: the child was drawn and nothing else was pushed for it.
    EXPECT_EQ(child->depth, 1);
    EXPECT_EQ(hidden->depth, -1);
}

// ---- kinds -----------------------------------------------------------------------------------

constexpr const char* kMenuScripts = "script\n"
                                     "s:\n  enter 0, 0\n  push.w 0\n  retv\n"
                                     ".export func 0x100 s\n.export func 0x101 s\n.export func 0x102 s\n"
                                     ".export func 0x103 s\nendscript\n";

// Records script and focus calls as text lines in the order they happen. The hooks are one shared
// set, so a log takes them over while it lives and two logs cannot be active together.
struct ScriptLog
{
    std::vector<std::string> lines;
    ScriptLog()
    {
        CVELT_LayerHooks& h = LayerHooks();
        // The hooks are plain function pointers that can hold no state, so the log passes its own
        // address as the user pointer and each callback casts it back.
        h.user = this;
        h.script =
            [](void* u, std::uint32_t kind, std::uint32_t function, std::uint32_t object, std::uint32_t)
        {
            static_cast<ScriptLog*>(u)->lines.push_back("script " + std::to_string(kind) + " " +
                                                        std::to_string(function) + " " +
                                                        std::to_string(object));
        };
        h.focus = [](void* u, std::uint32_t object, std::uint32_t type)
        {
            static_cast<ScriptLog*>(u)->lines.push_back("focus " + std::to_string(object) + " " +
                                                        std::to_string(type));
        };
    }
    // Puts the default hooks back, or a later frame would call into a log that no longer exists.
    ~ScriptLog() { LayerHooks() = CVELT_LayerHooks{}; }
};

TEST(LayerKinds, AWrappingMenuMovesFromItsLastEntryToTheFirst)
{
    Kit kit;
    CVELT_Layer* layer = kit.Layer(std::string("layer \"Wrap\"\nobject BMNU 9 0x80 4\n"
                                               "bmne 0 0x100\nbmne 1 0x101\nbmne 2 0x102\nbmne 3 0x103\n"
                                               "object NULL 1 0x90\nend\nobject NULL 2 0x90\nend\nend\n") +
                                   kMenuScripts);
    // Initialises the menu before the log is installed, so calls made while it sets up its first
    // selection do not show up in the recorded lines.
    layer->InitObjects();
    auto* menu = static_cast<CVELT_LayerObj_ButtonMenu*>(layer->FirstTop());
    EXPECT_EQ(menu->selectedIndex, 0u);
    ScriptLog log;
    kit.manager.Screens()->Events().Post(1, 1, 0, 2, 0x20); // next
    kit.Frame();
    EXPECT_EQ(menu->selectedIndex, 1u);
    // Drops the lines of the first move, leaving just the wrap to be compared.
    log.lines.clear();
    kit.manager.Screens()->Events().Post(1, 1, 0, 2, 0x20); // next again: wraps to the first
    kit.Frame();
    EXPECT_EQ(menu->selectedIndex, 0u);
    const std::vector<std::string> want = {"focus 2 4", "focus 1 3", "script 18 258 9"};
    EXPECT_EQ(log.lines, want);
    // A pad-2 event reaches nobody: the menu listens to pad 0 only.
    kit.manager.Screens()->Events().Post(1, 1, 2, 2, 0x20);
    kit.Frame();
    EXPECT_EQ(menu->selectedIndex, 0u);
    // The pad flags are neighbouring bits, so pad 0's bit shifted by 2 is pad 2's. With it set,
    // the same event that was just ignored moves the selection from 0 to 1.
    menu->flags |= layerobj::kPad0 << 2;
    kit.manager.Screens()->Events().Post(1, 1, 2, 2, 0x20);
    kit.Frame();
    EXPECT_EQ(menu->selectedIndex, 1u);
}

TEST(LayerKinds, SlidersNeverDivideByZero)
{
    struct Case
    {
        const char* words;
        std::uint32_t index;
        float value;
    };
    // The words are minimum, maximum, number of positions and start value. In the first case the
    // positions are 100 / (5 - 1) = 25 apart and 50 is index 2. In the last they are 5 apart and
    // 99 is held to index 2, which is 10. One position or equal bounds would make a divisor zero;
    // those cases give index 0 and value 0, even with a minimum of 5.
    const Case cases[] = {
        {"0.0 100.0 5 50.0", 2, 50.0f}, // the Part's example
        {"0.0 100.0 1 50.0", 0, 0.0f},  // one position
        {"5.0 5.0 4 5.0", 0, 0.0f},     // maximum = minimum
        {"0.0 100.0 0 70.0", 0, 0.0f},  // no positions
        {"0.0 10.0 3 99.0", 2, 10.0f},  // held to the last position
    };
    for (const Case& c : cases)
    {
        Scratch s;
        const LayerSourceDesc d = ParseLayerSource(std::string("object SLDR 1 0 ") + c.words + "\nend\n");
        ASSERT_EQ(d.error, "");
        ASSERT_EQ(s.Parse(d.stream), 0u);
        auto* slider = static_cast<CVELT_LayerObj_Slider*>(s.At(0));
        // Index and value are read after Init, which is called by hand since a Scratch layer has
        // no manager to drive it.
        slider->Init();
        EXPECT_EQ(slider->index, c.index) << c.words;
        EXPECT_EQ(slider->value, c.value) << c.words;
    }
}

// The frames an animated sprite program shows over a number of updates.
std::string Frames(const std::string& program, int updates)
{
    // A new layer and object for each program, so labels and frames left by one program cannot
    // affect the next.
    Scratch s;
    const LayerSourceDesc d =
        ParseLayerSource("object ASPT 1 0 7 4 0 0 0 0 0 0 0 0 0\naspd " + program + "\nend\n");
    EXPECT_EQ(d.error, "");
    EXPECT_EQ(s.Parse(d.stream), 0u);
    auto* a = static_cast<CVELT_LayerObj_AnimatedSprite*>(s.At(0));
    std::string out;
    for (int i = 0; i < updates; ++i)
    {
        a->Update();
        // Samples the frame after the update as one digit, so programs used here must stay within
        // frames 0 to 9.
        out += static_cast<char>('0' + a->frame);
    }
    return out;
}

TEST(LayerKinds, FramePrograms)
{
    // frame 0, wait 100, frame 1, wait 100, continue at label 0 (set at the start).
    EXPECT_EQ(Frames("3:0 1:0 2:100 1:1 2:100 4:0", 12), "000111000111");
    // Opcode 9 with -5 on frame 2 stops at frame 0.
    EXPECT_EQ(Frames("1:2 9:-5 0:0", 1), "0");
    // A jump to a label never set is not followed; the program ends at its block's end.
    EXPECT_EQ(Frames("4:9 1:3", 2), "33");
}

TEST(LayerKinds, AProgramWithoutAWaitEndsItsUpdateAfter256Commands)
{
    Scratch s;
    const LayerSourceDesc d =
        ParseLayerSource("object ASPT 1 0 7 4 0 0 0 0 0 0 0 0 0\naspd 3:0 7:1 4:0\nend\n");
    ASSERT_EQ(s.Parse(d.stream), 0u);
    auto* a = static_cast<CVELT_LayerObj_AnimatedSprite*>(s.At(0));
    // The jump continues after the label command, so a round is two commands. The label, 127
    // rounds of offset and jump and one last offset make 1 + 254 + 1 = 256, and the offset command
    // has run 128 times.
    a->Update();
    // 256 commands: the label, then 85 rounds of (offset, jump) and one more offset.
    EXPECT_EQ(a->offsetX, 128.0f);
    // The program goes on where the limit stopped it, at the jump. 256 commands are then 128 pairs
    // of jump and offset, which add another 128.
    a->Update();
    EXPECT_EQ(a->offsetX, 256.0f);
}

// ---- text layout -----------------------------------------------------------------------------

struct TextFixture
{
    // Holds the layer from whose heap the text's line records come, so it has to outlive them.
    Scratch s;
    FONT font;
    CVELT_LayerObj* frame = nullptr;
    CVELT_LayerObj_Text* text = nullptr;

    // The wrap width is given through the parent: a non-zero value makes it a fixed-size object
    // that wide. With 0 the parent has no fixed size and the layout works to a width of 512.
    // Options 2 centres the text and 4 sets it to the right.
    explicit TextFixture(std::uint32_t wrap = 0, std::uint32_t options = 0)
    {
        EXPECT_TRUE(FONT::Request(&font, "ConsoleFont", 1, nullptr, 0, 0, 0, 0));
        W w;
        w.Object(kNull, {}, 1, wrap ? layerobj::kFixedSize : 0);
        if (wrap)
            w.Size(wrap, 20);
        w.Object(W::Tag("TEXT"), {7, 1, 0, options}, 2, 0);
        // Tab stops at 100 and 200, which the tab test relies on.
        w.Property(W::Tag("TEXt"), {100});
        w.Property(W::Tag("TEXt"), {200});
        w.End();
        w.End();
        EXPECT_EQ(s.Parse(w), 0u);
        frame = s.At(0);
        text = static_cast<CVELT_LayerObj_Text*>(s.At(1));
    }
    // The records go back to the layer's heap before the layer is destroyed with the members.
    ~TextFixture() { text->FreeLines(); }
    // Lays the text out again and collects its records in order. The pointers belong to the text
    // object and hold until the next Run or FreeLines, so a test must not keep them across a
    // second call.
    std::vector<const CVELT_TextLine*> Run(const std::u16string& t)
    {
        TextLayout::Run(*text, font, t);
        std::vector<const CVELT_TextLine*> lines;
        for (const CVELT_TextLine* l = text->lines; l; l = l->next)
            lines.push_back(l);
        return lines;
    }
    float Width(char16_t c) const { return static_cast<float>(FONT::GetCharWidth(&font, c)); }
};

TEST(TextLayout, TabsAlignmentAndTheAtSign)
{
    TextFixture f;
    ASSERT_TRUE(f.font.loaded);
    auto lines = f.Run(u"A\tB");
    // A tab starts a new record on the same line: A stands in the first, B in the second.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1]->x, 100.0f);
    // Start counts characters of the source text, the tab included: A is 0, the tab 1 and B 2.
    EXPECT_EQ(lines[1]->start, 2);

    TextFixture centred(0, 2);
    lines = centred.Run(u"AB");
    ASSERT_EQ(lines.size(), 1u);
    // The width of a run includes the kerning between its characters, so the expected value has to
    // add it too.
    const float width = centred.Width('A') + centred.Width('B') +
                        static_cast<float>(FONT::GetKerning(&centred.font, 'A', 'B'));
    // The free space is cut to a whole number before it is halved, and the halving drops the
    // remainder: a width of 23 leaves 489 and gives x = 244.
    EXPECT_EQ(lines[0]->x, static_cast<float>(static_cast<int>(512.0f - width) / 2));

    TextFixture right(0, 4);
    lines = right.Run(u"AB");
    EXPECT_EQ(lines[0]->x, 512.0f - width);

    lines = f.Run(u"@a");
    ASSERT_EQ(lines.size(), 1u);
    // The at sign is an ordinary character here: it counts in the length and in the width and
    // starts no code.
    EXPECT_EQ(lines[0]->length, 2);
    EXPECT_EQ(f.text->textWidth,
              static_cast<std::uint16_t>(f.Width('@') + f.Width('a') + FONT::GetKerning(&f.font, '@', 'a')));
}

TEST(TextLayout, WrappingBreaksAtTheLastSpaceAndAlwaysTakesACharacter)
{
    // No glyph fits into a width of 1. Taking at least one character per line is what keeps the
    // layout moving forward.
    TextFixture narrow(1);
    const auto lines = narrow.Run(u"abc");
    ASSERT_EQ(lines.size(), 3u) << "a glyph wider than the wrap width: one character a line";
    for (const CVELT_TextLine* l : lines)
        EXPECT_EQ(l->length, 1);

    TextFixture f(static_cast<std::uint32_t>(0));
    std::u16string words;
    while (words.size() < 200)
        words += u"word ";
    const auto wrapped = f.Run(words);
    ASSERT_GT(wrapped.size(), 1u);
    // The space at the break belongs to neither line. If the first line starts at 0 and has length
    // 9, the space is character 9 and the next line starts at 10.
    EXPECT_EQ(words[wrapped[0]->start + wrapped[0]->length], u' ') << "the first line ends at a space";
    EXPECT_EQ(wrapped[1]->start, wrapped[0]->length + 1);
    EXPECT_EQ(wrapped[1]->y, static_cast<float>(f.font.lineHeight));
}

TEST(TextLayout, OperandsPastTheEndAndSpansBeyond16)
{
    TextFixture f;
    std::u16string t = u"ab";
    // Character 8 is the colour code and takes the four characters after it as operands. Here the
    // text ends before them.
    t.push_back(8);
    auto lines = f.Run(t);
    ASSERT_EQ(lines.size(), 1u) << "a colour code as the last character ends the text";
    t = u"a";
    // The same check for code 11, again with nothing after it.
    t.push_back(11);
    EXPECT_EQ(f.Run(t).size(), 1u);

    std::u16string spans;
    // Builds 17 colour codes with an x before each and one x at the end. In the second round the
    // operands equal 10, the newline character, so the layout has to consume them as operands and
    // not break the line there.
    for (int i = 0; i < 17; ++i)
    {
        spans += u"x";
        spans.push_back(8);
        for (int k = 0; k < 4; ++k)
            spans.push_back(static_cast<char16_t>(i * 10));
    }
    spans += u"x";
    lines = f.Run(spans);
    int coloured = 0;
    // The first record lies before the first code, so leaving out start 0 counts just the records
    // opened by one. The 17th code opens none, which gives 16.
    for (const CVELT_TextLine* l : lines)
        coloured += l->hasColour && l->start > 0 ? 1 : 0;
    EXPECT_EQ(lines.size(), 17u) << "16 spans split the text into 17 records";
    EXPECT_EQ(coloured, 16);
}

TEST(TextLayout, RefreshingGivesItsLineRecordsBack)
{
    TextFixture f;
    std::u16string wrapped;
    while (wrapped.size() < 200)
        wrapped += u"layout ";
    // One text breaks at a newline and the other by wrapping, so records from both ways of ending
    // a line are given back.
    for (const std::u16string& text : {std::u16string(u"one two three\nfour"), wrapped})
    {
        // The first layout happens before the measurement, so the reading already includes one set
        // of records. Every later run must free exactly as much as it takes.
        f.Run(text);
        const std::uint32_t free = f.s.layer->Heap().FreeBytes();
        for (int i = 0; i < 10000; ++i)
            f.Run(text);
        EXPECT_EQ(f.s.layer->Heap().FreeBytes(), free);
    }
    // The fixture's destructor calls FreeLines again after this, so a second call on an empty list
    // has to do nothing.
    f.text->FreeLines();
    EXPECT_TRUE(f.s.layer->Heap().Validate());
}

// ---- resources -------------------------------------------------------------------------------

TEST(ResourceList, ScreensFindTheirOwnEntriesAndChoosersPickTheirRow)
{
    Kit kit;
    // Two variables serve as two screens. Their values are equal, but distinct objects have
    // distinct addresses, and the address is the key.
    const char kA = 0, kB = 0;
    const std::string chooser =
        "script\npick:\n  enter 0, 0\n  push.w 1\n  retv\n.export func 0x77 pick\nendscript\n";
    // The chooser script returns 1, and rows count from 0, so entry 6 takes its category and name
    // from the row R1.
    kit.Layer("layer \"A\"\nresource 5 \"CatA\" \"first\" none\n"
              "resource 6 \"Cat\" \"x\" texture chooser 0x77 \"R0\" \"zero\" none \"R1\" \"one\" none\n" +
                  chooser,
              nullptr, &kA);
    // Uses resource id 5 again under the other owner; the lookups below must keep the two apart.
    kit.Layer("layer \"B\"\nresource 5 \"CatB\" \"second\" none\n", nullptr, &kB);
    CVELT_ResourceList& r = *kit.manager.Resources();
    EXPECT_EQ(r.FindEntry(&kA, 5)->name, "first");
    EXPECT_EQ(r.FindEntry(&kB, 5)->name, "second");
    const CVELT_ResourceEntry* chosen = r.FindEntry(&kA, 6);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->name, "one");
    EXPECT_EQ(chosen->category, "R1");
    EXPECT_EQ(chosen->type, 6u);
    void* handle = nullptr;
    // An unknown id returns 1 and leaves no handle, where a found one returns 0.
    EXPECT_EQ(r.Find(&kA, 99, &handle), 1u);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(r.Find(&kA, 6, &handle), 0u);
    EXPECT_EQ(r.FindEntryByHandle(handle), chosen);
    // 0 is the answer for everything loaded, not a count or a false.
    EXPECT_EQ(r.AreLoaded(&kA), 0u);
    // Removes the entries of one owner; the other's entry with the same id must survive.
    r.ReleaseScreen(&kA);
    EXPECT_EQ(r.FindEntry(&kA, 5), nullptr);
    EXPECT_EQ(r.FindEntry(&kB, 5)->name, "second");
}

TEST(ResourceList, BadEntriesAreSkippedWithOneTraceLine)
{
    Kit kit;
    // In place before the layer is made, because the trace lines are written while its table is
    // added.
    TraceCapture trace;
    std::string codes;
    for (int i = 0; i < 97; ++i)
        codes += " 1";
    const std::string chooser =
        "script\npick:\n  enter 0, 0\n  push.w 100000\n  retv\n.export func 0x78 pick\nendscript\n";
    kit.Layer("layer \"Bad\"\nresource 1 \"C\" \"f\" font font 0 0" + codes + "\n" +
              "resource 2 \"C\" \"x\" none chooser 0x78 \"R\" \"r\" none\n" +
              "resource 3 \"C\" \"ok\" none\n" + chooser);
    CVELT_ResourceList& r = *kit.manager.Resources();
    // A refused entry stays in the list and can be found, marked as skipped, so it is not mistaken
    // for an unknown id.
    EXPECT_TRUE(r.FindEntry(&kit, 1)->skipped) << "97 codes";
    EXPECT_TRUE(r.FindEntry(&kit, 2)->skipped) << "a row past the module";
    EXPECT_FALSE(r.FindEntry(&kit, 3)->skipped);
    EXPECT_EQ(r.AreLoaded(&kit), 0u) << "skipped entries count as loaded";
    int lines = 0;
    for (const std::string& l : trace.lines())
        lines += l.find("CVELT_ResourceList::AddTable - entry") != std::string::npos ? 1 : 0;
    // One line for each of the two bad entries and none for the good one.
    EXPECT_EQ(lines, 2);
}

TEST(ResourceList, ATableWithoutItsEndEntryKeepsItsEntriesToTheWindowsEnd)
{
    Kit kit;
    // Does by hand what Kit::Layer does in one go, because the description has to be changed
    // between parsing the source and writing the module.
    LayerSourceDesc d =
        ParseLayerSource("layer \"NoEnd\"\nresource 1 \"C\" \"a\" none\nresource 2 \"C\" \"b\" none\n");
    d.table.leaveOutEnd = true;
    // Stream words after the table read as an entry with a non-zero id and bad pointers: skipped.
    const LayerModule m = WriteLayerModule(d);
    CVELT_ScriptModule* module = kit.rig.Link(m.bytes);
    ASSERT_TRUE(module && module->IsUsable());
    std::uint32_t table = 0;
    std::int32_t kind = 0;
    ASSERT_EQ(kit.rig.manager.FindExport(module, 0x2DED343D, &table, &kind), 0u);
    CVELT_ResourceList& r = *kit.manager.Resources();
    // Running out of data without an end entry is not an error: the call succeeds and the entries
    // read so far are kept.
    EXPECT_EQ(r.AddTable(table, module, &kit), 0u);
    EXPECT_EQ(r.FindEntry(&kit, 1)->name, "a");
    EXPECT_EQ(r.FindEntry(&kit, 2)->name, "b");
    EXPECT_EQ(r.AreLoaded(&kit), 0u);
}

// ---- fonts -----------------------------------------------------------------------------------

TEST(FontManager, SharedIdsShareOneInstanceAndANinthFontIsRefused)
{
    Kit kit;
    CVELT_FontManager& fonts = *kit.manager.Fonts();
    CVELT_FontNode* a = fonts.Load(1, "", "ConsoleFont", {}, 0, 0);
    CVELT_FontNode* b = fonts.Load(1, "", "ConsoleFont", {}, 0, 0);
    ASSERT_EQ(a, b);
    // Two loads of one id give one node with two uses, while InUse counts nodes and stays at 1.
    EXPECT_EQ(a->uses, 2u);
    EXPECT_EQ(fonts.InUse(), 1u);
    fonts.Unload(a);
    EXPECT_TRUE(fonts.HasFont(1)) << "one Unload keeps it loaded";
    std::vector<CVELT_FontNode*> more;
    // Seven more ids join id 1, which fills the eight instances.
    for (std::uint32_t id = 2; id <= 8; ++id)
        more.push_back(fonts.Load(id, "", "ConsoleFont", {}, 0, 0));
    EXPECT_EQ(fonts.InUse(), 8u);
    EXPECT_EQ(fonts.Load(9, "", "ConsoleFont", {}, 0, 0), nullptr);
    std::vector<std::uint32_t> codes(97, 1);
    // Id 1 is loaded, yet the call is refused for its code list. The use count does not change
    // either, since the single Unload that follows is enough to free the font.
    EXPECT_EQ(fonts.Load(1, "", "ConsoleFont", codes, 0, 0), nullptr) << "97 codes";
    fonts.Unload(b);
    EXPECT_FALSE(fonts.HasFont(1));
    EXPECT_NE(fonts.Load(9, "", "ConsoleFont", {}, 0, 0), nullptr) << "the freed instance is used again";
}

// ---- layer images ----------------------------------------------------------------------------

struct ImageFixture
{
    // Declared before the layer because the layer's initialiser builds it through the kit.
    Kit kit;
    CVELT_Layer* layer = kit.Layer("layer \"Img\"\nobject NULL 1 0\nend\n");
    std::vector<std::uint8_t> set;
    std::vector<std::string> fired;

    ImageFixture()
    {
        CVELT_LayerHooks& h = LayerHooks();
        h.user = this;
        h.trigger = [](void* u, std::uint32_t id, float v)
        { static_cast<ImageFixture*>(u)->fired.push_back(std::to_string(id) + " " + std::to_string(v)); };
    }
    ~ImageFixture() { LayerHooks() = CVELT_LayerHooks{}; }
    // The first overlay record of the list. It describes the latest frame only because Frame
    // empties the array before drawing.
    const CVELT_DrawLightMap& Overlay() const { return kit.list->lightMaps[0]; }
    void Frame()
    {
        kit.list->lightMapCount = 0;
        kit.Frame();
    }
};

TEST(LayerImage, FramesTicksAndBackwards)
{
    ImageFixture f;
    std::vector<ImageSetFrame> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(FlatFrame(static_cast<std::uint8_t>(i)));
    f.set = WriteImageSet(frames);
    CVELT_LayerImage& image = f.layer->image;
    image.PlayBytes(f.set.data(), static_cast<std::uint32_t>(f.set.size()), true, 1000, 0);
    // A tick is 42 ms and the remainder is dropped: 1000 / 42 gives 23, and the 40 ms used further
    // down gives 0.
    EXPECT_EQ(image.length, 23);
    f.Frame();
    // Played backwards, ten frames start at index 9 and blend towards 8, with the factor at 0 on
    // the first tick.
    EXPECT_EQ(f.Overlay().frameA, 9u);
    EXPECT_EQ(f.Overlay().frameB, 8u);
    EXPECT_EQ(f.Overlay().factor, 0.0f);
    // Starts at 1 for the frame drawn above. The bound of 100 ends the loop if the image never
    // becomes inactive.
    int drawn = 1;
    while (image.active && drawn < 100)
    {
        f.Frame();
        ++drawn;
    }
    EXPECT_EQ(drawn, 23);
    // Length 0 (a duration under 42 ms) plays one record with fraction 0 at frame 0 and ends.
    image.PlayBytes(f.set.data(), static_cast<std::uint32_t>(f.set.size()), false, 40, 0);
    f.Frame();
    EXPECT_EQ(f.Overlay().frameA, 0u);
    EXPECT_EQ(f.Overlay().factor, 0.0f);
    EXPECT_FALSE(image.active);
    // A set shorter than its count plays only the frames it holds.
    std::vector<std::uint8_t> cut = f.set;
    // Keeps the 4 leading bytes and three frames of 1024 bytes, while the count in the data still
    // says ten. Playing backwards must then start at index 2.
    cut.resize(4 + 1024 * 3);
    image.PlayBytes(cut.data(), static_cast<std::uint32_t>(cut.size()), true, 1000, 0);
    f.Frame();
    EXPECT_EQ(f.Overlay().frameA, 2u);
}

TEST(LayerImage, TriggersFireOnceWhenOneShotAndNeverOutsideTheMap)
{
    ImageFixture f;
    // The map goes from dark to full brightness over the run, so its value crosses the 0.5
    // threshold once and stays above it.
    ImageSetFrame low = FlatFrame(0), high = FlatFrame(255);
    f.set = WriteImageSet({low, high});
    CVELT_LayerObj* object = f.layer->FirstTop();
    object->position[0] = 40;
    object->position[1] = 40;
    CVELT_LayerImage& image = f.layer->image;
    ASSERT_EQ(image.AddTrigger(7, object, 0.5f, 1, true), 0u);
    image.PlayBytes(f.set.data(), static_cast<std::uint32_t>(f.set.size()), false, 1000, 0);
    std::vector<float> values;
    // 23 frames is the full length for 1000 ms, so the image plays to its end.
    for (int i = 0; i < 23; ++i)
        f.Frame();
    ASSERT_EQ(f.fired.size(), 1u);
    EXPECT_EQ(f.fired[0].substr(0, 2), "7 ");
    // The value handed to the hook is the one that passed the threshold, not the threshold itself.
    EXPECT_GT(std::stof(f.fired[0].substr(2)), 0.5f);

    f.fired.clear();
    // Far outside the map. The new trigger is not one-shot, so a sample taken out there could
    // report on many frames. The first trigger shares the object and has moved with it.
    object->position[0] = 5000;
    ASSERT_EQ(image.AddTrigger(8, object, 0.5f, 1, false), 0u);
    image.PlayBytes(f.set.data(), static_cast<std::uint32_t>(f.set.size()), false, 1000, 0);
    for (int i = 0; i < 23; ++i)
        f.Frame();
    EXPECT_TRUE(f.fired.empty());
}

// ---- the draw list ---------------------------------------------------------------------------

TEST(LayerObj, FullArraysRefuseAndTextsKeepTheirCharacters)
{
    auto writers = std::make_unique<CVELT_LayerDrawList>();
    auto list = std::make_unique<CVELT_DrawList>();
    writers->BeginFrame(list.get());
    for (int i = 0; i < 65; ++i)
        writers->AddSprite();
    // The array holds 64 sprites; the 65th is counted as refused and the count does not run past
    // the end.
    EXPECT_EQ(list->spriteCount, 64);
    EXPECT_EQ(writers->Refused(CVELT_LayerDrawList::kSprites), 1u);
    std::u16string text = u"first";
    for (int i = 0; i < 129; ++i)
        writers->AddText(text.data(), static_cast<std::uint32_t>(text.size()));
    EXPECT_EQ(list->textCount, 128);
    EXPECT_EQ(writers->Refused(CVELT_LayerDrawList::kTexts), 1u);
    // The list is published (copied, as the bridge keeps it) and the string changes: the copy
    // still reads the old characters through two more frames.
    const CVELT_DrawList published = *list;
    // Changes the caller's string, then lets two more frames write. The characters must have been
    // stored by the writers, and that store must not be reused before two later frames have begun.
    text = u"other";
    for (int frame = 0; frame < 2; ++frame)
    {
        // The array was filled to its limit above, so it is emptied to let the new text be
        // accepted.
        list->textCount = 0;
        writers->BeginFrame(list.get());
        writers->AddText(text.data(), static_cast<std::uint32_t>(text.size()));
    }
    EXPECT_EQ(std::u16string(published.texts[0].chars, published.texts[0].count), u"first");
    // A text longer than the store's room is refused, not cut past it.
    std::u16string huge(CVELT_LayerDrawList::kStoreUnits + 1, u'x');
    EXPECT_EQ(writers->AddText(huge.data(), static_cast<std::uint32_t>(huge.size())), nullptr);
}

// A puppet service that hands out markers and counts what it destroys.
struct MarkerPuppets final : FrontendPuppetService
{
    int models[4] = {};
    int made = 0, destroyed = 0;
    // Gives out the addresses of its own array elements as models: distinct, not null and never
    // followed. After four it returns null, as for a puppet that could not be made.
    void* Create(const char* skeleton, const char*, int, const unsigned*) override
    {
        lastSkeleton = skeleton;
        return made < 4 ? &models[made++] : nullptr;
    }
    void SetTransform(void*, const float*, const float*, bool) override {}
    bool BonePosition(void*, const char*, float*) override { return false; }
    void Destroy(void*) override { ++destroyed; }
    std::string lastSkeleton;
};

// A destroyed layer's puppets leave the records that still name them: the list being filled and
// the bridge's two kept lists and its output draw them without an object, and no record reaches
// the freed layer heap.
TEST(LayerObj, ADestroyedLayersPuppetsLeaveTheKeptLists)
{
    MarkerPuppets service;
    FrontendPuppetService::Install(&service);
    {
        // The inner scope ends the kit, and with it the layers and their puppets, while the
        // service is still installed.
        Kit kit;
        CVELT_Layer* other = kit.Layer("layer \"Stay\"\nresource 7 \"Cat\" \"body\" none\n"
                                       "object PUPT 9 0 7 0 0 0 0\nend\n");
        // Puppet 5 names resource 7, which the table has; puppet 6 names resource 8, which it does
        // not.
        CVELT_Layer* layer = kit.Layer("layer \"Go\"\nresource 7 \"Cat\" \"body\" none\n"
                                       "object PUPT 5 0 7 0 0 0 0\nend\nobject PUPT 6 0 8 0 0 0 0\nend\n");
        // The skeleton name is the entry's name with .skl added.
        EXPECT_EQ(service.lastSkeleton, "body.skl");
        CVELT_SceneBridge& bridge = CVELT_SceneBridge::Get();
        bridge.Reset();
        kit.Frame();
        // The puppet without a model has a record as well, with a null object.
        ASSERT_EQ(kit.list->puppetCount, 3);
        CVELT_DrawListEvent event{kit.list.get()};
        // Sent twice so that both kept lists hold the records; Sync then fills the output from
        // them.
        bridge.OnDrawList(&event);
        bridge.OnDrawList(&event);
        bridge.Sync();
        // Null can mean a record without an object or no record at all. The recorded failure tells
        // the second case apart, so a list that lost its record cannot pass the null check.
        const auto object = [](const CVELT_DrawList& l, std::uint32_t id) -> const CVELT_PuppetObject*
        {
            for (int i = 0; i < l.puppetCount; ++i)
                if (l.puppets[i].id == id)
                    return l.puppets[i].object;
            ADD_FAILURE() << "no puppet " << id;
            return nullptr;
        };
        EXPECT_NE(object(bridge.Output(), 5), nullptr);
        EXPECT_EQ(object(bridge.Output(), 6), nullptr); // its model is not in the table

        kit.manager.ReleaseLayer(layer);
        // The released layer had two puppets but one model, and the other layer's model is still
        // alive.
        EXPECT_EQ(service.destroyed, 1);
        for (const CVELT_DrawList* l : {static_cast<const CVELT_DrawList*>(kit.list.get()),
                                        &bridge.Snapshot(0), &bridge.Snapshot(1), &bridge.Output()})
        {
            EXPECT_EQ(object(*l, 5), nullptr);
            EXPECT_NE(object(*l, 9), nullptr); // the other layer's puppet keeps its object
        }
        kit.manager.ReleaseLayer(other);
        // The bridge is shared by the whole process, so its kept records are cleared before the
        // kit they came from goes away.
        bridge.Reset();
    }
    FrontendPuppetService::Install(nullptr);
}

} // namespace
