// The defensive flight on a started match: when it is available, the marker's launch, the leash
// to the carrier, the lock-on held once gained, and the finish locked, missed and with a loose
// ball.
#include "Actors/ActorKinds.h"
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Team.h"
#include "TeamActionFixture.h"

#include <cmath>
#include <cstring>

namespace
{

class DefenceFlightTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        // Team 1 defends: its chaser flies the marker at team 0's carrier.
        team = &Mode().Teams[1];
        flyer = Chaser(1, 0);
        carrier = Chaser(0, 0);
        team->currentPlayer = flyer;
        Mode().Teams[0].currentPlayer = carrier;
        marker = team->targetEntity;
        ASSERT_NE(marker, nullptr);
        Put(flyer, Vec4{20, 20, 0, 1}, Vec4{-1, 0, 0, 0}, Vec4{-24, 0, 0, 0});
        Put(carrier, Vec4{0, 20, 0, 1});
        Mode().SetBallHolder(Mode().Lobbet, carrier, 2);
        Put(Mode().Lobbet, Vec4{0, 20, 0, 1});
        raised.clear();
    }
    CTargetActor& Marker() { return *static_cast<CTargetActor*>(marker->actor); }
    float Word(std::uint32_t i)
    {
        float f;
        std::memcpy(&f, marker->actor->FieldWord(i), sizeof f);
        return f;
    }
    // The marker's last queued move.
    const MoveCommand* LastMove() const
    {
        const auto moves = Moves(marker);
        return moves.empty() ? nullptr : moves.back();
    }

    CTeam* team = nullptr;
    CPlayerController* flyer = nullptr;
    CPlayerController* carrier = nullptr;
    CActorController* marker = nullptr;
};

TEST_F(DefenceFlightTest, Availability)
{
    const float pot = CGameDatabase::Get().teams[1].tackleCost;
    const struct
    {
        const char* what;
        std::uint8_t rule, challenge, idle;
        std::int32_t delay;
        float bar;
        bool keeper, want;
    } cases[] = {
        {"all set", 1, 0, 1, -1, pot, false, true},
        {"the rule off", 0, 0, 1, -1, pot, false, false},
        {"the action delay running", 1, 0, 1, 0, pot, false, false},
        {"the opponent's big move running", 1, 0, 0, -1, pot, false, false},
        {"the bar below the pot", 1, 0, 1, -1, pot * 0.5f, false, false},
        {"a keeper", 1, 0, 1, -1, pot, true, false},
        {"team 1 in a challenge, whatever the bar", 1, 1, 0, -1, 0.0f, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_MatchRules.RuleFlags[3] = c.rule;
        g_MatchRules.ChallengeOn = c.challenge;
        Mode().Teams[0].bigMoveIdle = c.idle;
        team->actionDelay = c.delay;
        Mode().MoveMeters[1][2] = c.bar;
        team->currentPlayer = c.keeper ? Mode().Teams[1].keeper : flyer;
        EXPECT_EQ(team->CanDefenceFlight(), c.want);
    }
    g_MatchRules.ChallengeOn = 0;
    g_MatchRules.RuleFlags[3] = 1;
}

TEST_F(DefenceFlightTest, TheLaunchAndTheLeash)
{
    const std::int32_t now = g.StepCounter;
    team->StartDefenceFlight();
    EXPECT_EQ(team->teamState, 6);
    EXPECT_EQ(Count("SpecialMoveEvent"), 1);
    const MoveCommand* start = LastMove();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->end, now + 1);
    EXPECT_EQ(start->startGiven[kMovePosition], 1);
    EXPECT_FLOAT_EQ(start->startPlacement.matrix.m[3][0], 20.0f);
    EXPECT_FLOAT_EQ(TargetOf(start).x, 19.0f); // one tick along the flyer's velocity
    Ticks(1);

    // The first step launches the marker 6 short of the carrier over 10 ticks.
    team->SteerDefenceFlight(Vec4{1, 0, 0, 0});
    const MoveCommand* launch = LastMove();
    ASSERT_NE(launch, nullptr);
    EXPECT_EQ(launch->end - launch->start, 10);
    EXPECT_EQ(launch->attachedActor, carrier->actor);
    EXPECT_EQ(launch->targetMode[kMovePosition], 3);
    EXPECT_VEC3(TargetOf(launch), 6.0f, 0.0f, 0.0f);
    EXPECT_EQ(team->flightStarted, 1);
    // No step while the marker's queues still run.
    team->SteerDefenceFlight(Vec4{1, 0, 0, 0});
    EXPECT_EQ(Moves(marker).size(), 1u);

    // Later steps: flying away from the carrier, the marker is held on the leash and keeps only
    // the part of its speed across the leash.
    const struct
    {
        Vec4 velocity;
        bool keepsSome;
    } cases[] = {{{48, 0, 0, 0}, false}, {{48, 0, 30, 0}, true}};
    for (const auto& c : cases)
    {
        CEntityRecord::ClearQueues(marker->actor->record);
        marker->actor->record->rewound = 1;
        Put(marker, Vec4{10, 20, 0, 1}, Vec4{1, 0, 0, 0}, c.velocity);
        marker->actor->record->rewound = 1;
        team->SteerDefenceFlight(Vec4{1, 0, 0, 0});
        const MoveCommand* step = LastMove();
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->end - step->start, 1);
        const Vec4 p = TargetOf(step), v = step->target.vector;
        const Vec4 toCarrier{-p.x, 20.0f - p.y, -p.z, 0.0f};
        EXPECT_NEAR(Vec3_Length(toCarrier), 6.0f, 1e-3f);
        EXPECT_NEAR(v.x * toCarrier.x + v.y * toCarrier.y + v.z * toCarrier.z, 0.0f, 1e-2f);
        EXPECT_EQ(std::fabs(v.z) > 1.0f, c.keepsSome);
    }
}

TEST_F(DefenceFlightTest, ALockIsGainedOnceAndHeld)
{
    team->StartDefenceFlight();
    Ticks(1);
    raised.clear();
    // Within 1.5 of the ball: locked, one event, the marker's value and state follow.
    Put(marker, Vec4{1, 20, 0, 1});
    EXPECT_TRUE(team->AdvanceDefenceFlight(0.25f));
    EXPECT_EQ(team->lockTicks, 5000);
    EXPECT_TRUE(team->AdvanceDefenceFlight(0.5f));
    EXPECT_EQ(Count("SpecialMoveEvent"), 1);
    EXPECT_EQ(Marker().targetActor, Mode().Lobbet->actor);
    Ticks(1);
    EXPECT_EQ(Marker().state, 1);
    EXPECT_FLOAT_EQ(Word(1), 0.5f);
    // Out of the radius the hold counts down and the attempt stays locked.
    Put(marker, Vec4{9, 20, 0, 1});
    for (int i = 0; i < 48; ++i)
        EXPECT_TRUE(team->AdvanceDefenceFlight(0.5f));
    EXPECT_EQ(team->lockTicks, 5000 - 48);
    EXPECT_EQ(Count("SpecialMoveEvent"), 1);
}

TEST_F(DefenceFlightTest, TheFinishLockedMissedAndWithALooseBall)
{
    const struct
    {
        const char* what;
        bool locked, loose;
        std::int32_t state;
        float fade;
        std::uint32_t reason;
    } cases[] = {
        {"locked", true, false, 2, 0.0f, 2},
        {"missed", false, false, 3, 1.0f, 3},
        {"loose ball, missed", false, true, 3, 1.0f, 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        DefenceFlightTest::TearDown();
        DefenceFlightTest::SetUp();
        CPlayerController* victim = carrier;
        if (c.loose)
        {
            Mode().SetBallHolder(Mode().Lobbet, nullptr, 2);
            victim = Chaser(0, 1);
            Mode().Teams[0].currentPlayer = victim;
            Put(victim, Vec4{-5, 20, 5, 1});
        }
        Mode().PowerBars[0] = 0.5f;
        team->lockTicks = c.locked ? 4000 : 0;
        const std::int32_t now = g.StepCounter;
        team->FinishDefenceFlight();
        EXPECT_EQ(team->teamState, 4);
        ASSERT_FALSE(raised.empty());
        EXPECT_NEAR(Mode().PowerBars[0], c.locked ? 0.5f - team->SMTPenalty : 0.5f, 1e-6f);
        if (!c.locked)
        {
            // A miss: the flyer runs 10 toward its victim (the carrier, or the opponent's current
            // player while the ball is loose).
            const auto run = Moves(flyer);
            ASSERT_EQ(run.size(), 1u);
            const Vec4 v = At(victim);
            const float dx = v.x - 20.0f, dz = v.z, d = std::sqrt(dx * dx + dz * dz);
            EXPECT_VEC3(TargetOf(run[0]), 20.0f + 10.0f * dx / d, 20.0f, 10.0f * dz / d);
        }
        // The marker: its end state, the fade over 9 ticks, then 0.
        const MoveCommand* hold = LastMove();
        ASSERT_NE(hold, nullptr);
        EXPECT_EQ(hold->end, now + 10);
        Ticks(1);
        EXPECT_EQ(Marker().state, c.state);
        Ticks(8);
        EXPECT_NEAR(Word(2), c.fade, 1e-5f);
        Ticks(1);
        EXPECT_EQ(Word(2), 0.0f);
    }
}

} // namespace
