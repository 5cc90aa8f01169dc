// The rule engine of a normal match: the height graph, the hoops and scores, the bars and the
// release, the match status, possession and touches, catches, the match-event commands and
// goals, the kick-off banner, the attacking balls and the faults the mode guards against.
#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "Core/GameServices.h"
#include "EventSystem/MatchEvents.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/HeightGraph.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Match/StandIns/MatchStandIns.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/Behaviours/BehaviourFrame.h"
#include "support/AlertCapture.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <limits>
#include <vector>

namespace
{

// A cut-scene manager that answers a forced scorer and records the plays.
class ScriptedCutScenes final : public MatchCutScenes
{
public:
    bool IsAnyActive() override { return false; }
    void StopAll() override {}
    const void* PickCrowdCutscene(std::int32_t) override { return nullptr; }
    std::int32_t CreateInstanceGeneral(const void*) override { return -1; }
    CutSceneInstance* Instance(std::int32_t) override { return nullptr; }
    void SubscribeController() override {}
    void UnsubscribeController() override {}
    std::int32_t ForcedScorerIndex() override { return forced; }
    const void* PickCrowdCutsceneForSide(bool) override { return crowdItem; }
    void PlayCutScene(const void* item, const char* name, std::int32_t type, std::int32_t side,
                      std::uint8_t celebration, std::uint8_t started) override
    {
        plays.push_back(Play{item, name ? name : "", type, side, celebration, started});
    }

    struct Play
    {
        const void* item;
        std::string name;
        std::int32_t type, side;
        std::uint8_t celebration, started;
    };
    std::int32_t forced = -1;
    const void* crowdItem = nullptr;
    std::vector<Play> plays;
};

class TestCutScene final : public CutSceneInstance
{
};

template <class E> struct Listen
{
    Listen() { Router::Subscribe<E>(this, &Listen::On); }
    ~Listen() { Router::UnsubscribeObject<E>(this); }
    void On(E* e) { seen.push_back(*e); }
    std::vector<E> seen;
};

class NormalMatchTest : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        Random_Seed(1);
        g_ForcedBars[0] = g_ForcedBars[1] = -1.0f;
    }
    void TearDown() override
    {
        MatchFixture::TearDown();
        PitchScale = 1.0f;
        Tweaks::Tackle = Tweaks::TackleValues{};
        g_ForcedBars[0] = g_ForcedBars[1] = -1.0f;
    }

    static CNormalMatch& mode() { return CNormalMatch::Get(); }
    static CMatchTeam& Team(int i) { return CNormalMatch::Get().Teams[i]; }
    static CLobbetController& Ball() { return *static_cast<CLobbetController*>(CNormalMatch::Get().Lobbet); }
    static void Put(CActorController* c, float x, float y, float z)
    {
        Transform t;
        Transform_ResetWithTranslation(t, x, y, z, 1.0f);
        c->actor->SetTransform(t);
        c->SyncTransformFromActor();
    }
    // A match-event command of the type on the entity's match queue, due now.
    template <class C> C* Command(CActorController* on, std::int32_t type)
    {
        return static_cast<C*>(QueueCommand(kQueueMatchEvents, type, -1, on->actor, g.StepCounter));
    }
};

TEST(HeightGraph, SamplesInverseIndexLookupAndPhase)
{
    Pitch_Reset();
    HeightGraphTable t;
    HeightGraph_Build(t);
    int lowest = 0, highest = 0;
    for (int i = 1; i < kHeightGraphSamples; ++i)
    {
        lowest = t.samples[i] < t.samples[lowest] ? i : lowest;
        highest = t.samples[i] > t.samples[highest] ? i : highest;
    }
    EXPECT_EQ(lowest, 216);
    EXPECT_NEAR(t.samples[216], -0.970f, 0.001f);
    EXPECT_EQ(highest, 52);
    EXPECT_NEAR(t.samples[52], 0.872f, 0.001f);
    EXPECT_FLOAT_EQ(t.samples[0], -0.5f);
    EXPECT_EQ(t.inverse[0], 216);
    EXPECT_EQ(t.inverse[255], 52);

    const struct
    {
        float value;
        int entry;
    } lookups[] = {{-1.0f, 0},
                   {1.0f, 255},
                   {5.0f, 255},
                   {-5.0f, 0},
                   {-1.0f - 2.0f / 256.0f, 0},
                   {0.0f, 128},
                   {-0.5f, 64},
                   {std::numeric_limits<float>::quiet_NaN(), 0},
                   {std::numeric_limits<float>::infinity(), 255},
                   {-std::numeric_limits<float>::infinity(), 0}};
    for (const auto& c : lookups)
        EXPECT_FLOAT_EQ(HeightGraph_InverseLookup(t, c.value), t.inverse[c.entry] / 256.0f) << c.value;

    const struct
    {
        float phase, velocity, phaseAfter, velocityAfter;
    } steps[] = {
        {0.995f, 0.5f, 0.003f, 0.008f}, {0.002f, -1.0f, 0.994f, -0.008f}, {0.25f, 0.0f, 0.25f, 0.0f}};
    for (const auto& c : steps)
    {
        HeightGraphPhase p{c.phase, c.velocity};
        HeightGraph_AdvancePhase(p);
        EXPECT_NEAR(p.phase, c.phaseAfter, 1e-6f) << c.phase;
        EXPECT_NEAR(p.velocity, c.velocityAfter, 1e-7f) << c.phase;
    }

    // Other multipliers replace samples and index alike.
    HeightGraphSinMul1 = 3.0f;
    HeightGraphSinMul2 = 5.0f;
    HeightGraphTable other;
    HeightGraph_Build(other);
    EXPECT_FLOAT_EQ(other.samples[0], -0.5f);
    EXPECT_NE(other.samples[52], t.samples[52]);
    Pitch_Reset();
}

TEST_F(NormalMatchTest, HeightGraphThroughTheMode)
{
    Start(0);
    CNormalMatch& m = mode();
    const Vec4 centre{0.0f, 0.0f, 0.0f, 1.0f};
    const float h = g.GetHeightMapHeight(centre);
    // Phase 0.999 blends the last sample with sample 0.
    m.HeightGraph.phase = 0.999f;
    const float p = 0.999f * 256.0f;
    const float f = p - 255.0f;
    const float v = (1.0f - f) * g_HeightGraph.samples[255] + f * g_HeightGraph.samples[0];
    EXPECT_NEAR(m.SampleHeightGraph(centre), (v + 1.0f) * 0.5f * HeightGraphMaxHeight, 1e-5f);
    // Sync at the bottom asks for -1, at the top for +1.
    m.SyncHeightGraphPhase(Vec4{0.0f, h, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(m.HeightGraph.phase, HeightGraph_InverseLookup(g_HeightGraph, -1.0f));
    m.SyncHeightGraphPhase(Vec4{0.0f, h + HeightGraphMaxHeight, 0.0f, 1.0f});
    EXPECT_FLOAT_EQ(m.HeightGraph.phase, HeightGraph_InverseLookup(g_HeightGraph, 1.0f));
    // Near either pitch end bottom and top meet: the middle of the graph, no division by zero.
    for (float x : {90.0f, -90.0f})
    {
        m.HeightGraph.velocity = 0.3f;
        m.SyncHeightGraphPhase(Vec4{x, 20.0f, 0.0f, 1.0f});
        EXPECT_FLOAT_EQ(m.HeightGraph.phase, HeightGraph_InverseLookup(g_HeightGraph, 0.0f)) << x;
        EXPECT_FLOAT_EQ(m.HeightGraph.velocity, 0.0f);
    }
    // A hold stops the phase; without one it advances.
    m.HeightGraph.phase = 0.5f;
    m.HeightGraph.velocity = 0.05f;
    m.HeightGraphHold = 2;
    Ticks(2);
    EXPECT_FLOAT_EQ(m.HeightGraph.phase, 0.5f);
    Ticks(1);
    EXPECT_NEAR(m.HeightGraph.phase, 0.505f, 1e-6f);
}

TEST_F(NormalMatchTest, HoopsScoresAndZones)
{
    Start(0);
    CNormalMatch& m = mode();
    ASSERT_EQ(m.HoopCount, 6);
    Listen<HoopEvent> hoops;
    EXPECT_FALSE(m.AddHoop(0, 0, 0, 0, 0, 1.0f));
    EXPECT_TRUE(hoops.seen.empty());
    // At scale 2 the hoops stand at +-195.
    PitchScale = 2.0f;
    m.ClearHoops();
    m.PlaceHoops();
    EXPECT_FLOAT_EQ(m.Hoops[0].x, 195.0f);
    EXPECT_FLOAT_EQ(m.Hoops[3].x, -195.0f);
    EXPECT_EQ(hoops.seen.size(), 12u);
    EXPECT_EQ(hoops.seen[0].active, 0);
    EXPECT_EQ(hoops.seen[6].active, 1);
    EXPECT_FLOAT_EQ(hoops.seen[6].transform[3][0], 195.0f);
    PitchScale = 1.0f;
    // The scoring zone's edge: distance 84 is outside.
    EXPECT_TRUE(m.IsInGoalZone(Vec4{233.9f, 50.0f, 0.0f, 1.0f}, 0, 1.0f));
    EXPECT_FALSE(m.IsInGoalZone(Vec4{66.0f, 0.0f, 0.0f, 1.0f}, 0, 1.0f));
    EXPECT_TRUE(m.IsInGoalZone(Vec4{-100.0f, 0.0f, 0.0f, 1.0f}, 1, 1.0f));
    // The score of a team outside 0..1 is refused.
    AlertCapture alerts;
    Listen<ScoreEvent> scores;
    m.SetScore(2, 50);
    EXPECT_TRUE(scores.seen.empty());
    EXPECT_EQ(AlertCapture::Count("CMatchMode::SetScore WARNING no team 2"), 1);
    // With the scoring ball held by team 1 at x = 10, outside both zones: zone 3.
    Put(Team(1).chasers[0], 10.0f, 20.0f, 0.0f);
    m.SetBallHolder(m.Lobbet, Team(1).chasers[0], 2);
    Put(m.Lobbet, 10.0f, 20.0f, 0.0f);
    Listen<BarStateEvent> zones;
    Listen<BarFillEvent> fills;
    m.PublishMatchStatus();
    m.PublishMatchStatus();
    ASSERT_EQ(zones.seen.size(), 1u); // only when the zone changes
    EXPECT_EQ(zones.seen[0].zone, 3);
    EXPECT_EQ(zones.seen[0].possessingTeam, 1);
    EXPECT_EQ(fills.seen.size(), 2u);
    EXPECT_EQ(fills.seen[1].holdsLobbet[1], 1);
}

TEST_F(NormalMatchTest, BarsAndTheRelease)
{
    Start(0);
    CNormalMatch& m = mode();
    Listen<BarChangeEvent> releases;
    m.ReleaseBars[0] = 0.6f;
    m.ReleaseBars[1] = 0.3f;
    m.AddToBar(1, 0.2f, 0);
    EXPECT_FLOAT_EQ(m.ReleaseBars[1], 0.4f);
    ASSERT_EQ(releases.seen.size(), 1u);
    EXPECT_EQ(releases.seen[0].release, 1);
    EXPECT_TRUE(m.SeekerPhase());
    EXPECT_FLOAT_EQ(m.SavedReleaseBars[1], 0.4f);
    EXPECT_EQ(Team(0).aiControlled, 1);
    m.AddToBar(1, 0.2f, 0); // once per match
    EXPECT_FLOAT_EQ(m.ReleaseBars[1], 0.4f);
    EXPECT_EQ(releases.seen.size(), 1u);

    // Limits: never below 0, never above 1.
    Router::Raise(MatchEndEvent{});
    Start(0);
    m.AddToBar(0, -0.5f, 0);
    EXPECT_FLOAT_EQ(m.ReleaseBars[0], 0.0f);
    m.AddToBar(1, 2.0f, 0);
    EXPECT_FLOAT_EQ(m.PowerBars[1], 1.0f);
    EXPECT_FLOAT_EQ(m.ReleaseBars[1], 1.0f);

    // Game.2Glintet 0.5 1.7: the next change starts from 0.5 and 1.0.
    Router::Raise(MatchEndEvent{});
    Start(0);
    CNormalMatch::TwoGlintet(0.5f, 1.7f);
    m.AddToBar(0, 0.0f, 0);
    EXPECT_FLOAT_EQ(m.PowerBars[0], 0.5f);
    EXPECT_FLOAT_EQ(m.PowerBars[1], 1.0f);
    EXPECT_FLOAT_EQ(g_ForcedBars[0], -1.0f);

    // Meters: a locked move keeps 0 (no cards collected), an open one fills to its pot.
    Router::Raise(MatchEndEvent{});
    g_MatchRules.ChallengeOn = 0;
    Start(0);
    m.AddToBar(0, 0.5f, 1);
    EXPECT_FLOAT_EQ(m.MoveMeters[0][1], 0.0f); // attacking ball: card 4 not collected
    EXPECT_FLOAT_EQ(m.GetBarValue(0, 4), 0.5f);
    // ApplyCost takes the cost off both bars, not below 0.
    m.SpendBar(0, 0.7f);
    EXPECT_FLOAT_EQ(m.PowerBars[0], 0.0f);
    EXPECT_FLOAT_EQ(m.PendingCosts[0], 0.0f);
    // PowerBars survive a reset; release bars do not.
    m.PowerBars[1] = 0.3f;
    m.ReleaseBars[1] = 0.3f;
    g.ResetMatch();
    EXPECT_FLOAT_EQ(m.PowerBars[1], 0.3f);
    EXPECT_FLOAT_EQ(m.ReleaseBars[1], 0.0f);
}

TEST_F(NormalMatchTest, PossessionChangesHands)
{
    Start(0);
    CNormalMatch& m = mode();
    Listen<PossessionEvent> possession;
    Listen<LobbetTakenEvent> taken;
    CPlayerController* a = Team(0).chasers[0];
    CPlayerController* b = Team(0).chasers[1];
    CPlayerController* c = Team(1).chasers[0];
    m.SetBallHolder(m.Lobbet, a, 2);
    EXPECT_EQ(m.PossessingTeam, 0);
    EXPECT_EQ(a->heldBall, m.Lobbet);
    Team(0).passChain = 3;
    Team(0).possessionCountdown = Team(1).possessionCountdown = 0;
    // A pass inside the team: no countdown, both bytes 0.
    possession.seen.clear();
    m.SetBallHolder(m.Lobbet, b, 0);
    ASSERT_EQ(possession.seen.size(), 1u);
    EXPECT_EQ(possession.seen[0].changed, 0);
    EXPECT_EQ(possession.seen[0].wonInPlay, 0);
    EXPECT_EQ(Team(0).possessionCountdown, 0);
    EXPECT_EQ(a->heldBall, nullptr);
    // An interception by the other team: both countdowns 12, the losing chain broken.
    m.SetBallHolder(m.Lobbet, c, 0);
    EXPECT_EQ(possession.seen.back().changed, 1);
    EXPECT_EQ(possession.seen.back().wonInPlay, 1);
    EXPECT_EQ(possession.seen.back().playerIndex, 1u);
    EXPECT_EQ(Team(0).possessionCountdown, 12);
    EXPECT_EQ(Team(1).possessionCountdown, 12);
    EXPECT_EQ(Team(0).passChain, 0);
    EXPECT_FALSE(Team(0).HoldsBall(m.Lobbet));
    EXPECT_TRUE(Team(1).HoldsBall(m.Lobbet));
    EXPECT_EQ(m.PossessingTeam, 1);
    // A release leaves the possessing team and raises nothing.
    const std::size_t before = possession.seen.size();
    m.SetBallHolder(m.Lobbet, nullptr, 0);
    EXPECT_EQ(m.PossessingTeam, 1);
    EXPECT_EQ(possession.seen.size(), before);
    EXPECT_EQ(c->heldBall, nullptr);
    // The possession command: how 2 tells nobody, how 0 names the passer.
    auto* placed = Command<BallHolderCommand>(m.Lobbet, 9);
    placed->kind = 2;
    placed->ball = m.Lobbet;
    placed->holder = a;
    auto* stolen = Command<BallHolderCommand>(m.Lobbet, 9);
    stolen->kind = 0;
    stolen->ball = m.Lobbet;
    stolen->holder = c;
    stolen->passer = a;
    m.Lobbet->actor->RunMatchCommands(0);
    ASSERT_EQ(taken.seen.size(), 1u);
    EXPECT_EQ(taken.seen[0].flag, 1);
    EXPECT_EQ(taken.seen[0].other, static_cast<std::uint32_t>(CActor::GetDescription(a->actor)->slot));
    EXPECT_EQ(taken.seen[0].player->side, 1);
}

TEST_F(NormalMatchTest, TouchesCatchALooseOrFlyingBall)
{
    Start(0);
    CNormalMatch& m = mode();
    Listen<CatchEvent> catches;
    CPlayerController* chaser = Team(0).chasers[0];
    CPlayerController* keeper = Team(0).keeper;
    CPlayerController* beater = Team(0).beaters[0];
    Put(m.Lobbet, 0.0f, 20.0f, 0.0f);
    // A beater and a rider in state 1 take no part.
    m.OnBallTouched(beater, m.Lobbet);
    chaser->stateWord = 1;
    m.OnBallTouched(chaser, m.Lobbet);
    chaser->stateWord = 0;
    EXPECT_EQ(m.Lobbet->actor->record->head[kQueueMatchEvents], nullptr);
    // A rider whose team already holds the ball refuses it.
    Team(0).heldBalls[0] = m.Lobbet;
    m.OnBallTouched(chaser, m.Lobbet);
    EXPECT_EQ(m.Lobbet->actor->record->head[kQueueMatchEvents], nullptr);
    Team(0).heldBalls[0] = nullptr;
    // A shot in flight (state 9) caught by a keeper that is not the current player: the catch,
    // the keeper's catch animation with its touch command, CatchEvent {keeper, 0}.
    Put(keeper, 5.0f, 20.0f, 0.0f);
    Ball().stateWord = 9;
    m.OnBallTouched(keeper, m.Lobbet);
    ASSERT_EQ(catches.seen.size(), 1u);
    EXPECT_EQ(catches.seen[0].interception, 0);
    EXPECT_EQ(catches.seen[0].catcher->side, 0);
    EXPECT_EQ(Ball().stateWord, 4); // being caught
    const CActionCommand* touch = keeper->actor->record->head[kQueueMatchEvents];
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->GetType(), 8);
    // The catch completes: the keeper holds the ball, which rides with it.
    Ticks(14);
    EXPECT_EQ(Ball().holder, keeper);
    EXPECT_EQ(Ball().stateWord, 3);
    EXPECT_EQ(m.PossessingTeam, 0);
    EXPECT_EQ(Team(0).statistics[0], 1); // the keeper's touch command counted its restart
}

TEST_F(NormalMatchTest, ATackleTouchCountsOnceAndLocksBothLatches)
{
    Start(0);
    CNormalMatch& m = mode();
    CPlayerController* holder = Team(1).chasers[0];
    CPlayerController* tackler = Team(0).chasers[0];
    Put(holder, 0.0f, 20.0f, 0.0f);
    Put(tackler, 0.5f, 20.0f, 0.0f);
    m.SetBallHolder(m.Lobbet, holder, 2);
    Ball().stateWord = 3;
    holder->placement.vector = Vec4{20.0f, 0.0f, 0.0f, 0.0f};
    tackler->placement.vector = Vec4{10.0f, 0.0f, 0.0f, 0.0f};
    TouchLatch& latch = m.TouchLatches[tackler->slotIndex];
    latch = TouchLatch{0, 0, 1, 0, 0};
    TouchEvent e{m.Lobbet, tackler, 0};
    m.OnTouchEvent(&e);
    EXPECT_EQ(latch.countdown, 24);
    EXPECT_EQ(m.TouchLatches[holder->slotIndex].countdown, 24);
    // The steal runs to its end, frames trunc(20 x 10 / 35 / 20 x 24) = 6 raised to 9.
    const CActionCommand* steal = m.Lobbet->actor->record->head[kQueueMatchEvents];
    ASSERT_NE(steal, nullptr);
    const std::int32_t now = g.StepCounter;
    bool possessionAtEnd = false;
    for (const CActionCommand* c = steal; c; c = c->next)
        possessionAtEnd |= c->GetType() == 9 && c->start == now + 8 && c->end == now + 9;
    EXPECT_TRUE(possessionAtEnd);
    // While the latch counts down, a touch is ignored.
    const CActionCommand* tail = m.Lobbet->actor->record->tail[kQueueMatchEvents];
    m.OnTouchEvent(&e);
    EXPECT_EQ(m.Lobbet->actor->record->tail[kQueueMatchEvents], tail);
    Ticks(10);
    EXPECT_EQ(Ball().holder, tackler);
    EXPECT_EQ(m.PossessingTeam, 0);
}

TEST_F(NormalMatchTest, CatchWindows)
{
    Start(0);
    CNormalMatch& m = mode();
    CPlayerController* catcher = Team(0).chasers[2];
    g.StepCounter = 190;
    struct Expected
    {
        std::int32_t start, end, state3, possessionStart, carryFrom;
    } cases[] = {{200, 206, 205, 205, 206}, {200, -1, 200, 200, 201}};
    for (const Expected& c : cases)
    {
        CEntityRecord::ClearQueues(m.Lobbet->actor->record);
        ASSERT_TRUE(
            QueueCatchAttach(g.Records, m.Lobbet, catcher, m.Lobbet->placement, 0, c.start, c.end, 0));
        std::vector<const CActionCommand*> states, possession;
        for (const CActionCommand* k = m.Lobbet->actor->record->head[kQueueMatchEvents]; k; k = k->next)
            (k->GetType() == 5 ? states : possession).push_back(k);
        ASSERT_EQ(states.size(), 2u);
        EXPECT_EQ(states[0]->start, c.start);
        EXPECT_EQ(static_cast<const CallbackCommand*>(states[0])->value, 4);
        EXPECT_EQ(states[1]->start, c.state3);
        EXPECT_EQ(static_cast<const CallbackCommand*>(states[1])->value, 3);
        ASSERT_EQ(possession.size(), 1u);
        EXPECT_EQ(possession[0]->start, c.possessionStart);
        EXPECT_EQ(possession[0]->end, c.possessionStart + 1);
        EXPECT_EQ(static_cast<const BallHolderCommand*>(possession[0])->kind, 1);
        const CActionCommand* carry = m.Lobbet->actor->record->head[kQueueMotion];
        ASSERT_NE(carry, nullptr);
        EXPECT_EQ(carry->start, c.carryFrom);
        EXPECT_EQ(carry->end, kEndEndless);
        const CActionCommand* field = m.Lobbet->actor->record->head[kQueueFields];
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->start, c.state3);
    }
    // A catcher without a loaded model flies exactly to the catch point and still takes the ball.
    g.StepCounter = 0;
    CEntityRecord::ClearQueues(m.Lobbet->actor->record);
    Transform at;
    Transform_ResetWithTranslation(at, 3.0f, 20.0f, 4.0f, 1.0f);
    ASSERT_TRUE(QueueCatchAttach(g.Records, m.Lobbet, catcher, at, 0, 0, 3, 0));
    const auto* fly = static_cast<const MoveCommand*>(catcher->actor->record->head[kQueueMotion]);
    ASSERT_NE(fly, nullptr);
    EXPECT_FLOAT_EQ(fly->target.matrix.m[3][0], 3.0f);
    EXPECT_FLOAT_EQ(fly->target.matrix.m[3][2], 4.0f);
    Ticks(4);
    EXPECT_EQ(Ball().holder, catcher);
}

TEST_F(NormalMatchTest, GoalsAndTheCelebration)
{
    ScriptedCutScenes cs;
    MatchServicesInUse().cutScenes = &cs;
    Start(0);
    CNormalMatch& m = mode();
    Listen<ScoreEvent> scores;
    Listen<GoalEvent> goals;
    // Draws r = 39.99, 40.0 and 50.0 (of 0..100) in turn.
    const struct
    {
        int draw;
        std::int32_t choice;
    } draws[] = {{13104, 3}, {13107, 1}, {16384, 0}};
    for (const auto& d : draws)
    {
        // Find a seed whose first draw is the wanted one.
        std::uint32_t seed = 0;
        for (;; ++seed)
        {
            Random_Seed(seed);
            if (Random_Next() == d.draw)
                break;
        }
        Random_Seed(seed);
        scores.seen.clear();
        auto* goal = Command<GoalCommand>(Team(1).chasers[0], 6);
        goal->teamIndex = 1;
        goal->value = 2;
        goal->scorer = Team(1).chasers[0]->actor;
        Team(1).chasers[0]->actor->RunMatchCommands(0);
        ASSERT_EQ(scores.seen.size(), 1u);
        EXPECT_EQ(scores.seen[0].team, 1);
        EXPECT_EQ(m.KickOffTeam, 0);
        EXPECT_EQ(m.GoalCutSceneChoice, d.choice) << d.draw;
        EXPECT_EQ(goals.seen.back().cutSceneChoice, d.choice);
    }
    EXPECT_EQ(scores.seen[0].score1, 30);
    EXPECT_EQ(Team(1).statistics[1], 3);
    // A shot of kind 3 gets no cut-scene.
    m.PendingShotKind = 3;
    Random_Seed(0);
    GoalCommand goal;
    goal.teamIndex = 0;
    m.OnGoal(&goal, 0);
    EXPECT_EQ(m.GoalCutSceneChoice, 0);
    EXPECT_EQ(scores.seen.back().score0, 10);
    // A goal of a team outside 0..1 changes nothing.
    AlertCapture alerts;
    goal.teamIndex = 2;
    m.OnGoal(&goal, 0);
    EXPECT_EQ(m.Scores[0], 10);
    EXPECT_EQ(AlertCapture::Count("CMatchMode::OnGoal WARNING no team 2"), 1);

    // The follow-up: choice 3 is "Score2"; then the manager is told whether one started.
    m.GoalCutSceneChoice = 3;
    TeamValueCommand follow;
    follow.teamIndex = 1;
    m.OnGoalFollowUp(&follow);
    ASSERT_EQ(cs.plays.size(), 2u);
    EXPECT_EQ(cs.plays[0].name, "Score2");
    EXPECT_EQ(cs.plays[0].side, 1);
    EXPECT_EQ(cs.plays[1].type, 2);
    EXPECT_EQ(cs.plays[1].started, 1);
    // A crowd choice during speech, when not allowed, becomes the celebration.
    cs.plays.clear();
    cs.settings.AllowCrowdCSDuringSpeech = false;
    m.SpeechPlaying = 1;
    m.GoalCutSceneChoice = 1;
    m.OnGoalFollowUp(&follow);
    EXPECT_EQ(cs.plays[0].name, "Score2");
    EXPECT_EQ(cs.settings.MissedCrowdCSCount, 1);
    // Choice 0: slow motion, nothing started.
    cs.plays.clear();
    m.GoalCutSceneChoice = 0;
    const int before = timeScales;
    m.OnGoalFollowUp(&follow);
    EXPECT_EQ(timeScales, before + 1);
    ASSERT_EQ(cs.plays.size(), 1u);
    EXPECT_EQ(cs.plays[0].started, 0);
    // During the seeker phase nothing starts.
    cs.plays.clear();
    m.SeekerPhaseFlag = 1;
    m.GoalCutSceneChoice = 3;
    m.OnGoalFollowUp(&follow);
    ASSERT_EQ(cs.plays.size(), 1u);
    EXPECT_EQ(cs.plays[0].started, 0);
    Router::Raise(MatchEndEvent{});
    InstallMatchStandIns();
}

TEST_F(NormalMatchTest, GoalTriggerScoresAtTheDefendersHoop)
{
    ScriptedCutScenes cs;
    MatchServicesInUse().cutScenes = &cs;
    Start(0);
    CNormalMatch& m = mode();
    Listen<GoalEvent> goals;
    m.PendingShotTeam = 1;
    m.PendingShotKind = 0;
    PendingShotRecord shot{2};
    m.PendingShot = &shot;
    m.OnGoalTrigger(nullptr);
    ASSERT_EQ(goals.seen.size(), 1u);
    EXPECT_EQ(goals.seen[0].hoop, 0); // team 0's first hoop
    EXPECT_EQ(goals.seen[0].shotKind, 3);
    EXPECT_EQ(goals.seen[0].scorer, CActor::GetDescription(Team(1).chasers[2]->actor));
    EXPECT_EQ(m.GoalTriggerCount, 1);
    // No hoop of the defending team: hoop 0. A forced scorer of 5: no scorer, the goal counts.
    for (int h = 0; h < 3; ++h)
        m.Hoops[h].active = 0;
    cs.forced = 5;
    m.OnGoalTrigger(nullptr);
    EXPECT_EQ(goals.seen[1].hoop, 0);
    EXPECT_EQ(goals.seen[1].scorer, nullptr);
    EXPECT_EQ(m.Scores[1], 20);
    m.PendingShot = nullptr;
    Router::Raise(MatchEndEvent{});
    InstallMatchStandIns();
}

TEST_F(NormalMatchTest, NoticesTacklesAndRestarts)
{
    Start(0);
    CNormalMatch& m = mode();
    CPlayerController* p = Team(0).chasers[0];
    Listen<HitReactionEvent> hits;
    Listen<RamballHitEvent> rams;
    auto* reaction = Command<PlayerMoveCommand>(p, 15);
    reaction->controller = p;
    reaction->durationFrames = 36;
    reaction->moveKind = 7;
    auto* hit = Command<RamballHitCommand>(p, 14);
    hit->ball = m.Ramballs[1];
    hit->hitPlayer = p;
    auto* target = Command<ComboCommand>(p, 16);
    target->controller = p;
    target->values[0] = 77;
    const float point[3] = {1.0f, 2.0f, 3.0f};
    std::memcpy(&target->values[1], point, sizeof point);
    // Two tackles in one tick: only the second waits for the update.
    auto* first = Command<TackleCommand>(p, 11);
    first->words[1] = 1;
    auto* second = Command<TackleCommand>(p, 11);
    second->words[1] = 2;
    auto* refused = Command<TackleCommand>(p, 11);
    refused->words[0] = 1;
    auto* restart = Command<TeamNoticeCommand>(p, 8);
    restart->teamIndex = 1;
    auto* bad = Command<TeamNoticeCommand>(p, 8);
    bad->teamIndex = -3;
    AlertCapture alerts;
    Team(0).passChain = 4;
    p->actor->RunMatchCommands(0);
    ASSERT_EQ(hits.seen.size(), 1u);
    EXPECT_FLOAT_EQ(hits.seen[0].seconds, 1.5f);
    EXPECT_EQ(hits.seen[0].value, 7u);
    EXPECT_EQ(Team(0).actionLock, 36);
    ASSERT_EQ(rams.seen.size(), 1u);
    EXPECT_EQ(rams.seen[0].attackingBall1, 1u);
    EXPECT_EQ(p->lastRamballHit, m.Ramballs[1]);
    EXPECT_EQ(Team(0).targetFlag, 1);
    EXPECT_EQ(Team(0).targetWord, 77u);
    EXPECT_FLOAT_EQ(Team(0).targetPoint.z, 3.0f);
    EXPECT_EQ(m.TacklePending, 1);
    EXPECT_EQ(m.PendingTackle.words[1], 2u);
    EXPECT_EQ(m.KickOffTeam, 1);
    EXPECT_EQ(Team(1).statistics[0], 1);
    EXPECT_EQ(Team(0).passChain, 0); // the other team's chain breaks
    EXPECT_EQ(AlertCapture::Count("CMatchMode::OnRestartAwarded WARNING no team -3"), 1);
    Ticks(1);
    EXPECT_EQ(m.TacklePending, 0);
}

TEST_F(NormalMatchTest, TheKickOffBanner)
{
    Start(0);
    CNormalMatch& m = mode();
    Listen<KickOffCueEvent> cues;
    Listen<KickOffPlayerEvent> players;
    TestCutScene throwUp;
    throwUp.CutSceneType = 0;
    throwUp.CutSceneKind = 3;
    g.OnCutSceneEnd(throwUp); // the centre throw-up arms the banner: window 50..60
    ASSERT_EQ(cues.seen.size(), 1u);
    EXPECT_EQ(cues.seen[0].closing, 0);
    EXPECT_EQ(cues.seen[0].second, 0);
    EXPECT_EQ(m.Banner.windowStart, 50);
    std::vector<int> cueTicks;
    for (int t = 1; t <= 70; ++t)
    {
        const std::size_t before = cues.seen.size();
        if (t == 30)
            m.Banner.decidingTeam = 1;
        Ticks(1);
        if (cues.seen.size() > before)
            cueTicks.push_back(m.Banner.elapsed * 10 + cues.seen.back().closing);
    }
    // {0, 1} at elapsed 10, {1, 0} at 50 only.
    EXPECT_EQ(cueTicks, (std::vector<int>{100, 501}));
    EXPECT_EQ(players.seen.size(), 1u);
    EXPECT_EQ(players.seen[0].descIndex,
              static_cast<std::uint32_t>(CActor::GetDescription(Team(1).currentPlayer->actor)->slot));
    EXPECT_FALSE(m.IsKickOffWindowOpen());
}

TEST_F(NormalMatchTest, KickOffAndHandOverGuardTheirTeams)
{
    Start(0);
    CNormalMatch& m = mode();
    AlertCapture alerts;
    m.KickOffToKeeper(2);
    m.GiveLobbetToControlled(-1);
    EXPECT_EQ(AlertCapture::Count("CNormalMatch::KickOffToKeeper WARNING no team 2"), 1);
    EXPECT_EQ(AlertCapture::Count("CNormalMatch::GiveLobbetToControlled WARNING no team -1"), 1);
    // A team without a keeper or a current player gives nothing.
    CPlayerController* keeper = Team(0).keeper;
    Team(0).keeper = nullptr;
    m.KickOffToKeeper(0);
    Team(0).keeper = keeper;
    CPlayerController* current = Team(1).currentPlayer;
    Team(1).currentPlayer = nullptr;
    m.GiveLobbetToControlled(1);
    Team(1).currentPlayer = current;
    EXPECT_EQ(Ball().holder, nullptr);
    EXPECT_EQ(m.PossessingTeam, -1);
    // A hand-over from an instance's team index.
    TestCutScene give;
    give.CutSceneType = 0;
    give.CutSceneKind = 6;
    give.TeamIndex = 1;
    g.OnCutSceneEnd(give);
    EXPECT_EQ(Ball().holder, current);
    EXPECT_EQ(Ball().stateWord, 3);
    EXPECT_EQ(m.PossessingTeam, 1);
}

TEST_F(NormalMatchTest, AttackingTeamAndAttackingBalls)
{
    Start(0);
    CNormalMatch& m = mode();
    // Possession wins over team states.
    Team(0).teamState = 4;
    m.SetBallHolder(m.Lobbet, Team(1).chasers[0], 2);
    m.ChooseAttackingTeam();
    EXPECT_EQ(m.AttackingTeam, 1);
    m.SetBallHolder(m.Lobbet, nullptr, 2);
    Team(1).ReleaseBall(m.Lobbet, false);
    m.ChooseAttackingTeam();
    EXPECT_EQ(m.AttackingTeam, 1); // team 0 in state 4: the other attacks
    Team(0).teamState = 0;
    Team(1).teamState = 0;
    m.ChooseAttackingTeam();
    EXPECT_EQ(m.AttackingTeam, 0);
    // The attacking balls roam (13) while nobody holds the scoring ball.
    Ticks(1);
    EXPECT_EQ(m.Ramballs[0]->stateWord, 13);
    EXPECT_EQ(m.Ramballs[1]->stateWord, 13);
    // A ball in mode 15 is left alone.
    m.Ramballs[0]->SetKind(15);
    Ticks(1);
    EXPECT_EQ(m.Ramballs[0]->stateWord, 15);
    // A challenge of kind 2 flies no attacking ball.
    m.Ramballs[1]->SetKind(0);
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.ChallengeKind = 2;
    m.Update();
    EXPECT_EQ(m.Ramballs[1]->stateWord, 0);
    g_MatchRules.ChallengeOn = 0;
    g_MatchRules.ChallengeKind = 0;
    EXPECT_FLOAT_EQ(CIdleMode::Get().GetLobbetHeight(), 10.0f);
}

} // namespace

namespace
{

// A mode that records which teams it is asked for.
class AskedMode final : public CMatchMode
{
public:
    void Init() override {}
    void Update() override {}
    void Shutdown() override {}
    void EndStep() override {}
    void Reset() override { BaseReset(); }
    void RegisterBall(CActorController*, std::int32_t) override {}
    CTeam* GetTeam(std::int32_t index) override
    {
        asked.push_back(index);
        return nullptr;
    }
    CActorController* GetLobbet() override { return nullptr; }
    CActorController* GetRamball(std::int32_t) override { return nullptr; }

    std::vector<std::int32_t> asked;
};

TEST_F(NormalMatchTest, AChallengeResetVisitsAtMostTwoTeams)
{
    AskedMode m;
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.TeamCount = 5;
    AlertCapture alerts;
    m.Reset();
    ASSERT_FALSE(m.asked.empty());
    for (std::int32_t i : m.asked)
        EXPECT_TRUE(i == 0 || i == 1) << i;
    EXPECT_EQ(AlertCapture::Count("CMatchMode::SetScore WARNING"), 0);
    EXPECT_EQ(m.PossessingTeam, -1);
    EXPECT_EQ(m.ZoneState, 4);
}

TEST_F(NormalMatchTest, AThirdAttackingBallStaysUnregistered)
{
    Start(0);
    CNormalMatch& m = mode();
    CActorController* first = m.Ramballs[0];
    CActorController* second = m.Ramballs[1];
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A ball whose number within its kind is 2 is ignored with a warning: it stays an entity.
    auto* desc = static_cast<CBallDesc*>(CActor::GetDescription(second->actor));
    ASSERT_NE(desc, nullptr);
    desc->subtype = 2;
    AlertCapture alerts;
    m.RegisterBall(second, kActorRamball);
    desc->subtype = 1;
    EXPECT_EQ(AlertCapture::Count("CMatchMode::RegisterBall WARNING attacking ball of subtype 2"), 1);
    EXPECT_EQ(m.Ramballs[0], first);
    EXPECT_EQ(m.Ramballs[1], second);
    EXPECT_EQ(m.GetBall(2), first);
    EXPECT_EQ(m.GetBall(3), second);
    EXPECT_EQ(m.GetBall(4), nullptr);
    EXPECT_EQ(m.GetBall(-1), nullptr);
    // A kind of no ball stores nothing.
    m.RegisterBall(first, kActorChaser);
    EXPECT_EQ(m.Lobbet, m.GetBall(0));
}

} // namespace
