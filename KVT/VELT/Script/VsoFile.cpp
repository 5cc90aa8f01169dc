/*
 * Checks a module file before it is linked, refusing it at the first fault found. VsoCheck reads
 * the header at fixed positions, then tests magic, version, offsets and table ends in that order,
 * and last walks the relocation table; the walk relies on the earlier tests for the range it
 * reads. VsoSiteValue decodes the number packed into a site word, from which the import index is
 * worked out.
 */
#include "VELT/Script/VsoFile.h"

#include "Common/ByteReader.h"
#include "VELT/Script/CVELT_ScriptManager.h"
#include "VELT/VeltStatus.h"

// The value sits above the low byte and is widened by hand: 0xFFFFFFFF shifts to 0xFFFFFF, bit 23
// is set, and subtracting 0x1000000 leaves -1.
std::int32_t VsoSiteValue(std::uint32_t word)
{
    std::int32_t v = static_cast<std::int32_t>(word >> 8);
    if (v & 0x800000)
        v -= 0x1000000;
    return v;
}

std::uint32_t VsoCheck(std::span<const std::uint8_t> file, VsoHeader* header, std::string* reason)
{
    auto refuse = [&](std::uint32_t status, const char* text)
    {
        if (reason)
            *reason = text;
        return status;
    };
    if (reason)
        reason->clear();
    if (!file.data())
        return refuse(velt::kScriptNoData, "no data");
    if (file.empty())
        return refuse(velt::kScriptSizeZero, "empty file");
    ByteReader r(file);
    if (file.size() < vso::kHeaderBytes)
        return refuse(velt::kScriptMalformed, "shorter than the 88-byte header");
    VsoHeader h;
    h.magic = r.U32();
    h.major = r.U16();
    h.minor = r.U16();
    h.moduleId = r.U32();
    for (int i = 0; i < 8; ++i)
        h.offset[i] = r.Sub(vso::kOffsetWords[i], 4).U32();
    h.dataAddress = r.Sub(vso::kOffDataAddress, 4).U32();
    h.dataSize = r.Sub(vso::kOffDataSize, 4).U32();
    h.exportCount = r.Sub(vso::kOffExportCount, 2).U16();
    h.importCount = r.Sub(vso::kOffImportCount, 2).U16();
    h.relocCount = r.Sub(vso::kOffRelocCount, 2).U16();
    h.linkState = r.Sub(vso::kOffLinkState, 2).U16();
    // Handed over before the checks below, so a caller can look at the header of a refused file if
    // it has at least kHeaderBytes bytes.
    if (header)
        *header = h;
    if (h.magic != vso::kMagic)
        return refuse(velt::kScriptBadMagic, "wrong magic");
    if (h.major != 1 || h.minor != 0)
        return refuse(velt::kScriptBadVersion, "version is not 1.0");
    const std::uint64_t size = file.size();
    for (std::uint32_t o : h.offset)
        if (o > size)
            return refuse(velt::kScriptMalformed, "an offset lies past the end");
    // Summed in 64 bits, because a large offset plus the table size could wrap in 32 bits and
    // pass.
    if (h.offset[3] + std::uint64_t{h.relocCount} * vso::kRelocBytes > size)
        return refuse(velt::kScriptMalformed, "relocation table past the end");
    if (h.offset[5] + std::uint64_t{h.exportCount} * vso::kExportBytes > size)
        return refuse(velt::kScriptMalformed, "export table past the end");
    if (h.offset[6] + std::uint64_t{h.importCount} * vso::kImportBytes > size)
        return refuse(velt::kScriptMalformed, "import table past the end");
    const std::uint32_t sectionOffset[4] = {h.offset[0], h.offset[1], 0, h.offset[2]};
    ByteReader relocs = r.Sub(h.offset[3], std::size_t{h.relocCount} * vso::kRelocBytes);
    for (std::uint32_t i = 0; i < h.relocCount; ++i)
    {
        const std::uint32_t siteOffset = relocs.U32();
        const std::uint8_t siteSize = relocs.U8();
        const std::uint8_t section = relocs.U8();
        relocs.Skip(2);
        // Bad sections and sizes get the linker's own words when it reaches them.
        if (section > 3 || siteSize != 4)
            continue;
        if (section == 2)
        {
            // Sites in section 2 are held against the declared block size, not against the file.
            if (std::uint64_t{siteOffset} + 4 > h.dataSize)
                return refuse(velt::kScriptMalformed, "a data-block site lies past the block");
            continue;
        }
        const std::uint64_t at = std::uint64_t{sectionOffset[section]} + siteOffset;
        if (at + 4 > size)
            return refuse(velt::kScriptMalformed, "a site lies past the end");
        const std::uint32_t word = r.Sub(static_cast<std::size_t>(at), 4).U32();
        if ((word & 0xFF) == 0xFF)
        {
            // A low byte of 0xFF marks an import. A value of 5 gives index 2; 0 gives -1, which is
            // refused.
            const std::int32_t index = (VsoSiteValue(word) - 1) >> 1;
            if (index < 0 || index >= h.importCount)
                return refuse(velt::kScriptMalformed, "a site names an import that does not exist");
        }
    }
    return velt::kOk;
}
