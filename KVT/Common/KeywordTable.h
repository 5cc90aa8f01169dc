// Keyword tables: constant name-to-value lists of the text parsers.
//
// Each parser keeps its tables as constant data. Values start at 1, because a lookup answers 0
// for "not found"; names compare without regard to ASCII letter case, independent of the locale.
#pragma once

#include <cstdint>

struct KeywordEntry
{
    std::int32_t value;
    const char* name;
};

struct KeywordTable
{
    std::uint32_t count;
    const KeywordEntry* entries;
};

// Value of the first entry whose name equals `name` ignoring ASCII case; 0 when none does
// (or for a null table or name).
std::int32_t KeywordTable_Lookup(const KeywordTable* table, const char* name);

// Whether an entry with that name exists (whatever its value).
bool KeywordTable_Contains(const KeywordTable* table, const char* name);
