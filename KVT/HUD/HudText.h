// HudText: one line of text in the HUD font, placed at its position through the matrix and
// aligned by its align bits (bits 0-1 vertical: 2 centred, 3 bottom; bits 2-3 horizontal: 8
// centred, 12 right; other values as is), with a faint shadow one unit right and down.
//
// The text holds at most 31 UTF-16 units and its terminator: whatever is copied or formatted into
// it is cut there. The colour is alpha in the top byte, then blue, green and red at 127 for full.
#pragma once

#include "HUD/HudElement.h"

#include <cstdint>
#include <string_view>

class HudText : public HudElement
{
public:
    static constexpr int kUnits = 32;
    static constexpr std::uint32_t kShadowColour = 0x06000000;

    HudText(std::uint32_t mask, float px, float py);
    ~HudText() override;

    void SetText(std::u16string_view text);
    void SetText(std::string_view text); // 8-bit text, widened
    void ClearText() { text[0] = 0; }
    bool Empty() const { return text[0] == 0; }

    void Subscribe() override;
    void Unsubscribe() override;
    void Update(RenderViewSet*, const std::uint64_t*) override {}
    void Render(const RenderView* view, const std::uint64_t* time, const Matrix44& matrix) override;
    void OnMatchStart() override;
    void OnMatchEnd() override;
    const char* KindName() const override { return "HudText"; }

    std::uint16_t fontCode = 0;
    char16_t text[kUnits] = {};
    std::uint32_t colour = 0xFF7F7F7F;
    std::uint32_t align = 10;
    float scale = 1.0f;
    std::int32_t shadowOffsetX = 0;
    std::int32_t shadowOffsetY = 0;
};
