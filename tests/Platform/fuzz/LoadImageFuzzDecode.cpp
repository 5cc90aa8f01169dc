// Fuzz target: image data through MacroblockDecoder::DecodeFrame. The first byte picks the flags
// and the picture's size in macroblocks; the rest is the image data, copied to exactly its size. The
// vector and the plain kernels must give the same bytes.
#include "Platform/MacroblockDecoder.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint32_t flags = data[0] & 15;
    const int width = 16 * (1 + ((data[0] >> 4) & 3)) - 3; // not a multiple of 16: rounding too
    const int height = 16 * (1 + (data[0] >> 6));
    const std::vector<std::uint8_t> bytes(data + 1, data + size);
    const int pitch = ((width + 15) & ~15) * 4;
    // Decoded with the vector kernels and with the plain ones: the same bytes, or a fault.
    struct Output
    {
        std::vector<std::uint8_t> pixels, y, cb, cr;
        bool ok = false;
    } runs[2];
    for (int plain = 0; plain < 2; ++plain)
    {
        Output& o = runs[plain];
        o.pixels.assign(static_cast<std::size_t>(pitch) * height, 0);
        o.y.assign(o.pixels.size() / 4, 0);
        o.cb.assign(o.pixels.size() / 16, 0);
        o.cr.assign(o.pixels.size() / 16, 0);
        const MacroblockDecoder::Planes planes{o.y.data(), o.cb.data(), o.cr.data()};
        MacroblockDecoder::UsePlainKernelsForTest(plain != 0);
        MacroblockDecoder::ResetForTest();
        o.ok = MacroblockDecoder::DecodeFrame(o.pixels.data(), o.pixels.size(), bytes.data(), bytes.size(),
                                              width, height, flags, pitch, &planes);
    }
    MacroblockDecoder::UsePlainKernelsForTest(false);
    if (runs[0].ok != runs[1].ok || runs[0].pixels != runs[1].pixels || runs[0].y != runs[1].y ||
        runs[0].cb != runs[1].cb || runs[0].cr != runs[1].cr)
        __builtin_trap();
    return 0;
}
