// Fuzz target: a sound bank image through SNDBANK_add, every patch played and decoded for a few
// passes, then removed. A bank that was added must leave no voice behind once removed.
#include "SndFuzzEngine.h"

#include "SoundEngine/SndBank.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!sndfuzz::Engine())
        std::abort();
    // An exact-size copy: any read past the image is the sanitizer's finding.
    std::vector<uint8_t> image(data, data + size);
    int32_t h = -1;
    SND_lock();
    const SNDERR added = SNDBANK_add(&h, image.data(), image.size());
    if (added >= 0)
    {
        SNDPARAMS p{};
        SND_defaultparams(&p);
        for (int patch = 0; patch < 8; ++patch)
            SNDBANK_play(h, patch, &p);
    }
    SND_unlock();
    for (int k = 0; k < 4; ++k)
        sndfuzz::Pass(10);
    if (added >= 0)
    {
        SND_lock();
        const SNDERR removed = SNDBANK_remove(h);
        SND_unlock();
        if (removed != 0)
            std::abort();
    }
    sndfuzz::Pass(10);
    if (!sndfuzz::NoVoices())
        std::abort();
    return 0;
}
