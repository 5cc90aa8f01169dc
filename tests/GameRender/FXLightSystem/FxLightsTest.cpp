// Effect lights: templates from ".LOT" text become instances over the effect locators; a trigger
// switches them on and off, a burst runs from its start through its middle to its end over its
// life; a lit light holds one of the stadium's point slots, written every update, and gives it
// back when it goes off or its file goes; black lights keep their slots; zero times stay finite;
// the debug view draws one sphere per lit light.
#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "GameRender/Common/FXLightSystem/FXLightParser.h"
#include "GameRender/Common/FXLightSystem/FXLightSystem.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/StadiumLights.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/SceneFixture.h"
#include "datawriters/EffectTemplateWriter.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

using Keys = std::vector<std::pair<std::string, std::string>>;

// Loads effect lights from text, fires their triggers at chosen millisecond times and reads back
// the point lights they hold in the stadium's list. Text built by Light goes through Load into the
// parser, which fills FXLightManager; Set changes a trigger, Step updates the particle system and
// then the light system, and Slot reads the result. The particle system, the light system and the
// stadium list outlive a test, so SetUp clears the list and brings the systems up, and TearDown
// takes them down in the opposite order. A Set must come before the Step that is meant to see it.
class FxLights : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Start();
        StadiumLights::Get().List() = LightList{};
        // The particle system as the render system brings it up: its subscriptions take the
        // trigger manager's own triggers afresh.
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        // The event types are registered before Subscribe, which attaches the particle system to
        // them.
        FxRegisterHeardEventTypes();
        ps.Init(&memory);
        ps.Subscribe();
        FXLightSystem::Get().Init(&memory);
    }
    void TearDown() override
    {
        // The lights go first, while the particle system whose locators and triggers they use is
        // still up; the router goes only after the particle system has unsubscribed from it.
        FXLightSystem::Get().Shutdown();
        ps.Unsubscribe();
        ps.Shutdown();
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        StadiumLights::Get().List() = LightList{};
        SceneTest::TearDown();
    }
    // A light on the WORLD locator L whose trigger is T, with the lines given after.
    static std::string Light(const std::string& name, const Keys& extra, const std::string& trigger = "T")
    {
        Keys lines = {{"LOCATOR_PARENT", "WORLD"},
                      {"LOCATOR_NODE", "L"},
                      {"TRIGGER_PARENT", "GLOBAL"},
                      {"TRIGGER_NODE", trigger}};
        // The extra lines follow the fixed ones, so a test can add to the four placement lines but
        // the locator stays L under WORLD.
        lines.insert(lines.end(), extra.begin(), extra.end());
        return EffectTemplateWriter::WriteLights({{name, lines}});
    }
    // The radius goes 1, 5, 3 with the middle at 0.5 s and the end at 2 s, so the first leg lasts
    // 0.5 s and the second 1.5 s. The tests below work out their expected sizes from these
    // numbers.
    static Keys Burst()
    {
        return {{"DO_BURST", "1"},         {"COLOUR_START", "1 0 0 0"},
                {"COLOUR_MID", "0 1 0 0"}, {"COLOUR_END", "0 0 0.5 0"},
                {"RADIUS_START", "1"},     {"RADIUS_MID", "5"},
                {"RADIUS_END", "3"},       {"TIME_LIFE", "2"},
                {"TIME_MID", "0.5"},       {"POS", "0 1 0"}};
    }
    // With adding false the same text takes away what it added: instances of its templates go and
    // each template loses one reference.
    void Load(const std::string& text, bool adding = true)
    {
        FXLightParser::ParseFile(text.data(), static_cast<std::uint32_t>(text.size()), adding);
    }
    void Step(std::uint64_t now)
    {
        // Triggers are brought to this time first, so the light update that follows reads their
        // state for the same moment.
        ps.Update(nullptr, &now);
        FXLightSystem::Get().Update(nullptr, &now);
    }
    void Set(const char* trigger, std::uint64_t now, std::uint32_t on)
    {
        // SetByName takes no time, so the update just before it is what places the change at now.
        // Without it a burst would be measured from the last Step.
        ps.Update(nullptr, &now);
        ps.TriggerManager().SetByName(trigger, on);
    }
    // The head of the used list; at least one instance must exist, and with several loaded it is
    // not a way to pick a particular one.
    static FXLightInstance& First() { return *FXLightManager::Used(); }
    // The light must hold a slot: an unlit one has slot -1, which would index before the start of
    // the array.
    static const PointLight& Slot(const FXLightInstance& in)
    {
        return StadiumLights::Get().List().points[in.slot];
    }

    // Both systems keep working from this allocator after SetUp, so it is a fixture member,
    // destroyed only after TearDown has shut them down.
    MallocMemory memory;
    ParticleSystem& ps = ParticleSystem::Get();
};

} // namespace

TEST_F(FxLights, ABurstRunsThroughItsMiddleAndGoesOutAtItsLife)
{
    Load(Light("GOAL", Burst()));
    ASSERT_EQ(FXLightManager::UsedCount(), 1);
    Step(500);
    EXPECT_EQ(First().active, 0u) << "a trigger that never fired lights nothing";
    // On and off at the same millisecond: a burst needs only the start, and then runs its whole
    // life with the trigger already off.
    Set("T", 1000, 1);
    Set("T", 1000, 0);
    Step(1000);
    ASSERT_EQ(First().active, 1u);
    ASSERT_EQ(First().slot, 0);
    EXPECT_FLOAT_EQ(Slot(First()).colour.x, 1.0f);
    EXPECT_FLOAT_EQ(Slot(First()).size, 1.0f);
    EXPECT_FLOAT_EQ(Slot(First()).position.y, 1.0f) << "the offset in the locator's frame";
    Step(1250);
    // 0.25 s is half of the 0.5 s first leg, so the radius is 1 + (5 - 1) * 0.5 = 3.
    EXPECT_FLOAT_EQ(Slot(First()).size, 3.0f);
    Step(1500);
    EXPECT_FLOAT_EQ(Slot(First()).colour.x, 0.0f);
    EXPECT_FLOAT_EQ(Slot(First()).colour.y, 1.0f);
    EXPECT_FLOAT_EQ(Slot(First()).size, 5.0f);
    EXPECT_FLOAT_EQ(Slot(First()).sizeSquared, 25.0f);
    Step(2250);
    // 1.25 s after the start is 0.75 s into the 1.5 s second leg, again half way: 5 + (3 - 5) *
    // 0.5 = 4.
    EXPECT_FLOAT_EQ(Slot(First()).size, 4.0f);
    EXPECT_FLOAT_EQ(Slot(First()).colour.z, 32.0f / 128.0f) << "half way from 0 to 64";
    // 3000 is exactly the start plus the 2 s life, so the end itself already counts as out, and
    // the slot is returned in that same update.
    Step(3000);
    EXPECT_EQ(First().active, 0u);
    EXPECT_EQ(First().slot, -1);
    EXPECT_EQ(StadiumLights::Get().List().pointCount, 0u);
}

TEST_F(FxLights, AHeldLightShowsItsStartWhileItsTriggerIsOn)
{
    // Without DO_BURST the middle colour is given but must not show, however long the trigger
    // stays on; the loop samples from 100 to 5000 ms.
    Load(Light("GLOW", {{"COLOUR_START", "1 1 1 1"}, {"RADIUS_START", "2"}, {"COLOUR_MID", "0 1 0 0"}}));
    Set("T", 100, 1);
    for (std::uint64_t now = 100; now <= 5000; now += 700)
    {
        Step(now);
        ASSERT_EQ(First().slot, 0);
        const PointLight& p = Slot(First());
        EXPECT_FLOAT_EQ(p.colour.x, 1.0f);
        EXPECT_FLOAT_EQ(p.colour.y, 1.0f);
        EXPECT_FLOAT_EQ(p.colour.z, 1.0f);
        EXPECT_FLOAT_EQ(p.colour.w, 0.0f) << "the alpha of a template colour is 0";
        EXPECT_FLOAT_EQ(p.size, 2.0f);
    }
    Set("T", 5100, 0);
    Step(5100);
    EXPECT_EQ(First().slot, -1);
    // The light has no slot any more, so its former slot 0 is read directly to see that its colour
    // was cleared.
    EXPECT_FLOAT_EQ(StadiumLights::Get().List().points[0].colour.x, 0.0f);
}

TEST_F(FxLights, Beyond32LitLightsTheNextHasNoSlot)
{
    std::vector<EffectTemplateDesc> lights;
    for (int i = 0; i < 33; ++i)
        lights.push_back({"L" + std::to_string(i),
                          {{"LOCATOR_PARENT", "WORLD"},
                           {"LOCATOR_NODE", "L"},
                           {"TRIGGER_PARENT", "GLOBAL"},
                           {"TRIGGER_NODE", "T"},
                           {"COLOUR_START", "1 1 1 0"}}});
    Load(EffectTemplateWriter::WriteLights(lights));
    Set("T", 100, 1);
    Step(100);
    int slotless = 0;
    for (FXLightInstance* in = FXLightManager::Used(); in; in = in->next)
    {
        EXPECT_EQ(in->active, 1u);
        // A light that finds the list full is still active; it just has slot -1. So the loop
        // expects all 33 to be active and counts the one without a slot.
        slotless += in->slot < 0 ? 1 : 0;
    }
    EXPECT_EQ(slotless, 1);
    EXPECT_EQ(StadiumLights::Get().List().pointCount, 32u);
}

TEST_F(FxLights, AnActorParentMakesOneLightPerPlayer)
{
    // Counts from before the load, compared at the end to show that the locators and triggers made
    // for the players are released with the instances.
    const int locators = ps.Locators().Count(), triggers = ps.Triggers().Count();
    const std::string text =
        EffectTemplateWriter::WriteLights({{"P",
                                            {{"LOCATOR_PARENT", "ACTOR"},
                                             {"LOCATOR_NODE", "ROOT"},
                                             {"TRIGGER_PARENT", "ACTOR"},
                                             {"TRIGGER_NODE", "BOOST"},
                                             {"COLOUR_START", "1 1 1 0"}}},
                                           {std::string(128, 'N'), {{"LOCATOR_PARENT", "WORLD"}}}});
    // The 14 instances all come from P. The entry with the 128-character name has no trigger and
    // adds none, and the template count of 1 further down shows that it leaves no template either.
    Load(text);
    EXPECT_EQ(FXLightManager::UsedCount(), 14);
    EXPECT_NE(ps.Triggers().Find("ACTOR_TEAM0_KEEPER_0_BOOST"), nullptr);
    // One player's light is lit before the unload, so that removing an instance that still holds a
    // slot is covered too.
    ps.TriggerManager().SetByName("ACTOR_TEAM0_KEEPER_0_BOOST", 1);
    Step(100);
    Load(text);
    EXPECT_EQ(FXLightManager::UsedCount(), 28) << "the earlier load's instances remain";
    EXPECT_EQ(FXLightManager::Templates().First()->refCount, 2);
    // One removal clears all 28 instances, from both loads, but takes back only one of the two
    // template references; the second removal below finds no instances and drops the template
    // itself.
    Load(text, false);
    EXPECT_EQ(FXLightManager::UsedCount(), 0);
    EXPECT_EQ(FXLightManager::FreeCount(), FXLightManager::kInstances);
    EXPECT_EQ(FXLightManager::Templates().Count(), 1) << "one reference left";
    EXPECT_EQ(StadiumLights::Get().List().pointCount, 0u) << "the lit one gave its slot back";
    EXPECT_EQ(ps.Locators().Count(), locators);
    EXPECT_EQ(ps.Triggers().Count(), triggers);
    Load(text, false);
    EXPECT_EQ(FXLightManager::Templates().Count(), 0);
}

TEST_F(FxLights, ABlackLightKeepsItsSlot)
{
    Keys fading = Burst();
    // These repeat keys that Burst already gave, and the later line wins: the light starts red and
    // is black from its middle on.
    fading.push_back({"COLOUR_END", "0 0 0 0"});
    fading.push_back({"COLOUR_MID", "0 0 0 0"});
    Load(Light("FADE", fading, "A"));
    Load(Light("HELD", {{"COLOUR_START", "0 1 0 0"}, {"RADIUS_START", "4"}}, "B"));
    FXLightInstance* fade = nullptr;
    FXLightInstance* held = nullptr;
    // The conditional picks which pointer to assign, so the test does not depend on the order of
    // the used list.
    for (FXLightInstance* in = FXLightManager::Used(); in; in = in->next)
        (in->templ == FXLightManager::Templates().Find("FADE") ? fade : held) = in;
    ASSERT_TRUE(fade && held);
    Set("A", 1000, 1);
    Step(1000);
    Step(1600); // past the middle: black
    ASSERT_EQ(fade->slot, 0);
    EXPECT_FLOAT_EQ(Slot(*fade).colour.x + Slot(*fade).colour.y + Slot(*fade).colour.z, 0.0f);
    // The second light is lit while the first is black. If a black colour alone marked a slot as
    // free, both would end up writing the same one.
    Set("B", 1700, 1);
    Step(1700);
    ASSERT_GE(held->slot, 0);
    EXPECT_NE(held->slot, fade->slot);
    Step(3100); // the burst is over
    EXPECT_EQ(fade->slot, -1);
    EXPECT_FLOAT_EQ(Slot(*held).colour.y, 1.0f) << "the other light is still lit";
    // A command-tree light set black is still free.
    StadiumLights& lights = StadiumLights::Get();
    // The second add gets the same index back, because a black light added this way does not
    // reserve its slot as an effect light does.
    const int slot = lights.AddPointLight(Vec4{0, 0, 0, 0}, Vec4{}, 1.0f);
    EXPECT_EQ(lights.AddPointLight(Vec4{1, 0, 0, 0}, Vec4{}, 1.0f), slot);
}

TEST_F(FxLights, ZeroTimesStayFinite)
{
    struct Case
    {
        const char* what;
        Keys lines;        // after the burst's, or alone when bare
        float radiusAt250; // the trigger fires at 1000; checked at 1250 unless negative
        bool bare = false;
    };
    // Checked 0.25 s after the start. Middle 0: 0.25 / 2 = 0.125 of the second leg, giving 4.75.
    // Life equal to middle: the second leg has length 0 and the burst is over by 0.2 s, so no
    // radius is checked. Middle 3 with life 1: still in the first leg, 1 + 4 * 0.25 / 3, about
    // 1.33.
    const Case cases[] = {
        {"a middle time of 0 starts at the middle",
         {{"TIME_LIFE", "2"}, {"TIME_MID", "0"}},
         5.0f + (3.0f - 5.0f) * 0.125f},
        {"a life equal to the middle holds the middle", {{"TIME_LIFE", "0.2"}, {"TIME_MID", "0.2"}}, -1.0f},
        {"a life shorter than the middle",
         {{"TIME_LIFE", "1"}, {"TIME_MID", "3"}},
         1.0f + 4.0f * 0.25f / 3.0f},
        {"no colours, radii or times", {{"DO_BURST", "1"}}, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Keys lines = c.bare ? Keys{} : Burst();
        // The case's times come after the burst's own and replace them, as a later line for a key
        // wins.
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        Load(Light("Z", lines));
        Set("T", 1000, 1);
        for (std::uint64_t now = 1000; now < 1500; now += 50)
        {
            Step(now);
            const FXLightInstance& in = First();
            // Once a short burst is over there is no slot to read.
            if (in.slot < 0)
                continue;
            const PointLight& p = Slot(in);
            EXPECT_TRUE(std::isfinite(p.colour.x) && std::isfinite(p.colour.y) && std::isfinite(p.colour.z));
            EXPECT_TRUE(std::isfinite(p.size) && std::isfinite(p.sizeSquared));
            if (now == 1250 && c.radiusAt250 >= 0.0f)
            {
                EXPECT_NEAR(p.size, c.radiusAt250, 1e-4f);
            }
        }
        // Each case reuses the name Z and the trigger T. Unloading leaves the used list empty, so
        // First() is the next case's light, and the trigger goes off so that the next case can
        // turn it on again.
        Load(Light("Z", lines), false);
        Set("T", 1500, 0);
        ASSERT_EQ(FXLightManager::UsedCount(), 0);
    }
}

TEST_F(FxLights, TheDebugViewDrawsASpherePerLitLight)
{
    Load(Light("A", {{"COLOUR_START", "1 0 0 0"}, {"RADIUS_START", "2"}}));
    // Nothing sets the trigger OFF, so B stays dark and must not get a sphere.
    Load(Light("B", {{"COLOUR_START", "0 1 0 0"}, {"RADIUS_START", "2"}}, "OFF"));
    FXLightSystem::Get().Subscribe();
    Set("T", 100, 1);
    Step(100);
    std::vector<std::string> records;
    Scene::SetFrameDump(
        [](void* context, const char* line)
        {
            // The dump passes other lines as well; only those that begin with "rec " are kept.
            if (std::string(line).rfind("rec ", 0) == 0)
                static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        &records);
    // Render runs between Begin and End with a view that has just a frame matrix. The list is
    // emptied first, so each call is judged by its own records.
    const auto draw = [&]
    {
        records.clear();
        ASSERT_TRUE(Scene::Begin());
        FullScreen();
        RenderView view;
        view.frameView = Scene::PushMatrix(Matrix44_Identity());
        const std::uint64_t now = 100;
        FXLightSystem::Get().Render(&view, &now);
        Scene::End();
    };
    draw();
    EXPECT_TRUE(records.empty()) << "off by default";
    FXLightSystem::Get().DebugFlag() = 1;
    draw();
    // The hook holds a pointer to the local vector, so it is removed before the vector goes out of
    // scope.
    Scene::SetFrameDump(nullptr, nullptr);
    ASSERT_EQ(records.size(), 1u) << "only the lit light";
    EXPECT_NE(records[0].find("layer=30"), std::string::npos) << records[0];
}
