/*
 * Serialises members into one archive image: header, entries, optional tail, then the members'
 * data in the same order. The header's size is added up before anything is written, because the
 * entries come first and already need the offsets of the data behind them. Overrides change stored
 * fields only, not where the data goes.
 */
#include "datawriters/ArchiveWriter.h"

namespace
{

// Appends the most significant byte first: 0x0102 at width 3 becomes 00 01 02.
void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int width)
{
    for (int i = width - 1; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void Set(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

} // namespace

std::vector<std::uint8_t> WriteArchive(const std::vector<ArchiveMember>& members, const ArchiveOptions& o)
{
    const int width = o.kind == 1 ? 3 : (o.kind == 2 ? 4 : o.width);
    const std::size_t start = o.kind == 1 ? 6 : 16;
    std::size_t header = start;
    // Each entry takes two number fields, the name and its terminator: kind 2 with one member "a"
    // gives 16 + 8 + 1 + 1 = 26.
    for (const ArchiveMember& m : members)
        header += 2 * width + m.name.size() + 1;
    if (o.unterminatedLastName && !members.empty())
        --header;
    header += o.tail.size();
    std::vector<std::uint8_t> out;
    if (o.kind == 1)
    {
        out = {0xC0, 0xFB};
        Put(out, o.headerSize.value_or(static_cast<std::uint32_t>(header - 4)), 2);
        out.resize(6, 0);
    }
    else
    {
        out = {'B', 'I', 'G',
               static_cast<std::uint8_t>(o.kind == 2 ? 'F' : (o.widthDigit ? o.widthDigit : '0' + width))};
        out.resize(12, 0);
        Put(out, o.headerSize.value_or(static_cast<std::uint32_t>(header)), 4);
    }
    std::size_t offset = header;
    std::size_t lastField = 0;
    for (std::size_t i = 0; i < members.size(); ++i)
    {
        const ArchiveMember& m = members[i];
        // Kept so that the last entry's offset can be overwritten after the loop; its size field
        // follows width bytes later.
        lastField = out.size();
        Put(out, offset, width);
        Put(out, m.data.size(), width);
        out.insert(out.end(), m.name.begin(), m.name.end());
        if (!(o.unterminatedLastName && i + 1 == members.size()))
            out.push_back(0);
        offset += m.data.size();
    }
    if (!members.empty())
    {
        if (o.lastOffset)
            Set(out, lastField, *o.lastOffset, width);
        if (o.lastSize)
            Set(out, lastField + width, *o.lastSize, width);
    }
    out.insert(out.end(), o.tail.begin(), o.tail.end());
    for (const ArchiveMember& m : members)
        out.insert(out.end(), m.data.begin(), m.data.end());
    return out;
}
