/*
 * Looks names up in a small fixed table, checking the value from KeywordTable_Lookup alongside the
 * answer from KeywordTable_Contains.
 */
#include "Common/KeywordTable.h"

#include <gtest/gtest.h>

namespace
{

const KeywordEntry kEntries[] = {
    {1, "SPEED"}, {2, "Colour"}, {0, "UNUSED"}, {3, "speed"}, // a later duplicate never wins
};
const KeywordTable kTable = {4, kEntries};

} // namespace

TEST(KeywordTable, LookupIgnoresCase)
{
    struct Case
    {
        const char* name;
        std::int32_t value;
        bool contained;
    };
    // A miss also gives 0, the very value stored for UNUSED, so just Contains tells the two apart.
    // SPEE and SPEEDS show that a prefix is no match.
    const Case kCases[] = {
        {"SPEED", 1, true},  {"speed", 1, true}, {"colour", 2, true},  {"COLOUR", 2, true},
        {"UNUSED", 0, true}, {"SPEE", 0, false}, {"SPEEDS", 0, false}, {"", 0, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(KeywordTable_Lookup(&kTable, c.name), c.value);
        EXPECT_EQ(KeywordTable_Contains(&kTable, c.name), c.contained);
    }
}

TEST(KeywordTable, NullTableOrNameFindsNothing)
{
    // A count of 3 with no entries must not be walked.
    const KeywordTable empty = {3, nullptr};
    EXPECT_EQ(KeywordTable_Lookup(nullptr, "SPEED"), 0);
    EXPECT_EQ(KeywordTable_Lookup(&empty, "SPEED"), 0);
    EXPECT_EQ(KeywordTable_Lookup(&kTable, nullptr), 0);
    EXPECT_FALSE(KeywordTable_Contains(&kTable, nullptr));
}
