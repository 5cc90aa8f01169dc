// The effects components of the world pass: depth-of-field layers and their draw conditions, the
// power-ups' spark pool, and the character effects component's tuning and material references.
#include "RenderFixture.h"

#include "CLI/CLIErrorSink.h"
#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Common/RenderMath.h"
#include "GameRender/Common/BoostPowerUpRender.h"
#include "GameRender/Common/CharacterRender.h"
#include "GameRender/Common/DofRender.h"
#include "GameRender/Common/GroperDirector.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace
{

constexpr float kPi = 3.14159265358979f;

// Takes the full angle in degrees and stores half of it in radians, so 90 becomes pi / 4. The
// layer computation reads focusB as the aperture number, with 0 meaning automatic.
RenderCamera DofCamera(float fovhDegrees, float nearDist, float focusA, float focusB)
{
    RenderCamera c;
    c.horizontalHalfAngle = fovhDegrees * kPi / 360.0f;
    c.nearDist = nearDist;
    c.focusDistance = focusA;
    c.focusRange = focusB;
    c.depthOfFieldOn = 1.0f;
    return c;
}

// Compares exactly, with no tolerance: both sides are meant to go through the same arithmetic. A
// NaN in any field makes the result false.
bool SameLayers(const DofLayers& a, const DofLayers& b)
{
    for (int i = 0; i < 3; ++i)
        if (a.nearDistance[i] != b.nearDistance[i] || a.nearStrength[i] != b.nearStrength[i] ||
            a.farDistance[i] != b.farDistance[i] || a.farStrength[i] != b.farStrength[i])
            return false;
    return true;
}

} // namespace

class DofLayersTest : public ::testing::Test
{
protected:
    // The override lives in a singleton, so it is cleared here as well, even when a test stops
    // halfway.
    void TearDown() override { DofRender::Get().focusFactorOverride = 0.0f; }
};

// At 90 degrees f is about 15.96 mm, which makes the automatic aperture number 0.02 × 15.96 +
// 0.44, about 0.76.
TEST_F(DofLayersTest, ThinLensLayersAtSixMetres)
{
    DofRender& dof = DofRender::Get();
    const DofLayers l = dof.ComputeLayers(DofCamera(90.0f, 0.25f, 6.0f, 0.0f));
    // The automatic aperture number is N = 0.02 f + 0.44: giving it explicitly changes nothing.
    const float f = FocalLength(kPi / 2.0f);
    EXPECT_NEAR(f, 15.96f, 0.01f);
    EXPECT_TRUE(SameLayers(l, dof.ComputeLayers(DofCamera(90.0f, 0.25f, 6.0f, 0.02f * f + 0.44f))));
    // Near layers lie between the near plane and the focus, far ones beyond it, nearest first.
    for (int i = 0; i < 3; ++i)
    {
        // The bound is 1.0 although the camera says 0.25, because the near distance is raised to 1
        // m.
        EXPECT_GT(l.nearDistance[i], 1.0f);
        EXPECT_LT(l.nearDistance[i], 6.0f);
        EXPECT_GT(l.farDistance[i], 6.0f);
    }
    // On both sides layer 0 lies farthest from the focus and is the strongest, 128 against 64 for
    // layer 1.
    EXPECT_LT(l.nearDistance[0], l.nearDistance[1]);
    EXPECT_GT(l.farDistance[0], l.farDistance[1]);
    EXPECT_EQ(l.nearStrength[0], 128.0f);
    EXPECT_EQ(l.nearStrength[1], 64.0f);
    // A larger aperture number blurs less.
    const DofLayers wide = dof.ComputeLayers(DofCamera(90.0f, 0.25f, 6.0f, 8.0f));
    EXPECT_LT(wide.farStrength[0], l.farStrength[0]);
}

TEST_F(DofLayersTest, FloorsOverrideAndOffLayers)
{
    DofRender& dof = DofRender::Get();
    // Focus below 0.5 m is 0.5 m; a near distance below 1 m is 1 m.
    EXPECT_TRUE(SameLayers(dof.ComputeLayers(DofCamera(90.0f, 0.25f, 0.2f, 0.0f)),
                           dof.ComputeLayers(DofCamera(90.0f, 0.25f, 0.5f, 0.0f))));
    EXPECT_TRUE(SameLayers(dof.ComputeLayers(DofCamera(90.0f, 0.25f, 6.0f, 0.0f)),
                           dof.ComputeLayers(DofCamera(90.0f, 1.0f, 6.0f, 0.0f))));
    // The override replaces whatever aperture the camera gives.
    const DofLayers two = dof.ComputeLayers(DofCamera(90.0f, 1.0f, 6.0f, 2.0f));
    dof.focusFactorOverride = 2.0f;
    EXPECT_TRUE(SameLayers(two, dof.ComputeLayers(DofCamera(90.0f, 1.0f, 6.0f, 7.0f))));
    // Back to 0, which means no override, so the next camera's own aperture setting counts again.
    dof.focusFactorOverride = 0.0f;
    // Focus on the near plane: the near blur is 0, its layers off; the far ones still on.
    const DofLayers atNear = dof.ComputeLayers(DofCamera(90.0f, 1.0f, 1.0f, 0.0f));
    for (int i = 0; i < 3; ++i)
    {
        // A distance of -1 is the mark for a layer that is off.
        EXPECT_EQ(atNear.nearDistance[i], -1.0f);
        EXPECT_EQ(atNear.nearStrength[i], 0.0f);
        EXPECT_GT(atNear.farStrength[i], 0.0f);
    }
    // Strengths scale with the focus-on value.
    EXPECT_EQ(DofRender::ScaledStrength(128.0f, 1.0f), 256);
    // The result is strength × focus-on value × 2, so 64 at one half stays 64 and 128 at full
    // becomes 256.
    EXPECT_EQ(DofRender::ScaledStrength(64.0f, 0.5f), 64);
    // A NaN must be caught before the conversion, since turning it into an integer is undefined in
    // C++.
    EXPECT_EQ(DofRender::ScaledStrength(std::nanf(""), 1.0f), 0);
}

// Guards the case where s - f is exactly 0, which would otherwise divide by zero. Equality has to
// hold to the last bit, so the test searches for suitable floats instead of writing them down.
TEST_F(DofLayersTest, AFocusAtTheFocalLengthGivesFiniteLayers)
{
    DofRender& dof = DofRender::Get();
    // A narrow field of view whose focal length f is at least 1000 mm and exactly 1000 × a float
    // focus distance A, so that s = 1000 A = f (and, with a near plane at A, n = s as well).
    float angle = 0.05f;
    // Narrows the angle by 1% a step until the focal length reaches 1000 mm, then leaves it alone.
    // Sixty steps can bring 0.05 down to about 0.027.
    for (int i = 0; i < 60; ++i)
        angle *= FocalLength(angle) < 1000.0f ? 0.99f : 1.0f;
    float focusA = 0.0f;
    // From there it tries neighbouring floats one by one, because rounding spoils the equality for
    // some of them.
    for (int k = 0; k < 4000; ++k, angle = std::nextafter(angle, 0.0f))
    {
        const float f = FocalLength(angle);
        const float a = f / 1000.0f;
        // The last condition repeats what happens to the angle later: the camera stores half of it
        // and the layer code works with the full one, and f must survive that round trip.
        if (f >= 1000.0f && 1000.0f * a == f && FocalLength(2.0f * (angle / 2.0f)) == f)
        {
            focusA = a;
            break;
        }
    }
    // If the search found nothing, focusA is still 0 and the test stops here instead of passing on
    // an ordinary case.
    ASSERT_GE(focusA, 1.0f);
    for (float nearDist : {0.25f, focusA})
    {
        SCOPED_TRACE(nearDist);
        RenderCamera cam = DofCamera(0.0f, nearDist, focusA, 0.0f);
        // Written directly, since going through degrees in DofCamera would round the angle and
        // lose the exact match.
        cam.horizontalHalfAngle = angle / 2.0f;
        const DofLayers l = dof.ComputeLayers(cam);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_TRUE(std::isfinite(l.nearDistance[i]) && std::isfinite(l.farDistance[i]));
            // Both blurs are 1: every layer is on at full base strength.
            EXPECT_EQ(l.nearStrength[i], i == 0 ? 128.0f : 64.0f);
            EXPECT_EQ(l.farStrength[i], i == 0 ? 128.0f : 64.0f);
        }
    }
    // A far layer whose h equals s - f would lie at infinity: it is off.
    EXPECT_EQ(DofRender::FarDistance(5000.0f, 4000.0f, 4000.0f), -1.0f);
    // Here s is 5000, s - f is 4000 and h is 8000: 5000 × 8000 / (8000 - 4000) is 10000 mm, or 10
    // m. With h at 4000 the divisor would be 0.
    EXPECT_FLOAT_EQ(DofRender::FarDistance(5000.0f, 4000.0f, 8000.0f), 10.0f);
}

// Reads results as text, from the scene's frame dump and from the console. Both outputs write into
// objects owned by the test, so TearDown unhooks them before the base class shuts down.
class EffectsRenderTest : public RenderTest
{
protected:
    void TearDown() override
    {
        Scene::SetFrameDump(nullptr, nullptr);
        ConsoleOutput::SetWriter(nullptr, nullptr);
        RenderTest::TearDown();
    }
    void Dump() { Scene::SetFrameDump(&EffectsRenderTest::Collect, &records); }
    static void Collect(void* context, const char* line)
    {
        // Keeps the lines that begin with "rec " and drops the rest of the dump.
        if (std::string(line).rfind("rec ", 0) == 0)
            static_cast<std::vector<std::string>*>(context)->push_back(line);
    }
    int RecordsOfLayer(int layer) const
    {
        int n = 0;
        // The space after the number matters: without it, layer 1 would also count records of
        // layer 12.
        for (const std::string& r : records)
            n += r.find("layer=" + std::to_string(layer) + " ") != std::string::npos ? 1 : 0;
        return n;
    }
    void Run(const char* line) { CLIRegistry::Get().ExecuteString(line, &SilentErrorSink::Instance()); }
    std::string Printed(const char* line)
    {
        std::string out;
        ConsoleOutput::SetWriter([](void* u, const char* t) { *static_cast<std::string*>(u) += t; }, &out);
        Run(line);
        // The writer points at the local string, so it has to be removed before the function
        // returns.
        ConsoleOutput::SetWriter(nullptr, nullptr);
        return out;
    }
    std::vector<std::string> records;
};

// Each row after the first takes away one condition, and a single missing one must bring the count
// to 0. The six are the three near and three far layers.
TEST_F(EffectsRenderTest, DepthOfFieldDrawsSixLayersOnlyInAFocusedFullScreenView)
{
    struct Case
    {
        const char* what;
        bool frameTexture;
        bool split;
        float focus;
        int layers;
    };
    const Case kCases[] = {
        {"focused full-screen view", true, false, 6.0f, 6},
        {"no frame texture", false, false, 6.0f, 0},
        {"split views", true, true, 6.0f, 0},
        {"focus off", true, false, 0.0f, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.what);
        records.clear();
        // Set before StartRender, so the renderer comes up with or without the frame texture; that
        // is why each case starts and stops it anew.
        Screen().renderToTexture = c.frameTexture ? 1 : 0;
        StartRender();
        Dump();
        ViewConfig config{c.split ? 2u : 1u, 1, 0};
        Router::Raise(ViewConfigEvent{&config});
        CameraView v = View();
        v.focusDistance = c.focus;
        for (std::uint64_t t : {1000u, 1042u})
        {
            RaiseView(v);
            Tick(t);
        }
        Frame(1042);
        EXPECT_EQ(RecordsOfLayer(DofRender::kLayer), c.layers);
        Scene::SetFrameDump(nullptr, nullptr);
        StopRender();
        // Stopping the renderer is not enough for another round: the router is emptied and given
        // its heap again, and the screen released, so the next case can start from the beginning.
        Router::Shutdown();
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        PCScreen::Release();
    }
}

TEST_F(EffectsRenderTest, DepthOfFieldSwitchesComeThroughItsService)
{
    StartRender();
    DofRender& dof = DofRender::Get();
    dof.Service().Set(true, 3.0f, 1000.0f);
    EXPECT_EQ(Printed("DepthOfField.Enable"), "Enable = 1(0x00000001)\n");
    EXPECT_EQ(Printed("DepthOfField.FocusRange"), "FocusRange = 1000.000000\n");
    // Switching off touches the enable flag alone; the distance set before is still 3.
    dof.Service().SetEnable(false);
    EXPECT_EQ(dof.enable, 0);
    EXPECT_EQ(dof.focusDist, 3.0f);
}

namespace
{

// The component's records of one Update: five power-ups, index 0 placed at P on axis D.
PowerUpRenderStateEvent PowerUps(bool active, Vec4 p = {0, 0, 5, 0}, Vec4 d = {0, 0, 1, 0},
                                 std::uint32_t kind = 11)
{
    // Fills record 0 alone; the other power-ups keep their default state.
    PowerUpRenderStateEvent e;
    e.records[0].position = p;
    e.records[0].secondPoint = d;
    e.records[0].flag = active ? 1 : 0;
    e.records[0].value = kind;
    return e;
}

void UpdateAt(std::uint64_t ms)
{
    BoostPowerUpRender::Get().Update(nullptr, &ms);
}

} // namespace

// 20 ms give 5 sparks, a rate of one per 4 ms. At that rate 100 ms would give 25, so the 20
// expected there is the cap for one Update.
TEST_F(EffectsRenderTest, SparksAreEmittedByTheElapsedTimeAndCapped)
{
    StartRender();
    BoostPowerUpRender& b = BoostPowerUpRender::Get();
    struct Case
    {
        std::uint64_t stepMs;
        int sparks;
    };
    for (const Case& c : {Case{100, 20}, Case{20, 5}, Case{0, 0}})
    {
        b.ClearSparks();
        PowerUpRenderStateEvent e = PowerUps(true);
        Router::Raise(e);
        UpdateAt(5000); // the first active Update only starts the power-up's emission clock
        EXPECT_EQ(b.SparkCount(), 0);
        UpdateAt(5000 + c.stepMs);
        EXPECT_EQ(b.SparksOf(0), c.sparks) << c.stepMs;
        // Turning the power-up off and updating once ends its emission clock. Without this the
        // next case, which goes back to 5000, would not begin with a first active Update.
        PowerUpRenderStateEvent off = PowerUps(false);
        Router::Raise(off);
        UpdateAt(5000 + c.stepMs);
    }
}

TEST_F(EffectsRenderTest, SparksLieOnTheRingAndFadeOverTheirLife)
{
    StartRender();
    BoostPowerUpRender& b = BoostPowerUpRender::Get();
    b.ClearSparks();
    PowerUpRenderStateEvent e = PowerUps(true, {1, 2, 5, 0}, {0, 0, 1, 0});
    Router::Raise(e);
    UpdateAt(7000);
    UpdateAt(7100);
    ASSERT_EQ(b.SparkCount(), 20);
    for (int i = 0; i < b.SparkCount(); ++i)
    {
        const BillboardPoint& s = b.Sprite(i);
        // The axis points along z, so the ring lies in the plane z = 5 with radius 0.5 around (1,
        // 2).
        EXPECT_FLOAT_EQ(s.z, 5.0f);
        EXPECT_NEAR(std::hypot(s.x - 1.0f, s.y - 2.0f), 0.5f, 1e-5f);
        EXPECT_EQ(b.Motion(i).colourIndex, 1);
    }
    // An axis along y gives no ring: every spark is born at P.
    b.ClearSparks();
    PowerUpRenderStateEvent up = PowerUps(true, {1, 2, 5, 0}, {0, 1, 0, 0});
    Router::Raise(up);
    // One Update is enough here: the power-up has stayed active, so its clock has been running
    // since 7100.
    UpdateAt(7200);
    for (int i = 0; i < b.SparkCount(); ++i)
        EXPECT_FLOAT_EQ(b.Sprite(i).x, 1.0f);
    // Alpha 1 at birth (render alpha 128); a spark goes once its age reaches 0.75 s.
    b.ClearSparks();
    // Switched off and updated before the spark is added by hand, so nothing else is emitted and
    // sprite 0 is that spark.
    PowerUpRenderStateEvent off = PowerUps(false);
    Router::Raise(off);
    UpdateAt(7300);
    ASSERT_TRUE(b.AddSpark({0, 0, 10, 0}, {}, 0.0f, 0, 1));
    CameraView v = View();
    RaiseView(v);
    Tick(7300);
    Router::Raise(GameTimeEvent{7300});
    Frame(7300);
    EXPECT_EQ(b.Sprite(0).colour >> 24, 128u);
    // Born at 7300, the spark is 749 ms old here and 750 ms at the next Update, which removes it.
    UpdateAt(8049);
    EXPECT_EQ(b.SparkCount(), 1);
    UpdateAt(8050);
    EXPECT_EQ(b.SparkCount(), 0);
}

TEST_F(EffectsRenderTest, AFallenActiveFlagFlingsTheSparksInTheSameUpdate)
{
    StartRender();
    BoostPowerUpRender& b = BoostPowerUpRender::Get();
    b.ClearSparks();
    PowerUpRenderStateEvent on = PowerUps(true, {0, 0, 5, 0}, {0, 0, 1, 0});
    Router::Raise(on);
    UpdateAt(9000);
    UpdateAt(9100);
    ASSERT_EQ(b.SparkCount(), 20);
    ASSERT_TRUE(b.AddSpark({}, {1, 1, 1, 0}, 0.0f, 3, 0)); // another power-up's spark stays as it was
    // Velocities are matched by index afterwards. This works because no spark expires or is added
    // in between, so the order stays.
    std::vector<Vec4> before;
    for (int i = 0; i < b.SparkCount(); ++i)
        before.push_back(b.Motion(i).velocity);
    PowerUpRenderStateEvent off = PowerUps(false, {0, 0, 5, 0}, {0, 0, 1, 0});
    Router::Raise(off);
    // The same time as the last Update: no time passes, so any change of velocity comes from the
    // fallen flag alone.
    UpdateAt(9100);
    for (int i = 0; i < b.SparkCount(); ++i)
    {
        const Vec4& v = b.Motion(i).velocity;
        if (b.Motion(i).owner != 0)
        {
            EXPECT_FLOAT_EQ(v.x, 1.0f);
            continue;
        }
        EXPECT_FLOAT_EQ(v.x, before[i].x * 25.0f);
        // The axis is z here: 2 is added along it first and the sum is then multiplied by 25,
        // while x is just multiplied.
        EXPECT_FLOAT_EQ(v.z, (before[i].z + 2.0f) * 25.0f);
    }
}

TEST_F(EffectsRenderTest, ExpiredSparksAtThePoolsEndLeaveExactlyTheRest)
{
    StartRender();
    BoostPowerUpRender& b = BoostPowerUpRender::Get();
    b.ClearSparks();
    // Sets the component's clock, so the Update at 10100 sees 100 ms and not the time since some
    // earlier test.
    UpdateAt(10000);
    for (int i = 0; i < BoostPowerUpRender::kMaxSparks; ++i)
        ASSERT_TRUE(b.AddSpark({static_cast<float>(i), 0, 0, 0}, {}, i >= 412 ? 0.7f : 0.0f, 1, 0));
    EXPECT_FALSE(b.AddSpark({}, {}, 0.0f, 0, 0));
    UpdateAt(10100);
    ASSERT_EQ(b.SparkCount(), 412);
    // The sparks have no velocity, so x still tells which ones were kept.
    for (int i = 0; i < b.SparkCount(); ++i)
        EXPECT_LT(b.Sprite(i).x, 412.0f);
}

// 9 and 16 lie on either side of the known kinds and 0xFFFFFFFF is the largest value; they must
// fall back to colour index 0 and not read past the table.
TEST_F(EffectsRenderTest, KindsOutsideTheTableDrawWhite)
{
    StartRender();
    BoostPowerUpRender& b = BoostPowerUpRender::Get();
    for (std::uint32_t kind : {9u, 16u, 0xFFFFFFFFu})
    {
        b.ClearSparks();
        PowerUpRenderStateEvent e = PowerUps(true, {0, 0, 5, 0}, {0, 0, 1, 0}, kind);
        Router::Raise(e);
        UpdateAt(11000);
        UpdateAt(11100);
        ASSERT_GT(b.SparkCount(), 0);
        EXPECT_EQ(b.Motion(0).colourIndex, 0) << kind;
        PowerUpRenderStateEvent off = PowerUps(false);
        Router::Raise(off);
        UpdateAt(11100);
    }
}

TEST_F(EffectsRenderTest, CharacterEffectsHoldThirteenReferencesOnNineSlots)
{
    StartRender();
    const CharacterRender& c = CharacterRender::Get();
    // Collects the distinct handles, so a shared material counts as one slot, then adds up the
    // director's reference counts for them. Handle 0 means no material and is left out.
    const auto held = [&c](int& slots)
    {
        std::set<std::uint16_t> handles{c.BoostSphere()};
        for (int i = 0; i < CharacterRender::kHighlights; ++i)
            handles.insert({c.PlayerHighlight(i), c.KeeperHighlight(i)});
        handles.erase(0);
        slots = static_cast<int>(handles.size());
        int references = 0;
        for (std::uint16_t h : handles)
            references += GroperDirector::References(h);
        return references;
    };
    int slots = 0;
    EXPECT_EQ(held(slots), 13);
    EXPECT_EQ(slots, 9);
    // Sharing explains why there are fewer slots than references: player and keeper use the same
    // material at index 1, but different ones at index 0.
    EXPECT_EQ(c.PlayerHighlight(1), c.KeeperHighlight(1));
    EXPECT_NE(c.PlayerHighlight(0), c.KeeperHighlight(0));
    // Stop has to clear the handles as well as release them, or held would still find slots. Start
    // then takes the same 13 references, so nothing piles up over a restart.
    GameRender::Get().Stop();
    EXPECT_EQ(held(slots), 0);
    EXPECT_EQ(GroperDirector::TotalReferences(), 0);
    GameRender::Get().Start();
    EXPECT_EQ(held(slots), 13);
}

// Writes through one name and reads through the other, in both directions, which shows that the
// two commands share one variable.
TEST_F(EffectsRenderTest, TheHighlightSwitchHasTwoNames)
{
    StartRender();
    EXPECT_EQ(Printed("CharacterRender.HighLight.Enable"), "CharacterRender.HighLight.Enable = false\n");
    Run("CharacterRender.PlayerHighlight 1");
    EXPECT_EQ(Printed("CharacterRender.HighLight.Enable"), "CharacterRender.HighLight.Enable = true\n");
    Run("CharacterRender.HighLight.Enable 0");
    EXPECT_EQ(Printed("CharacterRender.PlayerHighlight"), "CharacterRender.PlayerHighlight = false\n");
    EXPECT_EQ(Printed("CharacterRender.Vortex.Speed"), "CharacterRender.Vortex.Speed = 0.010000\n");
}
