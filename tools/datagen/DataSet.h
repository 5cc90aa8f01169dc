// The default data set: what build/bin/kvt runs on out of the box.
//
// Files, all with CR LF line ends: "buildtype.txt", empty markers "Locale/<code>",
// "root/screen.cli", and "root/cli/autoexec.cli" with "root/cli/debug.cli" (or, packed, the
// package "root/cli.ccd" holding both), the front end's "game.flo" and "Screens.lst" in
// "Frontend/ScrnLst" (or the package "Frontend/ScrnLst.ccd"), and the match data of
// MatchDataWrite, each folder loose or packed the same way. Markers not asked for and the other
// form of each folder are removed; nothing else in the folder is touched.
#pragma once

#include "datawriters/PackageWriter.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct DataSetOptions
{
    std::string buildType = "ENGLISH";
    bool writeBuildType = true;
    std::vector<std::string> locales;
    std::vector<std::string> autoexec;
    std::vector<std::string> debug;
    std::vector<std::string> screen; // replaces the three default lines when not empty
    bool pack = false;
    bool movies = true; // "movies/intro.mov" (tests of other parts leave it out: it takes a while to encode)
};

// Exit statuses of the builder.
constexpr int kDataSetOk = 0;
constexpr int kDataSetWriteFailed = 1;
constexpr int kDataSetUsage = 2;

// The 29 locale marker codes the game probes.
const std::vector<std::string>& DataSetLocaleCodes();

// One file of a data folder.
struct DataSetFile
{
    std::string name;
    std::string text;
};

// Writes the files into the folder, or with pack the package "<folder>.ccd" holding them; the
// other form is removed. On failure `error` names the path.
bool DataSetWriteFolder(const std::filesystem::path& folder, const std::vector<DataSetFile>& files, bool pack,
                        std::string& error);

// The match data of the default set (MatchData.cpp): the match description and its formation
// motions, the fourteen team descriptions and the default stadium's height maps.
bool MatchDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);
// The stadium's flight splines (SplineData.cpp), the bytes of Stadium/Bren_Sum/game/stadium.SSP.
std::string SplineDataFile();
// The team folders of the default set, under Teams/.
std::vector<std::string> MatchDataTeamFolders();

// The animation data: root/Anims/Demo.FAs with its skeleton and triggers, the rider skeletons
// and their bodies (or root/Anims.ccd with pack).
bool AnimDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);

// The cut-scenes (CutsceneData.cpp): root/CS/Score2 and root/CS/FEIntro.
bool CutsceneDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);

// The main menu's files (MenuData.cpp): its layer module, textures and font; empty with the reason
// in error when one cannot be made.
std::vector<PackageTreeFile> MenuDataFiles(std::string& error);
// The particle effects (FxData.cpp): Stadium/Bren_Sum/fx/ with the stadium's locators
// (stadium.POP), the effect templates (effects.POT) and their spark texture, or fx.ccd with pack.
bool FxDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);
std::string FxDataTemplates();
std::string FxDataGropers();
// The scoring ball's normal and super trails and the riders' boost trail (effects.TRL), and the
// goal light of every hoop (effects.LOT).
std::string FxDataTrails();
std::string FxDataLights();
std::vector<std::uint8_t> FxDataLocators();
// The riders', balls' and power-ups' textures (RiderFxData.cpp): Stadium/MatchCom/fx/ and the
// small ball's files in root/BALLS/.
bool RiderFxDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);
// The stadium (StadiumData.cpp): Stadium/Bren_Sum/gfx with the stadium, crowd box, sky and pick-up
// models, their textures and the lights, effects and flag scripts, Stadium/HoopNorm/gfx with the
// hoop (gfx.ccd in each with pack); and the flare, goal, target and hoop textures with goalfx.cli
// that the effects folder carries.
bool StadiumDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);
std::vector<DataSetFile> StadiumDataFxFiles();

// The default set's movie, "movies/intro.mov" (MovieData.cpp), made once per process and left
// alone when the file already holds it.
bool MovieDataWrite(const std::filesystem::path& outDir, std::string& error);

// The HUD's files (HudData.cpp): its textures in root/hud, the seven font-set fonts in
// root/hudfonts/<category>; and the files every team folder carries for the HUD.
bool HudDataWrite(const std::filesystem::path& outDir, bool pack, std::string& error);
std::vector<DataSetFile> HudDataTeamFiles();

// Writes the set into outDir; on failure `error` names the path or the bad value.
int DataSetWrite(const std::string& outDir, const DataSetOptions& options, std::string& error);

// The command line: options as `kvt-mkdata --help` lists them, then OUTDIR.
int DataSetMain(int argc, const char* const* argv);
