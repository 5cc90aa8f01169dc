// The stadium's components in the running render system: the goal effect's layers, the lens
// flare, the wavy flags, the targets, the hoops' display states, the crowd-box switch, props and
// the sphere mesh.
#include "RenderFixture.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "EventSystem/AnimCueEvents.h"
#include "GameRender/Common/FlagRender.h"
#include "GameRender/Common/GoalRender.h"
#include "GameRender/Common/HoopRender.h"
#include "GameRender/Common/LensFlareRender.h"
#include "GameRender/Common/PropRender.h"
#include "GameRender/Common/SphereMesh.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/StadiumRender.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/Scene.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Frame-dump callback. The context is the fixture's record vector, and lines without the "rec "
// prefix are dropped, so a test counts only draw records.
void Collect(void* context, const char* line)
{
    if (std::strncmp(line, "rec ", 4) == 0)
        static_cast<std::vector<std::string>*>(context)->push_back(line);
}

// Reads one value out of a space-separated "key=value" record, or gives an empty string when the
// key is absent. For "rec layer=30 verts=48" and the key "verts", the match is at 12, the value
// starts at 12 + 5 + 2 = 19 and the result is "48".
std::string Field(const std::string& line, const std::string& key)
{
    // The leading space makes the key match whole: a longer key that merely ends in the same
    // letters is passed over.
    const std::size_t at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + key.size() + 2;
    // For the last field no space follows, so find returns npos; the count is then huge and substr
    // cuts it to the end of the line.
    return line.substr(from, line.find(' ', from) - from);
}

// Runs the whole render system and captures its two outputs: the draw records of the latest frame
// and all console text since the last clear. Tests drive it with events, console commands and
// Draw, then compare the captured text or a component's own state.
class StadiumTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        StartRender();
        Router::RegisterEventType<GoalHoopEvent>();
        Router::RegisterEventType<PlayResumeEvent>();
        // The components subscribed before these types existed: take them again.
        GameRender::Get().Stop();
        // The hooks go in after this restart, so what the tests read comes from components that
        // already hold their subscriptions to both new events.
        GameRender::Get().Start();
        Scene::SetFrameDump(&Collect, &records);
        m_old = ConsoleOutput::SetWriter(&StadiumTest::Write, this);
    }
    void TearDown() override
    {
        // Both hooks hold pointers into this fixture, so they are taken out before its members are
        // destroyed.
        ConsoleOutput::SetWriter(m_old, nullptr);
        Scene::SetFrameDump(nullptr, nullptr);
        // The flare test sets this display option to 0. The screen settings outlive a test, so it
        // is put back for whichever test runs next.
        PCDisplay::Screen().fxDetail = 1;
        RenderTest::TearDown();
    }
    // The writer is a plain function with a context pointer, hence the cast back to the fixture.
    // Text is appended, so a test that compares exact output clears the console first if earlier
    // commands printed.
    static void Write(void* self, const char* text) { static_cast<StadiumTest*>(self)->console += text; }
    static void Cmd(const char* line) { CLIRegistry::Get().ExecuteString(line, nullptr); }
    // One frame at bridge time ms from a camera at pos looking along look (fov 60, far 10000).
    void Draw(std::uint64_t ms, Vec4 pos = {0, 0, 0, 0}, Vec4 look = {0, 0, 1, 0}, std::uint8_t cut = 0)
    {
        // Clearing here means the records describe this frame alone, however many frames a test
        // draws.
        records.clear();
        CameraView v;
        v.position = pos;
        v.look = look;
        v.up = Vec4{0, 1, 0, 0};
        v.fov = v.fovVertical = 60.0f;
        v.nearPlane = 0.25f;
        v.farPlane = 10000.0f;
        v.cut = cut;
        Tick(ms);
        // Game time and the view are raised before Frame, so the frame is drawn with this call's
        // time and camera rather than the previous call's.
        Router::Raise(GameTimeEvent{ms});
        RaiseView(v);
        Frame(ms);
    }
    // The layer is compared as text, and matching records keep the order in which they were
    // dumped.
    std::vector<std::string> Layer(const char* layer) const
    {
        std::vector<std::string> out;
        for (const std::string& r : records)
            if (Field(r, "layer") == layer)
                out.push_back(r);
        return out;
    }
    std::vector<std::string> records;
    std::string console;
    ConsoleWriter m_old = nullptr;
};

TEST_F(StadiumTest, GoalLayersFollowTheirWindowsFadesAndSizes)
{
    const GoalRender& g = GoalRender::Get();
    GoalRender::Layer defaults;
    struct Case
    {
        // Times in seconds within the effect. Alpha falls from 1 at 0.58 to 0.5 at 0.64; a
        // straight line through those points reaches 0 at 0.70, so 0.71 lies just past the window
        // and 0.05 lies before it.
        float t;
        bool drawn;
        float alpha;
    } cases[] = {{0.16f, true, 0.5f},
                 {0.58f, true, 1.0f},
                 {0.64f, true, 0.5f},
                 {0.71f, false, 0.0f},
                 {0.05f, false, 0}};
    for (const Case& c : cases)
    {
        // Neither result can be -1, so a drawn layer whose outputs were left unwritten fails the
        // checks below.
        float alpha = -1.0f, size = -1.0f;
        ASSERT_EQ(g.Evaluate(defaults, c.t, alpha, size), c.drawn) << c.t;
        if (c.drawn)
        {
            EXPECT_NEAR(alpha, c.alpha, 1e-4f) << c.t;
            EXPECT_FLOAT_EQ(size, 1.0f) << c.t;
        }
    }
    // Tuning that zeroes a divisor: the step takes its end value, never a division by zero.
    struct Zero
    {
        GoalRender::Layer layer;
        // False means the layer may not draw at any of the times. True does not demand drawing; it
        // only requires finite results whenever the layer does draw.
        bool drawn;
    };
    GoalRender::Layer empty, noFadeIn, noFadeOut, noMid, allMid;
    empty.end = empty.start;
    noFadeIn.fadeIn = 0.0f;
    // The fade-out divisor vanishes at 1, not at 0, while mid is tried at both ends of its range.
    noFadeOut.fadeOut = 1.0f;
    noMid.mid = 0.0f;
    allMid.mid = 1.0f;
    for (const Zero& z : {Zero{empty, false}, Zero{noFadeIn, true}, Zero{noFadeOut, true}, Zero{noMid, true},
                          Zero{allMid, true}})
        for (float t : {0.1f, 0.4f, 0.7f})
        {
            float alpha = 0.0f, size = 0.0f;
            const bool drawn = g.Evaluate(z.layer, t, alpha, size);
            if (!z.drawn)
            {
                EXPECT_FALSE(drawn);
            }
            if (drawn)
            {
                EXPECT_TRUE(std::isfinite(alpha) && std::isfinite(size)) << t;
            }
        }
}

TEST_F(StadiumTest, AGoalDrawsThreeLayersInItsHoopUntilTheirWindowsEnd)
{
    HoopEvent h;
    h.index = 2;
    h.transform[0][0] = h.transform[1][1] = h.transform[2][2] = h.transform[3][3] = 1.0f;
    // Row 3 of the matrix holds the translation, so the hoop stands 30 units down the default
    // camera's line of sight.
    h.transform[3][2] = 30.0f;
    Router::Raise(h);
    // This frame sets the clock to 1000 before the goal is raised, so the frames below fall 0.16,
    // 0.58, 0.64 and 0.71 seconds into the effect, the same times as the default layer's cases.
    Draw(1000);
    Router::Raise(GoalHoopEvent{2});
    const std::pair<std::uint64_t, std::size_t> frames[] = {{1160, 3}, {1580, 3}, {1640, 3}, {1710, 0}};
    for (const auto& [ms, count] : frames)
    {
        Draw(ms);
        EXPECT_EQ(Layer("28").size(), count) << ms;
    }
    Draw(1160 + 4000);
    Router::Raise(GoalHoopEvent{7}); // outside 0 to 5: ignored
    Router::Raise(PlayResumeEvent{});
    EXPECT_FALSE(GoalRender::Get().Active());
}

TEST_F(StadiumTest, TheFlareShowsWithinFortyFiveDegreesOfTheSunAndFadesOverTwoSeconds)
{
    Cmd("Lights.Sun.Colour 1 1 1");
    Cmd("Lights.Sun.Dir 0 0 1");
    // A unit vector 30 degrees off the sun's direction: its dot product with (0, 0, 1) is cos 30 =
    // 0.8660254, the value expected in the report's d.
    const Vec4 thirty{0.5f, 0.0f, 0.8660254f, 0.0f};
    // Five frames from 1000 to 3000 span two seconds, which brings the fade to its full 2.0.
    for (std::uint64_t ms = 1000; ms <= 3000; ms += 500)
        Draw(ms, Vec4{}, thirty);
    LensFlareRender::Report r = LensFlareRender::Get().LastReport();
    ASSERT_TRUE(r.drew);
    EXPECT_NEAR(r.d, 0.8660254f, 1e-6f);
    EXPECT_FLOAT_EQ(r.fade, 2.0f);
    EXPECT_EQ(r.alphas[0], 96u);
    EXPECT_EQ(r.alphas[2], 96u);
    // 46 degrees away: no alphas, and the fade time falls by the elapsed seconds.
    Draw(3500, Vec4{}, Vec4{0.7193398f, 0.0f, 0.6946584f, 0.0f});
    // cos 46 is 0.6947, below cos 45 = 0.7071, so the flare is evaluated but not drawn. Half a
    // second has passed since the last frame, so the fade goes from 2.0 to 1.5.
    r = LensFlareRender::Get().LastReport();
    EXPECT_TRUE(r.looked);
    EXPECT_FALSE(r.drew);
    EXPECT_FLOAT_EQ(r.fade, 1.5f);
    // With effects detail at 0 the flare is not even evaluated, so looked is false, unlike the 46
    // degree case.
    PCDisplay::Screen().fxDetail = 0;
    Draw(4000, Vec4{}, thirty);
    EXPECT_FALSE(LensFlareRender::Get().LastReport().looked);
    // The alpha is clamped before its truncation.
    EXPECT_EQ(LensFlareRender::Alpha(0.8660254f, 4.0f, 1e30f), 96u);
    // Converting a NaN or an out-of-range float to an integer is undefined in C++, so both must be
    // brought into range first: the huge value gives the full 96 and NaN gives 0.
    EXPECT_EQ(LensFlareRender::Alpha(0.8660254f, 4.0f, std::nanf("")), 0u);
    EXPECT_EQ(LensFlareRender::Alpha(0.8660254f, 1.0f, 0.5f), 52u);
}

TEST_F(StadiumTest, FlagCommandsKeepTheirIndicesInsideTheTable)
{
    Cmd("WavyFlags.NumFlags 100");
    // A command without values prints the current setting, here the request for 100 cut to the
    // table's 64.
    Cmd("WavyFlags.NumFlags");
    EXPECT_EQ(console, "WavyFlags.NumFlags = 64\n");
    Cmd("WavyFlags.NumFlags 3");
    console.clear();
    // Two values have no index and set all the flags; three values start with the index of one
    // flag. Flag 1 therefore ends at 4 by 5, while flags 0 and 2 keep 2 by 3.
    Cmd("WavyFlags.Size 2 3");
    Cmd("WavyFlags.Size 1 4 5");
    Cmd("WavyFlags.Size -1 2 3");
    Cmd("WavyFlags.LightTransfer -1 0.5");
    Cmd("WavyFlags.Pos -1 1 2 3");
    // With three flags the valid indices are 0 to 2, so 3 is the first one refused.
    Cmd("WavyFlags.Rot 3 90");
    // A lone number is not enough to set a position, so this prints the current one instead of an
    // index error.
    Cmd("WavyFlags.Pos -1");
    EXPECT_EQ(console, "Flag index -1 out of range! Make NumFlags bigger!\n"
                       "Flag index -1 out of range! Make NumFlags bigger!\n"
                       "Flag index -1 out of range! Make NumFlags bigger!\n"
                       "Flag index 3 out of range! Make NumFlags bigger!\n"
                       "WavyFlags.Pos = 0.000000, 0.000000, 0.000000\n");
    const FlagRender& f = FlagRender::Get();
    EXPECT_EQ(f.Flag(0).length, 2.0f);
    EXPECT_EQ(f.Flag(1).length, 4.0f);
    EXPECT_EQ(f.Flag(1).height, 5.0f);
    EXPECT_EQ(f.Flag(2).height, 3.0f);
    Cmd("WavyFlags.LightTransfer 0.5");
    Cmd("WavyFlags.WindDir 90");
    Cmd("WavyFlags.FlagType 1 BANNER");
    Cmd("WavyFlags.FlagType 2 flagpole");
    EXPECT_EQ(f.Flag(2).lightTransfer, 0.5f);
    // WindDir also turns the flags themselves: it writes the yaw of their rotation.
    EXPECT_EQ(f.Flag(0).rotation.y, 90.0f);
    EXPECT_EQ(f.Flag(1).type, 1u);
    EXPECT_EQ(f.Flag(2).type, 0u);
}

TEST_F(StadiumTest, FlagsDropColumnsWithDistanceAndNothingBehindTheCamera)
{
    // Pennants of 4 × 2 (size measure 3) centred 10, 90, 120 and 400 in front of the camera: levels
    // 0 to 3, strips of 2C and 2C + 1 vertices; a fifth behind the camera draws nothing.
    Cmd("WavyFlags.NumFlags 5");
    Cmd("WavyFlags.Size 4 2");
    const float z[5] = {10, 90, 120, 400, -50};
    for (int i = 0; i < 5; ++i)
    {
        // The x of -2 is half the length of 4, which puts each flag's centre on the camera's axis.
        const std::string line = "WavyFlags.Pos " + std::to_string(i) + " -2 0 " + std::to_string(z[i]);
        Cmd(line.c_str());
        Cmd(("WavyFlags.Texture " + std::to_string(i) + " flag").c_str());
    }
    Draw(1000);
    Draw(1042);
    std::vector<std::string> verts;
    for (const std::string& r : Layer("10"))
        verts.push_back(Field(r, "verts"));
    // Two strips for each visible flag, nearest first. The column count C halves with each level,
    // 24, 12, 6 and 3, giving 2C and 2C + 1: 48 and 49, down to 6 and 7.
    EXPECT_EQ(verts, (std::vector<std::string>{"48", "49", "24", "25", "12", "13", "6", "7"}));
    Cmd("WavyFlags.Enable 0");
    Draw(1084);
    EXPECT_TRUE(Layer("10").empty());
}

TEST_F(StadiumTest, ABannerReversesItsWavesByTheWindsAngle)
{
    // A banner at yaw 0: wind 90 reverses only its first wave, 180 both; 0 neither.
    Cmd("WavyFlags.NumFlags 1");
    Cmd("WavyFlags.Size 4 2");
    Cmd("WavyFlags.FlagType 0 banner");
    FlagRender& f = FlagRender::Get();
    // Builds the banner at time 1.3 under the given wind and folds the z of two vertices into one
    // number. The weight of 10 on the second keeps the two apart, so a wrong wave at either shows
    // up in the sum.
    const auto hem = [&](float wind)
    {
        const std::string line = "WavyFlags.WindDir " + std::to_string(wind);
        Cmd(line.c_str());
        // WindDir has just written the wind's angle into the flag's yaw. The yaw must go back to
        // 0, or the banner would turn with the wind and the angle between them would not change.
        Cmd("WavyFlags.Rot 0 0");
        const EngineVertex* front = nullptr;
        const EngineVertex* back = nullptr;
        f.BuildSurface(f.Flag(0), 0, 1.3f, front, back);
        return front[1].z + front[7].z * 10.0f;
    };
    const WaveParams b{2.5f, 3.75f, 4.0f / 6.0f, 4.0f / 17.0f, 0.25f, 0.75f};
    // Works out the same sum from the wave formula. A sign of -1 reverses only the time term, so
    // that wave travels the other way while its shape along x stays the same.
    const auto expected = [&](float s1, float s2)
    {
        float sum = 0.0f;
        // Columns 0 and 3 match vertices 1 and 7 above: each column has two vertices, and the odd
        // ones, 2k + 1, lie along one edge.
        for (int k : {0, 3})
        {
            // 24 columns have 23 gaps over the length of 4, starting at -2; column 3 is at 12 / 23
            // - 2 = -1.478.
            const float x = static_cast<float>(k) * 4.0f / 23.0f - 2.0f;
            const float p1 = s1 * -1.3f * b.timescale1, p2 = s2 * -1.3f * b.timescale2;
            const float zk = b.amplitude1 * std::sin((x + p1) * 6.28318f * b.frequency1) +
                             b.amplitude2 * std::sin((x + p2) * 6.28318f * b.frequency2);
            sum += k == 0 ? zk : 10.0f * zk;
        }
        return sum;
    };
    EXPECT_NEAR(hem(0.0f), expected(1, 1), 1e-4f);
    // Just below 90 degrees the first wave is already reversed, and at exactly 90 the second still
    // is not, which fixes the behaviour on both sides of the right angle.
    EXPECT_NEAR(hem(89.99f), expected(-1, 1), 1e-4f);
    EXPECT_NEAR(hem(90.0f), expected(-1, 1), 1e-4f);
    EXPECT_NEAR(hem(180.0f), expected(-1, -1), 1e-4f);
}

TEST_F(StadiumTest, TargetsShowTheirShockWaveAndHideDuringCutScenes)
{
    const auto target = [](float progress, std::uint8_t active)
    {
        TargetRenderStateEvent e;
        e.targetIndex = 0;
        e.orientation = Quat{0, 0, 0, 1};
        e.position = Vec4{0, 0, 20, 0};
        e.active = active;
        // The event's parameters are raw 32-bit words that carry floats, so the bits are copied;
        // an ordinary conversion would turn 1.0f into the integer 1.
        e.parameterA = std::bit_cast<std::uint32_t>(1.0f);
        e.parameterB = std::bit_cast<std::uint32_t>(progress);
        Router::Raise(e);
    };
    // The shock wave and the state ring draw in layer 30, the timer ring in 29.
    const auto count = [&] { return Layer("30").size() + Layer("29").size(); };
    // An inactive target still shows its shock wave at progress 1.0, and nothing at all at 2.5.
    target(1.0f, 0);
    Draw(1000);
    EXPECT_EQ(count(), 1u);
    target(2.5f, 0);
    Draw(1042);
    const std::size_t none = count();
    EXPECT_EQ(none, 0u);
    target(1.0f, 1);
    Draw(1084);
    EXPECT_EQ(count(), none + 3); // shock wave, state ring, timer ring
    CutSceneEvent start{};
    start.state = 0;
    // State 0 starts a cut scene and state 1 ends it. The target event is not raised again
    // afterwards, so the rings can only return if the target's state was kept while hidden.
    Router::Raise(start);
    Draw(1126);
    EXPECT_EQ(count(), none);
    CutSceneEvent end{};
    end.state = 1;
    Router::Raise(end);
    Draw(1168);
    EXPECT_EQ(count(), none + 3);
}

TEST_F(StadiumTest, HoopStatesFollowTheTargetAndGoalEvents)
{
    HoopRender& h = HoopRender::Get();
    Router::Raise(AttackingTeamEvent{1});
    GoalEvent goal;
    goal.hoop = 4;
    Router::Raise(goal);
    EXPECT_EQ(h.DisplayState(1), HoopRender::kTarget);
    EXPECT_EQ(h.DisplayState(4), HoopRender::kGoal);
    // A team of -1 takes the target mark off hoop 1 but leaves the goal on hoop 4, which lasts
    // until play resumes.
    Router::Raise(AttackingTeamEvent{-1});
    EXPECT_EQ(h.DisplayState(1), HoopRender::kNormal);
    EXPECT_EQ(h.DisplayState(4), HoopRender::kGoal);
    Router::Raise(PlayResumeEvent{});
    EXPECT_EQ(h.DisplayState(4), HoopRender::kNormal);

    // Two events fill different fields of one record: this one the size and facing, the next the
    // placement. The checks after both show that the second does not undo the first.
    HoopRenderStateEvent r;
    r.hoopIndex = 3;
    r.size = 2.5f;
    r.faceCamera = 1;
    Router::Raise(r);
    HoopEvent placed;
    placed.index = 3;
    placed.active = 1;
    placed.transform[0][0] = placed.transform[1][1] = placed.transform[2][2] = placed.transform[3][3] = 1.0f;
    placed.transform[3][1] = 15.0f;
    Router::Raise(placed);
    EXPECT_EQ(h.Record(3).size, 2.5f);
    EXPECT_EQ(h.Record(3).faceCamera, 1u);
    EXPECT_EQ(h.Record(3).position.y, 15.0f);
    EXPECT_EQ(h.Record(3).colour, 0x80808080u);
}

TEST_F(StadiumTest, TheCrowdBoxSwitchWaitsForAFrameWithoutACut)
{
    StadiumRender& s = StadiumRender::Get();
    Draw(1000);
    // This only records the request; the model in use changes while a frame is drawn.
    s.SetRequestedModel(1);
    Draw(1042, Vec4{}, Vec4{0, 0, 1, 0}, 1); // the bridge's cut frame
    EXPECT_EQ(s.CurrentModel(), 0u);
    Draw(1084);
    EXPECT_EQ(s.CurrentModel(), 1u);
    s.SetRequestedModel(-1);
    Draw(1126);
    // The requested -1 is held as an unsigned value, so it reads back as all bits set.
    EXPECT_EQ(s.CurrentModel(), 0xFFFFFFFFu);
}

TEST_F(StadiumTest, PropsTakeOnlySingleFileEntitiesBelowForty)
{
    EntityLoadEvent e;
    e.folder = "stadium";
    e.modelName = "pick-up";
    // Two files make this entity unfit for a prop, although index 3 is itself within range.
    e.fileCount = 2;
    e.descIndex = 3;
    Router::Raise(e);
    EXPECT_FALSE(PropRender::Get().Spawned(3));
    e.fileCount = 1;
    // The first index past the range 0 to 39. The same event is then raised with 5, which is
    // accepted.
    e.descIndex = 40;
    Router::Raise(e);
    e.descIndex = 5;
    Router::Raise(e);
    EXPECT_TRUE(PropRender::Get().Spawned(5));
    // The prop's actor id is the index from the load event, and the unload event below uses that
    // same index to release it.
    EXPECT_EQ(PropRender::Get().Instance(5).actorId, 5);
    Router::Raise(EntityUnloadEvent{5});
    EXPECT_FALSE(PropRender::Get().Spawned(5));
}

TEST_F(StadiumTest, ASphereOfSixteenBandsIsSixteenStripsOfThirtyFourVertices)
{
    // The mesh is built between Begin and End, so the test stops here if the scene cannot begin.
    ASSERT_TRUE(Scene::Begin());
    SphereMeshParams p;
    p.bands = 16;
    p.colour = 0x80FFFFFFu;
    Primitive* sphere = BuildSphereMesh(p);
    ASSERT_NE(sphere, nullptr);
    // Each strip has 17 pairs of vertices, and a strip of 34 vertices makes 34 - 2 = 32 triangles:
    // 544 vertices and 512 triangles in all.
    EXPECT_EQ(sphere->vertexCount, 16u * 34u);
    EXPECT_EQ(sphere->primitiveCount, 16u * 32u);
    // With no bands there is nothing to build, and the result is null rather than an empty mesh,
    // so callers have to check it.
    p.bands = 0;
    EXPECT_EQ(BuildSphereMesh(p), nullptr);
    Scene::End();
}

} // namespace
