#include "datawriters/FlowGraphWriter.h"

#include "Common/NameHash.h"

#include <cctype>
#include <cstdlib>
#include <initializer_list>

namespace
{

std::uint32_t Key(const std::string& s)
{
    return s.empty() ? 0 : Crc32(s.data(), static_cast<std::uint32_t>(s.size()), 0);
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct Token
{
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
            if (i + 1 >= line.size() || !std::isdigit(static_cast<unsigned char>(line[i + 1])))
                break;
            std::size_t end = i + 1;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
                ++end;
            t.text = line.substr(i + 1, end - i - 1);
            t.index = true;
            i = end;
        }
        else
        {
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
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s[at])));
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0)
            return false;
        v = v * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
        if (v > 0xFFFFFFFFull)
            return false;
    }
    value = static_cast<std::uint32_t>(negative ? 0u - v : v);
    return true;
}

// A reference to a record by name or #index, resolved once every record is known.
struct Ref
{
    Token token;
    int line = 0;
};

} // namespace

bool FlowGraphParse(const std::string& text, FlowGraphDesc& out, int& errorLine, std::string& error)
{
    out = FlowGraphDesc{};
    bool seenFlo = false;
    bool anyEntry = false;
    struct Pending
    {
        enum Kind
        {
            GroupEntry,
            ExitNode,
            ExitGroup,
            Entry
        } kind;
        std::size_t record;
        Ref ref;
    };
    std::vector<Pending> pending;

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
        if (t.empty())
        {
            if (end == text.size())
                break;
            continue;
        }
        const std::string& word = t[0].text;
        if (t[0].quoted || t[0].index)
        {
            error = "a statement begins with a keyword";
            return false;
        }
        if (!seenFlo && word != "flo")
        {
            error = "the first statement must be \"flo\"";
            return false;
        }
        auto need = [&](std::size_t i, const char* what) -> bool
        {
            if (i < t.size())
                return true;
            error = std::string("missing ") + what + " after \"" + t[i - 1].text + "\"";
            return false;
        };
        auto number = [&](std::size_t i, std::uint32_t& v) -> bool
        {
            if (!need(i, "a number"))
                return false;
            if (!Number(t[i].text, v))
            {
                error = "\"" + t[i].text + "\" is not a number";
                return false;
            }
            return true;
        };
        if (word == "flo")
        {
            if (seenFlo)
            {
                error = "a second \"flo\" statement";
                return false;
            }
            seenFlo = true;
            for (std::size_t i = 1; i < t.size(); ++i)
            {
                if (t[i].text == "version")
                {
                    if (!number(++i, out.version))
                        return false;
                }
                else if (t[i].text == "nostrings")
                    out.hasStrings = 0;
                else
                {
                    error = "unknown word \"" + t[i].text + "\" in \"flo\"";
                    return false;
                }
            }
        }
        else if (word == "group")
        {
            if (!need(1, "a group name"))
                return false;
            FlowWriterGroup g;
            g.name = t[1].text;
            g.id = Key(g.name);
            bool entry = false;
            for (std::size_t i = 2; i < t.size(); ++i)
            {
                if (t[i].text == "id")
                {
                    if (!number(++i, g.id))
                        return false;
                }
                else if (t[i].text == "type")
                {
                    if (!number(++i, g.type))
                        return false;
                }
                else if (t[i].text == "entry")
                {
                    if (!need(++i, "a node"))
                        return false;
                    pending.push_back({Pending::GroupEntry, out.groups.size(), {t[i], lineNo}});
                    entry = true;
                }
                else
                {
                    error = "unknown word \"" + t[i].text + "\" in \"group\"";
                    return false;
                }
            }
            if (!entry)
            {
                error = "group \"" + g.name + "\" has no entry node";
                return false;
            }
            out.groups.push_back(g);
        }
        else if (word == "node")
        {
            if (!need(1, "a node name"))
                return false;
            FlowWriterNode n;
            n.strings[0] = t[1].text;
            n.id = Key(n.strings[0]);
            for (std::size_t i = 2; i < t.size(); ++i)
            {
                if (t[i].text == "id")
                {
                    if (!number(++i, n.id))
                        return false;
                }
                else if (t[i].text == "strings")
                {
                    if (i + 3 >= t.size())
                    {
                        error = "\"strings\" needs three strings";
                        return false;
                    }
                    for (int k = 1; k <= 3; ++k)
                        n.strings[k] = t[++i].text;
                }
                else
                {
                    error = "unknown word \"" + t[i].text + "\" in \"node\"";
                    return false;
                }
            }
            for (int k = 0; k < 3; ++k)
                n.stringIds[k] = Key(n.strings[k + 1]);
            n.objectId = n.id;
            n.firstExit = static_cast<std::uint32_t>(out.exits.size());
            out.nodes.push_back(n);
        }
        else if (word == "exit")
        {
            if (out.nodes.empty())
            {
                error = "an exit before any node";
                return false;
            }
            const bool group = t.size() >= 3 && t[1].text == "group" && !t[1].quoted;
            const std::size_t at = group ? 2 : 1;
            if (!need(at, group ? "a group" : "a node"))
                return false;
            if (t.size() > at + 1)
            {
                error = "unexpected \"" + t[at + 1].text + "\" after the exit";
                return false;
            }
            pending.push_back(
                {group ? Pending::ExitGroup : Pending::ExitNode, out.exits.size(), {t[at], lineNo}});
            out.exits.push_back({0, group ? 1u : 0u});
            ++out.nodes.back().exitCount;
        }
        else if (word == "entry")
        {
            if (!need(1, "a group"))
                return false;
            pending.push_back({Pending::Entry, out.entries.size(), {t[1], lineNo}});
            out.entries.push_back(0);
            anyEntry = true;
        }
        else
        {
            error = "unknown statement \"" + word + "\"";
            return false;
        }
        if (end == text.size())
            break;
    }
    if (!seenFlo)
    {
        errorLine = lineNo ? lineNo : 1;
        error = "no \"flo\" statement";
        return false;
    }

    auto resolve = [&](const Ref& ref, bool group, std::uint32_t& v) -> bool
    {
        errorLine = ref.line;
        if (ref.token.index)
        {
            if (!Number(ref.token.text, v))
            {
                error = "\"#" + ref.token.text + "\" is not an index";
                return false;
            }
            return true;
        }
        if (group)
        {
            for (std::size_t i = 0; i < out.groups.size(); ++i)
                if (out.groups[i].name == ref.token.text)
                {
                    v = static_cast<std::uint32_t>(i);
                    return true;
                }
        }
        else
            for (std::size_t i = 0; i < out.nodes.size(); ++i)
                if (out.nodes[i].strings[0] == ref.token.text)
                {
                    v = static_cast<std::uint32_t>(i);
                    return true;
                }
        error = std::string("no ") + (group ? "group" : "node") + " named \"" + ref.token.text + "\"";
        return false;
    };
    for (const Pending& p : pending)
    {
        switch (p.kind)
        {
            case Pending::GroupEntry:
                if (!resolve(p.ref, false, out.groups[p.record].entryNode))
                    return false;
                break;
            case Pending::ExitNode:
                if (!resolve(p.ref, false, out.exits[p.record].target))
                    return false;
                break;
            case Pending::ExitGroup:
                if (!resolve(p.ref, true, out.exits[p.record].target))
                    return false;
                break;
            case Pending::Entry:
                if (!resolve(p.ref, true, out.entries[p.record]))
                    return false;
                break;
        }
    }
    if (!anyEntry)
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
    desc.entries.push_back(static_cast<std::uint32_t>(desc.groups.size()));
    desc.groups.push_back(g);
}

void FlowWriterAddNode(FlowGraphDesc& desc, const std::string& name)
{
    FlowWriterNode n;
    n.strings[0] = name;
    n.id = n.objectId = Key(name);
    n.firstExit = static_cast<std::uint32_t>(desc.exits.size());
    desc.nodes.push_back(n);
}

void FlowWriterAddExit(FlowGraphDesc& desc, std::uint32_t target, bool group)
{
    desc.exits.push_back({target, group ? 1u : 0u});
    if (!desc.nodes.empty())
        ++desc.nodes.back().exitCount;
}
