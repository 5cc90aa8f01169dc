/*
 * Holds the command table that RunTool dispatches on, along with the build and dump commands.
 * Build reads a text source, parses it completely, turns it into file images and writes them out.
 * Dump reads each file and has StsDump decode it into text, which is printed only if the whole
 * file was accepted. StsDump picks the reader by extension and sends names and texts through
 * StsEscape, which the show command uses too, so both print strings in one form. Handlers report
 * failures as exit codes from the tool helpers.
 */
#include "StsTool.h"

#include "StsShow.h"
#include "datawriters/StringSource.h"

#include "VELT/String/StringFiles.h"
#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{

// Declared apart from its definition because GCC does not accept the attribute on a definition. It
// makes the compiler check arguments against the format.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // Results longer than 255 characters are cut. That is why StsDump joins names and texts of
    // free length on with + instead of passing them through here.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The size of the code point picks one to four bytes: U+20AC becomes E2 82 AC. Nothing is checked
// here; StsEscape passes no surrogates and nothing above 0x10FFFF.
void PutUtf8(std::string& out, std::uint32_t cp)
{
    if (cp < 0x80)
        out.push_back(static_cast<char>(cp));
    else if (cp < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else if (cp < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Only the name is raised to upper case, so ext must be given in capitals: "index.sdx" matches
// ".SDX", but a lower-case ext would match nothing.
bool EndsWithNoCase(const std::string& name, const char* ext)
{
    const std::size_t n = std::char_traits<char>::length(ext);
    if (name.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
    {
        char c = name[name.size() - n + i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != ext[i])
            return false;
    }
    return true;
}

// Sets status only on failure. An error from create_directories is not looked at, since the open
// below then fails and reports it.
bool WriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes, int& status)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (f)
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing by hand flushes the data and records a failure in the stream, where the next test
    // sees it. The destructor would lose a late error such as a full disk.
    if (f)
        f.close();
    if (!f)
    {
        // The stream need not set errno, so EIO stands in for 0 to keep a failure from being
        // reported as "no error".
        status = tool::SystemError(path.string(), errno ? errno : EIO);
        return false;
    }
    return true;
}

// The source is read and parsed in full before anything is written, so a source error leaves
// OUTDIR untouched.
int Build(const tool::Args& args)
{
    const std::string& source = args.operands[0];
    const std::string* output = args.Value("--output");
    if (!output)
        return tool::UsageError("build needs -o OUTDIR");
    std::vector<std::uint8_t> text;
    if (!tool::ReadWholeFile(source, &text))
        return tool::SystemError(source, errno);
    StringSourceDesc desc;
    int line = 0;
    std::string message;
    if (!StringSourceParse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), &desc,
                           &line, &message))
        return tool::FileError(source + ":" + std::to_string(line), message);
    const std::vector<StringBuildFile> files = StringSourceBuild(desc, args.Has("--data"));
    int status = tool::kExitOk;
    // Stops at the first failed write; files already written stay on disk. The "file" lines wait
    // for the next loop, so they appear only when every write succeeded.
    for (const StringBuildFile& f : files)
        if (!WriteBytes(fs::path(*output) / f.path, f.bytes, status))
            return status;
    for (const StringBuildFile& f : files)
        std::printf("file %s bytes=%zu\n", f.path.c_str(), f.bytes.size());
    std::uint32_t groups = static_cast<std::uint32_t>(desc.groups.size());
    std::printf("index strings=%u groups=%u stamp=0x%08X\n", StringSourceCount(desc), groups, desc.stamp);
    return tool::kExitOk;
}

// The first unreadable or refused file ends the run, after the dumps of the files before it have
// been printed.
int Dump(const tool::Args& args)
{
    for (const std::string& file : args.operands)
    {
        std::vector<std::uint8_t> image;
        if (!tool::ReadWholeFile(file, &image))
            return tool::SystemError(file, errno);
        std::string out, reason;
        if (!StsDump(file, image, out, reason))
            return tool::Refused(file, reason);
        // Written by length and not as a format, so a '%' in a text is printed as it is.
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return tool::kExitOk;
}

const tool::Option kBuildOptions[] = {
    {"--output", "OUTDIR", "the folder to write into", "-o"},
    {"--data", nullptr, "the game's folders: Language/INDEX.SDX and Language/<Lang>/<Group>.STS"},
};

const char kBuildDetails[] =
    "SOURCE has one statement per line; '#' starts a comment outside quotes:\n"
    "  stamp N                  the build stamp (default: the CRC-32 of SOURCE's bytes)\n"
    "  language NAME            a language (category NAME + \"Strings\")\n"
    "  group NAME [ID]          starts a group (ID: the CRC-32 of NAME by default)\n"
    "  string NAME|ID [redo]    starts a string; redo: expanded again on every acquire\n"
    "  LANGUAGE \"TEXT\"          the string's text in a declared language\n"
    "TEXT is UTF-8 with \\\" \\\\ \\t \\n \\r \\uXXXX; {FIELD} and {FIELD:FUNCTION} are inserts\n"
    "(FUNCTION: a number, string, resultA, table or resultB); {{ and }} are braces.\n"
    "Writes OUTDIR/INDEX.SDX and OUTDIR/<Lang>Strings/<Group>.STS, then prints one\n"
    "\"file PATH bytes=N\" line per file and \"index strings=S groups=G stamp=0x%08X\".\n"
    "A source error prints SOURCE:LINE: message and exits 1, writing nothing.";

const char kDumpDetails[] =
    "FILE ends in .SDX (an index) or .STS (a group, read on its own). Prints the header, then\n"
    "each record: string/group lines for an index, text or skipped lines for a group.";

// The two numbers bound the operand count, with -1 for no upper limit. Build and StsShow read
// operands[0] unchecked, so their minimum must stay at least 1.
const tool::Command kCommands[] = {
    {"build", "SOURCE", "write an index and group files from a text source (-o OUTDIR)", kBuildOptions, 1, 1,
     Build, kBuildDetails},
    {"dump", "FILE...", "print every record of index and group files", {}, 1, -1, Dump, kDumpDetails},
    {"show", "DATADIR STRING[:N]...", "show strings through the string manager over a data folder",
     StsShowOptions(), 1, -1, StsShow, StsShowDetails()},
};

const tool::ToolTable kTable = {
    "ststool", "Builds, dumps and shows localized string tables (\"INDEX.SDX\" and .STS group files).",
    kCommands, {},
    {},        "Ids print as 0x%08X, texts as UTF-8 with \\\\, \\\", \\t, \\n, \\r and \\uXXXX escapes.",
};

} // namespace

// Walks the UTF-16 units and the insert list side by side, with next marking the first insert not
// yet printed. Inserts must be sorted by position. For example, "ab" with an insert of field 5 at
// position 1 gives a{0x00000005}b.
std::string StsEscape(std::u16string_view text, const std::vector<StringInsertRecord>* inserts)
{
    std::string out;
    std::size_t next = 0;
    auto putInserts = [&](std::size_t at)
    {
        // Comparing with <= rather than == also catches an insert positioned inside a surrogate
        // pair: the loop skips that index, so the insert comes out before the next character.
        // Inserts at the same position keep their list order.
        while (inserts && next < inserts->size() && (*inserts)[next].position <= at)
        {
            const StringInsertRecord& r = (*inserts)[next++];
            // Flag bit 0 says that the insert names a function, which is then printed after the
            // field.
            out +=
                (r.flags & 1) ? Format("{0x%08X:0x%08X}", r.field, r.function) : Format("{0x%08X}", r.field);
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        putInserts(i);
        const char16_t u = text[i];
        switch (u)
        {
            case u'\\':
                out += "\\\\";
                continue;
            case u'"':
                out += "\\\"";
                continue;
            case u'\t':
                out += "\\t";
                continue;
            case u'\n':
                out += "\\n";
                continue;
            case u'\r':
                out += "\\r";
                continue;
            default:
                break;
        }
        // Single braces mark inserts in this form, so literal ones are doubled to tell them apart.
        // Without inserts there is nothing to confuse them with.
        if (inserts && (u == u'{' || u == u'}'))
        {
            out.push_back(static_cast<char>(u));
            out.push_back(static_cast<char>(u));
            continue;
        }
        // Joins a high and a low surrogate into one code point: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600. The extra ++i skips the low half.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
        {
            PutUtf8(out, 0x10000 + ((u - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
            continue;
        }
        if (u < 0x20 || u == 0x7F || (u >= 0xD800 && u <= 0xDFFF))
            out += Format("\\u%04X", static_cast<unsigned>(u));
        else
            PutUtf8(out, u);
    }
    // The loop stops before text.size(), so inserts at the very end, or in an empty text, are
    // printed here.
    putInserts(text.size());
    return out;
}

// Appends to out without clearing it and sets reason only when returning false. The header and
// records are added after the reader has accepted the image, so a refusal leaves out unchanged.
bool StsDump(const std::string& name, const std::vector<std::uint8_t>& image, std::string& out,
             std::string& reason)
{
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(image.size(), 0xFFFFFFFFu));
    // data() of an empty vector may be null. A real pointer with size 0 presents the image as an
    // empty file rather than as no data.
    const void* data = image.empty() ? static_cast<const void*>("") : image.data();
    if (EndsWithNoCase(name, ".SDX"))
    {
        StringIndexTable t;
        if (const std::uint32_t status = StringFiles::ReadIndex(data, size, &t))
        {
            reason = Format("0x%08X %s", status, StsStatusText(status));
            return false;
        }
        out += Format("index version=%u.%u stamp=0x%08X strings=%zu groups=%zu\n", t.major, t.minor, t.stamp,
                      t.strings.size(), t.groups.size());
        for (std::size_t i = 0; i < t.strings.size(); ++i)
            out += Format("string %zu id=0x%08X flags=0x%04X slot=%u\n", i, t.strings[i].id,
                          t.strings[i].flags, t.strings[i].slot);
        // The name is widened unit by unit to UTF-16 because that is what StsEscape takes.
        for (std::size_t i = 0; i < t.groups.size(); ++i)
            out += Format("group %zu id=0x%08X name=\"", i, t.groups[i].id) +
                   StsEscape(std::u16string(t.groups[i].name.begin(), t.groups[i].name.end()), nullptr) +
                   "\"\n";
        return true;
    }
    if (EndsWithNoCase(name, ".STS"))
    {
        StringGroupTable t;
        // Each file is dumped on its own, so the group is read without an index.
        if (const std::uint32_t status = StringFiles::ReadGroup(data, size, nullptr, &t))
        {
            reason = Format("0x%08X %s", status, StsStatusText(status));
            return false;
        }
        out += Format("group version=%u.%u stamp=0x%08X id=0x%08X strings=%zu\n", t.major, t.minor, t.stamp,
                      t.groupId, t.entries.size());
        // A bad entry does not refuse the file. It gets a "skipped" line with its own reason, and
        // the entries after it are still printed.
        for (const StringGroupEntry& e : t.entries)
            if (e.ok)
                out += Format("text id=0x%08X offset=%u inserts=%zu length=%u \"", e.id, e.offset,
                              e.text.inserts.size(), e.text.declaredLength) +
                       StsEscape(e.text.units, &e.text.inserts) + "\"\n";
            else
                out += Format("skipped id=0x%08X offset=%u %s\n", e.id, e.offset, e.reason.c_str());
        return true;
    }
    reason = "not a .SDX or .STS file";
    return false;
}

int StsToolMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
