// Checks both graphics back ends make before a draw: what it reads must lie inside its buffers.
#pragma once

#include <cstdint>

namespace host
{

// True when vertices first .. first + count - 1 of size vertexSize at stride lie inside a buffer
// of bufferSize bytes.
inline bool GfxVerticesFit(std::uint32_t bufferSize, std::uint32_t stride, std::uint32_t vertexSize,
                           std::uint64_t first, std::uint64_t count)
{
    if (count == 0)
        return true;
    const std::uint64_t end = (first + count - 1) * stride + vertexSize;
    return end <= bufferSize;
}

// Lowest and highest of count 16-bit indices (little-endian bytes).
inline void GfxIndexRange(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t& low,
                          std::uint32_t& high)
{
    low = 0xFFFFFFFFu;
    high = 0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint32_t v =
            static_cast<std::uint32_t>(bytes[2 * i]) | (static_cast<std::uint32_t>(bytes[2 * i + 1]) << 8);
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
}

} // namespace host
