// Fuzz target: MPEG chunks, the input cut into pictures at each 0xFF 0xFE pair.
#include "MovieSystem/PC/MoviePlayer/MoviePlayer.h"
#include "MovieSystem/PC/MoviePlayer/MpegDecoder.h"

#include <cstdlib>

namespace
{
void Quiet(const char*) {}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MOVPLAY_setmessagehook(Quiet);
    MpegState mpeg;
    MOVMPEG_setlimit(mpeg, 4u << 20);
    if (!MOVMPEG_init(mpeg, std::malloc, std::free))
        return 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= size; ++i)
    {
        // The end of the input closes the last picture. Bytes 01 FF FE 02 give the pictures 01 and
        // 02; an empty input gives one empty picture.
        if (i == size || (i + 1 < size && data[i] == 0xFF && data[i + 1] == 0xFE))
        {
            if (MOVMPEG_decode(mpeg, 0, {data + start, i - start}) == kMpegStop)
                break;
            // The next picture starts after the pair; this ++i and the loop's own step over both
            // marker bytes.
            start = i + 2;
            ++i;
        }
    }
    MOVMPEG_release(mpeg);
    return 0;
}
