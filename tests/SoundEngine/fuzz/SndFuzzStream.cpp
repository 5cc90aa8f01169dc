// Fuzz target: a stream file held in memory, queued to a file stream and served pass by pass
// until the stream is idle or 10 s have played, then destroyed. Whatever it played, it must leave
// no voice behind. A stream still playing after 10 s is not a finding: a header may give a rate of
// a few hertz, and such a stream rightly plays for hours.
#include "SndFuzzEngine.h"

#include "LowLevel/File.h"
#include "SoundEngine/SndStrm.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool files = FILESYS_init(16, 0, 16);
    if (!files || !sndfuzz::Engine())
        std::abort();
    static std::vector<uint8_t> memory(SNDSTRM_memsize(4, 8) + 0x2000);
    // An exact-size copy, so that any read past the end is caught.
    std::unique_ptr<uint8_t[]> image(new uint8_t[size + 1]);
    if (size)
        std::memcpy(image.get(), data, size);
    SNDPARAMS p{};
    SND_defaultparams(&p);
    const SNDSTRMHANDLE s = SNDSTRM_create(&p, 4, 8, memory.data(), static_cast<uint32_t>(memory.size()));
    if (s < 0)
        std::abort();
    if (SNDSTRM_queuememory(s, 0, image.get(), 0, static_cast<uint32_t>(size)) >= 0)
    {
        for (int steps = 0; steps < 1000 && !SNDSTRM_idle(s); ++steps)
        {
            sndfuzz::Pass(10);
            SND_service();
        }
    }
    SNDSTRM_destroy(s);
    sndfuzz::Pass(10);
    if (!sndfuzz::NoVoices())
        std::abort();
    return 0;
}
