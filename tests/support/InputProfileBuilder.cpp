/*
 * Fills a null-input profile that starts with a table of key names and is then changed by chained
 * setters. Pad appends a pad and FailAt changes the one appended last, so FailAt belongs after its
 * Pad. The other setters change flags of the profile as a whole, and Build hands out a copy.
 */
#include "support/InputProfileBuilder.h"

#include <string>

InputProfileBuilder::InputProfileBuilder()
{
    for (std::uint32_t code = 1; code < 256; ++code)
    {
        std::u16string name;
        // The three special names replace the numbered form: code 0x11 becomes W and not Key 17.
        // The numbered text is plain ASCII, so widening it char by char gives valid UTF-16.
        if (code == 0x11)
            name = u"W";
        else if (code == 0x1C)
            name = u"Return";
        else if (code == 0xC8)
            name = u"Up";
        else
            for (char c : "Key " + std::to_string(code))
                name.push_back(static_cast<char16_t>(c));
        m_profile.keyNames.push_back({code, name});
    }
}

host::InputGuid InputProfileBuilder::Guid(std::uint8_t id)
{
    host::InputGuid g;
    // The cast keeps the low eight bits, so only the low four bits of id count: id 1 gives 0x10 to
    // 0x1F, and so does id 17. Pads that must differ need ids that differ in those bits.
    for (int i = 0; i < 16; ++i)
        g.bytes[i] = static_cast<std::uint8_t>(id * 16 + i);
    return g;
}

InputProfileBuilder& InputProfileBuilder::NoKeyboard()
{
    m_profile.keyboard = false;
    return *this;
}

InputProfileBuilder& InputProfileBuilder::NoMouse()
{
    m_profile.mouse = false;
    return *this;
}

InputProfileBuilder& InputProfileBuilder::Japanese()
{
    m_profile.japanese = true;
    return *this;
}

InputProfileBuilder& InputProfileBuilder::OpenFails()
{
    m_profile.openFails = true;
    return *this;
}

InputProfileBuilder& InputProfileBuilder::Pad(std::uint8_t id, bool forceFeedback, std::uint32_t axes,
                                              std::uint32_t buttons, std::uint32_t hats)
{
    host::NullPadProfile p;
    p.instance = Guid(id);
    p.product = Guid(200);
    p.name = "Null pad " + std::to_string(id);
    p.axes = axes;
    p.buttons = buttons;
    p.hats = hats;
    p.forceFeedback = forceFeedback;
    m_profile.pads.push_back(p);
    return *this;
}

InputProfileBuilder& InputProfileBuilder::FailAt(host::NullPadStep step)
{
    // Without a pad there is nothing to mark, and the call changes nothing.
    if (!m_profile.pads.empty())
        m_profile.pads.back().failAt = step;
    return *this;
}
