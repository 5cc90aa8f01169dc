// The render system's passes, views and commands on the null device.
#include "GameRender/RenderFixture.h"

#include "CLI/CLIRegistry.h"
#include "GameRender/Common/ModelFileTypes.h"
#include "Platform/pc/Scene.h"

#include <algorithm>
#include <cmath>

namespace
{

// Runs the render system frame by frame on a null device and checks it in two ways: by the text
// log of component calls that RecordAll switches on, and by the views, regions and cameras left
// after a frame. Tests that compare the log call RecordAll before StartRender, and clear the log
// when just the coming frame matters. A frame draws only after a camera has been raised for player
// zero, so most tests raise one before Frame. With picks the log lines of one operation, keeping
// their order, and CountOf counts exact lines, view and time included.
std::vector<std::string> With(const std::vector<std::string>& log, const std::string& op)
{
    std::vector<std::string> out;
    for (const std::string& l : log)
        if (l.find(" " + op) != std::string::npos)
            out.push_back(l);
    return out;
}

int CountOf(const std::vector<std::string>& log, const std::string& line)
{
    return static_cast<int>(std::count(log.begin(), log.end(), line));
}

// The names of a pass list, walked as the lifecycle walks them.
std::vector<std::string> LifecycleNames(const std::string& op)
{
    // Each entry of kLifecycleOrder is an index into kPassLists, and each of those lists runs up
    // to kPassListEnd. The result keeps that order, so comparing it with the log checks the
    // sequence and not just the names.
    std::vector<std::string> out;
    for (int list : kLifecycleOrder)
        for (const std::uint16_t* id = kPassLists[list]; *id != kPassListEnd; ++id)
            out.push_back(std::string(RenderComponentName(*id)) + " " + op);
    return out;
}

} // namespace

TEST_F(RenderTest, LifecycleWalksWorldHudOverlayLoadingAndNeverTheDebugSlots)
{
    RecordAll();
    StartRender();
    StopRender();
    for (const char* op : {"init", "subscribe", "unsubscribe", "shutdown"})
    {
        SCOPED_TRACE(op);
        // The same expected order serves all four operations: unsubscribe and shutdown walk the
        // lists forwards too, not in reverse.
        EXPECT_EQ(With(log, op), LifecycleNames(op));
    }
    // rfind with position 0 tests for a prefix, so no line of any kind may come from the two debug
    // slots.
    for (const std::string& l : log)
        EXPECT_TRUE(l.rfind("debug_gameplay", 0) != 0 && l.rfind("debugrender", 0) != 0) << l;
}

TEST_F(RenderTest, NoFrameBeforeAPlayerZeroCamera)
{
    RecordAll();
    StartRender();
    // Drops the init and subscribe lines, so the indices below count from the first frame's first
    // update.
    log.clear();
    Frame(100);
    Frame(120);
    EXPECT_FALSE(GameRender::Get().Drew());
    EXPECT_TRUE(With(log, "render").empty());
    // Three Update passes per frame: world with the bridge time (none yet), HUD and overlay with
    // the render time.
    const std::vector<std::string> updates = With(log, "update");
    // 25 updates a frame: 22 in the world pass (indices 0 to 21), then the HUD, then console and
    // fade. The second frame follows from index 25.
    ASSERT_EQ(updates.size(), 2u * 25u);
    EXPECT_EQ(updates.front(), "lights update t0");
    EXPECT_EQ(updates[22], "hud update t100");
    EXPECT_EQ(updates[23], "console update t100");
    EXPECT_EQ(updates[24], "fade update t100");
}

TEST_F(RenderTest, OneFrameRunsOverlayThenWorldAndHudThenHud)
{
    RecordAll();
    StartRender();
    Tick(1000);
    CameraView v = View();
    RaiseView(v);
    log.clear();
    Frame(1000);
    ASSERT_TRUE(GameRender::Get().Drew());
    const std::vector<std::string> renders = With(log, "render");
    // The overlay is drawn first, on view 0; then the world and the HUD on the player's view 1;
    // and last the HUD on view 0. Only the HUD gets the render time of 1000 here, while the other
    // passes are logged with 0.
    std::vector<std::string> want = {"console render v0 t0", "fade render v0 t0"};
    for (const std::uint16_t* id = kWorldPass; *id != kPassListEnd; ++id)
        want.push_back(std::string(RenderComponentName(*id)) + " render v1 t0");
    want.push_back("hud render v1 t1000");
    want.push_back("hud render v0 t1000");
    EXPECT_EQ(renders, want);
    // View 0 covers the whole screen and the players' views follow it, so one player makes two
    // views.
    EXPECT_EQ(GameRender::Get().Views().viewCount, 2u);
}

TEST_F(RenderTest, AFailedSceneBeginSkipsTheFrameAfterTheUpdatePasses)
{
    RecordAll();
    StartRender();
    Tick(1000);
    CameraView v = View();
    RaiseView(v);
    // One scripted result, so the loss hits a single frame and the Frame(1020) below finds the
    // device working again.
    gfx->profile().lossScript = {host::kGfxDeviceLost};
    log.clear();
    Frame(1000);
    EXPECT_FALSE(GameRender::Get().Drew());
    // One frame's worth of updates. Components must therefore cope with an update that no render
    // follows.
    EXPECT_EQ(With(log, "update").size(), 25u) << "the Update passes run before the frame begins";
    EXPECT_TRUE(With(log, "render").empty());
    EXPECT_EQ(GameRender::Get().Statistics().framesDrawn, 0u);
    log.clear();
    Frame(1020);
    EXPECT_TRUE(GameRender::Get().Drew()) << "the next step draws once the device is back";
    EXPECT_FALSE(With(log, "render").empty());
}

TEST_F(RenderTest, TwoViewsRenderTheHudThreeTimesAndTheConsoleOnce)
{
    RecordAll();
    StartRender();
    // The event carries a pointer to this configuration, so it is a named local that outlives the
    // Raise.
    ViewConfig config{2, 1, 0};
    Router::Raise(ViewConfigEvent{&config});
    CameraView v0 = View(), v1 = View(5.0f, 1);
    RaiseView(v0);
    RaiseView(v1);
    log.clear();
    Frame(10);
    const std::vector<std::string> renders = With(log, "render");
    // Two player views plus the full-screen view 0 make three HUD renders; the sum leaves open
    // which view got which.
    EXPECT_EQ(CountOf(renders, "hud render v0 t10") + CountOf(renders, "hud render v1 t10") +
                  CountOf(renders, "hud render v2 t10"),
              3);
    EXPECT_EQ(CountOf(renders, "console render v0 t0"), 1);
    EXPECT_EQ(CountOf(renders, "stadium render v2 t0"), 1);
    // View 2 is player 1's camera.
    EXPECT_FLOAT_EQ(GameRender::Get().Views().views[2].camera.position.x, 5.0f);
}

TEST_F(RenderTest, TheLoadingFlagStopsEveryPassAndDisabledComponentsKeepTheirSubscriptions)
{
    RecordAll();
    StartRender();
    CameraView v = View();
    RaiseView(v);
    Router::Raise(LoadScreenActiveEvent{1});
    log.clear();
    Frame(10);
    // Not even an update is logged, unlike a frame with no camera or a lost device, where the
    // Update passes still run.
    EXPECT_TRUE(log.empty());
    EXPECT_FALSE(GameRender::Get().Drew());
    Router::Raise(LoadScreenActiveEvent{0});

    CLIRegistry::Get().ExecuteString("GameRender.stadium.Enable 0", &SilentErrorSink::Instance());
    Frame(20);
    // Both strings are exact log lines, and both the update and the render must be missing while
    // the component is off.
    EXPECT_EQ(CountOf(log, "stadium update t0") + CountOf(log, "stadium render v1 t0"), 0);
    EXPECT_EQ(CountOf(log, "stadium unsubscribe"), 0);
    // Switching it on again is enough to bring it back in the next frame, since it never lost its
    // subscriptions.
    CLIRegistry::Get().ExecuteString("GameRender.stadium.Enable 1", &SilentErrorSink::Instance());
    Frame(30);
    EXPECT_EQ(CountOf(log, "stadium render v1 t0"), 1);
}

TEST_F(RenderTest, RegionsAndViewsOfEachLayout)
{
    struct Case
    {
        const char* what;
        int width, height;
        ViewConfig config;
        bool configured;
        int count;
        int x0, y0, w0, h0, x1, y1; // the split cells; full screen when count is 2
    };
    // The split cells leave a gap of two pixels: each is half the size, rounded down, less 1, and
    // the second starts at that half plus 1. So 480 gives 240, height 239 and start 241. An odd
    // 601 gives 300, 299 and 301, and the second cell ends at 600, one row short of the screen.
    const Case kCases[] = {
        {"one view", 640, 480, {1, 0, 0}, true, 2, 0, 0, 640, 480, 0, 0},
        {"no configuration", 640, 480, {}, false, 2, 0, 0, 640, 480, 0, 0},
        {"stacked 640 x 480", 640, 480, {2, 1, 0}, true, 3, 0, 0, 640, 239, 0, 241},
        {"side by side 640 x 480", 640, 480, {2, 0, 0}, true, 3, 0, 0, 319, 480, 321, 0},
        {"stacked 1024 x 768", 1024, 768, {2, 1, 0}, true, 3, 0, 0, 1024, 383, 0, 385},
        {"side by side 1280 x 720", 1280, 720, {2, 0, 0}, true, 3, 0, 0, 639, 720, 641, 0},
        {"stacked 801 x 601", 801, 601, {2, 1, 0}, true, 3, 0, 0, 801, 299, 0, 301},
        {"side by side 801 x 601", 801, 601, {2, 0, 0}, true, 3, 0, 0, 399, 601, 401, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        StartRender(c.width, c.height);
        ViewConfig config = c.config;
        if (c.configured)
            Router::Raise(ViewConfigEvent{&config});
        CameraView v = View();
        v.fovVertical = 60.0f;
        RaiseView(v);
        Frame(10);
        ASSERT_TRUE(GameRender::Get().Drew());
        const RenderViewSet& views = GameRender::Get().Views();
        EXPECT_EQ(views.viewCount, static_cast<std::uint32_t>(c.count));
        // Half of the 60 degrees set below, in radians: the camera event takes the full angle in
        // degrees, the render camera keeps the half angle.
        const float vertical = 3.14159265f / 6.0f;
        if (c.count == 2)
        {
            // With one player there is nothing to split, so the player's view shares the
            // full-screen region of view 0.
            EXPECT_EQ(views.views[1].region, views.views[0].region);
            const RenderRegion* r = RenderRegionManager::Region(views.views[0].region);
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->width, c.width);
            EXPECT_EQ(r->height, c.height);
            EXPECT_FLOAT_EQ(views.views[1].camera.aspect, 4.0f / 3.0f);
            EXPECT_NEAR(views.views[1].camera.verticalHalfAngle, vertical, 1e-6f);
        }
        else
        {
            const RenderRegion* top = RenderRegionManager::Region(views.views[1].region);
            const RenderRegion* bot = RenderRegionManager::Region(views.views[2].region);
            ASSERT_NE(top, nullptr);
            ASSERT_NE(bot, nullptr);
            // The names are the same for both layouts: side by side, "top_split" is the left cell
            // and "bot_split" the right one.
            EXPECT_STREQ(top->name, "top_split");
            EXPECT_STREQ(bot->name, "bot_split");
            EXPECT_EQ(top->x, c.x0);
            EXPECT_EQ(top->y, c.y0);
            EXPECT_EQ(top->width, c.w0);
            EXPECT_EQ(top->height, c.h0);
            EXPECT_EQ(bot->x, c.x1);
            EXPECT_EQ(bot->y, c.y1);
            EXPECT_EQ(bot->width, c.w0);
            EXPECT_EQ(bot->height, c.h0);
            // The cell's shape relative to the screen's, applied to a 4:3 picture. Stacked at 640
            // x 480 this is 480 / 239, about 2.008, for an aspect of about 2.68; side by side at
            // 1280 x 720 it is 639 / 1280, for about 0.67.
            const float f = (static_cast<float>(c.w0) * c.height) / (static_cast<float>(c.h0) * c.width);
            EXPECT_FLOAT_EQ(views.views[1].camera.aspect, f * 4.0f / 3.0f);
        }
        // Each case starts its own screen size, so everything StartRender set up is undone first.
        // The render system stops while the router still exists, and the router gets its allocator
        // back before the next start.
        StopRender();
        Router::Shutdown();
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        PCScreen::Release();
    }
}

TEST_F(RenderTest, CameraValuesOutOfRangeKeepThePreviousOnes)
{
    StartRender();
    CameraView v = View();
    v.fovVertical = 60.0f;
    v.nearPlane = 0.25f;
    v.farPlane = 1000.0f;
    Tick(1000);
    RaiseView(v);
    Frame(1000);
    // A reference into the live view set, so the checks in the loop read the values of the latest
    // frame.
    const RenderCamera& cam = GameRender::Get().Views().views[1].camera;
    EXPECT_NEAR(cam.lodFactor, 6.75f, 1e-4f);
    EXPECT_NEAR(cam.verticalHalfAngle, 0.5235988f, 1e-6f);
    // A zoom held to 0 degrees, then back to 60: finite matrices in both frames.
    struct Step
    {
        float fov, zn, zf;
    };
    // The first two steps are out of range in all three fields: angles of 0 and 180 degrees, a
    // near plane beyond the far one, then negative planes. The last is valid and equals the
    // starting values, so one set of expectations fits all three.
    for (const Step& s :
         {Step{0.0f, 20000.0f, 0.0f}, Step{180.0f, -1.0f, -5.0f}, Step{60.0f, 0.25f, 1000.0f}})
    {
        v.fovVertical = s.fov;
        v.nearPlane = s.zn;
        v.farPlane = s.zf;
        Tick(2000);
        // The same camera is raised at both ticks, so the frame does not have a good camera from
        // this step to fall back on.
        RaiseView(v);
        Tick(3000);
        RaiseView(v);
        Frame(3000);
        EXPECT_EQ(cam.nearDist, 0.25f);
        EXPECT_EQ(cam.farDist, 1000.0f);
        EXPECT_NEAR(cam.verticalHalfAngle, 0.5235988f, 1e-6f);
        const RenderView& view = GameRender::Get().Views().views[1];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
            {
                // A half angle of 0 has a tangent of 0, and a projection divides by that tangent,
                // so a bad angle let through would show up here as an infinite or undefined entry.
                EXPECT_TRUE(std::isfinite(view.viewProjection.m[i][j]));
                EXPECT_TRUE(std::isfinite(view.deviceViewProjection.m[i][j]));
            }
    }
}

TEST_F(RenderTest, Commands)
{
    StartRender();
    ConsoleText out;
    auto run = [](const char* line) { CLIRegistry::Get().ExecuteString(line, &SilentErrorSink::Instance()); };
    run("Screen.ColourScale 0.5 0.5 0.5");
    run("Screen.ColourScale 1");
    // The two commands print one line between them, and it still shows 0.5 for the three colours:
    // a single argument does not set the scale. The fourth value stays at 1.
    EXPECT_EQ(out.text, "GameRender.ColourScale = 0.500000 0.500000 0.500000 1.000000\n");
    out.text.clear();
    run("GameRender.Resolution 640");
    // One argument is too few here as well, so the current size is printed and nothing changes;
    // the next command gives both numbers and does set it.
    EXPECT_EQ(out.text, "GameRender.Resolution Width=512 Height=512\n");
    run("GameRender.Resolution 320 200");
    EXPECT_EQ(GameRender::Get().Resolution()[0], 320);
    EXPECT_EQ(GameRender::Get().Resolution()[1], 200);
    CameraView v = View();
    RaiseView(v);
    Frame(10);
    const RenderRegion* full = RenderRegionManager::Region(GameRender::Get().Views().views[0].region);
    ASSERT_NE(full, nullptr);
    // 0x40 is half of 0x80, which matches colour scales of 0.5 beside the fourth scale of 1.
    EXPECT_EQ(full->backgroundColour, 0x80404040u);
    // The field also holds a count, so the mask keeps just the low 20 bits, the flags.
    EXPECT_EQ(full->flagsAndCount & 0xFFFFF, 0x36u);
    // The region's own coordinate space stays 512 wide although the resolution was set to 320 by
    // 200 above.
    EXPECT_EQ(full->targetWidth, 512);
    run("GameRender.fade.Enable 0");
    EXPECT_FALSE(GameRender::Get().Enabled(RC_FADE));
}

TEST(ModelFileTypes, RecogniseTheirMagics)
{
    struct Case
    {
        const char* bytes;
        std::uint32_t size;
        bool shape, model;
    };
    // The match is on the first four bytes in file order, so the reversed "GPHS" fails, and so
    // does "SHP", which is too short to hold a magic. Of the two FPM forms just "FPM1" is a model.
    const Case kCases[] = {
        {"SHPS....", 8, true, false}, {"SHPX....", 8, true, false},  {"SHPI....", 8, true, false},
        {"SHPG....", 8, true, false}, {"GPHS....", 8, false, false}, {"SHP", 3, false, false},
        {"FPM1....", 8, false, true}, {"FPM2....", 8, false, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ShapeFileHandler::Get().Matches(c.bytes, c.size), c.shape);
        EXPECT_EQ(ModelFileHandler::Get().Matches(c.bytes, c.size), c.model);
    }
    EXPECT_TRUE(ModelFileHandler::Get().OnLoad(nullptr, 0));
}

TEST_F(RenderTest, AMovieBetweenTwoFramesLeavesTheNextFrameAsItWas)
{
    StartRender();
    CameraView v = View();
    RaiseView(v);
    // The region is looked up afresh at each call and written out as one string, so a single
    // comparison covers position, size, flags, space and format.
    const auto line = []
    {
        const RenderRegion* r = RenderRegionManager::Region(GameRender::Get().Views().views[0].region);
        return r ? std::string(r->name) + " " + std::to_string(r->x) + "," + std::to_string(r->y) + " " +
                       std::to_string(r->width) + "x" + std::to_string(r->height) + " flags " +
                       std::to_string(r->flagsAndCount & 0xFFFFF) + " space " +
                       std::to_string(r->targetWidth) + "x" + std::to_string(r->targetHeight) + " format " +
                       std::to_string(r->textureFormat)
                 : std::string("none");
    };
    Frame(10);
    const std::string before = line();
    // A movie frame makes "fullscreen" its own way: the screen's pixels, flags 0x16, format 6.
    ASSERT_TRUE(Scene::Begin());
    // Reusing the name overwrites the settings the render system's own region had, so the next
    // frame has to set every one of them again and not just find the region by name.
    RenderRegionManager::CreateRegion("fullscreen", 0, 0, 640, 480, 0x16, 6, 0x30, 0, 0);
    Scene::End();
    Frame(20);
    EXPECT_EQ(line(), before);
    // Guards the comparison above, which would also hold if both strings were "none". 54 is 0x36,
    // the render system's flags, where the movie's 0x16 would read 22.
    EXPECT_NE(before.find("flags 54 space 512x512"), std::string::npos) << before;
}
