// Synthetic SDL input for tools that drive the real game (kvt-shot): key presses by SDL key name,
// typed text and the quit request, pushed onto SDL's event queue as a user's input would arrive,
// so the window translates them exactly as it does real input.
#pragma once

namespace host
{

// The SDL scancode of a key name ("grave" for the key left of 1, else SDL's own names, such as
// "Return", "a", "Left"); 0 when SDL knows no such key.
int SdlScancodeOfName(const char* name);
// A key press or release of that scancode, with shift held when asked.
bool SdlPushKey(int scancode, bool down, bool shift);
// Typed text as SDL_TEXTINPUT events of at most 31 bytes each, split between characters.
bool SdlPushText(const char* utf8);
bool SdlPushQuit();

} // namespace host
