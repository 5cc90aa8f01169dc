/*
 * Prints a module's header, tables and relocation sites as text, either from the file's own bytes
 * or from the copy the loader has linked. Run first checks the bytes it read, so a malformed file
 * is refused before a loader is started. With --link a session then loads the same path again, and
 * Dump gets two views: the linked image for what linking changes, and the file for the layout and
 * the original words. The session has to outlive the dump, because the image and data block belong
 * to its module.
 */
#include "VsoSession.h"
#include "VsoTools.h"

#include "ToolCommand.h"
#include "ToolFiles.h"
#include "ToolMessages.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/Script/VsoFile.h"
#include "Common/ByteReader.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace
{

const tool::Option kOptions[] = {
    {"--link", nullptr, "link the module as vsorun does and print the linked copy"},
};

const char kNotes[] =
    "Prints the header, the offsets, the counts, then one line per relocation, export and import:\n"
    "  reloc N section=S offset=0xO size=Z kind=K value=V\n"
    "  export N id=0xI section=S offset=0xO flags=0xF func|data|none\n"
    "  import N id=0xI name=\"NAME\" binding=B address=0xA\n"
    "With --link the offsets are script addresses, each reloc line ends with site=0xW (the linked\n"
    "word) and the imports show their bindings. A file that fails the module checks prints\n"
    "refused: 0x80040025 <reason>; a refused link prints link 0xSTATUS.";

// The order is that of vso::kOffsetWords and of VsoHeader::offset, so an index here is also the
// one Dump uses: 3 for relocations, 5 for exports, 6 for imports, 7 for names.
constexpr const char* kNames[8] = {"s0", "s1", "s3", "relocs", "further", "exports", "imports", "names"};

// Replaces whatever would break the quoted, one-line output with '?': control bytes, bytes from
// 0x7F up, quotes and backslashes. A name stored as a"b prints as a?b.
std::string Name(ByteReader names)
{
    std::string s;
    for (char c : names.CString())
        s += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? std::string(1, c) : "?";
    return s;
}

// Prints the module from bytes: the file, or the linked copy (then linked is true and base is the
// copy's script address, original the file).
void Dump(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> original, bool linked,
          std::uint32_t base, const CVELT_ScriptModule* module)
{
    // The header is decoded from the file even for a linked copy, whose offset words have become
    // script addresses and can no longer serve as positions. Run has already checked these same
    // bytes, so the status is not looked at again.
    VsoHeader h;
    VsoCheck(original, &h, nullptr);
    ByteReader r(bytes);
    std::uint32_t offset[8];
    // These words come from the bytes being printed, so a linked copy shows its addresses here
    // while h.offset keeps the file positions for the reads below.
    for (int i = 0; i < 8; ++i)
        offset[i] = r.Sub(vso::kOffsetWords[i], 4).U32();
    std::printf("header magic=0x%08X version=%u.%u module=0x%08X size=%u data=%u state=0x%04X\n", h.magic,
                h.major, h.minor, h.moduleId, static_cast<unsigned>(bytes.size()), h.dataSize,
                r.Sub(vso::kOffLinkState, 2).U16());
    std::printf("offsets");
    for (int i = 0; i < 8; ++i)
        std::printf(" %s=%u", kNames[i], offset[i]);
    std::printf("\ncounts exports=%u imports=%u relocs=%u\n", h.exportCount, h.importCount, h.relocCount);
    // Maps a section number to its file position. Section 3 takes the third header offset because
    // section 2, the data block, has no bytes in the file; its 0 is a filler that the tests below
    // keep from being used.
    const std::uint32_t sectionOffset[4] = {h.offset[0], h.offset[1], 0, h.offset[2]};
    ByteReader file(original);
    for (std::uint32_t i = 0; i < h.relocCount; ++i)
    {
        // Relocation records are read from the file: a 32-bit site offset, then a size byte and a
        // section byte.
        ByteReader rec = file.Sub(h.offset[3] + i * vso::kRelocBytes, vso::kRelocBytes);
        const std::uint32_t siteOffset = rec.U32();
        const std::uint8_t size = rec.U8();
        const std::uint8_t section = rec.U8();
        // Data-block sites start as zero words.
        std::uint32_t word = 0;
        // The test also keeps the section byte inside the four-entry table. The word is taken from
        // the file because linking overwrites the site, and with it the kind and value stored
        // there.
        if (section <= 3 && section != 2)
            word = file.Sub(std::size_t{sectionOffset[section]} + siteOffset, 4).U32();
        // The low byte of the unlinked word is the kind, so 0x00001203 has kind 3; VsoSiteValue
        // extracts the value from the same word.
        std::printf("reloc %u section=%u offset=0x%X size=%u kind=%u value=%d", i, section, siteOffset, size,
                    word & 0xFF, VsoSiteValue(word));
        if (linked && module)
        {
            // A linked data site lives in the module's separate data block, the others in the
            // image at their file positions. The 4ull makes the bounds sum 64 bits wide: an offset
            // of 0xFFFFFFFE gives 0x100000002 and fails the test instead of wrapping to 2. A site
            // that is in neither place prints as 0.
            std::uint32_t site = 0;
            if (section == 2 && module->DataBlock() && siteOffset + 4ull <= module->DataSize())
                site = ByteReader(module->DataBlock() + siteOffset, 4).U32();
            else if (section <= 3 && section != 2)
                site = r.Sub(std::size_t{sectionOffset[section]} + siteOffset, 4).U32();
            std::printf(" site=0x%08X", site);
        }
        std::printf("\n");
    }
    for (std::uint32_t i = 0; i < h.exportCount; ++i)
    {
        // Position from the file, contents from the printed bytes: the linked image keeps the
        // file's layout, so h.offset works for both.
        ByteReader rec = r.Sub(h.offset[5] + i * vso::kExportBytes, vso::kExportBytes);
        rec.Skip(4);
        const std::uint32_t id = rec.U32();
        const std::uint32_t at = rec.U32();
        const std::uint32_t flags = rec.U32();
        // The lowest set bit from 0x400 to 0x2000 picks section 0 to 3. Flags of 0x1400 hold the
        // bits of sections 0 and 2 and print section 0. With none of the four set the section
        // stays -1 and the kind is "none", whatever the function flag says.
        int section = -1;
        for (int bit = 0; bit < 4 && section < 0; ++bit)
            if (flags & (0x400u << bit))
                section = bit;
        const char* kind = section < 0 ? "none" : (flags & vso::kFlagFunction) ? "func" : "data";
        std::printf("export %u id=0x%08X section=%d offset=0x%X flags=0x%08X %s\n", i, id, section, at, flags,
                    kind);
    }
    for (std::uint32_t i = 0; i < h.importCount; ++i)
    {
        ByteReader rec = r.Sub(h.offset[6] + i * vso::kImportBytes, vso::kImportBytes);
        // The first word of an import is split into a 24-bit name offset and a binding byte. The
        // order of these reads matters, as each one moves the reader on.
        const std::uint32_t name = rec.U24();
        const std::uint8_t binding = rec.U8();
        const std::uint32_t id = rec.U32();
        const std::uint32_t address = rec.U32();
        // Name offsets count from the names table, so a table at 0x200 and an offset of 0x10 give
        // 0x210. The sum is 64 bits wide so that it cannot wrap past the size test, and a name
        // starting at or beyond the end of the file prints as empty.
        const std::uint64_t nameAt = std::uint64_t{h.offset[7]} + name;
        const std::string text =
            nameAt < original.size()
                ? Name(file.Sub(static_cast<std::size_t>(nameAt), original.size() - nameAt))
                : "";
        std::printf("import %u id=0x%08X name=\"%s\" binding=%u address=0x%08X\n", i, id, text.c_str(),
                    binding, address);
    }
    (void)base;
}

int Run(const tool::Args& args)
{
    const std::string& path = args.operands[0];
    std::vector<std::uint8_t> bytes;
    if (!tool::ReadWholeFile(path, &bytes))
        return tool::SystemError(path, errno);
    std::string reason;
    VsoHeader h;
    // The refusal goes to stdout as part of the dump, then again through the tool's own message
    // and exit status.
    if (const std::uint32_t status = VsoCheck(bytes, &h, &reason))
    {
        std::printf("refused: 0x%08X %s\n", status, reason.c_str());
        return tool::Refused(path, reason);
    }
    if (!args.Has("--link"))
    {
        Dump(bytes, bytes, false, 0, nullptr);
        return tool::kExitOk;
    }
    VsoSession session;
    if (!session.Start(VsoNatives::All))
        return tool::Failure("the loader could not be started");
    // A file that passed the check above can still be refused here, because linking also needs the
    // native tables and the loader's memory.
    const std::uint32_t status = session.Load(path);
    if (status != 0)
    {
        std::printf("link 0x%08X\n", status);
        return tool::Refused(path, LinkRefusal(status));
    }
    const CVELT_ScriptModule* m = session.Module();
    Dump({m->Image(), m->ImageSize()}, bytes, true, m->ImageBase(), m);
    return tool::kExitOk;
}

const tool::ToolTable kTable = {"vsodump", "Prints a script module file (.vso), or its linked copy.",
                                {},        {"", "FILE.vso", "", kOptions, 1, 1, Run, nullptr},
                                {},        kNotes};

} // namespace

int VsoDumpMain(int argc, char** argv)
{
    return tool::RunTool(kTable, argc, argv);
}
