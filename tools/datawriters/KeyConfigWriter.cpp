/*
 * Serialises words to little-endian bytes, and writes such bytes to disk in a separate step.
 */
#include "KeyConfigWriter.h"

#include <cstdio>

namespace datawriters
{

std::vector<std::uint8_t> KeyConfigBytes(const std::vector<std::uint32_t>& entries, std::uint32_t version)
{
    std::vector<std::uint8_t> out;
    const auto put = [&out](std::uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
            out.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
    };
    put(version);
    for (std::uint32_t e : entries)
        put(e);
    return out;
}

bool WriteKeyConfig(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the condition so that the file is closed even after a short write; a
    // failed final flush also returns false.
    return std::fclose(f) == 0 && ok;
}

} // namespace datawriters
