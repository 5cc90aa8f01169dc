/*
 * Keeps one font object and the index of its set in a single shared state, which every function
 * here reaches through S(). The index guards the font: loading works only while it is -1 and
 * unloading only while it is not, so repeated calls of either do nothing. Printing reports to the
 * observer first and then draws.
 */
#include "HUD/HudFonts.h"

#include "Common/NameHash.h"
#include "Core/GameServices.h"
#include "HUD/HudServices.h"
#include "Platform/Font.h"
#include "Resource/ResourceManager.h"

#include <cstdio>

namespace
{

// The closing null ends the search in HudFontSetOf, so every language list must keep it.
const char* const kJapan[] = {"Japanese", nullptr};
const char* const kKorean[] = {"Korean", nullptr};
const char* const kLatin[] = {"English", "US",     "French", "German",   "Italian", "Spanish", "Dutch",
                              "Swedish", "Danish", "Norway", "Portugal", "Brazil",  nullptr};
const char* const kPolCzech[] = {"Polish", "Czech", nullptr};
const char* const kSimChina[] = {"SimChina", nullptr};
const char* const kThai[] = {"Thai", nullptr};
const char* const kTraChina[] = {"TraChina", nullptr};

const HudFontSet kSets[kHudFontSets] = {
    {"JapanFonts", "DFGKakuPop-W530i_ds", kJapan},
    {"KoreanFonts", "AsiaMMGD-M30i_ds", kKorean},
    {"LatinFonts", "TiepoloBlkITCTT30i_ds", kLatin},
    {"PolCzechFonts", "SabonCEMT30i_ds", kPolCzech},
    {"SimChinaFonts", "M30i_ds", kSimChina},
    {"ThaiFonts", "BrowalliaNew30i_ds", kThai},
    {"TraChinaFonts", "ARHeiti2ExtraB530i_ds", kTraChina},
};

struct State
{
    FONT font;
    int loadedSet = -1;
    int loads = 0;
    char label[96] = {};
    HudPrintObserver observer = nullptr;
    void* user = nullptr;
};

State& S()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialisation.
    static State s;
    return s;
}

int Length(const char16_t* text)
{
    // Counts UTF-16 units, not characters: a surrogate pair counts as two, and null text as 0.
    int n = 0;
    while (text && text[n])
        ++n;
    return n;
}

} // namespace

const HudFontSet& HudFontSetAt(int index)
{
    // An index out of range yields set 0, so the returned reference is always valid.
    return kSets[index < 0 || index >= kHudFontSets ? 0 : index];
}

int HudFontSetOf(std::uint32_t language)
{
    // Names are hashed on each search, and the first match in table order wins.
    for (int i = 0; i < kHudFontSets; ++i)
        for (const char* const* l = kSets[i].languages; *l; ++l)
            if (Crc32_Key(*l) == language)
                return i;
    return -1;
}

void HudLoadFont(std::uint16_t fontCode)
{
    State& s = S();
    if (s.loadedSet != -1)
        return;
    DataStoreService* store = Hud().DataStore();
    if (!store || !store->HasField(kHudLanguageField))
        return;
    const int set = HudFontSetOf(store->GetU32(kHudLanguageField, 0));
    if (set < 0)
        return;
    // The category must be in place before the font is created, and "hud" is set again afterwards
    // for later loads. The early returns above leave it untouched.
    ResourceManager::SetCategory(kSets[set].category);
    s.loadedSet = set;
    FONT::Create(&s.font, kSets[set].font, 0, static_cast<std::uint16_t>(50 + fontCode));
    ++s.loads;
    std::snprintf(s.label, sizeof s.label, "%s/%s", kSets[set].category, kSets[set].font);
    ResourceManager::SetCategory("hud");
}

void HudUnloadFont()
{
    State& s = S();
    if (s.loadedSet == -1)
        return;
    FONT::Unload(&s.font);
    s.loadedSet = -1;
    s.label[0] = 0;
}

void HudMarkFontUnloaded()
{
    // With the index at -1, HudUnloadFont returns early and the next HudLoadFont creates the font
    // again in the same object.
    S().loadedSet = -1;
    S().label[0] = 0;
}

int HudLoadedFontSet()
{
    return S().loadedSet;
}

int HudFontLoads()
{
    return S().loads;
}

FONT* HudFont()
{
    return &S().font;
}

const char* HudFontLabel()
{
    return S().label;
}

void HudSetPrintObserver(HudPrintObserver observer, void* user)
{
    S().observer = observer;
    S().user = user;
}

void HudMeasureString(const char16_t* text, float xScale, float yScale, int& width, int& height)
{
    int x = 0, y = 0;
    width = 0;
    height = 0;
    FONT::MeasureString16(&S().font, reinterpret_cast<const std::uint16_t*>(text), &x, &y, &width, &height,
                          xScale, yScale);
}

void HudPrintString(const char16_t* text, int x, int y, float xScale, float yScale, std::uint32_t colour)
{
    State& s = S();
    if (s.observer)
    {
        HudPrintRecord r;
        r.x = x;
        r.y = y;
        r.colour = colour;
        // The record borrows the caller's pointer, so an observer that keeps the text must copy
        // it.
        r.text = text;
        r.length = Length(text);
        s.observer(r, s.user);
    }
    FONT::DrawString16(&s.font, reinterpret_cast<const std::uint16_t*>(text), static_cast<float>(x),
                       static_cast<float>(y), xScale, yScale, colour, nullptr, -1);
}
