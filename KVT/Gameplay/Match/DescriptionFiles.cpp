/*
 * Turns text descriptions into game records: a match, a team with its characters, the formotions
 * and the height maps. The first three are read alike: Parse supplies lines of tokens, a line "<
 * WORD ... >" opens a block, "}" closes it, and keyword tables decide which field a line inside
 * sets. The match and team parsers also fill the shared entity description table. Bad input is
 * reported and replaced, cut or skipped, and reading goes on. Height maps are bare numbers and
 * bypass Parse.
 */
#include "Gameplay/Match/DescriptionFiles.h"

#include "Common/KeywordTable.h"
#include "Common/ScriptReader.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/HeightMaps.h"
#include "LowLevel/Print.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace
{

// Keyword tables; values start at 1 so that "not found" reads 0.
constexpr KeywordEntry kEntityTypeWords[] = {{1, "EKEEPER"},  {2, "ECHASER"},  {3, "EBEATER"},
                                             {4, "ESEEKER"},  {5, "EREFEREE"}, {6, "ELOBBET"},
                                             {7, "ERAMBALL"}, {8, "EGLINTET"}, {9, "EBAT"}};
// The count is written by hand and must follow the words, as must the 9 in EntityType_Word. Values
// run from 1 in order, so an entity type is its word's value less 1: ECHASER has value 2 and type
// 1.
constexpr KeywordTable kEntityTypes = {9, kEntityTypeWords};

// Texts by team type, in the same order as kTeamNameWords, whose values are one higher: ENGLAND
// has value 3 there, gives type 2 and stands at index 2 here. A name added to one list must take
// the same place in the other.
constexpr const char* kTeamNameTexts[kTeamNames] = {
    "AUSTRALIA", "FRANCE",     "ENGLAND",  "GERMANY", "ARDENFELL", "BROOKHOLT", "JAPAN",
    "NORDIC",    "CORRIEMOOR", "DUNMARSH", "USA",     "SPAIN",     "BULGARIA",  "OSRICTAL"};
constexpr KeywordEntry kTeamNameWords[] = {
    {1, "AUSTRALIA"}, {2, "FRANCE"}, {3, "ENGLAND"},   {4, "GERMANY"},    {5, "ARDENFELL"},
    {6, "BROOKHOLT"}, {7, "JAPAN"},  {8, "NORDIC"},    {9, "CORRIEMOOR"}, {10, "DUNMARSH"},
    {11, "USA"},      {12, "SPAIN"}, {13, "BULGARIA"}, {14, "OSRICTAL"}};
constexpr KeywordTable kTeamNameTable = {14, kTeamNameWords};

enum MatchHeader
{
    kHeaderMatch = 1,
    kHeaderPlayer,
    kHeaderBall,
};
constexpr KeywordEntry kMatchHeaderWords[] = {
    {kHeaderMatch, "MATCH_DESCRIPTION"}, {kHeaderPlayer, "PLAYER"}, {kHeaderBall, "BALL"}};
constexpr KeywordTable kMatchHeaders = {3, kMatchHeaderWords};

enum MatchKey
{
    kKeyName = 1,
    kKeyMatchType,
    kKeyMatchSubtype,
    kKeySavePath,
    kKeyType,
    kKeyTeam,
    kKeySubtypeIndex,
    kKeySubtypeId,
};
constexpr KeywordEntry kMatchBlockWords[] = {{kKeyName, "NAME"},
                                             {kKeyMatchType, "MATCHTYPE"},
                                             {kKeyMatchSubtype, "MATCHSUBTYPE"},
                                             {kKeySavePath, "SAVEPATH"}};
constexpr KeywordTable kMatchBlock = {4, kMatchBlockWords};
constexpr KeywordEntry kPlayerBlockWords[] = {
    {kKeyType, "TYPE"}, {kKeyTeam, "TEAM"}, {kKeySubtypeIndex, "SUBTYPEINDEX"}};
constexpr KeywordTable kPlayerBlock = {3, kPlayerBlockWords};
constexpr KeywordEntry kBallBlockWords[] = {{kKeyType, "TYPE"}, {kKeySubtypeId, "SUBTYPEID"}};
constexpr KeywordTable kBallBlock = {2, kBallBlockWords};
constexpr KeywordEntry kMatchTypeWords[] = {{1, "SKYVOLLEY"}, {2, "CHALLENGE"}};
constexpr KeywordTable kMatchTypes = {2, kMatchTypeWords};

enum TeamKey
{
    kTeamName = 1,
    kTeamColour,
    kTeamUber,
    kTeamCostRamball,
    kTeamCostDodge,
    kTeamCostTackle,
    kTeamCostUber,
};
constexpr KeywordEntry kTeamBlockWords[] = {{kTeamName, "NAME"},
                                            {kTeamColour, "COLOUR"},
                                            {kTeamUber, "UBER"},
                                            {kTeamCostRamball, "GLINTET_COST_RAMBALL"},
                                            {kTeamCostDodge, "GLINTET_COST_DODGE"},
                                            {kTeamCostTackle, "GLINTET_COST_TACKLE"},
                                            {kTeamCostUber, "GLINTET_COST_UBER"}};
constexpr KeywordTable kTeamBlock = {7, kTeamBlockWords};

enum CharacterKey
{
    kCharName = 1,
    kCharTeamTypeId,
    kCharAudioTypeId,
    kCharGender,
    kCharModel,
    kCharCaptain,
    kCharSkeleton,
    kCharAnimSet,
    kCharUseAnimBank,
    kCharHair,
};
constexpr KeywordEntry kCharacterBlockWords[] = {
    {kCharName, "NAME"},         {kCharTeamTypeId, "TEAMTYPEID"}, {kCharAudioTypeId, "AUDIOTYPEID"},
    {kCharGender, "GENDER"},     {kCharModel, "MODEL"},           {kCharCaptain, "CAPTAIN"},
    {kCharSkeleton, "SKELETON"}, {kCharAnimSet, "ANIMSET"},       {kCharUseAnimBank, "USEANIMBANK"},
    {kCharHair, "HAIR"}};
constexpr KeywordTable kCharacterBlock = {10, kCharacterBlockWords};
constexpr KeywordEntry kGenderWords[] = {{1, "EFEMALE"}, {2, "EMALE"}};
constexpr KeywordTable kGenders = {2, kGenderWords};
constexpr KeywordEntry kHairWords[] = {{1, "EBALDTOVERYSHORT"}, {2, "ESHORTTOMOP"}, {3, "EMOPTOPONYTAIL"}};
constexpr KeywordTable kHairs = {3, kHairWords};

enum FormotionKeyword
{
    kFmName = 1,
    kFmPartner,
    kFmFlags,
    kFmTimeSteps,
    kFmDefend,
    kFmPair,
};
constexpr KeywordEntry kFormotionBlockWords[] = {{kFmName, "NAME"},     {kFmPartner, "PPARTNER"},
                                                 {kFmFlags, "FLAGS"},   {kFmTimeSteps, "TIMESTEPS"},
                                                 {kFmDefend, "DEFEND"}, {kFmPair, "LPAIR"}};
constexpr KeywordTable kFormotionBlock = {6, kFormotionBlockWords};

// Faults reported once per file, each with its own line.
enum Fault : unsigned
{
    kFaultTextCut = 1u << 0,
    kFaultNotFinite = 1u << 1,
    kFaultTooManyPlayers = 1u << 2,
    kFaultTooManyBalls = 1u << 3,
    kFaultTooManyFormotions = 1u << 4,
    kFaultTooManyWaypoints = 1u << 5,
    kFaultTooManyNames = 1u << 6,
    kFaultNoDescription = 1u << 7,
    kFaultNoNullEnd = 1u << 8,
};

// One file's parse: the reader and the faults already reported.
struct Parse
{
    ScriptReader reader;
    const char* method;
    unsigned reported = 0;

    Parse(const char* methodName, const void* data, std::uint32_t size) : reader{}, method(methodName)
    {
        ScriptReader_Begin(&reader, data, data ? size : 0);
    }

    // Each fault owns one bit of reported, so a file with 50 excess waypoints prints one line. A
    // new Parse starts with no bits set, so the next file reports afresh.
    void Warn(Fault fault, const char* what)
    {
        if (reported & fault)
            return;
        reported |= fault;
        PRINT_print(PRINT_ALERT, "DescriptionFiles::%s WARNING %s\n", method, what);
    }

    const char* Token(std::uint32_t i) const { return ScriptReader_Token(&reader, i); }
    std::uint32_t Count() const { return reader.tokenCount; }
    bool Is(std::uint32_t i, const char* word) const { return std::strcmp(Token(i), word) == 0; }

    // A header "< WORD ... >": the word, or null for any other line.
    const char* Header() const
    {
        if (Count() < 3 || !Is(0, "<") || !Is(Count() - 1, ">"))
            return nullptr;
        return Token(1);
    }

    // Float of token i; a text that reads as inf or NaN gives 0.0.
    float Float(std::uint32_t i)
    {
        const float v = Script_ParseFloat(Token(i));
        // Callers rely on a finite result. In Colour a NaN would pass both clamping comparisons
        // and reach the cast to an unsigned integer, which is undefined for it.
        if (std::isfinite(v))
            return v;
        Warn(kFaultNotFinite, "a number that is not finite reads 0");
        return 0.0f;
    }

    std::int32_t Int(std::uint32_t i) const { return Script_ParseInt(Token(i)); }

    // Token i (or `missing` when the line has none) cut to the field.
    template <std::size_t N> void Text(char (&field)[N], std::uint32_t i, const char* missing)
    {
        const char* text = i < Count() ? Token(i) : missing;
        const std::size_t length = std::strlen(text);
        if (length >= N)
            Warn(kFaultTextCut, "a text longer than its field is cut");
        // Keeps one byte for the terminator: in a field of 4, ABCDEF has length 6, so n is 3 and
        // ABC is stored.
        const std::size_t n = length < N ? length : N - 1;
        std::memcpy(field, text, n);
        field[n] = 0;
    }
};

std::int32_t EntityTypeOf(const char* word)
{
    const std::int32_t v = KeywordTable_Lookup(&kEntityTypes, word);
    // A word that is not in the table reads 0, the same result as EKEEPER, so callers cannot tell
    // the two apart.
    return v > 0 ? v - 1 : 0;
}

// Each channel's value x 255 clamped to 0..255 before truncation, alpha 0x80; 0x80808080 when
// the line holds fewer than three values.
std::uint32_t Colour(Parse& p)
{
    if (p.Count() < 5)
        return 0x80808080u;
    std::uint32_t packed = 0x80u << 24;
    for (std::uint32_t c = 0; c < 3; ++c)
    {
        float v = p.Float(2 + c) * 255.0f;
        v = v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v);
        // The first value lands in the lowest byte and alpha in the highest. Values 1, 0.5 and 0
        // become 255, 127 (from 127.5) and 0, packed as 0x80007FFF.
        packed |= static_cast<std::uint32_t>(v) << (8 * c);
    }
    return packed;
}

// One "< WAYPOINT" line of a formotion: its key, linked after the motion's last one.
void ReadWaypoint(Parse& p, FormationDB* db, FormotionRecord* motion, FormotionKeyLink*& lastLink)
{
    // KeyCount runs over the whole file, so the limit is shared by all motions rather than given
    // to each. A motion that meets it keeps the waypoints already linked.
    if (db->KeyCount >= kFormotionKeys)
    {
        p.Warn(kFaultTooManyWaypoints, "more than 200 waypoints: the rest are ignored");
        return;
    }
    FormotionKey& key = db->KeyStore[db->KeyCount];
    FormotionKeyLink& link = db->LinkStore[db->KeyCount];
    ++db->KeyCount;
    // Cleared before filling, because the short line form, with "}" at token 20, sets no heading
    // or flags and would otherwise keep whatever the slot held.
    key = FormotionKey{};
    // Fields are found by position alone. The tokens skipped between them are not checked, so a
    // line with one token more or less would be read wrongly.
    key.Fraction = p.Float(6);
    key.OffsetA = p.Float(10);
    key.OffsetB = p.Float(11);
    key.OffsetC = p.Float(12);
    key.ArrivalA = p.Float(16);
    key.ArrivalB = p.Float(17);
    key.ArrivalC = p.Float(18);
    if (!p.Is(20, "}"))
    {
        key.HeadingA = p.Float(22);
        key.HeadingB = p.Float(23);
        key.HeadingC = p.Float(24);
        // Only the low eight bits are kept, so 257 is stored as 1.
        key.KeyFlags = static_cast<std::uint8_t>(p.Int(28));
    }
    link.Key = &key;
    link.Next = nullptr;
    // The first waypoint becomes the motion's head and later ones hang on the link before them,
    // which keeps file order without walking the list. lastLink is the caller's variable, passed
    // by reference so that it lasts from line to line.
    if (lastLink)
        lastLink->Next = &link;
    else
        motion->Keys = &link;
    lastLink = &link;
}

// One keyword line inside a FORMOTION block.
void ReadFormotionField(Parse& p, std::int32_t version, FormotionRecord* motion)
{
    switch (KeywordTable_Lookup(&kFormotionBlock, p.Token(0)))
    {
        case kFmName:
            p.Text(motion->Name, 2, "NULL");
            break;
        case kFmPartner:
            p.Text(motion->FollowOn, 2, "NULL");
            break;
        case kFmFlags:
            motion->Flags = static_cast<std::uint32_t>(p.Int(2));
            break;
        case kFmTimeSteps:
        {
            // Files before version 2 count in steps of 12 frames.
            const std::int64_t steps = p.Int(2);
            // Widened to 64 bits so the product cannot overflow before the clamp: 10 steps give
            // 120 frames, while 200000000 give 2400000000, stored as 2147483647. The version is
            // the one read so far, so a VERSION line must stand before the motions it governs.
            const std::int64_t frames = version < 2 ? steps * 12 : steps;
            motion->Frames = static_cast<std::int32_t>(
                frames > INT32_MAX ? INT32_MAX : (frames < INT32_MIN ? INT32_MIN : frames));
            break;
        }
        case kFmDefend:
            motion->Defend = p.Int(2);
            break;
        case kFmPair:
            motion->Group = p.Int(2);
            break;
        default:
            break;
    }
}

// A FORMOTIONS line of a transfer list: its names up to NULL.
void ReadTransferNames(Parse& p, NamedSlotTable* names)
{
    bool closed = false;
    // Names start at token 2 and are appended, so a second FORMOTIONS line, or a second list of
    // the same formation type, continues the table. A line with A B NULL C stores A and B and does
    // not reach C.
    for (std::uint32_t i = 2; i < p.Count(); ++i)
    {
        if (p.Is(i, "NULL"))
        {
            closed = true;
            break;
        }
        if (names->Count >= kSlotNames)
        {
            p.Warn(kFaultTooManyNames, "more than 16 names in a transfer list: the rest are ignored");
            // Stopping at the limit counts as closed; otherwise the line would also be reported
            // for lacking a NULL that may well stand further on.
            closed = true;
            break;
        }
        char(&name)[kSlotNameBytes] = names->Name[names->Count];
        const char* text = p.Token(i);
        const std::size_t length = std::strlen(text);
        if (length >= kSlotNameBytes)
            p.Warn(kFaultTextCut, "a text longer than its field is cut");
        const std::size_t n = length < kSlotNameBytes ? length : kSlotNameBytes - 1;
        std::memcpy(name, text, n);
        name[n] = 0;
        names->Item[names->Count] = nullptr;
        ++names->Count;
    }
    if (!closed)
        p.Warn(kFaultNoNullEnd, "a FORMOTIONS line without NULL ends at its line's end");
}

} // namespace

const char* TeamType_Name(std::int32_t type)
{
    return type >= 0 && type < kTeamNames ? kTeamNameTexts[type] : nullptr;
}

const char* EntityType_Word(std::int32_t type)
{
    return type >= 0 && type < 9 ? kEntityTypeWords[type].name : nullptr;
}

// Reads a match description in one pass. Outside a block only header lines count; inside, each
// line sets a field of the open entry. The balls in the shared table are removed first, so that
// those of an earlier match do not stay beside the new ones. matchType and savePath are not preset
// here, so without their lines they keep what the record held.
void DescriptionFiles::ParseMatchDesc(MatchDescription* match, const void* data, std::uint32_t size)
{
    CEntityDescTable& table = GetEntityDescTable();
    table.RemoveBalls();
    std::strcpy(match->name, "NULL");
    match->matchSubtype = 0;
    match->playerCount = 0;
    match->ballCount = 0;
    match->flag = 1;

    Parse p("ParseMatchDesc", data, size);
    int block = 0;                      // the open block's header, 0 outside
    MatchPlayerEntry* player = nullptr; // the open PLAYER block's entry (null: ignored)
    MatchBallEntry* ball = nullptr;     // the open BALL block's entry (null: ignored)
    while (ScriptReader_NextLine(&p.reader))
    {
        if (p.Count() == 0)
            continue;
        if (block == 0)
        {
            const char* header = p.Header();
            if (!header)
                continue;
            block = KeywordTable_Lookup(&kMatchHeaders, header);
            // Cleared for each header, so a block past its limit leaves the pointer null: its
            // lines are then read and dropped up to its "}".
            player = nullptr;
            ball = nullptr;
            if (block == kHeaderPlayer)
            {
                if (match->playerCount < kMatchPlayerEntries)
                {
                    player = &match->players[match->playerCount++];
                    *player = MatchPlayerEntry{0, 0, -1};
                }
                else
                    p.Warn(kFaultTooManyPlayers, "more than 15 player entries: the rest are ignored");
            }
            else if (block == kHeaderBall)
            {
                if (match->ballCount < kMatchBallEntries)
                {
                    ball = &match->balls[match->ballCount++];
                    *ball = MatchBallEntry{0, 0};
                }
                else
                    p.Warn(kFaultTooManyBalls, "more than 4 ball entries: the rest are ignored");
            }
            continue;
        }
        if (p.Is(0, "}"))
        {
            // The description is made only at the close, because TYPE, which AddBallDesc needs,
            // may come on any line of the block. If none is returned, the subtype stays in the
            // match entry alone.
            if (block == kHeaderBall && ball)
                if (CBallDesc* d = table.AddBallDesc(ball->entityType))
                    d->subtype = ball->subtype;
            block = 0;
            continue;
        }
        if (block == kHeaderMatch)
        {
            switch (KeywordTable_Lookup(&kMatchBlock, p.Token(0)))
            {
                case kKeyName:
                    p.Text(match->name, 2, "NULL");
                    break;
                case kKeyMatchType:
                {
                    const std::int32_t v = KeywordTable_Lookup(&kMatchTypes, p.Token(2));
                    // Lookup values are one above the stored type: CHALLENGE reads 2 and is stored
                    // as 1. An unknown word is stored as 0, like SKYVOLLEY.
                    match->matchType = v > 0 ? v - 1 : 0;
                    break;
                }
                case kKeyMatchSubtype:
                    match->matchSubtype = p.Int(2);
                    break;
                case kKeySavePath:
                    p.Text(match->savePath, 2, "");
                    break;
                default:
                    break;
            }
        }
        else if (block == kHeaderPlayer && player)
        {
            switch (KeywordTable_Lookup(&kPlayerBlock, p.Token(0)))
            {
                case kKeyType:
                    player->entityType = EntityTypeOf(p.Token(2));
                    break;
                case kKeyTeam:
                    player->teamIndex = p.Int(2);
                    break;
                case kKeySubtypeIndex:
                    player->indexWithinType = p.Int(2);
                    break;
                default:
                    break;
            }
        }
        else if (block == kHeaderBall && ball)
        {
            switch (KeywordTable_Lookup(&kBallBlock, p.Token(0)))
            {
                case kKeyType:
                    ball->entityType = EntityTypeOf(p.Token(2));
                    break;
                case kKeySubtypeId:
                    ball->subtype = p.Int(2);
                    break;
                default:
                    break;
            }
        }
    }
}

namespace
{
constexpr unsigned FieldBit(int keyword)
{
    return 1u << keyword;
}
// With the keyword values 1, 5, 7 and 8 the mask is 0x1A2. A field added here also needs its word
// in Report's list, or a character lacking only that field would be reported with nothing named.
constexpr unsigned kNeededFields =
    FieldBit(kCharName) | FieldBit(kCharModel) | FieldBit(kCharSkeleton) | FieldBit(kCharAnimSet);

// What a team description lacks that the game needs: the TEAM block's NAME, and each character's
// NAME, MODEL, SKELETON and ANIMSET, whose defaults are placeholders nothing can load; and a record
// the file ends inside. Reported in one line per file; the defaults stay.
struct TeamGaps
{
    bool team = false, teamName = false;
    const char* openBlock = nullptr; // the block the file ended inside
    int characters = 0;              // CHARACTER blocks so far
    unsigned have = 0;               // the current character's fields, bit per keyword
    int firstShort = 0;              // the first character that lacks a field (1-based)
    unsigned firstHave = 0;
    int shortCount = 0;

    // Judges the character just finished by the bits set since its header. The first short one is
    // remembered in detail and later ones are only counted: with characters 2, 3 and 5 short, the
    // report names character 2 and mentions 2 more.
    void EndCharacter()
    {
        if ((have & kNeededFields) == kNeededFields)
            return;
        if (shortCount++ == 0)
        {
            firstShort = characters;
            firstHave = have;
        }
    }

    void Report(std::int32_t teamIndex) const
    {
        std::string what;
        const auto add = [&](const std::string& part) { what += (what.empty() ? "" : "; ") + part; };
        if (openBlock)
            add(std::string("the file ends inside a ") + openBlock + " block");
        if (!team)
            add("no TEAM block");
        else if (!teamName)
            add("the TEAM block has no NAME");
        if (shortCount > 0)
        {
            std::string fields;
            const std::pair<int, const char*> kFields[] = {{kCharName, "NAME"},
                                                           {kCharModel, "MODEL"},
                                                           {kCharSkeleton, "SKELETON"},
                                                           {kCharAnimSet, "ANIMSET"}};
            for (const auto& [keyword, word] : kFields)
                if (!(firstHave & FieldBit(keyword)))
                    fields += (fields.empty() ? "" : ", ") + std::string(word);
            std::string part = "character " + std::to_string(firstShort) + " has no " + fields;
            if (shortCount > 1)
                part += " (and " + std::to_string(shortCount - 1) + " more characters lack fields)";
            add(part);
        }
        if (!what.empty())
            PRINT_print(PRINT_ALERT,
                        "DescriptionFiles::ParseTeamDesc WARNING teamdescription.txt of team %d: %s; "
                        "the defaults are kept\n",
                        teamIndex + 1, what.c_str());
    }
};
} // namespace

// Reads one team's file: the TEAM block into team, each CHARACTER into a player description of the
// shared table. The team's earlier players are removed first, so reading again does not add to
// them. The TEAM block must precede the characters, since each copies the team type when its
// header is read. Gaps in the file do not hold back the event at the end.
void DescriptionFiles::ParseTeamDesc(TeamRecord* team, std::int32_t teamIndex, const void* data,
                                     std::uint32_t size)
{
    CEntityDescTable& table = GetEntityDescTable();
    table.RemoveTeamPlayers(teamIndex);
    team->teamType = kTeamTypeNone;
    team->flag = 1;

    Parse p("ParseTeamDesc", data, size);
    enum
    {
        kOutside,
        kInTeam,
        kInCharacter,
        kIgnoredBlock,
    } block = kOutside;
    CPlayerDesc* player = nullptr;
    TeamGaps gaps;
    while (ScriptReader_NextLine(&p.reader))
    {
        if (p.Count() == 0)
            continue;
        if (block == kOutside)
        {
            const char* header = p.Header();
            if (!header)
                continue;
            if (std::strcmp(header, "TEAM") == 0)
            {
                block = kInTeam;
                gaps.team = true;
            }
            else if (std::strcmp(header, "CHARACTER") == 0 && p.Is(2, "TYPE") && p.Is(3, "="))
            {
                // Counted before a description is sought, so the number in the report still
                // matches the order of these headers in the file when an earlier character was
                // ignored.
                ++gaps.characters;
                gaps.have = 0;
                player = table.AddPlayerDesc(EntityTypeOf(p.Token(4)));
                if (player)
                {
                    player->teamIndex = teamIndex;
                    player->teamType = team->teamType;
                    block = kInCharacter;
                }
                else
                {
                    p.Warn(kFaultNoDescription, "no player description free: the character is ignored");
                    // Still tracked as a block, so that the character's lines are passed over and
                    // its "}" is matched.
                    block = kIgnoredBlock;
                }
            }
            continue;
        }
        if (p.Is(0, "}"))
        {
            if (block == kInCharacter)
                gaps.EndCharacter();
            block = kOutside;
            player = nullptr;
            continue;
        }
        if (block == kInTeam)
        {
            switch (KeywordTable_Lookup(&kTeamBlock, p.Token(0)))
            {
                case kTeamName:
                {
                    gaps.teamName = true;
                    p.Text(team->name, 2, "NULL");
                    // Looks up the stored text, after any cut, so the field must be long enough
                    // for the longest known name. JAPAN finds 7 and gives type 6; an unknown name
                    // gives 0, the type of AUSTRALIA.
                    const std::int32_t v = KeywordTable_Lookup(&kTeamNameTable, team->name);
                    team->teamType = v > 0 ? v - 1 : 0;
                    break;
                }
                case kTeamColour:
                    team->colour = Colour(p);
                    break;
                case kTeamUber:
                    p.Text(team->uberName, 2, "NULL");
                    break;
                case kTeamCostRamball:
                    // The four costs are divided by 100 on reading: 25 in the file becomes 0.25.
                    team->ramballCost = p.Float(2) * 0.01f;
                    break;
                case kTeamCostDodge:
                    team->dodgeCost = p.Float(2) * 0.01f;
                    break;
                case kTeamCostTackle:
                    team->tackleCost = p.Float(2) * 0.01f;
                    break;
                case kTeamCostUber:
                    team->uberCost = p.Float(2) * 0.01f;
                    break;
                default:
                    break;
            }
        }
        else if (block == kInCharacter && player)
        {
            const std::int32_t keyword = KeywordTable_Lookup(&kCharacterBlock, p.Token(0));
            // An unknown word gives 0 and sets no bit. The upper bound keeps the shift in FieldBit
            // within 32 bits, beyond which it would be undefined.
            if (keyword > 0 && keyword < 32)
                gaps.have |= FieldBit(keyword);
            switch (keyword)
            {
                case kCharName:
                    p.Text(player->name, 2, "NULL");
                    break;
                case kCharTeamTypeId:
                    player->number = p.Int(2);
                    break;
                case kCharAudioTypeId:
                    player->audioType = p.Int(2);
                    break;
                case kCharGender:
                    // Unlike an entity type, an unknown word here changes nothing, and the value
                    // already in the description stays. EMALE reads 2 and is stored as 1.
                    if (const std::int32_t v = KeywordTable_Lookup(&kGenders, p.Token(2)))
                        player->gender = v - 1;
                    break;
                case kCharModel:
                    p.Text(player->model, 2, "NULL");
                    break;
                case kCharCaptain:
                    player->captain = ScriptReader_ArgBool(&p.reader) ? 1 : 0;
                    break;
                case kCharSkeleton:
                    p.Text(player->skeleton, 2, "NULL");
                    break;
                case kCharAnimSet:
                    p.Text(player->animSet, 2, "NULL");
                    break;
                case kCharUseAnimBank:
                    player->useAnimBank = ScriptReader_ArgBool(&p.reader) ? 1 : 0;
                    break;
                case kCharHair:
                    if (const std::int32_t v = KeywordTable_Lookup(&kHairs, p.Token(2)))
                        player->hair = v - 1;
                    break;
                default:
                    break;
            }
        }
    }

    // A character cut off by the end of the file never met its "}", so it is judged here.
    if (block == kInCharacter)
        gaps.EndCharacter();
    if (block != kOutside)
        gaps.openBlock = block == kInTeam ? "TEAM" : "CHARACTER";
    gaps.Report(teamIndex);

    // Raised after the last line, so the team record and its descriptions are filled by then. The
    // name sent is the table's text for the type, not the file's own, and is null when the type
    // lies outside the table.
    TeamDescriptionEvent e;
    e.teamIndex = teamIndex;
    e.teamType = team->teamType;
    e.teamName = TeamType_Name(team->teamType);
    Router::Raise(e);
}

// Reads the formotion file into db: motions with their waypoints, and for a formation type a list
// of motion names. Each header picks the record or table that the following lines fill. Motions,
// waypoints and names past their limits are dropped with a warning, while the rest of the file is
// still read.
void DescriptionFiles::ParseFormotions(FormationDB* db, const void* data, std::uint32_t size)
{
    db->Reset();
    Parse p("ParseFormotions", data, size);
    enum
    {
        kOutside,
        kMotion,
        kIgnoredMotion,
        kTransfer,
    } block = kOutside;
    FormotionRecord* motion = nullptr;
    FormotionKeyLink* lastLink = nullptr;
    NamedSlotTable* names = nullptr;
    while (ScriptReader_NextLine(&p.reader))
    {
        if (p.Count() == 0)
            continue;
        if (block == kOutside)
        {
            const char* header = p.Header();
            if (!header)
                continue;
            if (std::strcmp(header, "VERSION") == 0)
                db->Version = p.Int(3);
            else if (std::strcmp(header, "FORMOTION") == 0)
            {
                if (db->RecordCount < kFormotionRecords)
                {
                    motion = &db->Records[db->RecordCount++];
                    // A new motion starts its own list; with the old link kept, its first waypoint
                    // would be hung on the motion before it.
                    lastLink = nullptr;
                    block = kMotion;
                }
                else
                {
                    p.Warn(kFaultTooManyFormotions, "more than 200 formotions: the rest are ignored");
                    block = kIgnoredMotion;
                }
            }
            else if (std::strcmp(header, "TRANSFERLIST") == 0)
            {
                const std::int32_t type = FormationType_FromName(p.Token(3));
                // For a type outside the range no block opens, and the list's lines are then
                // passed over because they are not headers.
                if (type >= 0 && type < kFormationTypes)
                {
                    names = &db->Tables[type];
                    block = kTransfer;
                }
            }
            continue;
        }
        if (p.Is(0, "}"))
        {
            block = kOutside;
            continue;
        }
        if (block == kMotion)
        {
            if (p.Is(0, "<") && p.Is(1, "WAYPOINT"))
            {
                ReadWaypoint(p, db, motion, lastLink);
                continue;
            }
            ReadFormotionField(p, db->Version, motion);
        }
        else if (block == kTransfer && p.Is(0, "FORMOTIONS"))
        {
            ReadTransferNames(p, names);
        }
    }
    // Comes after the last line, when the motions and names are all stored, so a transfer list may
    // stand ahead of the motions it names.
    db->BindAll();
}

// Fills the height maps from numbers parted by spaces, tabs, commas or line ends. Values go into
// the three-dimensional array in storage order, the last index running fastest. Reading stops at
// the end of the text or when the array is full; a shorter text leaves the remaining values as
// they were, and null data leaves them all.
void DescriptionFiles::ParseHeightMap(const void* data, std::uint32_t size)
{
    const char* text = static_cast<const char*>(data);
    if (!text)
        size = 0;
    float* out = &g_HeightMaps[0][0][0];
    int stored = 0;
    bool warned = false;
    std::uint32_t i = 0;
    auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n'; };
    while (i < size && stored < kHeightMapValues)
    {
        // A run of separators counts as one, so "1,,2" gives two values with no empty one between
        // them.
        while (i < size && separator(text[i]))
            ++i;
        // Without this a text ending in a line break would go on to parse an empty piece and store
        // one value too many.
        if (i == size)
            break;
        // One piece, copied bounded and NUL-terminated for the float reader.
        char piece[64];
        std::uint32_t n = 0;
        while (i < size && !separator(text[i]))
        {
            // Characters past the 63rd are dropped but still stepped over, so an overlong piece
            // gives one value rather than two.
            if (n < sizeof piece - 1)
                piece[n++] = text[i];
            ++i;
        }
        piece[n] = 0;
        float v = Script_ParseFloat(piece);
        if (!std::isfinite(v))
        {
            if (!warned)
                PRINT_print(PRINT_ALERT,
                            "DescriptionFiles::ParseHeightMap WARNING a number that is not finite reads 0\n");
            warned = true;
            v = 0.0f;
        }
        out[stored++] = v;
    }
}
