// Builders of null-input profiles: keyboard and mouse, pads with identities and counts, key
// names, the Japanese layout flag.
#pragma once

#include "Host/Null/NullInput.h"

#include <cstdint>

class InputProfileBuilder
{
public:
    // Keyboard and mouse present, no pads, names for every key code from 1 to 255 ("Key N"), with
    // "W", "Return" and "Up" for 0x11, 0x1C and 0xC8.
    InputProfileBuilder();

    InputProfileBuilder& NoKeyboard();
    InputProfileBuilder& NoMouse();
    InputProfileBuilder& Japanese();
    InputProfileBuilder& OpenFails();
    // A pad whose identity is made from `id`; its product is shared by every pad of this builder.
    InputProfileBuilder& Pad(std::uint8_t id, bool forceFeedback = false, std::uint32_t axes = 6,
                             std::uint32_t buttons = 12, std::uint32_t hats = 1);
    // The last pad fails at the given configuration step.
    InputProfileBuilder& FailAt(host::NullPadStep step);
    host::NullInputProfile Build() const { return m_profile; }

    static host::InputGuid Guid(std::uint8_t id);

private:
    host::NullInputProfile m_profile;
};
