// Whole-file reads for the tools: the bytes of one input, or false with errno set, so the tool can
// say "TOOL: FILE: <system error>" (SystemError) for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool
{

// True when PATH is a FIFO or a socket, which a tool reading a file refuses rather than wait on.
bool IsPipeOrSocket(const std::string& path);

// For a tool that streams PATH itself: 0 when PATH may be opened for reading, else the line
// "TOOL: PATH: ..." is printed and kExitFailed returned (a folder, which would read as empty, and
// a FIFO or socket, whose open could wait).
int CheckReadable(const std::string& path);

// Replaces OUT with the whole of PATH; false, with errno set, when it cannot be opened or read (a
// folder opens but does not read; a FIFO or socket is refused with EINVAL without being opened).
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* out);

} // namespace tool
