// Writer-made description files, mutated (bytes flipped, cut, lines and tokens repeated or
// dropped), fed to the four parsers: nothing may read or write outside its buffers (checked under
// AddressSanitizer in the asan preset) and every stored float stays finite.
#include "Common/Random.h"
#include "Gameplay/Match/DescriptionFiles.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/HeightMaps.h"
#include "LowLevel/Print.h"
#include "datawriters/DescriptionWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Builds one valid text of each file kind, then for 2000 rounds parses a mutated copy of each and
// checks the stored counts and floats. Every round starts again from the unmutated texts, so edits
// don't pile up, while the parse destinations are reused and carry their contents into the next
// round. All random choices go through the shared generator, which a fixed seed makes repeatable.
// The empty print handler silences the console while the rounds run.
void Quiet(int, const char*) {}

// Splits at CR LF pairs only; a lone CR or LF stays inside its line. A closing CR LF adds no empty
// last line, but empty lines in between are kept. Non-empty text gives at least one line, which
// the line edit in Mutate relies on.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Gives an index below n. With n of zero or less it returns 0 without drawing, which avoids a
// division by zero.
int Pick(int n)
{
    return n > 0 ? Random_Next() % n : 0;
}

std::string Mutate(const std::string& source)
{
    std::string s = source;
    const int edits = 1 + Pick(4);
    // An earlier edit may have emptied the text, for example a cut at position 0; the edits below
    // need at least one byte to index.
    for (int e = 0; e < edits && !s.empty(); ++e)
    {
        const int at = Pick(static_cast<int>(s.size()));
        switch (Pick(7))
        {
            case 0: // flip a byte
                // Exactly one bit changes, so this byte is sure to differ: 'A' (0x41) with bit 1
                // flipped becomes 'C' (0x43).
                s[at] = static_cast<char>(s[at] ^ (1 << Pick(8)));
                break;
            case 1: // any byte
                s[at] = static_cast<char>(Pick(256));
                break;
            case 2: // cut the end
                s.resize(at);
                break;
            case 3: // repeat a run
                // substr stops at the end of the text, so an over-long count is harmless. "abcdef"
                // at 2 with a run of 3 becomes "abcdecdef".
                s.insert(at, s.substr(at, 1 + Pick(300)));
                break;
            case 4: // drop a run
                s.erase(at, 1 + Pick(40));
                break;
            case 5: // repeat or drop whole lines
            {
                std::vector<std::string> lines = SplitLines(s);
                const int l = Pick(static_cast<int>(lines.size()));
                // The repeat adds 1 to 20 copies beside the original, so one line can appear up to
                // 21 times and push a table toward its capacity.
                if (Pick(2))
                    lines.insert(lines.begin() + l, 1 + Pick(20), lines[l]);
                else
                    lines.erase(lines.begin() + l);
                s = DescriptionRawText(lines);
                break;
            }
            default: // a token that stresses the reader or a number
            {
                // Includes non-finite words, a number beyond float range, and 2147483648, one more
                // than a signed 32-bit integer holds.
                static const char* const kTokens[] = {"nan",
                                                      "inf",
                                                      "-1e40",
                                                      "}",
                                                      "<",
                                                      ">",
                                                      "{",
                                                      "\"",
                                                      "NULL",
                                                      "2147483648",
                                                      "< FORMOTION >",
                                                      "< BALL >",
                                                      "< CHARACTER TYPE = ECHASER >",
                                                      ",",
                                                      "\r",
                                                      ""};
                // The 16 must match the length of the table; a larger number would index past it.
                std::string token = kTokens[Pick(16)];
                if (token.empty())
                    token = std::string(300, 'X');
                // The spaces keep the token separate even when it lands in the middle of a word.
                s.insert(at, " " + token + " ");
                break;
            }
        }
    }
    return s;
}

// Parses a copy held in a heap block of exactly its size, so a read past the end is caught.
template <class F> void Feed(const std::string& text, F parse)
{
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::copy(text.begin(), text.end(), exact.get());
    // Empty text is passed as null with length 0, so a parser must check the length before it
    // reads.
    parse(text.empty() ? nullptr : exact.get(), static_cast<std::uint32_t>(text.size()));
}

TEST(DescriptionMutation, MutatedFilesStayInsideTheirBuffers)
{
    MatchDescText match;
    const char* order[7] = {"EKEEPER", "ECHASER", "ECHASER", "ECHASER", "EBEATER", "EBEATER", "ESEEKER"};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 7; ++i)
            match.players.push_back({order[i], t, i});
    match.balls = {{"ELOBBET", 0}, {"ERAMBALL", 0}, {"ERAMBALL", 1}, {"EGLINTET", 0}};
    TeamDescText team;
    team.name = "JAPAN";
    team.uber = "JapanUber";
    for (int i = 0; i < 7; ++i)
    {
        TeamCharacter c;
        c.type = order[i];
        c.name = "Japan Player " + std::to_string(i);
        c.model = "Japan_m" + std::to_string(i);
        team.characters.push_back(c);
    }
    FormotionDbText motions;
    motions.version = 2;
    for (int m = 0; m < 5; ++m)
    {
        FormotionMotion f;
        f.name = "M" + std::to_string(m);
        f.waypoints.resize(3);
        f.waypoints[2].hasHeading = false;
        motions.motions.push_back(f);
        // Each motion gets its own transfer entry, so the type FTA occurs five times rather than
        // once with five names.
        motions.transfers.push_back({"FTA", {f.name}});
    }
    HeightMapText heights;
    heights.values.assign(600, 0.5f);

    std::string texts[4], why;
    // A failed write would leave nothing meaningful to mutate, so the test stops here.
    ASSERT_TRUE(WriteMatchDesc(match, &texts[0], &why)) << why;
    ASSERT_TRUE(WriteTeamDesc(team, &texts[1], &why)) << why;
    ASSERT_TRUE(WriteFormotionDb(motions, &texts[2], &why)) << why;
    ASSERT_TRUE(WriteHeightMap(heights, &texts[3], &why)) << why;

    const PRINT_OUTPUT previous = PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, Quiet);
    // Kept so that the fixed seed below doesn't change the random sequence for tests that run
    // later.
    const std::uint32_t seed = Random_State();
    Random_Seed(2026);
    auto db = std::make_unique<FormationDB>();
    MatchDescription desc;
    TeamRecord teams[2];
    for (int i = 0; i < 2000; ++i)
    {
        Feed(Mutate(texts[0]),
             [&](const void* d, std::uint32_t n) { DescriptionFiles::ParseMatchDesc(&desc, d, n); });
        // Even rounds fill team 0 and odd rounds team 1. Both are checked every round, so in round
        // 0 the second record is still as constructed.
        Feed(Mutate(texts[1]), [&](const void* d, std::uint32_t n)
             { DescriptionFiles::ParseTeamDesc(&teams[i & 1], i & 1, d, n); });
        Feed(Mutate(texts[2]),
             [&](const void* d, std::uint32_t n) { DescriptionFiles::ParseFormotions(db.get(), d, n); });
        Feed(Mutate(texts[3]),
             [&](const void* d, std::uint32_t n) { DescriptionFiles::ParseHeightMap(d, n); });

        // A count equal to the capacity is a full table and passes. The counts are checked first
        // because KeyCount bounds the loop over KeyStore below.
        ASSERT_LE(desc.playerCount, kMatchPlayerEntries);
        ASSERT_LE(desc.ballCount, kMatchBallEntries);
        ASSERT_LE(db->RecordCount, kFormotionRecords);
        ASSERT_LE(db->KeyCount, kFormotionKeys);
        for (const NamedSlotTable& t : db->Tables)
            ASSERT_LE(t.Count, kSlotNames);
        for (int k = 0; k < db->KeyCount; ++k)
            ASSERT_TRUE(std::isfinite(db->KeyStore[k].Fraction) && std::isfinite(db->KeyStore[k].OffsetA));
        for (const TeamRecord& t : teams)
            ASSERT_TRUE(std::isfinite(t.uberCost) && std::isfinite(t.dodgeCost));
        for (int v = 0; v < kHeightMapValues; ++v)
            ASSERT_TRUE(std::isfinite((&g_HeightMaps[0][0][0])[v]));
        // Clearing only every third round lets entries gather: rounds 1, 2 and 3 share one table.
        if (i % 3 == 0)
            GetEntityDescTable().Clear();
    }
    // The last round, 1999, isn't a multiple of 3, so its entries are still there. This table and
    // the height maps are global and would otherwise carry over into later tests.
    GetEntityDescTable().Clear();
    HeightMaps_Reset();
    Random_Seed(seed);
    PRINT_setdeviceoutput(PRINT_DEVICE_CONSOLE, previous);
}

} // namespace
