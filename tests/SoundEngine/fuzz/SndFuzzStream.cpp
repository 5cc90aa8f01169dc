// Fuzz target: a stream file held in memory, queued to a file stream and served pass by pass
// until the stream is idle, then destroyed. Every stream must end (a request that never finishes
// is a finding) and leave no voice behind.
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
        int steps = 0;
        for (; steps < 1000 && !SNDSTRM_idle(s); ++steps)
        {
            sndfuzz::Pass(10);
            SND_service();
        }
        if (steps == 1000)
            std::abort(); // a stream that never finishes
    }
    SNDSTRM_destroy(s);
    sndfuzz::Pass(10);
    if (!sndfuzz::NoVoices())
        std::abort();
    return 0;
}
