/*
 * Unpacks block-compressed texture data into 32-bit pixels on the CPU. DecodeDXTImage walks the 4
 * x 4 blocks row by row, decodes each into a local array of 16 pixels and copies the part inside
 * the image to the destination. The colour step writes whole pixels, alpha included; for DXT3 and
 * DXT5 one of the two alpha steps then replaces only the top byte, so it has to run second. No
 * state is kept between blocks or calls.
 */
#include "Platform/pc/DxtDecoder.h"

#include "Host/Gfx.h"

#include <cstring>

namespace
{

// Assembled byte by byte, so the result depends neither on the host's byte order nor on the
// block's alignment.
std::uint32_t ReadU16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

// The four colours of a colour block as A8R8G8B8, and the 16 two-bit indices.
void DecodeColourBlock(const std::uint8_t* block, std::uint32_t (&pixels)[16])
{
    const std::uint32_t c0 = ReadU16(block);
    const std::uint32_t c1 = ReadU16(block + 2);
    std::uint32_t r[4];
    std::uint32_t g[4];
    std::uint32_t b[4];
    std::uint32_t a[4] = {255, 255, 255, 255};
    r[0] = (c0 >> 11) << 3;
    g[0] = ((c0 >> 5) & 0x3F) << 2;
    b[0] = (c0 & 0x1F) << 3;
    r[1] = (c1 >> 11) << 3;
    g[1] = ((c1 >> 5) & 0x3F) << 2;
    b[1] = (c1 & 0x1F) << 3;
    // The raw 16-bit words are compared, not the widened colours; their order is what selects the
    // mode.
    if (c0 > c1)
    {
        // Integer division rounds down: red endpoints 248 and 0 give 165 and 82 for the two steps
        // between.
        r[2] = (2 * r[0] + r[1]) / 3;
        g[2] = (2 * g[0] + g[1]) / 3;
        b[2] = (2 * b[0] + b[1]) / 3;
        r[3] = (r[0] + 2 * r[1]) / 3;
        g[3] = (g[0] + 2 * g[1]) / 3;
        b[3] = (b[0] + 2 * b[1]) / 3;
    }
    else
    {
        r[2] = (r[0] + r[1]) / 2;
        g[2] = (g[0] + g[1]) / 2;
        b[2] = (b[0] + b[1]) / 2;
        r[3] = 0;
        g[3] = 255;
        b[3] = 255;
        // Only DXT1 keeps this zero alpha. In the other formats the alpha step overwrites it,
        // while the colour of entry 3 remains.
        a[3] = 0;
    }
    for (int y = 0; y < 4; ++y)
    {
        // One byte per row, the leftmost pixel in the lowest two bits: 0xE4 picks colours 0, 1, 2,
        // 3 from left to right.
        const std::uint32_t row = block[4 + y];
        for (int x = 0; x < 4; ++x)
        {
            const std::uint32_t i = (row >> (2 * x)) & 3;
            pixels[y * 4 + x] = (a[i] << 24) | (r[i] << 16) | (g[i] << 8) | b[i];
        }
    }
}

// DXT3: four 16-bit rows of 4-bit alphas, v becoming v x 17.
void ApplyExplicitAlpha(const std::uint8_t* block, std::uint32_t (&pixels)[16])
{
    for (int y = 0; y < 4; ++y)
    {
        const std::uint32_t row = ReadU16(block + 2 * y);
        for (int x = 0; x < 4; ++x)
        {
            const std::uint32_t v = (row >> (4 * x)) & 0xF;
            std::uint32_t& p = pixels[y * 4 + x];
            // Multiplying by 17 repeats the four bits, so 0 stays 0, 8 becomes 136 and 15 reaches
            // the full 255.
            p = (p & 0x00FFFFFFu) | ((v * 17) << 24);
        }
    }
}

// DXT5: two endpoints and 16 three-bit indices into eight interpolated alphas.
void ApplyInterpolatedAlpha(const std::uint8_t* block, std::uint32_t (&pixels)[16])
{
    const std::uint32_t a0 = block[0];
    const std::uint32_t a1 = block[1];
    std::uint32_t v[8] = {a0, a1, 0, 0, 0, 0, 0, 0};
    if (a0 > a1)
    {
        // Six steps between the endpoints: 255 and 0 give 218 for index 2 down to 36 for index 7.
        for (std::uint32_t k = 1; k <= 6; ++k)
            v[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    }
    else
    {
        // Four steps, then fixed 0 and 255: endpoints 0 and 100 give 20, 40, 60 and 80 for indices
        // 2 to 5.
        for (std::uint32_t k = 1; k <= 4; ++k)
            v[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        v[6] = 0;
        v[7] = 255;
    }
    // The 48 index bits split evenly into two groups of 24, each covering eight pixels or two
    // rows, so no index straddles a group.
    for (int half = 0; half < 2; ++half)
    {
        const std::uint8_t* p = block + 2 + 3 * half;
        const std::uint32_t bits = static_cast<std::uint32_t>(p[0]) |
                                   (static_cast<std::uint32_t>(p[1]) << 8) |
                                   (static_cast<std::uint32_t>(p[2]) << 16);
        for (int i = 0; i < 8; ++i)
        {
            std::uint32_t& px = pixels[half * 8 + i];
            px = (px & 0x00FFFFFFu) | (v[(bits >> (3 * i)) & 7] << 24);
        }
    }
}

} // namespace

bool DecodeDXTImage(std::uint32_t fourCC, void* dest, std::size_t destPitch, const void* source,
                    std::uint32_t width, std::uint32_t height)
{
    std::size_t blockBytes = 0;
    if (fourCC == host::kFormatDxt1)
        blockBytes = 8;
    else if (fourCC == host::kFormatDxt3 || fourCC == host::kFormatDxt5)
        blockBytes = 16;
    // An unknown code or a null pointer also returns true, so the result doesn't tell whether
    // pixels were written.
    if (blockBytes == 0 || !dest || !source)
        return true;
    const std::uint32_t blocksWide = (width + 3) / 4;
    const std::uint32_t blocksHigh = (height + 3) / 4;
    const auto* src = static_cast<const std::uint8_t*>(source);
    auto* out = static_cast<std::uint8_t*>(dest);
    std::uint32_t pixels[16];
    for (std::uint32_t by = 0; by < blocksHigh; ++by)
    {
        for (std::uint32_t bx = 0; bx < blocksWide; ++bx)
        {
            const std::uint8_t* block = src + (static_cast<std::size_t>(by) * blocksWide + bx) * blockBytes;
            if (fourCC == host::kFormatDxt1)
                DecodeColourBlock(block, pixels);
            else
            {
                DecodeColourBlock(block + 8, pixels);
                if (fourCC == host::kFormatDxt3)
                    ApplyExplicitAlpha(block, pixels);
                else
                    ApplyInterpolatedAlpha(block, pixels);
            }
            // Clips the last column: at width 5, block 1 contributes one pixel. The subtraction
            // can't wrap, since bx * 4 stays below width for each block visited.
            const std::uint32_t w = width - bx * 4 < 4 ? width - bx * 4 : 4;
            const std::uint32_t h = height - by * 4 < 4 ? height - by * 4 : 4;
            for (std::uint32_t y = 0; y < h; ++y)
            {
                std::uint8_t* row = out + (static_cast<std::size_t>(by) * 4 + y) * destPitch + bx * 16;
                std::memcpy(row, &pixels[y * 4], w * 4);
            }
        }
    }
    return true;
}
