// Territory, language, titles and the language fields from the locale markers, and the
// Kernel and Game commands.
#include "GameSystem/GameRunFixture.h"

#include "CLI/CLIRegistry.h"
#include "Common/NameHash.h"
#include "GameSystem/Application.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "GameSystem/StandIns/StandIns.h"
#include "GameSystem/DataStoreTestSupport.h"
#include "datawriters/VsoAssembler.h"
#include "Platform/pc/PCPlatform.h"
#include "Resource/ResourceManager.h"
#include "VELT/String/CVELT_StringManager.h"

#include "Frontend/FrontendRenderServices.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{

// CRC-32 as the game's ids use it, computed bit by bit here (reflected 0xEDB88320, initial 0,
// no final XOR), independent of the game's table.
std::uint32_t ReferenceCrc(const char* s)
{
    // Starting from 0 and returning without a final inversion sets this apart from the common
    // CRC-32, so a stock routine would give other ids.
    std::uint32_t crc = 0;
    for (; *s; ++s)
    {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed,
        // which would disturb the upper 24 bits.
        crc ^= static_cast<std::uint8_t>(*s);
        // Each pass shifts one bit out and applies the polynomial if that bit was set: a crc of 2
        // becomes 1, and a crc of 1 becomes 0xEDB88320.
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

// The id of the n-th language field is the CRC of its name with a two-digit number, so 0 gives
// "crcLanguage00" and 18 gives "crcLanguage18".
std::uint32_t LanguageField(int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "crcLanguage%02d", n);
    return ReferenceCrc(name);
}

// What one run showed, copied out during its first frame so that the tests can compare it after
// Run has returned.
struct Seen
{
    FieldValues ds;
    std::uint32_t territory = 0;
    std::string longTitle;
    std::string shortTitle;
    std::uint32_t language = 0;
    std::uint32_t languages = 0;
    std::string languageCount; // the "LanguageCount" string of group "Common"
    std::string err;
};

// Writes a data set with the given locale markers, runs the game on it and returns the state read
// in frame 0 together with the error output. An empty list means a data set without markers.
Seen RunWithMarkers(GameRun& run, std::vector<std::string> markers)
{
    DataSetOptions data;
    data.locales = std::move(markers);
    run.WriteData(data);
    Seen seen;
    // The callback writes to the local record by reference, so it is valid for the Run call below
    // and must not be used after this function returns.
    run.onFrame = [&](int frame)
    {
        if (frame != 0)
            return;
        seen.ds.Take();
        seen.territory = Application::Territory();
        seen.longTitle = Application::Get().longTitle;
        seen.shortTitle = Application::Get().shortTitle;
        seen.language = CVELT_StringManager::Get().CurrentLanguage();
        CVELT_StringManager& strings = CVELT_StringManager::Get();
        seen.languages = strings.LanguageCount();
        std::uint32_t slot = 0;
        // Zero means success for both calls. The string is asked for once its group is loaded, and
        // if either call fails languageCount stays empty, which a comparison then shows.
        if (strings.LoadGroup(ReferenceCrc("Common")) == 0 &&
            strings.AcquireString(ReferenceCrc("LanguageCount"), &slot) == 0)
        {
            // The text is UTF-16. ASCII units are copied as they are and the others become '?',
            // which is enough for the English text compared here.
            for (char16_t u : strings.Text(slot))
                seen.languageCount.push_back(u < 0x80 ? static_cast<char>(u) : '?');
            // The string is given back before the group that holds it is unloaded.
            strings.ReleaseString(slot);
            strings.UnloadGroup(ReferenceCrc("Common"), false);
        }
    };
    testing::internal::CaptureStderr();
    // EXPECT is needed here because ASSERT returns without a value, which a function with a result
    // does not allow. It also lets the captured error output be collected after a failed run.
    EXPECT_EQ(run.Run(), 0);
    seen.err = testing::internal::GetCapturedStderr();
    return seen;
}

} // namespace

TEST(StartupData, LanguageIdsAreCrcsOfTheirNames)
{
    const char* names[] = {"English", "US",       "French",   "German",   "Spanish", "Italian", "Norway",
                           "Swedish", "Danish",   "Dutch",    "Portugal", "Polish",  "Brazil",  "Czech",
                           "Korean",  "TraChina", "SimChina", "Thai",     "Japanese"};
    // Paired with the names by index. The fixed values check the reference and the game's own
    // function separately, so an error shared by both would still show.
    const std::uint32_t ids[] = {0x7E52E4E2, 0x35AEA95F, 0x191B6ACB, 0x145AE434, 0x66C913D6,
                                 0x05688F2D, 0xEB870E3C, 0xE1F165CA, 0xEB1FA547, 0xAFD3BFA5,
                                 0x4BFBDF91, 0x66619320, 0xEB4598B5, 0x5874BAA4, 0x273B6D56,
                                 0x0E3FFAFC, 0x16E1FBAA, 0x4A238177, 0x96C3FC51};
    for (int i = 0; i < 19; ++i)
    {
        EXPECT_EQ(ReferenceCrc(names[i]), ids[i]) << names[i];
        EXPECT_EQ(Crc32_Key(names[i]), ids[i]) << names[i];
    }
    // Pins the format of the field names, on which the language checks in the other tests rest.
    EXPECT_EQ(LanguageField(0), 0x185FE948u);
    // A name with a space and mixed case is hashed as written, byte by byte.
    EXPECT_EQ(ReferenceCrc("Main Menu"), 0x22FE46DCu);
}

TEST(StartupData, NoMarkerOffersAllNineteen)
{
    GameRun run;
    const Seen seen = RunWithMarkers(run, {});
    const FieldValues& ds = seen.ds;
    EXPECT_EQ(seen.territory, 0x1000u);
    // The chosen language must agree in three places: this field, the first of the numbered
    // fields, and the string manager's current language.
    EXPECT_EQ(ds.GetU32(0x01B23891, 0), 0x7E52E4E2u);
    EXPECT_EQ(ds.GetU32(0x1C25617E, 0), 19u);
    EXPECT_EQ(ds.GetU32(LanguageField(0), 0), 0x7E52E4E2u);
    // Nineteen languages fill the fields 0 to 18, so this is the last one, Japanese.
    EXPECT_EQ(ds.GetU32(LanguageField(18), 0), 0x96C3FC51u);
    EXPECT_EQ(seen.longTitle, "KVT Skyvolley");
    EXPECT_EQ(seen.shortTitle, "KVT");
    EXPECT_EQ(seen.languages, 19u);
    EXPECT_EQ(seen.language, 0x7E52E4E2u);
    EXPECT_EQ(seen.languageCount, "Languages: 19");
    // The string index must have been found, or the language count text above could not have come
    // from it.
    EXPECT_EQ(seen.err.find("INDEX.SDX"), std::string::npos) << seen.err;
    const std::uint32_t loadsets[] = {ds.GetU32(0x8AD4FF4C, 0), ds.GetU32(0xFAB47E9F, 0),
                                      ds.GetU32(0x32293958, 0), ds.GetU32(0x59CF84E0, 0)};
    // Both sides are vectors because EXPECT_EQ on plain arrays would compare their addresses. A
    // mismatch then prints all four values.
    EXPECT_EQ(std::vector<std::uint32_t>(std::begin(loadsets), std::end(loadsets)),
              (std::vector<std::uint32_t>{154, 127, 332, 134}));
    EXPECT_EQ(ds.GetU32(0x45939B48, 0), 351u);
}

TEST(StartupData, LaterGroupWinsAndItsMarkerPicksTheLanguage)
{
    GameRun run;
    // Two markers of different groups. The territory 0x40 comes from the second one, and the
    // language is French although US stands first in the territory's list, so the language is not
    // simply entry 0.
    const Seen seen = RunWithMarkers(run, {"E1G", "NAF"});
    const FieldValues& ds = seen.ds;
    EXPECT_EQ(seen.territory, 0x40u);
    EXPECT_EQ(ds.GetU32(0x01B23891, 0), 0x191B6ACBu);
    EXPECT_EQ(ds.GetU32(0x1C25617E, 0), 3u);
    EXPECT_EQ(ds.GetU32(LanguageField(0), 0), 0x35AEA95Fu) << "US first";
    EXPECT_EQ(ds.GetU32(LanguageField(1), 0), 0x191B6ACBu);
    EXPECT_EQ(ds.GetU32(LanguageField(2), 0), 0x66C913D6u);
    EXPECT_EQ(seen.longTitle, "KVT Skyvolley (French)");
    EXPECT_EQ(seen.shortTitle, "KVT French");
    // The save folder takes its name from the short title, so the marker's choice reaches the disk
    // too.
    EXPECT_TRUE(std::filesystem::exists(run.docs / "Corvane Games Saves" / "KVT French"));
    EXPECT_EQ(ds.GetU32(0x8AD4FF4C, 0), 156u) << "French in North America has the Canadian licence";
    EXPECT_EQ(ds.GetU32(0xFAB47E9F, 0), 127u);
    EXPECT_EQ(ds.GetU32(0x32293958, 0), 333u);
    EXPECT_EQ(ds.GetU32(0x59CF84E0, 0), 135u);
}

// One run per marker. JP, for example, gives territory 0x20 with Japanese as its single language
// and font loadset 129, where the other three cases have 127.
TEST(StartupData, SingleTerritories)
{
    struct Case
    {
        const char* marker;
        std::uint32_t territory;
        std::uint32_t language;
        std::uint32_t count;
        // Zero means that the case does not check the licence loadset.
        std::uint32_t licence;
        std::uint32_t font;
    };
    const Case cases[] = {
        {"E1F", 0x1, 0x191B6ACB, 3, 155, 127},
        {"JP", 0x20, 0x96C3FC51, 1, 173, 129},
        {"E2P", 0x2, 0x4BFBDF91, 3, 0, 127},
        {"SAB", 0x80, 0xEB4598B5, 2, 0, 127},
    };
    for (const Case& c : cases)
    {
        // Adds the marker to failure messages, which would otherwise not tell the cases apart.
        SCOPED_TRACE(c.marker);
        GameRun run;
        // Several games run within one test, so the state of the previous case is cleared before
        // the next one starts.
        StandIns::Reset();
        const Seen seen = RunWithMarkers(run, {c.marker});
        EXPECT_EQ(seen.territory, c.territory);
        EXPECT_EQ(seen.ds.GetU32(0x01B23891, 0), c.language);
        EXPECT_EQ(seen.ds.GetU32(0x1C25617E, 0), c.count);
        if (c.licence)
        {
            EXPECT_EQ(seen.ds.GetU32(0x8AD4FF4C, 0), c.licence);
        }
        EXPECT_EQ(seen.ds.GetU32(0xFAB47E9F, 0), c.font);
        EXPECT_EQ(seen.ds.GetU32(0x45939B48, 0), 351u);
    }
}

TEST(StartupData, MissingFrontEndFilesAreReportedOnce)
{
    GameRun run;
    // The folders are removed before the run, so start-up meets the gaps itself. It must still end
    // with status 0 and report each file one time.
    std::filesystem::remove_all(run.data / "Frontend");
    std::filesystem::remove_all(run.data / "DataStr");
    std::filesystem::remove_all(run.data / "Language");
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    for (const char* line :
         {"ScriptManager: \"InitialiseDataStore.vso\" not found in category \"DataStr\"; skipped\n",
          "StringManager: \"INDEX.SDX\" not found in category \"Languages\"; skipped\n",
          "FrontendFlowUpdateHelper: \"Screens.lst\" not found in category \"ScrnLst\"; skipped\n",
          "FlowGraph: \"game.flo\" not found in category \"ScrnLst\"; skipped\n"})
    {
        const std::size_t at = err.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        // The second search begins one character after the first match. If there was none, npos +
        // 1 wraps to 0 and the whole text is searched again, so a missing line fails the check
        // above but not this one.
        EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "once: " << line;
    }
}

// Each case ends either with the first node going through its four steps or with no node at all.
// The expected lines are looked for in the captured output after the run.
TEST(StartupData, TheFlowEntersItsFirstNode)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> args;
        bool pack;
        bool corrupt;
        const char* node; // "name" 0xID of the node entered, or null for none
    };
    const Case cases[] = {
        {"loose", {}, false, false, "\"MainMenu\" 0x6AD34D62"},
        {"packed", {}, true, false, "\"MainMenu\" 0x6AD34D62"},
        // The fallback graph's node has no screen: the flow waits in its prepare.
        {"nofrontend", {"nofrontend"}, false, false, nullptr},
        {"corrupt game.flo", {}, false, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        GameRun run;
        DataSetOptions data;
        // The packed case expects the same node as the loose one, so the flow must not depend on
        // how the files are stored.
        data.pack = c.pack;
        run.WriteData(data);
        if (c.corrupt)
        {
            // Opening for both reading and writing keeps the file's contents, so the first four
            // bytes are replaced and the rest stays. The stream closes at the end of this block,
            // before the run reads the file.
            std::fstream f(run.data / "Frontend" / "ScrnLst" / "game.flo",
                           std::ios::in | std::ios::out | std::ios::binary);
            f.write("XXXX", 4);
        }
        // A game tick per frame; the window closes 10 frames after the start-up loads are through,
        // which the flow's start waits for.
        int idleFrames = 0;
        run.scriptedQuit = true;
        run.onFrame = [&](int)
        {
            run.clock.AdvanceMs(42);
            // The count goes up in idle frames alone, which need not follow one another. Testing
            // for exactly 10 posts the close message one time, even if more frames follow.
            if (ResourceManager::IsIdle() && ++idleFrames == 10)
                run.window.postMessage({host::WindowMessage::Destroy, 0});
        };
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = run.Run(c.args);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 0) << err;
        if (!c.node)
        {
            EXPECT_EQ(out.find("FlowNode"), std::string::npos) << out;
            // The nofrontend case is done once no node was seen. The corrupt case goes on to check
            // both warnings: the refused graph, and the start that then finds no flow group.
            if (!c.corrupt)
                continue;
            EXPECT_NE(err.find("FlowGraph::Load WARNING: \"game.flo\" refused: no \"FLOW\" magic\n"),
                      std::string::npos)
                << err;
            EXPECT_NE(err.find("FlowManager::OnStart WARNING: no flow group 0x756FBFB5\n"), std::string::npos)
                << err;
            continue;
        }
        // A good run must not name either flow file in its error output.
        EXPECT_EQ(err.find("game.flo"), std::string::npos) << err;
        EXPECT_EQ(err.find("Screens.lst"), std::string::npos) << err;
        std::size_t at = 0;
        for (const char* step : {"Load", "Ready", "Enter", "Activate"})
        {
            const std::string line = std::string("FlowNode ") + c.node + " " + step + "\n";
            // Each search starts where the last line was found, so the four steps must appear in
            // this order and not merely somewhere in the output.
            at = out.find(line, at);
            // ASSERT, because a search that starts from npos would find nothing and the later
            // steps would fail as well.
            ASSERT_NE(at, std::string::npos) << line << out;
        }
    }
}

TEST(StartupData, TheFrontEndParticlesRunEveryRenderedFrame)
{
    GameRun run;
    run.WriteData(DataSetOptions{});
    int idleFrames = 0;
    run.scriptedQuit = true;
    run.onFrame = [&](int)
    {
        run.clock.AdvanceMs(42);
        if (ResourceManager::IsIdle() && ++idleFrames == 10)
            run.window.postMessage({host::WindowMessage::Destroy, 0});
    };
    // The counter belongs to a shared object that earlier tests in the same process may have
    // advanced, so the test looks for growth and not for a fixed value.
    const std::uint64_t before = FrontendRenderServices::Get().Updates();
    testing::internal::CaptureStdout();
    const int status = run.Run({});
    // The text is not needed, but the call ends the capture. GoogleTest allows one capture of
    // stdout at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_GT(FrontendRenderServices::Get().Updates(), before);
}

TEST(StartupData, ScriptFlagsCarryTheTerritoryGroup)
{
    // A declaration module of the test's own that keeps its parameter in a field.
    const VsoAssembly flagModule = VsoAssemble(R"(
.import FENative_AddDataField
.import FENative_SetDataU32
main:
  enter 0, 20
  push.w 0x0F1A6000
  arg
  push.w 2
  arg
  push.w 1
  arg
  push.w 0
  arg
  push.w 0
  arg
  push.ref FENative_AddDataField
  callv
  push.w 0x0F1A6000
  arg
  param 0
  ld.w
  arg
  push.w 0
  arg
  push.ref FENative_SetDataU32
  callv
  retn
.export func 0xB59D9B04 main
)");
    // The module's main adds field 0x0F1A6000 and stores its own parameter 0 there, so the field
    // shows which flags the game passed. A mistake in the assembly text stops the test here,
    // before the module is used.
    ASSERT_EQ(flagModule.error, "");
    const std::vector<std::uint8_t> module = flagModule.writer.Write();
    struct Case
    {
        const char* buildType;
        std::uint32_t flags;
    };
    // The flags join the territory, 0x1000 without a marker, with one bit for the build type: US
    // gives 0x40001000 and EURO gives 0x20001000.
    const Case cases[] = {{"US", 0x1000 | 0x40000000u}, {"EURO", 0x1000 | 0x20000000u}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.buildType);
        GameRun run;
        StandIns::Reset();
        DataSetOptions data;
        data.buildType = c.buildType;
        run.WriteData(data);
        // Written after the data set so that it replaces that set's own module. The temporary
        // stream closes at the end of the statement, so the file is complete before the run.
        std::ofstream(run.data / "DataStr" / "InitialiseDataStore.vso", std::ios::binary)
            .write(reinterpret_cast<const char*>(module.data()), static_cast<std::streamsize>(module.size()));
        FieldValues seen;
        run.onFrame = TakeFieldsAt(seen);
        testing::internal::CaptureStdout();
        EXPECT_EQ(run.Run(), 0);
        testing::internal::GetCapturedStdout();
        // Checked first, so that a module that never ran is told apart from one that received
        // wrong flags.
        ASSERT_TRUE(seen.Has(0x0F1A6000));
        EXPECT_EQ(seen(0x0F1A6000), c.flags);
        EXPECT_FALSE(seen.Has(0x01B23891)) << "only the test's module declared fields";
    }
}

TEST(StartupData, ADamagedDeclarationModuleIsRefusedAndTheGameRunsOn)
{
    GameRun run;
    run.WriteData(DataSetOptions{});
    {
        // The first four bytes are overwritten in place, after the data set is written and before
        // the run.
        std::fstream f(run.data / "DataStr" / "InitialiseDataStore.vso",
                       std::ios::in | std::ios::out | std::ios::binary);
        f.write("XXXX", 4);
    }
    FieldValues seen;
    run.onFrame = TakeFieldsAt(seen);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        err.find("ScriptManager: \"InitialiseDataStore.vso\" refused in category \"DataStr\": 0x80040006\n"),
        std::string::npos)
        << err;
    // Shows that the snapshot was really taken. Without it, the empty list below could also mean
    // that the callback did not run.
    EXPECT_TRUE(seen.taken);
    EXPECT_TRUE(seen.values.empty()) << "no field was declared";
}

TEST(KernelCommands, StadiumAndTeams)
{
    GameRun run;
    // One command and the full state expected after it. Checking all three values each time also
    // catches a command that changes the wrong one.
    struct Line
    {
        const char* command;
        std::uint32_t stadium;
        std::uint32_t team0;
        std::uint32_t team1;
    };
    // The lines run in order on one game, so the expectations build up and a refused command
    // repeats the values before it. "Kernel.Teams 1 England" moves team 1 from 52 to 48,
    // "Kernel.Teams 0 x" moves team 0 from 49 to 47, and the four lines after that change nothing.
    // Adding or moving a line means reworking those below it.
    const Line lines[] = {
        {"Kernel.Stadium japan", 15, 49, 52},
        {"Kernel.Stadium JAPAN", 15, 49, 52},
        {"Kernel.Stadium mrwfen", 29, 49, 52},
        {"Kernel.Stadium England", 2, 49, 52},
        {"Kernel.Stadium ..\\x", 2, 49, 52},
        {"Kernel.Stadium a/b", 2, 49, 52},
        {"Kernel.Stadium AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", 2, 49, 52},
        {"Kernel.Stadium", 2, 49, 52},
        {"Kernel.Stadium a b", 2, 49, 52},
        {"Kernel.Teams 1 England", 2, 49, 48},
        {"Kernel.Teams 0 x", 2, 47, 48},
        {"Kernel.Teams 2 y", 2, 47, 48},
        {"Kernel.Teams -1 y", 2, 47, 48},
        {"Kernel.Teams 1", 2, 47, 48},
        {"Kernel.Teams 1 ../up", 2, 47, 48},
    };
    std::vector<std::string> failures;
    run.onFrame = [&](int frame)
    {
        if (frame != 0)
            return;
        for (const Line& l : lines)
        {
            // The result is not looked at, since a refused command is judged by the state it
            // leaves. The silent sink takes the error messages.
            CLIRegistry::Get().ExecuteString(l.command, &SilentErrorSink::Instance());
            const KernelValues& k = Kernel();
            if (k.stadiumLoadset != l.stadium || k.teamLoadsets[0] != l.team0 || k.teamLoadsets[1] != l.team1)
                failures.push_back(l.command);
            // England is the last stadium name accepted, so its four folders are checked right
            // after it.
            if (std::string(l.command) == "Kernel.Stadium England")
            {
                ResourceService& res = CoreResources::Get();
                const char* want[4] = {"Stadium\\England\\fx", "Stadium\\England\\gfx",
                                       "Stadium\\England\\game", "audio\\Stadium\\England"};
                for (int i = 0; i < 4; ++i)
                    if (std::string(res.EntryFolder(LOADSET_TEST_STADIUM, i)) != want[i])
                        failures.push_back(std::string("folder ") + want[i]);
            }
        }
        ResourceService& res = CoreResources::Get();
        // Looked at again after the refused names have run. A name with a path separator must
        // leave the folders as well as the loadset numbers unchanged.
        if (std::string(res.EntryFolder(LOADSET_TEST_STADIUM, 0)) != "Stadium\\England\\fx")
            failures.push_back("a refused name changed the stadium folders");
        // This loadset got its folder from "Kernel.Teams 1 England", and the later "../up" for the
        // same team must not replace it.
        if (std::string(res.EntryFolder(LOADSET_TEAM_TEST2, 0)) != "Teams\\England")
            failures.push_back("a refused name changed the team folders");
    };
    testing::internal::CaptureStderr();
    EXPECT_EQ(run.Run(), 0);
    testing::internal::GetCapturedStderr();
    // The message is built on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
}
