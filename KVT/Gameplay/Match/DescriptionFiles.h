// The four match data files and what each value becomes.
//
//   "matchdesc.txt"        the match description and its ball descriptions
//   "teamdescription.txt"  one team record and its seven player descriptions
//   "formotionDB.txt"      a formation-motion database
//   "heightmap.csv"        the three height maps, overwritten in place
//
// The three description files are read line by line with the script reader: a header is a line
// "< WORD ... >", its block runs to a line starting "}", and block lines are "KEYWORD = value".
// Unknown headers and keywords are skipped. Each parser takes the file's bytes as the request
// hands them over (not NUL-terminated) and never reads outside them; a bad part is dropped with
// one WARNING line per kind of fault and file on the "alert" channel, and the rest is kept.
#pragma once

#include <cstdint>

struct FormationDB;

constexpr int kMatchPlayerEntries = 15;
constexpr int kMatchBallEntries = 4;
constexpr int kMatchTextBytes = 80;
constexpr int kUberNameBytes = 16;
constexpr std::int32_t kTeamTypeNone = 15;
constexpr int kTeamNames = 14;

struct MatchPlayerEntry
{
    std::int32_t entityType;
    std::int32_t teamIndex;
    std::int32_t indexWithinType;
};

struct MatchBallEntry
{
    std::int32_t entityType;
    std::int32_t subtype;
};

struct MatchDescription
{
    std::uint8_t flag = 0;      // 1 after a parse, 0 after the unload
    std::int32_t matchType = 0; // 0 the normal match, 1 challenge
    std::int32_t matchSubtype = 0;
    char name[kMatchTextBytes] = "NULL";
    char savePath[kMatchTextBytes] = {};
    std::int32_t playerCount = 0;
    std::int32_t ballCount = 0;
    std::int32_t secondCount = 0; // always 0
    MatchPlayerEntry players[kMatchPlayerEntries] = {};
    MatchBallEntry balls[kMatchBallEntries] = {};
};

struct TeamRecord
{
    std::uint8_t flag = 0; // 1 after a parse, 0 after the unload
    std::int32_t teamType = kTeamTypeNone;
    char name[kMatchTextBytes] = {};
    std::uint32_t colour = 0; // A << 24 | B << 16 | G << 8 | R
    char uberName[kUberNameBytes] = {};
    float dodgeCost = 0.05f;
    float ramballCost = 0.1f;
    float tackleCost = 0.2f;
    float uberCost = 0.4f;
};

struct DescriptionFiles
{
    // Resets the description (name "NULL", subtype and counts 0), frees the balls an earlier parse
    // added, reads the file and adds a ball description at the end of each BALL block.
    static void ParseMatchDesc(MatchDescription* match, const void* data, std::uint32_t size);
    // Team index 0 or 1: frees that team's players, sets its type to 15, reads the file (a
    // player description per CHARACTER block) and raises TeamDescriptionEvent.
    static void ParseTeamDesc(TeamRecord* team, std::int32_t teamIndex, const void* data, std::uint32_t size);
    // Resets the database, reads the file and binds its names.
    static void ParseFormotions(FormationDB* db, const void* data, std::uint32_t size);
    // Overwrites the height maps in order with the numbers of the text, at most 600.
    static void ParseHeightMap(const void* data, std::uint32_t size);
};

// The team-name table: the name of team type 0..13, or null.
const char* TeamType_Name(std::int32_t type);
// The entity type word of 0..8, or null.
const char* EntityType_Word(std::int32_t type);
