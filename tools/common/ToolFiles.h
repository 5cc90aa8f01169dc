// Whole-file reads for the tools: the bytes of one input, or false with errno set, so the tool can
// say "TOOL: FILE: <system error>" (SystemError) for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool
{

// Replaces OUT with the whole of PATH; false, with errno set, when it cannot be opened or read (a
// folder opens but does not read).
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out);

} // namespace tool
