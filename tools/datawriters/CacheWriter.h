// Writers of the disk cache's database ("cache.dat") and of its list files, with the header
// fields overridable so that tests can build damaged databases.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct CacheRecord
{
    std::string name; // written into 260 bytes, terminated
    std::uint8_t flag = 1;
};

struct CacheDatabase
{
    std::vector<CacheRecord> records; // written in the order given (the cache expects them sorted)
    std::uint64_t totalBytes = 0;
    std::uint32_t resumeOffset = 0;
    std::string resumeName;
    std::uint16_t resumeChecksum = 0;
    // Overrides for damaged fixtures.
    std::optional<std::uint32_t> headerSize;
    std::optional<std::uint32_t> version;
    std::optional<std::uint32_t> checksum;
    std::optional<std::uint32_t> count;
    bool unterminatedResumeName = false; // fills the resume name's 260 bytes with 'x'
    int unterminatedRecord = -1;         // index of a record whose 260 name bytes get no terminator
};

// Most-significant-bit-first CRC-32 (polynomial 0x04C11DB7) as the database stores it.
std::uint32_t CacheChecksum(const std::uint8_t* data, std::size_t size);
// Reflected CRC-16 (polynomial 0xA001) of the interrupted copy's bytes.
std::uint16_t CacheResumeChecksum(const std::uint8_t* data, std::size_t size, std::uint16_t start = 0xFBEA);

std::vector<std::uint8_t> WriteCacheDatabase(const CacheDatabase& database);

struct CacheListLine
{
    std::string first; // skipped by the reader
    std::string priority;
    std::string name;
};
// Lines "first,priority,name", each ended by CR LF (or LF alone when crlf is false).
std::string WriteCacheList(const std::vector<CacheListLine>& lines, bool crlf = true);
