// The locator, scaler and trigger managers through the particle system: the locators spawns make
// and removes give back, the render-state and placement events that move them, the triggers the
// match's events and the per-update rules switch, animation triggers by name, and descriptors lit
// again when the stadium lights change.
#include "EventSystem/AnimCueEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/FXLightSystem/FXLightManager.h"
#include "GameRender/Common/FXLightSystem/FXLightSystem.h"
#include "GameRender/Common/GroperDirector.h"
#include "GameRender/Common/GropersComponent.h"
#include "GameRender/Common/ParticleSystem/FxEventTypes.h"
#include "GameRender/Common/ParticleSystem/ParticleSystem.h"
#include "GameRender/Common/StadiumLights.h"
#include "GameRender/Common/TrailSystem/TrailEmitterManager.h"
#include "GameRender/Common/TrailSystem/TrailSystem.h"
#include "Gameplay/Match/EntityDescTable.h"
#include "Memory/MallocMemory.h"
#include "DataSet.h"
#include "Host/Files.h"
#include "LowLevel/File.h"
#include "Platform/pc/SceneFixture.h"
#include "Resource/ResourceManager.h"
#include "support/FilesTestDouble.h"

#include <string>
#include <vector>

namespace
{

// The particle system, router, entity table and stadium lights are shared by the whole program, so
// each test starts them afresh and puts them back. Tests raise events or advance the clock, then
// read the named locators, triggers and scalers.
class FxManagerTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Start();
        // The router needs its allocator before event types are registered, and the types have to
        // be known before the particle system subscribes to them.
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        FxRegisterHeardEventTypes();
        GetEntityDescTable().Clear();
        StadiumLights::Reset();
        ps.Init(&memory);
        ps.Subscribe();
    }
    void TearDown() override
    {
        // Unsubscribed first, so that no event can reach the system while it shuts down. The
        // router likewise shuts down before its allocator is taken away.
        ps.Unsubscribe();
        ps.Shutdown();
        GetEntityDescTable().Clear();
        StadiumLights::Reset();
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        SceneTest::TearDown();
    }
    void Load(const std::string& text)
    {
        ASSERT_TRUE(ps.LoadTemplates(text.data(), static_cast<std::uint32_t>(text.size())));
    }
    // Raises the event that the game sends when an entity appears. The id is the slot by which
    // later events refer to the entity; kind, team and index decide the name of its locators.
    static void Spawn(std::uint32_t id, std::uint32_t kind, std::uint32_t team = 0, std::uint32_t index = 0)
    {
        EntityLoadEvent e;
        e.descIndex = id;
        e.actorKind = kind;
        e.descWord = team;
        e.number = index;
        // The handlers run inside this call, so the locators can be checked on the next line.
        Router::Raise(e);
    }
    static void Remove(std::uint32_t id) { Router::Raise(EntityUnloadEvent{id}); }
    // Looks the name up without taking a reference, so a test can read refCount without changing
    // it.
    FxLocatorEntry* Locator(const std::string& name) { return ps.Locators().Find(name.c_str()); }
    FxTriggerEntry* Trigger(const std::string& name) { return ps.Triggers().Find(name.c_str()); }
    // A trigger that does not exist counts as off, so tests for which the difference matters check
    // Trigger for null as well. Any state other than 0 is on; a charging boost, for one, has state
    // 2.
    bool On(const std::string& name)
    {
        const FxTriggerEntry* t = Trigger(name);
        return t && t->payload.state != 0;
    }
    // Advances the effects to the given time. Events that arrive afterwards are stamped with this
    // time until the next call.
    void Frame(std::uint64_t now) { ps.Update(nullptr, &now); }
    static void Anim(const char* name, std::int32_t id, std::uint8_t on)
    {
        AnimParticleTriggerEvent e{};
        e.name = name;
        e.userId = id;
        e.on = on;
        Router::Raise(e);
    }

    MallocMemory memory;
    ParticleSystem& ps = ParticleSystem::Get();
};
// The three empty classes only give the tests separate suite names over one fixture.
class FxLocators : public FxManagerTest
{
};
class FxTriggers : public FxManagerTest
{
};
class ParticleLighting : public FxManagerTest
{
};

// The order matters: BASE is bone 0, and the first seven line up with the node numbers in the pose
// test. ROOT_LAG stands last because no pose node drives it.
const char* const kBones[] = {"BASE",      "LEFTFOOT", "RIGHTFOOT", "LEFTHAND",
                              "RIGHTHAND", "HEAD",     "ROOT",      "ROOT_LAG"};

} // namespace

// No entity has been spawned yet, so what is found here comes from subscribing alone. Fixed
// locators start out visible and scalers start at 1, so an effect scaled by one is unchanged until
// a real value arrives.
TEST_F(FxLocators, SubscriptionMakesTheFixedLocatorsAndScalers)
{
    for (const char* name : {"WORLD", "LOBBET_BASE", "GLINTET_BASE", "RAMBALL_0_BASE", "RAMBALL_1_BASE",
                             "HOOP_A_0_BASE", "HOOP_B_2_BASE", "FE_GLINTET"})
    {
        ASSERT_NE(Locator(name), nullptr) << name;
        EXPECT_EQ(Locator(name)->payload.hidden, 0u);
    }
    for (const char* name : {"ONE", "LOBBET_VEL", "GLINTET_ACC", "ACTOR_TEAM0_BEATER_0.VEL",
                             "ACTOR_TEAM1_SEEKER_0.ACC", "RAMBALL_1.VEL"})
    {
        ASSERT_NE(ps.Scalers().Find(name), nullptr) << name;
        EXPECT_EQ(ps.Scalers().Find(name)->payload.value, 1.0f);
    }
}

// Kinds 0 to 3 are keeper, chaser, beater and seeker, and kind 4 is the referee, whose name has
// neither team nor number. The other kinds in the table get no locators, nor does the last row, a
// player kind with the id 40.
TEST_F(FxLocators, SpawnsMakeBoneLocatorsByKindAndRemovesGiveThemBack)
{
    struct Case
    {
        std::uint32_t id, kind, team, index;
        const char* entity; // null: no locator
    };
    const Case cases[] = {
        {0, 0, 0, 0, "ACTOR_TEAM0_KEEPER_0"},
        {5, 1, 1, 2, "ACTOR_TEAM1_CHASER_2"},
        {6, 2, 0, 1, "ACTOR_TEAM0_BEATER_1"},
        {7, 3, 1, 0, "ACTOR_TEAM1_SEEKER_0"},
        {3, 4, 0, 0, "REFEREE"},
        {8, 5, 2, 0, nullptr},
        {9, 6, 2, 1, nullptr},
        {10, 8, 0, 1, nullptr},
        {11, 10, 0, 3, nullptr},
        {40, 1, 0, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id);
        // Taken for each case, because the fixed locators are counted as well; a remove has to
        // bring the count back to exactly this.
        const int before = ps.Locators().Count();
        Spawn(c.id, c.kind, c.team, c.index);
        if (!c.entity)
        {
            EXPECT_EQ(ps.Locators().Count(), before);
            continue;
        }
        for (const char* bone : kBones)
        {
            const FxLocatorEntry* l = Locator(std::string(c.entity) + "_" + bone);
            ASSERT_NE(l, nullptr) << bone;
            // One holder, the spawn itself, so the matching remove is enough to free the locator.
            EXPECT_EQ(l->refCount, 1);
            EXPECT_EQ(ps.LocatorManager().Bone(static_cast<int>(c.id), 0),
                      Locator(std::string(c.entity) + "_BASE"));
        }
        Remove(c.id);
        EXPECT_EQ(Locator(std::string(c.entity) + "_HEAD"), nullptr);
        EXPECT_EQ(ps.Locators().Count(), before);
    }
    Spawn(12, 11);
    EXPECT_NE(Locator("PROP_"), nullptr) << "the record carries no prop name yet";
    Remove(12);
    EXPECT_EQ(Locator("PROP_"), nullptr);
}

TEST_F(FxLocators, ARemoveKeepsWhatTemplatesHold)
{
    // The parent TEAM0 covers all seven players of that side, so this one descriptor becomes seven
    // emitters, each holding one player's HEAD locator before any player exists.
    Load("< DESCRIPTOR NAME = D >\n{\nLOCATOR_PARENT = TEAM0\nLOCATOR = HEAD\nBEHAVIOUR = B\n}\n");
    Spawn(2, 0, 0);
    // One reference comes from the template and one from the spawn.
    ASSERT_EQ(Locator("ACTOR_TEAM0_KEEPER_0_HEAD")->refCount, 2);
    Remove(2);
    ASSERT_NE(Locator("ACTOR_TEAM0_KEEPER_0_HEAD"), nullptr);
    EXPECT_EQ(Locator("ACTOR_TEAM0_KEEPER_0_HEAD")->refCount, 1);
    // The remove gave back only the spawn's reference, so all seven emitters are still bound.
    EXPECT_EQ(ps.Pools().UsedEmitterCount(), 7);
    // The template's own release then drops the descriptor bound to the last reference.
    ps.ReleaseLocator(Locator("ACTOR_TEAM0_KEEPER_0_HEAD"));
    EXPECT_EQ(ps.Pools().UsedEmitterCount(), 6);
    EXPECT_TRUE(ps.Pools().Consistent());
}

TEST_F(FxLocators, FollowTheRenderStateAndPlacementEvents)
{
    Spawn(4, 1, 0, 1);
    // Sets the clock to 1000, the stamp that locators moved by the events below must carry.
    Frame(1000);
    const Quat identity{0.0f, 0.0f, 0.0f, 1.0f};

    BallRenderStateEvent ball;
    ball.orientation = identity;
    // The three ball kinds are lobbet, ramball and glintet in this order. The key picks which
    // ramball is meant, hence RAMBALL_1, and the x position is 1 + kind so that the three cannot
    // be mixed up.
    for (std::int32_t kind : {0, 1, 2})
    {
        ball.ballKind = kind;
        ball.ballKey = 1;
        ball.displayPosition = Vec4{1.0f + static_cast<float>(kind), 2.0f, 3.0f, 0.0f};
        Router::Raise(ball);
    }
    EXPECT_EQ(Locator("LOBBET_BASE")->payload.frame.m[3][0], 1.0f);
    EXPECT_EQ(Locator("RAMBALL_1_BASE")->payload.frame.m[3][0], 2.0f);
    EXPECT_EQ(Locator("GLINTET_BASE")->payload.frame.m[3][0], 3.0f);
    EXPECT_EQ(Locator("LOBBET_BASE")->payload.lastUpdate, 1000u) << "the time of the latest update";

    HoopEvent placement;
    // Ones on the diagonal make an identity rotation; the bottom row holds the position.
    placement.transform[0][0] = placement.transform[1][1] = placement.transform[2][2] =
        placement.transform[3][3] = 1;
    placement.transform[3][1] = 7.0f;
    placement.index = 6;
    Router::Raise(placement);
    EXPECT_EQ(Locator("FE_GLINTET")->payload.frame.m[3][1], 7.0f);
    EXPECT_EQ(Locator("FE_GLINTET")->payload.hidden, 1u) << "a placement that is not shown hides";
    placement.index = 7;
    placement.transform[3][1] = 9.0f;
    Router::Raise(placement);
    EXPECT_EQ(Locator("FE_GLINTET")->payload.frame.m[3][1], 7.0f) << "index 7 is ignored";

    HoopRenderStateEvent hoop;
    hoop.orientation = identity;
    // Hoops 0 to 2 belong to A and 3 to 5 to B, so 4 is B's hoop number 4 - 3 = 1.
    hoop.hoopIndex = 4;
    hoop.position = Vec4{0.0f, 0.0f, 50.0f, 0.0f};
    Router::Raise(hoop);
    EXPECT_EQ(Locator("HOOP_B_1_BASE")->payload.frame.m[3][2], 50.0f);

    FlyerRenderStateEvent flyers;
    flyers.records[0].displayId = 4;
    flyers.records[0].orientation = identity;
    flyers.records[0].displayPosition = Vec4{1.0f, 10.0f, 2.0f, 0.0f};
    flyers.records[0].position = Vec4{0.0f, 8.0f, 0.0f, 0.0f};
    flyers.records[0].valid = 1;
    // The other records get an id that no spawned player has, so that only the first record moves
    // anything.
    for (FlyerRenderRecord& r : flyers.records)
        if (&r != &flyers.records[0])
            r.displayId = 99;
    Router::Raise(flyers);
    EXPECT_EQ(Locator("ACTOR_TEAM0_CHASER_1_ROOT_LAG")->payload.frame.m[3][1], 9.0f) << "10 - 0.125 * 8";
    flyers.records[0].valid = 0;
    flyers.records[0].displayPosition.y = 100.0f;
    // With valid at 0 the new height of 100 must not get through, and the locator keeps its 9.
    Router::Raise(flyers);
    EXPECT_EQ(Locator("ACTOR_TEAM0_CHASER_1_ROOT_LAG")->payload.frame.m[3][1], 9.0f) << "an invisible record";

    PoseRenderStateEvent pose;
    pose.actorId = 4;
    // Each node's x position is its own number, so the x of a locator tells which node it follows.
    for (int n = 0; n < PoseRenderStateEvent::kMaxNodes; ++n)
    {
        pose.nodes[n].rotation = identity;
        pose.nodes[n].position = Vec4{static_cast<float>(n), 0.0f, 0.0f, 0.0f};
    }
    Router::Raise(pose);
    // Node numbers in the order of kBones, from BASE at 32 to ROOT at 5.
    const int nodes[] = {32, 31, 28, 17, 13, 9, 5};
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(Locator(std::string("ACTOR_TEAM0_CHASER_1_") + kBones[k])->payload.frame.m[3][0],
                  static_cast<float>(nodes[k]))
            << kBones[k];
    // Still the x of 1 that the flyer event set; the pose has moved the other seven bones only.
    EXPECT_EQ(Locator("ACTOR_TEAM0_CHASER_1_ROOT_LAG")->payload.frame.m[3][0], 1.0f) << "not a pose node";
}

TEST_F(FxLocators, NearestHoopTakesTheLowerIndexOnATie)
{
    const Quat identity{0.0f, 0.0f, 0.0f, 1.0f};
    HoopRenderStateEvent hoop;
    hoop.orientation = identity;
    // Hoops 2 and 3 share x = 10, so a ball at 9 is 1 away from both and the lower index wins.
    // With the ball at 45, hoop 5 is 5 away and hoop 4 is 15 away.
    const float xs[6] = {-30.0f, -10.0f, 10.0f, 10.0f, 30.0f, 50.0f};
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        hoop.hoopIndex = i;
        hoop.position = Vec4{xs[i], 0.0f, 0.0f, 0.0f};
        Router::Raise(hoop);
    }
    BallRenderStateEvent ball;
    ball.orientation = identity;
    ball.displayPosition = Vec4{9.0f, 0.0f, 0.0f, 0.0f};
    Router::Raise(ball);
    EXPECT_EQ(ps.LocatorManager().NearestHoopToLobbet(), 2);
    ball.displayPosition = Vec4{45.0f, 0.0f, 0.0f, 0.0f};
    Router::Raise(ball);
    EXPECT_EQ(ps.LocatorManager().NearestHoopToLobbet(), 5);
}

TEST_F(FxTriggers, SubscriptionStatesAndSettingByName)
{
    EXPECT_TRUE(On("ALWAYS_ON"));
    for (const char* off :
         {"NEVER", "GUST", "GOAL_SCORED", "GLINTET_TRAIL", "RAMBALL_0_ATTACKING", "HOOP_A_0_GOAL"})
    {
        // Checked first, because On also gives false for a trigger that does not exist.
        ASSERT_NE(Trigger(off), nullptr) << off;
        EXPECT_FALSE(On(off)) << off;
    }
    EXPECT_TRUE(On("HOOP_B_2_GLOW"));
    EXPECT_NE(Trigger("ALWAYS"), nullptr);

    // An on trigger set on again keeps its start; a restart renews it.
    FxTriggerManager& tm = ps.TriggerManager();
    // Switched on at 100 and again at 200, the trigger keeps startTime 100 while lastOn moves to
    // 200. Only Restart moves the start to 200.
    Frame(100);
    tm.SetByName("GOAL_SCORED", 1);
    Frame(200);
    tm.SetByName("GOAL_SCORED", 1);
    EXPECT_EQ(Trigger("GOAL_SCORED")->payload.startTime, 100u);
    EXPECT_EQ(Trigger("GOAL_SCORED")->payload.lastOn, 200u);
    EXPECT_TRUE(tm.Restart("GOAL_SCORED"));
    EXPECT_EQ(Trigger("GOAL_SCORED")->payload.startTime, 200u);
    // A name no effect holds is made and freed again.
    tm.SetByName("NOBODY", 1);
    EXPECT_EQ(Trigger("NOBODY"), nullptr);
    EXPECT_FALSE(tm.Restart("NOBODY"));
}

TEST_F(FxTriggers, AnimationTriggersByName)
{
    Spawn(0, 0, 0);    // ACTOR_TEAM0_KEEPER_0
    Spawn(5, 1, 1, 2); // ACTOR_TEAM1_CHASER_2
    // The descriptor holds the trigger KEEP. Without a holder, setting it by name would make it
    // and free it again at once, and On would find nothing.
    Load("< DESCRIPTOR NAME = HOLD >\n{\nTRIGGER = KEEP\n}\n");
    struct Case
    {
        const char* name;
        std::int32_t id;
        const char* trigger;
    };
    // The part before the first underscore decides the target. ACTOR puts the name of the player
    // with that id in front; GLOBAL and the unknown prefix X use the rest as it stands, which is
    // why id 7, never spawned here, still works.
    const Case cases[] = {
        {"ACTOR_BOOST", 0, "ACTOR_TEAM0_KEEPER_0_BOOST"}, // display id 0 is a slot like any other
        {"ACTOR_BOOST", 5, "ACTOR_TEAM1_CHASER_2_BOOST"},
        {"GLOBAL_GUST", 5, "GUST"},
        {"X_KEEP", 7, "KEEP"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Anim(c.name, c.id, 1);
        EXPECT_TRUE(On(c.trigger));
        Anim(c.name, c.id, 0);
        EXPECT_FALSE(On(c.trigger));
    }
    EXPECT_EQ(Trigger("BOOST"), nullptr) << "no global BOOST made on the way";
    // Neither an empty slot nor a null name may create a trigger, so the count has to stay the
    // same.
    const int before = ps.Triggers().Count();
    Anim("ACTOR_BOOST", 9, 1); // a slot not in use
    Anim(nullptr, 0, 1);
    EXPECT_EQ(ps.Triggers().Count(), before);
}

namespace
{

// Both events write to one list, so the test sees their order as well as their number.
struct GoalLog
{
    std::vector<std::string> seen;
    void OnAnim(HoopGoalAnimEvent* e) { seen.push_back("anim " + std::to_string(e->value)); }
    void OnGoal(GoalHoopEvent* e) { seen.push_back("goal " + std::to_string(e->hoop)); }
};

} // namespace

// The animation cue names no hoop. The hoop is the one nearest to the ball: with hoops ten apart
// from x = 0 and the ball at 41, that is number 4 at x = 40, or HOOP_B_1.
TEST_F(FxTriggers, AHoopGoalAnimationRaisesTheGoalOfTheNearestHoop)
{
    GoalLog log;
    Router::Subscribe<HoopGoalAnimEvent>(&log, &GoalLog::OnAnim);
    Router::Subscribe<GoalHoopEvent>(&log, &GoalLog::OnGoal);
    HoopRenderStateEvent hoop;
    hoop.orientation = Quat{0.0f, 0.0f, 0.0f, 1.0f};
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        hoop.hoopIndex = i;
        hoop.position = Vec4{static_cast<float>(i) * 10.0f, 0.0f, 0.0f, 0.0f};
        Router::Raise(hoop);
    }
    BallRenderStateEvent ball;
    ball.orientation = hoop.orientation;
    ball.displayPosition = Vec4{41.0f, 0.0f, 0.0f, 0.0f};
    Router::Raise(ball);
    // The value acts as a hoop index here and puts that hoop's target light on.
    Router::Raise(AttackingTeamEvent{4});
    EXPECT_TRUE(On("HOOP_B_1_TARGET"));
    // One cue sets off a chain: the animation event comes first, then the goal event, whose
    // handler turns the goal lights on and that hoop's glow and target off.
    Anim("HOOP_GOAL", 3, 1);
    EXPECT_EQ(log.seen, (std::vector<std::string>{"anim 1", "goal 4"}));
    EXPECT_TRUE(On("GOAL_SCORED"));
    EXPECT_TRUE(On("HOOP_B_1_GOAL"));
    EXPECT_FALSE(On("HOOP_B_1_GLOW"));
    EXPECT_FALSE(On("HOOP_B_1_TARGET"));
    Anim("HOOP_GOAL", 3, 0);
    EXPECT_EQ(log.seen.size(), 2u) << "switching off raises no goal";
    EXPECT_FALSE(On("HOOP_B_1_GOAL"));

    // No target: the hoops whose target was on glow again.
    Router::Raise(AttackingTeamEvent{1});
    EXPECT_TRUE(On("HOOP_A_1_TARGET"));
    Router::Raise(AttackingTeamEvent{-1});
    EXPECT_FALSE(On("HOOP_A_1_TARGET"));
    EXPECT_TRUE(On("HOOP_A_1_GLOW"));
    // Play going on again ends the goal: GOAL_SCORED goes off and the glow that the goal had put
    // out at hoop 4 comes back.
    Router::Raise(PlayResumeEvent{});
    EXPECT_FALSE(On("GOAL_SCORED"));
    EXPECT_TRUE(On("HOOP_B_1_GLOW"));
    // The log is a local object and must not stay subscribed after the test.
    Router::UnsubscribeObjectFromAll(&log);
}

// Follows one player through the rules that run on each update. Events switch single triggers at
// once, while NORMAL and the highlight rings are worked out in Frame from what is on, so each
// change needs a frame before they are checked.
TEST_F(FxTriggers, NormalAndTheHighlights)
{
    // The player needs an entry in the entity table as well as a spawn; using the entry's slot as
    // the id ties the two together.
    CPlayerDesc* keeper = GetEntityDescTable().AddPlayerDesc(EKEEPER);
    ASSERT_NE(keeper, nullptr);
    keeper->teamIndex = 1;
    const auto id = static_cast<std::uint32_t>(keeper->slot);
    Spawn(id, 0, 1);
    const std::string name = "ACTOR_TEAM1_KEEPER_0_";
    Frame(1000);
    EXPECT_TRUE(On(name + "NORMAL")) << "nothing else on";

    FlyerRenderStateEvent flyers;
    for (FlyerRenderRecord& r : flyers.records)
        r.displayId = 99;
    flyers.records[3].displayId = id;
    flyers.records[3].commandKind1 = 1;
    // The charge level becomes the trigger's state as a whole number: 2.7 gives 2.
    flyers.records[3].commandValue = 2.7f;
    Router::Raise(flyers);
    EXPECT_TRUE(On(name + "BOOST"));
    EXPECT_EQ(Trigger(name + "BOOST_CHARGING")->payload.state, 2u);
    // NORMAL goes off only now, when the update finds the boost on.
    Frame(1100);
    EXPECT_FALSE(On(name + "NORMAL"));

    // The carrier is active; while it teleports another carrier of its team takes that away.
    Router::Raise(BallCarrierEvent{id, 1, 0, 1});
    EXPECT_TRUE(On(name + "ACTIVE"));
    EXPECT_TRUE(On(name + "IN_GOAL_AREA"));
    flyers.records[3].commandFlagB = 1;
    Router::Raise(flyers);
    Router::Raise(BallCarrierEvent{id, 1, 0, 0});
    EXPECT_FALSE(On(name + "ACTIVE"));

    // Active without the ball: the active ring, and a state transition on possession.
    flyers.records[3] = FlyerRenderRecord{};
    // Resetting the record also wiped its id, so the id has to be set again or the event would no
    // longer reach this player.
    flyers.records[3].displayId = id;
    Router::Raise(flyers);
    Router::Raise(BallCarrierEvent{id, 1, 0, 0});
    Frame(1200);
    EXPECT_TRUE(On(name + "HIGHLIGHT_ACTIVE"));
    // The last value is the id of the spawned player, by which the handlers find whose triggers to
    // switch.
    EventActor actor{-1, 1, static_cast<std::int32_t>(id)};
    Router::Raise(PossessionEvent{&actor, 0, 1, 1});
    EXPECT_TRUE(On(name + "POSSESSION"));
    // This update finds the active ring out of date, swaps it for the possession ring and starts
    // the transition, whose start time is therefore this frame's.
    Frame(1300);
    EXPECT_TRUE(On(name + "HIGHLIGHT_POSSESSION"));
    EXPECT_FALSE(On(name + "HIGHLIGHT_ACTIVE"));
    EXPECT_EQ(Trigger(name + "STATE_TRANSITION")->payload.startTime, 1300u);

    // During a cut-scene the rings stay off while the breath keeps its cycle.
    CutSceneEvent cut{};
    // State 0 marks the beginning of the cut-scene here, as the trigger checked below shows.
    cut.state = 0;
    Router::Raise(cut);
    EXPECT_TRUE(On("IN_CUTSCENE"));
    Router::Raise(BallCarrierEvent{id, 1, 0, 0});
    bool breathed = false, held = false;
    // From 2000 to 8750 in steps of 250 makes 28 frames, enough to see the breath both on and off.
    // The conditional below picks which of the two variables is set, and both must be true in the
    // end.
    for (std::uint64_t t = 2000; t < 9000; t += 250)
    {
        Frame(t);
        EXPECT_FALSE(On(name + "HIGHLIGHT_ACTIVE"));
        (On(name + "BREATH") ? breathed : held) = true;
    }
    EXPECT_TRUE(breathed && held);
    EXPECT_TRUE(On("GUST") || Trigger("GUST")->payload.startTime != 0) << "the first update starts a gust";
}

TEST_F(FxTriggers, AttacksBargesAndTheSeekerEvents)
{
    Spawn(5, 1, 0, 0);
    Spawn(6, 2, 1, 0);
    // The last value of each is a player id: 5 and 6 have just been spawned, while 40 belongs to
    // nobody.
    EventActor attacker{-1, 0, 5}, victim{-1, 1, 6}, stranger{-1, 0, 40};
    // Sets the clock that the start times below are compared with.
    Frame(500);
    Router::Raise(AttackEvent{3, -1, &attacker, &victim});
    EXPECT_EQ(Trigger("ACTOR_TEAM1_BEATER_0_ATTACKED")->payload.startTime, 0u) << "kind 3 changes nothing";
    // Kind 1 is a kick and the side -1 is left, so one event starts the attacker's trigger and the
    // victim's together.
    Router::Raise(AttackEvent{1, -1, &attacker, &victim});
    EXPECT_EQ(Trigger("ACTOR_TEAM0_CHASER_0_ATTACK_KICK_LEFT")->payload.startTime, 500u);
    EXPECT_TRUE(On("ACTOR_TEAM1_BEATER_0_ATTACKED"));
    // The attacker is unknown, so no attacking trigger may go on, and certainly not that of the
    // player from the previous attack.
    Router::Raise(AttackEvent{2, 0, &stranger, &victim});
    EXPECT_FALSE(On("ACTOR_TEAM0_CHASER_0_ATTACK_SWIPE_RIGHT"));
    Router::Raise(BargeEvent{0, 1, &attacker, &victim});
    EXPECT_TRUE(On("ACTOR_TEAM0_CHASER_0_BARGE_SHOULDER_RIGHT"));
    EXPECT_TRUE(On("ACTOR_TEAM1_BEATER_0_BARGED"));

    Router::Raise(SeekerChargeEvent{-0.2f, &attacker});
    EXPECT_TRUE(On("ACTOR_TEAM0_CHASER_0_SEEK_CHARGING"));
    EXPECT_FALSE(On("ACTOR_TEAM0_CHASER_0_SEEK_FALLING"));
    SeekerChaseEvent chase;
    // Phase 2 puts the player's SEEKING on, phase 3 the glintet's, and phase 4 ends the chase by
    // switching both off.
    chase.phase = 2;
    Router::Raise(chase);
    EXPECT_TRUE(On("ACTOR_TEAM1_BEATER_0_SEEKING"));
    chase.phase = 3;
    Router::Raise(chase);
    EXPECT_TRUE(On("GLINTET_SEEKING"));
    chase.phase = 4;
    Router::Raise(chase);
    EXPECT_FALSE(On("ACTOR_TEAM1_BEATER_0_SEEKING"));
    EXPECT_FALSE(On("GLINTET_SEEKING"));

    Router::Raise(PassTargetEvent{&victim, 1});
    EXPECT_TRUE(On("ACTOR_TEAM1_BEATER_0_PASS_TARGET"));
    // A null target means that nobody is aimed at, so the trigger of the previous target has to go
    // off.
    Router::Raise(PassTargetEvent{nullptr, 1});
    EXPECT_FALSE(On("ACTOR_TEAM1_BEATER_0_PASS_TARGET"));
    Router::Raise(RamballBatHitEvent{0, 1});
    EXPECT_TRUE(On("RAMBALL_1_HIT_BAT"));
    // Index 2 gives the name HOOP_A_2_RING. As no effect holds that name, the trigger is freed
    // again straight away.
    Router::Raise(HoopEffectTriggerEvent{"RING", 2, 1});
    EXPECT_EQ(Trigger("HOOP_A_2_RING"), nullptr) << "set by name: nobody holds it";

    // A remove switches the player's triggers off but does not delete the entries.
    Remove(5);
    EXPECT_FALSE(On("ACTOR_TEAM0_CHASER_0_BARGE_SHOULDER_RIGHT")) << "a removed player's triggers go off";
    EXPECT_NE(Trigger("ACTOR_TEAM0_CHASER_0_BARGE_SHOULDER_RIGHT"), nullptr);
}

// The trails are chosen anew on each ball event from the event's fields and from other triggers,
// so after a change the event is raised again before anything is checked.
TEST_F(FxTriggers, TheBallsTrails)
{
    BallRenderStateEvent ball;
    ball.visible = 1;
    ball.secondLevel = 1.0f;
    Router::Raise(ball);
    EXPECT_TRUE(On("LOBBET_SUPERTRAIL"));
    EXPECT_FALSE(On("LOBBET_NORMALTRAIL"));
    // The level is still 1, but a held ball changes from the super trail to the normal one.
    ball.held = 1;
    Router::Raise(ball);
    EXPECT_TRUE(On("LOBBET_NORMALTRAIL"));
    // The cut takes effect with the next ball event, and then neither trail is on.
    ps.TriggerManager().SetByName("LOBBET_TRAIL_CUT", 1);
    Router::Raise(ball);
    EXPECT_FALSE(On("LOBBET_NORMALTRAIL"));
    EXPECT_FALSE(On("LOBBET_SUPERTRAIL"));

    ball.ballKind = 1;
    ball.ballKey = 0;
    ball.stateFlag = 1;
    Router::Raise(ball);
    EXPECT_TRUE(On("RAMBALL_0_ATTACKING"));
    // Neither of the ramball's two state triggers answers to 7, so the attacking one goes off and
    // the normal one does not come on.
    ball.stateFlag = 7;
    Router::Raise(ball);
    EXPECT_FALSE(On("RAMBALL_0_ATTACKING"));
    EXPECT_FALSE(On("RAMBALL_0_NORMAL"));

    ball.ballKind = 2;
    Router::Raise(ball);
    EXPECT_FALSE(On("GLINTET_TRAIL")) << "not seeking";
    // The glintet's trail depends on this other trigger being on when the event arrives; a marked
    // cut-scene still keeps it off.
    ps.TriggerManager().SetByName("GLINTET_SEEKING", 1);
    Router::Raise(ball);
    EXPECT_TRUE(On("GLINTET_TRAIL"));
    ball.cutsceneMark = 1;
    Router::Raise(ball);
    EXPECT_FALSE(On("GLINTET_TRAIL"));
}

// The template's trigger is a fixed one, so unloading the template frees its emitter and live
// buckets but leaves the trigger itself on.
TEST_F(FxTriggers, ATemplateUnloadedWhileItsTriggerIsOn)
{
    const std::string text = "< DESCRIPTOR NAME = D >\n{\nBEHAVIOUR = B\nTRIGGER = GOAL_SCORED\n}\n"
                             "< BEHAVIOUR NAME = B >\n{\nEMISSION_RATE_BASE = 10\n}\n";
    Load(text);
    Router::Raise(GoalHoopEvent{1});
    Frame(100);
    // The first frame starts the emitter; this one, 500 later, gives it time to emit, so that a
    // bucket is in use when the template goes.
    Frame(600);
    ASSERT_GT(ps.Pools().UsedBucketCount(), 0);
    // The system is given the same text again to know which templates to drop. The frame after it
    // shows that the next update runs with the emitter gone.
    ps.UnloadTemplates(text.data(), static_cast<std::uint32_t>(text.size()));
    Frame(700);
    EXPECT_EQ(ps.Pools().UsedEmitterCount(), 0);
    EXPECT_TRUE(On("GOAL_SCORED"));
    EXPECT_TRUE(ps.Pools().Consistent());
}

// Three descriptors share one colour and differ only in their lighting switches, so each result
// shows what its switches do; the plain one must never change.
TEST_F(ParticleLighting, DescriptorsAreLitAgainWhenTheStadiumLightsChange)
{
    Load("< DESCRIPTOR NAME = LIT >\n{\nRGBA = 100 50 200 128\nDO_LIGHTING\nDO_INTENSITY\n}\n"
         "< DESCRIPTOR NAME = GREY >\n{\nRGBA = 100 50 200 128\nDO_INTENSITY\n}\n"
         "< DESCRIPTOR NAME = PLAIN >\n{\nRGBA = 100 50 200 128\n}\n");
    // Colours are packed with alpha on top, then blue, green and red: 100 50 200 128 becomes 80 C8
    // 32 64 in hex.
    const auto colour = [&](const char* name) { return ps.Descriptors().Find(name)->payload.rgba; };
    Frame(10);
    EXPECT_EQ(colour("LIT"), 0x80000000u) << "black before any lights";
    EXPECT_EQ(colour("PLAIN"), 0x80C83264u);
    StadiumLightSet set{};
    set.ambient = Vec4{0.5f, 0.5f, 0.5f, 1.0f};
    // The ambient 0.5 and this light's colour (1, 0.5, 2) add up to (1.5, 1, 2.5), the L used
    // below. For LIT this gives red 150 and green 50, while blue 500 is held at 255.
    set.entries[0] = {Vec4{0.0f, 1.0f, 0.0f, 0.0f}, Vec4{1.0f, 0.5f, 2.0f, 0.0f}};
    // The same lights are set twice and must give the same colours. If the second pass started
    // from the colours already lit, red would go from 150 to 225.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        StadiumLights::SetStadiumLightSet(set);
        // The new lights are picked up during the update, so the colours change only after a
        // frame.
        Frame(20 + static_cast<std::uint64_t>(round));
        // L = (1.5, 1.0, 2.5): lit only, not scaled again by the intensity.
        EXPECT_EQ(colour("LIT"), 0x80FF3296u);
        // |L| = 3.082: 100 -> 308 (255), 50 -> 154, 200 -> 616 (255).
        EXPECT_EQ(colour("GREY"), 0x80FF9AFFu);
        EXPECT_EQ(colour("PLAIN"), 0x80C83264u);
    }
}

namespace
{

// The particle system brought up after the file system and the resource manager, so that its two
// file types are registered, as the game starts them.
class ParticleDataSet : public FxManagerTest
{
protected:
    void SetUp() override
    {
        FxManagerTest::SetUp();
        // The base class has already started the particle system, too early for its file types to
        // be registered. It is taken down here and started again once the resource manager is
        // ready.
        ps.Unsubscribe();
        ps.Shutdown();
        // The data root has to point at the temporary folder before the file system starts, so
        // that the test reads only the files it wrote.
        host::FilesSetDataRoot(folder.Path() + "/");
        ASSERT_TRUE(FILESYS_init(64, 0, 64));
        ResourceManager::Reset();
        ResourceManager::SetAllocator(&names);
        ps.Init(&memory);
        ps.Subscribe();
        GropersComponent::Get().Init(&memory);
        TrailSystem::Get().Init(&memory);
        FXLightSystem::Get().Init(&memory);
    }
    void TearDown() override
    {
        // Loads still running would call into the systems shut down below, so they have to finish
        // first.
        ResourceManager::WaitForLoads();
        FXLightSystem::Get().Shutdown();
        TrailSystem::Get().Shutdown();
        GropersComponent::Get().Shutdown();
        ResourceManager::SetCategory(nullptr);
        ResourceManager::Reset();
        ResourceManager::SetAllocator(nullptr);
        FILESYS_shutdown();
        host::FilesSetDataRoot(host::FilesCurrentDirectory());
        // The base class comes last; it shuts down the particle system that this SetUp started a
        // second time.
        FxManagerTest::TearDown();
    }
    FilesTempFolder folder;
    // The resource manager's own allocations go here and those of the mounted folder into the next
    // member, so the two do not mix.
    FilesTestMemory names;
    FilesTestMemory files;
};

} // namespace

// Goes the whole way from written files to running effects and back: write the defaults, mount the
// folder, wait, check what each system made of them, run a frame, then unmount and see that
// everything is gone.
TEST_F(ParticleDataSet, TheDefaultEffectsLoadThroughTheResourceManagerWithEveryLineKnown)
{
    std::string error;
    ASSERT_TRUE(FxDataWrite(folder.Path(), false, error)) << error;
    // The mount name becomes the prefix of the materials, as in fx.hoop_glow. Loading goes on in
    // the background, so nothing may be checked before WaitForLoads.
    FolderMount* m = ResourceManager::MountFolder("fx", "Stadium\\Bren_Sum\\fx", &files);
    ASSERT_NE(m, nullptr);
    ResourceManager::WaitForLoads();
    // Both parsers count the lines they do not know, so 0 shows that the writer and the readers
    // agree on every keyword.
    EXPECT_EQ(ps.SkippedLines(), 0);
    EXPECT_EQ(GroperParser::SkippedLines(), 0);
    // The scoring ball's two trails and the fourteen riders' boost trails, under the trail material.
    EXPECT_EQ(TrailEmitterManager::UsedCount(), 16);
    // The used emitters are chained through their own next fields, so the walk needs no container.
    for (const TrailEmitter* e = TrailEmitterManager::Used(); e; e = e->next)
    {
        EXPECT_TRUE(GroperDirector::HasScript(e->params.groper));
        ASSERT_NE(e->params.locator, nullptr);
        EXPECT_NE(e->params.trigger, nullptr);
    }
    EXPECT_NE(ps.Triggers().Find("LOBBET_SUPERTRAIL"), nullptr);
    // A goal light at each hoop, every field given.
    EXPECT_EQ(FXLightManager::UsedCount(), 6);
    const FXLightTemplate& goal = FXLightManager::Templates().Find("GOAL_LIGHT")->payload;
    EXPECT_TRUE(goal.flags & kFXLightBurst);
    EXPECT_EQ(goal.midColour, 0x004CCCFFu);
    EXPECT_EQ(goal.midRadius, 40.0f);
    EXPECT_FLOAT_EQ(goal.mid, 0.4f);
    EXPECT_NE(ps.Triggers().Find("HOOP_B_2_GOAL"), nullptr);
    for (const char* name :
         {"fx.playerhighlight_active", "fx.BOOST_SPHERE", "fx.trail_spark", "fx.hoop_glow"})
        EXPECT_NE(GroperParser::Materials().Find(name), nullptr) << name;
    // The character highlight's handle binds to the script that arrived.
    ResourceManager::SetCategory("fx");
    const std::uint16_t ring = GroperDirector::Acquire(0, "playerhighlight_active", 30);
    EXPECT_TRUE(GroperDirector::HasScript(ring));
    // Gives back the reference taken only for this check.
    GroperDirector::Release(ring);
    // Adds up the emitters bound to each descriptor: 2 + 6 + 14 = 22.
    int bound = 0;
    ps.Descriptors().ForEach([&](const ParticleHashList<ParticleDescriptor>::Entry& e)
                             { bound += ps.Pools().EmittersOf(&e); });
    // The fountain and the weather, six hoop bursts and fourteen players' sparks.
    EXPECT_EQ(bound, 22);
    // A handle of -1 would mean that the material was named but never got a real one.
    for (const char* name : {"FX_SPARK_ADD", "FX_SPARK_BLEND"})
        EXPECT_NE(ps.Materials().Find(name)->payload.handle, -1) << name;
    ASSERT_NE(Locator("CORNER_0"), nullptr);
    EXPECT_EQ(Locator("CORNER_0")->payload.frame.m[3][2], 60.0f) << "mirrored in z";
    // The sparks are numbered from 0 for the fourteen players, so 13 is the last of them.
    EXPECT_NE(ps.Descriptors().Find("BOOST_SPARKS_13"), nullptr);

    Frame(1000);
    EXPECT_GT(ps.Pools().UsedBucketCount(), 0) << "the fountain and the weather run on ALWAYS_ON";
    // Unmounting takes back what the files brought in, and like loading it has to be waited for.
    // CORNER_0 was held only by these files and goes with them.
    ResourceManager::UnmountFolder(m);
    ResourceManager::WaitForLoads();
    EXPECT_EQ(ps.Pools().UsedEmitterCount(), 0);
    EXPECT_EQ(Locator("CORNER_0"), nullptr);
    EXPECT_EQ(GroperParser::Materials().Count(), 0) << "the scripts went with their folder";
    EXPECT_TRUE(ps.Pools().Consistent());
}
