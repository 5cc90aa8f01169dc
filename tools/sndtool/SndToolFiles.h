// Small helpers every sndtool command shares: strict number parsing of option values, whole-file
// reads, replaced-whole file writes and absolute paths.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sndtool
{

// Decimal, or hexadecimal with 0x; the whole text must be the number, at most max.
bool ParseUnsigned(const std::string& s, uint64_t max, uint64_t* v);
// A finite decimal number; the whole text must be the number.
bool ParseDouble(const std::string& s, double* v);
// An integer in any base strtoll takes (decimal, 0x hex, 0 octal) within [lo, hi].
bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out);
// The whole file; false, with errno set, when it cannot be opened or read.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out);
// Writes PATH.tmp, then renames it over PATH, so a failed write leaves the old file.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Help on standard output: "Usage: " and the first text, the other texts, then the exit statuses.
void PrintHelp(std::initializer_list<const char*> texts);
// PATH made absolute against the current folder.
std::string Absolute(const std::string& path);

} // namespace sndtool
