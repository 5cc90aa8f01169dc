// The match object: match start and end, the world update's order, cut-scene hooks and the
// faults its events and descriptions can carry.
#include "Actors/Actor.h"
#include "Actors/ActorController.h"
#include "EventSystem/MatchEvents.h"
#include "Gameplay/Match/ChallengeMatch.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/ActionQueue.h"
#include "support/AlertCapture.h"
#include "support/MatchFixture.h"

#include <cstring>
#include <new>

namespace
{

// A mode that counts what the match asks of it and queues nothing.
class RecordingMode final : public CMatchMode
{
public:
    void Init() override { ++inits; }
    void Update() override { ++updates; }
    void TouchChecks() override { ++touchChecks; }
    void Shutdown() override {}
    void EndStep() override {}
    void Reset() override {}
    void PlaceHoops() override { ++placeHoops; }
    void ClearHoops() override { ++clearHoops; }
    void RegisterBall(CActorController*, std::int32_t) override {}
    // This mode has no teams and no balls, so code that asks it for them has to cope with null.
    CTeam* GetTeam(std::int32_t) override { return nullptr; }
    CActorController* GetLobbet() override { return nullptr; }
    CActorController* GetRamball(std::int32_t) override { return nullptr; }
    void OnCutSceneKindEnded(CutSceneInstance&) override { ++kindEnded; }

    int inits = 0, updates = 0, touchChecks = 0, placeHoops = 0, clearHoops = 0, kindEnded = 0;
};

// Adds nothing to the base; the tests set its public fields directly.
class TestCutScene final : public CutSceneInstance
{
};

// Hands out the same node for each request, so a test can read afterwards what the match wrote
// into it.
class RecordingRequests final : public MatchFrontEnd
{
public:
    FrontEndRequestNode* TakeFreeRequest() override { return &node; }
    bool CutSceneOption() override { return false; }
    // Filled with nines so that a zero found later must have been written.
    FrontEndRequestNode node{{9, 9, 9}, {9, 9}};
};

// Stands in for the actor whose model is built when an animation set loads, and notes the
// arguments it was given.
class ModelActor final : public CActor
{
public:
    void CreateAnimModel(const AnimModelParams& params, std::int32_t s) override
    {
        ++models;
        side = s;
        skeleton = params.skeletonFile;
    }
    int models = 0;
    // A value none of the binding cases expects from a call, so it shows that no model was
    // created.
    int side = -9;
    const char* skeleton = nullptr;
};

using Match = MatchFixture;

// Ticking without a started match has to return before it counts, publishes or touches the mode,
// which is still null.
TEST_F(Match, UpdateBeforeAnyStartChangesNothing)
{
    g.StepCounter = 0;
    Ticks(5);
    EXPECT_EQ(g.StepCounter, 0);
    EXPECT_EQ(g.EntityCount, 0);
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(g_pMatchMode, nullptr);
}

// Fixes the slot layout that later tests index directly: balls in 0 to 3, team 0 in 4 to 13, team
// 1 in 14 to 23.
TEST_F(Match, NormalStartBuildsTheFullMatchInSlotOrder)
{
    Start(0);
    ASSERT_EQ(g.Running, 1);
    ASSERT_EQ(g.EntityCount, 24);
    EXPECT_EQ(timeScales, 1);
    // Balls, then per team keeper, three chasers, beater, bat, beater, bat, seeker, marker.
    const int kinds[24] = {5, 6, 6, 7, 1, 0, 0, 0, 2, 8, 2, 8, 3, 9, 1, 0, 0, 0, 2, 8, 2, 8, 3, 9};
    // Actors, controllers, records and the global actor table describe the same entity from
    // different sides. If one link were wrong, a command queued on a controller could move another
    // actor.
    for (int i = 0; i < 24; ++i)
    {
        EXPECT_EQ(g.Actors[i]->kind, kinds[i]) << i;
        EXPECT_EQ(g.Actors[i]->slotIndex, i);
        EXPECT_EQ(g.Controllers[i]->actor, g.Actors[i]);
        EXPECT_EQ(g.Actors[i]->record, &g.Records[i]);
        EXPECT_EQ(g.Records[i].actor, g.Actors[i]);
        EXPECT_EQ(g_EntityActors[i], g.Actors[i]);
    }
    // Both scores cleared and the hoops emptied; the four balls' bodies are announced, then per
    // team its combo start and its seven riders' and marker's bodies; the six hoops are placed and
    // the mode started; the kick-off's team control, each team's control and score, and each
    // team's chaser 1 made current follow.
    std::vector<std::string> names{"MatchStartEvent", "ScoreEvent", "ScoreEvent"};
    names.insert(names.end(), 6, "HoopEvent");
    names.insert(names.end(), 4, "EntityLoadEvent");
    for (int t = 0; t < 2; ++t)
    {
        names.push_back("PassComboEvent");
        names.insert(names.end(), 8, "EntityLoadEvent");
    }
    names.insert(names.end(), 6, "HoopEvent");
    names.insert(names.end(),
                 {"ModeStartedEvent", "TeamControlEvent", "TeamAIControlEvent", "ScoreEvent",
                  "TeamAIControlEvent", "ScoreEvent", "SelectedPlayerEvent", "SelectedPlayerEvent"});
    EXPECT_EQ(Names(), names);
    // The start line: team 1's second rider (its first chaser) at x = -20, z = 5 facing +x.
    const CActor* chaser = g.Actors[15];
    // Row 3 of the matrix is the position and row 2 the facing direction.
    EXPECT_FLOAT_EQ(chaser->current.matrix.m[3][0], -20.0f);
    EXPECT_FLOAT_EQ(chaser->current.matrix.m[3][2], 5.0f);
    EXPECT_FLOAT_EQ(chaser->current.matrix.m[2][0], 1.0f);
    EXPECT_FLOAT_EQ(g.Actors[13]->current.matrix.m[3][0], 0.0f); // team 0's marker
    // The beater's bat starts at its placement; descriptions know their actors and positions.
    EXPECT_FLOAT_EQ(g.Actors[9]->current.matrix.m[3][2], g.Actors[8]->current.matrix.m[3][2]);
    const CPlayerDesc* beater = GetEntityDescTable().FindPlayer(1, EBEATER, 1);
    ASSERT_NE(beater, nullptr);
    // Team 1 starts at slot 14. A keeper, three chasers, a beater and that beater's bat come
    // first, so the second beater sits in slot 20.
    EXPECT_EQ(beater->actor, g.Actors[20]);
    // Position counts riders without bats or marker: keeper 0, chasers 1 to 3, beaters 4 and 5.
    // The global number goes on across teams, so it is 7 + 5 = 12.
    EXPECT_EQ(beater->position, 5);
    EXPECT_EQ(beater->globalNumber, 12);

    // Drops the events of the start, so the list below holds those of the first tick alone.
    raised.clear();
    Ticks(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"AttackingTeamEvent", "TeamNoticeEvent",
                                                 "SelectedPlayerEvent", "TeamCueEvent", "TeamNoticeEvent",
                                                 "SelectedPlayerEvent", "TeamCueEvent", "BarFillEvent",
                                                 "FlyerDisplayEvent", "BallDisplayEvent", "BatDisplayEvent",
                                                 "TargetDisplayEvent", "HudButtonEvent"}));
}

// The recording mode is put in after the start, so it replaces a mode that has already built its
// entities. One touch check and one update are expected for each tick.
TEST_F(Match, APhaseModeRunsEveryTickAndTheCounterCounts)
{
    Start(0);
    RecordingMode rec;
    g.Phases[1] = &rec;
    Ticks(300);
    EXPECT_EQ(g.StepCounter, 300);
    EXPECT_EQ(rec.touchChecks, 300);
    EXPECT_EQ(rec.updates, 300);
}

// The mode number given at the start chooses which object goes into phase 1. The end of a match
// clears the global mode pointer but leaves that phase entry in place.
TEST_F(Match, ModeSwitchFeatsAndTheStepCounter)
{
    FeatList& feats = CFeatCondition::GetList();
    Start(0);
    EXPECT_EQ(g.Phases[1], &CNormalMatch::Get());
    EXPECT_EQ(feats.createAllRuns, 1);
    EXPECT_EQ(g.StepCounter, 0);
    Ticks(7);
    Router::Raise(MatchEndEvent{});
    EXPECT_EQ(g.Running, 0);
    EXPECT_EQ(g_pMatchMode, nullptr);
    EXPECT_EQ(g.Phases[1], &CNormalMatch::Get()); // the chosen mode stays
    Start(1);
    EXPECT_EQ(g.Phases[1], &CChallengeMatch::Get());
    EXPECT_EQ(g_pMatchMode, &CChallengeMatch::Get());
    // Still 1 after the second start: the challenge did not create the feats again.
    EXPECT_EQ(feats.createAllRuns, 1);
    EXPECT_EQ(g.StepCounter, 0);
    EXPECT_EQ(g.EntityCount, 4);
    EXPECT_EQ(g_MatchRules.ChallengeOn, 1);
    EXPECT_EQ(g_MatchRules.ChallengeKind, 1);
}

// Met from the list's third step on.
class StepFeat final : public CFeatCondition
{
public:
    // Stays true on the later steps too, so the single event the test expects depends on the list
    // reporting a feat once.
    bool IsMet() override { return CFeatCondition::GetList().currentStep >= 3; }
};

TEST_F(Match, FeatsAreCheckedEachTickMetOnceAndDestroyedAtTheEnd)
{
    Start(0);
    FeatList& feats = CFeatCondition::GetList();
    ASSERT_EQ(feats.heap, &heap);
    // Built in memory from the match's heap because the list is to destroy it. Being marked as
    // owned is what lets the end of the match free it.
    auto* feat = new (heap.Alloc(sizeof(StepFeat), __FILE__, __LINE__)) StepFeat;
    feat->feat = 42;
    feat->ownedByList = 1;
    feats.head = feat;
    struct Met
    {
        std::vector<std::uint32_t> feats;
        void On(FeatMetEvent* e) { feats.push_back(e->feat); }
    } met;
    Router::Subscribe<FeatMetEvent>(&met, &Met::On);
    // Six ticks run steps 0 to 5. The condition holds on steps 3, 4 and 5, yet one event is
    // expected.
    Ticks(6);
    EXPECT_EQ(met.feats, (std::vector<std::uint32_t>{42}));
    EXPECT_EQ(feats.currentStep, 5);
    const std::size_t live = heap.Live();
    Router::Raise(MatchEndEvent{});
    EXPECT_EQ(feats.head, nullptr);
    // Exactly one allocation fewer: the end of the match gives back the feat and nothing else from
    // this heap.
    EXPECT_EQ(heap.Live(), live - 1);
    Router::UnsubscribeObject<FeatMetEvent>(&met);
}

// A mode number that nobody knows needs an earlier choice to fall back on. Without one the start
// is dropped before the time scale, the entities or the running flag are touched.
TEST_F(Match, AModeWithoutAnEarlierChoiceChangesNothing)
{
    AlertCapture alerts;
    // Phase 0 has no mode, so setting both indices to 0 stands for no choice made yet.
    g.PhaseIndex = g.RequestedPhase = 0;
    Start(7);
    EXPECT_EQ(g.Running, 0);
    EXPECT_EQ(timeScales, 0);
    EXPECT_EQ(g.PhaseIndex, 0);
    EXPECT_EQ(g.EntityCount, 0);
    EXPECT_EQ(g_pMatchMode, nullptr);
    EXPECT_EQ(AlertCapture::Count("CGameplay::OnMatchStart WARNING no match mode for mode 7"), 1);

    // A start while a match runs would bind a second set of entities: it is refused.
    Start(0);
    ASSERT_EQ(g.EntityCount, 24);
    Ticks(3);
    // The refused start must not reset the step counter or swap the mode, as a start that is
    // accepted does.
    Start(1);
    EXPECT_EQ(g.EntityCount, 24);
    EXPECT_EQ(g.StepCounter, 3);
    EXPECT_EQ(g_pMatchMode, &CNormalMatch::Get());
    EXPECT_EQ(AlertCapture::Count("CGameplay::OnMatchStart WARNING a match is already running"), 1);
    Router::Raise(MatchEndEvent{});

    // With an earlier choice the unknown mode keeps it.
    g.PhaseIndex = g.RequestedPhase = 1;
    Start(1);
    Router::Raise(MatchEndEvent{});
    Start(7);
    EXPECT_EQ(g.Running, 1);
    EXPECT_EQ(g_pMatchMode, &CChallengeMatch::Get());
}

// In phase 0 commands go on being carried out while the mode's own checks and updates rest.
TEST_F(Match, PhaseZeroRunsQueuesButNoModeAndHoldsHeldCommands)
{
    Start(0);
    RecordingMode rec;
    g.Phases[1] = &rec;
    CActorController* keeper = g.Controllers[4];
    // A held command has no end step of its own, so it stays at the head of the motion queue for
    // as long as phase 0 lasts.
    MoveCommand* held = QueueMoveCommand(keeper, g.StepCounter, kEndHeld);
    ASSERT_NE(held, nullptr);
    ActionCommand_SetTargetPosition(held, -10.0f, 30.0f, 0.0f, 1);

    // The cut-scene controller selects phase 0.
    g.SavedPhase = g.PhaseIndex;
    g.RequestedPhase = g.PhaseIndex = 0;
    Ticks(5);
    EXPECT_EQ(rec.updates, 0);
    EXPECT_EQ(rec.touchChecks, 0);
    EXPECT_EQ(held->state, kCommandStarted); // the queue still ran
    EXPECT_EQ(g.Records[4].head[kQueueMotion], held);

    TestCutScene cs;
    g.OnCutSceneEnd(cs);
    EXPECT_EQ(g.PhaseIndex, 1);
    Ticks(1);
    EXPECT_EQ(rec.updates, 1);
    EXPECT_EQ(g.Records[4].head[kQueueMotion], nullptr); // retired at the end of that step
}

// An actor attached to another needs that one's new position, so it is put off until the other has
// been committed. Repeated sweeps settle such chains, and two actors waiting for each other must
// not keep the step going for ever.
TEST_F(Match, AttachedActorsCommitInALaterSweepAndMutualOnesNever)
{
    Start(0);
    RecordingMode rec;
    g.Phases[1] = &rec;
    Ticks(1); // the normal match queued nothing since; let the commands it queued at start run out
    // Empties all queues, so the commands queued below are the only ones that decide the result.
    for (CEntityRecord& r : g.Records)
        CEntityRecord::ClearQueues(&r);

    // Slot 5 follows slot 15, which moves this tick.
    CActorController* follower = g.Controllers[5];
    // The leader has the higher slot, so a sweep in slot order meets the follower first and has to
    // come back to it.
    CActorController* leader = g.Controllers[15];
    MoveCommand* lead = QueueMoveCommand(leader, g.StepCounter, g.StepCounter + 1);
    ActionCommand_SetTargetPosition(lead, 1.0f, 2.0f, 3.0f, 1);
    MoveCommand* follow = QueueMoveCommand(follower, g.StepCounter, g.StepCounter + 1);
    // The target is an offset from the leader: (1, 2, 3) plus (0, 1, 0) gives the (1, 3, 3)
    // checked below.
    ActionCommand_SetTargetPosition(follow, 0.0f, 1.0f, 0.0f, 3);
    follow->attachedActor = leader->actor;

    // Slots 6 and 7 wait for each other.
    CActor* a = g.Actors[6];
    CActor* b = g.Actors[7];
    // Copied in full, because neither actor may move at all although both are given a target at
    // 50, 50, 50.
    const Matrix44 before6 = a->current.matrix;
    const Matrix44 before7 = b->current.matrix;
    MoveCommand* ab = QueueMoveCommand(g.Controllers[6], g.StepCounter, g.StepCounter + 1);
    ActionCommand_SetTargetPosition(ab, 50.0f, 50.0f, 50.0f, 1);
    ab->attachedActor = b;
    MoveCommand* ba = QueueMoveCommand(g.Controllers[7], g.StepCounter, g.StepCounter + 1);
    ActionCommand_SetTargetPosition(ba, 50.0f, 50.0f, 50.0f, 1);
    ba->attachedActor = a;

    Ticks(1);
    const Matrix44& f = follower->actor->current.matrix;
    EXPECT_FLOAT_EQ(f.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(f.m[3][1], 3.0f);
    EXPECT_FLOAT_EQ(f.m[3][2], 3.0f);
    EXPECT_EQ(follower->actor->Committed, 1);
    EXPECT_EQ(a->Committed, 0);
    EXPECT_EQ(b->Committed, 0);
    EXPECT_EQ(std::memcmp(&a->current.matrix, &before6, sizeof before6), 0);
    EXPECT_EQ(std::memcmp(&b->current.matrix, &before7, sizeof before7), 0);
}

// The other displays go on being published once per tick, so three ticks give three of each and no
// ball event.
TEST_F(Match, ATypeMinusOneCutSceneStopsOnlyTheBallTable)
{
    Start(0);
    TestCutScene cs;
    cs.CutSceneType = -1;
    g.OnCutSceneStart(cs);
    raised.clear();
    Ticks(3);
    EXPECT_EQ(Count("BallDisplayEvent"), 0);
    EXPECT_EQ(Count("HudButtonEvent"), 3);
    EXPECT_EQ(Count("FlyerDisplayEvent"), 3);
    g.OnCutSceneEnd(cs);
    raised.clear();
    Ticks(1);
    EXPECT_EQ(Count("BallDisplayEvent"), 1);
}

// The height is swapped at the start and restored at the end. The hoops depend on it, so they are
// cleared and placed again both times, which makes two calls of each.
TEST_F(Match, PlayHeightFlagSwapsTheHeightAndReplacesTheHoopsBothTimes)
{
    Start(0);
    RecordingMode rec;
    // The cut-scene hooks talk to the global mode pointer, so the recorder goes there and not into
    // the phase table.
    g_pMatchMode = &rec;
    TestCutScene cs;
    cs.CutScenePlayHeight = 55.0f;
    g.OnCutSceneStart(cs); // no flag: nothing moves
    EXPECT_FLOAT_EQ(g.PlayHeight, 20.0f);
    EXPECT_EQ(rec.clearHoops, 0);
    cs.Flags = kCutScenePlayHeightFlag;
    g.OnCutSceneStart(cs);
    EXPECT_FLOAT_EQ(g.PlayHeight, 55.0f);
    // The old height is kept in the cut-scene itself, and the end hook takes it back from there.
    EXPECT_FLOAT_EQ(cs.SavedPlayHeight, 20.0f);
    g.OnCutSceneEnd(cs);
    EXPECT_FLOAT_EQ(g.PlayHeight, 20.0f);
    EXPECT_EQ(rec.clearHoops, 2);
    EXPECT_EQ(rec.placeHoops, 2);
    // The recorder is a local object, so the pointer is put back before it goes out of scope and
    // the fixture ends the match.
    g_pMatchMode = &CNormalMatch::Get();
}

TEST_F(Match, TypeTwoCutSceneClearsTheAttackingBallsAndSkipsMissingOnes)
{
    Start(0);
    // The two attacking balls sit in slots 1 and 2, which is where the queued commands are looked
    // for.
    for (int b = 0; b < 2; ++b)
        ASSERT_NE(QueueAnimFlagCommand(g_pMatchMode->GetRamball(b), 0.0f, 1.0f, 0, 48), nullptr);
    ASSERT_NE(g.Records[1].head[kQueueFields], nullptr);
    TestCutScene cs;
    cs.CutSceneType = 2;
    g.OnCutSceneStart(cs);
    EXPECT_EQ(g.Records[1].head[kQueueFields], nullptr);
    EXPECT_EQ(g.Records[2].head[kQueueFields], nullptr);

    RecordingMode noBalls; // as a mode without attacking balls
    g_pMatchMode = &noBalls;
    // Both ball requests answer null here, and the call has to pass them over.
    g.OnCutSceneStart(cs);
    g_pMatchMode = &CNormalMatch::Get();
}

// Runs without a started match. Ending these kinds of cut-scene needs a front-end request, and
// with none free it warns but still tells the mode.
TEST_F(Match, CutSceneKindEndsAndAnEmptyRequestPool)
{
    RecordingMode rec;
    g_pMatchMode = &rec;
    TestCutScene cs;
    {
        AlertCapture alerts;
        // Both kinds ask for a request, hence two warnings and two calls to the mode, but only one
        // of the two ends raises the intro event.
        for (int kind : {4, 5})
        {
            cs.CutSceneKind = kind;
            g.NotifyCutSceneEnd(cs);
        }
        EXPECT_EQ(AlertCapture::Count("CGameplay::NotifyCutSceneEnd WARNING no free front-end request"), 2);
        EXPECT_EQ(rec.kindEnded, 2);
        EXPECT_EQ(Count("IntroEndEvent"), 1);
    }
    RecordingRequests requests;
    // Now a node is available, so the same ending can be followed down to the bytes and words it
    // fills in.
    MatchServicesInUse().frontEnd = &requests;
    cs.CutSceneKind = 5;
    g.NotifyCutSceneEnd(cs);
    EXPECT_EQ(requests.node.bytes[0], 2);
    EXPECT_EQ(requests.node.bytes[1], 2);
    EXPECT_EQ(requests.node.bytes[2], 0);
    EXPECT_EQ(requests.node.words[0], 0u);
    EXPECT_EQ(requests.node.words[1], 0u);
    raised.clear();
    // This kind tells others through events, which are compared in order.
    cs.CutSceneKind = 3;
    g.NotifyCutSceneEnd(cs);
    EXPECT_EQ(Names(), (std::vector<std::string>{"TeamControlEvent", "CutSceneFlagEvent"}));
    g_pMatchMode = nullptr;
}

// A cut-scene can wait for chosen entities to finish their commands. With nobody flagged it is
// done at once, while one of type -1 does not report itself done.
TEST_F(Match, WaitingEntitiesAndWaitEventsOutsideTheSlots)
{
    Start(0);
    TestCutScene cs;
    EXPECT_TRUE(g.AreWaitingEntitiesDone(cs));
    cs.CutSceneType = -1;
    EXPECT_FALSE(g.AreWaitingEntitiesDone(cs));
    cs.CutSceneType = 0;

    // A copy of other flags of the match, to show that a bad slot number did not write there.
    const std::uint8_t flagsBefore[4] = {g.PublishFlags[0], g.PublishFlags[1], g.PublishFlags[2],
                                         g.PublishFlags[3]};
    // The last value is -1 when read as a signed number, so a check of the upper bound alone on a
    // signed index would let it through.
    for (std::uint32_t slot : {45u, 1000u, 0xFFFFFFFFu})
    {
        EntityWaitEvent bad;
        bad.slot = slot;
        bad.flag = 7;
        Router::Raise(bad);
    }
    EXPECT_EQ(std::memcmp(flagsBefore, g.PublishFlags, sizeof flagsBefore), 0);
    for (std::uint8_t f : g.WaitFlags)
        EXPECT_EQ(f, 0);

    Ticks(1);
    // The move lasts 24 steps and no tick follows, so the rider is certain to be busy at the next
    // check.
    ASSERT_NE(QueueMoveCommand(g.Controllers[5], g.StepCounter, g.StepCounter + 24), nullptr);
    EntityWaitEvent wait; // slot 5, a rider, is busy with a move
    wait.slot = 5;
    wait.flag = 1;
    Router::Raise(wait);
    EXPECT_FALSE(g.AreWaitingEntitiesDone(cs));
    CEntityRecord::ClearQueues(&g.Records[5]);
    EXPECT_TRUE(g.AreWaitingEntitiesDone(cs));
    // The wait is over, and its flag is back at 0 so that it cannot hold up a later cut-scene.
    EXPECT_EQ(g.WaitFlags[5], 0);
}

// The database claims 14 players while there are two control requests. Filling them must stop at
// two, and the flags checked below must stay at zero.
TEST_F(Match, ChallengePlayerCountNeverRunsPastTheTwoRequests)
{
    g_MatchRules.ChallengeOn = 1;
    CGameDatabase::Get().match.playerCount = 14;
    g.Init(&heap);
    EXPECT_EQ(g.AIControlRequests[0], -1);
    EXPECT_EQ(g.AIControlRequests[1], -1);
    EXPECT_EQ(g.CLITeam, 0);
    for (std::uint8_t f : g.WaitFlags)
        EXPECT_EQ(f, 0);
    EXPECT_EQ(g.TeamLoopCount(), 2);
}

// Ending a match frees the entities in the order they were added, and subscribers are told the
// description index of each.
TEST_F(Match, RemoveAllEntitiesFreesEverySlotInOrderOfAddition)
{
    Start(0);
    std::vector<std::uint32_t> order;
    // Read before the end of the match, because removal takes the actors away.
    for (int i = 0; i < g.EntityCount; ++i)
        order.push_back(static_cast<std::uint32_t>(g.Actors[i]->descIndex));
    std::vector<std::uint32_t> unloads;
    struct Unloads
    {
        std::vector<std::uint32_t>* out;
        void On(EntityUnloadEvent* e) { out->push_back(e->descIndex); }
    } listener{&unloads};
    Router::Subscribe<EntityUnloadEvent>(&listener, &Unloads::On);
    raised.clear();
    Router::Raise(MatchEndEvent{});
    Router::Unsubscribe<EntityUnloadEvent>(&listener, &Unloads::On);
    EXPECT_EQ(g.EntityCount, 0);
    for (int s = 0; s < kEntitySlots; ++s)
    {
        EXPECT_EQ(g_EntityActors[s], nullptr);
        EXPECT_EQ(g_EntityControllers[s], nullptr);
        EXPECT_EQ(g.Records[s].actor, nullptr);
    }
    EXPECT_EQ(unloads, order);
    // The end, 24 unloads, the reset display tables, then the mode's parked power-ups.
    ASSERT_EQ(raised.size(), 31u);
    EXPECT_EQ(Names().front(), "MatchEndEvent");
    EXPECT_EQ(Names()[29], "HudButtonEvent");
    EXPECT_EQ(Names().back(), "PowerUpDisplayEvent");
}

// Adding an entity can fail on its kind, on an empty pool or for want of a free slot. In each case
// nothing may be left half bound.
TEST_F(Match, AddEntityRefusesWhatItCannotBindAndRemovalClearsOwnSlots)
{
    Start(0);
    const int count = g.EntityCount;
    // Kind 10, a kind outside the pools, a third attacking ball.
    for (int kind : {10, 11, -1, 6})
        EXPECT_EQ(g.AddEntity(kind), nullptr) << kind;
    // A seventh chaser: the pool holds six, and the match took six.
    EXPECT_EQ(g.AddEntity(0), nullptr);
    EXPECT_EQ(g.EntityCount, count);
    // The entry after the last entity stays empty, so a refused add left no trace.
    EXPECT_EQ(g.Actors[count], nullptr);
    // Gives the pooled entities back, so the next refusal is due to the slots and not to a pool
    // that has run out.
    Router::Raise(MatchEndEvent{});

    // Every slot taken by someone else: nothing binds.
    ModelActor stranger;
    CActor* strangers[kEntitySlots];
    for (int s = 0; s < kEntitySlots; ++s)
        g_EntityActors[s] = strangers[s] = &stranger;
    EXPECT_EQ(g.AddEntity(0), nullptr);
    EXPECT_EQ(g.EntityCount, 0);

    // With slots 0..4 taken the first entity sits in slot 5; its removal frees slot 5 only.
    for (int s = 5; s < kEntitySlots; ++s)
        g_EntityActors[s] = nullptr;
    CActorController* c = g.AddEntity(1);
    ASSERT_NE(c, nullptr);
    // The slot is not the entity's number: this is the first entity of the match and yet it sits
    // in slot 5. Removal must go by the slot, or it would free slot 0, which belongs to someone
    // else.
    EXPECT_EQ(c->slotIndex, 5);
    g.RemoveAllEntities();
    EXPECT_EQ(g_EntityActors[5], nullptr);
    for (int s = 0; s < 5; ++s)
        EXPECT_EQ(g_EntityActors[s], strangers[s]) << s;
    // The table is global and still points at a local actor, so it is emptied before that actor is
    // destroyed.
    for (int s = 0; s < 5; ++s)
        g_EntityActors[s] = nullptr;
}

// Bad or missing data costs the match the entities concerned but does not stop it from starting or
// running.
TEST_F(Match, MissingDescriptionsLeaveEntitiesOutWithWarnings)
{
    CEntityDescTable& table = GetEntityDescTable();
    table.RemoveBalls();
    table.RemoveTeamPlayers(1);
    CGameDatabase::Get().match.balls[0].entityType = 9;
    AlertCapture alerts;
    Start(0);
    EXPECT_EQ(g.Running, 1);
    // Of the usual 24 the four balls, team 1's seven riders and its two bats are missing, as the
    // bats go with their beaters: 24 - 4 - 7 - 2 = 11.
    EXPECT_EQ(g.EntityCount, 11); // team 0's seven players and two bats, both markers
    EXPECT_EQ(AlertCapture::Count("CMatchMode::CreateBallEntities WARNING"), 4);
    EXPECT_EQ(AlertCapture::Count("CTeam::LoadPlayers WARNING no player"), 7);
    Ticks(10);
    EXPECT_EQ(g.StepCounter, 10);
}

// Fills the rules with values a challenge might leave behind, then starts a normal match.
// Everything goes back to the defaults except the challenge targets and their flag.
TEST_F(Match, RulesAfterAChallengeAreTheNormalDefaultsButTheTargets)
{
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.ChallengeKind = 5;
    g_MatchRules.RuleFlags[3] = 0;
    g_MatchRules.ChaserCount = 1;
    g_MatchRules.TeamCount = 14;
    g_MatchRules.ChallengeCounter = 77;
    g_MatchRules.ChallengeValue = 9;
    g_MatchRules.ControlFlag = 1;
    g_MatchRules.ControlBudget = 3;
    g_MatchRules.ChallengeRingValue = 2;
    g_MatchRules.ControlFlag2 = 1;
    g_MatchRules.ChallengeIntroFlag = 1;
    g_MatchRules.ChallengeTarget[2] = 1234;
    g_MatchRules.ChallengeTargetFlag = 1;
    Start(0);
    MatchRules expected = MatchRules_Initial();
    expected.ChallengeTarget[2] = 1234;
    expected.ChallengeTargetFlag = 1;
    // Compares the whole structure byte for byte, so a rule left out of the reset shows up even if
    // the test does not name it.
    EXPECT_EQ(std::memcmp(&g_MatchRules, &expected, sizeof expected), 0);
}

// The event names are listed in the order of their ids, so an index into that table plus the first
// id gives the type number.
TEST_F(Match, EventTypesAreConsecutiveAndTheMatchHearsBatDisplayAlone)
{
    const int first = MatchEventId(0);
    ASSERT_GT(first, 0);
    for (int i = 1; i < kMatchEventTypes; ++i)
        EXPECT_EQ(MatchEventId(i), first + i) << kMatchEventNames[i];
    EXPECT_STREQ(kMatchEventNames[60], "AttackingTeamEvent");
    EXPECT_EQ(MatchEventChannel(88), nullptr);

    // Only the fixture's recorder and the match's empty handler hear it.
    EXPECT_EQ(Router::SubscriberCount(EventType<BatDisplayEvent>::channel), 2);

    // Type 61 reads -1 before its first value, then the last one.
    auto* latched = static_cast<LatchedEventChannel4*>(EventType<AttackingTeamEvent>::channel);
    // The channel stores its value unsigned, so the cast is needed to compare it with -1.
    EXPECT_EQ(static_cast<std::int32_t>(latched->Value()), -1);
    AttackingTeamEvent e;
    e.value = 1;
    Router::Raise(e);
    EXPECT_EQ(static_cast<std::int32_t>(latched->Value()), 1);
}

// Subscribers are called with the newest first, so the later of the two is expected at the front.
TEST_F(Match, AGoalSubscriberAddedDuringAMatchIsCalledFirst)
{
    Start(0);
    std::vector<int> calls;
    struct Listener
    {
        std::vector<int>* calls;
        int id;
        void On(GoalEvent*) { calls->push_back(id); }
    } early{&calls, 1}, late{&calls, 2};
    Router::Subscribe<GoalEvent>(&early, &Listener::On);
    Ticks(2);
    Router::Subscribe<GoalEvent>(&late, &Listener::On);
    Router::Raise(GoalEvent{});
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    // Both listeners are local objects and must leave the channel before they go out of scope.
    Router::UnsubscribeObject<GoalEvent>(&early);
    Router::UnsubscribeObject<GoalEvent>(&late);
}

// The step is expected to work from pools once a match is running. The first ten ticks are left
// out of the measurement.
TEST_F(Match, ThousandTicksAllocateNothing)
{
    Start(0);
    Ticks(10);
    const std::size_t before = heap.allocs.size();
    Ticks(1000);
    EXPECT_EQ(heap.allocs.size(), before);
    EXPECT_EQ(g.StepCounter, 1010);
}

// Each row gives the latch as current, previous, changed, released and countdown, before and after
// a number of ticks.
TEST(TouchLatches, TickTable)
{
    struct Case
    {
        const char* what;
        TouchLatch start;
        int ticks;
        TouchLatch expected;
    };
    // A countdown above zero delays the hand-over: 3 runs down to 0 in three ticks, and the fourth
    // moves current to previous. In the release case the first tick gives current 0 and previous
    // 1, and the second clears previous and sets released.
    const Case cases[] = {
        {"frozen for three ticks", {1, 1, 1, 0, 3}, 3, {1, 1, 0, 0, 0}},
        {"fourth tick clears current", {1, 1, 1, 0, 3}, 4, {0, 1, 0, 0, 0}},
        {"a touch moves to previous", {1, 0, 1, 0, 0}, 1, {0, 1, 0, 0, 0}},
        {"released at the second tick", {1, 0, 0, 0, 0}, 2, {0, 0, 0, 1, 0}},
        {"negative countdown never ticks", {1, 0, 1, 0, -2}, 5, {1, 0, 1, 0, -2}},
    };
    for (const Case& c : cases)
    {
        // One latch in the middle of an otherwise zero array, since the tick works through all
        // slots.
        TouchLatch latches[kEntitySlots] = {};
        latches[7] = c.start;
        for (int i = 0; i < c.ticks; ++i)
            TickTouchLatches(latches);
        const TouchLatch& l = latches[7];
        EXPECT_EQ(l.current, c.expected.current) << c.what;
        EXPECT_EQ(l.previous, c.expected.previous) << c.what;
        EXPECT_EQ(l.changed, c.expected.changed) << c.what;
        EXPECT_EQ(l.released, c.expected.released) << c.what;
        EXPECT_EQ(l.countdown, c.expected.countdown) << c.what;
    }
}

// The side comes from the folder name: team1 gives 0, team2 gives 1 and everything else gives -1.
TEST(BindLoadedAnimSet, SideFromTheFolderAndOnlyForTwoFiles)
{
    CEntityDescTable& table = GetEntityDescTable();
    table.Clear();
    CPlayerDesc* d = table.AddPlayerDesc(ECHASER);
    ModelActor actor;
    d->actor = &actor;
    struct Case
    {
        const char* folder;
        std::uint32_t files;
        int models;
        int side;
    };
    // The name has to match in full, so team2x counts as no team, and a null folder is accepted.
    // With one file in place of two no model is built and the side stays at -9.
    const Case cases[] = {{"team1", 2, 1, 0},   {"team2", 2, 1, 1},  {"balls", 2, 1, -1},
                          {"team2x", 2, 1, -1}, {nullptr, 2, 1, -1}, {"team2", 1, 0, -9}};
    for (const Case& c : cases)
    {
        actor.models = 0;
        actor.side = -9;
        EntityLoadEvent e;
        // The event finds its actor through the description's slot, which is why the description
        // was tied to the actor above.
        e.descIndex = static_cast<std::uint32_t>(d->slot);
        e.folder = c.folder;
        e.fileCount = c.files;
        e.skeletonFile = "A.SKL";
        BindLoadedAnimSet(e);
        EXPECT_EQ(actor.models, c.models) << (c.folder ? c.folder : "null");
        EXPECT_EQ(actor.side, c.side) << (c.folder ? c.folder : "null");
    }
    // A description index outside the table, or one without an actor, binds nothing.
    EntityLoadEvent far;
    far.descIndex = 4000;
    far.fileCount = 2;
    // Set once for both calls below, so the final check covers the index outside the table and the
    // description without an actor.
    actor.models = 0;
    BindLoadedAnimSet(far);
    d->actor = nullptr;
    far.descIndex = static_cast<std::uint32_t>(d->slot);
    BindLoadedAnimSet(far);
    EXPECT_EQ(actor.models, 0);
    table.Clear();
}

} // namespace
