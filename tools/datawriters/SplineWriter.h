// Spline files (".SSP"): a 16-byte header (8 bytes, the spline count, 4 bytes; the unread bytes
// written as zero), a table of entry offsets, then per entry {name offset, key count, keys of 32
// bytes: x, y, z, flags, qx, qy, qz, qw}; the names follow the entries. Little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SplineWriterKey
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    std::uint32_t flags = 0;
    float qx = 0.0f, qy = 0.0f, qz = 0.0f, qw = 1.0f;
};

struct SplineWriterEntry
{
    std::string name; // written as given, NUL-terminated
    std::vector<SplineWriterKey> keys;
};

// The file's bytes.
std::vector<std::uint8_t> SplineWriteFile(const std::vector<SplineWriterEntry>& entries);

// A branching key's flags: lane count, span and lane offset, with the free bits 1-3 (the marker
// is bit 1 with bit 2 clear).
std::uint32_t SplineWriterBranchFlags(std::uint32_t lanes, std::uint32_t span, std::uint32_t laneOffset,
                                      std::uint32_t freeBits = 0);

// Orientations from the direction of travel: key i looks at key i + 1 (the last at the first of
// `route` keys, lane keys at the next key), world up. A key with no direction keeps its own.
void SplineWriterOrientAlong(std::vector<SplineWriterKey>& keys, std::size_t route);
