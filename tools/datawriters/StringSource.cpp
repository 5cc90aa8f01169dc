/*
 * Turns the line-based string source into a description and the description into file images.
 * StringSourceParse cuts the source into lines, Tokens splits each line, and the first word
 * selects a statement or a declared language. Quoted texts go on to StringSourceText, which yields
 * UTF-16 units and field inserts. The last group, and the last string in it, are the current ones,
 * so statements depend on their order. StringSourceBuild then passes the result to the index and
 * group writers. The parsers work on a local value and assign their output only on success.
 */
#include "StringSource.h"

#include "Common/NameHash.h"

#include <charconv>
#include <set>

namespace
{

struct FunctionName
{
    const char* name;
    std::uint32_t id;
};
// ParseInsert matches these spellings exactly, case included; a function not listed here can only
// be given by its number.
constexpr FunctionName kFunctions[] = {
    {"string", 0xA9CD9885}, {"resultA", 0x29691E0A}, {"table", 0x8D6F92D2}, {"resultB", 0xE0B0BFC2}};

// A carriage return counts as blank, so lines ending in CR LF parse like those ending in LF.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The whole token must be consumed: "0x1F" gives 31, while "12ab" and a bare "0x" fail. Signs and
// values above 32 bits fail too, and *out then keeps its old value.
bool ParseNumber(std::string_view t, std::uint32_t* out)
{
    int base = 10;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
    {
        t.remove_prefix(2);
        base = 16;
    }
    if (t.empty())
        return false;
    std::uint32_t v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, base);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size())
        return false;
    *out = v;
    return true;
}

// A number, or the CRC-32 of a name.
bool Key(std::string_view t, std::uint32_t* out)
{
    if (t.empty())
        return false;
    // The first character alone decides, so "7up" is a malformed number and is not hashed as a
    // name.
    if (t[0] >= '0' && t[0] <= '9')
        return ParseNumber(t, out);
    *out = Crc32(t.data(), static_cast<std::uint32_t>(t.size()), 0);
    return true;
}

// Splits a line into tokens; a quoted token keeps its quotes and its escapes as written.
bool Tokens(std::string_view line, std::vector<std::string_view>* out, std::string* message)
{
    // The tokens are views into the line, so they live only as long as the source text. Each holds
    // at least one character, and a quoted one at least its two quotes; StringSourceParse relies
    // on this when it reads tok[1][0] and strips the quotes.
    std::size_t i = 0;
    while (i < line.size())
    {
        if (IsBlank(line[i]))
        {
            ++i;
            continue;
        }
        if (line[i] == '#')
            break;
        const std::size_t start = i;
        if (line[i] == '"')
        {
            ++i;
            // A backslash takes the next character with it, so \" does not end the token. A
            // backslash at the end of the line advances by one only, which leads to the
            // missing-quote error.
            while (i < line.size() && line[i] != '"')
                i += line[i] == '\\' && i + 1 < line.size() ? 2 : 1;
            if (i >= line.size())
            {
                *message = "text without its closing quote";
                return false;
            }
            ++i;
        }
        else
            while (i < line.size() && !IsBlank(line[i]) && line[i] != '#')
                ++i;
        // A token also ends at '#', and a quoted one right after its closing quote, so "a"b gives
        // two tokens.
        out->push_back(line.substr(start, i - start));
    }
    return true;
}

// One UTF-8 sequence at text[i]; false on a malformed one.
bool DecodeUtf8(std::string_view text, std::size_t& i, std::uint32_t* cp)
{
    const auto b = static_cast<unsigned char>(text[i]);
    int more = 0;
    std::uint32_t v = 0;
    if (b < 0x80)
        v = b;
    else if ((b & 0xE0) == 0xC0)
        more = 1, v = b & 0x1F;
    else if ((b & 0xF0) == 0xE0)
        more = 2, v = b & 0x0F;
    else if ((b & 0xF8) == 0xF0)
        more = 3, v = b & 0x07;
    else
        return false;
    // The lead byte and its continuation bytes must all lie within the text before any of them is
    // read.
    if (text.size() - i <= static_cast<std::size_t>(more))
        return false;
    for (int k = 1; k <= more; ++k)
    {
        const auto c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xC0) != 0x80)
            return false;
        v = (v << 6) | (c & 0x3F);
    }
    // The smallest value allowed for each count of continuation bytes. The bytes C0 80 decode to
    // 0, below 0x80, and are refused as an overlong form; surrogates and values past 0x10FFFF are
    // refused as well.
    static constexpr std::uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
    if (v < kLeast[more] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
        return false;
    // The index moves only on success, past the lead byte and the continuation bytes.
    i += 1 + more;
    *cp = v;
    return true;
}

// Code points from 0x10000 up become a surrogate pair and so count as two units: 0x1F600 less
// 0x10000 is 0xF600, giving 0xD83D and 0xDE00.
void PutCodePoint(std::u16string& out, std::uint32_t cp)
{
    if (cp < 0x10000)
        out.push_back(static_cast<char16_t>(cp));
    else
    {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// The body is what stands between the braces. Blanks are not trimmed, so a blank inside becomes
// part of the field name that is hashed.
bool ParseInsert(std::string_view body, StringTableInsert* out, std::string* message)
{
    const std::size_t colon = body.find(':');
    const std::string_view field = body.substr(0, colon);
    if (!Key(field, &out->field))
    {
        *message = "bad insert field \"" + std::string(field) + "\"";
        return false;
    }
    // Without a colon the whole body is the field, and flags and function stay 0.
    if (colon == std::string_view::npos)
        return true;
    const std::string_view function = body.substr(colon + 1);
    out->flags = 1;
    for (const FunctionName& f : kFunctions)
        if (function == f.name)
        {
            out->function = f.id;
            return true;
        }
    // Unlike a field, an unknown function name is an error and is not hashed.
    if (function.empty() || function[0] < '0' || function[0] > '9' || !ParseNumber(function, &out->function))
    {
        *message = "bad insert function \"" + std::string(function) + "\"";
        return false;
    }
    return true;
}

} // namespace

bool StringSourceText(std::string_view text, bool inserts, StringTableText* out, std::string* message)
{
    StringTableText t;
    std::size_t i = 0;
    while (i < text.size())
    {
        const char c = text[i];
        if (c == '\\')
        {
            if (i + 1 >= text.size())
            {
                *message = "escape at the end of the text";
                return false;
            }
            const char e = text[i + 1];
            i += 2;
            switch (e)
            {
                case '"':
                    t.units.push_back(u'"');
                    break;
                case '\\':
                    t.units.push_back(u'\\');
                    break;
                case 't':
                    t.units.push_back(u'\t');
                    break;
                case 'n':
                    t.units.push_back(u'\n');
                    break;
                case 'r':
                    t.units.push_back(u'\r');
                    break;
                case 'u':
                {
                    std::uint32_t v = 0;
                    const std::string_view hex = text.substr(i, 4);
                    const auto r = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
                    // All four characters must be hex digits; a shorter rest of the text or an
                    // early stop fails.
                    if (hex.size() != 4 || r.ptr != hex.data() + 4)
                    {
                        *message = "bad \\u escape";
                        return false;
                    }
                    // The unit is stored as given, without the surrogate check made for UTF-8
                    // input, so a character above 0xFFFF can be written as two escapes.
                    t.units.push_back(static_cast<char16_t>(v));
                    i += 4;
                    break;
                }
                default:
                    *message = std::string("bad escape \\") + e;
                    return false;
            }
            continue;
        }
        if (inserts && (c == '{' || c == '}'))
        {
            // Doubled braces are tested before inserts, so "{{F}}" yields the literal text {F} and
            // no insert.
            if (i + 1 < text.size() && text[i + 1] == c)
            {
                t.units.push_back(static_cast<char16_t>(c));
                i += 2;
                continue;
            }
            if (c == '}')
            {
                *message = "'}' outside an insert";
                return false;
            }
            const std::size_t end = text.find('}', i);
            if (end == std::string_view::npos)
            {
                *message = "insert without its '}'";
                return false;
            }
            StringTableInsert ins;
            if (!ParseInsert(text.substr(i + 1, end - i - 1), &ins, message))
                return false;
            // The position is stored in 16 bits, so it is checked before the narrowing cast below.
            if (t.units.size() > 0xFFFF)
            {
                *message = "insert position past 65535";
                return false;
            }
            // An insert adds no unit itself: "ab{F}c" gives the units "abc" and an insert at
            // position 2.
            ins.position = static_cast<std::uint16_t>(t.units.size());
            t.inserts.push_back(ins);
            i = end + 1;
            continue;
        }
        // With inserts off, braces also arrive here and are kept as ordinary characters.
        std::uint32_t cp = 0;
        if (!DecodeUtf8(text, i, &cp))
        {
            *message = "text is not UTF-8";
            return false;
        }
        PutCodePoint(t.units, cp);
    }
    // Both counts go into 16-bit words in StringTextWrite, so 65535 is the highest that fits.
    if (t.units.size() >= 65536 || t.inserts.size() >= 65536)
    {
        *message = "65,536 units or inserts or more";
        return false;
    }
    *out = std::move(t);
    return true;
}

bool StringSourceParse(std::string_view source, StringSourceDesc* out, int* line, std::string* message)
{
    StringSourceDesc d;
    // The default stamp covers every byte, comments included, so any edit can change it unless a
    // stamp statement sets the number.
    d.stamp = Crc32(source.data(), static_cast<std::uint32_t>(source.size()), 0);
    // Ids are unique across the whole source, not per group, and a numeric id also collides with
    // an equal name hash. Strings and groups have separate sets, so a string may share an id with
    // a group.
    std::set<std::uint32_t> stringIds, groupIds;
    *line = 0;
    std::size_t at = 0;
    auto fail = [&](const std::string& m)
    {
        *message = m;
        return false;
    };
    while (at <= source.size())
    {
        std::size_t end = source.find('\n', at);
        if (end == std::string_view::npos)
            end = source.size();
        const std::string_view text = source.substr(at, end - at);
        at = end + 1;
        // Counted before the line is examined, so a failure leaves the 1-based number of the
        // offending line.
        ++*line;
        std::vector<std::string_view> tok;
        if (!Tokens(text, &tok, message))
            return false;
        if (tok.empty())
        {
            if (end == source.size())
                break;
            continue;
        }
        const std::string_view word = tok[0];
        if (word == "stamp")
        {
            if (tok.size() != 2 || !ParseNumber(tok[1], &d.stamp))
                return fail("stamp needs one number");
        }
        else if (word == "language")
        {
            if (tok.size() != 2 || tok[1][0] == '"')
                return fail("language needs one name");
            for (const std::string& l : d.languages)
                if (l == tok[1])
                    return fail("language \"" + l + "\" declared twice");
            d.languages.emplace_back(tok[1]);
            // A language may be declared after strings exist. Their text lists grow here so that
            // each language index stays valid for them.
            for (StringSourceGroup& g : d.groups)
                for (StringSourceString& s : g.strings)
                    s.texts.resize(d.languages.size());
        }
        else if (word == "group")
        {
            if (tok.size() < 2 || tok.size() > 3 || tok[1][0] == '"')
                return fail("group needs a name and at most an id");
            StringSourceGroup g;
            g.name = tok[1];
            // A group name is hashed even if it starts with a digit, unlike a string's; a third
            // token replaces the hash.
            g.id = Crc32(tok[1].data(), static_cast<std::uint32_t>(tok[1].size()), 0);
            if (tok.size() == 3 && !ParseNumber(tok[2], &g.id))
                return fail("bad group id \"" + std::string(tok[2]) + "\"");
            if (!groupIds.insert(g.id).second)
                return fail("duplicate group id");
            d.groups.push_back(std::move(g));
        }
        else if (word == "string")
        {
            if (d.groups.empty())
                return fail("string outside a group");
            if (tok.size() < 2 || tok.size() > 3 || (tok.size() == 3 && tok[2] != "redo"))
                return fail("string needs a name or id and at most redo");
            StringSourceString s;
            if (tok[1][0] == '"' || !Key(tok[1], &s.id))
                return fail("bad string name or id \"" + std::string(tok[1]) + "\"");
            if (!stringIds.insert(s.id).second)
                return fail("duplicate string id");
            s.redo = tok.size() == 3;
            s.texts.resize(d.languages.size());
            d.groups.back().strings.push_back(std::move(s));
        }
        else
        {
            // The position found in declaration order is also the index into each string's texts.
            std::size_t lang = 0;
            while (lang < d.languages.size() && d.languages[lang] != word)
                ++lang;
            if (lang == d.languages.size())
                return fail("unknown statement or undeclared language \"" + std::string(word) + "\"");
            if (tok.size() != 2 || tok[1][0] != '"')
                return fail("a language line needs one quoted text");
            if (d.groups.empty() || d.groups.back().strings.empty())
                return fail("text outside a string");
            StringSourceString& s = d.groups.back().strings.back();
            if (s.texts[lang])
                return fail("second text in " + std::string(word));
            StringTableText t;
            // Only the outer quotes are removed; the escapes are still as written. The message is
            // already set on failure, so fail is not used.
            if (!StringSourceText(tok[1].substr(1, tok[1].size() - 2), true, &t, message))
                return false;
            s.texts[lang] = std::move(t);
        }
        if (end == source.size())
            break;
    }
    *out = std::move(d);
    return true;
}

// Equals the number of string records StringSourceBuild puts in the index, including strings
// without any text.
std::uint32_t StringSourceCount(const StringSourceDesc& desc)
{
    std::uint32_t n = 0;
    for (const StringSourceGroup& g : desc.groups)
        n += static_cast<std::uint32_t>(g.strings.size());
    return n;
}

std::vector<StringBuildFile> StringSourceBuild(const StringSourceDesc& desc, bool dataLayout)
{
    std::vector<StringBuildFile> files;
    StringIndexDesc index;
    index.stamp = desc.stamp;
    for (const StringSourceGroup& g : desc.groups)
    {
        index.groups.push_back({g.id, g.name, {}});
        for (const StringSourceString& s : g.strings)
        {
            // Value 4 marks redo, and 2 is added when the text in at least one language has an
            // insert. A redo string with an insert in just one language gets 6 for all languages.
            std::uint16_t flags = s.redo ? 4 : 0;
            for (const auto& t : s.texts)
                if (t && !t->inserts.empty())
                    flags |= 2;
            // The slot is the number of strings added before this one, running on across groups:
            // after a group of three strings, the next group starts at slot 3.
            index.strings.push_back({s.id, flags, static_cast<std::uint32_t>(index.strings.size()), 0});
        }
    }
    files.push_back({dataLayout ? "Language/INDEX.SDX" : "INDEX.SDX", StringIndexWrite(index)});
    for (std::size_t l = 0; l < desc.languages.size(); ++l)
        for (const StringSourceGroup& g : desc.groups)
        {
            StringGroupDesc group;
            group.stamp = desc.stamp;
            group.groupId = g.id;
            // A string without a text in this language is left out of the group file, though the
            // index still lists it. A group with no texts at all still gets its file.
            for (const StringSourceString& s : g.strings)
                if (l < s.texts.size() && s.texts[l])
                    group.entries.push_back({s.id, *s.texts[l], {}});
            const std::string folder =
                dataLayout ? "Language/" + desc.languages[l] : desc.languages[l] + "Strings";
            files.push_back({folder + "/" + g.name + ".STS", StringGroupWrite(group)});
        }
    return files;
}
