// The stadium light list: the named slots, the condensed set, point lights, the draw form and the
// Lights commands.
#include "RenderFixture.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "GameRender/Common/StadiumLights.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Sets the stadium's lights through console commands and reads them back from the condensed set,
// the draw form and the console text. SetUp starts rendering and sends console output into a
// string, which the tests compare with the exact lines they expect. Cmd runs one command line; At
// updates the light list and then builds the lights for one object, so a command's effect is in
// the LightSet it returns. Tests that read the condensed set or its generation without At call
// Update themselves first.
class LightsTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        StartRender();
        // Write is static, so the fixture travels as the context pointer; the earlier writer is
        // kept for TearDown to put back.
        m_old = ConsoleOutput::SetWriter(&LightsTest::Write, this);
    }
    void TearDown() override
    {
        // Goes back before the fixture is destroyed, as Write would otherwise append through a
        // dangling pointer.
        ConsoleOutput::SetWriter(m_old, nullptr);
        RenderTest::TearDown();
    }
    static void Write(void* self, const char* text) { static_cast<LightsTest*>(self)->console += text; }
    void Cmd(const char* line) { CLIRegistry::Get().ExecuteString(line, nullptr); }
    // The draw form for an object at p, unrotated, with a unit box.
    LightSet At(float x, float y, float z)
    {
        StadiumLights::Get().Update(nullptr, nullptr);
        Matrix44 w = Matrix44_Identity();
        Matrix44_SetTranslation(w, x, y, z);
        AABox box{Vec4{-0.5f, -0.5f, -0.5f, 0}, Vec4{0.5f, 0.5f, 0.5f, 0}};
        LightSet out{};
        StadiumLights::SetLightsForDraw(w, box, StadiumLights::Get(), out);
        return out;
    }
    std::string console;
    ConsoleWriter m_old = nullptr;
};

TEST_F(LightsTest, EveryLightIsBlackUntilAScriptRuns)
{
    StadiumLights::Get().Update(nullptr, nullptr);
    const StadiumLightSet& s = StadiumLights::Current();
    for (const auto& e : s.entries)
        EXPECT_EQ(e.colour.x + e.colour.y + e.colour.z, 0.0f);
    EXPECT_EQ(s.ambient.x + s.ambient.y + s.ambient.z, 0.0f);
    // With no light the colour channels go to zero, while the top byte, the alpha, passes through.
    EXPECT_EQ(StadiumLights::LightColourUp(0x80FFFFFFu), 0x80000000u);
    EXPECT_EQ(StadiumLights::Get().List().directionalCount, 3u);
    EXPECT_EQ(StadiumLights::Get().List().ambientCount, 1u);
}

TEST_F(LightsTest, TheThreeStrongestLightsFillTheSetInOrder)
{
    Cmd("Lights.Sun.Colour 1 1 1");
    Cmd("Lights.Fill.Colour 0.5 0.5 0.5");
    Cmd("Lights.Kick.Colour 0.25 0.25 0.25");
    LightSet l = At(0, 0, 0);
    EXPECT_FLOAT_EQ(l.colour[0][0], 1.0f);
    EXPECT_FLOAT_EQ(l.colour[1][0], 0.5f);
    EXPECT_FLOAT_EQ(l.colour[2][0], 0.25f);
    // A black light gives up its place: Fill moves to entry 0, Kick to entry 1, and entry 2 is
    // left black.
    Cmd("Lights.Sun.Colour 0 0 0");
    l = At(0, 0, 0);
    EXPECT_FLOAT_EQ(l.colour[0][0], 0.5f);
    EXPECT_FLOAT_EQ(l.colour[1][0], 0.25f);
    EXPECT_FLOAT_EQ(l.colour[2][0], 0.0f);
}

TEST_F(LightsTest, APointLightReachesWithinItsSizeAndReplacesTheWeakestEntry)
{
    Cmd("Lights.Sun.Colour 1 1 1");
    Cmd("Lights.Fill.Colour 0.5 0.5 0.5");
    Cmd("Lights.Kick.Colour 0.25 0.25 0.25");
    Cmd("Lights.Point 0 0 5 1 1 1 10");
    EXPECT_EQ(console, "Added: Lights.Point 0.00 0.00 5.00 1.00 1.00 1.00 10.00\n");
    LightSet l = At(0, 0, 0);
    // At distance 5 of a size of 10 the light keeps 0.75, which is 1 − (5/10)². It takes Kick's
    // entry and stays there, though it is now stronger than Fill's 0.5.
    EXPECT_FLOAT_EQ(l.colour[2][0], 0.75f);
    EXPECT_FLOAT_EQ(l.direction[2][2], 1.0f);
    l = At(0, 0, -5); // distance 10: nothing
    EXPECT_FLOAT_EQ(l.colour[2][0], 0.25f);

    console.clear();
    // A position alone prints the light found there. An offset of 0.05 still finds the one at 0,
    // and the update after it changes colour and size but keeps the stored position.
    Cmd("Lights.Point 0.05 0 5");
    Cmd("Lights.Point 0.05 0 5 0 1 0 4");
    EXPECT_EQ(console, "Lights.Point 0.00 0.00 5.00 1.00 1.00 1.00 10.00\n"
                       "Updated: Lights.Point 0.00 0.00 5.00 0.00 1.00 0.00 4.00\n");
    // These 31 and the light from the command make 32, which fills the point slots, so the next
    // add must fail.
    for (int i = 1; i < 32; ++i)
        EXPECT_GE(StadiumLights::Get().AddPointLight(Vec4{1, 0, 0, 0}, Vec4{100.0f * i, 0, 0, 0}, 1.0f), 0);
    console.clear();
    Cmd("Lights.Point 9 9 9 1 1 1 1");
    EXPECT_EQ(console, "*ADD FAILED!*: Lights.Point 9.00 9.00 9.00 1.00 1.00 1.00 1.00\n");
}

TEST_F(LightsTest, DirectionsAreStoredAsGivenAndNormalisedPerObject)
{
    Cmd("Lights.Sun.Colour 1 1 1");
    Cmd("Lights.Sun.Dir 0 2 0");
    Cmd("Lights.Sun.Dir");
    Cmd("Lights.Ambient.Colour 0.2 0.2 0.2");
    Cmd("Lights.Ambient.Colour");
    Cmd("Lights.Enable 0");
    Cmd("Lights.Enable");
    EXPECT_EQ(console,
              "Lights.Sun.Dir = 0.00 2.00 0.00\nLights.Ambient.Colour = 0.20 0.20 0.20\nLights.Enable = 0\n");
    const LightSet l = At(3, 4, 5);
    EXPECT_FLOAT_EQ(l.direction[0][1], 1.0f);
    EXPECT_FLOAT_EQ(l.ambient[0], 0.2f);
    // Lit upwards: 0.2 + 2 × 1 = 2.2 times each channel, clamped.
    EXPECT_EQ(StadiumLights::LightColourUp(0x40102050u), 0x402346B0u);
}

TEST_F(LightsTest, TheGenerationRisesOnlyWhenTheSetChanges)
{
    // Takes in whatever changed before the test, so that g is a settled baseline.
    StadiumLights::Get().Update(nullptr, nullptr);
    const std::uint32_t g = StadiumLights::Generation();
    StadiumLights::Get().Update(nullptr, nullptr);
    EXPECT_EQ(StadiumLights::Generation(), g);
    Cmd("Lights.Fill.Colour 0.5 0.5 0.5");
    StadiumLights::Get().Update(nullptr, nullptr);
    EXPECT_EQ(StadiumLights::Generation(), g + 1);
}

} // namespace
