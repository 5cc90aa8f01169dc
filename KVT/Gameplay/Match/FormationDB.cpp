/*
 * Keeps the formation databases and ties the names in their slot tables to formotion records. Once
 * names and records are filled in, BindAll stores in each slot the record of the same name, and
 * NamedSlotTable_Find then looks the item up by slot name. Binding compares names exactly, while
 * finding ignores case.
 */
#include "Gameplay/Match/FormationDB.h"
#include "Host/AsciiText.h"

#include <cstring>

FormationDB g_FormationDBs[kFormationDBs];

namespace
{

// The last entry can be read through FormationType_Name(17), but FormationType_FromName stops
// after index 16 and so does not return 17.
const char* const kTypeNames[18] = {"Free", "FTD", "FTA", "ATA",    "ATD", "DTD",
                                    "DTA",  "AP",  "DP",  "AI_DEF", "GKA", "GKD",
                                    "BI",   "BA",  "BD",  "BLI",    "BLA", "UNKOWN - NULL!!"};

} // namespace

FormationDB::FormationDB()
{
    Reset();
}

void FormationDB::Reset()
{
    for (NamedSlotTable& t : Tables)
    {
        t.Count = 0;
        for (int i = 0; i < kSlotNames; ++i)
        {
            t.Item[i] = nullptr;
            t.Name[i][0] = 0;
        }
    }
    // Init nulls each record's Keys, so no record is left pointing into the link store zeroed
    // below.
    for (FormotionRecord& r : Records)
        FormotionRecord_Init(&r);
    RecordCount = 0;
    Version = 0;
    KeyCount = 0;
    std::memset(KeyStore, 0, sizeof KeyStore);
    std::memset(LinkStore, 0, sizeof LinkStore);
}

void FormationDB::BindAll()
{
    // Keeps the walk inside Records: a count of -3 becomes 0 and 250 becomes 200.
    const int count =
        RecordCount < 0 ? 0 : (RecordCount > kFormotionRecords ? kFormotionRecords : RecordCount);
    for (NamedSlotTable& t : Tables)
    {
        // Cleared first, so a slot whose name matches no record ends null and not with an earlier
        // binding. If two records share a name, the later one wins.
        for (void*& item : t.Item)
            item = nullptr;
        for (int r = 0; r < count; ++r)
            NamedSlotTable_Bind(&t, &Records[r]);
    }
}

std::int32_t FormationType_FromName(const char* name)
{
    if (!name)
        return kFormationNone;
    for (int i = 0; i < kFormationTypes; ++i)
        if (AsciiEqualNoCase(kTypeNames[i], name))
            return i;
    return kFormationNone;
}

const char* FormationType_Name(std::int32_t type)
{
    return type >= 0 && type < 18 ? kTypeNames[type] : nullptr;
}

void* NamedSlotTable_Find(const NamedSlotTable* table, const char* name)
{
    if (!table || !name)
        return nullptr;
    // Only the upper end needs a clamp, as a negative count gives a loop of no turns. A slot that
    // is named but unbound also answers null.
    const int count = table->Count > kSlotNames ? kSlotNames : table->Count;
    for (int i = 0; i < count; ++i)
        if (AsciiEqualNoCase(table->Name[i], name))
            return table->Item[i];
    return nullptr;
}

void NamedSlotTable_Bind(NamedSlotTable* table, FormotionRecord* record)
{
    const int count = table->Count > kSlotNames ? kSlotNames : table->Count;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(table->Name[i], record->Name) == 0)
            table->Item[i] = record;
}

void FormotionRecord_Init(FormotionRecord* record)
{
    record->Flags = 0;
    record->Frames = 24;
    record->Defend = -1;
    record->Group = -1;
    record->Spare = 0;
    record->Keys = nullptr;
    std::strcpy(record->Name, "NULL");
    std::strcpy(record->FollowOn, "NULL");
}
