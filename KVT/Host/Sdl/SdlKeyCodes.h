// The table from SDL scancodes to the game's key codes: PC set-1 scan codes, with the E0-prefixed
// keys as 0x80 + code (keypad Enter 9C, Right Ctrl 9D, the arrows C8, CB, CD, D0 ...). Shared by
// the window's key messages and the input back end.
#pragma once

#include <cstdint>

namespace host
{

// The key code of an SDL scancode; 0 when it has none.
std::uint8_t SdlKeyCodeOfScancode(int scancode);
// The SDL scancode of a key code; 0 (unknown) when none maps to it.
int SdlScancodeOfKeyCode(std::uint32_t code);

} // namespace host
