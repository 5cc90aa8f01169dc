// The "Game" console commands on the DataStore fields they write, run through the command tree as
// the console runs them.
#include "FeTool.h"

#include "Common/NameHash.h"
#include "EventSystem/CutsceneInterrupt.h"
#include "Resource/Loadset.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace
{

// The fields after the lines, by id, as lower-case hex bytes.
std::map<std::uint32_t, std::string> RunLines(const std::vector<std::string>& lines,
                                              std::string* err = nullptr)
{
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
        if (std::sscanf(line.c_str(), "field 0x%X bytes=%1999s", &id, bytes) == 2)
            fields[id] = bytes;
    }
    return fields;
}

std::string U16s(std::initializer_list<std::pair<int, std::uint16_t>> set)
{
    std::string hex(60, '0');
    for (const auto& [i, v] : set)
    {
        char b[5];
        std::snprintf(b, sizeof b, "%02x%02x", v & 0xFF, v >> 8);
        hex.replace(static_cast<std::size_t>(4 * i), 4, b);
    }
    return hex;
}

} // namespace

TEST(DebugCommands, CardsAreAwardedOnceAndOnlyWithinTheirGroups)
{
    const std::map<std::uint32_t, std::string> empty = RunLines({});
    auto f = RunLines(
        {"Game.AwardSkyvolleyCard 2 9", "Game.AwardSkyvolleyCard 2 9", "Game.AwardSkyvolleyCard 4 3",
         "Game.AwardSkyvolleyCard 4 4", "Game.AwardSkyvolleyCard 15 0", "Game.AwardSkyvolleyCard 14 5",
         "Game.AwardSkyvolleyCard 14 6", "Game.AwardSkyvolleyCard -1 0", "Game.AwardSkyvolleyCard 3"});
    EXPECT_EQ(f[0xA20DAF5D], "03000000");
    EXPECT_EQ(f[0xACFE6233], U16s({{2, 0x200}, {4, 0x8}, {14, 0x20}}));
    EXPECT_EQ(f[0x1527016B], U16s({{2, 0x200}, {4, 0x8}, {14, 0x20}}));

    f = RunLines({"Game.AwardAllSkyvolleyCards"});
    EXPECT_EQ(f[0xA20DAF5D], "68000000") << "104 cards";
    EXPECT_EQ(f[0xACFE6233], std::string(60, 'f'));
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
        EXPECT_EQ(RunLines({c.line})[c.field], c.bytes);
    }
    EXPECT_NE(std::string(borderl5), "00000000") << "the loadset table names the border loadset";
    RunLines({"Game.AllowTamsinInterrupt 0x100"});
    EXPECT_FALSE(CutsceneInterrupt::Allowed());
    RunLines({"Game.AllowTamsinInterrupt 1"});
    EXPECT_TRUE(CutsceneInterrupt::Allowed());
    CutsceneInterrupt::Set(false);
}

TEST(DebugCommands, UnlockMatchesWritesEveryRecordWithinItsBytes)
{
    std::string record = std::string(180 * 2, '0');
    record.replace(10, 6, "060303");
    for (int j = 0; j < 6; ++j)
    {
        record.replace(static_cast<std::size_t>(2 * (32 + 28 * j)), 8, "01000000");
        record.replace(static_cast<std::size_t>(2 * (36 + 28 * j)), 8, "0000f041"); // 30.0f
    }
    EXPECT_EQ(RunLines({"Game.UnlockMatches 0"})[0xF82CEE20], record + record + record + record);
}
