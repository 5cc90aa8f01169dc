// The four match data files, read from writer-made files and hand-made malformed ones.
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/DescriptionFiles.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/HeightMaps.h"
#include "datawriters/DescriptionWriter.h"
#include "support/AlertCapture.h"
#include "support/CoreTestMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// Feeds text to the parsers for match, team, formotion and height map data, then checks what they
// store. The text comes from the writers or, where they would refuse it, from hand-made lines.
// Results land in three places: the structs this fixture owns, the process-wide entity and height
// tables, and the alerts an AlertCapture counts. The global tables outlive a test, so they are
// reset before and after it. Tests below that use plain TEST touch no global table: they check the
// built-in heights, the formation names and the writers' refusals.
class DescriptionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetEntityDescTable().Clear();
        HeightMaps_Reset();
    }
    void TearDown() override
    {
        GetEntityDescTable().Clear();
        HeightMaps_Reset();
    }

    void ParseMatch(const std::string& text)
    {
        DescriptionFiles::ParseMatchDesc(&match, text.data(), Size(text));
    }
    // One TeamRecord serves both sides: parsing team 1 after team 0 fills the same struct again,
    // while the players of both sides stay in the global table under their index.
    void ParseTeam(const std::string& text, int index = 0)
    {
        DescriptionFiles::ParseTeamDesc(&team, index, text.data(), Size(text));
    }
    void ParseFormotions(const std::string& text)
    {
        DescriptionFiles::ParseFormotions(&db, text.data(), Size(text));
    }
    static std::uint32_t Size(const std::string& s) { return static_cast<std::uint32_t>(s.size()); }
    // Adds up the active fields, so the sum is a record count only as long as active holds 0 or 1.
    static int ActiveBalls()
    {
        int n = 0;
        for (int i = 0; i < kBallDescs; ++i)
            n += GetEntityDescTable().Balls()[i].active;
        return n;
    }
    // teamIndex is the side in the match, 0 or 1. It is not the teamType that a parse derives from
    // the team's name.
    static int ActivePlayers(int teamIndex)
    {
        int n = 0;
        for (int i = 0; i < kPlayerDescs; ++i)
        {
            const CPlayerDesc& p = GetEntityDescTable().Players()[i];
            n += p.active && p.teamIndex == teamIndex;
        }
        return n;
    }

    // gtest builds a new fixture object per TEST_F, so these start fresh in a test. Several parses
    // within one test share them, and a later parse works on what the earlier one left.
    MatchDescription match;
    TeamRecord team;
    FormationDB db;
};

// Two sides of seven. The index restarts for each entity type, and player i of team t becomes
// entry 7t + i: entry 3 is team 0's chaser number 2, entry 13 is team 1's seeker.
MatchDescText DefaultMatch()
{
    MatchDescText m;
    const char* order[7] = {"EKEEPER", "ECHASER", "ECHASER", "ECHASER", "EBEATER", "EBEATER", "ESEEKER"};
    const int index[7] = {0, 0, 1, 2, 0, 1, 0};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 7; ++i)
            m.players.push_back({order[i], t, index[i]});
    m.balls = {{"ELOBBET", 0}, {"ERAMBALL", 0}, {"ERAMBALL", 1}, {"EGLINTET", 0}};
    return m;
}

// The fields vary with i so that a mixed-up character or field shows. Character 3, for example, is
// chaser number 2 with audio type 3, eFemale (3 % 2 = 1), the eBaldToVeryShort hair (3 % 3 = 0)
// and Arden_model3. Only character 1 is captain.
TeamDescText ArdenTeam()
{
    TeamDescText t;
    t.name = "ARDENFELL";
    t.colour[0] = 1.0f;
    t.colour[1] = 0.5f;
    t.colour[2] = 0.0f;
    t.uber = "ArdenUber";
    const char* order[7] = {"EKEEPER", "ECHASER", "ECHASER", "ECHASER", "EBEATER", "EBEATER", "ESEEKER"};
    const int number[7] = {0, 0, 1, 2, 0, 1, 0};
    for (int i = 0; i < 7; ++i)
    {
        TeamCharacter c;
        c.type = order[i];
        c.name = "Ardenfell Player " + std::to_string(i);
        c.teamTypeId = number[i];
        c.audioTypeId = i;
        c.gender = i % 2 ? "eFemale" : "eMale";
        c.model = "Arden_model" + std::to_string(i);
        c.captain = i == 1;
        c.hair = i % 3 == 0 ? "eBaldToVeryShort" : (i % 3 == 1 ? "eShortToMop" : "eMopToPonyTail");
        t.characters.push_back(c);
    }
    return t;
}

// The check is EXPECT because gtest's ASSERT macros return void and cannot stand in a function
// that returns a value. After a refusal the reason is printed and the caller goes on with whatever
// text there is.
std::string Write(const MatchDescText& m)
{
    std::string out, why;
    EXPECT_TRUE(WriteMatchDesc(m, &out, &why)) << why;
    return out;
}

std::string Write(const TeamDescText& t)
{
    std::string out, why;
    EXPECT_TRUE(WriteTeamDesc(t, &out, &why)) << why;
    return out;
}

std::string Write(const FormotionDbText& d)
{
    std::string out, why;
    EXPECT_TRUE(WriteFormotionDb(d, &out, &why)) << why;
    return out;
}

// Puts teamLines inside a TEAM block and the after lines behind its closing brace, where CHARACTER
// blocks belong. The lines bypass WriteTeamDesc, so they can hold values it refuses, such as a
// cost that is not finite.
std::string Team(std::initializer_list<std::string> teamLines, std::initializer_list<std::string> after = {})
{
    std::vector<std::string> lines = {"< TEAM >", "{"};
    lines.insert(lines.end(), teamLines);
    lines.push_back("}");
    lines.insert(lines.end(), after);
    return DescriptionRawText(lines);
}

TEST_F(DescriptionFixture, MatchDescriptionGivesEntriesAndBallDescriptions)
{
    MatchDescText m = DefaultMatch();
    m.savePath = "saves\\match";
    ParseMatch(Write(m));
    EXPECT_EQ(match.flag, 1);
    // DefaultMatch sets neither the match type nor the name, so these two values come from the
    // defaults.
    EXPECT_EQ(match.matchType, 0);
    EXPECT_STREQ(match.name, "SKYVOLLEY");
    EXPECT_STREQ(match.savePath, "SAVES\\MATCH");
    // ASSERT, because the checks below read entries up to 13, which say nothing if fewer players
    // were parsed.
    ASSERT_EQ(match.playerCount, 14);
    EXPECT_EQ(match.players[3].entityType, ECHASER);
    EXPECT_EQ(match.players[3].indexWithinType, 2);
    EXPECT_EQ(match.players[13].entityType, ESEEKER);
    EXPECT_EQ(match.players[13].teamIndex, 1);
    ASSERT_EQ(match.ballCount, 4);
    EXPECT_EQ(match.balls[2].entityType, ERAMBALL);
    EXPECT_EQ(match.balls[2].subtype, 1);
    EXPECT_EQ(ActiveBalls(), 4);
    // Ball descriptions are handed out in file order from the table SetUp cleared, so the third
    // BALL block is record 2.
    const CBallDesc& third = GetEntityDescTable().Balls()[2];
    EXPECT_EQ(third.entityType, ERAMBALL);
    EXPECT_EQ(third.subtype, 1);

    // A second parse without an unload replaces the balls instead of adding more.
    ParseMatch(Write(m));
    EXPECT_EQ(ActiveBalls(), 4);
    EXPECT_EQ(match.ballCount, 4);
}

TEST_F(DescriptionFixture, MatchBlockEdgesAndLimits)
{
    // NAME and SAVEPATH stand without a value and are read differently: the name becomes the text
    // NULL, the path an empty string.
    std::vector<std::string> lines = {
        "< MATCH_DESCRIPTION >", "{", "NAME", "MATCHTYPE = CHALLENGE", "SAVEPATH", "MATCHSUBTYPE = 3", "}"};
    // Two blocks more than the 15 players kept, and below two more than the 4 balls kept. The
    // surplus must be dropped without disturbing the entries already stored.
    for (int i = 0; i < 17; ++i)
        for (const char* l : {"< PLAYER >", "{", "TYPE = EBEATER", "}"})
            lines.push_back(l);
    for (int i = 0; i < 6; ++i)
        for (const char* l : {"< BALL >", "{", "TYPE = ERAMBALL", "SUBTYPEID", "}"})
            lines.push_back(l);
    AlertCapture alerts;
    ParseMatch(DescriptionRawText(lines));
    EXPECT_STREQ(match.name, "NULL");
    EXPECT_STREQ(match.savePath, "");
    EXPECT_EQ(match.matchType, 1);
    EXPECT_EQ(match.matchSubtype, 3);
    EXPECT_EQ(match.playerCount, 15);
    EXPECT_EQ(match.players[14].entityType, EBEATER);
    // The PLAYER blocks hold only a TYPE line, and a missing index reads as -1, which keeps it
    // apart from a real index 0.
    EXPECT_EQ(match.players[14].indexWithinType, -1);
    EXPECT_EQ(match.ballCount, 4);
    EXPECT_EQ(ActiveBalls(), 4);
    // Two entries were dropped but one alert is expected: the limit is reported once per parse,
    // not once per entry.
    EXPECT_EQ(AlertCapture::Count("more than 15 player entries"), 1);
    EXPECT_EQ(AlertCapture::Count("more than 4 ball entries"), 1);
}

TEST_F(DescriptionFixture, TeamDescriptionFillsTheRecordAndSevenPlayers)
{
    // The router gets its allocator first, then the event type, then the subscriber, and only then
    // does the parse send the event.
    CoreCountingMemory memory;
    Router::SetAllocator(&memory);
    Router::RegisterEventType<TeamDescriptionEvent>();
    struct Listener
    {
        // Copies the event struct only. teamName is a pointer, so the text it points to has to
        // outlive the parse for the comparison further down.
        void On(TeamDescriptionEvent* e) { seen = *e; }
        // Start values that no expected event carries, so an event that is not sent fails the
        // checks instead of passing them.
        TeamDescriptionEvent seen{-1, -1, nullptr};
    } listener;
    Router::Subscribe<TeamDescriptionEvent>(&listener, &Listener::On);

    ParseTeam(Write(ArdenTeam()), 1);
    EXPECT_EQ(team.flag, 1);
    EXPECT_EQ(team.teamType, 4);
    EXPECT_STREQ(team.name, "ARDENFELL");
    EXPECT_STREQ(team.uberName, "ARDENUBER");
    // The first colour value goes into the lowest byte and each is scaled by 255 and truncated:
    // 1.0 gives FF, 0.5 gives 127.5 and so 7F, 0.0 gives 00. The top byte is a fixed 80.
    EXPECT_EQ(team.colour, 0x80007FFFu);
    // ArdenTeam sets neither cost. 0.05 and 0.4 are the defaults, and the cases of TeamValueEdges
    // get the same 0.4 from text with no cost line.
    EXPECT_FLOAT_EQ(team.dodgeCost, 0.05f);
    EXPECT_FLOAT_EQ(team.uberCost, 0.4f);
    EXPECT_EQ(ActivePlayers(1), 7);
    EXPECT_EQ(listener.seen.teamIndex, 1);
    EXPECT_EQ(listener.seen.teamType, 4);
    EXPECT_STREQ(listener.seen.teamName, "ARDENFELL");

    // Looked up by side, entity type and number within the type, so number 2 among the chasers is
    // character 3 of the file.
    const CPlayerDesc* chaser = GetEntityDescTable().FindPlayer(1, ECHASER, 2);
    ASSERT_NE(chaser, nullptr);
    EXPECT_STREQ(chaser->name, "ARDENFELL PLAYER 3");
    EXPECT_STREQ(chaser->model, "ARDEN_MODEL3");
    EXPECT_STREQ(chaser->skeleton, "MED_COMMON");
    EXPECT_EQ(chaser->teamType, 4);
    EXPECT_EQ(chaser->audioType, 3);
    // eFemale is stored as 0 and eMale as 1, as the keeper, character 0, shows below.
    EXPECT_EQ(chaser->gender, 0);
    EXPECT_EQ(chaser->hair, 0);
    EXPECT_EQ(chaser->captain, 0);
    EXPECT_EQ(GetEntityDescTable().FindPlayer(1, ECHASER, 0)->captain, 1);
    EXPECT_EQ(GetEntityDescTable().FindPlayer(1, EKEEPER, 0)->gender, 1);
    // The parse was for side 1, so the same lookup on side 0 has to come back empty.
    EXPECT_EQ(GetEntityDescTable().FindPlayer(0, ECHASER, 2), nullptr);

    // Parsing again without an unload replaces the team's players.
    ParseTeam(Write(ArdenTeam()), 1);
    EXPECT_EQ(ActivePlayers(1), 7);
    // Shut down while the listener and the counting memory still exist, since both are locals of
    // this test, and only then take the allocator away.
    Router::Shutdown();
    Router::SetAllocator(nullptr);
}

TEST_F(DescriptionFixture, TeamValueEdges)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::int32_t type;
        std::uint32_t colour;
        float uberCost;
    };
    // Team type: no NAME line gives 15, a NAME with no value or an unknown one gives 0, and a
    // known name matches in either case. Colour: no line gives 0 and a line with too few values
    // gives 80808080. Values outside 0 to 1 are clamped, so 1.2 -0.5 2 gives FF, 00, FF, but nan
    // and inf both become 0. A cost is given in percent: 35 is stored as 0.35, and 1e40, too large
    // for a float, as 0.
    const Case cases[] = {
        {"two-word name", Team({"NAME = ARDEN FELL"}), 0, 0, 0.4f},
        {"known name", Team({"NAME = ardenfell"}), 4, 0, 0.4f},
        {"no name line", Team({"UBER = X"}), 15, 0, 0.4f},
        {"name without value", Team({"NAME"}), 0, 0, 0.4f},
        {"uber cost in percent", Team({"GLINTET_COST_UBER = 35"}), 15, 0, 0.35f},
        {"colour", Team({"COLOUR = 1 0.5 0"}), 15, 0x80007FFF, 0.4f},
        {"single colour value", Team({"COLOUR = 1"}), 15, 0x80808080, 0.4f},
        {"colour out of range", Team({"COLOUR = 1.2 -0.5 2"}), 15, 0x80FF00FF, 0.4f},
        {"not finite", Team({"COLOUR = nan inf 1", "GLINTET_COST_UBER = 1e40"}), 15, 0x80FF0000, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // SetUp runs once for the whole test, not per case, so the record is renewed here to keep
        // an earlier case's values from passing for this one's.
        team = TeamRecord{};
        AlertCapture alerts;
        ParseTeam(c.text);
        EXPECT_EQ(team.teamType, c.type);
        EXPECT_EQ(team.colour, c.colour);
        EXPECT_FLOAT_EQ(team.uberCost, c.uberCost);
        EXPECT_TRUE(std::isfinite(team.uberCost));
        // The last case holds three such values, nan, inf and 1e40, yet expects one alert: they
        // are reported together per parse.
        EXPECT_EQ(AlertCapture::Count("not finite"), std::string(c.what) == "not finite" ? 1 : 0);
    }
    team = TeamRecord{};
    ParseTeam(Team({"NAME = ARDEN FELL"}));
    // An unquoted value ends at the first blank. Only ARDEN is kept, which is no known team, hence
    // type 0 in the first case above.
    EXPECT_STREQ(team.name, "ARDEN");
}

TEST_F(DescriptionFixture, CharacterEdges)
{
    // A seeker before the team block gets no team type; GENDER without its prefix leaves it.
    ParseTeam(DescriptionRawText({"< CHARACTER TYPE = ESEEKER >", "{", "GENDER = eMale", "}", "< TEAM >", "{",
                                  "NAME = JAPAN", "}", "< CHARACTER TYPE = ECHASER >", "{", "GENDER = Male",
                                  "CAPTAIN", "HAIR = Mop", "NAME", "USEANIMBANK", "}"}));
    const CPlayerDesc* seeker = GetEntityDescTable().FindPlayer(0, ESEEKER, 0);
    ASSERT_NE(seeker, nullptr);
    // A character takes the team type known when its block is read. The seeker stands before the
    // TEAM block and keeps 15, while the chaser after it gets JAPAN's 6. Block order in the file
    // therefore matters.
    EXPECT_EQ(seeker->teamType, 15);
    EXPECT_EQ(seeker->gender, 1);
    const CPlayerDesc* chaser = GetEntityDescTable().FindPlayer(0, ECHASER, 0);
    ASSERT_NE(chaser, nullptr);
    EXPECT_EQ(chaser->teamType, 6);
    EXPECT_EQ(chaser->gender, 0);
    EXPECT_EQ(chaser->captain, 1); // yes when the value is missing
    EXPECT_EQ(chaser->useAnimBank, 1);
    EXPECT_EQ(chaser->hair, 0);
    // A NAME line without a value stores the text NULL, whereas the MODEL line that is absent
    // altogether leaves the record's default text.
    EXPECT_STREQ(chaser->name, "NULL");
    EXPECT_STREQ(chaser->model, "UNKNOWN mModelName");
}

// A file that ends inside a record or lacks a field the game needs gets one line naming the file and
// what is missing; the parse keeps what it read and the defaults of the rest.
TEST_F(DescriptionFixture, ATruncatedOrIncompleteTeamDescriptionIsReportedInOneLine)
{
    const std::string whole = Write(ArdenTeam());
    // Returns the file up to and including the nth occurrence of text. The text must occur at
    // least nth times: find would otherwise return npos, and adding the length wraps round to a
    // small offset.
    const auto cutAfter = [&](const std::string& text, int nth)
    {
        std::size_t at = 0;
        for (int i = 0; i < nth; ++i)
            at = whole.find(text, at) + text.size();
        return whole.substr(0, at);
    };
    struct Case
    {
        const char* what;
        std::string text;
        const char* message; // the line's text after the file's name, or null for no line
    };
    // Sides are counted from 1 in the messages, so index 0 is reported as team 1. The fourth NAME
    // in the file belongs to character 3, the first being the team's own.
    const Case cases[] = {
        {"whole", whole, nullptr},
        {"cut after a character's name", cutAfter("NAME = ", 4),
         "teamdescription.txt of team 1: the file ends inside a CHARACTER block; character 3 has no MODEL, "
         "SKELETON, ANIMSET; the defaults are kept"},
        {"cut inside the team block", cutAfter("COLOUR", 1),
         "teamdescription.txt of team 1: the file ends inside a TEAM block; the defaults are kept"},
        {"no team name", Team({"UBER = X"}), "the TEAM block has no NAME; the defaults"},
        {"a character without its skeleton",
         Team({"NAME = JAPAN"},
              {"< CHARACTER TYPE = ECHASER >", "{", "NAME = A", "MODEL = M", "ANIMSET = S", "}"}),
         "character 1 has no SKELETON; the defaults"},
        {"empty", "", "no TEAM block"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        AlertCapture alerts;
        ParseTeam(c.text);
        // Counts the common start of the warning, so a file lacking three fields must still give
        // one line, and the whole file none.
        EXPECT_EQ(AlertCapture::Count("DescriptionFiles::ParseTeamDesc WARNING teamdescription.txt"),
                  c.message ? 1 : 0);
        if (c.message)
        {
            EXPECT_EQ(AlertCapture::Count(c.message), 1) << c.message;
        }
    }
    // What the cut file read stays, and the rest keeps its defaults.
    ParseTeam(cutAfter("NAME = ", 4) + "\"ARDENFELL Chas");
    EXPECT_EQ(team.teamType, 4);
    EXPECT_EQ(ActivePlayers(0), 3);
    int placeholders = 0;
    for (int i = 0; i < kPlayerDescs; ++i)
    {
        const CPlayerDesc& p = GetEntityDescTable().Players()[i];
        placeholders += p.active && std::strcmp(p.model, "UNKNOWN mModelName") == 0;
    }
    EXPECT_EQ(placeholders, 1) << "the cut character keeps its default model";
}

TEST_F(DescriptionFixture, CharactersBeyondThePoolAreReadAndIgnored)
{
    TeamDescText t = ArdenTeam();
    ParseTeam(Write(t), 0);
    TeamDescText other = ArdenTeam();
    other.characters.push_back(other.characters[1]); // eight: one more than the pool has left
    AlertCapture alerts;
    ParseTeam(Write(other), 1);
    // With 7 records held by side 0, the 8 here fill the pool of 15 exactly, so nothing is
    // refused.
    EXPECT_EQ(ActivePlayers(0), 7);
    EXPECT_EQ(ActivePlayers(1), 8);
    EXPECT_EQ(AlertCapture::Count("no player description free"), 0);

    TeamDescText many = ArdenTeam();
    // Seven characters plus three make ten. Side 1's old records are freed first, so 8 fit and 2
    // are turned away.
    for (int i = 0; i < 3; ++i)
        many.characters.push_back(many.characters[2]);
    ParseTeam(Write(many), 1); // ten, with 8 records free after team 1's are freed
    EXPECT_EQ(ActivePlayers(1), 8);
    // The table warns for each of the two refused characters, the parser once for the whole file.
    EXPECT_EQ(AlertCapture::Count("CEntityDescTable::AddPlayerDesc WARNING no free record"), 2);
    EXPECT_EQ(AlertCapture::Count("DescriptionFiles::ParseTeamDesc WARNING no player description free"), 1);
    // The ignored blocks wrote nothing into the team record.
    EXPECT_EQ(team.teamType, 4);
}

TEST_F(DescriptionFixture, LongTextIsCutToItsField)
{
    const std::string longName(120, 'A');
    AlertCapture alerts;
    ParseTeam(Team({"NAME = " + longName, "UBER = " + longName},
                   {"< CHARACTER TYPE = EBEATER >", "{", "MODEL = " + longName, "}"}));
    // strlen leaves out the closing zero, so 79, 15 and 49 characters are what fields of 80, 16
    // and 50 bytes can hold. Three texts are shortened but a single alert is expected.
    EXPECT_EQ(std::strlen(team.name), 79u);
    EXPECT_EQ(std::strlen(team.uberName), 15u);
    const CPlayerDesc* beater = GetEntityDescTable().FindPlayer(0, EBEATER, 0);
    ASSERT_NE(beater, nullptr);
    EXPECT_EQ(std::strlen(beater->model), 49u);
    EXPECT_EQ(AlertCapture::Count("cut"), 1);
}

FormotionDbText Motions(int version)
{
    FormotionDbText d;
    d.version = version;
    FormotionMotion a;
    a.name = "FTA_A";
    a.partner = "DTD_B";
    a.flags = 7;
    a.timeSteps = 4;
    a.defend = 2;
    a.pair = 3;
    FormotionWaypoint w1;
    w1.time = 0.5f;
    w1.pos[0] = 1.0f;
    w1.pos[1] = 2.0f;
    w1.pos[2] = 3.0f;
    w1.vel[2] = -1.5f;
    w1.heading[0] = 0.25f;
    w1.flags = 1;
    // The copy still holds heading 0.25 and flags 1. With hasHeading off, neither may reach the
    // file, so the reader has to report 0 for both.
    FormotionWaypoint w2 = w1;
    w2.time = 1.0f;
    w2.hasHeading = false;
    a.waypoints = {w1, w2};
    // Given a name only, to show the defaults: no keys and 24 frames.
    FormotionMotion b;
    b.name = "DTD_B";
    d.motions = {a, b};
    // FTA is listed twice to show that lists add up, and MISSING names no motion, to show an
    // unbound slot.
    d.transfers = {{"FTA", {"FTA_A", "MISSING"}}, {"DTD", {"DTD_B"}}, {"FTA", {"FTA_A"}}};
    return d;
}

TEST_F(DescriptionFixture, FormotionsFillRecordsKeysAndTables)
{
    ParseFormotions(Write(Motions(2)));
    EXPECT_EQ(db.Version, 2);
    ASSERT_EQ(db.RecordCount, 2);
    // Some fields change name on the way in: partner arrives as FollowOn, timeSteps as Frames and
    // pair as Group.
    const FormotionRecord& a = db.Records[0];
    EXPECT_STREQ(a.Name, "FTA_A");
    EXPECT_STREQ(a.FollowOn, "DTD_B");
    EXPECT_EQ(a.Flags, 7u);
    EXPECT_EQ(a.Frames, 4);
    EXPECT_EQ(a.Defend, 2);
    EXPECT_EQ(a.Group, 3);
    EXPECT_EQ(a.Spare, 0);
    ASSERT_NE(a.Keys, nullptr);
    // Waypoints hang off the record as a linked list in file order, ended by a null Next. A motion
    // without waypoints has a null Keys.
    const FormotionKey& k1 = *a.Keys->Key;
    EXPECT_FLOAT_EQ(k1.Fraction, 0.5f);
    EXPECT_FLOAT_EQ(k1.OffsetC, 3.0f);
    EXPECT_FLOAT_EQ(k1.ArrivalC, -1.5f);
    EXPECT_FLOAT_EQ(k1.HeadingA, 0.25f);
    EXPECT_EQ(k1.KeyFlags, 1);
    ASSERT_NE(a.Keys->Next, nullptr);
    const FormotionKey& k2 = *a.Keys->Next->Key;
    EXPECT_FLOAT_EQ(k2.Fraction, 1.0f);
    EXPECT_FLOAT_EQ(k2.HeadingA, 0.0f);
    EXPECT_EQ(k2.KeyFlags, 0);
    EXPECT_EQ(a.Keys->Next->Next, nullptr);
    EXPECT_EQ(db.Records[1].Keys, nullptr);
    EXPECT_EQ(db.Records[1].Frames, 24);

    // The second FTA list appends; bound items are the records of those names.
    const NamedSlotTable& fta = db.Tables[FT_FTA];
    // Two names from the first list and one from the second. MISSING keeps its slot with a null
    // Item, so Count says how many names there are, not how many are bound.
    ASSERT_EQ(fta.Count, 3);
    EXPECT_EQ(fta.Item[0], &db.Records[0]);
    EXPECT_EQ(fta.Item[1], nullptr);
    EXPECT_EQ(fta.Item[2], &db.Records[0]);
    EXPECT_EQ(NamedSlotTable_Find(&db.Tables[FT_DTD], "dtd_b"), &db.Records[1]);
    EXPECT_EQ(db.Tables[FT_ATA].Count, 0);
}

TEST_F(DescriptionFixture, TimeStepsCountInTwelvesBeforeVersionTwo)
{
    struct Case
    {
        int version;
        std::int32_t frames;
    };
    // Below version 2 the file's time steps are multiplied by 12, so 4 becomes 48. From version 2
    // on they are taken as they stand.
    for (const Case c : {Case{-1, 48}, Case{1, 48}, Case{2, 4}, Case{3, 4}})
    {
        SCOPED_TRACE(c.version);
        ParseFormotions(Write(Motions(c.version)));
        EXPECT_EQ(db.Records[0].Frames, c.frames);
    }
}

TEST_F(DescriptionFixture, FormotionLimitsAndStrayLines)
{
    // Lines out of place: a waypoint before any motion, names outside a list and a list of unknown
    // type. The GKA list then lacks its closing NULL and holds a NAME line that does not belong
    // there.
    std::vector<std::string> lines = {"< WAYPOINT = { TIME = 9 ; POS = 1 1 1 ; VEL = 1 1 1 ; } >",
                                      "FORMOTIONS = A NULL",
                                      "< TRANSFERLIST = NOSUCH >",
                                      "{",
                                      "FORMOTIONS = LOST NULL",
                                      "}",
                                      "< TRANSFERLIST = GKA >",
                                      "{",
                                      "FORMOTIONS = NO_END",
                                      "NAME = STRAY",
                                      "}"};
    // Twenty names against the 16 a table holds. M0 to M15 stay, so slot 15 is bound to the motion
    // M15.
    std::string names = "FORMOTIONS =";
    for (int i = 0; i < 20; ++i)
        names += " M" + std::to_string(i);
    lines.insert(lines.end(), {"< TRANSFERLIST = BI >", "{", names + " NULL", "}"});
    // 205 motions with two waypoints each, against limits of 200 records and 200 keys. The keys
    // run out after motion 99, since 100 times 2 is 200, and motions 100 to 199 are kept without
    // any.
    for (int m = 0; m < 205; ++m)
    {
        lines.insert(lines.end(), {"< FORMOTION >", "{", "NAME = M" + std::to_string(m)});
        lines.push_back("< WAYPOINT = { TIME = nan ; POS = 1 2 3 ; VEL = 4 5 6 ; } >");
        lines.push_back("< WAYPOINT = { TIME = 1 ; POS = 1 2 3 ; VEL = 4 5 6 ; } >");
        lines.push_back("}");
    }
    AlertCapture alerts;
    ParseFormotions(DescriptionRawText(lines));
    EXPECT_EQ(db.RecordCount, 200);
    EXPECT_EQ(db.KeyCount, 200);
    ASSERT_NE(db.Records[99].Keys, nullptr);
    // The nan time is stored as 0 and its waypoint still counts. Motion 99 having both keys also
    // shows that the stray waypoint at the top used up none of the 200.
    EXPECT_EQ(db.Records[99].Keys->Key->Fraction, 0.0f);
    EXPECT_FLOAT_EQ(db.Records[99].Keys->Next->Key->Fraction, 1.0f);
    EXPECT_EQ(db.Records[100].Keys, nullptr);
    EXPECT_EQ(db.Tables[FT_GKA].Count, 1);
    EXPECT_STREQ(db.Tables[FT_GKA].Name[0], "NO_END");
    EXPECT_EQ(db.Tables[FT_BI].Count, 16);
    EXPECT_EQ(db.Tables[FT_BI].Item[15], &db.Records[15]);
    // One alert per kind, although several of these limits or errors are met many times in the
    // file.
    for (const char* what : {"more than 200 formotions", "more than 200 waypoints", "more than 16 names",
                             "without NULL", "not finite"})
        EXPECT_EQ(AlertCapture::Count(what), 1) << what;
}

TEST_F(DescriptionFixture, HeightMapOverwritesInOrderAndKeepsTheRest)
{
    std::vector<float> values(250);
    for (int i = 0; i < 250; ++i)
        values[i] = static_cast<float>(i) * 0.5f;
    std::string text, why;
    ASSERT_TRUE(WriteHeightMap({values}, &text, &why)) << why;
    DescriptionFiles::ParseHeightMap(text.data(), static_cast<std::uint32_t>(text.size()));
    const HeightMapTable& builtIn = HeightMaps_BuiltIn();
    // Value i goes to map i / 200, row (i % 200) / 10, column i % 10. Value 199 ends map 0 with
    // 99.5, and value 249, the last one, lands in map 1, row 4, column 9 with 124.5. The next cell
    // keeps its built-in height.
    EXPECT_FLOAT_EQ(g_HeightMaps[0][19][9], 99.5f);
    EXPECT_FLOAT_EQ(g_HeightMaps[1][4][9], 124.5f);
    EXPECT_FLOAT_EQ(g_HeightMaps[1][5][0], builtIn[1][5][0]);
    EXPECT_FLOAT_EQ(g_HeightMaps[2][0][0], builtIn[2][0][0]);

    AlertCapture alerts;
    // Commas, blanks, tabs and line ends all separate values, and a run of them counts as one, so
    // the double comma adds no empty value. Five values are read.
    const std::string odd = " 1.5,, 2\r\n\r\n-3\tinf ,nan";
    DescriptionFiles::ParseHeightMap(odd.data(), static_cast<std::uint32_t>(odd.size()));
    EXPECT_FLOAT_EQ(g_HeightMaps[0][0][0], 1.5f);
    EXPECT_FLOAT_EQ(g_HeightMaps[0][0][1], 2.0f);
    EXPECT_FLOAT_EQ(g_HeightMaps[0][0][2], -3.0f);
    EXPECT_FLOAT_EQ(g_HeightMaps[0][0][3], 0.0f);
    EXPECT_FLOAT_EQ(g_HeightMaps[0][0][4], 0.0f);
    // The sixth cell still holds 5 * 0.5 from the first parse: a parse overwrites from the start
    // and does not restore the built-in heights first.
    EXPECT_FLOAT_EQ(g_HeightMaps[0][0][5], 2.5f);
    EXPECT_EQ(AlertCapture::Count("DescriptionFiles::ParseHeightMap WARNING"), 1);

    // More than 600 values: the rest are not read.
    std::vector<float> many(700, 9.0f);
    ASSERT_TRUE(WriteHeightMap({many}, &text, &why));
    DescriptionFiles::ParseHeightMap(text.data(), static_cast<std::uint32_t>(text.size()));
    // Three maps of 20 rows by 10 columns hold 600 values, so this last cell is value 599 and the
    // 100 after it have no place.
    EXPECT_FLOAT_EQ(g_HeightMaps[2][19][9], 9.0f);
}

TEST(HeightMaps, BuiltInRows)
{
    const HeightMapTable& m = HeightMaps_BuiltIn();
    const float row8[10] = {0.3f, 0.0f, -0.3f, -0.4f, -0.4f, -0.4f, -0.4f, -0.3f, 0.0f, 0.3f};
    for (int c = 0; c < 10; ++c)
    {
        EXPECT_FLOAT_EQ(m[0][8][c], row8[c]);
        EXPECT_FLOAT_EQ(m[0][11][c], row8[c]);
        // Row 7 is the mean of its neighbours, so a change to row 6 or 8 has to be carried over to
        // it.
        EXPECT_FLOAT_EQ(m[0][7][c], (m[0][6][c] + m[0][8][c]) * 0.5f);
        EXPECT_FLOAT_EQ(m[0][1][c], 1.25f);
        EXPECT_FLOAT_EQ(m[0][16][c], 1.0f);
        EXPECT_FLOAT_EQ(m[0][13][c], -0.1f);
        EXPECT_FLOAT_EQ(m[1][0][c], m[1][6][c]);
        EXPECT_FLOAT_EQ(m[1][19][c], m[1][13][c]);
        for (int r = 0; r < 20; ++r)
            EXPECT_FLOAT_EQ(m[2][r][c], m[1][19 - r][c]);
    }
    EXPECT_FLOAT_EQ(m[1][6][7], 1.9f);
    EXPECT_FLOAT_EQ(m[1][13][0], 1.8f);
    EXPECT_FLOAT_EQ(m[0][9][3], -0.25f);
}

TEST(FormationTypes, NamesCompareWithoutCase)
{
    EXPECT_EQ(FormationType_FromName("dtd"), FT_DTD);
    EXPECT_EQ(FormationType_FromName("Free"), FT_Free);
    EXPECT_EQ(FormationType_FromName("BLA"), FT_BLA);
    EXPECT_EQ(FormationType_FromName(""), kFormationNone);
    // The text used for an unknown type is itself no type name, so turning a bad index into a name
    // and back ends at kFormationNone. Its spelling is part of what is compared.
    EXPECT_EQ(FormationType_FromName("UNKOWN - NULL!!"), kFormationNone);
    EXPECT_STREQ(FormationType_Name(17), "UNKOWN - NULL!!");
}

} // namespace

namespace
{

TEST(DescriptionWriter, RefusesWhatTheFormatCannotCarry)
{
    struct Case
    {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing. Each builds its
        // own description and hands back the writer's verdict and reason.
        bool (*write)(std::string* why);
        const char* reason;
    };
    const Case cases[] = {
        {"quote in a text",
         [](std::string* why)
         {
             MatchDescText m;
             m.name = "a\"b";
             return WriteMatchDesc(m, nullptr, why);
         },
         "quote"},
        {"match name too long",
         [](std::string* why)
         {
             MatchDescText m;
             // One character more than the 79 allowed.
             m.name = std::string(80, 'n');
             return WriteMatchDesc(m, nullptr, why);
         },
         "longer than 79"},
        {"unknown match type",
         [](std::string* why)
         {
             MatchDescText m;
             m.matchType = "FRIENDLY";
             return WriteMatchDesc(m, nullptr, why);
         },
         "match type"},
        {"five balls",
         [](std::string* why)
         {
             MatchDescText m;
             m.balls.resize(5);
             return WriteMatchDesc(m, nullptr, why);
         },
         "more than 4 balls"},
        {"team name outside the table",
         [](std::string* why)
         {
             TeamDescText t;
             t.name = "ATLANTIS";
             return WriteTeamDesc(t, nullptr, why);
         },
         "team-name table"},
        {"entity type outside the table",
         [](std::string* why)
         {
             TeamDescText t;
             // A name from the table, so that the refusal comes from the character's type and not
             // from the team.
             t.name = "USA";
             t.characters.resize(1);
             t.characters[0].type = "EWIZARD";
             return WriteTeamDesc(t, nullptr, why);
         },
         "entity type"},
        {"cost not finite",
         [](std::string* why)
         {
             TeamDescText t;
             t.name = "USA";
             t.uberCost = INFINITY;
             return WriteTeamDesc(t, nullptr, why);
         },
         "not finite"},
        {"line longer than the reader holds",
         [](std::string* why)
         {
             FormotionDbText d;
             d.transfers.push_back({"FTA", {}});
             // Sixteen names is as many as a list may hold, so the count is not the problem. Each
             // is 15 characters long, starting at 10000 to keep five digits, which makes 240
             // characters before separators and keyword.
             for (int i = 0; i < 16; ++i)
                 d.transfers[0].names.push_back("LONG_NAME_" + std::to_string(10000 + i));
             return WriteFormotionDb(d, nullptr, why);
         },
         "does not fit the reader"},
        {"formation type outside the table",
         [](std::string* why)
         {
             FormotionDbText d;
             d.transfers.push_back({"XYZ", {"A"}});
             return WriteFormotionDb(d, nullptr, why);
         },
         "formation type"},
        {"height not finite",
         [](std::string* why) {
             return WriteHeightMap({{1.0f, NAN}}, nullptr, why);
         },
         "not finite"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string why;
        EXPECT_FALSE(c.write(&why));
        // Looks for a part of the reason only, so the wording around it may change, but a refusal
        // for some other cause still fails.
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
    // Numbers come out in their shortest form and read back the same.
    std::string text, why;
    ASSERT_TRUE(WriteHeightMap({{0.1f, -0.35f, 1e-7f, 3.0f}}, &text, &why));
    EXPECT_EQ(text, "0.1,-0.35,1e-07,3\r\n");
}

} // namespace
