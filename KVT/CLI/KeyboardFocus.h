// KeyboardFocus: where the window's keyboard messages go.
//
// The console hands it its key-input interface every update; the platform's window procedure
// feeds it key presses, committed text and the system input method's composition, and it turns
// them into the console's key codes: Latin-1 characters 1-255, Enter 0x0D, Backspace 0x08, Tab
// 0x09, Delete 0x2400, cursor left/right 0x3000/0x3100, history back/forward 0x3200/0x3300, and
// the backquote 0x60 that opens and closes the console. With no receiver, messages are dropped.
//
// The key left of 1 (key code 0x29) toggles the console once per press on every layout: its press
// sends 0x60, the text it produces next is dropped, and a backquote typed any other way is
// dropped too. Main thread only.
#pragma once

#include <cstdint>

// The one operation of a key-input interface (the console's OnChar).
class KeyInputReceiver
{
public:
    virtual void OnChar(std::uint32_t key, bool shift) = 0;

protected:
    ~KeyInputReceiver() = default;
};

namespace KeyboardFocus
{
// Platform key codes of the keys translated here (set-1 scan codes, extended keys 0x80 + code).
constexpr std::uint32_t kKeyReturn = 0x1C;
constexpr std::uint32_t kKeyPadEnter = 0x9C;
constexpr std::uint32_t kKeyBackspace = 0x0E;
constexpr std::uint32_t kKeyTab = 0x0F;
constexpr std::uint32_t kKeyDelete = 0xD3;
constexpr std::uint32_t kKeyLeft = 0xCB;
constexpr std::uint32_t kKeyRight = 0xCD;
constexpr std::uint32_t kKeyUp = 0xC8;
constexpr std::uint32_t kKeyDown = 0xD0;
constexpr std::uint32_t kKeyGrave = 0x29;

// Key codes of the receiver's OnChar.
constexpr std::uint32_t kCharBackquote = 0x60;
constexpr std::uint32_t kCharEnter = 0x0D;
constexpr std::uint32_t kCharBackspace = 0x08;
constexpr std::uint32_t kCharTab = 0x09;
constexpr std::uint32_t kCharDelete = 0x2400;
constexpr std::uint32_t kCharLeft = 0x3000;
constexpr std::uint32_t kCharRight = 0x3100;
constexpr std::uint32_t kCharHistoryBack = 0x3200;
constexpr std::uint32_t kCharHistoryForward = 0x3300;

// Keeps the receiver (null: none).
void SetReceiver(KeyInputReceiver* receiver);
KeyInputReceiver* Receiver();
// True while the system input method composes text.
bool Composing();

// A key press with its shift flag; repeat is true for auto-repeats.
void OnKeyDown(std::uint32_t keyCode, bool shift, bool repeat);
// A key release: text a key types arrives before it, so the grave key's release ends the wait
// for its text.
void OnKeyUp(std::uint32_t keyCode);
// Committed text in UTF-8 (at most the given bytes, ending early at a zero byte).
void OnText(const char* utf8, std::uint32_t bytes, bool shift);
// The input method's composition in UTF-8; empty when it ends.
void OnTextEditing(const char* utf8, std::uint32_t bytes);

// Back to the start state (no receiver, not composing).
void Reset();
} // namespace KeyboardFocus
