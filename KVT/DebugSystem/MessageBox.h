// MessageBox: the on-screen message box set up at start-up (a material and the console font).
// Nothing draws it. Init runs in the application's start-up, Release in the game's shutdown; a
// second Release does nothing.
#pragma once

#include "CLI/OverlayDraw.h"

#include <cstdint>

class MessageBox
{
public:
    static constexpr int kMaterialLayer = 92;
    static constexpr int kFontLayer = 93;

    static MessageBox& Get();
    void Init();
    void Release();

    bool Initialised() const { return m_initialised; }
    OverlayMaterial Material() const { return m_material; }
    OverlayFont Font() const { return m_font; }

private:
    MessageBox() = default;

    OverlayMaterial m_material = 0;
    OverlayFont m_font = kNoOverlayFont;
    std::uint8_t m_flag = 0;
    bool m_initialised = false;
};
