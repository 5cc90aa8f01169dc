// The screen list reader: its grammar, its limits (token length, the block, a missing "EOF") and
// the warnings it prints.
#include "Frontend/ScreenTable.h"

#include "Common/NameHash.h"
#include "GameFlow/FlowWarning.h"
#include "Memory/MallocMemory.h"
#include "datawriters/ScreenListWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Loadset names of the fixture: "LS_A" is 7 and "LS_B" 9; every other name is unknown.
std::uint32_t Lookup(void*, std::uint32_t key)
{
    if (key == Crc32_Key("LS_A"))
        return 7;
    if (key == Crc32_Key("LS_B"))
        return 9;
    // 0 means unknown. The table does not drop such a name but stores the 0 in its place.
    return 0;
}

// Couples a table with its heap and collects what a parse reports. The heap is declared before the
// table, so it is destroyed after it. The warning sink holds this object's address, so only one
// Reader should be alive at a time and it must not be moved.
struct Reader
{
    MallocMemory heap;
    ScreenTable table;
    std::vector<std::string> warnings;
    std::string reason; // of the last refusal
    Reader()
    {
        FlowSetWarningSink([](void* u, const char* l) { static_cast<Reader*>(u)->warnings.push_back(l); },
                           this);
    }
    ~Reader() { FlowSetWarningSink(nullptr, nullptr); }
    // Parses a copy of exactly the text's bytes, so a read past the end is caught under ASan.
    bool Parse(const std::string& text)
    {
        std::vector<std::uint8_t> bytes(text.begin(), text.end());
        // May be called repeatedly on one Reader: each parse replaces the table's earlier
        // contents, whether it succeeds or not.
        return table.Parse(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &heap, Lookup, nullptr,
                           &reason);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // Follows the next links, which keep the order of the list.
        for (const ScreenEntry* e = table.First(); e; e = e->next)
            names.push_back(e->name);
        return names;
    }
};

std::vector<std::uint32_t> Values(const FlowArray<std::uint32_t>& a)
{
    return std::vector<std::uint32_t>(a.Data(), a.Data() + a.Count());
}

} // namespace

TEST(ScreenTable, ReadsScreensLoadsetsAndLayers)
{
    Reader r;
    // One text for several rules: a quoted name with a space, keywords and "eof" in any letter
    // case, and layers separated by commas.
    ASSERT_TRUE(
        r.Parse("\"B Screen\" { loadsets { LS_A @Field LS_B LS_NONE @ } "
                "LaYeRs { 1 FE_Misc b.vso NoReload , -2 FE_Misc c.vso rELOAD , x9 Cat d.vso Other } }\n"
                "A { LAYERS { } } eof"));
    EXPECT_TRUE(r.warnings.empty());
    ASSERT_EQ(r.table.Count(), 2u);
    const ScreenEntry* b = r.table.First();
    EXPECT_STREQ(b->name, "B Screen");
    EXPECT_EQ(b->nameId, Crc32_Key("B Screen"));
    // LS_A gives 7, LS_B gives 9, and the unknown LS_NONE keeps its place as 0 without a warning.
    EXPECT_EQ(Values(b->loadsets), (std::vector<std::uint32_t>{7, 9, 0}));
    // Names marked with @ go to an array of their own, as the key of the name without the mark and
    // not through Lookup. A bare @ is stored as 0.
    EXPECT_EQ(Values(b->fieldLoadsets), (std::vector<std::uint32_t>{Crc32_Key("Field"), 0}));
    ASSERT_EQ(b->layerCount, 3u);
    const LayerEntry* l = b->layers;
    EXPECT_EQ(l->number, 1);
    EXPECT_STREQ(l->category, "FE_Misc");
    EXPECT_STREQ(l->fileName, "b.vso");
    EXPECT_EQ(l->reload, 0);
    l = l->next;
    EXPECT_EQ(l->number, -2);
    EXPECT_EQ(l->reload, 1);
    l = l->next;
    EXPECT_EQ(l->number, 0) << "a number that is not decimal gives 0";
    // Only "Reload", in any letter case, sets the flag; "Other" is accepted and counts as no
    // reload.
    EXPECT_EQ(l->reload, 0);
    EXPECT_EQ(l->next, nullptr);
    EXPECT_EQ(r.table.Find(Crc32_Key("A"))->layerCount, 0u);
}

TEST(ScreenTable, SeparatorsUnknownItemsAndTheWritersText)
{
    Reader r;
    // "}" in place of a separator ends the layer list; an unknown item and the token after it are
    // passed over (the token after it is taken as the next item).
    ASSERT_TRUE(r.Parse("S { LAYERS { 3 C f.vso Reload } COLOUR LOADSETS { LS_B } } EOF"));
    ASSERT_EQ(r.table.Count(), 1u);
    EXPECT_EQ(r.table.First()->layerCount, 1u);
    // LOADSETS directly follows the unknown COLOUR and is still read, so the list holds LS_B's 9.
    EXPECT_EQ(Values(r.table.First()->loadsets), (std::vector<std::uint32_t>{9}));

    const std::string text = ScreenListWrite(
        {{"Main Menu", {"LS_A"}, {{1, "FE_Misc", "a.vso", false}, {2, "FE_Misc", "b.vso", true}}},
         {"Match", {}, {}}});
    ASSERT_TRUE(r.Parse(text));
    // The screen "S" of the first parse is gone: the second parse replaced the table.
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"Main Menu", "Match"}));
    EXPECT_EQ(r.table.First()->layerCount, 2u);
    EXPECT_TRUE(r.warnings.empty());
}

TEST(ScreenTable, EndsWithoutEofAndDuplicates)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::string> names;
        std::vector<std::string> warnings;
    };
    const std::string noEof = "FrontendFlowUpdateHelper WARNING: \"Screens.lst\" has no EOF";
    // A missing EOF is a warning, not a refusal, and a screen that is cut short is dropped whole.
    // "A { } B { LAYERS { 1 C f.vso" therefore gives A alone. The NUL case passes its length of
    // 11, since a plain literal would end at the NUL.
    const Case kCases[] = {
        {"no EOF after a whole screen", "A { } B { LAYERS { } }", {"A", "B"}, {noEof}},
        {"cut inside a screen", "A { } B { LAYERS { 1 C f.vso", {"A"}, {noEof}},
        {"cut after a name", "A { } B", {"A"}, {noEof}},
        {"empty text", "", {}, {noEof}},
        {"only EOF", "EOF", {}, {}},
        {"text after EOF is not read", "A { } EOF B { }", {"A"}, {}},
        {"a NUL byte is an ordinary byte", std::string("A\0B { } EOF", 11), {"A"}, {}},
        {"listed twice",
         "A { LOADSETS { LS_A } } A { } EOF",
         {"A"},
         {"FrontendFlowUpdateHelper WARNING: screen \"A\" listed twice"}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Reader r;
        EXPECT_TRUE(r.Parse(c.text));
        EXPECT_EQ(r.Names(), c.names);
        EXPECT_EQ(r.warnings, c.warnings);
    }
    Reader r;
    ASSERT_TRUE(r.Parse("A { LOADSETS { LS_A } } A { } EOF"));
    EXPECT_EQ(Values(r.table.First()->loadsets), (std::vector<std::uint32_t>{7})) << "the first screen stays";
    ASSERT_TRUE(r.Parse(std::string("A\0B { } EOF", 11)));
    // The id is computed over all three bytes of the token, although the name read as a C string
    // stops at "A".
    EXPECT_EQ(r.table.First()->nameId, Crc32(std::string("A\0B", 3).data(), 3, 0));
}

TEST(ScreenTable, RefusesLongTokensAndTablesThatDoNotFit)
{
    // The block's 24576 bytes leave about 6 for each of 4,000 screens, while "Screen0" alone has 7
    // characters, so the table cannot fit.
    std::vector<ScreenListScreen> many;
    for (int i = 0; i < 4000; ++i)
        many.push_back({"Screen" + std::to_string(i), {"LS_A"}, {{1, "FE_Misc", "m.vso", false}}});
    std::string longName(300, 'n');
    struct Case
    {
        const char* what;
        std::string text;
        const char* reason;
    };
    // The reported offset is where the token starts, counted from 0 and including an opening
    // quote: in the second text the quote is byte 6.
    const Case kCases[] = {
        {"a 300-byte token", std::string(300, 'x'), "token longer than 255 bytes at byte 0"},
        {"a long quoted name later on", "A { } \"" + longName + "\" { } EOF",
         "token longer than 255 bytes at byte 6"},
        {"4,000 screens", ScreenListWrite(many), "table larger than 24576 bytes"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        Reader r;
        // Filled first, to show that a refused list empties the table instead of leaving the
        // earlier screens.
        ASSERT_TRUE(r.Parse("Old { } EOF"));
        EXPECT_FALSE(r.Parse(c.text));
        EXPECT_EQ(r.reason, c.reason);
        EXPECT_EQ(r.table.Count(), 0u);
        EXPECT_EQ(r.table.First(), nullptr);
    }
    Reader r;
    ASSERT_TRUE(r.Parse(std::string(255, 'y') + " { } EOF")) << "255 bytes is the longest token";
    // The longest permitted name is kept in full, not shortened.
    EXPECT_EQ(std::string(r.table.First()->name).size(), 255u);
}
