// The HUD font by language: which set loads, and that a match loads it once.
#include "HudFixture.h"

#include "Common/NameHash.h"

#include <gtest/gtest.h>

// Each row starts a fresh fixture, so no set loaded for one language can be left over for the
// next.
TEST(HudFonts, TheLanguagePicksTheSet)
{
    const struct
    {
        const char* language;
        // -1 stands for no set loaded: "Klingon" matches none.
        int set;
    } cases[] = {{"US", 2}, {"English", 2}, {"Polish", 3}, {"Japanese", 0}, {"Klingon", -1}};
    EXPECT_EQ(Crc32_Key("English"), 0x7E52E4E2u);
    for (const auto& c : cases)
    {
        HudFixture hud;
        hud.services.store.SetU32(kHudLanguageField, Crc32_Key(c.language));
        // The load count runs on across rows, so only its growth is compared.
        const int loads = HudFontLoads();
        hud.StartMatch();
        EXPECT_EQ(HudLoadedFontSet(), c.set) << c.language;
        EXPECT_EQ(HudFontLoads() - loads, c.set < 0 ? 0 : 1) << "once for all the texts of a match";
        // The match end has to unload the set again.
        Router::Raise(MatchEndEvent{});
        EXPECT_EQ(HudLoadedFontSet(), -1);
    }
    HudFixture hud;
    hud.StartMatch();
    EXPECT_EQ(HudLoadedFontSet(), -1) << "no language field";
}
