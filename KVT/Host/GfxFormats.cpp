#include "Host/Gfx.h"

namespace host
{

bool GfxIsDxt(std::uint32_t format)
{
    return format == kFormatDxt1 || format == kFormatDxt2 || format == kFormatDxt3 || format == kFormatDxt4 ||
           format == kFormatDxt5;
}

std::uint32_t GfxLevelRowBytes(std::uint32_t format, std::uint32_t width)
{
    switch (format)
    {
        case kFormatA8R8G8B8:
        case kFormatX8R8G8B8:
            return width * 4;
        case kFormatR8G8B8:
            return width * 3;
        case kFormatR5G6B5:
        case kFormatX1R5G5B5:
        case kFormatA1R5G5B5:
            return width * 2;
        case kFormatA8:
        case kFormatP8:
            return width;
        case kFormatDxt1:
            return ((width + 3) / 4) * 8;
        case kFormatDxt2:
        case kFormatDxt3:
        case kFormatDxt4:
        case kFormatDxt5:
            return ((width + 3) / 4) * 16;
        default:
            return 0;
    }
}

std::uint32_t GfxLevelRows(std::uint32_t format, std::uint32_t height)
{
    return GfxIsDxt(format) ? (height + 3) / 4 : height;
}

} // namespace host
