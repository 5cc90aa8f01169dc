// Small helpers every sndtool command shares: number parsing of option values in the strtoll
// form, whole-file reads, replaced-whole file writes, absolute paths, and sndtool's wording of the
// option refusals.
#pragma once

#include "ToolArgs.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sndtool
{

// An integer in any base strtoll takes (decimal, 0x hex, 0 octal) within [lo, hi].
bool ParseNumber(const std::string& s, int64_t lo, int64_t hi, int64_t* out);
// The whole file; false, with errno set, when it cannot be opened or read.
bool ReadFile(const std::string& path, std::vector<uint8_t>* out);
// The lines of a text file, without their line ends (a last line without one included); false,
// with errno set, when it cannot be opened or read (a folder, a FIFO: as ReadFile).
bool ReadLines(const std::string& path, std::vector<std::string>* lines);
// Writes PATH.tmp, then renames it over PATH, so a failed write leaves the old file.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// PATH made absolute against the current folder.
std::string Absolute(const std::string& path);

// sndtool's words for an option refusal: "option --x needs a value" for a value missing, and for an
// unknown option that ends the line (taken for one waiting for its value); else "unknown option --x".
std::string OptionFault(const tool::ArgsFault& fault);

} // namespace sndtool
