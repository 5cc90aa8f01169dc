// A deliberate leak from this project's own code, after opening and closing the graphics stack as
// the game does: with the suppressions in force LeakSanitizer must still report it.
#include "Host/Sdl/SdlGfx.h"

#include <cstdlib>
#include <cstring>

namespace
{
void* g_kept = nullptr;

__attribute__((noinline)) void Leak()
{
    char* block = static_cast<char*>(std::malloc(4096));
    std::memset(block, 1, 4096);
    g_kept = block;
    g_kept = nullptr; // the last reference goes: a leak
}
} // namespace

int main()
{
    {
        host::SdlGfx gfx;
        host::GfxCaps caps;
        gfx.deviceCaps(0, host::GfxDeviceType::Hal, caps);
    }
    Leak();
    return 0;
}
