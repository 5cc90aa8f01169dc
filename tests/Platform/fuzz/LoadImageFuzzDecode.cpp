// Fuzz target: image data through MacroblockDecoder::DecodeFrame. The first byte picks the flags
// and the picture's size in macroblocks; the rest is the image data, copied to exactly its size.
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
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(pitch) * height);
    std::vector<std::uint8_t> y(pixels.size() / 4), cb(pixels.size() / 16), cr(pixels.size() / 16);
    const MacroblockDecoder::Planes planes{y.data(), cb.data(), cr.data()};
    MacroblockDecoder::ResetForTest();
    MacroblockDecoder::DecodeFrame(pixels.data(), pixels.size(), bytes.data(), bytes.size(), width, height,
                                   flags, pitch, &planes);
    return 0;
}
