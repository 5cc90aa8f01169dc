/*
 * Lays out a resource table inside a module section: the block of fixed-size entries is reserved
 * first, and the texts and optional blocks they refer to are appended behind it. References are
 * kept as section offsets, not C++ pointers, because an append may move the buffer. Each one is
 * registered with the module through AddSite.
 */
#include "datawriters/ResourceTableWriter.h"

namespace
{

constexpr std::uint8_t kSiteKind = 1; // the const section

void Align(std::vector<std::uint8_t>& bytes)
{
    while (bytes.size() % 4)
        bytes.push_back(0);
}

std::uint32_t Here(const std::vector<std::uint8_t>& bytes)
{
    return static_cast<std::uint32_t>(bytes.size());
}

std::uint32_t Text(std::vector<std::uint8_t>& bytes, const std::string& text)
{
    const std::uint32_t at = Here(bytes);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.push_back(0);
    return at;
}

} // namespace

int ResourceTableWriter::TypeOf(const std::string& word)
{
    // The position in this list is the type word, so the order must not change: "texture" is 0 and
    // "none" is 6.
    static const char* const kTypes[] = {"texture", "font", "strings", "module", "model", "raw", "none"};
    for (int i = 0; i < 7; ++i)
        if (word == kTypes[i])
            return i;
    return -1;
}

std::uint32_t ResourceTableWriter::Write(VsoWriter& module, int section) const
{
    std::vector<std::uint8_t>& bytes = module.sections[section];
    Align(bytes);
    const std::uint32_t table = Here(bytes);
    const std::size_t count = entries.size() + (leaveOutEnd ? 0 : 1);
    // Zero filling gives the end entry its id of 0 when one is wanted. Entries are 28 bytes apart,
    // so with the table at 64, entry 2 is at 120.
    bytes.resize(bytes.size() + 28 * count, 0);
    auto site = [&](std::uint32_t at, std::uint32_t target)
    { module.AddSite(section, at, kSiteKind, static_cast<std::int32_t>(target)); };
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        const ResourceEntryDesc& e = entries[i];
        const auto at = static_cast<std::uint32_t>(table + 28 * i);
        VsoSetU32(bytes, at, e.id);
        VsoSetU32(bytes, at + 12, e.type);
        site(at + 4, Text(bytes, e.category));
        site(at + 8, Text(bytes, e.name));
        if (e.hasFont)
        {
            // Texts can end at any byte, so the block is aligned before its offset is taken.
            Align(bytes);
            const std::uint32_t block = Here(bytes);
            VsoPutU32(bytes, e.fontWords[0]);
            VsoPutU32(bytes, e.fontWords[1]);
            VsoPutU32(bytes, static_cast<std::uint32_t>(e.codes.size()));
            for (std::uint32_t c : e.codes)
                VsoPutU32(bytes, c);
            site(at + 20, block);
        }
        if (e.hasChooser)
        {
            // Row texts go out first so that the function word and the rows stay contiguous; row r
            // finds its pair at 2 * r and 2 * r + 1.
            std::vector<std::uint32_t> texts;
            for (const ResourceRow& r : e.rows)
            {
                texts.push_back(Text(bytes, r.category));
                texts.push_back(Text(bytes, r.name));
            }
            Align(bytes);
            const std::uint32_t block = Here(bytes);
            VsoPutU32(bytes, e.chooserFunction);
            for (std::size_t r = 0; r < e.rows.size(); ++r)
            {
                const std::uint32_t row = Here(bytes);
                bytes.resize(bytes.size() + 16, 0);
                site(row, texts[2 * r]);
                site(row + 4, texts[2 * r + 1]);
                VsoSetU32(bytes, row + 8, e.rows[r].type);
            }
            site(at + 24, block);
        }
    }
    Align(bytes);
    return table;
}
