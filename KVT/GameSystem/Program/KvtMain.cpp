// The game program: the real back ends (SDL2 window, SDL2 + OpenGL graphics, SDL2 input) and the
// entry.
#include "GameSystem/GameEntry.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlInput.h"
#include "Host/Sdl/SdlWindow.h"

int main(int argc, char** argv)
{
    host::SdlWindow window;
    host::SdlGfx gfx;
    host::SdlInput input;
    GameHost host;
    host.window = &window;
    host.gfx = &gfx;
    host.input = &input;
    return KvtEntry(host, argc, argv);
}
