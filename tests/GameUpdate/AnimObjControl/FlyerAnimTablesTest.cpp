/*
 * Checks the flyer animation tables, the run state kept beside them and the animation handles that
 * riders hold for the rows. Expected rows are written as short text; CheckTable expands them into
 * one string per row and compares each with what Describe prints for the live record, so a
 * mismatch shows the whole row at once. Tables and run state are global and writable, which is why
 * the tests that compare row values or run state call FlyerAnimTables_Reset first. The last test
 * instead goes through bound riders from the shared fixture and looks at their handle arrays.
 */
#include "RiderSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>

namespace
{

// The rows that differ from the defaults, written out from the table's description:
// "row kind node contactMs eventMs eventCode speed brake events(count:id,...) x,y,z kindChar flags".
// An event list "0:11" is an id with count 0.
constexpr const char* kMediumRows[] = {
    "10 -1 0 0 -1 0 1 1 0 0,0,0 _ NNYYN",       "11 -1 0 0 -1 0 1 1 0 0,0,0 _ NNNYN",
    "21 -1 0 0 -1 0 1 1 0 0,0,0 _ NNNYN",       "30 0 0 333 -1 0 1 0 0:11 0,0,0 C NNNYY",
    "31 0 0 400 -1 0 1 0 0:12 0,0,0 C NNNYY",   "32 0 0 333 -1 0 1 0 0:13 0,0,0 C NNNYY",
    "33 0 1 466 -1 0 1 0 0:14 0,0,0 C NNNYY",   "34 0 0 200 -1 0 1 0 0:15 0,0,0 C NNNYY",
    "35 0 0 333 -1 0 1 0 0:16 0,0,0 C NNNYY",   "36 0 0 333 -1 0 1 0 0:18 0,0,0 C NNNYY",
    "37 0 0 0 -1 0 0.5 0 0 0,0,0 _ NNNYN",      "38 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",
    "39 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",        "40 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",
    "41 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",        "42 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",
    "43 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",        "44 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",
    "45 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",        "46 0 0 0 -1 0 1 0 0 0,0,0 T NNNYN",
    "47 0 0 666 -1 0 1 0 1:0 0,0,0 C NYNYY",    "48 0 0 400 -1 0 1 0 1:19 0,0,0 C NYNYY",
    "49 0 0 433 -1 0 1 0 1:20 0,0,0 C NYNYY",   "50 0 1 400 -1 0 1 0 1:3 0,0,0 C NYNYY",
    "51 0 0 666 -1 0 1 0 1:4 0,0,0 C NYNYY",    "52 0 1 666 -1 0 1 0 1:5 0,0,0 C NYNYY",
    "53 0 0 1167 -1 0 0.3 0 0 0,0,0 T NYNYY",   "54 0 0 0 -1 0 1 0 1:7 0,0,0 _ NYNYY",
    "55 0 0 366 -1 0 1 0 1:9 0,0,0 C NNNYY",    "56 0 0 366 -1 0 1 0 1:10 0,0,0 C NNNYY",
    "57 0 1 200 -1 0 1 0 0 0,0,0 C NNNYY",      "58 0 0 200 -1 0 1 0 0 0,0,0 C NNNYY",
    "59 -1 0 200 -1 0 1 0 0 0,0,0 _ NNNYY",     "60 -1 0 200 -1 0 1 0 0 0,0,0 _ NNNYY",
    "61 0 0 10 -1 0 1 0 0 0,0,0 T NNNYY",       "62 0 0 10 -1 0 1 0 0 0,0,0 T NNNYY",
    "63 0 0 10 -1 0 1 0 0 0,0,0 T NNNYY",       "64 0 0 10 -1 0 1 0 0 0,0,0 T NNNYY",
    "65 2 0 300 -1 0 1 0 0 0,0,0 C NNNYN",      "66 2 0 366 -1 0 1 0 0 0,0,0 C NNNYN",
    "67 2 0 366 -1 0 1 0 0 0,0,0 C NNNYN",      "68 2 0 466 -1 0 1 0 0 0,0,0 C NNNYN",
    "69 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",       "70 -1 0 0 -1 0 0.3 0 0 0,0,0 _ NNNNN",
    "73 -1 0 400 -1 0 1 0 0 0,0,0 C NNNYY",     "74 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNYY",
    "75 0 0 133 -1 0 1 0 0 0,0,0 C NNNYY",      "76 0 0 900 900 4 1 0 0 0,-5.5,0 _ NNNYY",
    "77 0 0 750 750 4 1 0 0 0,-5.5,0 _ NNNYY",  "78 0 0 500 500 4 1 0 0 0,-5.5,0 _ NNNYY",
    "79 0 0 250 250 4 1 0 0 0,-5.5,0 _ NNNYY",  "80 0 4 900 900 4 1 0 0 0,-2.75,2 C NNNYY",
    "81 0 4 750 750 4 1 0 0 0,-2.75,2 C NNNYY", "82 0 4 500 500 4 1 0 0 0,-2.75,2 C NNNYY",
    "83 0 4 250 250 4 1 0 0 0,-2.75,2 C NNNYY", "84 0 2 900 900 4 1 0 0 0,-2.75,0 C NNNYY",
    "85 0 2 750 750 4 1 0 0 0,-2.75,0 C NNNYY", "86 0 2 500 500 4 1 0 0 0,-2.75,0 C NNNYY",
    "87 0 2 250 250 4 1 0 0 0,-2.75,0 C NNNYY", "88 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
    "89 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",       "90 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
    "91 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",       "92 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
    "93 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",       "94 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
    "95 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",       "96 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
    "97 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",       "98 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",
    "99 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",        "102 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",
    "103 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",
};

// The same form, with a range "a-b" of rows sharing the values.
constexpr const char* kSmallRows[] = {
    "0-2 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",    "3-36 0 0 0 10 1 1 0 0 0,0,0 _ NNNYY",
    "37 0 0 0 450 2 1 0 0 0,0,0 _ NNNYN",    "38-39 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",
    "40-43 0 0 0 10 1 1 0 0 0,0,0 _ NNNYY",  "44-54 0 0 0 -1 0 1 0 0 0,0,0 _ NNNYN",
    "55-56 0 0 0 -1 0 1 0 0 0,0,0 _ NYNYN",  "57 0 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
    "58 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",    "59 -1 0 0 -1 0 0.3 0 0 0,0,0 _ NNNNN",
    "60-69 -1 0 0 -1 0 1 0 0 0,0,0 _ NNNNN",
};

// Prints a record in the field order of the written-out rows, without the row number, so the two
// can be compared as strings. Fields that the text has no place for are checked here directly,
// which makes a call do more than formatting.
std::string Describe(const FlyerAnimRecord& r)
{
    std::ostringstream s;
    // The stream's default six significant digits matter: a float of 0.3 prints as "0.3" and -2.75
    // as "-2.75", matching the literals. Setting another precision or fixed notation would break
    // the comparison.
    s << r.contactKind << ' ' << r.contactNode << ' ' << r.contactTime << ' ' << r.eventTime << ' '
      << r.eventCode << ' ' << r.speed << ' ' << r.brake << ' ';
    // Only a zero count together with a zero id shortens to "0". Row 30 has count 0 but id 11 and
    // must print "0:11", while row 47 has count 1 and id 0 and prints "1:0".
    if (r.eventCount == 0 && r.events[0].id == 0)
        s << 0;
    else
        s << r.eventCount << ':' << r.events[0].id;
    // A blank kind becomes '_' so that it stays visible between the separators. The flags are
    // taken as exactly five characters, so no terminator is needed after them.
    s << ' ' << r.offsetX << ',' << r.offsetY << ',' << r.offsetZ << ' ' << (r.kind == ' ' ? '_' : r.kind)
      << ' ' << std::string(r.flags, 5);
    EXPECT_EQ(r.impulse, 0.0f);
    // Starts at 1 because the id of event 0 is already part of the text.
    for (int e = 1; e < FlyerAnimRecord::kEvents; ++e)
        EXPECT_EQ(r.events[e].id, 0);
    return s.str();
}

// Every row against the written-out rows; rows not listed hold the defaults.
void CheckTable(std::int32_t table, std::int32_t count, const char* const* rows, std::size_t listed)
{
    // Starts with the default text in each row, then overwrites the listed ones. Medium rows 71
    // and 72, for example, are not listed and so must equal this string.
    std::vector<std::string> want(count, "-1 0 0 -1 0 1 0 0 0,0,0 _ NNNYN");
    for (std::size_t i = 0; i < listed; ++i)
    {
        std::istringstream in(rows[i]);
        std::string range, rest;
        in >> range;
        // The rest of the line still begins with the space that ended the range token, hence the
        // substr(1) below.
        std::getline(in, rest);
        // The dash is searched for in the first token only, so minus signs among the values cannot
        // be taken for a range. "3-36" gives a = 3 and b = 36; "37" has no dash and gives 37 for
        // both. Both ends are included, and b must stay below count because want is indexed
        // unchecked.
        const auto dash = range.find('-');
        const int a = std::stoi(range.substr(0, dash));
        const int b = dash == std::string::npos ? a : std::stoi(range.substr(dash + 1));
        for (int k = a; k <= b; ++k)
            want[k] = rest.substr(1);
    }
    // The next line dereferences this pointer, so a null one must end the check. ASSERT leaves
    // only CheckTable; the calling test carries on.
    ASSERT_NE(FlyerAnimTables_Get(table), nullptr);
    EXPECT_EQ(FlyerAnimTables_Get(table)->count, count);
    for (std::int32_t i = 0; i < count; ++i)
        EXPECT_EQ(Describe(*FlyerAnimTables_Row(table, i)), want[i]) << "table " << table << " row " << i;
    // The first index past either end must give null, not a neighbouring record.
    EXPECT_EQ(FlyerAnimTables_Row(table, count), nullptr);
    EXPECT_EQ(FlyerAnimTables_Row(table, -1), nullptr);
}

TEST(FlyerAnimTables, EveryFieldOfEveryRowIsAsDescribed)
{
    // Rows can be changed through the pointers handed out, so the defaults are put back before
    // comparing.
    FlyerAnimTables_Reset();
    CheckTable(0, kFlyerMediumRows, kMediumRows, std::size(kMediumRows));
    CheckTable(1, kFlyerSmallRows, kSmallRows, std::size(kSmallRows));
    EXPECT_EQ(FlyerAnimTables_Get(2), nullptr);
    EXPECT_EQ(FlyerAnimTables_Get(-1), nullptr);

    struct Name
    {
        std::int32_t table, row;
        const char* name;
    };
    // Describe leaves names out, so they are sampled here, including the highest listed row of
    // each table, 103 and 69.
    for (const Name& n : {Name{0, 0, "med_na_na_hover_c"}, Name{0, 12, "med_na_kpch_shiftweight_na"},
                          Name{0, 37, "med_na_kpch_throw_ph_lb"}, Name{0, 54, "med_na_na_flyroll_c"},
                          Name{0, 79, "med_na_ch_volley_hit7fr"}, Name{0, 87, "med_na_ch_volley_kick_hit7fr"},
                          Name{0, 88, "hair_cycle"}, Name{0, 103, "med_na_ch_pushmiss_r_lb"},
                          Name{1, 0, "sml_na_sk_flypose_c"}, Name{1, 27, "sml_ger_sk_bargeLeft"},
                          Name{1, 57, "sml_na_sk_flycatch"}, Name{1, 69, "broomtail_down"}})
        EXPECT_STREQ(FlyerAnimTables_Row(n.table, n.row)->name, n.name) << n.table << " " << n.row;
}

// Looks up rows by role, style and variant. The variant does not shift the row the same way for
// each role: role 0 in style 0 goes from row 0 to 1, while role 2 in style 1 goes from 38 to 0.
TEST(FlyerAnimTables, TheBaseTableMapsRolesByStyleAndVariant)
{
    struct Case
    {
        std::int32_t role, style, variant, row;
    };
    for (const Case& c :
         {Case{0, 0, 0, 0}, Case{0, 0, 1, 1}, Case{1, 1, 1, 38}, Case{2, 1, 1, 0}, Case{2, 1, 0, 38},
          Case{4, 2, 1, 20}, Case{5, 0, 1, 11}, Case{6, 1, 0, 58}, Case{7, 2, 0, 70}, Case{8, 0, 0, 88},
          Case{12, 1, 1, 64}, Case{13, 2, 0, 93}, Case{17, 1, 0, 69}})
        EXPECT_EQ(FlyerAnimTables_BaseRow(c.role, c.style, c.variant), c.row)
            << c.role << " " << c.style << " " << c.variant;
    // Each case puts one argument just outside its range: 18 or -1 for the role, 3 for the style,
    // 2 for the variant. The fourth value is filler and is not read; the answer must be -1, which
    // no row uses.
    for (const Case& bad : {Case{18, 0, 0, 0}, Case{-1, 0, 0, 0}, Case{0, 3, 0, 0}, Case{0, 0, 2, 0}})
        EXPECT_EQ(FlyerAnimTables_BaseRow(bad.role, bad.style, bad.variant), -1);
}

TEST(FlyerAnimTables, ResetRestoresTheRowsAndTheRunState)
{
    FlyerAnimTables_Reset();
    // Writes straight into the live tables, one field in each, so the reset has to restore both.
    FlyerAnimTables_Row(0, 30)->offsetX = 9.0f;
    FlyerAnimTables_Row(1, 0)->contactTime = 77;
    FlyerRunState& run = FlyerAnim_RunState();
    run.positionSetupDone = true;
    run.catchCounter = 3;
    FlyerAnim_SetForcedCatchRow(12);
    run.bodyNodes[1][4].node = 7;
    FlyerAnimTables_Reset();
    EXPECT_EQ(FlyerAnimTables_Row(0, 30)->offsetX, 0.0f);
    EXPECT_EQ(FlyerAnimTables_Row(1, 0)->contactTime, 0);
    EXPECT_FALSE(FlyerAnim_RunState().positionSetupDone);
    EXPECT_EQ(FlyerAnim_RunState().catchCounter, 0);
    EXPECT_EQ(FlyerAnim_RunState().forcedCatchRow, -1);
    // -1 marks a body node without an index, as opposed to 0, which could be a real one.
    EXPECT_EQ(FlyerAnim_RunState().bodyNodes[1][4].node, -1);
    // Nothing above touched this name or the offset below; they show that a reset leaves the fixed
    // setup values in place instead of zeroing the whole state.
    EXPECT_STREQ(FlyerAnim_RunState().bodyNodes[0][27].name, "RightapeBot");
    EXPECT_EQ(FlyerAnim_RunState().contactNodes[4].offsets[0][1], 40.0f);
}

using RiderSetTest = RiderTest;

TEST_F(RiderSetTest, RepeatedNamesResolveToOneHandleAndTheSetsHoldEveryName)
{
    MatchFlyerModel* med = Rider(0);
    MatchFlyerModel* sma = Rider(1);
    // The handles are read only after this tick, once both riders report that they are bound.
    Tick();
    ASSERT_TRUE(med->IsBound());
    ASSERT_TRUE(sma->IsBound());
    for (MatchFlyerModel* m : {med, sma})
    {
        const SFlyerAnimControl& c = m->flyer;
        ASSERT_NE(c.handles, nullptr);
        std::set<AnimHandle> distinct;
        for (std::int32_t i = 0; i < c.handleCount; ++i)
        {
            // Needed beside the count below: a single null handle would enter the set as one more
            // distinct value and could leave its size as expected.
            EXPECT_NE(c.handles[i], kAnimNullHandle) << c.tableIndex << " " << i;
            distinct.insert(c.handles[i]);
        }
        // 6 medium and 2 small names repeat.
        EXPECT_EQ(distinct.size(), static_cast<std::size_t>(c.handleCount - (c.tableIndex == 0 ? 6 : 2)));
    }
    const SFlyerAnimControl& c = med->flyer;
    // Four of the medium pairs that share a name. Rows 22 and 23 are then compared as a
    // counterexample, since their handles must differ.
    for (auto [a, b] : {std::pair{22, 61}, std::pair{25, 64}, std::pair{31, 58}, std::pair{33, 57}})
        EXPECT_EQ(c.handles[a], c.handles[b]) << a;
    EXPECT_NE(c.handles[22], c.handles[23]);
    // These two pairs account for both repeats expected in the small table.
    EXPECT_EQ(sma->flyer.handles[1], sma->flyer.handles[38]);
    EXPECT_EQ(sma->flyer.handles[2], sma->flyer.handles[39]);
}

} // namespace
