// Fuzz target: an effect preset through SNDFX_check for every output layout, then SNDFX_load and a
// few blocks of processing. A preset the check accepts must load: the check is what stands
// between the file and the graph.
#include "SndFuzzEngine.h"

#include "SoundEngine/SndFx.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!sndfuzz::Engine())
        std::abort();
    const std::vector<uint8_t> preset(data, data + size);
    const uint32_t bytes = static_cast<uint32_t>(preset.size());
    for (int channels = 1; channels <= 6; ++channels)
        SNDFX_check(preset.data(), bytes, channels);
    SND_lock();
    const bool accepted = SNDFX_check(preset.data(), bytes, 2) == nullptr;
    const SNDERR loaded = SNDFX_load(44100, preset.data(), bytes);
    if (accepted && loaded < 0 && loaded != -9)
        std::abort(); // accepted, yet refused by the loader (-9: no memory is a fair refusal)
    if (loaded >= 0)
    {
        for (int32_t frames : {1, 64, 256, 1024})
            SNDFX_process(frames);
        SNDFX_unload();
    }
    SND_unlock();
    return 0;
}
