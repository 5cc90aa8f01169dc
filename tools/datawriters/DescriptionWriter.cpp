/*
 * Builds the text of the match, team and formotion descriptions and of the height map, and refuses
 * input that its checks find unfit. The three script writers share Builder: they add tokens line
 * by line, and each new line first checks and appends the one before it. The first failure's
 * reason is kept and building goes on to the end, where Done either hands over the whole text or
 * reports the failure and leaves the caller's string untouched. WriteHeightMap formats its values
 * directly and follows the same rule, while DescriptionRawText checks nothing.
 */
#include "DescriptionWriter.h"
#include "Host/AsciiText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace
{

const char* const kEntityTypes[] = {"EKEEPER", "ECHASER",  "EBEATER",  "ESEEKER", "EREFEREE",
                                    "ELOBBET", "ERAMBALL", "EGLINTET", "EBAT"};
const char* const kTeamNames[] = {"AUSTRALIA", "FRANCE", "ENGLAND",  "GERMANY",    "ARDENFELL",
                                  "BROOKHOLT", "JAPAN",  "NORDIC",   "CORRIEMOOR", "DUNMARSH",
                                  "USA",       "SPAIN",  "BULGARIA", "OSRICTAL"};
const char* const kMatchTypes[] = {"SKYVOLLEY", "CHALLENGE"};
const char* const kFormationTypes[] = {"FREE",   "FTD", "FTA", "ATA", "ATD", "DTD", "DTA", "AP", "DP",
                                       "AI_DEF", "GKA", "GKD", "BI",  "BA",  "BD",  "BLI", "BLA"};
const char* const kGenders[] = {"EMALE", "EFEMALE"};
const char* const kHairs[] = {"EBALDTOVERYSHORT", "ESHORTTOMOP", "EMOPTOPONYTAIL"};

constexpr std::size_t kMaxTokens = 32;
constexpr std::size_t kTokenTextBytes = 256;

// Only the caller's word is raised to upper case, so "eMale" finds EMALE and a table entry with a
// small letter would never match. The writers still put the caller's own spelling in the file.
template <std::size_t N> bool InTable(const char* const (&table)[N], const std::string& word)
{
    const std::string u = AsciiUpper(word);
    return std::any_of(std::begin(table), std::end(table), [&](const char* w) { return u == w; });
}

// One file's lines, each a list of tokens, checked against what the script reader holds.
class Builder
{
public:
    explicit Builder(std::string* why) : m_why(why) {}

    bool Fail(const std::string& reason)
    {
        // Only the first reason is stored; m_ok then stays false for good, and a null m_why merely
        // drops the text.
        if (m_ok && m_why)
            *m_why = reason;
        m_ok = false;
        return false;
    }
    bool ok() const { return m_ok; }

    // Starts a line of the given tokens (punctuation and words, written as they are).
    Builder& Line(std::initializer_list<std::string> tokens)
    {
        // The line before is complete only now, so its limits are checked here; tokens chained
        // after this call join the new line.
        Flush();
        for (const std::string& t : tokens)
            Token(t);
        return *this;
    }
    Builder& Token(const std::string& t)
    {
        m_line.push_back(t);
        return *this;
    }
    // A text value: refused when it cannot be carried; quoted when it holds a separator.
    Builder& Text(const std::string& what, const std::string& text, std::size_t field)
    {
        // Fail does not stop the call: the token is still added, and Done later discards the whole
        // text.
        if (text.size() > field)
            Fail(what + " longer than " + std::to_string(field) + " characters: \"" + text + "\"");
        for (char c : text)
            if (c == '"' || c == '\r' || c == '\n' || c == '\0')
                Fail(what + " holds a quote, CR, LF or NUL");
        // An empty text becomes "" so that the line still has a value token; "Red Team" is quoted
        // for its blank, while "med_common" stays bare.
        const bool quote = text.empty() || text.find_first_of(" \t,<>={}") != std::string::npos;
        m_line.push_back(quote ? "\"" + text + "\"" : text);
        m_textBytes.push_back(text.size());
        return *this;
    }
    Builder& Int(int v) { return Token(std::to_string(v)); }
    Builder& Float(const std::string& what, float v)
    {
        if (!std::isfinite(v))
        {
            Fail(what + " is not finite");
            return Token("0");
        }
        char buffer[32];
        // to_chars ignores the locale, so the decimal mark stays a point, as in 0.1 for 0.1f; the
        // shortest form of any float fits in 32 bytes, so the result needs no error check.
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        return Token(std::string(buffer, r.ptr));
    }

    std::string Finish()
    {
        // The last line has no Line call after it, so without this flush it would be neither
        // checked nor written.
        Flush();
        return m_text;
    }

private:
    void Flush()
    {
        if (m_line.empty())
            return;
        std::size_t bytes = 0;
        std::size_t quoted = 0;
        for (const std::string& t : m_line)
        {
            const bool isQuoted = t.size() >= 2 && t.front() == '"';
            bytes += (isQuoted ? m_textBytes[quoted++] : t.size()) + 1;
        }
        // Each token costs its text plus one byte: TIMESTEPS = 24 is 3 tokens and 10 + 2 + 3 = 15
        // bytes.
        if (m_line.size() > kMaxTokens || bytes > kTokenTextBytes)
            Fail("a line of " + std::to_string(m_line.size()) + " tokens and " + std::to_string(bytes) +
                 " bytes does not fit the reader");
        for (std::size_t i = 0; i < m_line.size(); ++i)
            m_text += (i ? " " : "") + m_line[i];
        m_text += "\r\n";
        m_line.clear();
        m_textBytes.clear();
    }

    std::string* m_why;
    bool m_ok = true;
    std::vector<std::string> m_line;
    std::vector<std::size_t> m_textBytes; // unquoted sizes of the line's quoted tokens
    std::string m_text;
};

bool Done(Builder& b, std::string* out)
{
    // Finish must run before ok is read, since flushing the last line can still fail; a null out
    // makes the call a pure check.
    const std::string text = b.Finish();
    if (!b.ok())
        return false;
    if (out)
        *out = text;
    return true;
}

} // namespace

bool WriteMatchDesc(const MatchDescText& desc, std::string* out, std::string* why)
{
    Builder b(why);
    if (!InTable(kMatchTypes, desc.matchType))
        b.Fail("match type \"" + desc.matchType + "\" is not SKYVOLLEY or CHALLENGE");
    if (desc.players.size() > 15)
        b.Fail("more than 15 players");
    if (desc.balls.size() > 4)
        b.Fail("more than 4 balls");
    b.Line({"<", "MATCH_DESCRIPTION", ">"});
    b.Line({"{"});
    b.Line({"NAME", "="}).Text("match name", desc.name, 79);
    b.Line({"MATCHTYPE", "=", desc.matchType});
    b.Line({"MATCHSUBTYPE", "="}).Int(desc.matchSubtype);
    if (!desc.savePath.empty())
        b.Line({"SAVEPATH", "="}).Text("save path", desc.savePath, 79);
    b.Line({"}"});
    for (const MatchDescPlayer& p : desc.players)
    {
        // The type is written as a bare token that does not pass through Text, so this table check
        // is what keeps blanks and quotes out of it.
        if (!InTable(kEntityTypes, p.type))
            b.Fail("entity type \"" + p.type + "\" is not in the table");
        b.Line({"<", "PLAYER", ">"});
        b.Line({"{"});
        b.Line({"TYPE", "=", p.type});
        b.Line({"TEAM", "="}).Int(p.team);
        b.Line({"SUBTYPEINDEX", "="}).Int(p.subtypeIndex);
        b.Line({"}"});
    }
    for (const MatchDescBall& ball : desc.balls)
    {
        if (!InTable(kEntityTypes, ball.type))
            b.Fail("entity type \"" + ball.type + "\" is not in the table");
        b.Line({"<", "BALL", ">"});
        b.Line({"{"});
        b.Line({"TYPE", "=", ball.type});
        b.Line({"SUBTYPEID", "="}).Int(ball.subtype);
        b.Line({"}"});
    }
    return Done(b, out);
}

bool WriteTeamDesc(const TeamDescText& desc, std::string* out, std::string* why)
{
    Builder b(why);
    if (!InTable(kTeamNames, desc.name))
        b.Fail("team name \"" + desc.name + "\" is not in the team-name table");
    if (desc.characters.size() > 15)
        b.Fail("more than 15 characters");
    b.Line({"<", "TEAM", ">"});
    b.Line({"{"});
    b.Line({"NAME", "="}).Text("team name", desc.name, 79);
    // The three components are separate tokens on one line, such as COLOUR = 1 0.5 0; their range
    // is not checked.
    b.Line({"COLOUR", "="})
        .Float("colour", desc.colour[0])
        .Float("colour", desc.colour[1])
        .Float("colour", desc.colour[2]);
    if (!desc.uber.empty())
        b.Line({"UBER", "="}).Text("uber name", desc.uber, 15);
    b.Line({"GLINTET_COST_DODGE", "="}).Float("dodge cost", desc.dodgeCost);
    b.Line({"GLINTET_COST_RAMBALL", "="}).Float("ramball cost", desc.ramballCost);
    b.Line({"GLINTET_COST_TACKLE", "="}).Float("tackle cost", desc.tackleCost);
    b.Line({"GLINTET_COST_UBER", "="}).Float("uber cost", desc.uberCost);
    b.Line({"}"});
    for (const TeamCharacter& c : desc.characters)
    {
        if (!InTable(kEntityTypes, c.type))
            b.Fail("entity type \"" + c.type + "\" is not in the table");
        if (!InTable(kGenders, c.gender))
            b.Fail("gender \"" + c.gender + "\" is not eMale or eFemale");
        if (!InTable(kHairs, c.hair))
            b.Fail("hair \"" + c.hair + "\" is not in the table");
        b.Line({"<", "CHARACTER", "TYPE", "=", c.type, ">"});
        b.Line({"{"});
        b.Line({"NAME", "="}).Text("character name", c.name, 49);
        b.Line({"TEAMTYPEID", "="}).Int(c.teamTypeId);
        b.Line({"AUDIOTYPEID", "="}).Int(c.audioTypeId);
        b.Line({"GENDER", "=", c.gender});
        b.Line({"MODEL", "="}).Text("model", c.model, 49);
        b.Line({"CAPTAIN", "="}).Int(c.captain);
        b.Line({"SKELETON", "="}).Text("skeleton", c.skeleton, 49);
        b.Line({"ANIMSET", "="}).Text("animation set", c.animSet, 49);
        b.Line({"USEANIMBANK", "="}).Int(c.useAnimBank);
        b.Line({"HAIR", "=", c.hair});
        b.Line({"}"});
    }
    return Done(b, out);
}

bool WriteFormotionDb(const FormotionDbText& db, std::string* out, std::string* why)
{
    Builder b(why);
    if (db.motions.size() > 200)
        b.Fail("more than 200 formotions");
    // The waypoint limit is for the whole database: 20 motions of 11 waypoints make 220 and are
    // refused, though each motion is small.
    std::size_t waypoints = 0;
    for (const FormotionMotion& m : db.motions)
        waypoints += m.waypoints.size();
    if (waypoints > 200)
        b.Fail("more than 200 waypoints");
    if (db.version >= 0)
        b.Line({"<", "VERSION", "="}).Int(db.version).Token(">");
    for (const FormotionMotion& m : db.motions)
    {
        b.Line({"<", "FORMOTION", ">"});
        b.Line({"{"});
        b.Line({"NAME", "="}).Text("formotion name", m.name, 15);
        if (!m.partner.empty())
            b.Line({"PPARTNER", "="}).Text("partner name", m.partner, 15);
        b.Line({"FLAGS", "="}).Int(m.flags);
        b.Line({"TIMESTEPS", "="}).Int(m.timeSteps);
        b.Line({"DEFEND", "="}).Int(m.defend);
        b.Line({"LPAIR", "="}).Int(m.pair);
        for (const FormotionWaypoint& w : m.waypoints)
        {
            // A whole waypoint is one line: 20 tokens up to the semicolon after VEL, 9 for HEADING
            // and FLAGS, 2 to close. That makes 31 of the 32 allowed, so two more tokens would
            // have every waypoint with a heading refused.
            b.Line({"<", "WAYPOINT", "=", "{", "TIME", "="}).Float("waypoint time", w.time).Token(";");
            b.Token("POS").Token("=");
            for (float v : w.pos)
                b.Float("waypoint position", v);
            b.Token(";").Token("VEL").Token("=");
            for (float v : w.vel)
                b.Float("waypoint velocity", v);
            b.Token(";");
            // Without a heading FLAGS is left out too, so w.flags is not written and the line has
            // 22 tokens.
            if (w.hasHeading)
            {
                b.Token("HEADING").Token("=");
                for (float v : w.heading)
                    b.Float("waypoint heading", v);
                b.Token(";").Token("FLAGS").Token("=").Int(w.flags);
            }
            b.Token("}").Token(">");
        }
        b.Line({"}"});
    }
    for (const FormotionTransfer& t : db.transfers)
    {
        if (!InTable(kFormationTypes, t.type))
            b.Fail("formation type \"" + t.type + "\" is not in the table");
        // Sixteen names pass here but can still exceed the line's bytes: with 15 characters each
        // they take 256, and FORMOTIONS, = and NULL add 18, so Flush refuses the 274.
        if (t.names.size() > 16)
            b.Fail("more than 16 names in the transfer list of " + t.type);
        b.Line({"<", "TRANSFERLIST", "=", t.type, ">"});
        b.Line({"{"});
        b.Line({"STATE", "=", t.type});
        b.Line({"FORMOTIONS", "="});
        for (const std::string& n : t.names)
            b.Text("transfer name", n, 15);
        // NULL ends the list, so an empty list is written as FORMOTIONS = NULL.
        b.Token("NULL");
        b.Line({"}"});
    }
    return Done(b, out);
}

bool WriteHeightMap(const HeightMapText& map, std::string* out, std::string* why)
{
    // The text is gathered locally, so a bad value part way through leaves out unchanged; an empty
    // map gives empty text and succeeds.
    std::string text;
    for (std::size_t i = 0; i < map.values.size(); ++i)
    {
        const float v = map.values[i];
        if (!std::isfinite(v))
        {
            if (why)
                *why = "height value " + std::to_string(i) + " is not finite";
            return false;
        }
        char buffer[32];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        text.append(buffer, r.ptr);
        // A line ends after each tenth value and after the last, so 12 values make lines of 10 and
        // 2 with no trailing comma.
        text += (i % 10 == 9 || i + 1 == map.values.size()) ? "\r\n" : ",";
    }
    if (out)
        *out = text;
    return true;
}

std::string DescriptionRawText(const std::vector<std::string>& lines)
{
    // Bypasses Builder, so quotes, over-long lines and unknown words go through.
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}
