// Fuzz target: one intra-frame codec payload.
#include "MovieSystem/PC/MoviePlayer/MovieIntra.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MovieIntraColour colour;
    static bool built = false;
    // Build runs once per process, as its arguments do not change from input to input.
    if (!built)
    {
        colour.Build(8, 16, 8, 8, 8, 0, 100);
        built = true;
    }
    static std::vector<std::uint8_t> out(256 * 256 * 4);
    MovieIntraHeader h;
    // A zero or negative width does not reach the decoder; a row takes four bytes a pixel.
    if (MovieIntraReadHeader({data, size}, &h) && h.width > 0)
        MovieIntraDecode({data, size}, colour, out.data(), out.size(), h.width * 4);
    return 0;
}
