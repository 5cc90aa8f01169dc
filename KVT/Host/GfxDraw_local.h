// Checks both graphics back ends make before a draw, a lock, a viewport or a copy: what each
// touches must lie inside its buffer or surface.
#pragma once

#include "Host/Gfx.h"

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

// The bytes a lock of size (0: to the end) at offset takes; false when they leave the buffer.
inline bool GfxLockRange(std::uint32_t bufferSize, std::uint32_t offset, std::uint32_t size,
                         std::uint32_t& length)
{
    if (offset > bufferSize)
        return false;
    length = size == 0 ? bufferSize - offset : size;
    return std::uint64_t{offset} + length <= bufferSize;
}

inline bool GfxViewportFits(const GfxViewport& v, std::uint32_t targetWidth, std::uint32_t targetHeight)
{
    return v.width != 0 && v.height != 0 && std::uint64_t{v.x} + v.width <= targetWidth &&
           std::uint64_t{v.y} + v.height <= targetHeight && v.minZ >= 0.0f && v.maxZ <= 1.0f &&
           v.minZ <= v.maxZ;
}

// The i-th rectangle of a copy and where it goes: the whole source to (0, 0) without rects, the
// rectangle's own place without points.
inline void GfxCopyRect(const GfxSurfaceDesc& source, const GfxRect* rects, const GfxPoint* points,
                        std::uint32_t i, GfxRect& r, GfxPoint& p)
{
    r = rects ? rects[i]
              : GfxRect{0, 0, static_cast<std::int32_t>(source.width),
                        static_cast<std::int32_t>(source.height)};
    p = points ? points[i] : GfxPoint{r.left, r.top};
}

// True when every rectangle lies inside the source and lands inside the destination.
inline bool GfxCopyRectsFit(const GfxSurfaceDesc& s, const GfxSurfaceDesc& d, const GfxRect* rects,
                            std::uint32_t count, const GfxPoint* points)
{
    if (rects && count == 0)
        return false;
    const std::uint32_t n = rects ? count : 1;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        GfxRect r;
        GfxPoint p;
        GfxCopyRect(s, rects, points, i, r, p);
        const std::int64_t w = std::int64_t{r.right} - r.left;
        const std::int64_t h = std::int64_t{r.bottom} - r.top;
        if (r.left < 0 || r.top < 0 || w <= 0 || h <= 0 || r.right > static_cast<std::int64_t>(s.width) ||
            r.bottom > static_cast<std::int64_t>(s.height) || p.x < 0 || p.y < 0 ||
            p.x + w > static_cast<std::int64_t>(d.width) || p.y + h > static_cast<std::int64_t>(d.height))
            return false;
    }
    return true;
}

} // namespace host
