// The game program: the real back ends (SDL2 window, SDL2 + OpenGL graphics) and the entry.
#include "GameSystem/GameEntry.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlWindow.h"

int main(int argc, char** argv)
{
    host::SdlWindow window;
    host::SdlGfx gfx;
    GameHost host;
    host.window = &window;
    host.gfx = &gfx;
    return KvtEntry(host, argc, argv);
}
