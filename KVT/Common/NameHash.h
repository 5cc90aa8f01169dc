// Name hashes: the 32-bit keys that stand for names, and the cheap case-folded hash.
//
// Crc32 is the reflected CRC-32 (polynomial 0xEDB88320) with a caller-given initial value and
// no inversion before or after, so "abc" from 0 gives 0xCA6598D0 rather than the zip CRC. The key
// of a name is Crc32 from 0 over the name's bytes; a null or empty name gives 0. Wide names are
// UTF-16 code units, each fed low byte first (never wchar_t, which is four bytes here).
//
// HashNameNoCase folds 'A'..'Z' to lower case and mixes each byte as a signed value; it only speeds
// up lookups in memory and is never stored. The result is always below 2^28.
#pragma once

#include <cstddef>
#include <cstdint>

// Entry `index` (0..255) of the reflected CRC-32 table; a larger index gets the same eight-step
// reduction of its value.
std::uint32_t Crc32TableEntry(std::uint32_t index);

// CRC of `length` bytes starting from `initial`; a length of 0 (or null data) returns `initial`.
std::uint32_t Crc32(const void* data, std::uint32_t length, std::uint32_t initial);

// Key of a NUL-terminated name: Crc32 from 0 over its bytes without the NUL; 0 for null or "".
std::uint32_t Crc32_Key(const char* text);

// Key of a NUL-terminated UTF-16 name: its code units as two bytes each, low byte first.
std::uint32_t Crc32_KeyWide(const char16_t* text);

// Key of `count` UTF-16 code units (no terminator needed); 0 for a null text or a count of 0.
std::uint32_t Crc32_KeyWide(const char16_t* text, std::size_t count);

// Case-folded hash of a NUL-terminated name; 0 for null or "".
std::uint32_t HashNameNoCase(const char* text);
