/*
 * Reads a line-based flow graph text into a FlowGraphDesc and writes such a description as
 * little-endian binary tables. FlowGraphParse splits each line with Tokenise and gives it to
 * FlowText, which appends records and queues their references; ResolveAll turns these into table
 * indices after the last line, so a text may name nodes and groups defined further down. The
 * FlowWriterAdd functions build the same description in code, with indices given by the caller.
 * Either way an exit belongs to the node added last, so order matters. FlowGraphWrite puts the
 * tables out in a fixed order.
 */
#include "Host/AsciiText.h"
#include "datawriters/FlowGraphWriter.h"

#include "Common/NameHash.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace
{

// The id of a name is the CRC-32 of its bytes; an empty name gets 0 without a hash, which is also
// what unset node strings end up with.
std::uint32_t Key(const std::string& s)
{
    return s.empty() ? 0 : Crc32(s.data(), static_cast<std::uint32_t>(s.size()), 0);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Lowest byte first whatever the host's byte order: 0x102 becomes 02 01 00 00.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Token
{
    // The text comes without its quotes or '#', so the two flags are the only way to tell a quoted
    // name or an index from a plain word.
    std::string text;
    bool quoted = false;
    bool index = false; // #N
};

// Splits a line into tokens; '#' before a digit starts an index, anywhere else a comment.
bool Tokenise(const std::string& line, std::vector<Token>& out, std::string& error)
{
    std::size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        Token t;
        if (c == '"')
        {
            // Blanks and '#' are ordinary characters between quotes; there is no escape, so a name
            // cannot hold a quote itself.
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
            {
                error = "unterminated quoted name";
                return false;
            }
            t.text = line.substr(i + 1, end - i - 1);
            t.quoted = true;
            i = end + 1;
        }
        else if (c == '#')
        {
            // The cast matters: isdigit is undefined for a negative char, which a byte above 127
            // can be.
            if (i + 1 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i + 1])))
                break;
            std::size_t end = i + 1;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
                ++end;
            // The whole run up to white space is taken, so #12ab becomes one index token here and
            // fails only when Resolve reads it as a number.
            t.text = line.substr(i + 1, end - i - 1);
            t.index = true;
            i = end;
        }
        else
        {
            // A bare word ends at white space or a quote, so a '#' inside it does not start a
            // comment: a#1 is one word.
            std::size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
                   line[end] != '"')
                ++end;
            t.text = line.substr(i, end - i);
            i = end;
        }
        out.push_back(t);
    }
    return true;
}

// Decimal or 0x hex, optionally negative (stored as its 32-bit pattern).
bool Number(const std::string& s, std::uint32_t& value)
{
    if (s.empty())
        return false;
    std::size_t at = 0;
    const bool negative = s[0] == '-';
    if (negative)
        at = 1;
    int base = 10;
    // The prefix counts only with something after it; a lone 0x is read as decimal and refused at
    // the x.
    if (s.size() > at + 2 && s[at] == '0' && (s[at + 1] == 'x' || s[at + 1] == 'X'))
    {
        base = 16;
        at += 2;
    }
    if (at >= s.size())
        return false;
    std::uint64_t v = 0;
    for (; at < s.size(); ++at)
    {
        const char c = AsciiLower(s[at]);
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0)
            return false;
        // Testing the range after every digit keeps v within 32 bits before the next
        // multiplication, so 64 bits cannot overflow however long the text is. In hex, 1F gives 1
        // * 16 + 15 = 31.
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    // The negation wraps and the cast keeps the low 32 bits, so -1 is stored as 0xFFFFFFFF.
    value = static_cast<std::uint32_t>(negative ? 0u - v : v);
    return true;
}

// A reference to a record by name or #index, resolved once every record is known.
struct Ref
{
    Token token;
    int line = 0;
};

// A reference waiting for its record, and the field it fills.
struct Pending
{
    enum Kind
    {
        GroupEntry,
        ExitNode,
        ExitGroup,
        Entry
    } kind;
    // Index into groups, exits or entries, as kind says; an index stays valid while those vectors
    // grow, where a pointer would not.
    std::size_t record;
    Ref ref;
};

// The statements of a flow graph text, one line at a time; references are resolved at the end.
class FlowText
{
public:
    FlowText(FlowGraphDesc& out, std::string& error) : m_out(out), m_error(error) {}

    bool seenFlo = false;
    // Stays false when the text has no entry statement, which makes FlowGraphParse list every
    // group as an entry.
    bool anyEntry = false;

    // One tokenised statement of line lineNo.
    bool Statement(const std::vector<Token>& t, int lineNo)
    {
        // Points at the caller's tokens and is good only during this call, so references copy the
        // token they keep. The list must not be empty, as t[0] is read at once.
        m_t = &t;
        m_line = lineNo;
        const std::string& word = t[0].text;
        if (t[0].quoted || t[0].index)
            return Fail("a statement begins with a keyword");
        if (!seenFlo && word != "flo")
            return Fail("the first statement must be \"flo\"");
        if (word == "flo")
            return Flo();
        if (word == "group")
            return Group();
        if (word == "node")
            return Node();
        if (word == "exit")
            return Exit();
        if (word == "entry")
            return Entry();
        return Fail("unknown statement \"" + word + "\"");
    }

    // Fills every reference, naming the line of the first that does not resolve.
    bool ResolveAll(int& errorLine)
    {
        // References were queued in text order, so the first failure is also the earliest line
        // with a bad one.
        for (const Pending& p : m_pending)
        {
            errorLine = p.ref.line;
            bool ok = true;
            switch (p.kind)
            {
                case Pending::GroupEntry:
                    ok = Resolve(p.ref, false, m_out.groups[p.record].entryNode);
                    break;
                case Pending::ExitNode:
                    ok = Resolve(p.ref, false, m_out.exits[p.record].target);
                    break;
                case Pending::ExitGroup:
                    ok = Resolve(p.ref, true, m_out.exits[p.record].target);
                    break;
                case Pending::Entry:
                    ok = Resolve(p.ref, true, m_out.entries[p.record]);
                    break;
            }
            if (!ok)
                return false;
        }
        return true;
    }

private:
    const Token& T(std::size_t i) const { return (*m_t)[i]; }
    std::size_t Count() const { return m_t->size(); }

    bool Fail(const std::string& text)
    {
        m_error = text;
        return false;
    }

    // Callers pass an i of at least 1, because the message quotes the token before the gap.
    bool Need(std::size_t i, const char* what)
    {
        if (i < Count())
            return true;
        return Fail(std::string("missing ") + what + " after \"" + T(i - 1).text + "\"");
    }

    bool NumberAt(std::size_t i, std::uint32_t& v)
    {
        if (!Need(i, "a number"))
            return false;
        if (!Number(T(i).text, v))
            return Fail("\"" + T(i).text + "\" is not a number");
        return true;
    }

    bool Flo()
    {
        if (seenFlo)
            return Fail("a second \"flo\" statement");
        seenFlo = true;
        for (std::size_t i = 1; i < Count(); ++i)
        {
            if (T(i).text == "version")
            {
                // The step to the value happens inside the argument, so the loop then goes on with
                // the word after the number.
                if (!NumberAt(++i, m_out.version))
                    return false;
            }
            else if (T(i).text == "nostrings")
                m_out.hasStrings = 0;
            else
                return Fail("unknown word \"" + T(i).text + "\" in \"flo\"");
        }
        return true;
    }

    bool Group()
    {
        if (!Need(1, "a group name"))
            return false;
        FlowWriterGroup g;
        g.name = T(1).text;
        // The hash is only the default; an "id" word later in the statement replaces it.
        g.id = Key(g.name);
        bool entry = false;
        for (std::size_t i = 2; i < Count(); ++i)
        {
            if (T(i).text == "id")
            {
                if (!NumberAt(++i, g.id))
                    return false;
            }
            else if (T(i).text == "type")
            {
                if (!NumberAt(++i, g.type))
                    return false;
            }
            else if (T(i).text == "entry")
            {
                if (!Need(++i, "a node"))
                    return false;
                // The group is pushed only at the end of the statement, so the present size is the
                // index it will get.
                m_pending.push_back({Pending::GroupEntry, m_out.groups.size(), {T(i), m_line}});
                entry = true;
            }
            else
                return Fail("unknown word \"" + T(i).text + "\" in \"group\"");
        }
        if (!entry)
            return Fail("group \"" + g.name + "\" has no entry node");
        m_out.groups.push_back(g);
        return true;
    }

    bool Node()
    {
        if (!Need(1, "a node name"))
            return false;
        FlowWriterNode n;
        n.strings[0] = T(1).text;
        n.id = Key(n.strings[0]);
        for (std::size_t i = 2; i < Count(); ++i)
        {
            if (T(i).text == "id")
            {
                if (!NumberAt(++i, n.id))
                    return false;
            }
            else if (T(i).text == "strings")
            {
                // With "strings" as token 2, the statement needs tokens 3 to 5, that is at least
                // six in all.
                if (i + 3 >= Count())
                    return Fail("\"strings\" needs three strings");
                for (int k = 1; k <= 3; ++k)
                    n.strings[k] = T(++i).text;
            }
            else
                return Fail("unknown word \"" + T(i).text + "\" in \"node\"");
        }
        // Hashed after the loop so that the strings are final; strings[0] is the node's name,
        // hence the shift by one.
        for (int k = 0; k < 3; ++k)
            n.stringIds[k] = Key(n.strings[k + 1]);
        // Copied after the loop as well, so an explicit "id" reaches both fields.
        n.objectId = n.id;
        // A node's exits are one run in the exit table: if A has two exits and B follows, A has
        // firstExit 0 and exitCount 2, and B starts at 2.
        n.firstExit = static_cast<std::uint32_t>(m_out.exits.size());
        m_out.nodes.push_back(n);
        return true;
    }

    bool Exit()
    {
        if (m_out.nodes.empty())
            return Fail("an exit before any node");
        // "group" is a keyword only when unquoted and followed by another token; exit group alone,
        // or with the word in quotes, leads to a node of that name.
        const bool group = Count() >= 3 && T(1).text == "group" && !T(1).quoted;
        const std::size_t at = group ? 2 : 1;
        if (!Need(at, group ? "a group" : "a node"))
            return false;
        if (Count() > at + 1)
            return Fail("unexpected \"" + T(at + 1).text + "\" after the exit");
        m_pending.push_back(
            {group ? Pending::ExitGroup : Pending::ExitNode, m_out.exits.size(), {T(at), m_line}});
        // The target stays 0 until ResolveAll fills it; the flag of 1 tells that it indexes groups
        // instead of nodes.
        m_out.exits.push_back({0, group ? 1u : 0u});
        ++m_out.nodes.back().exitCount;
        return true;
    }

    bool Entry()
    {
        if (!Need(1, "a group"))
            return false;
        m_pending.push_back({Pending::Entry, m_out.entries.size(), {T(1), m_line}});
        m_out.entries.push_back(0);
        anyEntry = true;
        return true;
    }

    bool Resolve(const Ref& ref, bool group, std::uint32_t& v)
    {
        if (ref.token.index)
        {
            // An explicit index is stored as given, without a comparison with the table's size.
            if (!Number(ref.token.text, v))
                return Fail("\"#" + ref.token.text + "\" is not an index");
            return true;
        }
        if (group)
        {
            // The first record of that name wins when names repeat. A bare number is a name too,
            // so exit 3 looks for a node called "3".
            for (std::size_t i = 0; i < m_out.groups.size(); ++i)
                if (m_out.groups[i].name == ref.token.text)
                {
                    v = static_cast<std::uint32_t>(i);
                    return true;
                }
        }
        else
            for (std::size_t i = 0; i < m_out.nodes.size(); ++i)
                if (m_out.nodes[i].strings[0] == ref.token.text)
                {
                    v = static_cast<std::uint32_t>(i);
                    return true;
                }
        return Fail(std::string("no ") + (group ? "group" : "node") + " named \"" + ref.token.text + "\"");
    }

    FlowGraphDesc& m_out;
    std::string& m_error;
    std::vector<Pending> m_pending;
    const std::vector<Token>* m_t = nullptr;
    int m_line = 0;
};

} // namespace

bool FlowGraphParse(const std::string& text, FlowGraphDesc& out, int& errorLine, std::string& error)
{
    out = FlowGraphDesc{};
    FlowText parser(out, error);
    int lineNo = 0;
    std::size_t start = 0;
    while (start <= text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        errorLine = lineNo;
        std::vector<Token> t;
        if (!Tokenise(line, t, error))
            return false;
        // Blank and comment lines give no tokens and are skipped, though they still count for the
        // line number.
        if (!t.empty() && !parser.Statement(t, lineNo))
            return false;
        if (end == text.size())
            break;
    }
    if (!parser.seenFlo)
    {
        errorLine = lineNo ? lineNo : 1;
        error = "no \"flo\" statement";
        return false;
    }
    // Runs only after the last line, when every name is known; it sets errorLine for each
    // reference, so success has to reset it to 0 below.
    if (!parser.ResolveAll(errorLine))
        return false;
    if (!parser.anyEntry)
        for (std::size_t i = 0; i < out.groups.size(); ++i)
            out.entries.push_back(static_cast<std::uint32_t>(i));
    errorLine = 0;
    return true;
}

std::vector<std::uint8_t> FlowGraphWrite(const FlowGraphDesc& d)
{
    std::vector<std::uint8_t> out;
    if (d.magic)
        PutU32(out, *d.magic);
    else
        for (char c : {'F', 'L', 'O', 'W'})
            out.push_back(static_cast<std::uint8_t>(c));
    PutU32(out, d.version);
    PutU32(out, d.hasStrings);
    const std::size_t sizes[4] = {d.entries.size(), d.groups.size(), d.nodes.size(), d.exits.size()};
    // An override changes only the number in the header; the tables below are still written whole.
    for (int i = 0; i < 4; ++i)
        PutU32(out, d.counts[i] ? *d.counts[i] : static_cast<std::uint32_t>(sizes[i]));
    for (std::uint32_t e : d.entries)
        PutU32(out, e);
    for (const FlowWriterGroup& g : d.groups)
    {
        PutU32(out, g.id);
        PutU32(out, g.entryNode);
        PutU32(out, g.type);
    }
    for (const FlowWriterNode& n : d.nodes)
    {
        PutU32(out, n.id);
        for (std::uint32_t s : n.stringIds)
            PutU32(out, s);
        PutU32(out, n.objectId);
        PutU32(out, n.firstExit);
        PutU32(out, n.exitCount);
    }
    for (const FlowWriterExit& x : d.exits)
    {
        PutU32(out, x.target);
        PutU32(out, x.flags);
    }
    if (d.hasStrings)
    {
        // Numbers the strings across both loops, groups first: with two groups, the first node's
        // name is string 2. stringLengths is keyed by this number and replaces only the stored
        // length, not the bytes.
        std::size_t index = 0;
        auto put = [&](const std::string& s)
        {
            const auto length = d.stringLengths.find(index++);
            PutU32(out,
                   length != d.stringLengths.end() ? length->second : static_cast<std::uint32_t>(s.size()));
            for (char c : s)
                out.push_back(static_cast<std::uint8_t>(c));
        };
        for (const FlowWriterGroup& g : d.groups)
            put(g.name);
        for (const FlowWriterNode& n : d.nodes)
            for (const std::string& s : n.strings)
                put(s);
    }
    // The cut comes last so that it counts from the start of the finished file; a position at or
    // past the end changes nothing.
    if (d.cutAt && *d.cutAt < out.size())
        out.resize(*d.cutAt);
    return out;
}

void FlowWriterAddGroup(FlowGraphDesc& desc, const std::string& name, std::uint32_t entryNode)
{
    FlowWriterGroup g;
    g.name = name;
    g.id = Key(name);
    g.entryNode = entryNode;
    // The index is taken before the push, so it is the new group's own. Each group added here
    // becomes an entry as well, and entryNode may refer to a node added later.
    desc.entries.push_back(static_cast<std::uint32_t>(desc.groups.size()));
    desc.groups.push_back(g);
}

void FlowWriterAddNode(FlowGraphDesc& desc, const std::string& name)
{
    FlowWriterNode n;
    n.strings[0] = name;
    n.id = n.objectId = Key(name);
    // Add this node's exits before the next node, or they will be counted for that one.
    n.firstExit = static_cast<std::uint32_t>(desc.exits.size());
    desc.nodes.push_back(n);
}

void FlowWriterAddExit(FlowGraphDesc& desc, std::uint32_t target, bool group)
{
    desc.exits.push_back({target, group ? 1u : 0u});
    // With no node yet the exit is still stored but belongs to none, where the parser would refuse
    // it.
    if (!desc.nodes.empty())
        ++desc.nodes.back().exitCount;
}
