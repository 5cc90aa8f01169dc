// The HUD font: one font object shared by every HUD text, loaded from the font set of the game's
// language when a match starts and released when it ends.
//
// The language is the DataStore field 0x01B23891 (the CRC-32 of the language's name). Each set
// names a resource category and a font file; a language in no set, or no language field, loads
// nothing for that match. Measuring and printing go through the font module, which draws nothing
// with an unloaded font; an observer (tools, tests) sees every print.
#pragma once

#include <cstdint>

struct FONT;

constexpr std::uint32_t kHudLanguageField = 0x01B23891;
constexpr int kHudFontSets = 7;

struct HudFontSet
{
    const char* category;
    const char* font;
    const char* const* languages; // ended by null
};

const HudFontSet& HudFontSetAt(int index);
// The set of a language value, -1 when none holds it.
int HudFontSetOf(std::uint32_t language);

// Loads the HUD font unless one is loaded (fontCode: the text's font code, 0 in the game).
void HudLoadFont(std::uint16_t fontCode);
// Unloads the HUD font when one is loaded; the set becomes -1.
void HudUnloadFont();
// Forgets the loaded set without unloading (a text's Subscribe).
void HudMarkFontUnloaded();
int HudLoadedFontSet();
// Fonts created since the start (tests and tools).
int HudFontLoads();
FONT* HudFont();
// "CATEGORY/NAME" of the loaded set, "" when none.
const char* HudFontLabel();

struct HudPrintRecord
{
    int x = 0, y = 0;
    std::uint32_t colour = 0;
    const char16_t* text = nullptr;
    int length = 0;
};
using HudPrintObserver = void (*)(const HudPrintRecord& print, void* user);
void HudSetPrintObserver(HudPrintObserver observer, void* user);

// The string's box at the scales (0 by 0 with an unloaded font).
void HudMeasureString(const char16_t* text, float xScale, float yScale, int& width, int& height);
void HudPrintString(const char16_t* text, int x, int y, float xScale, float yScale, std::uint32_t colour);
