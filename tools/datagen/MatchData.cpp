// The match data of the default set, from one constant table of the teams.
#include "DataSet.h"

#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/HeightMaps.h"
#include "Host/AsciiText.h"
#include "datawriters/DescriptionWriter.h"
#include "datawriters/TuningScriptWriter.h"

#include <string>

namespace fs = std::filesystem;

namespace
{

// The order of the rows matters: a team's place in the table shifts its tuning in TeamScript.
// Adding a row in the middle changes the scripts of the teams after it.
struct TeamRow
{
    const char* folder; // under Teams/
    const char* name;   // the team-name table's word
    float colour[3];
};

// The team folders of the loadset table whose name is in the team-name table.
constexpr TeamRow kTeams[] = {
    {"Arden", "ARDENFELL", {0.85f, 0.1f, 0.1f}},      {"Australia", "AUSTRALIA", {0.1f, 0.55f, 0.2f}},
    {"Brookholt", "BROOKHOLT", {0.95f, 0.8f, 0.1f}},  {"Bulgaria", "BULGARIA", {0.2f, 0.6f, 0.3f}},
    {"Corriemoor", "CORRIEMOOR", {0.1f, 0.2f, 0.8f}}, {"Dunmarsh", "DUNMARSH", {0.2f, 0.6f, 0.3f}},
    {"England", "ENGLAND", {1.0f, 1.0f, 1.0f}},       {"France", "FRANCE", {0.15f, 0.25f, 0.75f}},
    {"Germany", "GERMANY", {0.1f, 0.1f, 0.1f}},       {"Japan", "JAPAN", {0.9f, 0.15f, 0.2f}},
    {"Nordic", "NORDIC", {0.6f, 0.8f, 0.95f}},        {"Osric", "OSRICTAL", {0.45f, 0.2f, 0.55f}},
    {"Spain", "SPAIN", {0.95f, 0.6f, 0.05f}},         {"USA", "USA", {0.2f, 0.3f, 0.7f}},
};

// The seven players of a team, in match order.
struct PlayerRow
{
    const char* type;
    const char* role; // in names and models
    // Counts from 0 within a type, so the three chasers are 0, 1 and 2. Together with the role it
    // makes a player's name and model unique in the team.
    int number;       // TEAMTYPEID, the index within the type
    int audio;        // the role's index (the entity type)
};
// Used twice: MatchFolder lists these rows for both sides, and TeamFolder makes one character from
// each, so the two files agree on types and numbers.
constexpr PlayerRow kPlayers[7] = {
    {"EKEEPER", "Keeper", 0, 0}, {"ECHASER", "Chaser", 0, 1}, {"ECHASER", "Chaser", 1, 1},
    {"ECHASER", "Chaser", 2, 1}, {"EBEATER", "Beater", 0, 2}, {"EBEATER", "Beater", 1, 2},
    {"ESEEKER", "Seeker", 0, 3},
};

// Returns false every time, so that a caller can set the message and leave in one statement.
bool Fail(std::string& error, const std::string& file, const std::string& why)
{
    error = file + ": " + why;
    return false;
}

// Both texts are built in memory before anything is written, so a failure in either leaves the
// folder untouched.
bool MatchFolder(const fs::path& out, bool pack, std::string& error)
{
    MatchDescText match;
    match.name = "Skyvolley";
    // Side 0 comes first with all seven players, then side 1, which makes 14 entries.
    for (int team = 0; team < 2; ++team)
        for (const PlayerRow& p : kPlayers)
            match.players.push_back({p.type, team, p.number});
    // The number counts within the type, which is why the two ERAMBALL entries are 0 and 1 while
    // the others are 0.
    match.balls = {{"ELOBBET", 0}, {"ERAMBALL", 0}, {"ERAMBALL", 1}, {"EGLINTET", 0}};

    // One motion per formation type, three keys each, and a transfer list naming it.
    FormotionDbText motions;
    motions.version = 2;
    const float times[3] = {0.33f, 0.66f, 1.0f};
    for (int type = 0; type < kFormationTypes; ++type)
    {
        FormotionMotion m;
        // The transfer list below refers to the motion by this name, so both take it from m.name.
        m.name = std::string(FormationType_Name(type)) + "_A";
        m.flags = 7;
        m.timeSteps = 24;
        for (int k = 0; k < 3; ++k)
        {
            // The three keys zigzag: the first coordinate runs 2, 4, 6 and the third -3, 3, -3.
            // The last key has hasHeading off, although its heading is filled in like the others.
            FormotionWaypoint w;
            w.time = times[k];
            w.pos[0] = 2.0f * static_cast<float>(k + 1);
            w.pos[2] = k == 1 ? 3.0f : -3.0f;
            w.vel[0] = 4.0f;
            w.heading[0] = 1.0f;
            w.hasHeading = k < 2;
            m.waypoints.push_back(w);
        }
        motions.motions.push_back(m);
        motions.transfers.push_back({FormationType_Name(type), {m.name}});
    }

    std::string matchText, motionText, why;
    if (!WriteMatchDesc(match, &matchText, &why))
        return Fail(error, "matchdesc.txt", why);
    if (!WriteFormotionDb(motions, &motionText, &why))
        return Fail(error, "formotionDB.txt", why);
    return DataSetWriteFolder(out / "match" / "skyvo",
                              {{"matchdesc.txt", matchText}, {"formotionDB.txt", motionText}}, pack, error);
}

// A team's tuning by house: shooting skill, hand-off probability and wait (seconds), keeper speed
// and mode, pass cone (degrees); each team shifts them by its place in the team table.
struct HouseTuning
{
    // The rows of kHouseTuning fill these fields by position, so a change of order here must be
    // made there too.
    float skill, handOff, wait, keeperSpeed;
    std::int32_t keeperMode;
    float cone;
};

// Indexed by house, 0 to 3, the same number that goes into the script's file name.
constexpr HouseTuning kHouseTuning[4] = {
    {0.50f, 0.10f, 0.50f, 5.0f, 2, 60.0f},
    {0.55f, 0.15f, 0.25f, 5.5f, 1, 55.0f},
    {0.45f, 0.05f, 0.75f, 4.5f, 0, 65.0f},
    {0.60f, 0.10f, 0.50f, 5.25f, 2, 50.0f},
};

// The team's script for a house: it runs with its own team selected.
bool TeamScript(const TeamRow& row, int team, int house, std::string* text, std::string* why)
{
    const HouseTuning& h = kHouseTuning[house];
    // Gives -0.05, 0 or 0.05 by the team's place modulo 3, so teams three places apart get the
    // same shift.
    const float shift = 0.05f * static_cast<float>(team % 3) - 0.05f;
    TuningScript script;
    script.comment = std::string(row.name) + " team tuning, house " + std::to_string(house);
    // The hand-off values are the house's own; the others move with the team. For place 2 and
    // house 0 the shift is 0.05: skill 0.55, speed 5.5, cone 65, and mode (2 + 2) % 3 = 1. The
    // modulo keeps the mode within 0 to 2.
    script.rows = {
        {"AI.ShootingSkill", {TuningValue::Float(h.skill + shift)}},
        {"AI.Defense.HandOff.Probability", {TuningValue::Float(h.handOff)}},
        {"AI.Defense.HandOff.MinWait", {TuningValue::Float(h.wait)}},
        {"Keeper.Speed", {TuningValue::Float(h.keeperSpeed + 10.0f * shift)}},
        {"Keeper.Mode", {TuningValue::Int((h.keeperMode + team) % 3)}},
        {"Passing.PassHelp.PassCone", {TuningValue::Float(h.cone + 100.0f * shift)}},
    };
    return WriteTuningScript(script, text, why);
}

// `row` must be an element of kTeams itself and not a copy, because its place is worked out from
// its address further down.
bool TeamFolder(const fs::path& out, const TeamRow& row, bool pack, std::string& error)
{
    static const char* const kHair[3] = {"eBaldToVeryShort", "eShortToMop", "eMopToPonyTail"};
    TeamDescText team;
    team.name = row.name;
    for (int c = 0; c < 3; ++c)
        team.colour[c] = row.colour[c];
    team.uber = std::string(row.folder) + "Uber";
    for (int i = 0; i < 7; ++i)
    {
        const PlayerRow& p = kPlayers[i];
        // Picks the small skeleton and animation set below, which are switched together so that
        // they stay a pair.
        const bool seeker = p.audio == 3;
        TeamCharacter c;
        c.type = p.type;
        c.name = std::string(row.name) + " " + p.role + " " + std::to_string(p.number);
        c.teamTypeId = p.number;
        c.audioTypeId = p.audio;
        // Genders alternate by match order, so the keeper, the second chaser, the first beater and
        // the seeker are male.
        c.gender = i % 2 == 0 ? "eMale" : "eFemale";
        // Joins folder, lower-case role and number, for example "Arden_chaser1".
        c.model = std::string(row.folder) + "_" + AsciiLower(p.role) + std::to_string(p.number);
        // True for the first chaser alone, so each team has exactly one captain.
        c.captain = p.audio == 1 && p.number == 0;
        c.skeleton = seeker ? "sma_common" : "med_common";
        c.animSet = seeker ? "sma_flyer" : "med_flyer";
        c.hair = kHair[i % 3];
        team.characters.push_back(c);
    }
    std::string text, why;
    if (!WriteTeamDesc(team, &text, &why))
        return Fail(error, std::string(row.folder) + "/teamdescription.txt", why);
    // The team's formations file (kept by the team, unread) and its four tuning scripts, one per
    // house.
    std::vector<DataSetFile> files = {{"teamdescription.txt", text},
                                      {"Formations.dat", std::string(16, '\0')}};
    // Subtracting the table's start gives the index, 0 for Arden and 13 for USA. This is defined
    // only for a reference into the table.
    const int place = static_cast<int>(&row - kTeams);
    for (int house = 0; house < 4; ++house)
    {
        std::string script;
        const std::string name = "team_" + std::to_string(house) + ".cli";
        // A failed script ends the whole team before its folder is written, and the message names
        // the folder and the script.
        if (!TeamScript(row, place, house, &script, &why))
            return Fail(error, std::string(row.folder) + "/" + name, why);
        files.push_back({name, script});
    }
    // The returned vector lives until the loop ends, so its files can be moved out instead of
    // copied.
    for (DataSetFile& f : HudDataTeamFiles())
        files.push_back(std::move(f));
    return DataSetWriteFolder(out / "Teams" / row.folder, files, pack, error);
}

bool StadiumFolder(const fs::path& out, bool pack, std::string& error)
{
    HeightMapText map;
    // The nested table is read as one flat run from its first element, so kHeightMapValues must
    // equal the product of its dimensions.
    const float* v = &HeightMaps_BuiltIn()[0][0][0];
    map.values.assign(v, v + kHeightMapValues);
    std::string text, why;
    if (!WriteHeightMap(map, &text, &why))
        return Fail(error, "heightmap.csv", why);
    // The match's tuning script: the scoring zones at their defaults.
    TuningScript match;
    match.comment = "Bren_Sum match tuning";
    match.rows = {{"Pitch.GoalRadius", {TuningValue::Float(84.0f)}},
                  {"Pitch.GoalOffset", {TuningValue::Float(150.0f)}}};
    std::string script;
    if (!WriteTuningScript(match, &script, &why))
        return Fail(error, "match.cli", why);
    // The height map and the script are made here, while the spline file comes ready from
    // SplineDataFile.
    return DataSetWriteFolder(
        out / "Stadium" / "Bren_Sum" / "game",
        {{"heightmap.csv", text}, {"match.cli", script}, {"stadium.SSP", SplineDataFile()}}, pack, error);
}

} // namespace

// Lists the folders in table order, the same ones that MatchDataWrite fills, so the names are kept
// in one place.
std::vector<std::string> MatchDataTeamFolders()
{
    std::vector<std::string> folders;
    for (const TeamRow& t : kTeams)
        folders.push_back(t.folder);
    return folders;
}

// Writes the match, then the stadium, then the teams, and stops at the first failure with that
// step's message in `error`. Folders finished before it stay on disk.
bool MatchDataWrite(const fs::path& outDir, bool pack, std::string& error)
{
    if (!MatchFolder(outDir, pack, error) || !StadiumFolder(outDir, pack, error))
        return false;
    // Must loop by reference, since TeamFolder takes the row's address.
    for (const TeamRow& row : kTeams)
        if (!TeamFolder(outDir, row, pack, error))
            return false;
    return true;
}
