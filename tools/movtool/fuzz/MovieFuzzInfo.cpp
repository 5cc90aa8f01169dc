// Fuzz target: a whole movie file through movtool info's chunk walk, every picture decoded. The
// walk must end, and its counts must agree with one another.
#include "../MovInfo.h"

#include "MovieSystem/PC/MoviePlayer/MovieContext.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::FILE* const sink = std::fopen("/dev/null", "w");
    MOVPLAY_setmessagehook([](const char*) {});
    const std::vector<std::uint8_t> file(data, data + size);
    const MovInfoCounts c = MovInfoWalk(file, "fuzz.mov", sink, sink);
    if (c.video != c.mpeg + c.intra + c.kind3 || c.tracks < 0 || c.errors < 0)
        std::abort();
    return 0;
}
