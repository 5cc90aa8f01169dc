// CVELT_LayerObj_Text ('TEXT'): one localised string in a front-end font, laid out into line
// records (TextLayout) and drawn as one text-line record per line.
#pragma once

#include "VELT/Layer/CVELT_LayerObj.h"

struct CVELT_TextLine
{
    CVELT_TextLine* next = nullptr;
    float x = 0.0f, y = 0.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool hasColour = false;
    std::uint16_t start = 0;
    std::uint16_t length = 0;
};

class CVELT_LayerObj_Text : public CVELT_LayerObj
{
public:
    static constexpr int kKindWords = 4;
    static constexpr int kTabStops = 8;
    static constexpr std::uint16_t kNoStop = 0xFFFF;

    CVELT_LayerObj_Text();
    ~CVELT_LayerObj_Text() override;

    void ReadKind(const std::uint32_t* w);
    void GetSize(float out[4]) override;
    std::uint32_t ReleaseResources() override;
    std::uint32_t Draw(const CVELT_DrawState& state) override;
    std::uint32_t GetType() const override { return layerobj::Tag("TEXT"); }
    int DescribeKind(char* out, int room) const override;

    // Releases the slot and the lines, takes the string again and lays it out.
    void Refresh();
    // 1 (ignored) when all 8 stops are used.
    std::uint32_t AddTabStop(std::uint32_t x);
    void FreeLines();
    // Why nothing is drawn ("" when lines are drawn).
    const char* Why() const { return m_why; }

    std::uint32_t stringId = 0;
    std::uint32_t fontId = 0;
    std::uint32_t slot = 0; // the string slot, 0 when none is held
    std::uint32_t options = 0;
    CVELT_TextLine* lines = nullptr;
    std::uint32_t lineCount = 0;
    std::uint16_t textWidth = 0, textHeight = 0;
    std::uint16_t stops[kTabStops];
    std::int64_t variant = 0;
    std::uint32_t delay = 0;

private:
    const char* m_why = "";
};
