// Writer of key map files: a version word, then key map entries as u16 channel and u16 control
// id, little-endian. Any entries, any length and any version, so tests can build bad files too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace datawriters
{

constexpr std::uint32_t kKeyConfigVersion = 0x50440101;

// The file bytes: the version word, then each entry.
std::vector<std::uint8_t> KeyConfigBytes(const std::vector<std::uint32_t>& entries,
                                         std::uint32_t version = kKeyConfigVersion);
// Writes bytes to a path; false when it cannot.
bool WriteKeyConfig(const std::string& path, const std::vector<std::uint8_t>& bytes);

} // namespace datawriters
