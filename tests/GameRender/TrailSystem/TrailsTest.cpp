// Trails: templates from ".TRL" text become emitters over the effect locators; a moving locator
// records points, filled in at the template's rate after a long frame; a stop leaves a gap; a
// still locator under its speed threshold records nothing and its ribbon ages out; the 65th
// ribbon takes over the oldest bucket; templates with no life or no rate stay finite; unloading
// gives every locator, trigger, groper handle, emitter and bucket back; the tables go at shutdown.
#include "Common/NameHash.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/GroperDirector.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/TrailSystem/TrailBucketManager.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "GameRender/Common/TrailSystem/TrailParser.h"
#include "GameRender/Common/TrailSystem/TrailSystem.h"
#include "GameRender/Common/TubeRender.h"
#include "Memory/MallocMemory.h"
#include "Platform/pc/SceneFixture.h"
#include "Resource/ResourceManager.h"
#include "datawriters/EffectTemplateWriter.h"
#include "support/CoreTestMemory.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{

using Keys = std::vector<std::pair<std::string, std::string>>;

// Follows trails from template text to queued quads. Load parses text in which each template makes
// one or more emitters; Move and Trigger then set the locator and trigger state those emitters
// read, and Frame runs the updates, draws one view and returns the quad count. Tests that need
// points at exact times call TrailEmitterManager::Emit themselves and use Frame only to draw. The
// particle system, the gropers and the trail system are shared by all the tests, so SetUp brings
// them up for each one and TearDown takes them down in the opposite order.
class Trails : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Start();
        StadiumLights::Reset();
        // The particle system as the render system brings it up: its subscriptions take the
        // trigger manager's own triggers afresh.
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        FxRegisterHeardEventTypes();
        ps.Init(&memory);
        ps.Subscribe();
        GropersComponent::Get().Init(&memory);
        TrailSystem::Get().Init(&memory);
        // The category becomes part of a groper material's name: the texture fx_streak is found as
        // "fx.fx_streak" in the grammar test.
        ResourceManager::SetCategory("fx");
    }
    void TearDown() override
    {
        TrailSystem::Get().Shutdown();
        GropersComponent::Get().Shutdown();
        ps.Unsubscribe();
        ps.Shutdown();
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        ResourceManager::SetCategory(nullptr);
        SceneTest::TearDown();
    }
    // One WORLD trail on the locator TIP with the trigger ON, and the lines given after.
    static std::string Trail(const std::string& name, const Keys& extra, const std::string& locator = "TIP")
    {
        Keys lines = {{"LOCATOR_PARENT", "WORLD"},
                      {"LOCATOR_NODE", locator},
                      {"TRIGGER_PARENT", "GLOBAL"},
                      {"TRIGGER_NODE", "ON"},
                      {"MATERIAL", "streak"}};
        lines.insert(lines.end(), extra.begin(), extra.end());
        return EffectTemplateWriter::WriteTrails({{"streak", "fx_streak"}}, {{name, lines}});
    }
    // With adding false the same text is read again, and the emitters made under its template
    // names are removed.
    void Load(const std::string& text, bool adding = true)
    {
        TrailParser::ParseFile(text.data(), static_cast<std::uint32_t>(text.size()), adding);
    }
    void Move(const char* name, float x, float y = 0.0f)
    {
        Matrix44 m = Matrix44_Identity();
        Matrix44_SetTranslation(m, x, y, 0.0f);
        // The locator is looked up by name, and loading a template is what makes it, so Load comes
        // before Move.
        ps.LocatorManager().SetFrame(ps.Locators().Find(name), m);
    }
    void Trigger(const char* name, std::uint32_t on) { ps.TriggerManager().SetByName(name, on); }
    // The update at now, then one view drawn; the quads queued.
    int Frame(std::uint64_t now)
    {
        // The particle system goes first, because it holds the locators and triggers that the
        // trail update reads last.
        ps.Update(nullptr, &now);
        GropersComponent::Get().Update(nullptr, &now);
        TrailSystem::Get().Update(nullptr, &now);
        EXPECT_TRUE(Scene::Begin());
        FullScreen();
        RenderView view;
        view.frameView = Scene::PushMatrix(Matrix44_Identity());
        TrailSystem::Get().Render(&view, &now);
        Scene::End();
        return TrailSystem::Get().LastQuads();
    }
    // Dereferences the head of the used list, so at least one emitter must be loaded; with a
    // single WORLD template it is the only one.
    static TrailEmitter& First() { return *TrailEmitterManager::Used(); }
    // An emitter has no bucket before its first record, or after another emitter has taken it
    // over, and then counts as having no points.
    static int Points(const TrailEmitter& e) { return e.bucket ? e.bucket->PointCount() : 0; }

    MallocMemory memory;
    ParticleSystem& ps = ParticleSystem::Get();
};

} // namespace

TEST_F(Trails, ALongFrameIsFilledInAtTheRateAndAStopLeavesAGap)
{
    Load(Trail("T", {{"RATE", "0.01"}, {"LIFE", "2"}}));
    ASSERT_EQ(TrailEmitterManager::UsedCount(), 1);
    Trigger("ON", 1);
    Move("TIP", 0.0f);
    Frame(100);
    EXPECT_EQ(Points(First()), 1) << "the first frame records the current state";
    Move("TIP", 1.0f);
    // A RATE of 0.01 is 10 ms, so the frame from 100 to 200 fills in 110 to 180 and then records
    // the current state at 200. That makes 1 + 8 + 1 = 10 points with 9 quads between them.
    EXPECT_EQ(Frame(200), 9);
    ASSERT_EQ(Points(First()), 10) << "eight filled in and the current state";
    const TrailBucket& b = *First().bucket;
    for (int k = 1; k <= 8; ++k)
    {
        // k·rate in f32 milliseconds, truncated: 0.05f is a little under 50 ms.
        EXPECT_NEAR(static_cast<double>(b.points[k].time), 100.0 + 10.0 * k, 1.0) << k;
        // The edges lie at equal distances either side of the locator, so their sum is twice its
        // x. It went from 0 to 1 in 100 ms: at k = 3 it stood at 0.3 and the sum is 0.6.
        EXPECT_NEAR(b.points[k].edge0[0] + b.points[k].edge1[0], 2.0f * 0.1f * static_cast<float>(k), 1e-4f)
            << k;
    }
    EXPECT_EQ(b.points[9].time, 200u);
    // The template sets no WIDTH_START, so the default of 0.5 applies, and the edge is at 1 − 0.5.
    EXPECT_FLOAT_EQ(b.points[9].edge0[0], 0.5f) << "the start width about the locator at x 1";
    Trigger("ON", 0);
    Move("TIP", 2.0f);
    Frame(300);
    EXPECT_EQ(Points(First()), 10) << "off: nothing recorded";
    Trigger("ON", 1);
    Move("TIP", 3.0f);
    Frame(400);
    Move("TIP", 4.0f);
    const int quads = Frame(500);
    // An unbroken ribbon of n points has n − 1 quads, and the gap takes away one more. No point
    // has aged out, as the oldest is 400 ms old against a LIFE of 2 seconds.
    EXPECT_EQ(quads, Points(First()) - 2) << "no quad joins the points either side of the stop";
}

TEST_F(Trails, AStillLocatorUnderItsThresholdRecordsNothingAndItsRibbonFades)
{
    Load(Trail("T", {{"VEL_THRESH", "0.5"}, {"LIFE", "1"}}));
    Trigger("ON", 1);
    // Moving at 10 units a second for a while, then still.
    std::uint64_t now = 0;
    for (int i = 0; i < 6; ++i, now += 100)
    {
        Move("TIP", static_cast<float>(i));
        Frame(now);
    }
    // The speed trails the frames by one update: it reads still from the second still frame.
    for (int i = 0; i < 2; ++i, now += 100)
    {
        Move("TIP", 5.0f);
        Frame(now);
    }
    // Counted only after the second still frame, when the speed has dropped to zero and recording
    // has stopped.
    const int recorded = Points(First());
    ASSERT_GT(recorded, 1);
    int quads = 0;
    // These frames run from 800 to 1900. The newest point dates from 600 at the latest, so by the
    // last frame it is at least 1300 ms old against a LIFE of 1000 ms.
    for (int i = 0; i < 12; ++i, now += 100)
    {
        Move("TIP", 5.0f);
        quads = Frame(now);
    }
    EXPECT_EQ(Points(First()), recorded) << "a still locator records nothing";
    EXPECT_EQ(quads, 0) << "every point is older than LIFE";
}

TEST_F(Trails, The65thRibbonTakesOverTheOldestBucket)
{
    std::string text;
    std::vector<EffectTemplateDesc> trails;
    // One more emitter than there are buckets. Each has a locator of its own, and all share the
    // trigger ON.
    for (int i = 0; i < 65; ++i)
        trails.push_back({"T" + std::to_string(i),
                          {{"LOCATOR_PARENT", "WORLD"},
                           {"LOCATOR_NODE", "L" + std::to_string(i)},
                           {"TRIGGER_PARENT", "GLOBAL"},
                           {"TRIGGER_NODE", "ON"}}});
    text = EffectTemplateWriter::WriteTrails({}, trails);
    Load(text);
    ASSERT_EQ(TrailEmitterManager::UsedCount(), 65);
    Trigger("ON", 1);
    // Each emitter records at a time of its own: the first listed (the last template) is oldest.
    std::vector<TrailEmitter*> emitters;
    for (TrailEmitter* e = TrailEmitterManager::Used(); e; e = e->next)
        emitters.push_back(e);
    std::uint64_t now = 1000;
    // Emit is called directly because a Frame would give every emitter the same time. Emitter i
    // records at 1000 + 10·i, so emitter 0's bucket is the oldest and emitter 1's the next.
    for (int i = 0; i < 64; ++i, now += 10)
        TrailEmitterManager::Emit(*emitters[static_cast<std::size_t>(i)], now);
    EXPECT_EQ(TrailBucketManager::FreeCount(), 0);
    TrailBucket* oldest = emitters[0]->bucket;
    // At 1640 no bucket is free, so this record has to take one from another emitter.
    TrailEmitterManager::Emit(*emitters[64], now);
    EXPECT_EQ(emitters[64]->bucket, oldest);
    EXPECT_EQ(emitters[0]->bucket, nullptr) << "the robbed emitter lost its bucket";
    EXPECT_EQ(oldest->PointCount(), 1) << "cleared before its new owner's point";
    // Emitter 0 records again at 1650. The oldest bucket is now the one emitter 1 last wrote at
    // 1010, so that one changes hands.
    TrailEmitterManager::Emit(*emitters[0], now + 10);
    ASSERT_NE(emitters[0]->bucket, nullptr) << "a new bucket on its next record";
    EXPECT_EQ(emitters[1]->bucket, nullptr) << "taken over in its turn, as the next oldest";
}

TEST_F(Trails, TheWalkEndsPastLifeAndSkipsFaintSegments)
{
    struct Case
    {
        const char* what;
        Keys lines;
        std::uint64_t now; // the points stand at 1000 and 1020
        int quads;
    };
    // The fade cases take the last half of a 1000 ms life. At 1975 the points are 975 and 955 ms
    // old, with alphas of 25/500 = 0.05 and 45/500 = 0.09, both too faint. At 1965 they are 965
    // and 945 ms old, with 0.07 and 0.11, and one end above 0.1 is enough for the quad.
    const Case cases[] = {
        {"both within life", {{"LIFE", "1"}}, 1500, 1},
        {"the older point exactly LIFE old still takes part", {{"LIFE", "1"}}, 2000, 1},
        {"the older point past LIFE ends the walk", {{"LIFE", "1"}}, 2001, 0},
        {"alphas of 0.1 or less at both ends draw nothing",
         {{"LIFE", "1"}, {"ALPHA_FADEOUT", "0.5"}},
         1975,
         0},
        {"a faint end and a lit end still join", {{"LIFE", "1"}, {"ALPHA_FADEOUT", "0.5"}}, 1965, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Keys lines = c.lines;
        // Rate 0 turns the filling in off, so the two Emit calls leave just the points at 1000 and
        // 1020.
        lines.push_back({"RATE", "0"});
        Load(Trail("T", lines));
        Trigger("ON", 1);
        TrailEmitter& e = First();
        TrailEmitterManager::Emit(e, 1000);
        Move("TIP", 1.0f);
        TrailEmitterManager::Emit(e, 1020);
        // With the trigger off, Frame draws the two points without recording a third at the case's
        // own time.
        Trigger("ON", 0);
        EXPECT_EQ(Frame(c.now), c.quads);
        // Each case unloads its template, so that First finds the next case's emitter and not this
        // one.
        Load(Trail("T", lines), false);
        ASSERT_EQ(TrailEmitterManager::UsedCount(), 0);
    }
}

TEST_F(Trails, AWrappedRingWalks511Points)
{
    // The long LIFE keeps age out of the result: at 1600 the oldest record is 600 ms old. Rate 0
    // makes each Emit exactly one point.
    Load(Trail("T", {{"LIFE", "100"}, {"RATE", "0"}}));
    Trigger("ON", 1);
    TrailEmitter& e = First();
    // 600 records are more than the ring holds, so the earliest are overwritten and the walk has
    // to cross the end of the array.
    for (int i = 0; i < 600; ++i)
        TrailEmitterManager::Emit(e, 1000 + static_cast<std::uint64_t>(i));
    ASSERT_TRUE(e.bucket->wrapped);
    // Off before the draw, or the frame would record another point and move the ring on.
    Trigger("ON", 0);
    EXPECT_EQ(Frame(1600), 510) << "511 points, the slot about to be overwritten left out";
}

TEST_F(Trails, TemplatesWithNoLifeOrNoRateStayFinite)
{
    struct Case
    {
        const char* what;
        Keys lines;
        int pointsAfter10;
        bool draws;
    };
    // A pointsAfter10 of −1 leaves the count unchecked. With rate 0 or less, ten updates give
    // exactly ten points, although the frames are 100 ms apart.
    const Case cases[] = {
        {"LIFE 0 draws nothing", {{"LIFE", "0"}}, -1, false},
        {"LIFE -1 draws nothing", {{"LIFE", "-1"}}, -1, false},
        {"RATE 0 records the current state each update", {{"RATE", "0"}, {"LIFE", "5"}}, 10, true},
        {"RATE -1 records the current state each update", {{"RATE", "-1"}, {"LIFE", "5"}}, 10, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Load(Trail("T", c.lines));
        Trigger("ON", 1);
        int quads = 0;
        for (int i = 0; i < 10; ++i)
        {
            Move("TIP", static_cast<float>(i));
            quads = Frame(1000 + 100 * static_cast<std::uint64_t>(i));
        }
        // Every case must have a bucket by now: a template with no life still records points and
        // only its drawing comes to nothing.
        const TrailBucket& b = *First().bucket;
        // Dividing by a zero life or rate would show up in the edges as an infinity or a NaN.
        for (int i = 0; i < b.PointCount(); ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_TRUE(std::isfinite(b.points[i].edge0[k]) && std::isfinite(b.points[i].edge1[k]));
        if (c.pointsAfter10 >= 0)
        {
            EXPECT_EQ(b.PointCount(), c.pointsAfter10);
        }
        EXPECT_EQ(quads > 0, c.draws);
        // Removes this case's emitter, so that the next case starts with a fresh one and an empty
        // ribbon.
        Load(Trail("T", c.lines), false);
    }
}

TEST_F(Trails, TheGrammarAndItsMaterialBlocks)
{
    // A sets nearly every key, along with VEL_SCALE and BOGUS, which must not disturb the other
    // values. Its second LIFE comes after a good one, to show that a bad number does not replace
    // it. B has an overlong locator name and leaves the rest at defaults, and the last template's
    // own name is too long.
    const std::string text = EffectTemplateWriter::WriteTrails(
        {{"streak", "fx_streak"}},
        {{"A",
          {{"LOCATOR_PARENT", "TEAM1"},
           {"LOCATOR_NODE", "ROOT"},
           {"TRIGGER_PARENT", "TEAM1"},
           {"TRIGGER_NODE", "BOOST"},
           {"MATERIAL", "streak"},
           {"ALPHA_FADEIN", "0.1"},
           {"ALPHA_FADEOUT", "0.8"},
           {"LIFE", "2"},
           {"VEL_THRESH", "0.25"},
           {"TILE", "0.5"},
           {"RATE", "0.02"},
           {"WIDTH_START", "0.3"},
           {"WIDTH_END", "0.1"},
           {"TRIGGER_CMP", "3"},
           {"FLAG_ROT_IGNORE", "1"},
           {"POS", "1 2 3"},
           {"ROT_POS", "0 1 0"},
           {"ROT_BASE", "0 0 1.5"},
           {"ROT_VEL", "0 3 0"},
           {"VEL_SCALE", "9"},
           {"BOGUS", "1"},
           {"LIFE", "nan"}}},
         {"B", {{"LOCATOR_PARENT", "WORLD"}, {"LOCATOR_NODE", std::string(128, 'X')}, {"MATERIAL", "plain"}}},
         {std::string(128, 'N'), {{"LOCATOR_PARENT", "WORLD"}}}});
    Load(text);
    // The template whose own name has 128 characters makes no emitter, or there would be nine.
    ASSERT_EQ(TrailEmitterManager::UsedCount(), 8) << "seven players of TEAM1 and one for B";
    int teamOne = 0;
    for (TrailEmitter* e = TrailEmitterManager::Used(); e; e = e->next)
    {
        const TrailParams& p = e->params;
        // Anything not named A must be B, whose lines set no numbers, so this branch checks the
        // default values.
        if (p.nameHash != HashNameNoCase("A"))
        {
            EXPECT_EQ(p.locator, ps.Locators().Find("")) << "a name of 128 characters is ignored";
            EXPECT_EQ(p.life, 1.0f);
            EXPECT_EQ(p.rate, 0.01f);
            EXPECT_EQ(p.startWidth, 0.5f);
            EXPECT_EQ(p.wantedState, 1);
            continue;
        }
        ++teamOne;
        EXPECT_EQ(p.fadeIn, 0.1f);
        EXPECT_EQ(p.fadeOut, 0.8f);
        EXPECT_EQ(p.life, 2.0f) << "a non-finite value keeps the last";
        EXPECT_EQ(p.speedThreshold, 0.25f);
        EXPECT_EQ(p.tile, 0.5f);
        EXPECT_EQ(p.rate, 0.02f);
        EXPECT_EQ(p.startWidth, 0.3f);
        EXPECT_EQ(p.endWidth, 0.1f);
        // TRIGGER_CMP was given as 3 but is held as 1, the same value B has by default.
        EXPECT_EQ(p.wantedState, 1);
        EXPECT_EQ(p.flags, 1u);
        EXPECT_EQ(p.offset.z, 3.0f);
        EXPECT_EQ(p.centre.y, 1.0f);
        EXPECT_EQ(p.baseAngles.z, 1.5f);
        EXPECT_EQ(p.angularSpeed.y, 3.0f);
        ASSERT_NE(p.locator, nullptr);
        ASSERT_NE(p.trigger, nullptr);
        // The seven emitters share one template but not one trigger: each player's trigger has a
        // single reference.
        EXPECT_EQ(p.trigger->refCount, 1) << "each leaf its own trigger";
        EXPECT_EQ(GroperDirector::FindSlot(HashNameNoCase("fx.fx_streak"), 30, 0), p.groper)
            << "the material block's texture names the groper material";
    }
    EXPECT_EQ(teamOne, 7);
    // A team parent is expanded into one name per player, with the template's node at the end:
    // ROOT becomes ACTOR_TEAM1_SEEKER_0_ROOT.
    EXPECT_NE(ps.Locators().Find("ACTOR_TEAM1_SEEKER_0_ROOT"), nullptr);
    EXPECT_NE(ps.Triggers().Find("ACTOR_TEAM1_SEEKER_0_BOOST"), nullptr);
}

TEST_F(Trails, UnloadingGivesEverythingBack)
{
    // Taken before the load, since the fixture's systems may already hold entries of their own;
    // the unload must come back to these numbers, not to zero.
    const int locators = ps.Locators().Count(), triggers = ps.Triggers().Count();
    const int slots = GroperDirector::SlotsInUse();
    const std::string text = EffectTemplateWriter::WriteTrails(
        {}, {{"A",
              {{"LOCATOR_PARENT", "ACTOR"},
               {"LOCATOR_NODE", "ROOT"},
               {"TRIGGER_NODE", "ON"},
               {"TRIGGER_PARENT", "GLOBAL"},
               {"MATERIAL", "glow"}}},
             {"A", {{"LOCATOR_PARENT", "WORLD"}, {"LOCATOR_NODE", "TIP"}}}});
    Load(text);
    // The ACTOR parent makes 14 emitters, twice the seven of TEAM1, and the WORLD template of the
    // same name adds one.
    EXPECT_EQ(TrailEmitterManager::UsedCount(), 15) << "a template added twice makes two sets";
    Trigger("ON", 1);
    for (int i = 0; i < 3; ++i)
    {
        // Every locator is moved, not just one by name, so that all the emitters have a changing
        // position to record before the unload.
        for (auto* l = ps.Locators().First(); l; l = ParticleHashList<FxLocator>::Next(l))
        {
            Matrix44 m = Matrix44_Identity();
            Matrix44_SetTranslation(m, static_cast<float>(i), 0.0f, 0.0f);
            ps.LocatorManager().SetFrame(l, m);
        }
        Frame(100 * static_cast<std::uint64_t>(i + 1));
    }
    EXPECT_GT(TrailBucketManager::UsedCount(), 0);
    // The text names A twice, so the second removal finds no emitter left. The counts below would
    // be wrong if it released locators, triggers or groper handles again.
    Load(text, false);
    EXPECT_EQ(TrailEmitterManager::UsedCount(), 0) << "one remove takes every emitter of that name";
    EXPECT_EQ(TrailEmitterManager::FreeCount(), TrailEmitterManager::kEmitters);
    EXPECT_EQ(TrailBucketManager::UsedCount(), 0);
    EXPECT_EQ(TrailBucketManager::FreeCount(), TrailBucketManager::kBuckets);
    EXPECT_EQ(ps.Triggers().Count(), triggers);
    EXPECT_EQ(ps.Locators().Count(), locators);
    EXPECT_EQ(GroperDirector::SlotsInUse(), slots);
}

TEST_F(Trails, AStartAndShutdownLeaveNothingBehind)
{
    // The tables are the managers' own: the heap the loading image is decoded from gives nothing.
    CoreCountingMemory counting;
    // SetUp has already started the trail system on the fixture's memory, so it is shut down
    // before it starts again on the counting one.
    TrailSystem::Get().Shutdown();
    TrailSystem::Get().Init(&counting);
    EXPECT_EQ(counting.Live(), 0u);
    Load(Trail("T", {}));
    Trigger("ON", 1);
    Frame(100);
    ASSERT_EQ(TrailBucketManager::UsedCount(), 1);
    // Shut down with the template still loaded and a ribbon in use, so the shutdown itself has to
    // clear both pools.
    TrailSystem::Get().Shutdown();
    EXPECT_EQ(counting.Live(), 0u);
    EXPECT_EQ(TrailBucketManager::UsedCount() + TrailEmitterManager::UsedCount(), 0);
    // Starts again on the fixture's memory, because counting ends with this test while TearDown
    // still shuts the trail system down.
    TrailSystem::Get().Init(&memory);
    EXPECT_EQ(TrailBucketManager::FreeCount(), TrailBucketManager::kBuckets);
    EXPECT_EQ(TrailEmitterManager::FreeCount(), TrailEmitterManager::kEmitters);
}

TEST_F(Trails, ATubeQueuesThreeSideQuadsInItsColour)
{
    TubeRender& tube = TubeRender::Get();
    // The fixture does not start the tube renderer, so this test does so itself and shuts it down
    // at the end.
    tube.Init(&memory);
    std::vector<std::string> records;
    Scene::SetFrameDump(
        [](void* context, const char* line)
        {
            // rfind from position 0 matches only at the start of the line, so the other lines of
            // the dump are passed over.
            if (std::string(line).rfind("rec ", 0) == 0)
                static_cast<std::vector<std::string>*>(context)->push_back(line);
        },
        &records);
    ASSERT_TRUE(Scene::Begin());
    FullScreen();
    RenderView view;
    view.frameView = Scene::PushMatrix(Matrix44_Identity());
    // Along x, along y, and of no length: each one record.
    const TubeSegment segments[] = {
        {Vec4{0, 0, 0, 0}, Vec4{4, 0, 0, 0}, 1.0f, 0x800000FFu},
        {Vec4{0, 0, 0, 0}, Vec4{0, 4, 0, 0}, 1.0f, 0x8000FF00u},
        {Vec4{1, 1, 1, 0}, Vec4{1, 1, 1, 0}, 1.0f, 0x80FF0000u},
    };
    for (const TubeSegment& s : segments)
        tube.DrawTube(view, s);
    Scene::End();
    // The hook holds a pointer to records, a local, so it is taken off before the test returns.
    Scene::SetFrameDump(nullptr, nullptr);
    EXPECT_EQ(records.size(), 3u);
    tube.Shutdown();
}
