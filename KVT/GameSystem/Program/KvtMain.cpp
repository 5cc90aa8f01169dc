// The game program: the real back ends (SDL2 window, SDL2 + OpenGL graphics, SDL2 input, SDL2
// sound), chosen here and nowhere else, and the entry.
#include "GameSystem/GameEntry.h"
#include "Host/Sdl/SdlGfx.h"
#include "Host/Sdl/SdlInput.h"
#include "Host/Sdl/SdlSound.h"
#include "Host/Sdl/SdlWindow.h"
#include "Host/SoundClock.h"
#include "Host/Window.h"

int main(int argc, char** argv)
{
    // Before anything slow: SIGINT and SIGTERM from the first moment end the run normally.
    host::InstallQuitSignals();
    host::SdlWindow window;
    host::SdlGfx gfx;
    host::SdlInput input;
    host::SdlSound sound;
    GameHost host;
    host.window = &window;
    host.gfx = &gfx;
    host.input = &input;
    host.sound = &sound;
    host.soundClock = &host::systemSoundClock();
    return KvtEntry(host, argc, argv);
}
