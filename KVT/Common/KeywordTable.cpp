#include "Common/KeywordTable.h"

namespace
{

char FoldAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

bool EqualsNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

const KeywordEntry* Find(const KeywordTable* table, const char* name)
{
    if (table == nullptr || table->entries == nullptr || name == nullptr)
        return nullptr;
    for (std::uint32_t i = 0; i < table->count; ++i)
    {
        const KeywordEntry& entry = table->entries[i];
        if (entry.name != nullptr && EqualsNoCase(entry.name, name))
            return &entry;
    }
    return nullptr;
}

} // namespace

std::int32_t KeywordTable_Lookup(const KeywordTable* table, const char* name)
{
    const KeywordEntry* entry = Find(table, name);
    return entry != nullptr ? entry->value : 0;
}

bool KeywordTable_Contains(const KeywordTable* table, const char* name)
{
    return Find(table, name) != nullptr;
}
