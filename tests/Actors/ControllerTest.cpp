// The controllers: the scoring ball's touch test, the targeting of the power-ups, the rider's
// reach in frames, its team and the held ball's pose flag.
#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "EventSystem/MatchEvents.h"
#include "Gameplay/Match/NormalMatch.h"
#include "support/MatchFixture.h"

#include <cstring>
#include <new>
#include <vector>

namespace
{

// Records a copy of each TouchEvent the router delivers, in order, so a test can count touches and
// read both parties. The subscription holds a pointer to this object, so TearDown has to remove it
// before the fixture dies.
class Touches : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        // Turned off before the match starts and back on in TearDown, because CGameplay is shared
        // with the tests that follow.
        CGameplay::Get().SetModeUpdateEnabled(false);
        Start(0);
        // The touch test alone: the mode's catches would take the ball on the first touch.
        Router::UnsubscribeObject<TouchEvent>(&CNormalMatch::Get());
        Router::Subscribe<TouchEvent>(this, &Touches::OnTouch);
    }
    void TearDown() override
    {
        Router::Unsubscribe<TouchEvent>(this, &Touches::OnTouch);
        CGameplay::Get().SetModeUpdateEnabled(true);
        MatchFixture::TearDown();
    }
    void OnTouch(TouchEvent* e) { touches.push_back(*e); }
    // Moves the actor first and then copies its transform into the controller. Without the sync, a
    // direct TestTouch call would run on the controller's earlier position.
    void Put(int slot, float x)
    {
        Transform t;
        Transform_ResetWithTranslation(t, x, 0, 0, 1);
        g.Actors[slot]->SetTransform(t);
        g.Controllers[slot]->SyncTransformFromActor();
    }
    CLobbetController& Ball() { return *static_cast<CLobbetController*>(g.Controllers[0]); }

    std::vector<TouchEvent> touches;
};

// The rows bracket the radius for each state. State 0 touches at 1.49 but not at 1.5, and states 5
// and 6 split between 0.74 and 0.75. A distance of 0.9 is outside in state 7 and inside in state
// 9.
TEST_F(Touches, ARiderTouchesOnlyStrictlyInsideTheRadius)
{
    struct Case
    {
        int state;
        float x;
        bool touches;
    } cases[] = {{0, 1.5f, false}, {0, 1.49f, true}, {5, 0.75f, false},
                 {6, 0.74f, true}, {7, 0.9f, false}, {9, 0.9f, true}};
    Put(0, 0);
    for (const Case& c : cases)
    {
        touches.clear();
        Ball().stateWord = c.state;
        Put(5, c.x);
        Ball().TestTouch(g.Controllers[5]);
        EXPECT_EQ(touches.size(), c.touches ? 1u : 0u) << c.state << " at " << c.x;
        if (!touches.empty())
        {
            EXPECT_EQ(touches[0].touching, &Ball());
            EXPECT_EQ(touches[0].touched, g.Controllers[5]);
        }
    }
}

TEST_F(Touches, HolderAndExclusiveTouchersBlockOthers)
{
    Put(0, 0);
    Put(5, 0.5f);
    Put(6, 0.5f);
    // The holder is a third rider, so slot 5 is refused although 0.5 is well inside the radius.
    Ball().holder = g.Controllers[7];
    Ball().TestTouch(g.Controllers[5]);
    EXPECT_TRUE(touches.empty());
    Ball().holder = nullptr;
    Ball().exclusiveToucher = g.Controllers[6];
    Ball().TestTouch(g.Controllers[5]);
    EXPECT_TRUE(touches.empty());
    // The touch by the exclusive rider counts and also clears the reservation. That is why slot 5,
    // refused a moment ago, now gives the second event.
    Ball().TestTouch(g.Controllers[6]);
    Ball().TestTouch(g.Controllers[5]);
    ASSERT_EQ(touches.size(), 2u);
    EXPECT_EQ(Ball().exclusiveToucher, nullptr);
}

TEST_F(Touches, TheMatchTestsEveryRiderEachTick)
{
    Put(0, 0);
    Put(5, 1.49f);
    // Slot 5 stands just inside, so three ticks give three events. The exact count also requires
    // that no other rider be in reach of the origin.
    Ticks(3);
    EXPECT_EQ(touches.size(), 3u);
    Put(5, 1.5f);
    touches.clear();
    Ticks(2);
    EXPECT_TRUE(touches.empty());
}

TEST_F(Touches, RiderTeamComesFromItsDescriptionUntilTeamPlaySetsIt)
{
    auto* keeper0 = static_cast<CPlayerController*>(g.Controllers[4]);
    auto* keeper1 = static_cast<CPlayerController*>(g.Controllers[14]);
    EXPECT_EQ(keeper0->TeamIndex(), 0);
    EXPECT_EQ(keeper1->TeamIndex(), 1);
    // Team play has set the team: without it the description answers, without both nobody.
    CPlayerController* unbound = keeper0;
    CTeam* team = unbound->team;
    ASSERT_NE(team, nullptr);
    unbound->team = nullptr;
    EXPECT_EQ(unbound->TeamIndex(), 0);
    CActor* actor = unbound->actor;
    unbound->actor = nullptr;
    EXPECT_EQ(unbound->TeamIndex(), -1);
    // Both pointers go back before the fixture tears the match down.
    unbound->actor = actor;
    unbound->team = team;
    EXPECT_FALSE(keeper0->QueryA(nullptr));
}

TEST(PlayerController, FramesToReachAtTheDefaultSpeed)
{
    CChaserController c;
    Transform t;
    // The offsets 15 and 20 make a distance of 25 from the origin, so 60 frames correspond to
    // about 0.417 units a frame.
    Transform_ResetWithTranslation(t, 15, 0, 20, 1);
    EXPECT_EQ(c.FramesToReach(t), 60);
}

class TestTargeting final : public CTargetingController
{
};

class TestActor final : public CActor
{
};

TEST(Targeting, PicksTheActorsInRange)
{
    TestTargeting t;
    t.range = 5.0f;
    t.SetPosition(Vec4{0, 0, 0, 1});
    // Row 3 of the matrix holds the translation. The distances are 3, 4.9 and exactly 5; the last
    // equals the range and counts as outside.
    TestActor near1, near2, far;
    near1.current.matrix.m[3][0] = 3;
    near2.current.matrix.m[3][2] = -4.9f;
    far.current.matrix.m[3][0] = 5;
    struct Case
    {
        CActor* first;
        CActor* second;
        int result;
        CActor* target;
    } cases[] = {
        {&near1, &far, 1, &near1},    {&far, &near2, 0, &near2},    {&far, &far, -1, nullptr},
        {nullptr, &near2, 0, &near2}, {&near1, nullptr, 1, &near1}, {nullptr, nullptr, -1, nullptr},
    };
    for (const Case& c : cases)
    {
        // The stale target shows that a failed pick, result -1, resets it to null. Result 1 means
        // the first actor and 0 the second, and a null candidate is passed over.
        t.target = &far;
        EXPECT_EQ(t.PickTargetInRange(c.first, c.second), c.result);
        EXPECT_EQ(t.target, c.target);
    }
    // Both in range: the draw's parity chooses.
    Random_Seed(7);
    const bool even = (Random_Next() & 1) == 0;
    // Seeding again replays the draw just read, so the pick sees the same parity: even takes the
    // second actor, odd the first.
    Random_Seed(7);
    EXPECT_EQ(t.PickTargetInRange(&near1, &near2), even ? 0 : 1);
    EXPECT_EQ(t.target, even ? static_cast<CActor*>(&near2) : &near1);
}

TEST(PowerUps, StartAsKindTenWithTheirFirstDelays)
{
    Random_Seed(3);
    CPowerUp::InitAll();
    for (const CPowerUp& p : PowerUps().powerUps)
    {
        EXPECT_EQ(p.GetType(), 10);
        EXPECT_GE(p.firstDelay, 120);
        EXPECT_LT(p.firstDelay, 920);
    }
}

// A display event built over spent storage starts with every power-up's flag clear, and nothing
// of the old bytes shows through.
TEST(PowerUps, DisplayRecordsStartCleared)
{
    alignas(PowerUpDisplayEvent) unsigned char storage[sizeof(PowerUpDisplayEvent)];
    std::memset(storage, 0xAB, sizeof storage);
    // Without parentheses after the type, the storage is not zeroed ahead of construction, so a
    // member that no initializer sets would still show 0xAB.
    const auto* e = new (storage) PowerUpDisplayEvent;
    for (const PowerUpDisplayRecord& r : e->placements)
    {
        EXPECT_EQ(r.flag, 0);
        EXPECT_EQ(r.value, 0u);
        EXPECT_EQ(r.words[2], 0u);
        EXPECT_EQ(r.secondPoint.w, 0.0f);
    }
}

} // namespace
