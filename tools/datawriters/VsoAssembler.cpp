/*
 * Turns script module source into a filled VsoWriter, in one pass over the lines and a closing
 * step. VsoAssemble feeds lines to Line, which splits off tokens, records a leading label and
 * hands the rest to Directive, Op or Instruction. These append bytes to the current section at
 * once, while a reference to a symbol is left as four zero bytes and a Fixup, so that a symbol may
 * be used before it is defined. Finish fills those sites and builds the exports when the whole
 * source has been read. The first error ends the work and stays in the result.
 */
#include "datawriters/VsoAssembler.h"

#include "Common/NameHash.h"
#include "VELT/Script/NativeIds.h"

#include <charconv>
#include <cstring>
#include <map>

namespace
{

// Selects how Instruction reads a mnemonic's operands and what it writes after the opcode. Code
// and Import both take four bytes; they part ways in Finish, where Import accepts no label and
// gets no relocation.
enum class Arg
{
    None,
    U8,
    U16,
    U32,
    Float,
    Code,   // a code operand: a site relocated to a label or an import
    Import, // an import reference with no relocation, bound at run time
    Enter,  // u16, u16
    Copy,   // u8 0, u16
};

struct Mnemonic
{
    const char* name;
    std::uint8_t opcode;
    Arg arg;
};

constexpr Mnemonic kMnemonics[] = {
    {"enter", 0, Arg::Enter}, {"ret", 1, Arg::None},       {"retv", 67, Arg::None},
    {"retn", 71, Arg::None},  {"nop", 14, Arg::None},      {"pop", 124, Arg::None},
    {"push.w", 2, Arg::U32},  {"push.f", 2, Arg::Float},   {"push.h", 4, Arg::U16},
    {"push.b", 3, Arg::U8},   {"push.ref", 72, Arg::Code}, {"push.imp", 72, Arg::Import},
    {"param", 73, Arg::U16},  {"local", 74, Arg::U16},     {"st.w", 15, Arg::None},
    {"st.h", 17, Arg::None},  {"st.b", 16, Arg::None},     {"ld.w", 24, Arg::None},
    {"ld.h", 26, Arg::None},  {"ld.b", 25, Arg::None},     {"copy", 32, Arg::Copy},
    {"ftoi", 34, Arg::U8},    {"itof", 35, Arg::U8},       {"sx32", 38, Arg::U8},
    {"zx32", 45, Arg::U8},    {"sx16", 37, Arg::U8},       {"zx16", 44, Arg::U8},
    {"to8", 36, Arg::U8},     {"skip", 42, Arg::U8},       {"arg.f", 10, Arg::None},
    {"arg", 11, Arg::None},   {"callf", 52, Arg::None},    {"call", 53, Arg::None},
    {"callv", 56, Arg::None}, {"callx", 122, Arg::None},   {"jmpi", 121, Arg::None},
    {"add", 76, Arg::None},   {"sub", 80, Arg::None},      {"mul", 101, Arg::None},
    {"sdiv", 98, Arg::None},  {"udiv", 99, Arg::None},     {"umod", 85, Arg::None},
    {"shl", 83, Arg::None},   {"shr", 87, Arg::None},      {"and", 89, Arg::None},
    {"or", 93, Arg::None},    {"neg", 51, Arg::None},      {"fadd", 75, Arg::None},
    {"fsub", 79, Arg::None},  {"fmul", 100, Arg::None},    {"fdiv", 97, Arg::None},
    {"fneg", 50, Arg::None},  {"beq", 103, Arg::Code},     {"bne", 119, Arg::Code},
    {"bge", 107, Arg::Code},  {"bgeu", 108, Arg::Code},    {"bgt", 110, Arg::Code},
    {"bgtu", 111, Arg::Code}, {"ble", 113, Arg::Code},     {"bleu", 114, Arg::Code},
    {"blt", 116, Arg::Code},  {"bltu", 117, Arg::Code},    {"fbne", 118, Arg::Code},
    {"fbge", 106, Arg::Code}, {"fbgt", 109, Arg::Code},    {"fble", 112, Arg::Code},
    {"fblt", 115, Arg::Code},
};

struct Token
{
    std::string text;
    // Separates "12" from 12: Value hashes quoted text, while Float and the symbol operands of
    // instructions refuse it.
    bool quoted = false;
};

// A four-byte hole in a section that Finish fills. The offset is that of the operand itself, not
// of the opcode before it.
struct Fixup
{
    int section;
    std::uint32_t offset;
    std::string symbol;
    bool raw; // an import reference written as is, with no relocation
    // Kept so that an undefined symbol is reported at the line that uses it, not at the last line
    // read.
    int line;
};

// Held back until Finish, because the exported label may come later in the source.
struct PendingExport
{
    bool function;
    std::uint32_t id;
    std::string symbol;
    int line;
};

// Explicit ASCII ranges keep the answer independent of the locale.
bool IsLabelChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

class Assembler
{
public:
    explicit Assembler(VsoAssembly& out) : m_out(out), m_w(out.writer) {}

    // Assembles one source line; a blank or comment-only line succeeds and changes nothing. After
    // false the caller must stop, since part of the bad statement may already be in the section:
    // Op writes its opcode before it checks the operands.
    bool Line(std::string_view line, int number)
    {
        m_line = number;
        std::vector<Token> tokens;
        if (!Tokenize(line, tokens))
            return false;
        if (tokens.empty())
            return true;
        // A label at the start of the line.
        if (!tokens[0].quoted && tokens[0].text.size() > 1 && tokens[0].text.back() == ':')
        {
            // Drops the colon. A lone ":" fails the size test above and is taken for an
            // instruction name instead.
            const std::string name = tokens[0].text.substr(0, tokens[0].text.size() - 1);
            for (char c : name)
                if (!IsLabelChar(c))
                    return Fail("bad label name '" + name + "'");
            // Labels and imports share one set of names, and .import makes the same test. Finish
            // relies on this when it searches the imports first: no label can be hidden by an
            // import.
            if (m_labels.count(name) || m_imports.count(name))
                return Fail("symbol '" + name + "' defined twice");
            // The position is taken before the rest of the line is assembled, so "buf: .space 16"
            // names the first of the 16 bytes.
            m_labels[name] = {name, m_section, Here()};
            m_out.labels.push_back(m_labels[name]);
            tokens.erase(tokens.begin());
            if (tokens.empty())
                return true;
        }
        const std::string& head = tokens[0].text;
        std::vector<Token> args(tokens.begin() + 1, tokens.end());
        if (!head.empty() && head[0] == '.')
            return Directive(head, args);
        // Section 2 has a size but no stored bytes, so an instruction would have nowhere to go.
        if (m_section == 2)
            return Fail("only .space and .align are allowed in the data section");
        if (head == "op")
            return Op(args);
        for (const Mnemonic& m : kMnemonics)
            if (head == m.name)
                return Instruction(m, args);
        return Fail("unknown instruction '" + head + "'");
    }

    // Must run after the last line, when every symbol is known. If it fails, some sites and
    // exports may already be in the writer, so the result counts only when error is empty.
    bool Finish()
    {
        for (const Fixup& f : m_fixups)
        {
            m_line = f.line;
            if (auto i = m_imports.find(f.symbol); i != m_imports.end())
            {
                // Both ways give the same word: import 3 has the value 7 and so the word 0x7FF.
                // The raw form only stores it, while AddSite also lists a relocation for it.
                if (f.raw)
                    VsoSetU32(m_w.sections[f.section], f.offset, VsoWriter::ImportRef(i->second));
                else
                    m_w.AddSite(f.section, f.offset, 0xFF, static_cast<std::int32_t>(2 * i->second + 1));
                continue;
            }
            if (f.raw)
                return Fail("'" + f.symbol + "' is not an import");
            auto l = m_labels.find(f.symbol);
            if (l == m_labels.end())
                return Fail("undefined symbol '" + f.symbol + "'");
            // A site word has 24 bits for the value. Staying below 0x800000 keeps the top one
            // clear, as a positive signed number needs.
            if (l->second.offset >= (1u << 23))
                return Fail("label '" + f.symbol + "' lies beyond a site's reach");
            // The label's section number serves as the kind byte: offset 0x120 in section 1 gives
            // the word 0x00012001.
            m_w.AddSite(f.section, f.offset, static_cast<std::uint8_t>(l->second.section),
                        static_cast<std::int32_t>(l->second.offset));
        }
        // Exports are looked up among the labels alone, so naming an import here fails as an
        // undefined label.
        for (const PendingExport& e : m_exports)
        {
            m_line = e.line;
            auto l = m_labels.find(e.symbol);
            if (l == m_labels.end())
                return Fail("undefined label '" + e.symbol + "'");
            // The shift turns the section number into its flag bit: section 0 gives 0x400 and
            // section 2 gives 0x1000. A function in section 0 therefore carries 0x440.
            const std::uint32_t flags = (e.function ? 0x40u : 0u) | (0x400u << l->second.section);
            m_w.exports.push_back(VsoExport{e.id, l->second.offset, flags});
        }
        m_w.dataSize = m_dataSize;
        // The fixups were handled in source order, and the source may jump between sections, so
        // the relocations have to be put in site order.
        m_w.SortRelocs();
        return true;
    }

private:
    // Keeps the first message only, so a caller may add a vaguer one without losing the real
    // cause. The false result lets callers write "return Fail(...)".
    bool Fail(const std::string& message)
    {
        if (m_out.error.empty())
        {
            m_out.error = message;
            m_out.errorLine = m_line;
        }
        return false;
    }

    // Offset of the next byte in the current section; in section 2, where nothing is stored, the
    // size reserved so far.
    std::uint32_t Here() const
    {
        return m_section == 2 ? m_dataSize : static_cast<std::uint32_t>(m_w.sections[m_section].size());
    }

    // Not to be used in section 2. Line and Directive refuse statements that would write bytes
    // there, and .space and .align change m_dataSize instead.
    std::vector<std::uint8_t>& Bytes() { return m_w.sections[m_section]; }

    // Blanks and commas separate alike, so commas are optional and "1,,2" gives two tokens. CR
    // counts as a blank, which lets CR LF sources through.
    bool Tokenize(std::string_view line, std::vector<Token>& out)
    {
        std::size_t i = 0;
        while (i < line.size())
        {
            const char c = line[i];
            // Tested only between tokens, so a ';' inside quotes stays part of the text.
            if (c == ';')
                break;
            if (c == ' ' || c == '\t' || c == ',' || c == '\r')
            {
                ++i;
                continue;
            }
            Token t;
            if (c == '"')
            {
                t.quoted = true;
                ++i;
                bool closed = false;
                while (i < line.size())
                {
                    char d = line[i++];
                    if (d == '"')
                    {
                        closed = true;
                        break;
                    }
                    if (d == '\\' && i < line.size())
                    {
                        const char e = line[i++];
                        // An escape not listed here stands for its own character, which is how a
                        // quote or a backslash gets into the text.
                        d = e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e;
                    }
                    t.text.push_back(d);
                }
                if (!closed)
                    return Fail("unterminated text");
            }
            else
                while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != ',' &&
                       line[i] != ';' && line[i] != '\r')
                    t.text.push_back(line[i++]);
            // Empty quotes still make a token, so .asciz "" writes just its terminator.
            out.push_back(std::move(t));
        }
        return true;
    }

    // A number (decimal or 0x hexadecimal, optionally negative) or "text" for its CRC-32.
    bool Value(const Token& t, std::uint32_t* out, std::uint64_t max = 0xFFFFFFFFu)
    {
        if (t.quoted)
        {
            *out = Crc32_Key(t.text.c_str());
            return true;
        }
        std::string_view s = t.text;
        bool negative = false;
        // from_chars takes no '+', and no '-' for an unsigned type, so the sign is removed first.
        // A second sign is then a bad number.
        if (!s.empty() && (s[0] == '-' || s[0] == '+'))
        {
            negative = s[0] == '-';
            s.remove_prefix(1);
        }
        int base = 10;
        // from_chars does not know the 0x prefix either. A bare "0x" stays in base 10 and is
        // refused because the x is left over.
        if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))
        {
            base = 16;
            s.remove_prefix(2);
        }
        std::uint64_t v = 0;
        auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
        // The whole token must be used up, so "12abc" is an error and not 12.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size())
            return Fail("bad number '" + t.text + "'");
        if (negative)
        {
            // The lower bound is that of a signed number of the same width: with max 0xFF, -128
            // passes and -129 is refused.
            if (v > (max >> 1) + 1)
                return Fail("number out of range '" + t.text + "'");
            // Two's complement within the operand's width: with max 0xFF, -1 becomes 0x100 - 1 =
            // 0xFF. The mask brings -0 back from 0x100 to 0.
            v = (max + 1 - v) & max;
        }
        else if (v > max)
            return Fail("number out of range '" + t.text + "'");
        *out = static_cast<std::uint32_t>(v);
        return true;
    }

    // Hands back the bit pattern, to be written like any other 32-bit value: 1.5 gives 0x3FC00000.
    // from_chars ignores the locale, so the decimal point is always '.', and it takes no leading
    // '+'.
    bool Float(const Token& t, std::uint32_t* bits)
    {
        float f = 0;
        const char* begin = t.text.data();
        const char* end = begin + t.text.size();
        if (t.quoted)
            return Fail("bad float '" + t.text + "'");
        auto [p, ec] = std::from_chars(begin, end, f);
        if (ec != std::errc() || p != end)
            return Fail("bad float '" + t.text + "'");
        std::memcpy(bits, &f, 4);
        return true;
    }

    bool Count(const std::vector<Token>& args, std::size_t n, const char* what)
    {
        if (args.size() != n)
            return Fail(std::string(what) + " takes " + std::to_string(n) + " operand" + (n == 1 ? "" : "s"));
        return true;
    }

    // Reserves a site at the current end of the section. The offset must be read before the zeros
    // are appended, and an opcode must already be written: for push.ref at offset 10 the site lies
    // at 11.
    void Code(const std::string& symbol, bool raw)
    {
        m_fixups.push_back({m_section, Here(), symbol, raw, m_line});
        VsoPutU32(Bytes(), 0);
    }

    // Each case checks its operands before it writes the opcode, so a statement refused here
    // leaves no bytes behind.
    bool Instruction(const Mnemonic& m, const std::vector<Token>& args)
    {
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        switch (m.arg)
        {
            case Arg::None:
                if (!Count(args, 0, m.name))
                    return false;
                VsoPutU8(Bytes(), m.opcode);
                return true;
            case Arg::U8:
            case Arg::U16:
            case Arg::U32:
            {
                // Value uses this limit both to refuse large numbers and to wrap negative ones:
                // "push.b -1" writes 03 FF.
                const std::uint64_t max = m.arg == Arg::U8 ? 0xFF : m.arg == Arg::U16 ? 0xFFFF : 0xFFFFFFFFu;
                if (!Count(args, 1, m.name) || !Value(args[0], &a, max))
                    return false;
                VsoPutU8(Bytes(), m.opcode);
                if (m.arg == Arg::U8)
                    VsoPutU8(Bytes(), a);
                else if (m.arg == Arg::U16)
                    VsoPutU16(Bytes(), a);
                else
                    VsoPutU32(Bytes(), a);
                return true;
            }
            case Arg::Float:
                if (!Count(args, 1, m.name) || !Float(args[0], &a))
                    return false;
                VsoPutU8(Bytes(), m.opcode);
                VsoPutU32(Bytes(), a);
                return true;
            case Arg::Code:
            case Arg::Import:
                if (!Count(args, 1, m.name))
                    return false;
                if (args[0].quoted)
                    return Fail("a symbol is wanted, not text");
                VsoPutU8(Bytes(), m.opcode);
                Code(args[0].text, m.arg == Arg::Import);
                return true;
            case Arg::Enter:
                if (!Count(args, 2, m.name) || !Value(args[0], &a, 0xFFFF) || !Value(args[1], &b, 0xFFFF))
                    return false;
                // "enter 8, 16" becomes 00 08 00 10 00.
                VsoPutU8(Bytes(), m.opcode);
                VsoPutU16(Bytes(), a);
                VsoPutU16(Bytes(), b);
                return true;
            case Arg::Copy:
                if (!Count(args, 1, m.name) || !Value(args[0], &a, 0xFFFF))
                    return false;
                VsoPutU8(Bytes(), m.opcode);
                // The zero byte sits between opcode and size, so "copy 300" becomes 20 00 2C 01.
                VsoPutU8(Bytes(), 0);
                VsoPutU16(Bytes(), a);
                return true;
        }
        return true;
    }

    // Writes an opcode by number, then operands given as pairs of kind and value: "op 2 w 5" gives
    // 02 05 00 00 00, the same bytes as "push.w 5". The opcode goes out first so that a ref
    // operand records the right offset.
    bool Op(const std::vector<Token>& args)
    {
        std::uint32_t n = 0;
        // Value has already stored its own error, so only a missing opcode needs a message here.
        if (args.empty() || !Value(args[0], &n, 0xFF))
            return args.empty() ? Fail("op takes an opcode") : false;
        VsoPutU8(Bytes(), n);
        for (std::size_t i = 1; i < args.size(); i += 2)
        {
            if (i + 1 >= args.size())
                return Fail("operand kind '" + args[i].text + "' has no value");
            const std::string& kind = args[i].text;
            std::uint32_t v = 0;
            if (kind == "b" || kind == "h" || kind == "w")
            {
                const std::uint64_t max = kind == "b" ? 0xFF : kind == "h" ? 0xFFFF : 0xFFFFFFFFu;
                if (!Value(args[i + 1], &v, max))
                    return false;
                if (kind == "b")
                    VsoPutU8(Bytes(), v);
                else if (kind == "h")
                    VsoPutU16(Bytes(), v);
                else
                    VsoPutU32(Bytes(), v);
            }
            else if (kind == "f")
            {
                if (!Float(args[i + 1], &v))
                    return false;
                VsoPutU32(Bytes(), v);
            }
            else if (kind == "ref")
                Code(args[i + 1].text, false);
            else
                return Fail("unknown operand kind '" + kind + "'");
        }
        return true;
    }

    bool Directive(const std::string& d, const std::vector<Token>& args)
    {
        // The directives let through here add no stored bytes, so they can stand in section 2 as
        // well.
        if (m_section == 2 && d != ".space" && d != ".align" && d != ".section" && d != ".module" &&
            d != ".export" && d != ".import")
            return Fail("only .space and .align are allowed in the data section");
        if (d == ".module")
        {
            return Count(args, 1, ".module") && Value(args[0], &m_w.moduleId);
        }
        if (d == ".section")
        {
            // Only the current section changes. Each section keeps its own bytes or size, so
            // returning to one continues where it stopped.
            if (!Count(args, 1, ".section"))
                return false;
            const std::string& s = args[0].text;
            if (s == "code")
                m_section = 0;
            else if (s == "const")
                m_section = 1;
            else if (s == "data")
                m_section = 2;
            else if (s == "sec3")
                m_section = 3;
            else
                return Fail("unknown section '" + s + "'");
            return true;
        }
        if (d == ".export")
        {
            if (!Count(args, 3, ".export"))
                return false;
            if (args[0].text != "func" && args[0].text != "data")
                return Fail(".export wants func or data, not '" + args[0].text + "'");
            std::uint32_t id = 0;
            if (!Value(args[1], &id))
                return false;
            // The symbol is not looked up yet; Finish reports it, with this line number, if no
            // label of that name turns up.
            m_exports.push_back({args[0].text == "func", id, args[2].text, m_line});
            return true;
        }
        if (d == ".import")
        {
            if (args.empty() || args.size() > 2)
                return Fail(".import takes a name and an optional id");
            const std::string& name = args[0].text;
            if (m_imports.count(name) || m_labels.count(name))
                return Fail("symbol '" + name + "' defined twice");
            // Without an id the name must be a known native, 0 meaning that the lookup found none.
            // A given id skips the lookup.
            std::uint32_t id = 0;
            if (args.size() == 2)
            {
                if (!Value(args[1], &id))
                    return false;
            }
            else if ((id = velt::NativeIdOf(name.c_str())) == 0)
                return Fail("'" + name + "' is no native: give its id");
            // The index is the import's place in the writer's list and ends up in the reference
            // words, so that list must keep its order.
            m_imports[name] = static_cast<std::uint32_t>(m_w.imports.size());
            m_w.imports.push_back(VsoImport{name, id});
            return true;
        }
        if (d == ".space" || d == ".align")
        {
            std::uint32_t n = 0;
            if (!Count(args, 1, d.c_str()) || !Value(args[0], &n, 1u << 24))
                return false;
            std::uint32_t pad = n;
            if (d == ".align")
            {
                if (n == 0)
                    return Fail(".align wants a size above 0");
                // Padding up to the next multiple of n, counted from the start of the section: at
                // offset 10 with n = 4 it is (4 - 2) % 4 = 2. The outer % makes it 0, not 4, at
                // offset 12. n need not be a power of two.
                pad = (n - Here() % n) % n;
            }
            if (m_section == 2)
                m_dataSize += pad;
            else
                Bytes().resize(Bytes().size() + pad, 0);
            return true;
        }
        if (d == ".byte" || d == ".half" || d == ".word")
        {
            if (args.empty())
                return Fail(d + " takes values");
            const std::uint64_t max = d == ".byte" ? 0xFF : d == ".half" ? 0xFFFF : 0xFFFFFFFFu;
            for (const Token& t : args)
            {
                std::uint32_t v = 0;
                if (!Value(t, &v, max))
                    return false;
                if (d == ".byte")
                    VsoPutU8(Bytes(), v);
                else if (d == ".half")
                    VsoPutU16(Bytes(), v);
                else
                    VsoPutU32(Bytes(), v);
            }
            return true;
        }
        if (d == ".float")
        {
            if (args.empty())
                return Fail(".float takes values");
            for (const Token& t : args)
            {
                std::uint32_t v = 0;
                if (!Float(t, &v))
                    return false;
                VsoPutU32(Bytes(), v);
            }
            return true;
        }
        if (d == ".ptr")
        {
            if (!Count(args, 1, ".ptr"))
                return false;
            // The same relocated site as in push.ref, but with no opcode before it.
            Code(args[0].text, false);
            return true;
        }
        if (d == ".asciz" || d == ".utf16z")
        {
            // When the operand count is wrong, Count has already stored its message and this
            // second Fail does not replace it.
            if (!Count(args, 1, d.c_str()) || !args[0].quoted)
                return Fail(d + " takes one quoted text");
            // For .utf16z each byte of the text becomes one 16-bit unit with a zero high byte:
            // "Hi" gives 48 00 69 00, then the two-byte terminator.
            for (unsigned char c : args[0].text)
            {
                VsoPutU8(Bytes(), c);
                if (d == ".utf16z")
                    VsoPutU8(Bytes(), 0);
            }
            VsoPutU8(Bytes(), 0);
            if (d == ".utf16z")
                VsoPutU8(Bytes(), 0);
            return true;
        }
        return Fail("unknown directive '" + d + "'");
    }

    VsoAssembly& m_out;
    VsoWriter& m_w;
    int m_line = 0;
    int m_section = 0;
    // Stands in for the size of section 2 while assembling; Finish copies it to the writer.
    std::uint32_t m_dataSize = 0;
    std::map<std::string, VsoLabel> m_labels;
    // Import name to its index in the writer's import list.
    std::map<std::string, std::uint32_t> m_imports;
    std::vector<Fixup> m_fixups;
    std::vector<PendingExport> m_exports;
};

} // namespace

// Lines are numbered from 1. An error in a line returns at once, without Finish, so the sites in
// the returned writer are then still zero.
VsoAssembly VsoAssemble(std::string_view source)
{
    VsoAssembly out;
    Assembler a(out);
    int line = 0;
    std::size_t at = 0;
    // The test includes the end itself, so an empty source, or what follows a final newline,
    // passes as one more empty line.
    while (at <= source.size())
    {
        const std::size_t end = source.find('\n', at);
        const std::string_view text =
            source.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        ++line;
        if (!a.Line(text, line))
            return out;
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    // The result can be dropped because Fail has put any error into out.
    a.Finish();
    return out;
}
