// Static locator (.POP) files: the magic 0x0B0B50F1, a zero word, the count, the offsets of the
// name table and the frame table; the frames (16 floats each, row-vector rows x, y, z axis and
// position) follow the name table, and the NUL-terminated names follow the frames. Little-endian,
// deterministic.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct ParticleLocatorRecord
{
    std::string name;
    std::array<float, 16> frame{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

namespace ParticleLocatorWriter
{
std::vector<std::uint8_t> Write(const std::vector<ParticleLocatorRecord>& locators);
// A locator at a position with the identity rotation.
ParticleLocatorRecord At(const std::string& name, float x, float y, float z);
} // namespace ParticleLocatorWriter
