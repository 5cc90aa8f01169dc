// The four description-file parsers, each checked before it is timed, against peers on the same
// content: inih reading the description files written as INI (one section per block, KEY=value
// lines, its handler converting each value with strtol/strtof into a plain struct), and for the
// height map libcsv with strtof per field and a std::from_chars loop. After the table: one
// ours ÷ peer ratio line per pair.
#include "support/RatioReporter.h"

#include "Gameplay/Match/DescriptionFiles.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/HeightMaps.h"
#include "LowLevel/Print.h"
#include "datawriters/DescriptionWriter.h"

#include <benchmark/benchmark.h>
#include <csv.h>
#include <ini.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

const char* const kRoles[7] = {"EKEEPER", "ECHASER", "ECHASER", "ECHASER", "EBEATER", "EBEATER", "ESEEKER"};
// Numbers each player within its role: the three chasers get 0 to 2, the two beaters 0 and 1.
const int kNumbers[7] = {0, 0, 1, 2, 0, 1, 0};

// Seven players, one per entry of kRoles. Player 3 is the third chaser, with number 2, and is the
// one both team benchmarks look at to see whether the parse was right.
TeamDescText Team()
{
    TeamDescText t;
    t.name = "JAPAN";
    t.colour[0] = 0.9f;
    t.colour[1] = 0.15f;
    t.colour[2] = 0.2f;
    t.uber = "JapanUber";
    for (int i = 0; i < 7; ++i)
    {
        TeamCharacter c;
        c.type = kRoles[i];
        c.name = "JAPAN Player " + std::to_string(i);
        c.teamTypeId = kNumbers[i];
        c.audioTypeId = i;
        c.gender = i % 2 ? "eFemale" : "eMale";
        c.model = "Japan_model" + std::to_string(i);
        c.captain = i == 1;
        t.characters.push_back(c);
    }
    return t;
}

// Two teams of seven give the 14 players, and the third of the four balls has subtype 1; the match
// benchmarks check exactly these values.
MatchDescText Match()
{
    MatchDescText m;
    for (int team = 0; team < 2; ++team)
        for (int i = 0; i < 7; ++i)
            m.players.push_back({kRoles[i], team, kNumbers[i]});
    m.balls = {{"ELOBBET", 0}, {"ERAMBALL", 0}, {"ERAMBALL", 1}, {"EGLINTET", 0}};
    return m;
}

FormotionDbText Motions()
{
    FormotionDbText d;
    d.version = 2;
    for (int i = 0; i < 200; ++i)
    {
        FormotionMotion m;
        m.name = "MOTION_" + std::to_string(i);
        // The partners form a ring, so the last motion, 199, points back to motion 0 and every
        // partner name exists.
        m.partner = "MOTION_" + std::to_string((i + 1) % 200);
        m.flags = i & 0x7F;
        m.timeSteps = 24 + i;
        FormotionWaypoint w;
        w.time = 0.5f;
        // Multiples of a quarter are exact in a float, so the checks can compare the last one, 199
        // * 0.25 = 49.75, without a tolerance.
        w.pos[0] = static_cast<float>(i) * 0.25f;
        w.pos[1] = 1.5f;
        w.pos[2] = -3.75f;
        w.vel[0] = 4.0f;
        w.heading[2] = 1.0f;
        w.flags = 1;
        m.waypoints.push_back(w);
        d.motions.push_back(m);
    }
    // One FREE list, one FTD list and 15 FTA lists, each with a single motion name; the check in
    // BM_Formotions counts on the 15.
    for (int t = 0; t < 17; ++t)
        d.transfers.push_back({t == 0 ? "FREE" : t == 1 ? "FTD" : "FTA", {"MOTION_" + std::to_string(t)}});
    return d;
}

// The same content as INI: a section per block, KEY=value.
std::string TeamIni(const TeamDescText& t)
{
    // The costs below are literals, not taken from the structure; the peer's check expects the 40
    // to arrive as 0.4.
    char colour[64];
    std::snprintf(colour, sizeof colour, "%g %g %g", t.colour[0], t.colour[1], t.colour[2]);
    std::string s =
        "[TEAM]\nNAME=" + t.name + "\nCOLOUR=" + colour + "\nUBER=" + t.uber +
        "\nGLINTET_COST_DODGE=5\nGLINTET_COST_RAMBALL=10\nGLINTET_COST_TACKLE=20\nGLINTET_COST_UBER=40\n";
    // TYPE has to be the first key of each block, because TeamHandler opens a new player when it
    // meets one.
    for (const TeamCharacter& c : t.characters)
        s += "[CHARACTER]\nTYPE=" + c.type + "\nNAME=" + c.name +
             "\nTEAMTYPEID=" + std::to_string(c.teamTypeId) +
             "\nAUDIOTYPEID=" + std::to_string(c.audioTypeId) + "\nGENDER=" + c.gender +
             "\nMODEL=" + c.model + "\nCAPTAIN=" + std::to_string(c.captain) + "\nSKELETON=" + c.skeleton +
             "\nANIMSET=" + c.animSet + "\nUSEANIMBANK=0\nHAIR=" + c.hair + "\n";
    return s;
}

std::string MatchIni(const MatchDescText& m)
{
    std::string s =
        "[MATCH_DESCRIPTION]\nNAME=" + m.name + "\nMATCHTYPE=" + m.matchType + "\nMATCHSUBTYPE=0\n";
    // As in the team file, TYPE comes first in each block because it is what opens an entry in
    // MatchHandler.
    for (const MatchDescPlayer& p : m.players)
        s += "[PLAYER]\nTYPE=" + p.type + "\nTEAM=" + std::to_string(p.team) +
             "\nSUBTYPEINDEX=" + std::to_string(p.subtypeIndex) + "\n";
    for (const MatchDescBall& b : m.balls)
        s += "[BALL]\nTYPE=" + b.type + "\nSUBTYPEID=" + std::to_string(b.subtype) + "\n";
    return s;
}

std::string MotionsIni(const FormotionDbText& d)
{
    std::string s = "[VERSION]\nVERSION=2\n";
    char line[256];
    // Each motion is followed directly by its waypoints. NAME must lead the one kind of block and
    // TIME the other, since MotionsHandler starts a new record at those keys.
    for (const FormotionMotion& m : d.motions)
    {
        s += "[FORMOTION]\nNAME=" + m.name + "\nPPARTNER=" + m.partner +
             "\nFLAGS=" + std::to_string(m.flags) + "\nTIMESTEPS=" + std::to_string(m.timeSteps) +
             "\nDEFEND=0\nLPAIR=0\n";
        for (const FormotionWaypoint& w : m.waypoints)
        {
            std::snprintf(line, sizeof line,
                          "[WAYPOINT]\nTIME=%g\nPOS=%g %g %g\nVEL=%g %g %g\nHEADING=%g %g %g\nFLAGS=%d\n",
                          w.time, w.pos[0], w.pos[1], w.pos[2], w.vel[0], w.vel[1], w.vel[2], w.heading[0],
                          w.heading[1], w.heading[2], w.flags);
            s += line;
        }
    }
    for (const FormotionTransfer& t : d.transfers)
    {
        s += "[TRANSFERLIST]\nSTATE=" + t.type + "\nFORMOTIONS=";
        for (const std::string& n : t.names)
            s += n + " ";
        // Marks the end of the list for MotionsHandler; the first list reads "MOTION_0 NULL".
        s += "NULL\n";
    }
    return s;
}

// The peer's plain records.
struct IniPlayer
{
    long type = 0, teamTypeId = 0, audio = 0, captain = 0, useBank = 0;
    char name[50] = {}, model[50] = {}, skeleton[50] = {}, animSet[50] = {}, gender[16] = {}, hair[24] = {};
};
// The count doubles as the write position: the entry at playerCount - 1 is the one being filled.
// The other Ini structures work the same way.
struct IniTeam
{
    char name[80] = {}, uber[16] = {};
    float colour[3] = {}, costs[4] = {};
    IniPlayer players[15];
    int playerCount = 0;
};
struct IniMatch
{
    char name[80] = {}, type[16] = {};
    long subtype = 0;
    // Each row holds type, team and subtype index, while a row of balls holds type and subtype.
    long players[15][3] = {};
    long balls[4][2] = {};
    int playerCount = 0, ballCount = 0;
};
struct IniKey
{
    float time = 0, pos[3] = {}, vel[3] = {}, heading[3] = {};
    long flags = 0;
};
struct IniMotion
{
    char name[16] = {}, partner[16] = {};
    long flags = 0, steps = 0, defend = 0, pair = 0;
};
// The keys of all motions lie in one flat array in file order, without a link to their motion. A
// transfer list is up to 16 names of at most 15 characters each; names not filled stay empty.
struct IniMotions
{
    long version = 0;
    IniMotion motions[200];
    IniKey keys[200];
    char transfer[17][16][16] = {};
    int motionCount = 0, keyCount = 0, transferCount = 0;
};

// Takes the size from the array itself. A longer value is cut to N - 1 characters, and the last
// byte is set by hand because strncpy does not terminate a string it had to cut.
template <std::size_t N> void Copy(char (&field)[N], const char* value)
{
    std::strncpy(field, value, N - 1);
    field[N - 1] = 0;
}

// Reads n numbers separated by white space, each strtof call starting where the last one stopped.
// When no number is left, strtof returns 0 and does not advance, so the remaining values become 0.
void Floats(const char* value, float* out, int n)
{
    char* end = nullptr;
    for (int i = 0; i < n; ++i)
    {
        out[i] = std::strtof(value, &end);
        value = end;
    }
}

bool Is(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// Called by inih for each key with the name of its section, but without a sign that a new block
// has begun. With several CHARACTER sections in a row, the TYPE key is what tells one player from
// the next. Returning 1 tells inih to carry on, so unknown sections and keys are passed over.
int TeamHandler(void* user, const char* section, const char* name, const char* value)
{
    IniTeam& t = *static_cast<IniTeam*>(user);
    if (Is(section, "TEAM"))
    {
        if (Is(name, "NAME"))
            Copy(t.name, value);
        else if (Is(name, "COLOUR"))
            Floats(value, t.colour, 3);
        else if (Is(name, "UBER"))
            Copy(t.uber, value);
        else if (Is(name, "GLINTET_COST_DODGE"))
            t.costs[0] = std::strtof(value, nullptr) * 0.01f;
        else if (Is(name, "GLINTET_COST_RAMBALL"))
            t.costs[1] = std::strtof(value, nullptr) * 0.01f;
        else if (Is(name, "GLINTET_COST_TACKLE"))
            t.costs[2] = std::strtof(value, nullptr) * 0.01f;
        else if (Is(name, "GLINTET_COST_UBER"))
            t.costs[3] = std::strtof(value, nullptr) * 0.01f;
        return 1;
    }
    if (!Is(section, "CHARACTER"))
        return 1;
    // The limit keeps the index inside the array; once 15 players are open, the count stays and
    // further values go to the last entry.
    if (Is(name, "TYPE") && t.playerCount < 15)
        ++t.playerCount;
    // Keys that come before the first TYPE have no player to go to, and the index below would be
    // -1.
    if (t.playerCount == 0)
        return 1;
    IniPlayer& p = t.players[t.playerCount - 1];
    if (Is(name, "TYPE"))
        p.type = Is(value, "EKEEPER") ? 0 : Is(value, "ECHASER") ? 1 : Is(value, "EBEATER") ? 2 : 3;
    else if (Is(name, "NAME"))
        Copy(p.name, value);
    else if (Is(name, "TEAMTYPEID"))
        p.teamTypeId = std::strtol(value, nullptr, 10);
    else if (Is(name, "AUDIOTYPEID"))
        p.audio = std::strtol(value, nullptr, 10);
    else if (Is(name, "GENDER"))
        Copy(p.gender, value);
    else if (Is(name, "MODEL"))
        Copy(p.model, value);
    else if (Is(name, "CAPTAIN"))
        p.captain = std::strtol(value, nullptr, 10);
    else if (Is(name, "SKELETON"))
        Copy(p.skeleton, value);
    else if (Is(name, "ANIMSET"))
        Copy(p.animSet, value);
    else if (Is(name, "USEANIMBANK"))
        p.useBank = std::strtol(value, nullptr, 10);
    else if (Is(name, "HAIR"))
        Copy(p.hair, value);
    return 1;
}

// Works like TeamHandler, with players and balls sharing one path: the section picks the counter,
// the limit and the array.
int MatchHandler(void* user, const char* section, const char* name, const char* value)
{
    IniMatch& m = *static_cast<IniMatch*>(user);
    if (Is(section, "MATCH_DESCRIPTION"))
    {
        if (Is(name, "NAME"))
            Copy(m.name, value);
        else if (Is(name, "MATCHTYPE"))
            Copy(m.type, value);
        else if (Is(name, "MATCHSUBTYPE"))
            m.subtype = std::strtol(value, nullptr, 10);
        return 1;
    }
    const bool player = Is(section, "PLAYER");
    if (!player && !Is(section, "BALL"))
        return 1;
    // A reference, so that the increment below reaches the counter in the structure.
    int& count = player ? m.playerCount : m.ballCount;
    if (Is(name, "TYPE") && count < (player ? 15 : 4))
        ++count;
    if (count == 0)
        return 1;
    long* entry = player ? m.players[count - 1] : m.balls[count - 1];
    if (Is(name, "TYPE"))
        entry[0] = Is(value, "EKEEPER") ? 0 : Is(value, "ECHASER") ? 1 : Is(value, "EBEATER") ? 2 : 3;
    else if (Is(name, "TEAM"))
        entry[1] = std::strtol(value, nullptr, 10);
    else if (Is(name, "SUBTYPEINDEX"))
        entry[2] = std::strtol(value, nullptr, 10);
    else if (Is(name, "SUBTYPEID"))
        entry[1] = std::strtol(value, nullptr, 10);
    return 1;
}

// Fills three independent sets of records, each with its own counter, and for the transfer lists
// keeps the names but not the STATE.
int MotionsHandler(void* user, const char* section, const char* name, const char* value)
{
    IniMotions& d = *static_cast<IniMotions*>(user);
    if (Is(section, "VERSION"))
        d.version = std::strtol(value, nullptr, 10);
    else if (Is(section, "FORMOTION"))
    {
        if (Is(name, "NAME") && d.motionCount < 200)
            ++d.motionCount;
        if (d.motionCount == 0)
            return 1;
        IniMotion& m = d.motions[d.motionCount - 1];
        if (Is(name, "NAME"))
            Copy(m.name, value);
        else if (Is(name, "PPARTNER"))
            Copy(m.partner, value);
        else if (Is(name, "FLAGS"))
            m.flags = std::strtol(value, nullptr, 10);
        else if (Is(name, "TIMESTEPS"))
            m.steps = std::strtol(value, nullptr, 10);
        else if (Is(name, "DEFEND"))
            m.defend = std::strtol(value, nullptr, 10);
        else if (Is(name, "LPAIR"))
            m.pair = std::strtol(value, nullptr, 10);
    }
    else if (Is(section, "WAYPOINT"))
    {
        if (Is(name, "TIME") && d.keyCount < 200)
            ++d.keyCount;
        if (d.keyCount == 0)
            return 1;
        IniKey& k = d.keys[d.keyCount - 1];
        if (Is(name, "TIME"))
            k.time = std::strtof(value, nullptr);
        else if (Is(name, "POS"))
            Floats(value, k.pos, 3);
        else if (Is(name, "VEL"))
            Floats(value, k.vel, 3);
        else if (Is(name, "HEADING"))
            Floats(value, k.heading, 3);
        else if (Is(name, "FLAGS"))
            k.flags = std::strtol(value, nullptr, 10);
    }
    else if (Is(section, "TRANSFERLIST") && Is(name, "FORMOTIONS") && d.transferCount < 17)
    {
        // Splits the value at single spaces and stops at the word NULL, at the end of the text or
        // after 16 names. A name longer than 15 characters is cut to leave room for the
        // terminating zero.
        int n = 0;
        for (const char* p = value; *p && n < 16;)
        {
            const char* end = std::strchr(p, ' ');
            const std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
            if (length == 4 && std::strncmp(p, "NULL", 4) == 0)
                break;
            const std::size_t keep = length < 15 ? length : 15;
            std::memcpy(d.transfer[d.transferCount][n], p, keep);
            d.transfer[d.transferCount][n][keep] = 0;
            ++n;
            // Steps over the space, or onto the terminating zero when this was the last word,
            // which ends the loop.
            p = end ? end + 1 : p + length;
        }
        ++d.transferCount;
    }
    return 1;
}

struct Texts
{
    std::string team, match, motions, heights;
    std::string teamIni, matchIni, motionsIni;
};

// Builds all texts on the first call and keeps them for the whole run. Both forms of each file
// come from the same structures, so the two sides of a pair read equal content. If a writer
// refuses its input, the program exits, since there would be nothing meaningful to time.
const Texts& Data()
{
    static const Texts texts = []
    {
        Texts t;
        std::string why;
        const TeamDescText team = Team();
        const MatchDescText match = Match();
        const FormotionDbText motions = Motions();
        HeightMapText heights;
        // The height map is written from the built-in table, so that each reader's result can be
        // compared with that same table. The pointer treats the three-dimensional array as one
        // flat run of kHeightMapValues floats.
        const float* v = &HeightMaps_BuiltIn()[0][0][0];
        heights.values.assign(v, v + kHeightMapValues);
        if (!WriteTeamDesc(team, &t.team, &why) || !WriteMatchDesc(match, &t.match, &why) ||
            !WriteFormotionDb(motions, &t.motions, &why) || !WriteHeightMap(heights, &t.heights, &why))
        {
            std::fprintf(stderr, "bench_descriptions: writer refused: %s\n", why.c_str());
            std::exit(1);
        }
        t.teamIni = TeamIni(team);
        t.matchIni = MatchIni(match);
        t.motionsIni = MotionsIni(motions);
        return t;
    }();
    return texts;
}

std::uint32_t Size(const std::string& s)
{
    return static_cast<std::uint32_t>(s.size());
}

// Takes the place of the console output in main, so that messages printed to that device neither
// clutter the table nor cost terminal time.
void Quiet(int, const char*) {}

void BM_TeamDescription(benchmark::State& state)
{
    const std::string& text = Data().team;
    TeamRecord team;
    DescriptionFiles::ParseTeamDesc(&team, 0, text.data(), Size(text));
    // The third chaser, which Team wrote as "JAPAN Player 3"; the check expects the name back in
    // capitals.
    const CPlayerDesc* chaser = GetEntityDescTable().FindPlayer(0, 1, 2);
    if (team.teamType != 6 || !chaser || std::strcmp(chaser->name, "JAPAN PLAYER 3") != 0)
        state.SkipWithError("team description read wrong");
    for (auto _ : state)
    {
        DescriptionFiles::ParseTeamDesc(&team, 0, text.data(), Size(text));
        benchmark::DoNotOptimize(team);
    }
    // The parser puts its players into a table shared by the whole program, so it is emptied
    // before another benchmark runs.
    GetEntityDescTable().Clear();
}

void BM_TeamDescriptionPeer(benchmark::State& state)
{
    const std::string& text = Data().teamIni;
    auto team = std::make_unique<IniTeam>();
    ini_parse_string(text.c_str(), TeamHandler, team.get());
    // The tolerance is needed because 40 * 0.01f need not round to the same float as 0.4f.
    if (team->playerCount != 7 || team->players[3].teamTypeId != 2 ||
        std::fabs(team->costs[3] - 0.4f) > 1e-6f)
        state.SkipWithError("peer read the team wrong");
    // The record is reset in every pass because the handler only ever adds players. Without that,
    // the second parse would begin at the eighth entry and soon run into the limit of 15.
    for (auto _ : state)
    {
        *team = IniTeam{};
        ini_parse_string(text.c_str(), TeamHandler, team.get());
        benchmark::DoNotOptimize(*team);
    }
}

void BM_MatchDescription(benchmark::State& state)
{
    const std::string& text = Data().match;
    MatchDescription match;
    DescriptionFiles::ParseMatchDesc(&match, text.data(), Size(text));
    if (match.playerCount != 14 || match.ballCount != 4 || match.balls[2].subtype != 1)
        state.SkipWithError("match description read wrong");
    for (auto _ : state)
    {
        DescriptionFiles::ParseMatchDesc(&match, text.data(), Size(text));
        benchmark::DoNotOptimize(match);
    }
    GetEntityDescTable().Clear();
}

void BM_MatchDescriptionPeer(benchmark::State& state)
{
    const std::string& text = Data().matchIni;
    IniMatch match;
    ini_parse_string(text.c_str(), MatchHandler, &match);
    if (match.playerCount != 14 || match.ballCount != 4 || match.balls[2][1] != 1)
        state.SkipWithError("peer read the match wrong");
    for (auto _ : state)
    {
        // Sets the counters back to zero; otherwise the entries of this pass would be added after
        // those of the last.
        match = IniMatch{};
        ini_parse_string(text.c_str(), MatchHandler, &match);
        benchmark::DoNotOptimize(match);
    }
}

void BM_Formotions(benchmark::State& state)
{
    const std::string& text = Data().motions;
    // Allocated on the heap and reused by every pass, so its allocation is not part of the time.
    auto db = std::make_unique<FormationDB>();
    DescriptionFiles::ParseFormotions(db.get(), text.data(), Size(text));
    // Expects 200 motions with one waypoint each, the 15 FTA lists, and 49.75 as the first
    // coordinate of the last motion.
    if (db->RecordCount != 200 || db->KeyCount != 200 || db->Tables[FT_FTA].Count != 15 ||
        db->Records[199].Keys->Key->OffsetA != 49.75f)
        state.SkipWithError("formotion database read wrong");
    for (auto _ : state)
    {
        DescriptionFiles::ParseFormotions(db.get(), text.data(), Size(text));
        benchmark::DoNotOptimize(db->RecordCount);
    }
}

void BM_FormotionsPeer(benchmark::State& state)
{
    const std::string& text = Data().motionsIni;
    auto db = std::make_unique<IniMotions>();
    ini_parse_string(text.c_str(), MotionsHandler, db.get());
    if (db->motionCount != 200 || db->keyCount != 200 || db->transferCount != 17 ||
        db->keys[199].pos[0] != 49.75f)
        state.SkipWithError("peer read the formotions wrong");
    for (auto _ : state)
    {
        *db = IniMotions{};
        ini_parse_string(text.c_str(), MotionsHandler, db.get());
        benchmark::DoNotOptimize(db->motionCount);
    }
}

// Compares bit for bit, so a reader passes only if every number in the text comes back as exactly
// the float it was written from.
bool HeightsMatchBuiltIn(const float* values)
{
    return std::memcmp(values, &HeightMaps_BuiltIn()[0][0][0], sizeof(float) * kHeightMapValues) == 0;
}

void BM_HeightMap(benchmark::State& state)
{
    const std::string& text = Data().heights;
    // Clears the table first, so that the check cannot succeed on values that were there before
    // the parse.
    std::memset(g_HeightMaps, 0, sizeof g_HeightMaps);
    DescriptionFiles::ParseHeightMap(text.data(), Size(text));
    if (!HeightsMatchBuiltIn(&g_HeightMaps[0][0][0]))
        state.SkipWithError("height map read wrong");
    for (auto _ : state)
    {
        DescriptionFiles::ParseHeightMap(text.data(), Size(text));
        benchmark::DoNotOptimize(g_HeightMaps);
    }
}

struct CsvSink
{
    float values[kHeightMapValues];
    int count = 0;
};

// Called by libcsv once per field. The field is copied into a local buffer, cut to 63 characters,
// because strtof needs a terminating zero and libcsv passes the length separately. Fields beyond
// the table's size are ignored.
void CsvField(void* field, std::size_t length, void* user)
{
    CsvSink& sink = *static_cast<CsvSink*>(user);
    if (sink.count >= kHeightMapValues)
        return;
    char piece[64];
    const std::size_t n = length < sizeof piece - 1 ? length : sizeof piece - 1;
    std::memcpy(piece, field, n);
    piece[n] = 0;
    sink.values[sink.count++] = std::strtof(piece, nullptr);
}

void BM_HeightMapLibcsv(benchmark::State& state)
{
    const std::string& text = Data().heights;
    CsvSink sink;
    csv_parser parser;
    auto run = [&]
    {
        sink.count = 0;
        csv_init(&parser, 0);
        csv_parse(&parser, text.data(), text.size(), CsvField, nullptr, &sink);
        // Delivers a last field that no line end has closed; without it, a text that stops right
        // after a number would come out one value short.
        csv_fini(&parser, CsvField, nullptr, &sink);
        csv_free(&parser);
    };
    run();
    if (sink.count != kHeightMapValues || !HeightsMatchBuiltIn(sink.values))
        state.SkipWithError("libcsv read the height map wrong");
    for (auto _ : state)
    {
        run();
        benchmark::DoNotOptimize(sink);
    }
}

void BM_HeightMapFromChars(benchmark::State& state)
{
    const std::string& text = Data().heights;
    float values[kHeightMapValues];
    auto run = [&]
    {
        int count = 0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end && count < kHeightMapValues)
        {
            // from_chars skips neither white space nor commas, so the separators have to be passed
            // by hand before each number.
            while (p < end && (*p == ',' || *p == '\r' || *p == '\n' || *p == ' '))
                ++p;
            if (p == end)
                break;
            // An unreadable number ends the loop early, and the short count then makes the check
            // below fail.
            const auto r = std::from_chars(p, end, values[count]);
            if (r.ec != std::errc())
                break;
            ++count;
            p = r.ptr;
        }
        return count;
    };
    if (run() != kHeightMapValues || !HeightsMatchBuiltIn(values))
        state.SkipWithError("from_chars read the height map wrong");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(run());
        benchmark::DoNotOptimize(values);
    }
}

BENCHMARK(BM_TeamDescription);
BENCHMARK(BM_TeamDescriptionPeer);
BENCHMARK(BM_MatchDescription);
BENCHMARK(BM_MatchDescriptionPeer);
BENCHMARK(BM_Formotions);
BENCHMARK(BM_FormotionsPeer);
BENCHMARK(BM_HeightMap);
BENCHMARK(BM_HeightMapLibcsv);
BENCHMARK(BM_HeightMapFromChars);

void PrintRatios(const kvtbench::RatioReporter& r)
{
    // The names must match the registered functions exactly, because they are used to look up the
    // recorded times. The height map parser appears twice, once against each of its peers.
    const struct
    {
        const char* ours;
        const char* peer;
        const char* what;
    } kPairs[] = {
        {"BM_TeamDescription", "BM_TeamDescriptionPeer", "team description vs inih"},
        {"BM_MatchDescription", "BM_MatchDescriptionPeer", "match description vs inih"},
        {"BM_Formotions", "BM_FormotionsPeer", "formotion database (200 motions, 200 waypoints) vs inih"},
        {"BM_HeightMap", "BM_HeightMapLibcsv", "heightmap.csv vs libcsv + strtof"},
        {"BM_HeightMap", "BM_HeightMapFromChars", "heightmap.csv vs std::from_chars"},
    };
    for (const auto& p : kPairs)
    {
        const auto ours = r.cpu.find(p.ours);
        const auto peer = r.cpu.find(p.peer);
        // A pair is left out when either side has no recorded time, as happens when a filter
        // selects only some of the benchmarks.
        if (ours != r.cpu.end() && peer != r.cpu.end() && peer->second > 0.0)
        {
            // These benchmarks keep the library's default unit of nanoseconds, so dividing by 1000
            // gives microseconds.
            std::printf("%s: ours %.2f us, peer %.2f us\n", p.what, ours->second / 1e3, peer->second / 1e3);
            kvtbench::PrintRatio(std::string(p.what) + " ours/peer", ours->second / peer->second, 2.0);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Has to come before the benchmarks run, since the parsers are first called inside them.
    PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, Quiet);
    benchmark::Initialize(&argc, argv);
    kvtbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter);
    benchmark::Shutdown();
    return 0;
}
