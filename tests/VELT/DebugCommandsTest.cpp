// The "Game" console commands on the DataStore fields they write, run through the command tree as
// the console runs them.
#include "FeTool.h"

#include "Common/NameHash.h"
#include "EventSystem/CutsceneInterrupt.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Host/Files.h"
#include "Resource/Loadset.h"
#include "VELT/CVELT_FrontendManager.h"
#include "VELT/Debug/VeltDebugCommands.h"
#include "VELT/Debug/VeltDebugSelection.h"
#include "VELT/Layer/CVELT_Layer.h"
#include "VELT/VeltTestSupport.h"
#include "support/FilesTestDouble.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace
{

// The fields after the lines, by id, as lower-case hex bytes.
std::map<std::uint32_t, std::string> RunLines(const std::vector<std::string>& lines,
                                              std::string* err = nullptr)
{
    // A failed run is recorded without ending the call, so whatever was printed is still parsed
    // and the caller's own checks run as well.
    std::string out;
    std::string e;
    EXPECT_TRUE(FeToolGame(lines, {}, out, e));
    if (err)
        *err = e;
    std::map<std::uint32_t, std::string> fields;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
    {
        unsigned id = 0;
        char bytes[2000] = {};
        // Lines of any other form are skipped, and a repeated id keeps its last bytes. The width
        // 1999 leaves room for the terminator in the 2000 chars; the longest value compared here,
        // four records of 180 bytes, needs 1440 digits.
        if (std::sscanf(line.c_str(), "field 0x%X bytes=%1999s", &id, bytes) == 2)
            fields[id] = bytes;
    }
    return fields;
}

// Expected hex for an array of fifteen 16-bit words, given as index and value pairs; words not
// listed stay zero. An index must lie in 0 to 14, because the string has 60 digits, four per word.
std::string U16s(std::initializer_list<std::pair<int, std::uint16_t>> set)
{
    std::string hex(60, '0');
    for (const auto& [i, v] : set)
    {
        char b[5];
        // Low byte first, as the field lies in memory: {2, 0x200} becomes "0002" at digit 8.
        std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, v >> 8);
        hex.replace(static_cast<std::size_t>(4 * i), 4, b);
    }
    return hex;
}

} // namespace

TEST(DebugCommands, CardsAreAwardedOnceAndOnlyWithinTheirGroups)
{
    // The fields of a run without commands, kept as the baseline for the last check.
    const std::map<std::uint32_t, std::string> empty = RunLines({});
    // Three of the nine lines count: 2 9, 4 3 and 14 5. The others are a repeat, a card just past
    // the end of its group (4 4 and 14 6), a group outside 0 to 14, and a line without its card
    // number.
    auto f = RunLines(
        {"Game.AwardSkyvolleyCard 2 9", "Game.AwardSkyvolleyCard 2 9", "Game.AwardSkyvolleyCard 4 3",
         "Game.AwardSkyvolleyCard 4 4", "Game.AwardSkyvolleyCard 15 0", "Game.AwardSkyvolleyCard 14 5",
         "Game.AwardSkyvolleyCard 14 6", "Game.AwardSkyvolleyCard -1 0", "Game.AwardSkyvolleyCard 3"});
    EXPECT_EQ(f[0xA20DAF5D], "03000000");
    // A card is bit 1 << card in its group's word, so card 9 of group 2 gives 0x200 and card 5 of
    // group 14 gives 0x20. Both mask fields get the same bits.
    EXPECT_EQ(f[0xACFE6233], U16s({{2, 0x200}, {4, 0x8}, {14, 0x20}}));
    EXPECT_EQ(f[0x1527016B], U16s({{2, 0x200}, {4, 0x8}, {14, 0x20}}));

    f = RunLines({"Game.AwardAllSkyvolleyCards"});
    EXPECT_EQ(f[0xA20DAF5D], "68000000") << "104 cards";
    // All 240 bits are set although there are only 104 cards, so the masks also hold bits for
    // cards that a single award refuses, such as 4 4.
    EXPECT_EQ(f[0xACFE6233], std::string(60, 'f'));
    // Argument 0 also takes back the card awarded just before it: every field must match the
    // baseline, not only the count and the masks.
    f = RunLines({"Game.AwardSkyvolleyCard 2 9", "Game.AwardAllSkyvolleyCards 0"});
    EXPECT_EQ(f, empty);
}

TEST(DebugCommands, UnlocksAndSwitches)
{
    struct Case
    {
        const char* line;
        std::uint32_t field;
        const char* bytes;
    };
    char borderl5[9];
    // The index is written as a little-endian 32-bit value with only its low byte filled in, so
    // this expectation holds for indices up to 255.
    std::snprintf(borderl5, sizeof borderl5, "%02x000000",
                  LoadsetTable::IndexOfKey(Crc32_Key("LOADSET_FRONTEND_COMMON_BORDERL5")));
    const Case kCases[] = {
        {"Game.UnlockWorldCup", 0x136EA64F, "01"},
        {"Game.UnlockWorldCup 0x100", 0x136EA64F, "00"}, // only the low byte counts
        {"Game.UnlockMarrowfen", 0xC1F55188, "01"},
        {"Game.UnlockMarrowfen", 0x7E267095, borderl5},
        {"Game.UnlockMarrowfen 0", 0x7E267095, "00000000"},
        {"Game.UnlockExhibition 7", 0xAA3DAE20, "07000000"},
        {"Game.BypassMatches 0x102", 0x1B333803, "02"},
        {"Game.AllowTamsinInterrupt 3", 0xF732BDBD, "03000000"},
        {"Game.DebugSkyvolleyCards", 0x69AFAA29, "01000000"},
        {"Game.UnlockMatches", 0xE687334F, "06"},
        {"Game.UnlockMatches", 0x55F1A816, "03"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.line);
        // Each case has a run of its own, so no case sees fields set by an earlier one. A field
        // that was not printed reads as an empty string and fails the comparison.
        EXPECT_EQ(RunLines({c.line})[c.field], c.bytes);
    }
    // With index 0 the unlocked and the locked Marrowfen cases would expect the same bytes, and
    // the unlock would prove nothing.
    EXPECT_NE(std::string(borderl5), "00000000") << "the loadset table names the border loadset";
    // The command also drives a switch outside the fields, which is still set after the run
    // returns. 0x100 has a zero low byte and must leave it off.
    RunLines({"Game.AllowTamsinInterrupt 0x100"});
    EXPECT_FALSE(CutsceneInterrupt::Allowed());
    RunLines({"Game.AllowTamsinInterrupt 1"});
    EXPECT_TRUE(CutsceneInterrupt::Allowed());
    // The switch is global to the process, so it is turned off again for the tests that follow.
    CutsceneInterrupt::Set(false);
}

TEST(DebugCommands, UnlockMatchesWritesEveryRecordWithinItsBytes)
{
    // One record is 180 bytes, two digits each. Bytes 5 to 7 are 06 03 03, then six entries of 28
    // bytes start at byte 32, each with a 32-bit 1 and a float. The last float takes bytes 176 to
    // 179, exactly the record's end. Argument 0 still writes all of this.
    std::string record = std::string(180 * 2, '0');
    record.replace(10, 6, "060303");
    for (int j = 0; j < 6; ++j)
    {
        record.replace(static_cast<std::size_t>(2 * (32 + 28 * j)), 8, "01000000");
        record.replace(static_cast<std::size_t>(2 * (36 + 28 * j)), 8, "0000f041"); // 30.0f
    }
    EXPECT_EQ(RunLines({"Game.UnlockMatches 0"})[0xF82CEE20], record + record + record + record);
}

namespace
{

std::string ReadFile(const std::string& path)
{
    std::vector<std::uint8_t> bytes;
    host::FilesReadAll(path, &bytes);
    return std::string(bytes.begin(), bytes.end());
}

// A layer of the test: objects with the debug fields, nothing drawn.
class ObjectLayer final : public CVELT_Layer
{
public:
    explicit ObjectLayer(std::vector<CVELT_LayerObjFields> objects) : m_objects(std::move(objects)) {}
    std::uint32_t Parse() override { return 0; }
    std::uint32_t Draw() override { return 0; }
    void RunEnterScripts() override {}
    void RunLeaveScripts() override {}
    void InitObjects() override {}
    void AcquireResources() override {}
    void ReleaseResources() override {}
    std::uint32_t ObjectCount() const override { return static_cast<std::uint32_t>(m_objects.size()); }
    // The vector never changes size after construction, so these pointers stay valid for the
    // layer's life, and the selection and the tests may hold them. The index is not checked and
    // must be below ObjectCount().
    CVELT_LayerObjFields* ObjectFields(std::uint32_t i) override { return &m_objects[i]; }

private:
    std::vector<CVELT_LayerObjFields> m_objects;
};

// Y is twice X, so a mix-up of the two shows in the results. Z, green and blue keep their
// defaults, which the printed positions expect to be 0.
CVELT_LayerObjFields Obj(const char* name, float x)
{
    CVELT_LayerObjFields o;
    o.id = Crc32_Key(name);
    o.position[0] = x;
    o.position[1] = 2.0f * x;
    o.colour[0] = 0.5f;
    o.fixedWidth = 10;
    o.fixedHeight = 20;
    return o;
}

// The manager with two layers and the "VELTDebug" tree, console text collected.
class VeltDebugTree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registry.SetAllocator(&memory);
        ASSERT_EQ(manager.Create(&memory, CVELT_FrontendManager::kHeapBytes, 8, 8, 1024, {}, 4), 0u);
        // The order of adding matters: the positions file numbers this layer 1 and the next one 2.
        first = new ObjectLayer({Obj("Title", 1.0f), Obj("Start", 3.0f)});
        first->id = Crc32_Key("Menu");
        first->refCount = 1;
        manager.AddLayer(first);
        auto* second = new ObjectLayer({Obj("Back", 5.0f)});
        second->id = Crc32_Key("Bar");
        second->refCount = 1;
        manager.AddLayer(second);
        VeltDebugCommands::RegisterOnce();
        // Texts are appended with nothing between them, so a test clears the string before it
        // compares a new message.
        previous = ConsoleOutput::SetWriter(
            [](void* u, const char* t) { *static_cast<std::string*>(u) += t; }, &console);
        // Output files land in the temporary folder instead of the working directory.
        host::FilesSetDataRoot(folder.Path());
    }
    void TearDown() override
    {
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        ConsoleOutput::SetWriter(previous, nullptr);
        // The selection holds plain pointers to a layer and its object, so it is cleared before
        // the manager goes.
        VeltDebugSelection::Get().Clear();
        manager.Destroy();
        // The registry outlives the fixture. It is emptied while it still has its allocator, then
        // detached before the memory member is destroyed.
        registry.Reset();
        registry.SetAllocator(nullptr);
    }
    void Run(const char* line) { registry.ExecuteString(line, nullptr); }

    VeltRig rig;
    // Declared before the manager, so it is destroyed after the manager that allocates from it.
    CoreCountingMemory memory;
    CLIRegistry& registry = CLIRegistry::Get();
    CVELT_FrontendManager manager;
    ObjectLayer* first = nullptr;
    std::string console;
    ConsoleWriter previous = nullptr;
    FilesTempFolder folder;
};

} // namespace

TEST_F(VeltDebugTree, ObjectsAreSelectedChangedAndPutBack)
{
    Run("VELTDebug.Object.Position.X 3.5");
    EXPECT_EQ(console, "VELTDebug : Current Object NOT SET!");
    console.clear();
    Run("VELTDebug.Object.Select Start");
    CVELT_LayerObjFields* start = first->ObjectFields(1);
    ASSERT_EQ(VeltDebugSelection::Get().selectedObject, start);
    EXPECT_EQ(VeltDebugSelection::Get().selectedLayer, first);
    Run("VELTDebug.Object.Position.X 7.5");
    Run("VELTDebug.Object.Position.Y 8.5");
    // Only the named axis goes back: X returns to the 3.0 it had when selected, while Y keeps 8.5.
    Run("VELTDebug.Object.Position.RevertToDefault X");
    EXPECT_EQ(start->position[0], 3.0f);
    EXPECT_EQ(start->position[1], 8.5f);
    // The width is a 16-bit field, so the value wraps: 70000 - 65536 = 4464, which is also what
    // the console prints below.
    Run("VELTDebug.Object.Size.Width 70000");
    EXPECT_EQ(start->fixedWidth, static_cast<std::uint16_t>(70000));
    Run("VELTDebug.Object.Colour.R 0.25");
    // Without a value the same commands print instead of setting. The expected text holds nothing
    // from the select and set commands before them.
    Run("VELTDebug.Object.Position");
    Run("VELTDebug.Object.Size");
    Run("VELTDebug.Object.Colour.R");
    EXPECT_EQ(console,
              "VELTDebug : X Value 3.000000\nVELTDebug : Y Value 8.500000\nVELTDebug : Z Value 0.000000\n"
              "VELTDebug : H Value 20\nVELTDebug : W Value 4464\nVELTDebug : R Value 0.250000\n");
    // Without an axis the whole object goes back, including the width and colour that the earlier
    // revert did not touch.
    Run("VELTDebug.Object.RevertToDefault");
    EXPECT_EQ(start->position[1], 6.0f);
    EXPECT_EQ(start->fixedWidth, 10);
    EXPECT_EQ(start->colour[0], 0.5f);
    Run("VELTDebug.Object.Select Nobody");
    EXPECT_EQ(VeltDebugSelection::Get().selectedObject, start) << "not found: nothing changes";
    Run("VELTDebug.Layer.Select Bar");
    EXPECT_EQ(VeltDebugSelection::Get().selectedLayer, manager.FindLayer(Crc32_Key("Bar")));
}

TEST_F(VeltDebugTree, PositionsFileHasOneBlockPerLayer)
{
    Run("VELTDebug.Layer.PrintPositions");
    EXPECT_EQ(console, "VELT>DEBUG : Current LAYER and OBJECT not set!");
    Run("VELTDebug.Layer.PrintPositions ALL");
    const std::string text = ReadFile(host::FilesDataRoot() + "DEBUG/debugVELT.txt");
    EXPECT_EQ(
        text, "\nLAYER : 1\n"
              "CRC : " +
                  []
                  {
                      char h[9];
                      // No zero padding, to match the file's own form: an id with leading zeros
                      // prints with fewer than eight digits.
                      std::snprintf(h, sizeof h, "%X", Crc32_Key("Title"));
                      return std::string(h);
                  }() +
                  " \t Pos(1.000000,2.000000,0.000000) \tH:20\tW:10 \tRGB(0.500000,0.000000,0.000000)\n"
                  "CRC : " +
                  []
                  {
                      char h[9];
                      std::snprintf(h, sizeof h, "%X", Crc32_Key("Start"));
                      return std::string(h);
                  }() +
                  " \t Pos(3.000000,6.000000,0.000000) \tH:20\tW:10 \tRGB(0.500000,0.000000,0.000000)\n"
                  "\nLAYER : 2\n"
                  "CRC : " +
                  []
                  {
                      char h[9];
                      std::snprintf(h, sizeof h, "%X", Crc32_Key("Back"));
                      return std::string(h);
                  }() +
                  " \t Pos(5.000000,10.000000,0.000000) \tH:20\tW:10 \tRGB(0.500000,0.000000,0.000000)\n");
    console.clear();
    Run("VELTDebug.Layer.PrintPositions Nowhere");
    EXPECT_EQ(console, "VELTDebug : Layer Nowhere NOT FOUND");
    EXPECT_EQ(ReadFile(host::FilesDataRoot() + "DEBUG/debugVELT.txt"), "")
        << "no layer found: the file is left empty";

    // A file that cannot be written is named and leaves no part of itself.
    console.clear();
    // The earlier run made DEBUG as a folder. It has to be removed before a plain file can take
    // its name, and that file then keeps the output path from being opened.
    std::filesystem::remove_all(std::filesystem::path(folder.Path()) / "DEBUG");
    folder.Write("DEBUG", std::string("a file where the folder goes"));
    Run("VELTDebug.Layer.PrintPositions ALL");
    EXPECT_EQ(console, "Error opening output file");
}
