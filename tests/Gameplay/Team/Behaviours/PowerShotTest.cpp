// The power shot on a started match: when it is refused, what its start spends and leaves for the
// goal, the chain of cut-scenes with and without a scene already playing, and the choice of the
// celebration by the draw and the angle on the hoop.
#include "Gameplay/Match/GameDatabase.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/Team.h"
#include "RecordingCutScenes.h"
#include "TeamActionFixture.h"

#include <string>

namespace
{

// The generator's state whose next result is r: the state after it has r in bits 16..30.
std::uint32_t StateBefore(int r)
{
    constexpr std::uint32_t kA = 214013u, kC = 2531011u;
    std::uint32_t inverse = kA; // Newton's iteration for the inverse of kA mod 2^32
    for (int i = 0; i < 5; ++i)
        inverse *= 2u - kA * inverse;
    const std::uint32_t next = static_cast<std::uint32_t>(r) << 16;
    return (next - kC) * inverse;
}

class PowerShotTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        scenes = RecordingCutScenes{};
        MatchServicesInUse().cutScenes = &scenes;
        team = &Mode().Teams[0];
        // A human team below the first level: its draw has one celebration but at 32767.
        team->aiControlled = 0;
        shotsBefore = team->statistics[3];
        shooter = Chaser(0, 0);
        team->currentPlayer = shooter;
        // In team 1's scoring zone (team 0 attacks toward -x), with the bar above the pot.
        Put(shooter, Vec4{-80, 20, 0, 1}, Vec4{-1, 0, 0, 0});
        Mode().MoveMeters[0][2] = CGameDatabase::Get().teams[0].tackleCost;
        Mode().SetBallHolder(Mode().Lobbet, shooter, 2);
        raised.clear();
    }
    void TearDown() override
    {
        InstallMatchStandIns();
        TeamActionFixture::TearDown();
    }
    std::vector<std::string> Created() const
    {
        std::vector<std::string> out;
        for (const auto& c : scenes.created)
            out.push_back(c.name);
        return out;
    }

    RecordingCutScenes scenes;
    CTeam* team = nullptr;
    CPlayerController* shooter = nullptr;
    std::int32_t shotsBefore = 0;
};

TEST_F(PowerShotTest, TheStartSpendsTheBarAndPlaysTheGoalAsAChain)
{
    Random_Seed(StateBefore(0));
    ASSERT_TRUE(team->TryPowerShot());
    // The shot record, the target hoop and what the team spent.
    EXPECT_EQ(Mode().PendingShotTeam, 0);
    EXPECT_EQ(Mode().PendingShotKind, 2);
    ASSERT_NE(Mode().PendingShot, nullptr);
    EXPECT_EQ(Mode().PendingShot->chaserIndex, 0);
    ASSERT_GE(team->powerShotHoop, 0);
    EXPECT_EQ(Mode().Hoops[team->powerShotHoop].owner, 1);
    EXPECT_EQ(scenes.hoopTeam, 0);
    EXPECT_EQ(scenes.hoopIndex, team->powerShotHoop);
    EXPECT_FLOAT_EQ(scenes.hoopPosition.x, Mode().Hoops[team->powerShotHoop].x);
    EXPECT_EQ(Mode().MoveMeters[0][2], 0.0f);
    EXPECT_FALSE(team->HoldsLobbet());
    EXPECT_EQ(Mode().KickOffTeam, 1);
    EXPECT_EQ(team->statistics[3], shotsBefore + 1);
    EXPECT_EQ(team->teamState, 1);
    EXPECT_EQ(team->bigMoveIdle, 0);

    // The scene's event first, then the flight's and the shot's.
    EXPECT_EQ(Names(), (std::vector<std::string>{"MoveStartEvent", "SpecialMoveEvent", "ShotEvent"}));
    // The celebration starts (mode 2), "Score2" (mode 1) and the team's scene (mode 0) follow it.
    EXPECT_EQ(Created(), (std::vector<std::string>{"Shoot30", "Score2", ""}));
    ASSERT_EQ(scenes.instances.size(), 3u);
    EXPECT_EQ(scenes.instances[0].PhaseWord, 2);
    EXPECT_EQ(scenes.instances[0].FlagWord & 0xCu, 0xCu);
    EXPECT_EQ(scenes.instances[1].PhaseWord, 1);
    EXPECT_EQ(scenes.instances[2].PhaseWord, 0);
    EXPECT_EQ(scenes.created[2].code, 2);
    EXPECT_EQ(scenes.chains, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {2, 1}}));
    EXPECT_EQ(scenes.screenGrabClears, 3);
}

TEST_F(PowerShotTest, ASceneAlreadyPlayingKeepsTheCelebrationOut)
{
    // A scene that plays (index 0) before the shot; with all scenes off the bit 28 is set.
    scenes.CreateNamedInstance("playing", -1, 1, 0);
    scenes.created.clear();
    scenes.active = true;
    scenes.allOff = true;
    ASSERT_TRUE(team->TryPowerShot());
    EXPECT_EQ(Created(), (std::vector<std::string>{"Score2", ""}));
    EXPECT_EQ(scenes.chains, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 0}, {2, 1}}));
    EXPECT_NE(scenes.instances[1].FlagWord & (1u << 28), 0u);

    // No instance free: nothing is created, the shot still starts.
    PowerShotTest::TearDown();
    PowerShotTest::SetUp();
    scenes.full = true;
    EXPECT_TRUE(team->TryPowerShot());
    EXPECT_TRUE(scenes.created.empty());
    EXPECT_EQ(team->statistics[3], shotsBefore + 1);
}

TEST_F(PowerShotTest, Refusals)
{
    const char* const cases[] = {"a keeper", "a beater", "outside the zone", "the bar below the pot",
                                 "a challenge"};
    for (int c = 0; c < 5; ++c)
    {
        SCOPED_TRACE(cases[c]);
        PowerShotTest::TearDown();
        PowerShotTest::SetUp();
        switch (c)
        {
            case 0:
                team->currentPlayer = Mode().Teams[0].keeper;
                break;
            case 1:
                team->currentPlayer = Mode().Teams[0].beaters[0];
                break;
            case 2:
                Put(shooter, Vec4{0, 20, 0, 1});
                break;
            case 3:
                Mode().MoveMeters[0][2] *= 0.5f;
                break;
            default:
                g_MatchRules.ChallengeOn = 1;
                break;
        }
        EXPECT_FALSE(team->TryPowerShot());
        EXPECT_TRUE(raised.empty());
        EXPECT_TRUE(scenes.created.empty());
        EXPECT_EQ(team->statistics[3], shotsBefore);
        g_MatchRules.ChallengeOn = 0;
    }
}

TEST_F(PowerShotTest, TheCelebrationByTheDrawAndTheAngle)
{
    // Team 1's middle hoop; the shooter 20 along x from it and dz off its line.
    const std::int32_t hoop = 4;
    ASSERT_EQ(Mode().Hoops[hoop].z, 0.0f);
    const float hx = Mode().Hoops[hoop].x;
    const struct
    {
        const char* what;
        int r;
        float dz;
        bool redraw;
        const char* scene;
    } cases[] = {
        {"tier 1 draws 0", 32766, 0.0f, false, "Shoot30"},
        {"tier 1 at 32767", 32767, 0.0f, false, "shvol"},
        {"exactly 45 degrees", 0, 20.0f, false, "Shoot30"},
        {"steeper: a second draw", 0, 21.0f, true, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PowerShotTest::TearDown();
        PowerShotTest::SetUp();
        Put(shooter, Vec4{hx + 20.0f, 20, c.dz, 1});
        team->powerShotHoop = hoop;
        Random_Seed(StateBefore(c.r));
        const std::uint32_t state = Random_State();
        Random_Next();
        const int second = Random_Next();
        Random_Seed(state);
        ASSERT_TRUE(team->StartPowerShot());
        ASSERT_FALSE(scenes.created.empty());
        const char* const byIndex[3] = {"Shoot30", "shvol", "shrol"};
        const int k = 1 + second * 2 / 32767;
        EXPECT_EQ(scenes.created[0].name, c.redraw ? byIndex[k > 2 ? 2 : k] : c.scene);
    }
}

} // namespace
