/*
 * Finds keywords by a linear scan that ignores case; both public calls share Find, so the first
 * match wins when names repeat.
 */
#include "Common/KeywordTable.h"
#include "Host/AsciiText.h"

namespace
{

const KeywordEntry* Find(const KeywordTable* table, const char* name)
{
    if (table == nullptr || table->entries == nullptr || name == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < table->count; ++i)
    {
        const KeywordEntry& entry = table->entries[i];
        if (entry.name != nullptr && AsciiEqualNoCase(entry.name, name))
            return &entry;
    }
    return nullptr;
}

} // namespace

// An unknown name and an entry whose value is 0 both give 0; KeywordTable_Contains tells them
// apart.
std::int32_t KeywordTable_Lookup(const KeywordTable* table, const char* name)
{
    const KeywordEntry* entry = Find(table, name);
    return entry != nullptr ? entry->value : 0;
}

bool KeywordTable_Contains(const KeywordTable* table, const char* name)
{
    return Find(table, name) != nullptr;
}
