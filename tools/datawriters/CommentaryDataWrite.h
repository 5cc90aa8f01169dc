// The commentary's data: ".hdr" speech headers (u32 table offset, the NUL-ended name of the file
// holding the samples at byte 4, the sample table at the offset, padded to 4 bytes before it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<uint8_t> SpeechHeaderWrite(const std::string& streamName, const std::vector<uint8_t>& table);
