// The controlled player's contact play and flight, one steering call at a time: the lunge's cone,
// the steal and lunge distances, the shove one call after it starts, the ropes, the flight
// height and the bank.
#include "Actors/ControllerKinds.h"
#include "EventSystem/MatchEvents.h"
#include "Gameplay/Match/MatchRules.h"
#include "TeamsFixture.h"

#include <cmath>

namespace
{

constexpr float kPi = 3.14159265f;

Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

void Place(CActorController* c, float x, float y, float z, const Vec4& velocity = Vec4{})
{
    Transform_ResetWithTranslation(c->placement, x, y, z, 1.0f);
    c->placement.vector = velocity;
    if (c->actor)
        c->actor->SetTransform(c->placement);
}

float HorizontalDistance(const Vec4& a, const Vec4& b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// Team 0's current player steers against team 1's, which carries the scoring ball.
class Steering : public Teams
{
protected:
    void SetUp() override
    {
        Teams::SetUp();
        Humans(1);
        Start(0);
        lobbet = static_cast<CLobbetController*>(CNormalMatch::Get().GetLobbet());
        ASSERT_NE(lobbet, nullptr);
        player = Team(0).currentPlayer;
        opp = Team(1).currentPlayer;
        ASSERT_NE(player, nullptr);
        ASSERT_NE(opp, nullptr);
        Place(player, 0.0f, 20.0f, 0.0f);
        Team(0).actionDelay = 0;
    }
    void TearDown() override
    {
        lobbet->holder = nullptr;
        player->heldBall = opp->heldBall = nullptr;
        Teams::TearDown();
    }
    // The opponent carries the ball at the point.
    void Carrier(float x, float z, const Vec4& velocity = Vec4{})
    {
        Place(opp, x, 20.0f, z, velocity);
        lobbet->holder = opp;
        opp->heldBall = lobbet;
        lobbet->placement = opp->placement;
    }
    // One call toward the ball, the tackle asked for, with the stick.
    const MoveCommand* Tackle(const Vec4& move = Vec4{})
    {
        return SteerOnce(Team(0), player, move, false, lobbet);
    }

    CLobbetController* lobbet = nullptr;
    CPlayerController* player = nullptr;
    CPlayerController* opp = nullptr;
};

TEST_F(Steering, AStealAtCloseRangeALungeFromFarther)
{
    CMatchTeam& team = Team(0);
    // 2.4 away: the ball is stolen at once, no lunge and no move; the robbed team is knocked back.
    Carrier(-2.4f, 0.0f);
    Tackle();
    EXPECT_EQ(team.lungeTime, 0.0f);
    EXPECT_EQ(Team(1).actionLockTicks, 25);
    EXPECT_GT(Vec3_Length(Team(1).impulse), 0.0f);

    // 2.6 away, standing: the lunge closes 1.1 at 10 a second, lengthened to 0.3 s and 0.1 more.
    Team(1).actionLockTicks = 0;
    team.actionDelay = 0;
    raised.clear();
    Carrier(-2.6f, 0.0f);
    ASSERT_NE(Tackle(Vec4{-1.0f, 0.0f, 0.0f, 0.0f}), nullptr);
    EXPECT_NEAR(team.lungeTime, 0.4f - 1.0f / 24.0f, 1e-5f);
    EXPECT_NEAR(team.lungeVector.x, -2.6f, 1e-4f);
    EXPECT_EQ(Count("PlayerMoveEvent"), 1);
    EXPECT_EQ(Team(1).actionLockTicks, 0);
}

TEST_F(Steering, TheLungeBendsTowardTheStickOutsideItsCone)
{
    CMatchTeam& team = Team(0);
    ASSERT_EQ(team.lungeCone, 90.0f);
    // The carrier stands 6.0 along -x; the stick points at an angle from it. Inside the cone's
    // 45 degrees the lunge aims at the carrier; at 50 it is pulled onto the stick and shortened a
    // little; from 3 x cos(45) - cos(angle) of 1.0 on (90, 100, 135) it keeps 0.3 of its length.
    struct Case
    {
        float degrees;
        bool bent;
        float factor;
    };
    const float h = std::cos(kPi / 4.0f);
    const float f50 = 3.0f * (h - std::cos(50.0f * kPi / 180.0f));
    const Case cases[] = {
        {30.0f, false, 1.0f}, {50.0f, true, (1.0f - f50) + 0.3f * f50},
        {90.0f, true, 0.3f},  {100.0f, true, 0.3f},
        {135.0f, true, 0.3f},
    };
    for (const Case& c : cases)
    {
        team.lungeTime = 0.0f;
        team.actionDelay = 0;
        team.actionLockTicks = 0;
        Place(player, 0.0f, 20.0f, 0.0f);
        Carrier(-6.0f, 0.0f);
        const float a = c.degrees * kPi / 180.0f;
        const Vec4 stick{-std::cos(a), 0.0f, std::sin(a), 0.0f};
        Tackle(stick);
        ASSERT_GT(team.lungeTime, 0.0f) << c.degrees;
        const Vec4 v = team.lungeVector;
        EXPECT_NEAR(Vec3_Length(v), 6.0f * c.factor, 1e-3f) << c.degrees;
        const Vec4 along = c.bent ? stick : Vec4{-1.0f, 0.0f, 0.0f, 0.0f};
        EXPECT_NEAR((v.x * along.x + v.z * along.z) / Vec3_Length(v), 1.0f, 1e-4f) << c.degrees;
    }
}

TEST_F(Steering, AShoveIsResolvedOneCallAfterItStarts)
{
    CMatchTeam& team = Team(0);
    g_MatchRules.RuleFlags[4] = 1;
    struct Case
    {
        const char* name;
        float distance;
        bool hit;
    };
    for (const Case& c : {Case{"hit", 2.4f, true}, Case{"miss", 2.6f, false}})
    {
        team.shoveTicks = 0;
        team.actionLockTicks = Team(1).actionLockTicks = 0;
        Place(player, 0.0f, 20.0f, 0.0f);
        player->heldBall = lobbet;
        lobbet->holder = player;
        Place(opp, -c.distance, 20.0f, 0.0f);
        raised.clear();
        SteerOnce(team, player, Vec4{}, true);
        EXPECT_EQ(team.shoveTicks, 1) << c.name;
        EXPECT_EQ(Count("ControlledPlayerEvent"), 0) << c.name;
        Place(player, 0.0f, 20.0f, 0.0f);
        ASSERT_NE(SteerOnce(team, player, Vec4{}, false), nullptr) << c.name;
        EXPECT_EQ(team.shoveTicks, 0) << c.name;
        EXPECT_EQ(Count("ControlledPlayerEvent"), c.hit ? 1 : 0) << c.name;
        // The shoved team is locked for 15; a miss locks the shover for 14.
        EXPECT_EQ(Team(1).actionLockTicks, c.hit ? 15 : 0) << c.name;
        EXPECT_EQ(team.actionLockTicks, c.hit ? 0 : 14) << c.name;
    }
}

TEST_F(Steering, TheRopesHoldThePlayerNearTheBallAndTheOpponent)
{
    CMatchTeam& team = Team(0);
    // A loose ball at a distance along -x: where the call leaves the player standing still.
    struct Case
    {
        const char* name;
        float distance;
        std::uint8_t ai;
        float held;
    };
    const Case cases[] = {
        {"overstretched by 3: pulled 0.6", 8.0f, 0, 7.4f},
        {"overstretched by 15: pulled at most 2.0", 20.0f, 0, 18.0f},
        {"within the rope", 4.0f, 0, 4.0f},
        {"too near: held 1.5 short", 1.0f, 0, 1.5f},
        {"the computer's rope of 100", 20.0f, 1, 20.0f},
    };
    for (const Case& c : cases)
    {
        team.aiControlled = c.ai;
        team.actionLockTicks = 0;
        Place(player, 0.0f, 20.0f, 0.0f);
        Place(lobbet, -c.distance, 20.0f, 0.0f);
        const MoveCommand* m = SteerOnce(team, player, Vec4{}, false, lobbet);
        ASSERT_NE(m, nullptr) << c.name;
        const Vec4 p{m->target.matrix.m[3][0], 0.0f, m->target.matrix.m[3][2], 1.0f};
        EXPECT_NEAR(HorizontalDistance(p, PositionOf(lobbet)), c.held, 1e-4f) << c.name;
        EXPECT_EQ(team.ropeLength, c.ai ? 100.0f : 5.0f) << c.name;
    }
    team.aiControlled = 0;

    // The rope between the current players pulls from beyond its length and pushes out to it
    // from nearer.
    for (const float distance : {10.0f, 3.0f})
    {
        team.ropeLength = 5.0f;
        Place(opp, 0.0f, 20.0f, 0.0f);
        Place(player, distance, 20.0f, 0.0f);
        CEntityRecord::ClearQueues(player->actor->record);
        team.ApplyRopePull();
        const auto* m = static_cast<const MoveCommand*>(player->actor->record->head[kQueueMotion]);
        ASSERT_NE(m, nullptr) << distance;
        EXPECT_NEAR(m->target.matrix.m[3][0], distance == 10.0f ? 9.0f : 5.0f, 1e-4f) << distance;
    }
}

TEST_F(Steering, AClimbIsCappedByTheHorizontalSpeedADescentIsNot)
{
    CMatchTeam& team = Team(0);
    for (const float target : {30.0f, 10.0f})
    {
        Place(player, 0.0f, 20.0f, 0.0f, Vec4{-5.0f, 0.0f, 0.0f, 0.0f});
        CEntityRecord::ClearQueues(player->actor->record);
        player->actor->record->rewound = 1;
        team.UpdateControlledPlayer(player, ControlInput{}, false, false, nullptr, target, 1.0f);
        const auto* m = static_cast<const MoveCommand*>(player->actor->record->head[kQueueMotion]);
        ASSERT_NE(m, nullptr);
        const float newY = 20.0f;
        const float expected = target > newY ? 5.0f * 0.95f : (target - newY) * 24.0f;
        EXPECT_NEAR(m->target.vector.y, expected, 1e-3f) << target;
    }
}

TEST_F(Steering, TheBankIsClampedAt60DegreesAndDecays)
{
    CMatchTeam& team = Team(0);
    const float limit = 60.0f * kPi / 180.0f;
    // Flying straight on: the bank rate keeps its value, the angle is clamped, then damped by
    // 0.5 and the rate by 0.75.
    struct Case
    {
        float roll, rate, angle;
    };
    for (const Case& c : {Case{1.5f, 0.4f, limit}, Case{-1.5f, -0.4f, -limit}, Case{0.2f, 0.0f, 0.2f}})
    {
        Place(player, 0.0f, 20.0f, 0.0f);
        player->roll = c.roll;
        player->rollRate = c.rate;
        const MoveCommand* m = SteerOnce(team, player, Vec4{});
        ASSERT_NE(m, nullptr);
        EXPECT_NEAR(player->roll, c.angle * 0.5f, 1e-5f) << c.roll;
        EXPECT_NEAR(player->rollRate, c.rate * 0.75f, 1e-5f) << c.roll;
        // The placement's up axis leans by the damped angle.
        EXPECT_NEAR(std::asin(std::fabs(m->target.matrix.m[1][0])), std::fabs(player->roll), 1e-4f) << c.roll;
    }
}

} // namespace
