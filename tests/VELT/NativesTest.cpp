// The native table and its rows: objects by handle and their kinds' fields, the data and game
// rows with the events they raise, the key-binding walks and the collectible cards.
#include "Common/NameHash.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "VELT/Layer/LayerHandles.h"
#include "VELT/Layer/LayerObj_Slider.h"
#include "VELT/Layer/LayerObj_Sprite.h"
#include "VELT/Layer/LayerObj_Text.h"
#include "VELT/NativeTestSupport.h"
#include "VELT/Script/FENatives_Game.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{

// ---- the table ----------------------------------------------------------------------------------

TEST(NativeTable, HoldsTheRowsInOrderEachWithAFunctionThenTheEndRow)
{
    // The size counts the end row, so index 211 is the last entry. The loop compares position by
    // position: a row added or moved on one side alone shifts the ids after it.
    const std::span<const NativeEntry> table = FENatives::Table();
    ASSERT_EQ(table.size(), 212u);
    for (int i = 0; i < velt::kNativeRows; ++i)
    {
        EXPECT_EQ(table[i].id, velt::kNativeIds[i].id) << i;
        EXPECT_NE(table[i].function, nullptr) << velt::kNativeIds[i].name;
        EXPECT_EQ(table[i].kind, 0u) << i;
    }
    // CallNative takes rows of kind 0, so a lookup by name cannot land on the end row.
    EXPECT_EQ(table[211].id, 0u);
    EXPECT_EQ(table[211].function, nullptr);
    EXPECT_EQ(table[211].kind, 0xFFFFFFFFu);
}

// ---- objects ------------------------------------------------------------------------------------

const char* const kObjects = R"(layer "Objects"
object NULL "Root" 0
  object NULL "Parent" 0
    object NULL "Child" 0
      object NULL "Grand" 0
      end
    end
    object NULL "Second" 0
    end
  end
  object NULL "Fixed" 0x10000
    size 100 20
    udta "blk" 7 8 9
  end
  object SPRT "Sprite" 0 "img" 0 0 0 0 0 0 0 0 0
  end
  object TEXT "Text" 0 "Str" "Font" 2 2
  end
  object SLDR "Slider" 0 0.0 100.0 5 0.0
  end
  object PUPT "Puppet" 0 0 0 0 0 0
  end
end
)";

// The base is built before layer, so the manager exists when Layer() parses kObjects. H does not
// check for null; give it names that kObjects holds.
struct ObjectKit : NativeKit
{
    CVELT_Layer* layer = Layer(kObjects);
    std::uint32_t H(const char* name) { return ObjectNamed(layer, name)->handle; }
};

TEST(ObjectNatives, FlagsRecurseIntoEveryDescendantOnlyWhenAsked)
{
    ObjectKit kit;
    CallNative("FENative_SetFlags", {kit.H("Parent"), 0x100, 0});
    EXPECT_EQ(ObjectNamed(kit.layer, "Parent")->flags & 0x100, 0x100u);
    EXPECT_EQ(ObjectNamed(kit.layer, "Child")->flags & 0x100, 0u);
    // 0x101 asks for recursion just as the 1 of the clear below does, and the walk must reach
    // Grand, two levels down.
    CallNative("FENative_SetFlags", {kit.H("Parent"), 0x200, 0x101});
    for (const char* name : {"Parent", "Child", "Grand", "Second"})
        EXPECT_EQ(ObjectNamed(kit.layer, name)->flags & 0x200, 0x200u) << name;
    EXPECT_EQ(ObjectNamed(kit.layer, "Fixed")->flags & 0x200, 0u) << "a sibling of the parent";
    CallNative("FENative_ClearFlags", {kit.H("Parent"), 0x200, 1});
    EXPECT_EQ(ObjectNamed(kit.layer, "Grand")->flags & 0x200, 0u);
    EXPECT_EQ(CallNative("FENative_GetFlags", {kit.H("Parent")}).value & 0x300, 0x100u);
}

TEST(ObjectNatives, TreeNativesAnswerHandlesAndZeroPastTheChildren)
{
    ObjectKit kit;
    const std::uint32_t parent = kit.H("Parent");
    EXPECT_EQ(CallNative("FENative_GetChildCount", {parent}).value, 2u);
    EXPECT_EQ(CallNative("FENative_GetChild", {parent, 1}).value, kit.H("Second"));
    EXPECT_EQ(CallNative("FENative_GetChild", {parent, 2}).value, 0u) << "n = the child count";
    EXPECT_EQ(CallNative("FENative_GetChild", {parent, 0x10001}).value, kit.H("Second")) << "low 16 bits";
    EXPECT_EQ(CallNative("FENative_GetParent", {kit.H("Grand")}).value, kit.H("Child"));
    EXPECT_EQ(CallNative("FENative_GetNextSibling", {kit.H("Child")}).value, kit.H("Second"));
    // Fixed is a sibling of Parent, not below it, so the search is not limited to the subtree of
    // the object given.
    EXPECT_EQ(CallNative("FENative_FindObject", {parent, Crc32_Key("Fixed")}).value, kit.H("Fixed"));
    EXPECT_EQ(CallNative("FENative_FindObject", {parent, 0x1234}).value, 0u);
}

TEST(ObjectNatives, TransformRowsWriteAndReadTheirFields)
{
    ObjectKit kit;
    const std::uint32_t o = kit.H("Fixed");
    CallNative("FENative_SetPosition", {o, Fb(1.5f), Fb(2.5f), Fb(-3.0f)});
    EXPECT_EQ(CallNative("FENative_GetPosY", {o}).AsFloat(), 2.5f);
    // Width goes in as float bits but comes back as an integer, cut toward zero: 64.9 gives 64.
    // Position and rotation come back as float bits, hence AsFloat for those.
    CallNative("FENative_SetWidth", {o, Fb(64.9f)});
    EXPECT_EQ(CallNative("FENative_GetWidth", {o}).value, 64u);
    CallNative("FENative_SetHeight", {o, Fb(1e20f)});
    EXPECT_EQ(CallNative("FENative_GetHeight", {o}).value, 0u) << "a float outside 32 bits truncates to 0";
    CallNative("FENative_SetColour", {o, Fb(0.1f), Fb(0.2f), Fb(0.3f), Fb(0.4f)});
    CallNative("FENative_SetBlue", {o, Fb(0.9f)});
    EXPECT_EQ(ObjectNamed(kit.layer, "Fixed")->colour[2], 0.9f);
    CallNative("FENative_SetRotationZ", {o, Fb(1.25f)});
    EXPECT_EQ(CallNative("FENative_GetRotationZ", {o}).AsFloat(), 1.25f);
    EXPECT_EQ(CallNative("FENative_GetId", {o}).value, Crc32_Key("Fixed"));
}

TEST(ObjectNatives, ExtentOfAFixedSizeObjectIsWrittenToTheScriptsAddresses)
{
    ObjectKit kit;
    ScriptBytes out;
    // The results go out through two script addresses, one word each. In the second call the first
    // address resolves and 0x20 does not, and that alone must fault the call.
    EXPECT_FALSE(
        CallNative("FENative_GetExtent", {kit.H("Fixed"), out.base, out.base + 4}, &out.space).faulted);
    EXPECT_EQ(out.Word(0), 100u);
    EXPECT_EQ(out.Word(4), 20u);
    EXPECT_TRUE(CallNative("FENative_GetExtent", {kit.H("Fixed"), out.base, 0x20}, &out.space).faulted);
}

TEST(ObjectNatives, UserDataIsReachedThroughAWindowOfItsOwn)
{
    ObjectKit kit;
    ScriptBytes out;
    // The third word is the address that receives the block's size; the return value is a script
    // address of the data. The words 7 8 9 make 12 bytes, and byte 4 is the low byte of the second
    // word, 8.
    const NativeResult r =
        CallNative("FENative_FindUserData", {kit.H("Fixed"), Crc32_Key("blk"), out.base}, &out.space);
    ASSERT_NE(r.value, 0u);
    EXPECT_EQ(out.Word(0), 12u);
    const std::uint8_t* data = out.space.Resolve(r.value, 12, false);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data[4], 8);
    EXPECT_EQ(out.space.Resolve(r.value, 13, false), nullptr) << "the window holds the block alone";
    // An id the object lacks gives address 0 and also overwrites the size, so the 12 of the
    // earlier call does not linger.
    EXPECT_EQ(CallNative("FENative_FindUserData", {kit.H("Fixed"), 0x99, out.base}, &out.space).value, 0u);
    EXPECT_EQ(out.Word(0), 0u);
    const int windows = out.space.WindowCount();
    // out is declared after kit and so destroyed before it. The layer is torn down by hand while
    // out.space still exists to be counted; the kit's destructor then calls Destroy a second time.
    kit.layer->ReleaseResources();
    kit.manager.Destroy();
    EXPECT_EQ(out.space.WindowCount(), windows - 1) << "the window goes with its object";
}

TEST(ObjectNatives, SliderValueSelectsItsTruncatedPosition)
{
    ObjectKit kit;
    const std::uint32_t s = kit.H("Slider");
    auto* slider = static_cast<CVELT_LayerObj_Slider*>(ObjectNamed(kit.layer, "Slider"));
    // The slider runs from 0 to 100 with 5 positions, so the index follows value / 100 * 4, cut
    // down: 60 gives 2.4 and so 2; 74.9 gives 2.996 and still 2, where rounding would give 3. The
    // values 250 and -5 land on the end positions.
    const float cases[][2] = {{60.0f, 2}, {100.0f, 4}, {250.0f, 4}, {-5.0f, 0}, {74.9f, 2}};
    for (const auto& c : cases)
    {
        CallNative("FENative_SetSliderValue", {s, Fb(c[0])});
        EXPECT_EQ(slider->index, static_cast<std::uint32_t>(c[1])) << c[0];
    }
}

// Which field a kind word reaches depends on the object: the first is a sprite's imageId, while on
// a text word B is stringId and word 2 is fontId. The static_casts rely on the SPRT and TEXT kinds
// in kObjects.
TEST(ObjectNatives, KindFieldsReachOnlyTheKindsThatHaveThem)
{
    ObjectKit kit;
    CallNative("FENative_SetKindWord", {kit.H("Sprite"), 0xABCD});
    EXPECT_EQ(static_cast<CVELT_LayerObj_Sprite*>(ObjectNamed(kit.layer, "Sprite"))->imageId, 0xABCDu);
    CallNative("FENative_SetKindWordB", {kit.H("Text"), 0x11});
    CallNative("FENative_SetKindWord2", {kit.H("Text"), 0x22});
    auto* text = static_cast<CVELT_LayerObj_Text*>(ObjectNamed(kit.layer, "Text"));
    EXPECT_EQ(text->stringId, 0x11u);
    EXPECT_EQ(text->fontId, 0x22u);
    EXPECT_EQ(CallNative("FENative_GetKindWordB", {kit.H("Text")}).value, 0x11u);
    // A plain object has no kind fields: the write changes nothing and the read gives 0.
    CVELT_LayerObj* fixed = ObjectNamed(kit.layer, "Fixed");
    const std::uint32_t flags = fixed->flags;
    CallNative("FENative_SetKindWord", {fixed->handle, 0xFFFFFFFF});
    CallNative("FENative_SetKindWord2", {fixed->handle, 0xFFFFFFFF});
    EXPECT_EQ(fixed->flags, flags);
    EXPECT_EQ(CallNative("FENative_GetKindWord", {fixed->handle}).value, 0u);
    EXPECT_EQ(CallNative("FENative_GetKindWord2", {kit.H("Slider")}).value, 0u);
}

// Among the refusals are handles that name no object (stale, made up or 0), objects of a kind the
// native does not serve, such as a sprite given text, and a slot number past the last.
TEST(ObjectNatives, BadHandlesWrongKindsAndBadSlotsAreRefused)
{
    ObjectKit kit;
    ScriptBytes keys;
    const std::uint32_t sprite = kit.H("Sprite");
    const std::uint32_t stale = kit.H("Fixed") ^ 0x00010000; // another generation of the slot
    struct Case
    {
        const char* native;
        std::vector<std::uint32_t> words;
        std::uint32_t result;
    };
    const Case cases[] = {
        {"FENative_SetPosX", {stale, Fb(1.0f)}, 0},
        {"FENative_GetPosX", {0x12345678, 0}, 0},
        {"FENative_SetFlags", {0, 1, 1}, 0},
        {"FENative_SetText", {sprite, 0x99}, 0},
        {"FENative_PlayModelSpline", {sprite, 1, 1000, keys.base, 2, 0}, 0},
        {"FENative_PlayModelSpline", {kit.H("Puppet"), 1, 1000, keys.base, 2, 0}, 0},
        {"FENative_SetPuppetAnimSlot", {kit.H("Puppet"), 9, 1, 2, 3}, 0},
        {"FENative_SetSliderValue", {kit.H("Text"), Fb(5.0f)}, 0},
    };
    for (const Case& c : cases)
    {
        // Emptied so that the size check counts this call's lines alone. The trace is what proves
        // a refusal: GetPosX of an object at x = 0 would return 0 as well.
        kit.trace.clear();
        const NativeResult r = CallNative(c.native, c.words, &keys.space);
        EXPECT_EQ(r.value, c.result) << c.native;
        // ASSERT ends the test before trace[0] is read from an empty trace. rfind from position 0
        // can match at the start alone, which makes it a prefix test that leaves the row number
        // open.
        ASSERT_EQ(kit.trace.size(), 1u) << c.native;
        EXPECT_EQ(kit.trace[0].rfind("native refused #", 0), 0u) << kit.trace[0];
    }
    EXPECT_EQ(static_cast<CVELT_LayerObj_Sprite*>(ObjectNamed(kit.layer, "Sprite"))->imageId,
              Crc32_Key("img"));
    kit.trace.clear();
    CallNative("FENative_SetPuppetAnimSlot", {kit.H("Puppet"), 9, 1, 2, 3});
    EXPECT_EQ(kit.trace, std::vector<std::string>{"native refused #65 puppet slot past 7"});
}

// ---- data, flow and game ------------------------------------------------------------------------

TEST(DataNatives, HashesOfEmptyTextsAreZero)
{
    NativeKit kit;
    ScriptBytes text;
    // The natives get an address and no length, so the terminator is copied too: 4 bytes for abc,
    // and 6 from sizeof wide for two characters and their null.
    text.Put(0, "abc", 4);
    text.Put(8, "", 1);
    const char16_t wide[] = u"ab";
    text.Put(16, wide, sizeof wide);
    // zlib.crc32(b"abc", 0xFFFFFFFF) ^ 0xFFFFFFFF: the names' CRC-32 from seed 0.
    EXPECT_EQ(CallNative("FENative_HashString", {text.base}, &text.space).value, 0xCA6598D0u);
    EXPECT_EQ(CallNative("FENative_HashString", {text.base + 8}, &text.space).value, 0u);
    EXPECT_EQ(CallNative("FENative_HashString", {0}, &text.space).value, 0u);
    // The wide hash runs over the UTF-16 units as bytes, low byte first, without the terminator:
    // two characters make 4 bytes.
    const std::uint8_t abBytes[] = {'a', 0, 'b', 0};
    EXPECT_EQ(CallNative("FENative_HashWideString", {text.base + 16}, &text.space).value,
              Crc32(abBytes, 4, 0));
}

TEST(GameNatives, SceneVectorsFourToSixAreNormalisedAndAZeroVectorStaysZero)
{
    NativeKit kit;
    // (3, 0, 4) has length 5, so the direction is stored as 3 / 5 = 0.6 and 4 / 5 = 0.8.
    CallNative("FENative_SetSceneVector4", {Fb(3.0f), Fb(0.0f), Fb(4.0f)});
    EXPECT_FLOAT_EQ(kit.list->lights.direction[0][0], 0.6f);
    EXPECT_FLOAT_EQ(kit.list->lights.direction[0][2], 0.8f);
    // The length is now 0. Dividing by it would give NaN, which equals nothing and would fail the
    // comparison; the earlier 0.6 and 0.8 must be gone too.
    CallNative("FENative_SetSceneVector4", {Fb(0.0f), Fb(0.0f), Fb(0.0f)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(kit.list->lights.direction[0][i], 0.0f);
    CallNative("FENative_SetSceneVector3", {Fb(3.0f), Fb(0.0f), Fb(4.0f)});
    EXPECT_EQ(kit.list->lights.ambient[0], 3.0f) << "vector 3 is not normalised";
    ScriptBytes out;
    CallNative("FENative_GetSceneVector3", {out.base, out.base + 4, out.base + 8}, &out.space);
    EXPECT_EQ(BitsFloat(out.Word(8)), 4.0f);
}

TEST(GameNatives, RandomAfterSeedZeroIsThirtyEightOver32767)
{
    NativeKit kit;
    CallNative("FENative_SetRandomSeed", {0});
    // 38 agrees with the recurrence seed * 214013 + 2531011, shifted right by 16 and masked to 15
    // bits: from seed 0, 2531011 >> 16 = 38. The divisor 32767 is the largest 15-bit value.
    EXPECT_EQ(CallNative("FENative_Random", {}).AsFloat(), 38.0f / 32767.0f);
}

TEST(GameNatives, StartMatchAppliesTheDefaultRulesOnlyForANegativeChoice)
{
    NativeKit kit;
    ASSERT_EQ(kit.rig.store.AddField(0x1E394BDC, 2, 1, 0), 0u);
    ASSERT_EQ(kit.rig.store.AddField(0x5B41EE60, 2, 1, 0), 0u);
    int rules = 0;
    // A lambda without captures cannot use the automatic variable rules but can name a static, so
    // the count goes through a pointer that is set again on each run.
    static int* counter = nullptr;
    counter = &rules;
    FrontendCalls::Get().setDefaultRules = [] { ++*counter; };
    // Read as signed, 0xFFFFFFFF is the choice -1: the rules hook runs once, the second field goes
    // from 7 to 0 and the event carries mode 0.
    kit.rig.store.SetU32(0x1E394BDC, 0xFFFFFFFF, 0);
    kit.rig.store.SetU32(0x5B41EE60, 7, 0);
    CallNative("FENative_StartMatch", {});
    EXPECT_EQ(rules, 1);
    EXPECT_EQ(kit.rig.store.ReadU32(0x5B41EE60, 0), 0u);
    EXPECT_EQ(kit.trace, (std::vector<std::string>{"call CNormalMatch::SetDefaultRules",
                                                   "event MatchStartEvent mode=0"}));
    kit.trace.clear();
    // A choice of 2 skips the rules, so the count stays at 1, and the event says mode 1 rather
    // than the stored 2.
    kit.rig.store.SetU32(0x1E394BDC, 2, 0);
    CallNative("FENative_StartMatch", {});
    EXPECT_EQ(rules, 1);
    EXPECT_EQ(kit.trace, std::vector<std::string>{"event MatchStartEvent mode=1"});
}

TEST(GameNatives, ShowStadiumAnnouncesTheSixHoopsInOrder)
{
    NativeKit kit;
    // Hooks must be set after the kit is built, since its constructor resets FrontendCalls. Its
    // destructor resets them again, so the next test does not inherit them.
    FrontendCalls::Get().pitchScale = [] { return 2.0f; };
    FrontendCalls::Get().baseHoopHeight = [] { return 10.0f; };
    CallNative("FENative_ShowStadium", {1});
    // Heights start at the hook's 10 and rise by 3.75: 10, 13.75, 17.5. Owner 1's hoops are owner
    // 0's with x and z negated, so the last z prints as -0.000000. The comparison is by text, and
    // losing that sign would fail it.
    const std::vector<std::string> expected = {
        "event AutoPauseEvent value=1",
        "event FrontendModeEvent value=1",
        "event PlayStateEvent active=0 fade=2.000000 flag=0",
        "event HoopEvent owner=0 index=0 x=-195.000000 y=10.000000 z=-7.500000",
        "event HoopEvent owner=0 index=1 x=-195.000000 y=13.750000 z=7.500000",
        "event HoopEvent owner=0 index=2 x=-195.000000 y=17.500000 z=0.000000",
        "event HoopEvent owner=1 index=3 x=195.000000 y=10.000000 z=7.500000",
        "event HoopEvent owner=1 index=4 x=195.000000 y=13.750000 z=-7.500000",
        "event HoopEvent owner=1 index=5 x=195.000000 y=17.500000 z=-0.000000",
    };
    EXPECT_EQ(kit.trace, expected);
    kit.trace.clear();
    // With this hook true, x shrinks to three quarters, 195 * 0.75 = 146.25, while y and z stay.
    // trace[3] is the first hoop, after the pause, mode and play state events.
    FrontendCalls::Get().challengeKind4 = [] { return true; };
    CallNative("FENative_ShowStadium", {1});
    EXPECT_EQ(kit.trace[3], "event HoopEvent owner=0 index=0 x=-146.250000 y=10.000000 z=-7.500000");
    kit.trace.clear();
    CallNative("FENative_ShowStadium", {0});
    EXPECT_EQ(kit.trace,
              (std::vector<std::string>{"event AutoPauseEvent value=0", "event FrontendModeEvent value=0",
                                        "event FrontendRenderEvent value=0xFFFFFFFF argument=0"}));
}

TEST(GameNatives, LoadsetAndPlayerIndicesFromScriptsAreRefused)
{
    NativeKit kit;
    struct Case
    {
        const char* native;
        std::vector<std::uint32_t> words;
    };
    // The indices come from scripts, so the natives must check them before use. Group 4 has cards
    // 0 to 3, so {4, 4, 1} names the place just past its last.
    const Case cases[] = {{"FENative_LoadLoadset", {400}},       {"FENative_UnloadLoadset", {371}},
                          {"FENative_GetKeyBinding", {3, 1}},    {"FENative_SetKeyBinding", {2, 1, 5}},
                          {"FENative_ReleaseKey", {3, 5}},       {"FENative_GetPadRecordWord", {2}},
                          {"FENative_IsCodeForDevice", {9, 1}},  {"FENative_SetCardAwarded", {15, 0, 1}},
                          {"FENative_SetCardAwarded", {4, 4, 1}}};
    for (const Case& c : cases)
    {
        kit.trace.clear();
        EXPECT_EQ(CallNative(c.native, c.words).value, 0u) << c.native;
        ASSERT_EQ(kit.trace.size(), 1u) << c.native;
        EXPECT_EQ(kit.trace[0].rfind("native refused #", 0), 0u) << kit.trace[0];
    }
}

TEST(GameNatives, ConstantRowsAnswerTheirConstants)
{
    NativeKit kit;
    for (const char* name : {"FENative_True1", "FENative_True2"})
        EXPECT_EQ(CallNative(name, {}).value, 1u) << name;
    for (const char* name : {"FENative_False1", "FENative_False2", "FENative_False3", "FENative_False4",
                             "FENative_LinkSend", "FENative_Nothing5"})
        EXPECT_EQ(CallNative(name, {1, 2, 3, 4}).value, 0u) << name;
    EXPECT_EQ(CallNative("FENative_LinkStatus", {}).value, 0xFFFFFFFFu);
    EXPECT_EQ(CallNative("FENative_SecondArg", {5, 9}).value, 9u);
}

// ---- key bindings ------------------------------------------------------------------------------

// Blocks: {action 16 key 30, action 17 key 30, action 3 key 9} | {action 16 key 44} | end.
struct Bindings
{
    // An entry packs the key in the high 16 bits and the action in the low 16. Words after the end
    // mark stay 0.
    std::uint32_t table[keybindings::kEntries] = {};
    Bindings()
    {
        // By index, words 0 to 2 are block 0, word 4 is block 1 and word 6 is block 2; 3 and 5 are
        // separators and 7 is the end. The tests use these indices directly, so a word added here
        // moves them.
        const std::uint32_t words[] = {30u << 16 | 16,          30u << 16 | 17,   9u << 16 | 3,
                                       keybindings::kSeparator, 44u << 16 | 16,   keybindings::kSeparator,
                                       50u << 16 | 16,          keybindings::kEnd};
        std::copy(std::begin(words), std::end(words), table);
    }
};

TEST(KeyBindings, ActionSixteenBindsSeventeenToo)
{
    Bindings b;
    // The one call rewrites the entries of both actions in block 0; action 3 there and action 16
    // in block 1 keep their keys.
    keybindings::Set(b.table, 0, 16, 77);
    EXPECT_EQ(keybindings::Get(b.table, 0, 16), 77u);
    EXPECT_EQ(keybindings::Get(b.table, 0, 17), 77u);
    EXPECT_EQ(keybindings::Get(b.table, 0, 3), 9u);
    EXPECT_EQ(keybindings::Get(b.table, 1, 16), 44u);
    EXPECT_EQ(keybindings::Get(b.table, 1, 3), 0u) << "no entry with the action";
    EXPECT_EQ(keybindings::Get(b.table, 5, 16), 0u) << "no such block";
}

TEST(KeyBindings, ReleasingTheLastEntryOfABlockLeavesTheSeparator)
{
    Bindings b;
    // False means the key was found and released, true that no entry had it. Release zeroes the
    // key half and keeps the action: 44 << 16 | 16 becomes 16.
    EXPECT_FALSE(keybindings::ReleaseInBlock(b.table, 1, 44));
    EXPECT_EQ(b.table[4], 16u);
    EXPECT_EQ(b.table[5], keybindings::kSeparator);
    // Blocks are told apart by separators. Had word 5 been wiped with the entry before it, the
    // block with key 50 would no longer be number 2.
    EXPECT_EQ(keybindings::Get(b.table, 2, 16), 50u) << "the next block is still found";
    EXPECT_FALSE(keybindings::ReleaseInBlock(b.table, 2, 50));
    EXPECT_EQ(b.table[7], keybindings::kEnd);
    EXPECT_FALSE(keybindings::ReleaseInBlock(b.table, 0, 30));
    EXPECT_EQ(b.table[0], 16u);
    EXPECT_EQ(b.table[1], 17u) << "the entry after action 16 is cleared too";
    EXPECT_TRUE(keybindings::ReleaseInBlock(b.table, 0, 123));
    // Key 50 is no player's own: both blocks are searched; key 5 is, and only the player's is.
    Bindings c;
    // Word 4 lies in block 1, while the player's block is 0. The wider search finds key 50 there;
    // key 5 is looked for in block 0 alone, so that call returns true and the word keeps its key.
    c.table[4] = 50u << 16 | 16;
    EXPECT_FALSE(keybindings::Release(c.table, 0, 1, 50));
    EXPECT_EQ(c.table[4], 16u);
    c.table[4] = 5u << 16 | 16;
    EXPECT_TRUE(keybindings::Release(c.table, 0, 1, 5));
    EXPECT_EQ(c.table[4], 5u << 16 | 16);
}

TEST(KeyBindings, WalksStopAtTheTablesEndWithoutATerminator)
{
    std::uint32_t table[keybindings::kEntries];
    std::fill(std::begin(table), std::end(table), 7u << 16 | 2);
    // With no separator and no end mark, the entry count alone can stop a walk. Action 16 in the
    // last entry adds a second edge: clearing the entry after it would step past the array.
    table[keybindings::kEntries - 1] = 8u << 16 | 16;
    EXPECT_TRUE(keybindings::ReleaseInBlock(table, 3, 7));
    EXPECT_FALSE(keybindings::ReleaseInBlock(table, 0, 8));
    EXPECT_EQ(keybindings::Get(table, 0, 99), 0u);
}

TEST(KeyBindings, AKeyConfigFileOfAnotherVersionLeavesTheBindings)
{
    PadManager& pads = PadManager::Get();
    // PadManager is one shared object, so the test compares with a copy of the map as it stands
    // instead of assuming its contents.
    std::uint32_t before[PadManager::kKeyMapEntries];
    std::copy(std::begin(pads.keyMap), std::end(pads.keyMap), before);
    // The filler makes a wrongly loaded map show up as 0x11 bytes. The version in front of it is
    // stored low byte first.
    std::vector<std::uint8_t> file(4 + PadManager::kKeyMapBytes, 0x11);
    file[0] = 0x01;
    file[1] = 0x01;
    file[2] = 0x44;
    file[3] = 0x51; // 0x51440101, not 0x50440101
    pads.LoadKeyConfigData(file.data(), file.size());
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(pads.keyMap)));
}

// ---- collectible cards ---------------------------------------------------------------------------

struct CardKit : NativeKit
{
    // Adds the fields the card natives work on: two 16-bit masks per card group, with bit i for
    // card i, and one word for the total. The rig belongs to the base, so its store is there by
    // now.
    CardKit()
    {
        EXPECT_EQ(rig.store.AddField(0xACFE6233, 1, 15, 0), 0u);
        EXPECT_EQ(rig.store.AddField(0x1527016B, 1, 15, 0), 0u);
        EXPECT_EQ(rig.store.AddField(0xA20DAF5D, 2, 1, 0), 0u);
    }
};

TEST(CardNatives, TheHundredAndThirdCardAwardsTheLastOne)
{
    CardKit kit;
    // Sets 103 of the 104 cards, leaving out card 3 of group 4. The loop itself gives that group
    // 0x7; the 0xF below shows that the missing bit 0x8 was added in both masks.
    for (std::uint32_t g = 0; g < cards::kGroups; ++g)
        for (std::uint32_t i = 0; i < cards::kGroupSizes[g]; ++i)
            if (!(g == 4 && i == 3))
                CallNative("FENative_SetCardAwarded", {g, i, 1});
    EXPECT_EQ(CallNative("FENative_CountCards", {}).value, 104u);
    EXPECT_EQ(kit.rig.store.GetU16(0xACFE6233, 4), 0xFu);
    EXPECT_EQ(kit.rig.store.GetU16(0x1527016B, 4), 0xFu);
    EXPECT_EQ(kit.rig.store.ReadU32(0xA20DAF5D, 0), 104u);
}

TEST(CardNatives, CountingKeepsToTheGroupSizesAndClearingKeepsTheAwardedMask)
{
    CardKit kit;
    // Written straight into the store, around the native's index check. Four of the 16 bits count,
    // and card 9 of group 0 makes the total 4 + 1 = 5.
    kit.rig.store.SetU16(0xACFE6233, 0xFFFF, 4); // bits past the group's four cards
    CallNative("FENative_SetCardAwarded", {0, 9, 1});
    EXPECT_EQ(CallNative("FENative_CountCards", {}).value, 5u);
    EXPECT_EQ(kit.rig.store.ReadU32(0xA20DAF5D, 0), 5u);
    // Card 9 is bit 1 << 9 = 0x200. Clearing takes it out of the first mask while the second keeps
    // it, so the two may differ afterwards.
    CallNative("FENative_SetCardAwarded", {0, 9, 0});
    EXPECT_EQ(kit.rig.store.GetU16(0xACFE6233, 0), 0u);
    EXPECT_EQ(kit.rig.store.GetU16(0x1527016B, 0), 0x200u);
}

} // namespace
