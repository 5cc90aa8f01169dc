/*
 * Turns the window's key presses and committed text into character codes for one receiver. Editing
 * keys go out from OnKeyDown, while characters come through OnText. The grave key ties the two
 * together: its press sends the toggle code and sets a flag that makes OnText drop the text that
 * follows.
 */
#include "CLI/KeyboardFocus.h"

namespace
{

// Not owned: clear or replace it before the receiver is destroyed.
KeyInputReceiver* g_receiver = nullptr;
bool g_composing = false;
// The grave key was pressed: the text it produces is still to come and is dropped.
bool g_dropGraveText = false;

// The code point of the UTF-8 sequence at text[i], advancing i; -1 for a malformed sequence (one
// byte consumed).
long NextCodePoint(const unsigned char* text, std::uint32_t bytes, std::uint32_t& i)
{
    const unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    int extra = 0;
    long cp = 0;
    if ((lead & 0xE0) == 0xC0)
    {
        extra = 1;
        cp = lead & 0x1F;
    }
    else if ((lead & 0xF0) == 0xE0)
    {
        extra = 2;
        cp = lead & 0x0F;
    }
    else if ((lead & 0xF8) == 0xF0)
    {
        extra = 3;
        cp = lead & 0x07;
    }
    else
        return -1;
    const std::uint32_t start = i;
    for (int k = 0; k < extra; ++k)
    {
        if (i >= bytes || (text[i] & 0xC0) != 0x80)
        {
            // Goes back to just after the lead byte, so a valid character there is still read: C3
            // 41 gives -1 and then 'A'.
            i = start;
            return -1;
        }
        // Each further byte adds six bits: C3 A9 gives 3 * 64 + 41 = 233, an e with an acute
        // accent.
        cp = (cp << 6) | (text[i++] & 0x3F);
    }
    // Overlong forms of a code below 0x80 are not characters.
    if (extra == 1 && cp < 0x80)
        return -1;
    return cp;
}

} // namespace

void KeyboardFocus::SetReceiver(KeyInputReceiver* receiver)
{
    g_receiver = receiver;
}

KeyInputReceiver* KeyboardFocus::Receiver()
{
    return g_receiver;
}

bool KeyboardFocus::Composing()
{
    return g_composing;
}

void KeyboardFocus::OnKeyDown(std::uint32_t keyCode, bool shift, bool repeat)
{
    if (keyCode == kKeyGrave)
    {
        // Set for repeats too, since a held key may go on typing, but only the first press sends
        // the toggle.
        g_dropGraveText = true;
        if (!repeat && g_receiver)
            g_receiver->OnChar(kCharBackquote, shift);
        return;
    }
    // Another key pressed first: whatever the grave key was to type did not come.
    if (!repeat)
        g_dropGraveText = false;
    std::uint32_t code = 0;
    switch (keyCode)
    {
        case kKeyReturn:
        case kKeyPadEnter:
            code = kCharEnter;
            break;
        case kKeyBackspace:
            code = kCharBackspace;
            break;
        case kKeyTab:
            code = kCharTab;
            break;
        case kKeyDelete:
            code = kCharDelete;
            break;
        case kKeyLeft:
            code = kCharLeft;
            break;
        case kKeyRight:
            code = kCharRight;
            break;
        case kKeyUp:
            code = kCharHistoryBack;
            break;
        case kKeyDown:
            code = kCharHistoryForward;
            break;
        default:
            // Keys that type characters are left to OnText; sending them here too would double
            // them.
            return;
    }
    if (g_receiver)
        g_receiver->OnChar(code, shift);
}

void KeyboardFocus::OnKeyUp(std::uint32_t keyCode)
{
    if (keyCode == kKeyGrave)
        g_dropGraveText = false;
}

void KeyboardFocus::OnText(const char* utf8, std::uint32_t bytes, bool shift)
{
    g_composing = false;
    const bool drop = g_dropGraveText;
    // Cleared before the text is looked at, so a set flag drops one text at most.
    g_dropGraveText = false;
    if (!utf8 || drop)
        return;
    const auto* text = reinterpret_cast<const unsigned char*>(utf8);
    std::uint32_t i = 0;
    while (i < bytes && text[i] != 0)
    {
        const long cp = NextCodePoint(text, bytes, i);
        // Skips malformed sequences, codes beyond Latin-1 and the backquote, then goes on with the
        // rest of the text.
        if (cp <= 0 || cp > 0xFF || cp == static_cast<long>(kCharBackquote))
            continue;
        if (g_receiver)
            g_receiver->OnChar(static_cast<std::uint32_t>(cp), shift);
    }
}

void KeyboardFocus::OnTextEditing(const char* utf8, std::uint32_t bytes)
{
    g_composing = utf8 && bytes > 0 && utf8[0] != 0;
}

void KeyboardFocus::Reset()
{
    g_receiver = nullptr;
    g_composing = false;
    g_dropGraveText = false;
}
