/*
 * Builds a cache database image, or the text of a list file, in memory. The database is a 296-byte
 * header followed by one 261-byte record per entry, with integers stored least significant byte
 * first. Records are filled before the header, because the header's checksum is taken over their
 * finished bytes. The resume checksum is stored as the caller supplies it.
 */
#include "datawriters/CacheWriter.h"

#include <algorithm>
#include <cstring>

namespace
{

void Put(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutName(std::vector<std::uint8_t>& out, std::size_t at, const std::string& name, bool terminated)
{
    if (!terminated)
    {
        std::fill(out.begin() + at, out.begin() + at + 260, 'x');
        return;
    }
    // Stopping at 259 bytes leaves the field's last byte at the buffer's initial zero, which is
    // the terminator; longer names are cut.
    std::memcpy(out.data() + at, name.data(), std::min<std::size_t>(name.size(), 259));
}

} // namespace

std::uint32_t CacheChecksum(const std::uint8_t* data, std::size_t size)
{
    // A database without records therefore stores checksum 0.
    if (size < 4)
        return 0;
    // Bitwise form: the first four bytes, complemented, then each following byte shifted in.
    std::uint32_t r = ~((std::uint32_t(data[0]) << 24) | (data[1] << 16) | (data[2] << 8) | data[3]);
    for (std::size_t i = 4; i < size; ++i)
    {
        // Table entry of the leaving byte, computed bit by bit.
        std::uint32_t t = (r >> 24) << 24;
        for (int b = 0; b < 8; ++b)
            t = (t & 0x80000000u) ? (t << 1) ^ 0x04C11DB7u : t << 1;
        r = ((r << 8) | data[i]) ^ t;
    }
    // For exactly four bytes the two complements cancel: 12 34 56 78 gives 0x12345678.
    return ~r;
}

std::uint16_t CacheResumeChecksum(const std::uint8_t* data, std::size_t size, std::uint16_t start)
{
    // With no final complement, passing one call's result as the next call's start continues the
    // sum across split data.
    std::uint16_t r = start;
    for (std::size_t i = 0; i < size; ++i)
    {
        r ^= data[i];
        for (int b = 0; b < 8; ++b)
            r = (r & 1) ? static_cast<std::uint16_t>((r >> 1) ^ 0xA001) : static_cast<std::uint16_t>(r >> 1);
    }
    return r;
}

std::vector<std::uint8_t> WriteCacheDatabase(const CacheDatabase& d)
{
    std::vector<std::uint8_t> out(296 + 261 * d.records.size(), 0);
    for (std::size_t i = 0; i < d.records.size(); ++i)
    {
        const std::size_t at = 296 + 261 * i;
        PutName(out, at, d.records[i].name, static_cast<int>(i) != d.unterminatedRecord);
        out[at + 260] = d.records[i].flag;
    }
    Put(out, 0, d.headerSize.value_or(296), 4);
    Put(out, 4, d.version.value_or(1), 4);
    Put(out, 8, d.checksum.value_or(CacheChecksum(out.data() + 296, out.size() - 296)), 4);
    Put(out, 12, d.count.value_or(static_cast<std::uint32_t>(d.records.size())), 4);
    Put(out, 16, d.totalBytes, 8);
    Put(out, 24, d.resumeOffset, 4);
    PutName(out, 28, d.resumeName, !d.unterminatedResumeName);
    Put(out, 288, d.resumeChecksum, 2);
    return out;
}

std::string WriteCacheList(const std::vector<CacheListLine>& lines, bool crlf)
{
    std::string out;
    for (const CacheListLine& l : lines)
        out += l.first + "," + l.priority + "," + l.name + (crlf ? "\r\n" : "\n");
    return out;
}
