// The team's searches: the nearest chasers of either team, the weighted catcher, the hoops a
// pass or a shot looks for, and the nearer beater.
#include "Actors/ControllerKinds.h"
#include "Gameplay/Match/MatchTeam.h"
#include "Gameplay/Match/NormalMatch.h"
#include "support/MatchFixture.h"

namespace
{

class TeamSearch : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        Start(0);
        ASSERT_EQ(g.Running, 1);
        // Every rider far away, so each case places only the riders it needs.
        for (CMatchTeam& team : mode().Teams)
            for (CPlayerController* p : team.players)
                if (p)
                    Put(p, 0.0f, 1000.0f, 0.0f);
        mode().HoopCount = 0;
    }

    static CNormalMatch& mode() { return CNormalMatch::Get(); }
    static CMatchTeam& Team(int i) { return CNormalMatch::Get().Teams[i]; }
    static void Put(CActorController* c, float x, float y, float z)
    {
        c->placement.matrix.m[3][0] = x;
        c->placement.matrix.m[3][1] = y;
        c->placement.matrix.m[3][2] = z;
    }
    static void Hoop(float x, float y, float z, std::int32_t owner)
    {
        HoopEntry& h = mode().Hoops[mode().HoopCount++];
        h = HoopEntry{x, y, z, 0.0f, owner, 1.0f, 1};
    }
};

TEST_F(TeamSearch, NearestChasersOfEitherTeam)
{
    CMatchTeam& t0 = Team(0);
    CMatchTeam& t1 = Team(1);
    Put(t0.chasers[0], 10, 0, 0);
    Put(t0.chasers[1], 0, 0, 10); // as near as chaser 0: the first wins
    Put(t0.chasers[2], 3, 4, 0);  // nearest in 3D (5), excluded in one case
    Put(t1.chasers[0], 0, 0, 2);
    Put(t1.chasers[2], 0, 0, 1);
    const Vec4 origin{0, 0, 0, 1};
    EXPECT_EQ(t0.NearestChaserTo(origin, nullptr), t0.chasers[2]);
    EXPECT_EQ(t0.NearestChaserTo(origin, t0.chasers[2]), t0.chasers[0]);
    EXPECT_EQ(t0.NearestOpponentChaserTo(origin, nullptr), t1.chasers[2]);
    EXPECT_EQ(t0.NearestOpponentChaserTo(origin, t1.chasers[2]), t1.chasers[0]);
    // A missing chaser is skipped.
    CPlayerController* saved = t0.chasers[2];
    t0.chasers[2] = nullptr;
    EXPECT_EQ(t0.NearestChaserTo(origin, nullptr), t0.chasers[0]);
    t0.chasers[2] = saved;
    // Nobody within the bound: none.
    EXPECT_EQ(t0.NearestChaserTo(Vec4{1e6f, 0, 0, 1}, nullptr), nullptr);
}

TEST_F(TeamSearch, BestCatcherWeighsTheOpponentsDistances)
{
    CMatchTeam& t0 = Team(0);
    CMatchTeam& t1 = Team(1);
    CPlayerController* passer = t0.chasers[1];
    Put(passer, 0, 0, 0);
    Put(t0.chasers[0], 10, 0, 0); // own: 100
    Put(t1.chasers[0], 8, 0, 0);  // opponent: 64 x 3 = 192 by default
    const Vec4 origin{0, 0, 0, 1};
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t0.chasers[0]);
    // The opponent's weight: its own ThisTeamCatchMod times this team's OtherTeamCatchMod.
    t0.OtherTeamCatchMod = 1.5f; // 64 x 1.5 = 96
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t1.chasers[0]);
    t0.OtherTeamCatchMod = 3.0f;
    t1.ThisTeamCatchMod = 0.5f;
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t1.chasers[0]);
    t1.ThisTeamCatchMod = 1.0f;
    // The own weight scales the own distances.
    t0.ThisTeamCatchMod = 2.0f; // 200 against 192
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t1.chasers[0]);
    t0.ThisTeamCatchMod = 1.0f;
    // During a special move the chain eases the weight: chain 7, m = (3 - 0.5) / 25 + 0.5 = 0.6.
    passer->moveKind = 6;
    t0.passChain = 7;
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t1.chasers[0]);
    // Chain 0 divides by 2: m = 1.75, 112 against 100.
    t0.passChain = 0;
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t0.chasers[0]);
    // A chain longer than the table reads its last entry.
    t0.passChain = 40;
    EXPECT_EQ(t0.BestCatcherFor(origin, passer), t1.chasers[0]);
}

TEST_F(TeamSearch, TargetHoopsAreTheOtherTeams)
{
    CMatchTeam& t0 = Team(0);
    Vec4 out{7, 7, 7, 7};
    EXPECT_FALSE(t0.NearestTargetHoop(out, Vec4{}));
    EXPECT_FLOAT_EQ(out.x, 7.0f); // untouched
    Hoop(5, 0, 0, 0);             // own: never a target
    Hoop(-50, 90, 0, 1);          // horizontally nearest, however high
    Hoop(-60, 20, 0, 1);
    ASSERT_TRUE(t0.NearestTargetHoop(out, Vec4{0, 20, 0, 1}));
    EXPECT_FLOAT_EQ(out.x, -50.0f);
    EXPECT_FLOAT_EQ(out.y, 90.0f);
    // An inactive entry is skipped.
    mode().Hoops[1].active = 0;
    ASSERT_TRUE(t0.NearestTargetHoop(out, Vec4{0, 20, 0, 1}));
    EXPECT_FLOAT_EQ(out.x, -60.0f);
}

TEST_F(TeamSearch, NearestChaserUnlessAHoopIsNearer)
{
    CMatchTeam& t0 = Team(0);
    Put(t0.chasers[0], 0, 10, 0); // 3D distance 10 from the point
    Hoop(5, 0, 0, 0);             // own hoop, nearer: ignored
    const Vec4 point{0, 0, 0, 1};
    EXPECT_EQ(t0.NearestChaserUnlessHoopNearer(point, nullptr), t0.chasers[0]);
    Hoop(-9, 50, 0, 1); // the other team's, 9 away horizontally: nearer
    EXPECT_EQ(t0.NearestChaserUnlessHoopNearer(point, nullptr), nullptr);
    mode().Hoops[1].x = -11.0f;
    EXPECT_EQ(t0.NearestChaserUnlessHoopNearer(point, nullptr), t0.chasers[0]);
}

TEST_F(TeamSearch, ShotHoopOnlyInTheScoringZone)
{
    // Team 0 attacks toward -x; the hoops of team 1 stand there.
    CMatchTeam& t0 = Team(0);
    CPlayerController* p = t0.chasers[1];
    Hoop(-97.5f, 20, 7.5f, 1);
    Hoop(-97.5f, 27.5f, 0, 1);
    Hoop(-97.5f, 20, -7.5f, 1);
    Hoop(97.5f, 20, 0, 0);
    // Outside the zone around (-150, 0) of radius 84: no hoop.
    Put(p, 0, 20, 0);
    EXPECT_EQ(t0.ChooseShotHoop(p, Vec4{-1, 0, 0, 0}), -1);
    EXPECT_EQ(t0.ChooseShotHoop(nullptr, Vec4{-1, 0, 0, 0}), -1);
    // Inside: the hoop within 45 degrees of the axis best aligned with the aim.
    Put(p, -80, 20, 0);
    EXPECT_EQ(t0.ChooseShotHoop(p, Vec4{-1, 0, 0, 0}), 1);
    EXPECT_EQ(t0.ChooseShotHoop(p, Vec4{-1, 0, 1, 0}), 0);
    EXPECT_EQ(t0.ChooseShotHoop(p, Vec4{-1, 0, -1, 0}), 2);
    // All hoops more than 45 degrees off the axis: the one nearest to it, whatever the aim.
    Put(p, -96, 20, 30);
    EXPECT_EQ(t0.BestTargetHoop(p, Vec4{0, 0, 1, 0}), 0);
    EXPECT_EQ(t0.BestTargetHoop(p, Vec4{0, 0, -1, 0}), 0);
    // A hoop straight across the axis (90 degrees off) is held while no hoop is nearer to it.
    mode().HoopCount = 0;
    Put(p, -80, 20, 0);
    Hoop(-80, 20, 10, 1);
    EXPECT_EQ(t0.BestTargetHoop(p, Vec4{0, 0, -1, 0}), 0);
}

TEST_F(TeamSearch, NearestBeater)
{
    CMatchTeam& t0 = Team(0);
    CActorController* ball = mode().GetLobbet();
    ASSERT_NE(ball, nullptr);
    Put(ball, 0, 0, 0);
    Put(t0.beaters[0], 5, 0, 0);
    Put(t0.beaters[1], 5, 0, 0); // as near: beater 0 stays
    EXPECT_EQ(t0.NearestBeater(ball), t0.beaters[0]);
    Put(t0.beaters[1], 4, 0, 0);
    EXPECT_EQ(t0.NearestBeater(ball), t0.beaters[1]);
    // Beyond a squared distance of 1e10 neither is taken.
    Put(t0.beaters[0], 2e5f, 0, 0);
    Put(t0.beaters[1], 2e5f, 0, 0);
    EXPECT_EQ(t0.NearestBeater(ball), nullptr);
    EXPECT_EQ(t0.NearestBeater(nullptr), nullptr);
    CPlayerController* saved = t0.beaters[0];
    t0.beaters[0] = nullptr;
    Put(t0.beaters[1], 1, 0, 0);
    EXPECT_EQ(t0.NearestBeater(ball), t0.beaters[1]);
    t0.beaters[0] = saved;
    // The base team has no beaters to offer.
    EXPECT_EQ(static_cast<const CTeam&>(Team(1)).CTeam::NearestBeater(ball), nullptr);
}

} // namespace
