// The HUD in the running game on the default data set: once the front end is up, the match HUD
// shown and a match started, the top bar's quads reach the draw queue as records of its material,
// and the HUD's loadset gives its texts the font set of the game's language.
#include "GameSystem/GameRunFixture.h"

#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GameRender.h"
#include "Core/GameServices.h"
#include "HUD/HudFonts.h"
#include "HUD/HudManager.h"
#include "HUD/HudTopBar.h"
#include "HUD/HudTree.h"
#include "Platform/Font.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

struct Dump
{
    std::vector<std::string> lines;
    static void Write(void* self, const char* line) { static_cast<Dump*>(self)->lines.emplace_back(line); }
};

} // namespace

TEST(HudGameRun, TheTopBarReachesTheDrawQueue)
{
    GameRun run;
    Dump dump;
    run.scriptedQuit = true;
    int started = -1;
    int topBarRecords = 0;
    std::string fontLabel;
    run.onFrame = [&](int frame)
    {
        run.clock.AdvanceMs(42);
        if (started < 0 && GameRender::Get().Drew() && !GameRender::Get().LoadingScreenActive())
        {
            started = frame;
            // The match's loadsets come first, as the flow loads them; the HUD's holds its fonts.
            Services().resources->LoadLoadset(92);
            Router::Raise(HudCueEvent{0});
            Router::Raise(MatchStartEvent{0});
            HudPromptEvent show;
            show.value = 1;
            Router::Raise(show);
            Scene::SetFrameDump(&Dump::Write, &dump);
        }
        if (started >= 0 && HudShared().topBar)
        {
            const std::string material =
                "material=" + std::to_string(HudShared().topBar->bar[0].handle) + " ";
            for (const std::string& l : dump.lines)
                if (l.rfind("rec layer=52 ", 0) == 0 && l.find(material) != std::string::npos)
                    ++topBarRecords;
            dump.lines.clear();
        }
        if (started >= 0 && HudFont() && HudFont()->loaded)
            fontLabel = HudFontLabel();
        if (!run.quitPosted &&
            ((started >= 0 && frame >= started + 5 && !fontLabel.empty()) || frame >= 5000) &&
            ResourceManager::IsIdle())
        {
            run.window.postMessage({host::WindowMessage::Destroy, 0});
            run.quitPosted = true;
        }
    };
    testing::internal::CaptureStdout();
    const int status = run.Run({}, 120);
    testing::internal::GetCapturedStdout();
    Scene::SetFrameDump(nullptr, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_GE(started, 0) << "no frame was drawn";
    EXPECT_GT(topBarRecords, 0);
    EXPECT_EQ(fontLabel, "LatinFonts/TiepoloBlkITCTT30i_ds");
    EXPECT_EQ(HudManager::Get().ElementCount(), 0) << "the tree is given back at shutdown";
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}
