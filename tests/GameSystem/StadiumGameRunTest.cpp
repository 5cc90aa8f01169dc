// The stadium in the running game on the default data set: once the front end's first screen is
// given the summer stadium's graphics loadset, its loads bring in the stadium, sky and hoop models,
// and the frames then queue records of the stadium's, the sky's and (with a hoop placed in front
// of the camera, as the match places them) the hoop's materials; everything is given back at the end.
#include "GameSystem/GameRunFixture.h"

#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/HoopRender.h"
#include "GameRender/Common/ModelImage.h"
#include "GameRender/Common/SkyRender.h"
#include "GameRender/Common/StadiumRender.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"
#include "datawriters/ScreenListWriter.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace
{

struct Dump
{
    std::vector<std::string> lines;
    static void Write(void* self, const char* line) { static_cast<Dump*>(self)->lines.emplace_back(line); }
};

// The platform materials of a loaded instance's groper handles, as the dump prints them.
std::set<std::string> Materials(const ModelInstance& instance)
{
    std::set<std::string> out;
    const ModelImage* image = instance.Image();
    if (!instance.Loaded() || !image || !instance.handles)
        return out;
    for (std::uint32_t i = 0; i < image->materialCount; ++i)
        if (instance.handles[i] != 0)
            out.insert(std::to_string(GroperDirector::GetMaterial(instance.handles[i])));
    return out;
}

// Records of the dump's lines drawn with one of the materials.
int Records(const std::vector<std::string>& lines, const std::set<std::string>& materials)
{
    int n = 0;
    for (const std::string& l : lines)
    {
        if (l.rfind("rec ", 0) != 0)
            continue;
        const std::size_t at = l.find(" material=");
        if (at == std::string::npos)
            continue;
        const std::size_t from = at + 10;
        if (materials.count(l.substr(from, l.find(' ', from) - from)))
            ++n;
    }
    return n;
}

// The hoop the match would place: hoop 0 upright, 50 units down the pitch in view of the front
// end's camera.
void PlaceHoop()
{
    HoopEvent hoop;
    for (int i = 0; i < 4; ++i)
        hoop.transform[i][i] = 1.0f;
    hoop.transform[3][1] = 15.0f;
    hoop.transform[3][2] = 50.0f;
    hoop.index = 0;
    hoop.active = 1;
    Router::Raise(hoop);
}

} // namespace

TEST(StadiumGameRun, TheFrontEndsStadiumLoadsetShowsTheStadiumSkyAndHoop)
{
    GameRun run;
    // The first screen's node is given the stadium's loadset, as the flow tool's loadset rules give it.
    {
        std::ofstream list(run.data / "Frontend" / "ScrnLst" / "Screens.lst",
                           std::ios::binary | std::ios::trunc);
        list << ScreenListWrite({{"MainMenu",
                                  {"LOADSET_STADIUM_GFX_BRENMOOR_SUMMER"},
                                  {{1, "FE_Common_Misc", "MainMenu.vso", false}}},
                                 {"Match", {}, {}}});
    }
    Dump dump;
    run.scriptedQuit = true;
    int stadium = 0, sky = 0, hoop = 0;
    int seenFrames = 0;
    bool placed = false;
    run.onFrame = [&](int frame)
    {
        run.clock.AdvanceMs(42);
        const bool loaded = StadiumRender::Get().Model(0).Loaded() && SkyRender::Get().Instance().Loaded() &&
                            HoopRender::Get().Instance().Loaded();
        if (loaded && !placed && !GameRender::Get().LoadingScreenActive())
        {
            PlaceHoop();
            Scene::SetFrameDump(&Dump::Write, &dump);
            placed = true;
        }
        else if (placed)
        {
            // The dump holds the frame drawn since the hoop was placed.
            stadium += Records(dump.lines, Materials(StadiumRender::Get().Model(0)));
            sky += Records(dump.lines, Materials(SkyRender::Get().Instance()));
            hoop += Records(dump.lines, Materials(HoopRender::Get().Instance()));
            ++seenFrames;
        }
        dump.lines.clear();
        if (!run.quitPosted && (seenFrames >= 3 || frame >= 5000) && ResourceManager::IsIdle())
        {
            run.window.postMessage({host::WindowMessage::Destroy, 0});
            run.quitPosted = true;
        }
    };
    testing::internal::CaptureStdout();
    const int status = run.Run({}, 120);
    const std::string out = testing::internal::GetCapturedStdout();
    Scene::SetFrameDump(nullptr, nullptr);
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(placed) << "the stadium's models never arrived\n" << out;
    EXPECT_GT(stadium, 0);
    EXPECT_GT(sky, 0);
    EXPECT_GT(hoop, 0);
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}
