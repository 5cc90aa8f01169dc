// Formation-motion databases: per formation type, up to 16 named formotions, each a short
// scripted motion made of keys.
//
// The program has one default database and one per team, all static (g_FormationDBs: 0 the
// match's, 1 and 2 the teams'). The "formotionDB.txt" loader names the table slots and fills the
// records, keys and links from the database's own arrays, then binds the slot names to records
// with FormationDB::BindAll. The formation state machine reads them.
#pragma once

#include <cstdint>

constexpr int kFormationTypes = 17;
constexpr std::int32_t kFormationNone = 18;
constexpr int kSlotNames = 16;
constexpr int kSlotNameBytes = 16;
constexpr int kFormotionRecords = 200;
constexpr int kFormotionKeys = 200;
constexpr int kFormationDBs = 3;

enum FormationType : std::int32_t
{
    FT_Free = 0,
    FT_FTD,
    FT_FTA,
    FT_ATA,
    FT_ATD,
    FT_DTD,
    FT_DTA,
    FT_AP,
    FT_DP,
    FT_AI_DEF,
    FT_GKA,
    FT_GKD,
    FT_BI,
    FT_BA,
    FT_BD,
    FT_BLI,
    FT_BLA,
};

struct NamedSlotTable
{
    std::int32_t Count; // 0..16
    void* Item[kSlotNames];
    char Name[kSlotNames][kSlotNameBytes];
};

struct FormotionKey
{
    float Fraction; // share of the formotion's length at which the key is reached
    float OffsetA, OffsetB, OffsetC, OffsetW;
    float ArrivalA, ArrivalB, ArrivalC, ArrivalW;
    std::uint8_t KeyFlags; // bit 0: fixed heading
    float HeadingA, HeadingB, HeadingC, HeadingW;
};

struct FormotionKeyLink
{
    FormotionKey* Key;
    FormotionKeyLink* Next;
};

struct FormotionRecord
{
    std::uint32_t Flags;
    std::int32_t Frames; // nominal length, 24 per second
    std::int32_t Defend;
    std::int32_t Group; // lanes of one team prefer formotions of one group
    std::int32_t Spare;
    FormotionKeyLink* Keys;
    char Name[kSlotNameBytes];
    char FollowOn[kSlotNameBytes]; // the formotion answering this one; "NULL" for none
};

struct FormationDB
{
    NamedSlotTable Tables[kFormationTypes];
    std::int32_t RecordCount;
    FormotionRecord Records[kFormotionRecords];
    // The loader's storage.
    std::int32_t Version; // of the file last read
    std::int32_t KeyCount;
    FormotionKey KeyStore[kFormotionKeys];
    FormotionKeyLink LinkStore[kFormotionKeys];

    FormationDB();
    // Every table emptied, every record initialised, no records, keys or version.
    void Reset();
    // For each table: clear its items, then bind records 0..RecordCount-1 in order.
    void BindAll();
};

extern FormationDB g_FormationDBs[kFormationDBs];

// Index 0..16 of the type named (ignoring case), or 18.
std::int32_t FormationType_FromName(const char* name);
// The name of a type 0..17 ("UNKOWN - NULL!!" at 17), or null.
const char* FormationType_Name(std::int32_t type);
// The item of the first slot whose name equals the key ignoring case, or null.
void* NamedSlotTable_Find(const NamedSlotTable* table, const char* name);
// Every slot named like the record gets the record.
void NamedSlotTable_Bind(NamedSlotTable* table, FormotionRecord* record);
// Flags 0, Frames 24, Defend -1, Group -1, Spare 0, no keys, names "NULL".
void FormotionRecord_Init(FormotionRecord* record);
