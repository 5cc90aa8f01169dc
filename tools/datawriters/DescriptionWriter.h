// The match description files, written from structs: "matchdesc.txt", "teamdescription.txt",
// "formotionDB.txt" and "heightmap.csv". Deterministic, CR LF line ends.
//
// Each writer refuses (false, with the reason) what the format cannot carry: a text with a double
// quote, CR, LF or NUL, or longer than its field; a word outside its table (entity types, team
// names, match types, formation types); more entries than the game keeps; a float that is not
// finite; a line the script reader cannot hold whole (32 tokens, 256 bytes of token text).
// Numbers are written in the shortest form that reads back to the same float. Malformed fixtures
// are written with DescriptionRawText from verbatim lines.
#pragma once

#include <string>
#include <vector>

struct MatchDescPlayer
{
    std::string type = "ECHASER"; // entity type word
    int team = 0;
    int subtypeIndex = 0;
};

struct MatchDescBall
{
    std::string type = "ELOBBET";
    int subtype = 0;
};

struct MatchDescText
{
    std::string name = "Skyvolley";
    std::string matchType = "SKYVOLLEY"; // or "CHALLENGE"
    int matchSubtype = 0;
    std::string savePath; // written only when not empty
    std::vector<MatchDescPlayer> players;
    std::vector<MatchDescBall> balls;
};

struct TeamCharacter
{
    std::string type = "ECHASER";
    std::string name;
    int teamTypeId = 0;
    int audioTypeId = 0;
    std::string gender = "eMale"; // "eMale" or "eFemale"
    std::string model;
    int captain = 0;
    std::string skeleton = "med_common";
    std::string animSet = "med_flyer";
    int useAnimBank = 0;
    std::string hair = "eBaldToVeryShort"; // "eBaldToVeryShort", "eShortToMop", "eMopToPonyTail"
};

struct TeamDescText
{
    std::string name;                     // a name of the team-name table
    float colour[3] = {1.0f, 1.0f, 1.0f}; // r g b in 0..1
    std::string uber;                     // empty: no UBER line
    // Costs in percent.
    float dodgeCost = 5.0f;
    float ramballCost = 10.0f;
    float tackleCost = 20.0f;
    float uberCost = 40.0f;
    std::vector<TeamCharacter> characters;
};

struct FormotionWaypoint
{
    float time = 0.0f;
    float pos[3] = {};
    float vel[3] = {};
    bool hasHeading = true;
    float heading[3] = {};
    int flags = 0;
};

struct FormotionMotion
{
    std::string name;
    std::string partner; // empty: no PPARTNER line
    int flags = 0;
    int timeSteps = 24;
    int defend = 0;
    int pair = 0;
    std::vector<FormotionWaypoint> waypoints;
};

struct FormotionTransfer
{
    std::string type; // a formation type name such as "FTA"
    std::vector<std::string> names;
};

struct FormotionDbText
{
    int version = -1; // below 0: no VERSION header
    std::vector<FormotionMotion> motions;
    std::vector<FormotionTransfer> transfers;
};

struct HeightMapText
{
    std::vector<float> values; // any count, 10 a line
};

bool WriteMatchDesc(const MatchDescText& desc, std::string* out, std::string* why);
bool WriteTeamDesc(const TeamDescText& desc, std::string* out, std::string* why);
bool WriteFormotionDb(const FormotionDbText& db, std::string* out, std::string* why);
bool WriteHeightMap(const HeightMapText& map, std::string* out, std::string* why);

// The lines verbatim, each ended with CR LF.
std::string DescriptionRawText(const std::vector<std::string>& lines);
