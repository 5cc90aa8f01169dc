// Fuzz target: a music path image through PATHX_checkimage and PATH_load, then every event, a
// branch and a few updates of its player, then unloaded. The check and the loader must agree:
// an image is loaded exactly when the check accepts it.
#include "SndFuzzEngine.h"

#include "SoundEngine/Pathx.h"
#include "SoundEngine/PathxImage.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!sndfuzz::Engine())
        std::abort();
    const std::vector<uint8_t> image(data, data + size);
    const bool accepted = PATHX_checkimage(image.data(), image.size(), nullptr);
    PATH_reset_fortest();
    const int32_t h = PATH_load(image.data(), image.size());
    // Handles are any 32-bit value but the statuses -1 .. -255.
    const bool loaded = !(h < 0 && h > -256);
    if (loaded != accepted)
        std::abort();
    if (!loaded)
        return 0;
    for (uint32_t e = 0; e < 8; ++e)
        PATH_event(h, e);
    PATH_branch(h, 0);
    PATH_setvolume(h, 70);
    for (int i = 0; i < 6; ++i)
    {
        sndfuzz::Pass(10);
        PATH_update(i % 2 == 0);
    }
    int32_t out[11];
    PATH_status(h, out);
    PATH_state(h);
    PATH_branch(h, 1);
    PATH_update(false);
    PATH_unload(h);
    PATH_reset_fortest();
    return 0;
}
