// The default data set builder: the files it writes, CR LF line ends, packing and reruns.
#include "datawriters/CommentaryDataWrite.h"
#include "DataSet.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CliScriptCheck.h"
#include "Gameplay/Match/GameplayParameters.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace
{

// Lists the regular files below root as relative paths. Directories are left out, so an empty
// folder left behind does not show up in a comparison.
std::vector<std::string> Files(const fs::path& root)
{
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no set order; sorting lets the result be compared with the list from
    // WithMatchData(), which is sorted the same way.
    std::sort(out.begin(), out.end());
    return out;
}

// Binary mode keeps CR LF pairs and zero bytes as they are on disk. A file that cannot be opened
// gives an empty string rather than an error, so callers that loop over the text must check for
// that first.
std::string Read(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Dir
{
    // This picks a name but creates nothing: a test that needs the folder beforehand makes it
    // itself, and otherwise DataSetWrite has to create it. The random number keeps separate runs
    // from sharing a folder.
    Dir() : path(fs::temp_directory_path() / ("kvt-mkdata-" + std::to_string(std::random_device{}()))) {}
    ~Dir() { fs::remove_all(path); }
    fs::path path;
};

// The given files with the match data, loose or packed, in Files() order.
std::vector<std::string> WithMatchData(std::vector<std::string> files, bool packed)
{
    // These names are used for the team folders or archives and again for the sound folders under
    // audio/Teams, so a new team is added here once.
    const char* teams[] = {"Arden",    "Australia", "Brookholt", "Bulgaria", "Corriemoor",
                           "Dunmarsh", "England",   "France",    "Germany",  "Japan",
                           "Nordic",   "Osric",     "Spain",     "USA"};
    if (packed)
    {
        // When packed, a folder is expected as one archive named after it: the three files under
        // Stadium/Bren_Sum/game become Stadium/Bren_Sum/game.ccd. That makes 12 archives here and
        // 14 more for the teams.
        files.insert(files.end(), {"match/skyvo.ccd", "Stadium/Bren_Sum/game.ccd", "root/Anims.ccd",
                                   "DataStr.ccd", "Frontend/Common/Misc.ccd", "Stadium/Bren_Sum/fx.ccd",
                                   "Stadium/MatchCom/fx.ccd", "root/BALLS.ccd", "Stadium/Bren_Sum/gfx.ccd",
                                   "Stadium/HoopNorm/gfx.ccd", "root/CS/Score2.ccd", "root/CS/FEIntro.ccd"});
        for (const char* t : teams)
            files.push_back(std::string("Teams/") + t + ".ccd");
    }
    else
    {
        files.insert(files.end(), {"match/skyvo/formotionDB.txt",
                                   "match/skyvo/matchdesc.txt",
                                   "Stadium/Bren_Sum/game/heightmap.csv",
                                   "Stadium/Bren_Sum/game/match.cli",
                                   "Stadium/Bren_Sum/game/stadium.SSP",
                                   "root/Anims/Demo.FAs",
                                   "DataStr/InitialiseDataStore.vso",
                                   "Frontend/Common/Misc/MainMenu.vso",
                                   "Frontend/Common/Misc/mm_back.fsh",
                                   "Frontend/Common/Misc/mm_entry.fsh",
                                   "Frontend/Common/Misc/mm_title.fsh",
                                   "Frontend/Common/Misc/fe_font.ffn",
                                   "root/Anims/Demo.SKL",
                                   "root/Anims/Demo.BTF",
                                   "root/Anims/med_common.skl",
                                   "root/Anims/sma_common.skl",
                                   "root/Anims/med_common.FPM",
                                   "root/Anims/sma_common.FPM",
                                   "root/Anims/med_flyer.FAs",
                                   "root/Anims/sma_flyer.FAs",
                                   "root/Anims/GlintetAnims.SKL",
                                   "root/Anims/GlintetAnims.FAs",
                                   "Stadium/Bren_Sum/fx/effects.POT",
                                   "Stadium/Bren_Sum/fx/effects.GRO",
                                   "Stadium/Bren_Sum/fx/effects.TRL",
                                   "Stadium/Bren_Sum/fx/effects.LOT",
                                   "Stadium/Bren_Sum/fx/fx_ring.fsh",
                                   "Stadium/Bren_Sum/fx/fx_streak.fsh",
                                   "Stadium/Bren_Sum/fx/fx_spark.fsh",
                                   "Stadium/Bren_Sum/fx/stadium.POP",
                                   "root/BALLS/lobbet.FPM",
                                   "root/BALLS/lobbet_skin.fsh",
                                   "root/BALLS/ramball.FPM",
                                   "root/BALLS/ramball_skin.fsh",
                                   "root/BALLS/glintet.FPM",
                                   "root/BALLS/GlintetAnims.SKL",
                                   "root/BALLS/GlintetAnims.FAS",
                                   "root/CS/Score2/Score2.txt",
                                   "root/CS/FEIntro/FEIntro.txt"});
        // These are bare stems; the loop adds the folder and the .fsh ending. match.GOT has
        // another ending and is therefore added by itself afterwards.
        for (const char* f : {"FX_Player_Shadow",
                              "FX_Player_Reflection",
                              "lobbet_normal",
                              "lobbet_thrown",
                              "lobbet_caught",
                              "lobbet_held",
                              "ramball_normal",
                              "ramball_attacking",
                              "glintet_normal",
                              "glintet_caught",
                              "flare2",
                              "BOOST_SPHERE",
                              "playerhighlight_active",
                              "playerhighlight_active_lobbet",
                              "playerhighlight_active_shoot",
                              "playerhighlight_other",
                              "playerhighlight_other_lobbet",
                              "playerhighlight_other_shoot",
                              "keeperhighlight_active",
                              "keeperhighlight_other"})
            files.push_back(std::string("Stadium/MatchCom/fx/") + f + ".fsh");
        files.push_back("Stadium/MatchCom/fx/match.GOT");
        // The names here carry their own endings, because goalfx.cli sits among the textures.
        for (const char* f :
             {"sun.fsh", "flare1.fsh", "flare2.fsh", "flare4.fsh", "GOAL_RING.fsh", "GOAL_FLARE.fsh",
              "GOAL_PLASMA.fsh", "FX_target_normal.fsh", "FX_target_success.fsh", "FX_target_lockedon.fsh",
              "FX_target_failed.fsh", "FX_target_timer.fsh", "FX_target_expander.fsh", "hoop_normal.fsh",
              "hoop_target.fsh", "hoop_goal.fsh", "goalfx.cli"})
            files.push_back(std::string("Stadium/Bren_Sum/fx/") + f);
        for (const char* f : {"stadium.FPM", "crowdbox.FPM", "sky.FPM", "pick-up.FPM", "pitch.fsh",
                              "stand.fsh", "sky.fsh", "hoop.fsh", "flag.fsh", "banner.fsh", "Ard_Banner.fsh",
                              "lights.cli", "gfx.cli", "wavyflags.cli"})
            files.push_back(std::string("Stadium/Bren_Sum/gfx/") + f);
        files.insert(files.end(), {"Stadium/HoopNorm/gfx/singlehoop.FPM", "Stadium/HoopNorm/gfx/hoop.fsh"});
        // Six files for each of 14 teams, 84 in all; the four team_N.cli scripts among them are
        // the ones DefaultFilesWithCrLf feeds to the parameter tree.
        for (const char* t : teams)
            for (const char* f : {"teamdescription.txt", "Formations.dat", "team_0.cli", "team_1.cli",
                                  "team_2.cli", "team_3.cli"})
                files.push_back(std::string("Teams/") + t + "/" + f);
    }
    // The language index and the English string groups.
    if (packed)
        files.insert(files.end(), {"Language.ccd", "Language/English.ccd"});
    else
        files.insert(files.end(),
                     {"Language/INDEX.SDX", "Language/English/Common.STS", "Language/English/Menu.STS"});
    // The system folder holds the card and the keyboard's sprites; the sound categories are loose
    // files whatever the packing.
    if (packed)
        files.push_back("root/system.ccd");
    else
        files.insert(files.end(),
                     {"root/system/IMEFont.ffn", "root/system/IME_Minimal.fsh", "root/system/kvtcard.fsh"});
    // The HUD's textures, its trail in every team folder and the seven font-set fonts.
    const char* fontSets[][2] = {{"JapanFonts", "DFGKakuPop-W530i_ds"},
                                 {"KoreanFonts", "AsiaMMGD-M30i_ds"},
                                 {"LatinFonts", "TiepoloBlkITCTT30i_ds"},
                                 {"PolCzechFonts", "SabonCEMT30i_ds"},
                                 {"SimChinaFonts", "M30i_ds"},
                                 {"ThaiFonts", "BrowalliaNew30i_ds"},
                                 {"TraChinaFonts", "ARHeiti2ExtraB530i_ds"}};
    // The first column of fontSets names the folder and the second the font in it. JapanFonts is
    // expected as root/hudfonts/JapanFonts.ccd when packed, and as
    // root/hudfonts/JapanFonts/DFGKakuPop-W530i_ds.ffn when loose.
    if (packed)
    {
        files.push_back("root/hud.ccd");
        for (const auto& f : fontSets)
            files.push_back(std::string("root/hudfonts/") + f[0] + ".ccd");
    }
    else
    {
        std::vector<std::string> hud = {"topbar",
                                        "topbar_white_alpha",
                                        "topbar_white_gradient",
                                        "glintet_glow",
                                        "KVT_GUI_GlintetLeft",
                                        "KVT_GUI_GlintetRight",
                                        "KVT_GUI_GlintetBar",
                                        "burst_central",
                                        "intro_burst",
                                        "challenge_button_empty",
                                        "challenge_button_red",
                                        "challenge_button_yellow",
                                        "challenge_button_green",
                                        "dodge_button_active",
                                        "ramball_button_active",
                                        "specialmove_button_active",
                                        "specialteammove_buton_active",
                                        "sto_buttons_empty1",
                                        "sto_buttons_empty",
                                        "sto_buttons_empty2",
                                        "l2r2_button_empty3",
                                        "seeker_bar_glow",
                                        "seeker_bar_sparkle",
                                        "seeker_power_indicator",
                                        "teamshield1",
                                        "teamshield2"};
        // Each pair is a stem and its number of frames, 19 + 20 + 20 + 18 + 15 = 92 textures
        // together.
        const std::pair<const char*, int> frames[] = {
            {"shockwave", 19}, {"burst", 20}, {"flash", 20}, {"plasma", 18}, {"star", 15}};
        for (const auto& f : frames)
            for (int i = 1; i <= f.second; ++i)
            {
                char name[32];
                // Frames count from 1 and are padded to four digits, so shockwave runs from
                // shockwave0001 to shockwave0019. The longest name has 13 characters, well within
                // the 32-byte buffer.
                std::snprintf(name, sizeof name, "%s%04d", f.first, i);
                hud.push_back(name);
            }
        for (int d = 0; d <= 9; ++d)
            hud.push_back("KVT_GUI_Numerals" + std::to_string(d) + "_execversion");
        for (const std::string& h : hud)
            files.push_back("root/hud/" + h + ".fsh");
        for (const auto& f : fontSets)
            files.push_back(std::string("root/hudfonts/") + f[0] + "/" + f[1] + ".ffn");
        // This texture lies inside the team folders, so it is listed for the loose layout alone;
        // the packed layout expects nothing of a team outside its archive in Teams.
        for (const char* t : teams)
            files.push_back(std::string("Teams/") + t + "/KVT_GUI_GlintetBar.fsh");
    }
    // From here on the files are added without looking at packed: they are expected loose in both
    // layouts.
    files.insert(files.end(), {"audio/banks/crowd.map", "audio/banks/crowd.sdt", "audio/banks/crowdloop.sdt",
                               "audio/banks/gui.map", "audio/banks/gui.sdt"});
    // The game's sound maps, their packed banks and table, the desk's script and the speech table.
    for (const char* m :
         {"UArden",  "UAust",    "UBrook",  "UBulg",   "UCorri",  "UDunma",   "UEng",   "UFrance",
          "UGerman", "UJapan",   "UNordic", "USpain",  "UUSA",    "catchglt", "chaser", "chlange",
          "crowd",   "cutcrowd", "eghostm", "foley",   "glintet", "gui",      "intro",  "intromov",
          "lobbet",  "osd",      "outro",   "ramball", "seeker",  "timer"})
        files.push_back(std::string("audio/cats/") + m + ".map");
    // Five maps and one TeamID.txt for each of 14 teams, 84 files. Unlike the folders under Teams,
    // these do not turn into archives.
    for (const char* t : teams)
    {
        for (const char* m : {"Team", "eteamf", "eteamm", "iteam", "uteam"})
            files.push_back(std::string("audio/Teams/") + t + "/" + m + ".map");
        files.push_back(std::string("audio/Teams/") + t + "/TeamID.txt");
    }
    files.insert(files.end(), {"audio/banks.dat", "audio/cats/banks.fat",
                               "audio/Stadium/Bren_Sum/ambience.map", "audio/Stadium/Bren_Sum/stadium.map",
                               "audio/Stadium/Bren_Sum/StadID.txt", "root/audio/cli/mix.cli"});
    // The music's five tracks and the commentary.
    for (const char* t : {"KVTINT", "fe", "CHAL", "KVT_KP", "KVT_MF"})
        files.push_back(std::string("audio/music/Intl/") + t + ".mpf");
    // The .mus names differ from the .mpf names in spelling and case, fe against kvtfe and CHAL
    // against chal, so one list cannot serve both.
    for (const char* t : {"KVTINT", "kvtfe", "chal", "kvtkp", "kvtmf"})
        files.push_back(std::string("audio/music/") + t + ".mus");
    // The commentary names come from the data writers' own function, so this part of the expected
    // list follows that function instead of being spelled out here.
    for (const std::string& f : CommentaryDataSetFiles())
        files.push_back(f);
    // Sorting has to come after the last addition, since Files() returns sorted paths and the
    // vectors are compared element by element. Duplicates are kept, so a path listed twice would
    // make the comparison fail.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// Writes the default set once into a fresh folder and checks it in layers: the complete list of
// files, the exact text of the small ones, the tuning scripts against the parameter tree, and
// finally the line ends of several text files.
TEST(DataSet, DefaultFilesWithCrLf)
{
    Dir d;
    std::string error;
    ASSERT_EQ(DataSetWrite(d.path.string(), DataSetOptions{}, error), kDataSetOk) << error;
    EXPECT_EQ(Files(d.path), WithMatchData({"Frontend/ScrnLst/Screens.lst", "Frontend/ScrnLst/game.flo",
                                            "buildtype.txt", "movies/intro.mov", "root/cli/AnimCtrl.cli",
                                            "root/cli/autoexec.cli", "root/cli/debug.cli", "root/screen.cli"},
                                           false));
    EXPECT_EQ(Read(d.path / "buildtype.txt"), "ENGLISH\r\n");
    EXPECT_EQ(Read(d.path / "Frontend/ScrnLst/Screens.lst"),
              "\"MainMenu\" { LOADSETS { } LAYERS { 1 FE_Common_Misc MainMenu.vso NoReload } }\r\n"
              "\"Match\" { LOADSETS { } LAYERS { } }\r\nEOF\r\n");
    // Just the first four bytes are compared, so the rest of the file may change without touching
    // this test.
    EXPECT_EQ(Read(d.path / "Frontend/ScrnLst/game.flo").substr(0, 4), "FLOW");
    EXPECT_EQ(Read(d.path / "root/screen.cli"),
              "Screen.FullScreen 0\r\nScreen.Width 800\r\nScreen.Height 600\r\n");
    // 47 characters are the 28 of the comment line, its CR LF and the 17 of "AI.ShootingSkill "
    // with the space, so the comparison stops right before the value.
    EXPECT_EQ(Read(d.path / "Teams/Japan/team_3.cli").substr(0, 47),
              "# JAPAN team tuning, house 3\r\nAI.ShootingSkill ");
    // The count constructor is needed because a string built from a literal would end at the first
    // zero byte.
    EXPECT_EQ(Read(d.path / "Teams/Japan/Formations.dat"), std::string(16, '\0'));
    EXPECT_EQ(Read(d.path / "Stadium/Bren_Sum/game/match.cli"),
              "# Bren_Sum match tuning\r\nPitch.GoalRadius 84.0\r\nPitch.GoalOffset 150.0\r\n");
    // Every team and match tuning script is one the parameter tree takes line by line.
    {
        CoreCountingMemory memory;
        CLIRegistry& tree = CLIRegistry::Get();
        // The registry is shared by the whole process, so it is emptied before the counting
        // allocator goes in and the parameters are registered. Without the registration the
        // scripts would be checked against a tree that lacks their names.
        tree.Reset();
        tree.SetAllocator(&memory);
        RegisterGameplayParameters();
        int scripts = 0;
        for (const std::string& f : Files(d.path))
        {
            // The path must begin with Teams/, which keeps out audio/Teams/..., and must contain
            // /team_, which accepts Teams/Japan/team_3.cli but not
            // Teams/Japan/teamdescription.txt.
            const bool team = f.rfind("Teams/", 0) == 0 && f.find("/team_") != std::string::npos;
            if (!team && f != "Stadium/Bren_Sum/game/match.cli" && f != "Stadium/Bren_Sum/game/glintet.cli")
                continue;
            const std::string text = Read(d.path / f);
            const CliScriptCheckResult r =
                CliScript_Check(tree, text.data(), static_cast<std::uint32_t>(text.size()));
            EXPECT_TRUE(r.ok) << f << " line " << r.line << ": " << r.reason;
            ++scripts;
        }
        // 14 teams with four scripts each, plus match.cli, make 57. The lower bound also keeps the
        // loop from passing because its filter matched nothing.
        EXPECT_GE(scripts, 57);
        // The tree is emptied while its allocator still exists, and the pointer is then cleared,
        // because memory ends with this block while the registry lives on.
        tree.Reset();
        tree.SetAllocator(nullptr);
    }
    for (const char* f :
         {"root/cli/autoexec.cli", "root/cli/debug.cli", "root/cli/AnimCtrl.cli", "match/skyvo/matchdesc.txt",
          "Teams/Japan/teamdescription.txt", "Stadium/Bren_Sum/game/heightmap.csv"})
    {
        const std::string text = Read(d.path / f);
        // Read() returns an empty string for a missing file, and the loop below would accept that
        // without a single check.
        ASSERT_FALSE(text.empty());
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\n')
            {
                // A line feed as the very first character fails on i > 0 before text[i - 1] is
                // read. The test looks at line feeds alone, so a carriage return standing by
                // itself would go unnoticed.
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << f;
            }
        }
    }
}

// Writes three times into one folder that already holds a foreign file: packed with options, then
// loose, then with a bad locale. The order matters, because the second call is judged by what it
// clears away from the first.
TEST(DataSet, OptionsPackAndReruns)
{
    Dir d;
    d.path /= "set";
    fs::create_directories(d.path);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before DataSetWrite runs. Both file lists below expect it to survive.
    std::ofstream(d.path / "keep.txt") << "mine";
    DataSetOptions o;
    o.locales = {"E1G", "NAF"};
    o.autoexec = {"Kernel.Stadium japan"};
    // Given screen lines replace the defaults instead of adding to them: the file read back below
    // holds this one line and not the usual three.
    o.screen = {"Screen.Width 1024"};
    o.pack = true;
    o.movies = false;
    std::string error;
    ASSERT_EQ(DataSetWrite(d.path.string(), o, error), kDataSetOk) << error;
    EXPECT_EQ(Files(d.path), WithMatchData({"Frontend/ScrnLst.ccd", "Locale/E1G", "Locale/NAF",
                                            "buildtype.txt", "keep.txt", "root/cli.ccd", "root/screen.cli"},
                                           true));
    EXPECT_EQ(Read(d.path / "root/screen.cli"), "Screen.Width 1024\r\n");

    DataSetOptions plain;
    // No new buildtype.txt is written, yet the one from the first call must be gone too, so the
    // list below has neither it nor the Locale markers. Turning the option off does not mean that
    // an old file is kept.
    plain.writeBuildType = false;
    plain.movies = false;
    ASSERT_EQ(DataSetWrite(d.path.string(), plain, error), kDataSetOk);
    EXPECT_EQ(Files(d.path), WithMatchData({"Frontend/ScrnLst/Screens.lst", "Frontend/ScrnLst/game.flo",
                                            "keep.txt", "root/cli/AnimCtrl.cli", "root/cli/autoexec.cli",
                                            "root/cli/debug.cli", "root/screen.cli"},
                                           false))
        << "old markers and the packed folders are gone";

    DataSetOptions bad;
    bad.locales = {"XX1"};
    // An unknown locale is a usage error, and the message has to name the value so that a caller
    // can tell which one was refused.
    EXPECT_EQ(DataSetWrite(d.path.string(), bad, error), kDataSetUsage);
    EXPECT_NE(error.find("XX1"), std::string::npos);
}

TEST(DataSet, CommandLine)
{
    Dir d;
    const std::string out = d.path.string();
    struct Case
    {
        std::vector<const char*> args;
        int status;
    };
    // The entries hold pointers into out, which must stay alive and unchanged while they are used.
    // They cover no folder at all, an unknown option, an option without its value, an unknown
    // locale, two folders, one good call and a folder that cannot be created, since Linux does not
    // let directories be made under /proc.
    const Case cases[] = {
        {{"kvt-mkdata"}, kDataSetUsage},
        {{"kvt-mkdata", "--bogus", out.c_str()}, kDataSetUsage},
        {{"kvt-mkdata", "--locale"}, kDataSetUsage},
        {{"kvt-mkdata", "--locale", "ZZZ", out.c_str()}, kDataSetUsage},
        {{"kvt-mkdata", out.c_str(), "second"}, kDataSetUsage},
        {{"kvt-mkdata", "--buildtype", "US", "--locale", "JP", out.c_str()}, kDataSetOk},
        {{"kvt-mkdata", "/proc/kvt-cannot-write-here"}, kDataSetWriteFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args.back());
        testing::internal::CaptureStderr();
        // Unlike the argv of a real main, the vector has no null pointer at its end, so the count
        // is the sole limit DataSetMain may go by.
        EXPECT_EQ(DataSetMain(static_cast<int>(c.args.size()), c.args.data()), c.status);
        const std::string err = testing::internal::GetCapturedStderr();
        // Comparing the two booleans checks both directions: a failing call must print something
        // to standard error, and a successful one must print nothing.
        EXPECT_EQ(err.empty(), c.status == kDataSetOk) << err;
    }
    // The one successful case wrote these, so they show that both options reached the writer. US
    // replaces the default ENGLISH in the file, and the locale becomes a marker named after it.
    EXPECT_EQ(Read(d.path / "buildtype.txt"), "US\r\n");
    EXPECT_TRUE(fs::exists(d.path / "Locale/JP"));
}
