/*
 * Turns line-based layer source into the bytes of a module. Parsing comes first and fills one
 * description with three things: stream words, resource table entries, and script lines with their
 * source line numbers. Writing then assembles the script, appends the table and the stream to
 * section 1 of the assembled module, and exports both. The first error stops the work and is
 * returned as text with a source line, so callers must look at error before using the bytes.
 */
#include "datawriters/LayerSource.h"

#include "Common/NameHash.h"
#include "datawriters/VsoAssembler.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{

// The two export constants are the first fields of the exports that WriteLayerModule adds for the
// stream and the table.
constexpr std::uint32_t kStreamExport = 0xE2A6B60C;
constexpr std::uint32_t kTableExport = 0x2DED343D;
constexpr std::uint32_t kConstSection = 0x800;

// quoted is kept because it changes the meaning: Id hashes the quoted text "12" but reads a bare
// 12 as a number.
struct Token
{
    std::string text;
    bool quoted = false;
};

// Cuts a line into words and quoted texts. A ';' ends the line unless it stands inside quotes, and
// there are no escapes, so a text cannot contain a quote. A quote within a bare word is part of
// that word. An unclosed quote is the one failure.
bool Split(std::string_view line, std::vector<Token>& out, std::string& error)
{
    out.clear();
    std::size_t i = 0;
    while (i < line.size())
    {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r')
        {
            ++i;
            continue;
        }
        if (c == ';')
            break;
        Token t;
        if (c == '"')
        {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string_view::npos)
            {
                error = "unterminated text";
                return false;
            }
            t.text = std::string(line.substr(i + 1, end - i - 1));
            t.quoted = true;
            i = end + 1;
        }
        else
        {
            std::size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
                   line[end] != ';')
                ++end;
            t.text = std::string(line.substr(i, end - i));
            i = end;
        }
        out.push_back(std::move(t));
    }
    return true;
}

// Reads decimal or 0x hex with an optional leading minus. The whole text must be used up, so
// "12ab" is refused, and the magnitude must fit 32 bits. The wider signed result holds both -1 and
// 0xFFFFFFFF. On failure *out is left alone.
bool Integer(const std::string& s, std::int64_t* out)
{
    if (s.empty())
        return false;
    const bool negative = s[0] == '-';
    std::string_view v(s);
    if (negative)
        v.remove_prefix(1);
    int base = 10;
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X'))
    {
        v.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    const auto r = std::from_chars(v.data(), v.data() + v.size(), value, base);
    if (r.ec != std::errc() || r.ptr != v.data() + v.size() || value > 0xFFFFFFFFull)
        return false;
    *out = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
}

// The whole text must be a number; infinities and NaN are refused, as they have no fixed-point
// form.
bool Decimal(const std::string& s, double* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// An id or plain word: quoted text is its CRC-32.
bool Id(const Token& t, std::uint32_t* out)
{
    if (t.quoted)
    {
        *out = Crc32_Key(t.text.c_str());
        return true;
    }
    // The cast keeps the low 32 bits, so -1 becomes 0xFFFFFFFF.
    std::int64_t v = 0;
    if (!Integer(t.text, &v))
        return false;
    *out = static_cast<std::uint32_t>(v);
    return true;
}

// A kind word: an id, an integer, or a decimal with a '.' as 16.16.
bool KindWord(const Token& t, std::uint32_t* out)
{
    // The '.' alone decides the scaling: 1.5 becomes 0x00018000, while 1 stays 1. Quoted text is
    // hashed even if it has a dot.
    if (!t.quoted && t.text.find('.') != std::string::npos)
    {
        double d = 0.0;
        if (!Decimal(t.text, &d))
            return false;
        *out = LayerStreamWriter::Fixed(d);
        return true;
    }
    return Id(t, out);
}

// Scales whole numbers too, unlike KindWord: 2 becomes 0x00020000 here. Quoted text is refused,
// not hashed.
bool FixedWord(const Token& t, std::uint32_t* out)
{
    double d = 0.0;
    if (t.quoted || !Decimal(t.text, &d))
    {
        std::int64_t v = 0;
        if (t.quoted || !Integer(t.text, &v))
            return false;
        d = static_cast<double>(v);
    }
    *out = LayerStreamWriter::Fixed(d);
    return true;
}

// Packs OP:OPERAND into one word: the op in the top byte, then the operand's low byte, its high
// byte, and a zero byte. "2:0x1234" gives 0x02341200. Operand bits above the low 16 are dropped.
// The result counts only if *ok is true.
std::uint32_t AspdCommand(const std::string& text, bool* ok)
{
    const std::size_t colon = text.find(':');
    std::int64_t op = 0, operand = 0;
    *ok = colon != std::string::npos && Integer(text.substr(0, colon), &op) &&
          Integer(text.substr(colon + 1), &operand) && op >= 0 && op < 256;
    const auto v = static_cast<std::uint32_t>(operand);
    return static_cast<std::uint32_t>(op) << 24 | (v & 0xFF) << 16 | ((v >> 8) & 0xFF) << 8;
}

} // namespace

// Goes through the source once, line by line, and lets each statement add to the description at
// once. Stream words therefore come out in source order. depth counts the objects still open, and
// inScript sends lines to the script instead of the statement parser.
LayerSourceDesc ParseLayerSource(std::string_view source)
{
    LayerSourceDesc d;
    LayerStreamWriter& s = d.stream;
    int depth = 0;
    bool inScript = false;
    int lineNo = 0;
    std::vector<Token> t;
    // Returns a copy of d with whatever was gathered so far; a non-empty error is what marks it as
    // failed.
    auto fail = [&](const std::string& message)
    {
        d.errorLine = lineNo;
        d.error = message;
        return d;
    };
    std::size_t at = 0;
    while (at <= source.size())
    {
        const std::size_t nl = source.find('\n', at);
        const std::string_view line =
            source.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
        // One past the end stops the loop, whose test is <=. Text ending in a newline thus has one
        // more empty line: "a\n" counts two.
        at = nl == std::string_view::npos ? source.size() + 1 : nl + 1;
        ++lineNo;
        // Script lines are kept raw, comments and quotes included. Split serves only to spot a
        // lone bare endscript, which may have a comment after it; an unclosed quote here is no
        // error, just script text.
        if (inScript)
        {
            std::vector<Token> words;
            std::string ignored;
            if (Split(line, words, ignored) && words.size() == 1 && !words[0].quoted &&
                words[0].text == "endscript")
                inScript = false;
            else
            {
                d.script.append(line).append("\n");
                // One entry for each script line, so an index into the script gives its source
                // line even across several script blocks.
                d.scriptLines.push_back(lineNo);
            }
            continue;
        }
        std::string error;
        if (!Split(line, t, error))
            return fail(error);
        if (t.empty())
            continue;
        const std::string& op = t[0].text;
        auto args = t.size() - 1;
        // Wants exactly n values after the statement word, all in 16.16.
        auto fixedArgs = [&](std::size_t n, std::vector<std::uint32_t>& out)
        {
            out.clear();
            if (args != n)
                return false;
            for (std::size_t i = 1; i <= n; ++i)
            {
                std::uint32_t w = 0;
                if (!FixedWord(t[i], &w))
                    return false;
                out.push_back(w);
            }
            return true;
        };
        // Takes all tokens from index from on, even none, so the callers check the count
        // themselves.
        auto idArgs = [&](std::size_t from, std::vector<std::uint32_t>& out)
        {
            out.clear();
            for (std::size_t i = from; i < t.size(); ++i)
            {
                std::uint32_t w = 0;
                if (!KindWord(t[i], &w))
                    return false;
                out.push_back(w);
            }
            return true;
        };
        std::vector<std::uint32_t> w;
        if (op == "layer")
        {
            if (args != 1 || !t[1].quoted)
                return fail("layer wants a quoted name");
            d.name = t[1].text;
            d.moduleId = Crc32_Key(d.name.c_str());
        }
        else if (op == "script")
            inScript = true;
        else if (op == "nofinal")
            s.leaveOutFinal = true;
        else if (op == "object")
        {
            if (args < 3 || t[1].text.empty() || t[1].text.size() > 4)
                return fail("object wants TAG ID FLAGS [KIND WORDS...]");
            std::uint32_t id = 0, flags = 0;
            // The tags and flags are checked before the stream is touched; with three arguments,
            // idArgs finds nothing and w stays empty.
            if (!Id(t[2], &id) || !Id(t[3], &flags) || !idArgs(4, w))
                return fail("bad object word");
            s.Object(LayerStreamWriter::Tag(t[1].text.c_str()), w, id, flags);
            ++depth;
        }
        else if (op == "end")
        {
            if (depth == 0 || args != 0)
                return fail("end without an object");
            s.End();
            --depth;
        }
        else if (op == "word")
        {
            if (args == 0 || !idArgs(1, w))
                return fail("word wants numbers");
            for (std::uint32_t v : w)
                s.Word(v);
        }
        else if (op == "pos")
        {
            if (!fixedArgs(3, w))
                return fail("pos wants X Y Z");
            s.Property(LayerStreamWriter::Tag("POS "), {w[0], w[1], w[2]});
        }
        else if (op == "posx" || op == "posy" || op == "posz")
        {
            if (!fixedArgs(1, w))
                return fail(op + " wants one value");
            s.Property(LayerStreamWriter::Tag(op == "posx"   ? "POSX"
                                              : op == "posy" ? "POSY"
                                                             : "POSZ"),
                       {w[0]});
        }
        else if (op == "head")
        {
            if (!fixedArgs(1, w))
                return fail("head wants degrees");
            s.Property(LayerStreamWriter::Tag("HEAD"), {w[0]});
        }
        else if (op == "ovnt" || op == "bmne" || op == "bmnp" || op == "slde" || op == "size")
        {
            // These words go through KindWord, so in "size 0.5 2" the first is stored as 0x8000
            // and the second as plain 2.
            if (args != 2 || !idArgs(1, w))
                return fail(op + " wants two words");
            const char* tag = op == "ovnt"   ? "OVNT"
                              : op == "bmne" ? "BMNE"
                              : op == "bmnp" ? "BMNP"
                              : op == "slde" ? "SLDE"
                                             : "SIZE";
            s.Property(LayerStreamWriter::Tag(tag), {w[0], w[1]});
        }
        else if (op == "col")
        {
            std::int64_t channel = 0;
            if (args < 1 || !Integer(t[1].text, &channel) || channel < 0)
                return fail("col wants a channel");
            // Channels 0 to 3 take one value, channel 4 takes four, and higher ones take none:
            // "col 4 1 1 1 1" has the five arguments wanted.
            const std::size_t values = channel < 4 ? 1 : channel == 4 ? 4 : 0;
            if (args != values + 1)
                return fail("col wants its values");
            s.Word(LayerStreamWriter::Tag("COL "));
            s.Word(static_cast<std::uint32_t>(channel));
            for (std::size_t i = 2; i < t.size(); ++i)
            {
                std::uint32_t v = 0;
                if (!FixedWord(t[i], &v))
                    return fail("bad colour value");
                s.Word(v);
            }
        }
        else if (op == "udta")
        {
            if (args < 1 || !idArgs(1, w))
                return fail("udta wants KEY W...");
            s.Word(LayerStreamWriter::Tag("UDTA"));
            // The count leaves out the key: "udta 7 10 20" writes UDTA, 2, 7, 10, 20.
            s.Word(static_cast<std::uint32_t>(w.size() - 1));
            for (std::uint32_t v : w)
                s.Word(v);
        }
        else if (op == "aspd")
        {
            // The commands carry no count; they are enclosed by two tags that differ in the case
            // of the last letter.
            s.Word(LayerStreamWriter::Tag("ASPD"));
            for (std::size_t i = 1; i < t.size(); ++i)
            {
                bool ok = false;
                const std::uint32_t c = AspdCommand(t[i].text, &ok);
                if (!ok)
                    return fail("aspd wants OP:OPERAND commands");
                s.Word(c);
            }
            s.Word(LayerStreamWriter::Tag("ASPd"));
        }
        else if (op == "tabstop")
        {
            if (args != 1 || !idArgs(1, w))
                return fail("tabstop wants X");
            s.Property(LayerStreamWriter::Tag("TEXt"), {w[0]});
        }
        else if (op == "resource")
        {
            // Four fixed arguments, then an optional font part and an optional chooser part, in
            // that order. i walks over the tokens and each part leaves it on the first one it did
            // not use.
            if (args < 4 || !t[2].quoted || !t[3].quoted)
                return fail("resource wants ID \"CATEGORY\" \"NAME\" TYPE");
            ResourceEntryDesc e;
            if (!Id(t[1], &e.id))
                return fail("bad resource id");
            e.category = t[2].text;
            e.name = t[3].text;
            const int type = ResourceTableWriter::TypeOf(t[4].text);
            if (type < 0)
                return fail("unknown resource type " + t[4].text);
            e.type = static_cast<std::uint32_t>(type);
            std::size_t i = 5;
            if (i < t.size() && t[i].text == "font")
            {
                e.hasFont = true;
                ++i;
                for (int k = 0; k < 2; ++k, ++i)
                    if (i >= t.size() || !Id(t[i], &e.fontWords[k]))
                        return fail("font wants W0 W1 CODES...");
                for (; i < t.size() && t[i].text != "chooser"; ++i)
                {
                    std::uint32_t c = 0;
                    if (!Id(t[i], &c))
                        return fail("bad font code");
                    e.codes.push_back(c);
                }
            }
            if (i < t.size() && t[i].text == "chooser")
            {
                e.hasChooser = true;
                if (++i >= t.size() || !Id(t[i], &e.chooserFunction))
                    return fail("chooser wants FUNC ROW...");
                // Rows are read three tokens at a time, so a part of a row at the end is refused;
                // no rows at all is accepted.
                for (++i; i < t.size(); i += 3)
                {
                    if (i + 2 >= t.size() || !t[i].quoted || !t[i + 1].quoted)
                        return fail("a chooser row is \"CATEGORY\" \"NAME\" TYPE");
                    const int rowType = ResourceTableWriter::TypeOf(t[i + 2].text);
                    if (rowType < 0)
                        return fail("unknown resource type " + t[i + 2].text);
                    e.rows.push_back({t[i].text, t[i + 1].text, static_cast<std::uint32_t>(rowType)});
                }
            }
            // Both optional parts run to the end of the line or to the next part, so a token is
            // left over only when the one after TYPE is neither font nor chooser.
            if (i < t.size())
                return fail("unexpected " + t[i].text);
            d.table.entries.push_back(std::move(e));
        }
        else
            return fail("unknown statement " + op);
    }
    // At the end of the source, lineNo is the last line, so both errors below point there and not
    // at the opening statement.
    if (inScript)
        return fail("script without endscript");
    if (depth != 0)
        return fail("object without end");
    return d;
}

// Does not look at desc.error, so the caller must have done so. The script is assembled first
// because its writer is the module that the table and the stream are then added to.
LayerModule WriteLayerModule(const LayerSourceDesc& desc)
{
    LayerModule out;
    char header[64];
    std::snprintf(header, sizeof header, ".module 0x%08X\n", desc.moduleId);
    // The script's own lines keep their numbers after the one line put before them.
    VsoAssembly a = VsoAssemble(std::string(header) + desc.script);
    if (!a.error.empty())
    {
        out.error = a.error;
        const auto k = static_cast<std::size_t>(a.errorLine);
        out.errorLine = k >= 2 && k - 2 < desc.scriptLines.size() ? desc.scriptLines[k - 2] : 0;
        return out;
    }
    VsoWriter& w = a.writer;
    w.moduleId = desc.moduleId;
    const std::uint32_t table = desc.table.Write(w, 1);
    w.exports.push_back(VsoExport{kTableExport, table, kConstSection});
    std::vector<std::uint8_t>& section = w.sections[1];
    // Pads to a multiple of four so the stream's words start aligned: a section of 10 bytes grows
    // to 12, and 12 is the exported offset. It must be taken after the table and the padding.
    while (section.size() % 4)
        section.push_back(0);
    const auto stream = static_cast<std::uint32_t>(section.size());
    const std::vector<std::uint8_t> bytes = desc.stream.Bytes();
    section.insert(section.end(), bytes.begin(), bytes.end());
    w.exports.push_back(VsoExport{kStreamExport, stream, kConstSection});
    w.SortRelocs();
    out.bytes = w.Write();
    out.moduleId = desc.moduleId;
    out.streamWords = static_cast<std::uint32_t>(bytes.size() / 4);
    out.objects = desc.stream.objects;
    out.entries = static_cast<std::uint32_t>(desc.table.entries.size());
    return out;
}

// Parse errors and assembler errors come back in the same two fields; after a parse error nothing
// is assembled.
LayerModule BuildLayerModule(std::string_view source)
{
    const LayerSourceDesc desc = ParseLayerSource(source);
    if (!desc.error.empty())
    {
        LayerModule out;
        out.error = desc.error;
        out.errorLine = desc.errorLine;
        return out;
    }
    return WriteLayerModule(desc);
}
