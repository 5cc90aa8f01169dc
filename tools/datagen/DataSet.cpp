/*
 * Builds the default game data folder and provides the command that does so. DataSetMain hands its
 * tables to the tool runner, which gets Run as its callback; Run gathers the given options into a
 * DataSetOptions, passes them to DataSetWrite and turns the status into a usage or file error.
 * DataSetWrite checks the locale codes before it touches the disk, then makes the parts in turn
 * and stops at the first failure. Folders made here go through WriteFolder or its text form
 * DataSetWriteFolder, which leaves a folder either loose or as one .ccd package.
 */
#include "DataSet.h"

#include "datawriters/AnimCtrlScript.h"
#include "datawriters/AudioDataSet.h"
#include "GameFloSource.h"
#include "datawriters/FlowGraphWriter.h"
#include "datawriters/FontWriter.h"
#include "datawriters/VsoAssembler.h"
#include "InitialiseDataStoreSource.h"
#include "datawriters/ScreenListWriter.h"
#include "StringsSource.h"
#include "ToolCommand.h"
#include "ToolMessages.h"
#include "datawriters/PackageWriter.h"
#include "datawriters/ShapeWriter.h"
#include "datawriters/StringSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <span>
#include <system_error>

namespace fs = std::filesystem;

namespace
{

// The last line gets its CR LF too, and an empty list gives an empty string. The result has to be
// written in binary mode, as WriteFile does, to keep these line ends.
std::string Lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\r\n";
    return out;
}

bool WriteFile(const fs::path& path, const std::string& text, std::string& error)
{
    std::error_code ec;
    // The result in ec is not read: when the folder cannot be made, the open below fails and the
    // stream test reports it. Empty text still creates a file, which the locale markers depend on.
    fs::create_directories(path.parent_path(), ec);
    // Binary mode keeps CR LF pairs and package bytes as they are; text mode on Windows would put
    // another CR before each LF.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f)
        f.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!f)
    {
        error = path.string();
        return false;
    }
    return true;
}

// The card: 128 x 128 A8R8G8B8, four 64 x 64 quadrants; the bottom right an 8 x 8 checker.
std::vector<std::uint8_t> CardFile()
{
    // Pixels are appended row by row from the top, so y must be the outer loop and each pixel must
    // add four bytes, 65536 in all.
    ShapeRgbaImage im;
    im.width = 128;
    im.height = 128;
    im.rgba.reserve(128 * 128 * 4);
    for (std::uint32_t y = 0; y < 128; ++y)
        for (std::uint32_t x = 0; x < 128; ++x)
        {
            // In the last quadrant the cells alternate by the parity of column plus row: x 64, y
            // 64 gives 8 + 8, even, so 240; x 72, y 64 gives 9 + 8, odd, so 16.
            std::uint8_t r = 0, g = 0, b = 0;
            if (y < 64)
                x < 64 ? (r = 224, g = 64, b = 48) : (r = 64, g = 192, b = 96);
            else if (x < 64)
                r = 48, g = 96, b = 224;
            else
                r = g = b = ((x / 8 + y / 8) % 2 == 0) ? 240 : 16;
            im.rgba.insert(im.rgba.end(), {r, g, b, 255});
        }
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
}

// "IMEFont", the on-screen keyboard's font: DejaVu Sans at 12 px, codes 32 to 126 and the pound
// sign, 16-byte records with per-glyph kerning, a 4-bit page (type 0x79) coloured by ramp style 0.
std::vector<std::uint8_t> ImeFontFile(std::string& error)
{
    // The font is read from this fixed system path, so it must be installed where the data set is
    // built. Codes 32 to 126 make 95 glyphs, and the pound sign makes 96.
    FontRenderOptions o;
    o.ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    FontWriter::ParseCodes("32-126,0xA3", o.codes);
    o.recordBytes = 16;
    o.pageBits = 4;
    FontModel model;
    // The empty vector is the failure signal that DataSetWrite tests for.
    if (!FontWriter::Render(o, model, error))
        return {};
    return FontWriter::Serialise(model);
}

// "IME_Minimal", the on-screen keyboard's sprites: 64 x 64 A8R8G8B8 of four 32 x 32 cells, an
// arm (a disc) and a key (a rounded square) on top, their highlighted forms below them on the
// right, white at alpha 160 or the highlight's yellow, clear around them.
std::vector<std::uint8_t> ImeMinimalFile()
{
    ShapeRgbaImage im;
    im.width = 64;
    im.height = 64;
    im.rgba.assign(64 * 64 * 4, 0);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 0; x < 64; ++x)
        {
            // The row picks the shape and the column the colour: x 40, y 10 lies in the upper
            // right cell, so key is false and lit is true.
            const bool key = y >= 32;
            const bool lit = x >= 32;
            const int cx = static_cast<int>(x % 32) * 2 - 31; // twice the distance from the cell's centre
            const int cy = static_cast<int>(y % 32) * 2 - 31;
            const int ax = cx < 0 ? -cx : cx;
            const int ay = cy < 0 ? -cy : cy;
            const bool inside =
                key ? (ax <= 58 && ay <= 58 &&
                       (ax <= 46 || ay <= 46 || (ax - 46) * (ax - 46) + (ay - 46) * (ay - 46) <= 144))
                    : cx * cx + cy * cy <= 58 * 58;
            if (!inside)
                continue;
            std::uint8_t* p = &im.rgba[(y * 64 + x) * 4];
            // The constants hold alpha, red, green, blue from the top byte down, while the image
            // stores red, green, blue, alpha, hence the shifts: 0xFFFFD040 becomes 255, 208, 64,
            // 255 and 0xA0FFFFFF becomes 255, 255, 255, 160.
            const std::uint32_t argb = lit ? 0xFFFFD040u : 0xA0FFFFFFu;
            p[0] = static_cast<std::uint8_t>(argb >> 16);
            p[1] = static_cast<std::uint8_t>(argb >> 8);
            p[2] = static_cast<std::uint8_t>(argb);
            p[3] = static_cast<std::uint8_t>(argb >> 24);
        }
    return ShapeWriter::Serialise(ShapeWriter::SingleImage(0x7D, im, 0));
}

// Deletes a file or a whole folder tree. A missing path is no error for remove_all, so callers
// need not check for it first.
bool RemoveAll(const fs::path& path, std::string& error)
{
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec)
    {
        error = path.string();
        return false;
    }
    return true;
}

// Copies by length and does not stop at a zero byte, so binary content carried in a string arrives
// whole.
std::vector<std::uint8_t> Bytes(const std::string& s)
{
    return std::vector<std::uint8_t>(s.begin(), s.end());
}

// One folder of files, loose or as the package next to it (the other form removed).
bool WriteFolder(const fs::path& loose, const std::vector<PackageTreeFile>& files, bool pack,
                 std::string& error)
{
    // Appending with += adds no separator, which puts the package beside the folder: root/cli
    // becomes root/cli.ccd.
    fs::path packed = loose;
    packed += ".ccd";
    if (!pack)
    {
        if (!RemoveAll(packed, error))
            return false;
        // Only the listed files are replaced; others already in the loose folder stay.
        for (const PackageTreeFile& f : files)
            if (!WriteFile(loose / f.name, std::string(f.data.begin(), f.data.end()), error))
                return false;
        return true;
    }
    // The package is built in memory before anything on disk changes, so a failed PackageWrite
    // leaves both the loose folder and an older package as they were.
    PackageTreeFolder root;
    root.files = files;
    std::vector<std::uint8_t> file;
    std::string why;
    if (!PackageWrite(root, PackageWriteOptions{}, &file, &why))
    {
        error = packed.string() + ": " + why;
        return false;
    }
    // This deletes the whole loose folder, with subfolders and files that are not in the list. If
    // that fails, the package is not written.
    return RemoveAll(loose, error) && WriteFile(packed, std::string(file.begin(), file.end()), error);
}

// The flow graph and the screen list of the front end.
std::vector<PackageTreeFile> ScreenListFiles()
{
    FlowGraphDesc flow;
    int line = 0;
    std::string error;
    FlowGraphParse(kGameFloSource, flow, line, error);
    const std::string screens = ScreenListWrite(
        {{"MainMenu", {}, {{1, "FE_Common_Misc", "MainMenu.vso", false}}}, {"Match", {}, {}}});
    return {{"game.flo", FlowGraphWrite(flow)}, {"Screens.lst", Bytes(screens)}};
}

// The DataStore declaration module, assembled from its embedded source.
std::vector<PackageTreeFile> DataStoreFiles()
{
    const VsoAssembly a = VsoAssemble(kInitialiseDataStoreSource);
    return {{"InitialiseDataStore.vso", a.writer.Write()}};
}

// The language index (Language, or Language.ccd) and the English groups (Language/English, or
// Language/English.ccd), built from the embedded strings source. The index folder is written
// first: packing it removes the loose Language folder, English's package included.
bool WriteStrings(const fs::path& out, bool pack, std::string& error)
{
    StringSourceDesc desc;
    int line = 0;
    std::string message;
    if (!StringSourceParse(kStringsSource, &desc, &line, &message))
    {
        error = "strings.txt:" + std::to_string(line) + ": " + message;
        return false;
    }
    std::vector<PackageTreeFile> index, english;
    for (StringBuildFile& f : StringSourceBuild(desc, true))
    {
        // The part before the last slash decides the list: Language/INDEX.SDX gives Language and
        // goes to the index as INDEX.SDX, while Language/English/Menu.STS gives Language/English
        // and goes to the English files as Menu.STS.
        const std::size_t slash = f.path.rfind('/');
        const std::string name = f.path.substr(slash + 1);
        (f.path.compare(0, slash, "Language") == 0 ? index : english).push_back({name, std::move(f.bytes)});
    }
    // With pack set, the second call brings the Language folder back to hold English.ccd, since
    // WriteFile creates missing parent folders.
    return WriteFolder(out / "Language", index, pack, error) &&
           WriteFolder(out / "Language" / "English", english, pack, error);
}

} // namespace

// The text may hold binary data: FxDataWrite passes its textures through here as strings.
bool DataSetWriteFolder(const fs::path& folder, const std::vector<DataSetFile>& files, bool pack,
                        std::string& error)
{
    std::vector<PackageTreeFile> tree;
    for (const DataSetFile& f : files)
        tree.push_back({f.name, Bytes(f.text)});
    return WriteFolder(folder, tree, pack, error);
}

// The list is built on the first call and lives until the program ends, so pointers to its strings
// stay valid, as LocaleChoices needs. DataSetWrite uses it both to check options and to find
// markers to remove, so a code taken out of it would leave an old marker in place.
const std::vector<std::string>& DataSetLocaleCodes()
{
    static const std::vector<std::string> kCodes = {"E1F", "E1G", "E1I", "E2E", "E2P", "E2S", "E3E", "E3N",
                                                    "E3S", "E4E", "E4D", "E4N", "E5E", "E5C", "E5P", "R1E",
                                                    "R1T", "R2E", "R2C", "R3E", "R3C", "R4E", "R4K", "NAE",
                                                    "NAF", "NAS", "SAE", "SAB", "JP"};
    return kCodes;
}

// A failure ends the run where it happens and nothing is rolled back: parts written earlier stay
// and later ones keep their former state.
int DataSetWrite(const std::string& outDir, const DataSetOptions& options, std::string& error)
{
    const std::vector<std::string>& codes = DataSetLocaleCodes();
    // This comes before the first disk access so that a mistyped code changes nothing. The match
    // is exact: E1F is accepted, e1f is refused.
    for (const std::string& c : options.locales)
        if (std::find(codes.begin(), codes.end(), c) == codes.end())
        {
            error = "unknown locale code \"" + c + "\"";
            return kDataSetUsage;
        }
    const fs::path out(outDir);
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec)
    {
        error = out.string();
        return kDataSetWriteFailed;
    }

    // The two tests are opposites: without the flag, a buildtype.txt left by an earlier run is
    // removed, not just left unwritten.
    if (options.writeBuildType && !WriteFile(out / "buildtype.txt", options.buildType + "\r\n", error))
        return kDataSetWriteFailed;
    if (!options.writeBuildType && !RemoveAll(out / "buildtype.txt", error))
        return kDataSetWriteFailed;

    // Markers: exactly the ones asked for.
    for (const std::string& c : codes)
    {
        // Walking the known codes and not the options makes a code given twice harmless, and drops
        // markers from earlier runs: after a run with E1F, one with JP alone removes E1F and
        // writes JP. Other names in Locale are not touched.
        const bool wanted =
            std::find(options.locales.begin(), options.locales.end(), c) != options.locales.end();
        const fs::path marker = out / "Locale" / c;
        if (wanted && !WriteFile(marker, "", error))
            return kDataSetWriteFailed;
        if (!wanted && !RemoveAll(marker, error))
            return kDataSetWriteFailed;
    }
    // Unlike remove_all, remove refuses a folder with content, so a Locale folder with other files
    // in it stays. That refusal lands in ec and is ignored on purpose, as it is no failure here.
    if (options.locales.empty())
        fs::remove(out / "Locale", ec); // only when empty

    // Given lines replace the defaults as a block: a single --screen line makes a file of that
    // line alone.
    const std::vector<std::string> screen =
        options.screen.empty()
            ? std::vector<std::string>{"Screen.FullScreen 0", "Screen.Width 800", "Screen.Height 600"}
            : options.screen;
    if (!WriteFile(out / "root" / "screen.cli", Lines(screen), error))
        return kDataSetWriteFailed;

    std::vector<std::string> autoexec = {"# Start-up commands of the default data set"};
    autoexec.insert(autoexec.end(), options.autoexec.begin(), options.autoexec.end());
    std::vector<std::string> debug = {"# Debug commands of the default data set"};
    debug.insert(debug.end(), options.debug.begin(), options.debug.end());

    // All three scripts must go in one call: with pack set, a second call for this folder would
    // replace the package with one holding just its own files.
    if (!DataSetWriteFolder(out / "root" / "cli",
                            {{"autoexec.cli", Lines(autoexec)},
                             {"debug.cli", Lines(debug)},
                             {"AnimCtrl.cli", Lines(AnimCtrlScriptLines())}},
                            options.pack, error))
        return kDataSetWriteFailed;
    if (!MatchDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!AnimDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!FxDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!RiderFxDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!StadiumDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!HudDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!CutsceneDataWrite(out, options.pack, error))
        return kDataSetWriteFailed;
    // Run leaves movies at its default of true, so the command line always takes this step; other
    // callers can switch it off.
    if (options.movies && !MovieDataWrite(out, error))
        return kDataSetWriteFailed;
    if (!WriteFolder(out / "Frontend" / "ScrnLst", ScreenListFiles(), options.pack, error))
        return kDataSetWriteFailed;
    // The front end's permanent files (category "FE_Common_Misc" of loadset 176).
    const std::vector<PackageTreeFile> menu = MenuDataFiles(error);
    // An empty list means a menu file could not be made, with the reason already in error. Testing
    // it first keeps the old folder or package from being replaced by an empty one.
    if (menu.empty() || !WriteFolder(out / "Frontend" / "Common" / "Misc", menu, options.pack, error))
        return kDataSetWriteFailed;
    if (!WriteFolder(out / "DataStr", DataStoreFiles(), options.pack, error))
        return kDataSetWriteFailed;
    if (!WriteStrings(out, options.pack, error))
        return kDataSetWriteFailed;
    if (!AudioDataSetWrite(outDir, &error) || !AudioDataSetWriteGame(outDir, MatchDataTeamFolders(), &error))
        return kDataSetWriteFailed;
    // The system loadset's folder: root/system.ccd with --pack, so nothing it holds stays loose.
    const std::vector<std::uint8_t> imeFont = ImeFontFile(error);
    // Stopping here, before the folder is written, leaves an existing root/system or its package
    // alone when the font cannot be rendered.
    if (imeFont.empty())
        return kDataSetWriteFailed;
    if (!WriteFolder(
            out / "root" / "system",
            {{"kvtcard.fsh", CardFile()}, {"IME_Minimal.fsh", ImeMinimalFile()}, {"IMEFont.ffn", imeFont}},
            options.pack, error))
        return kDataSetWriteFailed;
    return kDataSetOk;
}

namespace
{
// The codes as the option table wants them: a fixed array of C strings.
std::span<const char* const> LocaleChoices()
{
    // The span points into this vector, and its pointers into the strings of DataSetLocaleCodes.
    // Both are static and stay unchanged after they are filled, so the option table can hold them
    // for as long as it likes.
    static const std::vector<const char*> kChoices = []
    {
        std::vector<const char*> v;
        for (const std::string& c : DataSetLocaleCodes())
            v.push_back(c.c_str());
        return v;
    }();
    return kChoices;
}

int Run(const tool::Args& args)
{
    DataSetOptions options;
    for (const tool::Args::Given& g : args.given)
    {
        const std::string name = g.option->name;
        // A repeated --buildtype keeps its last value, while the list options keep every value in
        // order. With --no-buildtype no file is written whichever of the two comes first, as
        // nothing sets writeBuildType back to true.
        if (name == "--buildtype")
            options.buildType = g.value;
        else if (name == "--no-buildtype")
            options.writeBuildType = false;
        else if (name == "--locale")
            options.locales.push_back(g.value);
        else if (name == "--autoexec")
            options.autoexec.push_back(g.value);
        else if (name == "--debug")
            options.debug.push_back(g.value);
        else if (name == "--screen")
            options.screen.push_back(g.value);
        else if (name == "--pack")
            options.pack = true;
    }
    std::string error;
    const int status = DataSetWrite(args.operands[0], options, error);
    // A bad locale code is a mistake in the command line and is reported as such; other failures
    // carry a path or reason and are reported as file errors.
    if (status == kDataSetUsage)
        return tool::UsageError(error);
    if (status != kDataSetOk)
        return tool::FileError(error, "cannot be written");
    return status;
}
} // namespace

int DataSetMain(int argc, const char* const* argv)
{
    // The names must match the strings Run compares; an option added here alone would have no
    // effect on the data set.
    const tool::Option options[] = {
        {"--buildtype", "TEXT", "text of buildtype.txt (default ENGLISH)"},
        {"--no-buildtype", nullptr, "write no buildtype.txt"},
        {"--locale", "CODE", "add the marker Locale/CODE; repeatable; a territory code", nullptr,
         LocaleChoices()},
        {"--autoexec", "LINE", "append LINE to autoexec.cli after its comment line; repeatable"},
        {"--debug", "LINE", "append LINE to debug.cli after its comment line; repeatable"},
        {"--screen", "LINE",
         "a line of root/screen.cli; repeatable; replaces the defaults\n"
         "Screen.FullScreen 0, Screen.Width 800, Screen.Height 600"},
        {"--pack", nullptr,
         "write each data folder as its package (root/cli.ccd, Frontend/ScrnLst.ccd, match/skyvo.ccd ...) "
         "in place of the loose folder"},
    };
    // This text is kept by hand, so a file added to or dropped from the writers needs the same
    // change here.
    const tool::ToolTable desc = {
        "kvt-mkdata",
        "Writes the default data set of the game into OUTDIR (created when missing; all text with CR LF line "
        "ends): buildtype.txt, Locale/<code> markers, root/screen.cli, and root/cli/autoexec.cli with "
        "root/cli/debug.cli (or root/cli.ccd with --pack), the flow graph game.flo with the screen list "
        "Screens.lst in Frontend/ScrnLst (or Frontend/ScrnLst.ccd with --pack), the main menu's layer module "
        "Frontend/Common/Misc/MainMenu.vso with its textures mm_back.fsh, mm_entry.fsh and mm_title.fsh and "
        "its font fe_font.ffn (Frontend/Common/Misc.ccd with --pack), and the match data: "
        "match/skyvo/matchdesc.txt and match/skyvo/formotionDB.txt, Teams/<team>/teamdescription.txt, "
        "Formations.dat and team_0.cli to team_3.cli for the 14 teams and "
        "Stadium/Bren_Sum/game/heightmap.csv with the match script match.cli and the flight splines "
        "stadium.SSP (with --pack match/skyvo.ccd, "
        "Teams/<team>.ccd and Stadium/Bren_Sum/game.ccd), the animation set root/Anims/Demo.FAs "
        "with its skeleton Demo.SKL and trigger file Demo.BTF, the rider skeletons med_common.skl and "
        "sma_common.skl with their bodies med_common.FPM and sma_common.FPM (root/Anims.ccd with --pack), "
        "the riders', balls' and power-ups' textures in Stadium/MatchCom/fx (decals, glows, sparks, "
        "highlights, with the dynamic geometry of match.GOT) and the balls' lobbet.FPM and ramball.FPM "
        "with their textures and the small ball's glintet.FPM, "
        "GlintetAnims.SKL and GlintetAnims.FAS in root/BALLS "
        "(Stadium/MatchCom/fx.ccd and root/BALLS.ccd with --pack), the DataStore "
        "declaration module DataStr/InitialiseDataStore.vso (DataStr.ccd with --pack), the language index "
        "Language/INDEX.SDX with the English string groups Language/English/Common.STS and Menu.STS "
        "(Language.ccd and Language/English.ccd with --pack), and "
        "root/system/kvtcard.fsh, the card texture the game loads at "
        "start (128 x 128, four coloured quadrants), with root/system/IME_Minimal.fsh and IMEFont.ffn, the "
        "on-screen keyboard's sprites and font (root/system.ccd with --pack), the HUD's textures in "
        "root/hud (the top bar, its icons, bursts, flashes, shock waves and plasma frames, the challenge "
        "and move buttons, the score digits, the seeker bars' images and team shields; root/hud.ccd with "
        "--pack), KVT_GUI_GlintetBar.fsh in every team folder, and the HUD's seven font-set fonts in "
        "root/hudfonts/<category>/<font>.ffn (root/hudfonts/<category>.ccd with --pack); the stadium in "
        "Stadium/Bren_Sum/gfx: stadium.FPM, crowdbox.FPM, sky.FPM and pick-up.FPM with their textures, "
        "lights.cli, gfx.cli and wavyflags.cli, the hoop in Stadium/HoopNorm/gfx/singlehoop.FPM (gfx.ccd "
        "in each with --pack), and in Stadium/Bren_Sum/fx beside the particle effects the flare's, goal's, "
        "targets' and hoops' textures and goalfx.cli (fx.ccd with --pack); the cut-scenes "
        "root/CS/Score2/Score2.txt (the goal celebration's camera on the scoring hoop) and "
        "root/CS/FEIntro/FEIntro.txt (the front end's intro camera over the pitch), root/CS/Score2.ccd and "
        "root/CS/FEIntro.ccd with --pack.",
        {},
        {"", "OUTDIR", "", options, 1, 1, Run},
    };
    return tool::RunTool(desc, argc, const_cast<char**>(argv));
}
