/*
 * Builds zeroed SDL events for keys, text and quit, stamps key and text events with the focused
 * window's id, and reports whether SDL queued them.
 */
#include "Host/Sdl/SdlEventInject.h"

#include <SDL.h>

#include <cstring>

namespace host
{

int SdlScancodeOfName(const char* name)
{
    if (!name || !*name)
        return 0;
    if (std::strcmp(name, "grave") == 0)
        return SDL_SCANCODE_GRAVE;
    return SDL_GetScancodeFromName(name);
}

bool SdlPushKey(int scancode, bool down, bool shift)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    e.key.keysym.sym = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
    e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    SDL_Window* focus = SDL_GetKeyboardFocus();
    e.key.windowID = focus ? SDL_GetWindowID(focus) : 0;
    return SDL_PushEvent(&e) == 1;
}

bool SdlPushText(const char* utf8)
{
    if (!utf8)
        return false;
    std::size_t left = std::strlen(utf8);
    const char* p = utf8;
    bool ok = true;
    while (left > 0)
    {
        // SDL's text buffer holds 32 bytes, one of them for the terminator. With a two-byte
        // character at bytes 30 and 31, the back-off below cuts at 30.
        std::size_t n = left < 31 ? left : 31;
        // Back off to the start of a character so no event ends inside one.
        while (n < left && n > 0 && (static_cast<unsigned char>(p[n]) & 0xC0) == 0x80)
            --n;
        // A run of continuation bytes that long is not valid UTF-8; cutting at the full size keeps
        // the loop advancing.
        if (n == 0)
            n = left < 31 ? left : 31;
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        std::memcpy(e.text.text, p, n);
        e.text.text[n] = 0;
        SDL_Window* focus = SDL_GetKeyboardFocus();
        e.text.windowID = focus ? SDL_GetWindowID(focus) : 0;
        // The push stands before "&& ok" so that one failed piece does not stop the later ones
        // from being sent.
        ok = SDL_PushEvent(&e) == 1 && ok;
        p += n;
        left -= n;
    }
    return ok;
}

bool SdlPushQuit()
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    return SDL_PushEvent(&e) == 1;
}

} // namespace host
