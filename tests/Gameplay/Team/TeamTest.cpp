// The teams of a normal match: who plays them, their riders and roles (with descriptions that do
// not fit), the home spots, the team script and the formations file, the control operations, the
// card unlocks, the control input and the camera view.
#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "Core/GameServices.h"
#include "EventSystem/MatchEvents.h"
#include "Gameplay/Match/MatchTeam.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "Gameplay/Team/EntityRecord.h"
#include "Gameplay/Team/TeamLinks.h"
#include "Platform/GameInput.h"
#include "Resource/ResourceRequest.h"
#include "support/AlertCapture.h"
#include "support/MatchFixture.h"
#include "TeamsFixture.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{

TEST_F(Teams, WhoPlaysComesFromTheHumanPlayerCount)
{
    const struct
    {
        const char* name;
        bool declared;
        std::uint32_t humans;
        std::uint8_t ai0, ai1;
    } cases[] = {
        {"no field", false, 0, 1, 1}, {"none", true, 0, 1, 1},  {"one", true, 1, 0, 1},
        {"two", true, 2, 0, 0},       {"three", true, 3, 1, 1},
    };
    for (const auto& c : cases)
    {
        store.fields.clear();
        if (c.declared)
            Humans(c.humans);
        Start(0);
        EXPECT_EQ(Team(0).aiControlled, c.ai0) << c.name;
        EXPECT_EQ(Team(1).aiControlled, c.ai1) << c.name;
        EXPECT_EQ(Team(1).aiAtStart, c.ai1) << c.name;
        EXPECT_EQ(ControlStateSet_Get(1)->aiControlled, c.ai1) << c.name;
        Router::Raise(MatchEndEvent{});
    }
}

TEST_F(Teams, PlayersRolesAndTheStartLine)
{
    Start(0);
    for (int t = 0; t < 2; ++t)
    {
        const CMatchTeam& team = Team(t);
        EXPECT_EQ(team.playerCount, 7);
        EXPECT_EQ(team.padNumber, t);
        EXPECT_EQ(team.opponent, &Team(1 - t));
        EXPECT_EQ(team.mode, &CNormalMatch::Get());
        EXPECT_EQ(team.currentPlayer, team.chasers[1]);
        EXPECT_EQ(team.GetKeeper()->actor->kind, kActorKeeper);
        EXPECT_EQ(team.GetSeeker()->actor->kind, kActorSeeker);
        EXPECT_EQ(team.GetBat(1)->actor->kind, kActorBat);
        EXPECT_EQ(team.GetTargetEntity()->actor->kind, kActorTarget);
        const float s = t == 1 ? 1.0f : -1.0f;
        for (int p = 0; p < 7; ++p)
        {
            const Matrix44& m = team.players[p]->actor->current.matrix;
            EXPECT_FLOAT_EQ(m.m[3][0], -20.0f * s) << t << p;
            EXPECT_FLOAT_EQ(m.m[3][2], 5.0f * static_cast<float>(p));
            EXPECT_FLOAT_EQ(m.m[3][1], g.GetHeightMapHeight(Vec4{-20.0f * s, 0.0f, 5.0f * p, 1.0f}));
            EXPECT_FLOAT_EQ(m.m[2][0], s);  // forward
            EXPECT_FLOAT_EQ(m.m[0][2], -s); // right
            EXPECT_EQ(team.players[p]->team, &team);
            const auto* desc =
                static_cast<const CPlayerDesc*>(CActor::GetDescription(team.players[p]->actor));
            EXPECT_EQ(desc->globalNumber, t * 7 + desc->position);
        }
    }
    // A role getter outside its table answers null.
    for (int i : {-1, 3, 1000})
        EXPECT_EQ(Team(0).GetChaser(i), nullptr) << i;
    for (int i : {-1, 2})
    {
        EXPECT_EQ(Team(0).GetBeater(i), nullptr) << i;
        EXPECT_EQ(Team(0).GetBat(i), nullptr) << i;
    }
}

TEST_F(Teams, DescriptionsThatDoNotFitGiveFewerRiders)
{
    // Team 1's entries first, then team 0's: a referee, a fourth chaser, a third beater, a second
    // seeker, a chaser without a description; no keeper.
    CGameDatabase::Get().match.playerCount = 0;
    GetEntityDescTable().Clear();
    CGameDatabase::Get().match.ballCount = 0;
    AddPlayer(1, EKEEPER, 0);
    AddPlayer(1, ECHASER, 0);
    for (int n = 0; n < 4; ++n)
        AddPlayer(0, ECHASER, n);
    for (int n = 0; n < 3; ++n)
        AddPlayer(0, EBEATER, n);
    AddPlayer(0, ESEEKER, 0);
    AddPlayer(0, ESEEKER, 1);
    AddPlayer(0, EREFEREE, 0);
    MatchDescription& m = CGameDatabase::Get().match;
    m.players[m.playerCount++] = MatchPlayerEntry{ECHASER, 1, 7}; // no such description
    AlertCapture alerts;
    Start(0);
    ASSERT_EQ(g.Running, 1);
    const CMatchTeam& team0 = Team(0);
    EXPECT_EQ(team0.playerCount, 6);
    EXPECT_EQ(team0.chaserCount, 3);
    EXPECT_EQ(team0.beaterCount, 2);
    EXPECT_EQ(team0.keeper, nullptr);
    EXPECT_NE(team0.seeker, nullptr);
    EXPECT_EQ(AlertCapture::Count("CTeam::LoadPlayers WARNING team 0 has no room"), 3);
    EXPECT_EQ(AlertCapture::Count("CTeam::LoadPlayers WARNING entry"), 1); // the referee
    EXPECT_EQ(AlertCapture::Count("CTeam::LoadPlayers WARNING no player 7 of type 1 in team 1"), 1);
    EXPECT_EQ(Team(1).playerCount, 2);
    EXPECT_EQ(Team(1).currentPlayer, nullptr); // no second chaser
    Ticks(5);
    EXPECT_EQ(g.StepCounter, 5);
}

TEST_F(Teams, AnEmptyPoolSkipsThePlayer)
{
    // Every keeper of the pool is taken before the match starts.
    while (g.AddEntity(kActorKeeper))
    {
    }
    AlertCapture alerts;
    Start(0);
    ASSERT_EQ(g.Running, 1);
    EXPECT_EQ(AlertCapture::Count("CTeam::LoadPlayers WARNING no entity for player 0 of type 0"), 2);
    for (int t = 0; t < 2; ++t)
    {
        EXPECT_EQ(Team(t).keeper, nullptr);
        EXPECT_EQ(Team(t).playerCount, 6);
        EXPECT_EQ(Team(t).players[6], nullptr);
    }
    Ticks(2);
}

TEST_F(Teams, HomeSpotsOfEveryCodeInEverySet)
{
    // Expected spots, worked out from the pitch's layout: per team, per spot set, keeper, the
    // three chasers, the two beaters, the seeker.
    struct Spot
    {
        float x, y, z;
    };
    const Spot team0[3][7] = {
        {{91.5f, 0, 3}, {5, 0, -6}, {4, 0, 0}, {5, 0, 6}, {15, 20, -5}, {15, 20, 5}, {60, 0, 2}},
        {{91.5f, 0, 3},
         {70, 0, -3.5f},
         {70, 0, 2.5f},
         {70, 0, 8.5f},
         {80, 20, -2.5f},
         {80, 20, 7.5f},
         {60, 0, 2}},
        {{91.5f, 0, 3},
         {-28, 0, -3.5f},
         {-28, 0, 2.5f},
         {-28, 0, 8.5f},
         {-18, 20, -2.5f},
         {-18, 20, 7.5f},
         {60, 0, 2}},
    };
    const Spot team1[3][7] = {
        {{-91.5f, 0, 3}, {-5, 0, 6}, {-4, 0, 0}, {-5, 0, -6}, {-15, 20, 5}, {-15, 20, -5}, {-60, 0, 2}},
        {{-91.5f, 0, 3},
         {-70, 0, 3.5f},
         {-70, 0, -2.5f},
         {-70, 0, -8.5f},
         {-80, 20, 2.5f},
         {-80, 20, -7.5f},
         {-60, 0, 2}},
        {{-91.5f, 0, 3},
         {28, 0, 3.5f},
         {28, 0, -2.5f},
         {28, 0, -8.5f},
         {18, 20, 2.5f},
         {18, 20, -7.5f},
         {-60, 0, 2}},
    };
    Start(0);
    for (int t = 0; t < 2; ++t)
        for (int j = 0; j < 3; ++j)
            for (int p = 0; p < 7; ++p)
            {
                const Spot& want = t == 0 ? team0[j][p] : team1[j][p];
                const CPlayerController* player = Team(t).players[p];
                const Matrix44& m = player->placements[j].matrix;
                EXPECT_EQ(player->homeValid[j], 1);
                EXPECT_FLOAT_EQ(m.m[3][0], want.x) << t << j << p;
                EXPECT_FLOAT_EQ(m.m[3][1], want.y) << t << j << p;
                EXPECT_FLOAT_EQ(m.m[3][2], want.z) << t << j << p;
                EXPECT_FLOAT_EQ(m.m[2][0], t == 0 ? -1.0f : 1.0f);
            }
}

TEST_F(Teams, TeamScriptByHouseAndTheFormationsFile)
{
    const struct
    {
        bool declared;
        std::uint32_t house;
        const char* file;
        int warnings; // one per team
    } cases[] = {
        {false, 0, "team_0.cli", 0}, {true, 0, "team_0.cli", 0}, {true, 1, "team_1.cli", 0},
        {true, 2, "team_2.cli", 0},  {true, 3, "team_3.cli", 0}, {true, 9, "team_0.cli", 2},
    };
    for (const auto& c : cases)
    {
        store.fields.clear();
        if (c.declared)
            store.Declare(CTeam::kHouseField, 1, {c.house});
        resources.log.clear();
        Team(0).teamScript.submitted = Team(1).teamScript.submitted = 0; // left by an earlier test
        CNormalMatch::Get().MatchScript.submitted = 0;
        AlertCapture alerts;
        Start(0);
        const std::string f = c.file;
        EXPECT_EQ(resources.log,
                  (std::vector<std::string>{"submit stadium/match.cli", "submit team1/Formations.dat",
                                            "submit team1/" + f, "submit team2/Formations.dat",
                                            "submit team2/" + f}))
            << c.house;
        EXPECT_EQ(AlertCapture::Count("CMatchTeam::Init WARNING house 9 "), c.warnings);
        EXPECT_EQ(g.CLITeam, 0); // each team script selects its own team while it runs
        resources.log.clear();
        Router::Raise(MatchEndEvent{});
        // The formations file goes with the match; the script stays until the next Init.
        EXPECT_EQ(resources.log,
                  (std::vector<std::string>{"release team1/Formations.dat", "release team2/Formations.dat"}));
    }
    // A second Init lets go of each request before asking again.
    resources.log.clear();
    Team(0).teamScript.submitted = 1;
    Team(0).Init(&g, 0);
    EXPECT_EQ(resources.log,
              (std::vector<std::string>{"submit team1/Formations.dat", "release team1/team_0.cli",
                                        "submit team1/team_0.cli"}));
    Team(0).Shutdown();
}

TEST_F(Teams, FormationsFileKeptUnread)
{
    Start(0);
    CTeam& team = Team(0);
    std::uint8_t bytes[16] = {};
    team.formationsFile.OnLoad(bytes, sizeof bytes);
    EXPECT_EQ(team.formations.data, bytes);
    EXPECT_EQ(team.formations.size, 16u);
    EXPECT_TRUE(team.formationsFile.OnUnload());
    EXPECT_EQ(team.formations.data, nullptr);
    EXPECT_EQ(team.formationsFile.data, nullptr);
}

TEST_F(Teams, CarrierAndAIControl)
{
    Start(0);
    CMatchTeam& team = Team(0);
    raised.clear();
    // A player whose actor has no description becomes current, unannounced.
    CPlayerController* chaser = team.chasers[0];
    const std::int32_t slot = chaser->actor->descIndex;
    chaser->actor->descIndex = -1;
    team.SetBallCarrier(chaser);
    EXPECT_EQ(team.currentPlayer, chaser);
    EXPECT_TRUE(raised.empty());
    chaser->actor->descIndex = slot;
    team.SetBallCarrier(nullptr);
    EXPECT_EQ(team.currentPlayer, chaser);
    team.SetBallCarrier(team.keeper);
    EXPECT_EQ(Names(), std::vector<std::string>{"SelectedPlayerEvent"});

    raised.clear();
    team.SetAIControlled(team.aiControlled);
    EXPECT_TRUE(raised.empty());
    team.SetAIControlled(0);
    EXPECT_EQ(Names(), std::vector<std::string>{"TeamAIControlEvent"});
    EXPECT_EQ(g_CurrentControlSet, nullptr); // current only while the roots are entered
    EXPECT_EQ(ControlStateSet_Get(0)->aiControlled, 0);
    EXPECT_EQ(ControlStateSet_Get(1)->aiControlled, 1);
    EXPECT_FALSE(TeamLinks::IsAIControlled(&team));

    // A keeper may pass while the action delay runs; nobody when rules flag 0 is clear.
    team.actionDelay = 5;
    team.currentPlayer = team.keeper;
    EXPECT_TRUE(team.CanPass());
    team.currentPlayer = team.chasers[0];
    EXPECT_FALSE(team.CanPass());
    team.actionDelay = -1;
    EXPECT_TRUE(team.CanPass());
    g_MatchRules.RuleFlags[0] = 0;
    EXPECT_FALSE(team.CanPass());
}

TEST_F(Teams, AReleaseTriggerLaunchesAPendingVolley)
{
    Start(0);
    CMatchTeam& team = Team(0);
    auto* own = static_cast<CFlyerActor*>(team.chasers[0]->actor);
    auto* other = static_cast<CFlyerActor*>(Team(1).chasers[0]->actor);
    Router::Raise(FlyerContactEvent{4, own});
    EXPECT_EQ(own->triggerWord, 4);
    EXPECT_EQ(team.releaseNow, 0); // nothing pending
    team.passPending = 1;
    Router::Raise(FlyerContactEvent{2, own});
    EXPECT_EQ(team.releaseNow, 0);
    Router::Raise(FlyerContactEvent{4, other});
    EXPECT_EQ(team.releaseNow, 0); // the other team's rider
    EXPECT_EQ(Team(1).releaseNow, 0);
    Router::Raise(FlyerContactEvent{4, own});
    EXPECT_EQ(team.releaseNow, 1);
    Router::Raise(FlyerContactEvent{4, nullptr});
}

TEST_F(Teams, PlayersToTheirSpots)
{
    Start(0);
    CMatchTeam& team = Team(0);
    auto at = [&](int p) { return team.players[p]->actor->current.matrix.m[3][0]; };
    for (CPlayerController* p : team.players)
        p->homeValid[1] = 0;
    EXPECT_TRUE(team.MovePlayersToSpots(1));
    for (int p = 0; p < 7; ++p)
        EXPECT_FLOAT_EQ(at(p), 20.0f) << p; // no valid spot: nobody moved
    CPlayerController* third = team.players[2];
    team.players[2] = nullptr;
    EXPECT_TRUE(team.MovePlayersToSpots(0));
    EXPECT_FLOAT_EQ(at(0), 91.5f);
    EXPECT_FLOAT_EQ(at(1), 5.0f);
    EXPECT_FLOAT_EQ(team.players[1]->actor->current.matrix.m[3][1],
                    g.GetFlightHeight(Vec4{5.0f, 0.0f, -6.0f, 1.0f}));
    for (int p = 3; p < 7; ++p)
        EXPECT_FLOAT_EQ(at(p), 20.0f) << p; // the empty slot ends the walk
    team.players[2] = third;
}

TEST_F(Teams, CardUnlocks)
{
    Start(0);
    CMatchTeam& team = Team(0);
    // Without the field nothing is unlocked.
    for (int test : {4, 5, 6, 7})
        EXPECT_FALSE(IsCardUnlocked(test)) << test;
    store.Declare(CTeam::kCollectedCardsField, 2, std::vector<std::uint32_t>(15, 0));
    auto& cards = store.fields[CTeam::kCollectedCardsField].values;
    cards[1] = 1u << 2;
    EXPECT_TRUE(IsCardUnlocked(4));
    EXPECT_FALSE(IsCardUnlocked(5));
    cards[0] = 1u << 3;
    cards[3] = 1u << 3;
    EXPECT_TRUE(IsCardUnlocked(5));
    EXPECT_TRUE(IsCardUnlocked(6));
    EXPECT_FALSE(IsCardUnlocked(7));

    // Each team type's set: its element and mask, all bits needed.
    const struct
    {
        std::uint32_t element;
        std::uint32_t mask;
    } sets[13] = {{11, 0x1C}, {6, 0x1C},  {9, 0x1C},  {5, 0x1C}, {2, 0x1C0}, {0, 0x1C0}, {8, 0x1C},
                  {12, 0x1C}, {1, 0x1C0}, {3, 0x1C0}, {7, 0x1C}, {10, 0x1C}, {13, 0x1C}};
    for (int type = 0; type < 14; ++type)
    {
        CGameDatabase::Get().teams[0].teamType = type;
        std::fill(cards.begin(), cards.end(), 0xFFFFu);
        EXPECT_EQ(team.HasTeamCardSet(), type < 13) << type;
        if (type == 13)
            continue;
        cards[sets[type].element] =
            static_cast<std::uint16_t>(0xFFFFu & ~(sets[type].mask & (sets[type].mask - 1)));
        EXPECT_FALSE(team.HasTeamCardSet()) << type; // one bit of the set missing
    }

    // Kind 3: a human team needs its card set, a computer team card test 6.
    std::fill(cards.begin(), cards.end(), 0u);
    CGameDatabase::Get().teams[0].teamType = 0;
    cards[11] = 0x1C;
    team.aiControlled = 0;
    EXPECT_FALSE(team.IsBarMoveLocked(3));
    team.aiControlled = 1;
    EXPECT_TRUE(team.IsBarMoveLocked(3));
    cards[3] = 1u << 3;
    EXPECT_FALSE(team.IsBarMoveLocked(3));
    EXPECT_TRUE(team.IsBarMoveLocked(0));
    EXPECT_TRUE(team.IsBarMoveLocked(1));
    EXPECT_FALSE(team.IsBarMoveLocked(4));
    g_MatchRules.ChallengeOn = 1;
    for (int kind = 0; kind < 6; ++kind)
        EXPECT_FALSE(team.IsBarMoveLocked(kind)) << kind;
}

TEST_F(Teams, ControlInputFromThePad)
{
    Humans(1);
    Start(0);
    CMatchTeam& team = Team(0);
    PlayerControls& pad = GameInput::Get().players[0];
    ControlInput in;

    // A camera looking straight down turns no stick into the world.
    View(Vec4{0.0f, -1.0f, 0.0f, 0.0f});
    pad.axes[0] = -1.0f;
    pad.axes[1] = 0.5f;
    team.BuildControlInput(in);
    EXPECT_FLOAT_EQ(std::hypot(in.move.x, in.move.z), 0.0f);
    EXPECT_FLOAT_EQ(in.stick.x, 0.5f);
    EXPECT_FLOAT_EQ(in.stick.z, 1.0f);

    // Looking along +x (not of unit length): forward is +x, right is -z; a diagonal is longer
    // than 1.
    View(Vec4{3.0f, -1.0f, 0.0f, 0.0f});
    pad.axes[0] = -1.0f;
    pad.axes[1] = 1.0f;
    team.BuildControlInput(in);
    EXPECT_FLOAT_EQ(in.move.x, 1.0f);
    EXPECT_FLOAT_EQ(in.move.z, -1.0f);
    EXPECT_GT(std::hypot(in.move.x, in.move.z), 1.0f);

    // An incoming Ramball leaves the movement and button 0; byte 4 stays clear.
    for (int b = 0; b < 8; ++b)
        pad.held[b] = pad.pressed[b] = 1;
    pad.axes[2] = 1.0f;
    CActorController* ball = g.Controllers[1];
    team.incomingRamball = ball;
    team.BuildControlInput(in);
    const std::string kept = "0011000000000000000";
    for (int b = 0; b < 19; ++b)
        EXPECT_EQ(in.button[b], kept[static_cast<std::size_t>(b)] - '0') << b;
    EXPECT_FLOAT_EQ(in.aim.x, 0.0f);
    EXPECT_FLOAT_EQ(in.aim.z, 0.0f);
    EXPECT_FLOAT_EQ(in.move.x, 1.0f);
    team.incomingRamball = nullptr;
    team.BuildControlInput(in);
    EXPECT_EQ(in.button[4], 1);
    EXPECT_EQ(in.button[13] + in.button[14] + in.button[15] + in.button[16], 0); // the gate is shut
    EXPECT_EQ(in.button[17] + in.button[18], 2);
    EXPECT_FLOAT_EQ(in.aim.x, -1.0f); // the second stick pulled back

    // Button 8 held for three ticks asks for the uber move once; the human team is refused.
    raised.clear();
    for (int tick = 0; tick < 3; ++tick)
    {
        pad.held22 = 1;
        pad.pressed22 = tick == 0 ? 1 : 0;
        team.BuildControlInput(in);
    }
    EXPECT_EQ(Count("PlayerActionEvent"), 1);
}

TEST_F(Teams, TheUpdateBuildsTheInputOfAHumanTeamOnly)
{
    Humans(1);
    Start(0);
    PlayerControls& pad = GameInput::Get().players[1];
    pad.held[3] = pad.pressed[3] = 1; // team 1's pad; team 1 is the computer's
    GameInput::Get().players[0].held[0] = 1;
    Ticks(1);
    EXPECT_EQ(Team(0).LastInput().button[3], 1);
    for (std::uint8_t b : Team(1).LastInput().button)
        EXPECT_EQ(b, 0);
    Team(0).inputLock = 1;
    Ticks(1);
    EXPECT_EQ(Team(0).LastInput().button[3], 0);
}

TEST_F(Teams, CameraViews)
{
    Start(0);
    CMatchTeam& team = Team(0);
    View(Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 1, Vec4{9.0f, 9.0f, 9.0f, 0.0f});
    EXPECT_EQ(team.cameraValid, 0); // a cut view is ignored
    View(Vec4{0.0f, 0.0f, 1.0f, 0.0f}, 0, Vec4{1.0f, 2.0f, 3.0f, 0.0f});
    EXPECT_EQ(team.cameraValid, 1);
    EXPECT_FLOAT_EQ(team.cameraPrevPosition.x, 1.0f); // the first view is its own previous
    EXPECT_FLOAT_EQ(team.cameraRight.x, 1.0f);        // up x forward
    View(Vec4{1.0f, 0.0f, 0.0f, 0.0f}, 0, Vec4{4.0f, 5.0f, 6.0f, 0.0f});
    View(Vec4{-1.0f, 0.0f, 0.0f, 0.0f}, 0, Vec4{7.0f, 8.0f, 9.0f, 0.0f});
    EXPECT_FLOAT_EQ(team.cameraForward.x, -1.0f); // the last of two views
    EXPECT_FLOAT_EQ(team.cameraPrevPosition.x, 4.0f);
    EXPECT_FLOAT_EQ(team.lastView.position.z, 9.0f);
}

TEST_F(Teams, TheStickFliesTheControlledPlayer)
{
    Start(0);
    CMatchTeam& team = Team(0);
    CPlayerController* player = team.currentPlayer;
    ASSERT_NE(player, nullptr);

    // Full stick: v = (v + 1) x 0.95 settles at 19 and never passes it; released, 5 % a tick.
    float v = 0.0f;
    for (int i = 0; i < 200; ++i)
    {
        const MoveCommand* c = SteerOnce(team, player, Vec4{-1.0f, 0.0f, 0.0f, 0.0f});
        ASSERT_NE(c, nullptr);
        v = (v + 1.0f) * 0.95f;
        EXPECT_NEAR(HorizontalSpeed(c->target.vector), v, 1e-3f) << i;
        EXPECT_LE(HorizontalSpeed(c->target.vector), 19.0f + 1e-4f);
        player->placement = c->target;
    }
    const float before = HorizontalSpeed(player->placement.vector);
    const MoveCommand* c = SteerOnce(team, player, Vec4{});
    EXPECT_NEAR(HorizontalSpeed(c->target.vector), before * 0.95f, 1e-3f);

    // A diagonal stick of length 1.41 accelerates by 1.41; a lock of 12 gives 0 until it is 4,
    // then 0.2, 0.4, 0.6 and 0.8 of that, and full acceleration once it has run out.
    const float diagonal = std::sqrt(2.0f);
    const float expected[] = {0, 0, 0, 0, 0, 0, 0, 0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    team.actionLockTicks = 12;
    for (int i = 0; i < 13; ++i)
    {
        player->placement.vector = Vec4{};
        c = SteerOnce(team, player, Vec4{-1.0f, 0.0f, -1.0f, 0.0f});
        EXPECT_NEAR(HorizontalSpeed(c->target.vector), expected[i] * diagonal * 0.95f, 1e-4f) << i;
    }
}

TEST_F(Teams, SteeringWithoutAnOpposingPlayer)
{
    Start(0);
    CMatchTeam& team = Team(0);
    CPlayerController* player = team.currentPlayer;
    Team(1).currentPlayer = nullptr;
    player->heldBall = CNormalMatch::Get().GetLobbet();

    // A shove starts nothing, a pending one misses, a drag stays unblended, nothing is read of
    // the missing player.
    team.dragTime = 10000.0f;
    player->placement.vector = Vec4{-4.0f, 0.0f, 0.0f, 0.0f};
    const MoveCommand* c = SteerOnce(team, player, Vec4{}, true);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(team.shoveTicks, 0);
    EXPECT_NEAR(c->target.vector.x, -4.0f * 0.95f, 1e-4f);
    team.shoveTicks = 1;
    SteerOnce(team, player, Vec4{});
    EXPECT_EQ(team.shoveTicks, 0);
    EXPECT_EQ(team.actionLockTicks, 14);
    player->heldBall = nullptr;
}

// The end of a lunge steals when the carrier was near, also while the tackle step is locked.
TEST_F(Teams, ALungeEndingUnderALockStillSteals)
{
    Start(0);
    CMatchTeam& team = Team(0);
    CPlayerController* player = team.currentPlayer;
    CPlayerController* carrier = Team(1).currentPlayer;
    auto* lobbet = static_cast<CLobbetController*>(CNormalMatch::Get().GetLobbet());
    ASSERT_NE(lobbet, nullptr);
    lobbet->holder = carrier;
    carrier->heldBall = lobbet;
    const Matrix44& m = player->placement.matrix;
    Transform_ResetWithTranslation(carrier->placement, m.m[3][0] - 2.0f, m.m[3][1], m.m[3][2], 1.0f);
    lobbet->placement = carrier->placement;

    team.actionLockTicks = 3;
    team.lungeTime = 0.01f;
    SteerOnce(team, player, Vec4{}, false, lobbet);
    EXPECT_EQ(team.lungeTime, 0.0f);
    EXPECT_EQ(team.actionLockTicks, 2); // a miss would have locked it for 12
    lobbet->holder = nullptr;
    carrier->heldBall = nullptr;
}

} // namespace
