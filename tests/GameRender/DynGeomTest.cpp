// Dynamic geometry: ".GOT" blocks into templates and instances over the shared locators and
// triggers, the timing of burst, transition and plain templates (with spans of no length), the
// shapes drawn, and the bounds on names, band counts and the instance pool.
#include "RenderFixture.h"

#include "GameRender/Common/DynamicGeomSystem/DynGeomManager.h"
#include "GameRender/Common/DynamicGeomSystem/DynGeomRender.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "Platform/pc/Scene.h"
#include "datawriters/DynGeomWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using Lines = std::vector<std::pair<std::string, std::string>>;

// Loads template text into the manager and remembers it, because unloading means parsing the same
// text again with adding false. Whatever a test leaves loaded is taken out in TearDown, so
// templates do not reach the next test.
class DynGeomTest : public RenderTest
{
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        StartRender();
    }
    void TearDown() override
    {
        // Has to come before the base TearDown, while the render systems these templates refer to
        // are still up.
        for (const std::string& t : m_loaded)
            Parse(t, false);
        RenderTest::TearDown();
    }
    void Parse(const std::string& text, bool adding)
    {
        DynGeomManager::Get().ParseBuffer(text.data(), static_cast<std::uint32_t>(text.size()), adding,
                                          "test");
    }
    std::string Load(const std::vector<DynGeomTemplateDesc>& geoms,
                     const std::vector<DynGeomMaterialDesc>& m = {})
    {
        const std::string text = DynGeomWriter::Write(m, geoms);
        Parse(text, true);
        m_loaded.push_back(text);
        return text;
    }
    void Unload(const std::string& text)
    {
        Parse(text, false);
        // Taken off the list so that TearDown does not unload the same text a second time.
        std::erase(m_loaded, text);
    }
    // The common lines come first, so a test can give a key again in lines and have its value read
    // after the default.
    static DynGeomTemplateDesc Geom(std::string name, Lines lines, const char* trigger = "GOAL")
    {
        Lines all = {{"LOCATOR_PARENT", "WORLD"},
                     {"LOCATOR_NODE", "CENTRE"},
                     {"TRIGGER_PARENT", "GLOBAL"},
                     {"TRIGGER_NODE", trigger}};
        all.insert(all.end(), lines.begin(), lines.end());
        return DynGeomTemplateDesc{std::move(name), all};
    }
    static FxTrigger& Trigger(const char* name)
    {
        auto* t = ParticleSystem::Get().Triggers().Find(name);
        EXPECT_NE(t, nullptr) << name;
        // Stands in when the name is not found: the expectation above fails the test, and the
        // caller still gets a valid reference instead of a null dereference.
        static FxTrigger none;
        return t ? t->payload : none;
    }
    // New instances go to the head of the active list, so this is the one made last. At least one
    // instance must be active.
    static const DynGeomInstance& Newest() { return *DynGeomManager::Get().Active(); }

    std::vector<std::string> m_loaded;
};

} // namespace

// Fired at 10000, the burst starts after its pause at 10500, reaches the middle at 10750 and ends
// at 11500, since the life of 1.0 s counts from the start and includes the middle time.
TEST_F(DynGeomTest, ABurstWaitsForItsPauseThenGrowsToTheMiddleAndTheEnd)
{
    Load({Geom("BURST", {{"FLAG_BURST", ""},
                         {"TIME_PAUSE", "0.5"},
                         {"TIME_MID", "0.25"},
                         {"TIME_LIFE", "1.0"},
                         {"WIDTH_START", "1"},
                         {"WIDTH_MID", "3"},
                         {"WIDTH_END", "0"},
                         {"COLOUR_START", "1 1 1 1"},
                         {"COLOUR_MID", "1 0 0 1"},
                         {"COLOUR_END", "0 0 0 0"}})});
    // Loaded, its trigger never on: nothing shows, whatever the time.
    EXPECT_FALSE(DynGeomManager::Get().IsVisible(Newest(), 700));
    FxTrigger_Set(Trigger("GOAL"), 1, 10000);
    struct Case
    {
        std::uint64_t ms;
        bool visible;
        float width;
        std::uint32_t colour;
    };
    // At 10625 half of the first 250 ms has passed, so width is halfway from 1 to 3. At 11125 half
    // of the remaining 750 ms has passed, which gives 1.5. In the colours 1.0 becomes 0x80, alpha
    // is the top byte and red the lowest, so "1 0 0 1" is 0x80000080. The end instant 11500 itself
    // still counts as visible.
    const Case kCases[] = {
        {10000, false, 0, 0},
        {10499, false, 0, 0},
        {10500, true, 1.0f, 0x80808080u},
        {10625, true, 2.0f, 0x80404080u},
        {10750, true, 3.0f, 0x80000080u},
        {11125, true, 1.5f, 0x40000040u},
        {11500, true, 0.0f, 0u},
        {11501, false, 0, 0},
    };
    const DynGeomManager& m = DynGeomManager::Get();
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.ms);
        EXPECT_EQ(m.IsVisible(Newest(), c.ms), c.visible);
        // Evaluate is compared only where something shows; the zeros in the hidden rows are
        // fillers.
        if (!c.visible)
            continue;
        const DynGeomState s = m.Evaluate(Newest(), c.ms);
        EXPECT_NEAR(s.width, c.width, 1e-5f);
        EXPECT_EQ(s.colour, c.colour);
    }
}

TEST_F(DynGeomTest, SpansOfNoLengthTakeTheirEndValues)
{
    // A burst with the default times (middle 0, life 1): middle values at once, then the end ones.
    Load({Geom("DEFAULTS",
               {{"FLAG_BURST", ""}, {"HEIGHT_START", "1"}, {"HEIGHT_MID", "4"}, {"HEIGHT_END", "8"}})});
    FxTrigger_Set(Trigger("GOAL"), 1, 5000);
    const DynGeomManager& m = DynGeomManager::Get();
    // With a middle time of 0 the start height 1 is never seen: the value at the firing itself is
    // already 4.
    EXPECT_FLOAT_EQ(m.Evaluate(Newest(), 5000).height, 4.0f);
    EXPECT_FLOAT_EQ(m.Evaluate(Newest(), 6000).height, 8.0f);
    EXPECT_TRUE(std::isfinite(m.Evaluate(Newest(), 4990).height)); // before the firing: a < 0
    // A transition whose life equals its middle: off means the end values at once.
    Load({Geom("FLAT",
               {{"FLAG_TRANSITION", ""},
                {"TIME_MID", "1"},
                {"TIME_LIFE", "1"},
                {"DEPTH_MID", "2"},
                {"DEPTH_END", "7"}},
               "FLAT_ON")});
    // This template has a trigger of its own, so firing it leaves the GOAL burst above alone, and
    // Newest now means FLAT.
    FxTrigger& t = Trigger("FLAT_ON");
    FxTrigger_Set(t, 1, 1000);
    FxTrigger_Set(t, 0, 3000);
    // The shrink lasts life minus middle, here 0 s, so its progress would be 0 / 0. The end depth
    // 7 must come out, and the instance is already hidden at the instant of the switch.
    const DynGeomState s = m.Evaluate(Newest(), 3000);
    EXPECT_FLOAT_EQ(s.depth, 7.0f);
    EXPECT_FALSE(m.IsVisible(Newest(), 3000));
}

// Growth takes the middle time: 250 of 500 ms gives width 1, after which 2 is held for as long as
// the trigger stays on, well past the life of 1.5 s.
TEST_F(DynGeomTest, ATransitionGrowsWhileOnAndShrinksAfterItsTriggerGoesOff)
{
    Load({Geom("GROW", {{"FLAG_TRANSITION", ""},
                        {"TIME_MID", "0.5"},
                        {"TIME_LIFE", "1.5"},
                        {"WIDTH_START", "0"},
                        {"WIDTH_MID", "2"},
                        {"WIDTH_END", "0"}})});
    FxTrigger& t = Trigger("GOAL");
    const DynGeomManager& m = DynGeomManager::Get();
    EXPECT_FALSE(m.IsVisible(Newest(), 1000));
    FxTrigger_Set(t, 1, 1000);
    EXPECT_FLOAT_EQ(m.Evaluate(Newest(), 1250).width, 1.0f);
    EXPECT_FLOAT_EQ(m.Evaluate(Newest(), 4000).width, 2.0f);
    FxTrigger_Set(t, 1, 4000);
    // The shrink counts from this moment and lasts 1.5 - 0.5 = 1.0 s, so width 2 is down to 1 at
    // 4500 and the instance is gone at 5000.
    FxTrigger_Set(t, 0, 4000);
    EXPECT_TRUE(m.IsVisible(Newest(), 4500));
    EXPECT_FLOAT_EQ(m.Evaluate(Newest(), 4500).width, 1.0f);
    EXPECT_FALSE(m.IsVisible(Newest(), 5000));
}

// Without a burst or transition flag there is no timeline, so the middle width 9 plays no part.
// The evaluated rotation is the base alone: after almost 9 s, a velocity of 1 mixed in would put
// it far from 0.5.
TEST_F(DynGeomTest, APlainTemplateShowsItsStartValuesWhileItsTriggerIsOn)
{
    Load({Geom("PLAIN",
               {{"WIDTH_START", "5"}, {"WIDTH_MID", "9"}, {"ROT_BASE", "0.5 0 0"}, {"ROT_VEL", "1 1 1"}})});
    FxTrigger& t = Trigger("GOAL");
    const DynGeomManager& m = DynGeomManager::Get();
    EXPECT_FALSE(m.IsVisible(Newest(), 100));
    FxTrigger_Set(t, 1, 100);
    EXPECT_TRUE(m.IsVisible(Newest(), 9000));
    const DynGeomState s = m.Evaluate(Newest(), 9000);
    EXPECT_FLOAT_EQ(s.width, 5.0f);
    EXPECT_FLOAT_EQ(s.rotation.x, 0.5f);
}

TEST_F(DynGeomTest, ScopesGiveOneInstancePerLeafAndWorldNamesTheLocatorAlone)
{
    DynGeomManager& m = DynGeomManager::Get();
    // Counts are compared with this value, so instances that were there before the test do not
    // matter.
    const int before = m.ActiveCount();
    const std::string team = Load({DynGeomTemplateDesc{"HALO",
                                                       {{"LOCATOR_PARENT", "ACTOR.TEAM0"},
                                                        {"LOCATOR_NODE", "HEAD"},
                                                        {"TRIGGER_PARENT", "GLOBAL"},
                                                        {"TRIGGER_NODE", "ALWAYS_ON"}}}});
    // The scope stands for seven leaves, each of which gets an instance with its own locator.
    ASSERT_EQ(m.ActiveCount(), before + 7);
    ParticleHashList<FxLocator>& locators = ParticleSystem::Get().Locators();
    // Newest first: the last leaf of the walk is the seeker.
    const DynGeomInstance* d = m.Active();
    EXPECT_EQ(d->locator, locators.Find("ACTOR_TEAM0_SEEKER_0_HEAD"));
    // Six steps from the newest of seven reach the oldest, which belongs to the first leaf of the
    // walk.
    for (int i = 0; i < 6; ++i)
        d = d->next;
    EXPECT_EQ(d->locator, locators.Find("ACTOR_TEAM0_BEATER_0_HEAD"));
    Load({Geom("CARD", {})});
    // With WORLD as parent the locator is called plain "CENTRE", with no parent name in front.
    EXPECT_EQ(m.Active()->locator, locators.Find("CENTRE"));
    // Unloading gives the instances back and their locator references with them.
    const std::int32_t refs = locators.Find("ACTOR_TEAM0_SEEKER_0_HEAD")->refCount;
    Unload(team);
    // The one left over is CARD, which came from a different text.
    EXPECT_EQ(m.ActiveCount(), before + 1);
    EXPECT_EQ(m.FreeCount(), DynGeomManager::kInstances - m.ActiveCount());
    // Looked up again, because dropping the last reference may remove the locator. If something
    // else still holds it, its count must be exactly one lower.
    auto* seeker = locators.Find("ACTOR_TEAM0_SEEKER_0_HEAD");
    EXPECT_TRUE(seeker == nullptr || seeker->refCount == refs - 1);
}

// A count of 0 or -4 still makes a template and an instance, but queues no record when drawn. 64
// draws like a legal count.
TEST_F(DynGeomTest, BandCountsBelowOneBuildNothingAndAbove32AreCut)
{
    struct Case
    {
        const char* tess;
        int records;
    };
    for (const Case& c : {Case{"16", 1}, Case{"0", 0}, Case{"-4", 0}, Case{"64", 1}})
    {
        SCOPED_TRACE(c.tess);
        const std::string text = Load(
            {Geom("BALL", {{"SHAPE", "SPHERE"}, {"TESS", c.tess}, {"WIDTH_START", "2"}, {"MATERIAL", "glow"}},
                  "ALWAYS_ON")});
        CameraView v = View();
        RaiseView(v);
        Tick(1000);
        Frame(1000);
        EXPECT_EQ(DynGeomRender::Get().LastRecords(), c.records);
        // Unloaded inside the loop, so that LastRecords counts one ball at a time.
        Unload(text);
    }
    // The mesh is built by hand here, outside Frame, so the test opens and closes the scene
    // itself.
    ASSERT_TRUE(Scene::Begin());
    const Primitive* p = DynGeomRender::SphereMesh(1, 1, 0x80808080u, 64, 0, 0, 1, 1);
    ASSERT_NE(p, nullptr);
    // 66 is 2 × (32 + 1), so both factors come from the cut count of 32 and neither from the 64
    // asked for.
    EXPECT_EQ(p->vertexCount, 32 * 66);
    EXPECT_EQ(DynGeomRender::SphereMesh(1, 1, 0x80808080u, 0, 0, 0, 1, 1), nullptr);
    Scene::End();
}

// "NONSENSE" is in the list on purpose: an unknown shape name must still draw one record instead
// of dropping the instance.
TEST_F(DynGeomTest, EachShapeIsQueuedWhereTheCameraSeesIt)
{
    for (const char* shape : {"RECT", "RECT_2D", "ELLIPSOID", "NONSENSE"})
    {
        SCOPED_TRACE(shape);
        const std::string text = Load({Geom("SHAPE",
                                            {{"SHAPE", shape},
                                             {"FLAG_CAMERA_FACE", "0"},
                                             {"DEPTH_START", "5"},
                                             {"POS_BASE", "0 0 0"},
                                             {"WIDTH_START", "1"},
                                             {"HEIGHT_START", "1"},
                                             {"MATERIAL", "glow"}},
                                            "ALWAYS_ON")});
        CameraView v = View();
        RaiseView(v);
        Tick(2000);
        Frame(2000);
        EXPECT_EQ(DynGeomRender::Get().LastRecords(), 1);
        Unload(text);
    }
}

// Two different outcomes for text that is too long: a name of 128 characters drops its whole
// block, while a value of 130 drops just that line, so KEPT stays on the CENTRE given before it.
TEST_F(DynGeomTest, LongNamesAreLeftOutAndMaterialBlocksNameTheTexture)
{
    DynGeomManager& m = DynGeomManager::Get();
    const int before = m.ActiveCount();
    const std::string longName(128, 'N');
    Load({Geom(longName, {}), Geom("KEPT", {{"MATERIAL", "GLOWY"}, {"LOCATOR_NODE", std::string(130, 'L')}})},
         {{"GLOWY", "lobbet_held"}});
    ASSERT_EQ(m.ActiveCount(), before + 1); // the long-named block is left out whole
    EXPECT_EQ(m.Templates().Find(longName.c_str()), nullptr);
    EXPECT_EQ(m.Active()->locator, ParticleSystem::Get().Locators().Find("CENTRE"));
    // GLOWY is not a texture name; the material block maps it to one, and a handle other than 0
    // shows that this lookup worked.
    EXPECT_NE(m.Templates().Find("KEPT")->payload.material, 0);
}

// Of 300 templates, 256 get an instance and 44 go without. Unloading must cope with those 44 and
// still return the whole pool.
TEST_F(DynGeomTest, APoolOf256InstancesRefusesTheRestQuietly)
{
    DynGeomManager& m = DynGeomManager::Get();
    std::vector<DynGeomTemplateDesc> geoms;
    for (int i = 0; i < 300; ++i)
        geoms.push_back(Geom("G" + std::to_string(i), {}));
    Load(geoms);
    EXPECT_EQ(m.ActiveCount(), DynGeomManager::kInstances);
    EXPECT_EQ(m.FreeCount(), 0);
    Unload(m_loaded.back());
    EXPECT_EQ(m.FreeCount(), DynGeomManager::kInstances);
}
