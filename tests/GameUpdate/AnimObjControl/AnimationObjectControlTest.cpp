/*
 * Tests the manager that keeps animation models in fifty slots, from creation through the passes
 * of a tick to destruction. A tick is UpdatePhase1, UpdatePhase2 and UpdatePoses in that order,
 * and models bind to their files during a tick, so most tests run one before they play anything.
 * The Router carries events both ways: game ticks and drawn events come in, and the pose pass
 * raises AnimPoseEvent, which the fixture collects in poses. The later tests set a fake match view
 * and check where flyers look, how they lean and which channel layer they bind.
 */
#include "ModelSupport.h"

#include "EventSystem/EventChannel.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimMatchView.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"

namespace
{

// The end callback is a plain function and cannot capture a model, so the one to destroy is passed
// through this global. TearDown clears it, so no pointer carries over to the next test.
AnimationModel* g_victim = nullptr;

// An end callback that destroys g_victim: a destroy from inside a model's update.
void DestroyVictim(void*, std::uint32_t, std::uint32_t, std::uint32_t)
{
    // This runs while the manager walks its slots, so DestroyModel puts the work off until the
    // pass has ended.
    AnimationObjectControl::Get().DestroyModel(g_victim);
}

// The manager up on the test heap over the mounted "anims" folder, with the event types it
// raises and hears.
class ManagerTest : public ModelFilesTest
{
protected:
    void SetUp() override
    {
        ModelFilesTest::SetUp();
        // The order matters: the Router gets its allocator first, then the event types, and only
        // then the subscriptions to them.
        Router::SetAllocator(&events);
        Router::RegisterEventType<AnimPoseEvent>();
        Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
        Router::Subscribe<AnimPoseEvent>(this, &ManagerTest::OnPose);
        manager.Init(&heap);
        Router::Subscribe<ModelDrawnEvent>(&manager, &AnimationObjectControl::OnActorEvent);
        Mount();
    }
    void TearDown() override
    {
        // The manager goes down first, while the Router and the heap it was given are still there.
        manager.Shutdown();
        EXPECT_EQ(manager.modelCount, 0);
        g_victim = nullptr;
        Router::Shutdown();
        ModelFilesTest::TearDown();
    }
    void OnPose(AnimPoseEvent* e) { poses.push_back(e->record); }

    // A prop on Body.skl playing "Run" looping from frame 0 once bound.
    PropModel* Prop(const char* anims = "Ramps.FAs")
    {
        // The cast relies on kProp giving a PropModel. If CreateModel returns null, the result is
        // null as well.
        return static_cast<PropModel*>(
            manager.CreateModel(AnimationObjectControl::kProp, "Body.skl", anims, nullptr, nullptr, false));
    }
    void Tick()
    {
        manager.UpdatePhase1();
        manager.UpdatePhase2();
        manager.UpdatePoses();
    }
    // Binds every model (one tick) and starts "Run" looping on each.
    void BindAndRun()
    {
        Tick();
        // Goes over all slots and not just the first modelCount, because a destroyed model leaves
        // a gap, for which Slot gives null.
        for (int i = 0; i < AnimationObjectControl::kSlots; ++i)
            if (AnimationModel* m = manager.Slot(i))
            {
                ASSERT_TRUE(m->IsBound()) << i;
                // Run starts after the binding tick, so each model stands at frame 0 when the test
                // takes over.
                m->PlayAnim("Run", 1, 1.0f, 0.0f, nullptr);
            }
    }
    float Time(const AnimationModel* m) const { return LastTime(*m); }

    AnimationObjectControl& manager = AnimationObjectControl::Get();
    FilesTestMemory events;
    std::vector<AnimPoseRecord> poses;
};

TEST_F(ManagerTest, SlotsFillLowestFirstAndTheFiftyFirstAllocatesNothing)
{
    AnimationModel* models[AnimationObjectControl::kSlots];
    for (int i = 0; i < AnimationObjectControl::kSlots; ++i)
    {
        // i % 3 goes through the valid kinds 0, 1 and 2 in turn. The kinds -1, 3 and 7 at the end
        // of the test are refused.
        models[i] = manager.CreateModel(i % 3, "Body.skl", nullptr, nullptr, nullptr, false);
        ASSERT_NE(models[i], nullptr);
        EXPECT_EQ(models[i]->GetSlotIndex(), i);
    }
    // Taken with all slots full, so the refused creation below must leave this count as it is.
    const std::size_t live = heap.Live();
    EXPECT_EQ(
        manager.CreateModel(AnimationObjectControl::kProp, "Body.skl", nullptr, nullptr, nullptr, false),
        nullptr);
    EXPECT_EQ(heap.Live(), live);
    EXPECT_EQ(manager.modelCount, 50);
    // Slot 4 is now the only gap, so the next model has to land there.
    manager.DestroyModel(models[4]);
    EXPECT_EQ(manager.modelCount, 49);
    AnimationModel* again = manager.CreateFromFiles("Body.skl", nullptr, nullptr, nullptr, false);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(manager.FindSlot(again), 4);
    // A scene flyer: neither a prop nor a match flyer.
    EXPECT_FALSE(again->IsProp());
    EXPECT_FALSE(again->IsMatchFlyer());
    for (std::int32_t bad : {-1, 3, 7})
        EXPECT_EQ(manager.CreateModel(bad, "Body.skl", nullptr, nullptr, nullptr, false), nullptr);
}

TEST_F(ManagerTest, TheFirstPassUpdatesTwelveModelsAndTheSecondTheRest)
{
    PropModel* props[13];
    for (PropModel*& p : props)
        p = Prop();
    BindAndRun();
    manager.UpdatePhase1();
    // One default step moves Run by 1.25 frames, which at 30 frames a second is 1/24 of a second.
    // Slot 12 is the thirteenth model and has not moved yet.
    for (int i = 0; i < 13; ++i)
        EXPECT_FLOAT_EQ(Time(props[i]), i < 12 ? 1.25f : 0.0f) << i;
    // The second pass goes on where the first stopped: slot 12 moves too, and the others stay at
    // 1.25 instead of reaching 2.5.
    manager.UpdatePhase2();
    for (int i = 0; i < 13; ++i)
        EXPECT_FLOAT_EQ(Time(props[i]), 1.25f) << i;
}

// A destroy deferred while the first pass walks the slots keeps the walk's place: the second
// pass does not update the first twelve models again.
TEST_F(ManagerTest, ADestroyDeferredInAnUpdateLeavesEveryModelUpdatedOnce)
{
    PropModel* props[14];
    for (PropModel*& p : props)
        p = Prop();
    BindAndRun();
    g_victim = props[5];
    // Model 3 plays "Walk" (30 frames) from frame 29: it ends in its next update.
    props[3]->PlayAnim("Walk", 0, 1.0f, 29.0f, DestroyVictim);
    // Model 3 goes from frame 29 to 30.25, past the end of Walk at 30, so the callback runs inside
    // this pass. The destroy has been carried out by the time the call returns.
    manager.UpdatePhase1();
    EXPECT_EQ(manager.FindSlot(props[5]), -1);
    EXPECT_EQ(manager.modelCount, 13);
    manager.UpdatePhase2();
    for (int i = 0; i < 14; ++i)
    {
        // Model 3 plays Walk instead of Run, and model 5 has been freed, so its pointer must not
        // be read.
        if (i == 3 || i == 5)
            continue;
        EXPECT_FLOAT_EQ(Time(props[i]), 1.25f) << i;
    }
}

TEST_F(ManagerTest, DestroyingFromAnUpdateWaitsForTheEndOfThePass)
{
    PropModel* a = Prop();
    PropModel* b = Prop();
    BindAndRun();
    g_victim = b;
    a->PlayAnim("Walk", 0, 1.0f, 29.0f, DestroyVictim);
    manager.updating = true; // as inside a pass
    manager.DestroyModel(b);
    // While updating is set, DestroyModel only notes the request: b keeps slot 1 and
    // destroysPending is raised.
    EXPECT_EQ(manager.FindSlot(b), 1);
    EXPECT_TRUE(manager.destroysPending);
    manager.updating = false;
    // No pass is running that could end and flush, so the flush is called by hand.
    manager.FlushDeferredDestroys();
    EXPECT_EQ(manager.FindSlot(b), -1);
    EXPECT_EQ(manager.modelCount, 1);
}

TEST_F(ManagerTest, AModelNoSlotHoldsIsWarnedOfAndLeftAlone)
{
    PropModel* a = Prop();
    manager.DestroyModel(a);
    AnimPrintCapture print;
    manager.DestroyModel(a); // freed already: must not be touched
    EXPECT_EQ(print.All(), "AnimationObjectControl::DestroyModel WARNING: the model is in no slot\n");
    // This model is alive but lives on the stack and was not made by the manager. Destroying it
    // would free memory that came from no heap.
    PropModel outside("Body.skl", nullptr, "animation", "animation", false);
    manager.DestroyModel(&outside);
    EXPECT_EQ(print.lines().size(), 2u);
    EXPECT_EQ(manager.modelCount, 0);
}

TEST_F(ManagerTest, StepsZeroNextAndFromTheGameClock)
{
    PropModel* p = Prop();
    BindAndRun();
    // Step 0: nothing advances, but the pose pass still poses.
    manager.SetDefaultStep(0.0f);
    // Changed by hand, so the world matrix can show 2 only if the pose pass ran although the step
    // is 0.
    p->control->root->local.m[3][0] = 2.0f;
    Tick();
    EXPECT_FLOAT_EQ(Time(p), 0.0f);
    EXPECT_FLOAT_EQ(p->control->root->world.m[3][0], 2.0f);
    EXPECT_TRUE(p->flags & AnimationModel::kPosed);
    // A next step applies once.
    manager.SetDefaultStep(AnimationObjectControl::kDefaultStep);
    // Twice the default step moves Run by 2.5 frames. The tick after it uses the default again and
    // adds 1.25, which gives 3.75.
    manager.SetNextStep(2.0f * AnimationObjectControl::kDefaultStep);
    Tick();
    EXPECT_FLOAT_EQ(Time(p), 2.5f);
    Tick();
    EXPECT_FLOAT_EQ(Time(p), 3.75f);
    // The game clock across the 32-bit wrap of the tick time: a signed step of 42.
    manager.SetUseGameClock(true);
    GameTickEvent tick;
    // The tick times are 16 before the wrap and 26 after it, so 42 apart. Their low halves,
    // 0xFFFFFFF0 and 0x1A, give the same 42 as a signed 32-bit difference, where a plain
    // comparison would see time run backward.
    tick.current = 0xFFFFFFF0ull;
    Router::Raise(tick);
    // This pass takes the first tick time as the point from which the next step is measured.
    manager.UpdatePhase1();
    tick.current = 0x10000001Aull;
    Router::Raise(tick);
    manager.UpdatePhase1();
    EXPECT_EQ(manager.phaseStep, 42.0f);
    EXPECT_EQ(manager.latestTickTime, 0x10000001Aull);
}

TEST_F(ManagerTest, ADrawnEventMarksTheFirstWaitingModelOfItsActor)
{
    // The true at the end makes a model wait for a drawn event of its actor before it binds. Both
    // models get the same actor, so the slot order decides which goes first.
    AnimationModel* first =
        manager.CreateModel(AnimationObjectControl::kProp, "Body.skl", nullptr, nullptr, nullptr, true);
    AnimationModel* second =
        manager.CreateModel(AnimationObjectControl::kProp, "Body.skl", nullptr, nullptr, nullptr, true);
    first->SetActorId(3);
    second->SetActorId(3);
    Tick();
    EXPECT_FALSE(first->IsBound());
    // Neither event helps: the first names actor 3 but carries 0 in its second field, and the
    // second names an actor that no model has.
    Router::Raise(ModelDrawnEvent{3, 0});
    Router::Raise(ModelDrawnEvent{4, 1});
    Tick();
    EXPECT_FALSE(first->IsBound());
    Router::Raise(ModelDrawnEvent{3, 1});
    Tick();
    EXPECT_TRUE(first->IsBound());
    // One event releases one model, so the second goes on waiting although it has the same actor.
    EXPECT_FALSE(second->IsBound());
}

TEST_F(ManagerTest, DroppedDataClearsReadinessButKeepsTheSkeleton)
{
    PropModel* p = Prop(nullptr);
    Tick();
    ASSERT_TRUE(p->IsBound());
    ASSERT_TRUE(p->IsReady());
    // Takes the mounted files away. The model learns of it in the next tick.
    Unmount();
    Tick();
    // Binding rests on the skeleton, which the model keeps, so nodes can still be found by name.
    // Readiness rests on the loaded data and goes with it.
    EXPECT_TRUE(p->IsBound());
    EXPECT_FALSE(p->IsReady());
    EXPECT_EQ(p->FindNodeIndex("spine"), 1);
}

TEST_F(ManagerTest, ThePosePassPublishesAnimatingPropsOnly)
{
    // The three differ in one point each: quiet plays nothing, moving plays, and hidden plays but
    // gets a role without bounds.
    PropModel* quiet = Prop();
    PropModel* moving = Prop();
    PropModel* hidden = Prop();
    Tick();
    moving->SetActorId(7);
    moving->PlayAnim("Run", 1, 1.0f, 0.0f, nullptr);
    hidden->PlayAnim("Run", 1, 1.0f, 0.0f, nullptr);
    hidden->propRole = 4; // roles 3..7 have no bounds
    // Drops whatever earlier ticks published, so the count below belongs to the next tick alone.
    poses.clear();
    Tick();
    ASSERT_EQ(poses.size(), 1u);
    EXPECT_EQ(poses[0].actorId, 7u);
    EXPECT_EQ(poses[0].nodeCount, 4u);
    EXPECT_EQ(manager.FindPropByRole(4), hidden);
    // The props quiet and moving share the role they were created with, and the one in the lower
    // slot is returned.
    EXPECT_EQ(manager.FindPropByRole(0), quiet);
    EXPECT_EQ(manager.FindPropByRole(9), nullptr);
}

TEST_F(ManagerTest, LoopingPropsAllocateNothingTickAfterTick)
{
    for (int i = 0; i < 15; ++i)
        Prop();
    BindAndRun();
    // One more tick with Run playing, so that anything allocated once at the start is not counted.
    Tick();
    // Allocations and live blocks of every heap: a free alone would lower a live count.
    auto calls = [&]
    {
        return std::vector<std::size_t>{heap.Allocations(), heap.Live(),          events.Allocations(),
                                        events.Live(),      memory.allocs.size(), memory.frees.size()};
    };
    const std::vector<std::size_t> before = calls();
    // A thousand ticks of 1.25 frames are 1250 frames, so the 60 frames of Run wrap around 20
    // times and the loop point is covered as well.
    for (int t = 0; t < 1000; ++t)
        Tick();
    EXPECT_EQ(calls(), before);
}

TEST_F(ManagerTest, ShutdownDestroysTheModelsLeftAndInitStartsAgain)
{
    for (int round = 0; round < 3; ++round)
    {
        Prop();
        Prop();
        Tick();
        EXPECT_EQ(manager.modelCount, 2);
        // The two models are not destroyed first, so Shutdown has to do it and empty their slots.
        manager.Shutdown();
        EXPECT_EQ(manager.modelCount, 0);
        EXPECT_EQ(manager.Slot(0), nullptr);
        // Each round ends with a manager that is up again, which the next round and the Shutdown
        // in TearDown both need.
        manager.Init(&heap);
    }
}

} // namespace

namespace
{

// A match of two teams at fixed places, recording nothing but answering what it is asked.
class FakeMatch final : public AnimMatchView
{
public:
    bool HasMode() const override { return mode; }
    bool SeekerPhase() const override { return seekerPhase; }
    bool HasTeam(std::int32_t team) const override { return team == 0 || team == 1; }
    bool SeekerWatch(std::int32_t) const override { return watch; }
    // Each thing stands at its own x, so a position tells what was chosen: the keeper at 10,
    // chasers from 20 on, the linked seeker at 30, the scoring ball at 40 and the small ball at
    // 50.
    bool Keeper(std::int32_t team, Vec4& p) const override { return Place(keeper, team, 10.0f, p); }
    bool Chaser(std::int32_t team, std::int32_t i, Vec4& p) const override
    {
        // chasers is how many are there: with 1, index 0 is placed at x 20 and index 1 is reported
        // missing.
        return Place(chasers > i, team, 20.0f + static_cast<float>(i), p);
    }
    bool HasLinkedTeam(std::int32_t) const override { return linked; }
    bool LinkedSeeker(std::int32_t team, Vec4& p) const override
    {
        return Place(linkedSeeker, team, 30.0f, p);
    }
    bool ScoringBall(Vec4& p) const override { return Place(scoringBall, 0, 40.0f, p); }
    bool SmallBall(Vec4& p) const override { return Place(smallBall, 0, 50.0f, p); }
    std::int32_t ChaserCount() const override { return chaserCount; }
    bool IsBeater(std::uint32_t) const override { return false; }
    bool ContactMatrixNoPose(std::uint32_t, Matrix44&) const override { return false; }
    bool BatActorId(std::uint32_t, std::uint32_t&) const override { return false; }

    // Shared answer of the position queries: p is written only when the thing is there, and y
    // carries the team.
    static bool Place(bool there, std::int32_t team, float x, Vec4& p)
    {
        if (there)
            p = Vec4{x, static_cast<float>(team), 0.0f, 1.0f};
        return there;
    }

    // chasers says how many chasers can be found and chaserCount how many the match claims to
    // have. They are separate so that a test can make them differ.
    bool mode = true, seekerPhase = false, watch = false, keeper = true, linked = true, linkedSeeker = true;
    bool scoringBall = true, smallBall = true;
    std::int32_t chasers = 3, chaserCount = 3;
};

using LookTest = ManagerTest;

// Targets as "identifier:priority@x" in list order.
std::string Targets(const MatchFlyerModel* m)
{
    // A single target with identifier 0 and priority 1 at x 50 gives "0:1@50", several are parted
    // by spaces, and an empty list gives an empty text.
    const LookTargetList& l = m->flyer.headLook.targets;
    std::string s;
    for (int i = 0; i < l.count; ++i)
        s += (s.empty() ? "" : " ") + std::to_string(l.entries[i].identifier) + ":" +
             std::to_string(l.entries[i].priority) + "@" +
             std::to_string(static_cast<int>(l.entries[i].position.x));
    return s;
}

TEST_F(LookTest, EachStyleLooksAtWhatTheMatchOffers)
{
    FakeMatch match;
    manager.SetMatchView(&match);
    auto* m = static_cast<MatchFlyerModel*>(manager.CreateModel(
        AnimationObjectControl::kMatchFlyer, "Body.skl", nullptr, nullptr, nullptr, false));
    SFlyerAnimControl& c = m->flyer;
    struct Case
    {
        const char* what;
        std::int32_t style, contact, team;
        bool holds, watch, linkedSeeker;
        const char* want;
    };
    // A seeker looks at the small ball, unless it has a team and watches: then it is the linked
    // seeker, or nothing if there is none. A chaser with the ball gets the keeper at priority 0
    // and the chasers at 1, with identifiers counting up. Team -1 is unknown to HasTeam, so the
    // holder gets no targets.
    const Case cases[] = {
        {"seeker, small ball", 1, 1, 0, false, false, true, "0:1@50"},
        {"seeker watching the other seeker", 1, 1, 0, false, true, true, "0:1@30"},
        {"seeker watching a team without a seeker", 1, 1, 0, false, true, false, ""},
        {"seeker without a team", 1, 1, -1, false, true, true, "0:1@50"},
        {"beater", 2, 2, 0, false, false, true, "0:1@40"},
        {"referee", 0, 1, -1, false, false, true, "0:1@40"},
        {"chaser without the ball", 0, 0, 0, false, false, true, "0:1@40"},
        {"chaser with the ball", 0, 0, 0, true, false, true, "0:0@10 1:1@20 2:1@21 3:1@22"},
        {"chaser with the ball, team -1", 0, 0, -1, true, false, true, ""},
        {"another style", 5, 0, 0, false, false, true, ""},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        c.style = k.style;
        c.contactKind = k.contact;
        m->team = k.team;
        // Sets or clears just this bit, so the flags the model was created with stay in place.
        c.flags = k.holds ? (c.flags | SFlyerAnimControl::kFlagHoldsBall)
                          : (c.flags & ~SFlyerAnimControl::kFlagHoldsBall);
        match.watch = k.watch;
        match.linkedSeeker = k.linkedSeeker;
        // The same model serves all rows, so each refresh has to replace the list of the row
        // before. The rows that want no targets would otherwise show old ones.
        manager.RefreshLookTargets(m);
        EXPECT_EQ(Targets(m), k.want);
    }
    // The chaser count rule and a chaser missing; no match mode adds nothing.
    match.chaserCount = 2;
    // The match claims two chasers but only the first can be found. The missing one is skipped,
    // which leaves the keeper and one chaser.
    match.chasers = 1;
    c.style = 0;
    c.contactKind = 0;
    m->team = 1;
    c.flags |= SFlyerAnimControl::kFlagHoldsBall;
    manager.RefreshLookTargets(m);
    EXPECT_EQ(Targets(m), "0:0@10 1:1@20");
    match.mode = false;
    // Emptied by hand, so an empty result shows that nothing was added while no mode runs.
    c.headLook.targets.count = 0;
    manager.RefreshLookTargets(m);
    EXPECT_EQ(Targets(m), "");
    // match is a local of this test and is gone before TearDown shuts the manager down, so the
    // manager has to let go of it here.
    manager.SetMatchView(nullptr);
}

TEST_F(LookTest, ExclusiveBodyLeanSparesSeekersInTheSeekerPhase)
{
    FakeMatch match;
    manager.SetMatchView(&match);
    MatchFlyerModel* f[4];
    for (MatchFlyerModel*& m : f)
        m = static_cast<MatchFlyerModel*>(manager.CreateModel(AnimationObjectControl::kMatchFlyer, "Body.skl",
                                                              nullptr, nullptr, nullptr, false));
    PropModel* prop = Prop(nullptr);
    Tick();
    for (MatchFlyerModel* m : f)
        ASSERT_TRUE(m->IsBound());
    f[2]->flyer.style = 1; // a seeker
    f[3]->SetActive(false);
    match.seekerPhase = true;
    // The second argument turns the lean of the given flyer on or off, and the third also takes it
    // from the others. Flyers start with the lean on, which is why f[2] and f[3] still have it
    // below without a call of their own.
    manager.SetBodyLean(f[0], false, false);
    EXPECT_FALSE(f[0]->flyer.flags & SFlyerAnimControl::kFlagBodyLean);
    manager.SetBodyLean(f[0], true, true);
    EXPECT_TRUE(f[0]->flyer.flags & SFlyerAnimControl::kFlagBodyLean);
    EXPECT_FALSE(f[1]->flyer.flags & SFlyerAnimControl::kFlagBodyLean);
    EXPECT_TRUE(f[2]->flyer.flags & SFlyerAnimControl::kFlagBodyLean); // the seeker keeps it
    EXPECT_TRUE(f[3]->flyer.flags & SFlyerAnimControl::kFlagBodyLean); // inactive
    // Outside the seeker phase a seeker loses the lean like the other active flyers.
    match.seekerPhase = false;
    manager.SetBodyLean(f[0], true, true);
    EXPECT_FALSE(f[2]->flyer.flags & SFlyerAnimControl::kFlagBodyLean);
    manager.SetBodyLean(prop, false, true); // not a flyer: nothing
    // The call above named a prop. Had it acted on the flyers, f[0] would have lost its lean.
    EXPECT_TRUE(f[0]->flyer.flags & SFlyerAnimControl::kFlagBodyLean);
    EXPECT_EQ(manager.FindPropByRole(0), prop); // flyers are never props
    manager.SetMatchView(nullptr);
}

} // namespace

namespace
{

TEST_F(ManagerTest, AFlyerBindsAThirteenChannelLayerAndUnbindsIt)
{
    auto* m = static_cast<MatchFlyerModel*>(manager.CreateModel(
        AnimationObjectControl::kMatchFlyer, "Body.skl", nullptr, nullptr, nullptr, false));
    // The flyer's channel layer is made when the model binds, so it can be read only after this
    // tick.
    Tick();
    ASSERT_TRUE(m->IsBound());
    SFlyerAnimControl& c = m->flyer;
    EXPECT_TRUE(c.flags & SFlyerAnimControl::kFlagBound);
    ASSERT_NE(c.layer, nullptr);
    ASSERT_EQ(c.layer->channelCount, 13u);
    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE(i);
        // Channels 0 to 6 blend by weight (2), and 7 to 12 replace what lies below them (1).
        EXPECT_EQ(c.layer->Channel(i)->blendMode, i <= 6 ? 2 : 1);
        // The bank channel follows the bank weight, 0 while the rider flies straight; the hair
        // and broom-tail channels their records' weights (cycles 0.1 and 0.2, hair up/down 0.8).
        const float hairAndBroom[6] = {0.1f, 0.8f, 0.0f, 0.2f, 0.0f, 0.0f};
        // From channel 7 on the index is shifted by 7, so channel 8 expects 0.8 and channel 10
        // expects 0.2. Of the first seven, 0, 1 and 6 have full weight and 2 to 5 have none.
        EXPECT_EQ(c.layer->Channel(i)->weight, i >= 7               ? hairAndBroom[i - 7]
                                               : (i <= 1 || i == 6) ? 1.0f
                                                                    : 0.0f);
    }
    // c refers to a part of the model itself, so it can still be read here: the release drops the
    // layer and the bound flag, not the model.
    m->ReleaseResources();
    EXPECT_EQ(c.layer, nullptr);
    EXPECT_FALSE(c.flags & SFlyerAnimControl::kFlagBound);
}

} // namespace
