// The team's tick around its control state machine: the current player kept on the holder, the
// input of the seeker duel, the HUD's action blocks, the computer's volley requests with their
// shared delay, the volley launches and the opponent's pass target.
#include "Actors/ControllerKinds.h"
#include "Actors/FlyerActor.h"
#include "Gameplay/Match/Pitch.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Team/ControlStateSet.h"
#include "TeamsFixture.h"

#include <memory>

namespace
{

// The translation is row 3 of the placement matrix, so x, y and z come from m[3][0] to m[3][2]; w
// is set to 1 to make the result a point.
Vec4 PositionOf(const CActorController* c)
{
    const Matrix44& m = c->placement.matrix;
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
}

void Place(CActorController* c, float x, float y, float z)
{
    // Only the translation of a copy is changed, so the orientation stays as it was. The result
    // goes to the controller and, where there is one, to its actor, so that both report the same
    // place.
    Transform t = c->placement;
    t.matrix.m[3][0] = x;
    t.matrix.m[3][1] = y;
    t.matrix.m[3][2] = z;
    c->placement = t;
    if (c->actor)
        c->actor->SetTransform(t);
}

class TeamTick : public Teams
{
protected:
    void SetUp() override
    {
        Teams::SetUp();
        TeamAiRecord_ResetAll();
    }
    void TearDown() override
    {
        // The actors hold plain pointers into the models vector, so these are cleared before the
        // models are destroyed. The kind range guards the cast to CFlyerActor, since a slot may be
        // empty or its player may lack an actor.
        for (int t = 0; t < 2; ++t)
            for (CPlayerController* p : Team(t).players)
                if (p && p->actor && p->actor->kind >= kActorChaser && p->actor->kind <= kActorReferee)
                    static_cast<CFlyerActor*>(p->actor)->model = nullptr;
        models.clear();
        if (lobbet)
        {
            // The ball and its carrier point at each other. Both ends are untied here, over both
            // teams, before the base fixture takes the match down; a test that never reached
            // StartMatch has a null lobbet and skips this.
            lobbet->holder = nullptr;
            for (int t = 0; t < 2; ++t)
                for (CPlayerController* p : Team(t).players)
                    if (p && p->heldBall == lobbet)
                        p->heldBall = nullptr;
        }
        Teams::TearDown();
    }
    void StartMatch()
    {
        // The number of humans is put into the store before Start, so that the value is there
        // while the match comes up.
        Humans(1);
        Start(0);
        lobbet = static_cast<CLobbetController*>(CNormalMatch::Get().GetLobbet());
        // A failed ASSERT leaves only this helper, not the test that called it, so the calling
        // test runs on with a null lobbet.
        ASSERT_NE(lobbet, nullptr);
    }
    // The team holds the scoring ball, carried by the player (or in flight for null).
    void Possess(int team, CPlayerController* carrier)
    {
        // Possession is three links: the ball's holder, the player's heldBall and the team's
        // heldBalls[0]. With a null carrier the team keeps the ball while no player has it, which
        // is the state of a pass in flight; an earlier carrier's heldBall is not cleared.
        lobbet->holder = carrier;
        if (carrier)
            carrier->heldBall = lobbet;
        Team(team).heldBalls[0] = lobbet;
    }
    // A bound model whose volley is pending, so that each kind answers a contact time.
    MatchFlyerModel& PendingVolley(CPlayerController* player)
    {
        // Each model is allocated on its own, so the returned reference and the actor's pointer
        // stay good when a later call makes the vector grow.
        models.push_back(
            std::make_unique<MatchFlyerModel>("med_common.skl", "", "animation", "animation", false));
        MatchFlyerModel& m = *models.back();
        // The bound flag, the pending flag, the pending row and the running timer are set
        // together, as they describe one pending volley between them.
        m.flags |= AnimationModel::kBound;
        m.flyer.flags |= SFlyerAnimControl::kFlagSpecialPending;
        m.flyer.pendingRow = 79;
        m.flyer.timers[SFlyerAnimControl::kTimerPending].Start(2000.0f);
        // The actor only borrows the model. The fixture owns it and TearDown takes the pointer
        // back; the cast needs a player whose actor is a flyer.
        static_cast<CFlyerActor*>(player->actor)->model = &m;
        return m;
    }

    CLobbetController* lobbet = nullptr;
    std::vector<std::unique_ptr<MatchFlyerModel>> models;
};

TEST_F(TeamTick, TheHolderIsCurrentAndANewOneForgetsTheAimAndTheLunge)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* holder = team.chasers[2];
    // The holder must differ from the current player at the start, otherwise the update would have
    // no change of player to react to.
    ASSERT_NE(holder, team.currentPlayer);
    // Each remembered field gets a value other than its cleared one, so that the expectations
    // below can tell a reset from a field that was never set.
    team.stickyHoop = 2;
    team.stickyReceiver = team.chasers[0];
    team.stickyCount = 3;
    team.lungeTime = 0.5f;
    team.lungeVelocity = Vec4{1.0f, 0.0f, 0.0f, 0.0f};
    team.actionLock = 1;
    Possess(0, holder);
    // The opponent's current player gets a place of its own, so that x = -3 and z = 4 can be
    // recognised in the motion history after the update.
    Place(Team(1).currentPlayer, -3.0f, 21.0f, 4.0f);

    // The qualified name runs CTeam's own Update, even where the match team has an override.
    team.CTeam::Update();
    EXPECT_EQ(team.currentPlayer, holder);
    EXPECT_EQ(team.stickyHoop, -1);
    EXPECT_EQ(team.stickyReceiver, nullptr);
    EXPECT_EQ(team.stickyCount, 0);
    EXPECT_EQ(team.lungeTime, 0.0f);
    EXPECT_EQ(team.lungeVelocity.x, 0.0f);
    EXPECT_EQ(team.actionLock, 0);
    // The opponent's current player's placement is the newest of the history.
    const Transform& newest = team.motionHistoryB.entries[team.motionHistoryB.newest];
    EXPECT_EQ(newest.matrix.m[3][0], -3.0f);
    EXPECT_EQ(newest.matrix.m[3][2], 4.0f);

    // The same holder keeps the memory of a human team; a computer team forgets it every tick,
    // as does a team whose current player holds no ball.
    struct Case
    {
        const char* name;
        std::uint8_t ai;
        bool holds;
        std::int32_t hoop;
    };
    const Case cases[] = {
        {"human holder", 0, true, 2}, {"computer holder", 1, true, -1}, {"no ball", 0, false, -1}};
    for (const Case& c : cases)
    {
        // Each row starts from full possession. The row without a ball then unties only the player
        // and the ball, while heldBalls[0] still names it, so the result hangs on the current
        // player and not on the team.
        Possess(0, holder);
        if (!c.holds)
        {
            holder->heldBall = nullptr;
            lobbet->holder = nullptr;
        }
        team.aiControlled = c.ai;
        // The memory is filled again for each row. The holder is already current from the update
        // above, so for the human row no change of player occurs and hoop 2 must survive; the
        // other two rows end at -1.
        team.stickyHoop = 2;
        team.stickyCount = 3;
        team.CTeam::Update();
        EXPECT_EQ(team.stickyHoop, c.hoop) << c.name;
        EXPECT_EQ(team.actionLock, 0) << c.name;
    }
    // The teams outlive a single test, so the computer flag is put back.
    team.aiControlled = 0;
}

TEST_F(TeamTick, TheSmallBallsReleaseClearsAimingPassingAndShooting)
{
    StartMatch();
    // The pad state stays the same through both updates, so a difference between the two results
    // comes from the phase flag alone.
    PlayerControls& pad = GameInput::Get().players[0];
    for (int b : {0, 1, 2, 3, 5})
        pad.held[b] = pad.pressed[b] = 1;
    pad.axes[2] = 1.0f;
    CMatchTeam& team = Team(0);
    team.cameraForward = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
    team.CTeam::Update();
    // This first update runs with the flag off and proves that the five pad buttons and the axis
    // reach these input buttons. Without it, the zeros expected further down could just as well
    // come from input that never arrived.
    for (int b : {0, 1, 2, 3, 5, 6, 7, 8, 9, 11, 12})
        EXPECT_EQ(team.LastInput().button[b], 1) << b;

    // The flag is raised for one update and lowered before anything is checked, since it belongs
    // to the match and not to this test.
    CNormalMatch::Get().SeekerPhaseFlag = 1;
    team.CTeam::Update();
    CNormalMatch::Get().SeekerPhaseFlag = 0;
    const ControlInput& in = team.LastInput();
    for (int b : {0, 1, 5, 6, 9, 10, 11, 12})
        EXPECT_EQ(in.button[b], 0) << b;
    // Buttons 2, 3, 7 and 8 come through the same update untouched, so the release is selective
    // and does not wipe the whole input.
    for (int b : {2, 3, 7, 8})
        EXPECT_EQ(in.button[b], 1) << b;
    EXPECT_EQ(Vec3_LengthSq(in.aim), 0.0f);
}

TEST_F(TeamTick, TheActionBlocksOfTheHud)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* chaser = team.chasers[0];
    // The x of the goal at the negative end of the pitch. A player placed there is in the zone,
    // one at x = 20 is not; the ASSERT in the loop checks both before the blocks are judged.
    const float goalX = -Tweaks::Pitch.GoalOffset * PitchScale;
    struct Case
    {
        const char* name;
        bool keeper, inZone, holds, lock;
        // These are the expected condition bytes, where 1 means blocked. Entry 1 is not read from
        // the table, as it depends on the beater test computed in the loop.
        std::uint8_t block[5];
        std::uint8_t shown[4]; // byte 1 of the blocks left to the beater test
    };
    const Case cases[] = {
        {"keeper", true, true, false, false, {1, 1, 1, 1, 1}, {1, 1, 1, 1}},
        {"out of the zone, no ball", false, false, false, false, {0, 0, 0, 1, 0}, {0, 0, 0, 1}},
        {"in the zone, no ball", false, true, false, false, {0, 0, 0, 0, 0}, {0, 0, 0, 1}},
        {"in the zone, with the ball", false, true, true, false, {0, 0, 0, 0, 0}, {0, 1, 0, 0}},
        {"out of the zone, with the ball", false, false, true, false, {0, 0, 0, 1, 0}, {0, 1, 1, 0}},
        {"input locked", false, true, true, true, {1, 1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        HudButtonRecord& hud = g.HudButtons;
        // The record starts from zeros in each row, so a byte left by the row before cannot pass
        // for a result of this one.
        hud = HudButtonRecord{};
        team.currentPlayer = c.keeper ? team.keeper : chaser;
        Place(team.currentPlayer, c.inZone ? goalX : 20.0f, 20.0f, 0.0f);
        ASSERT_EQ(CNormalMatch::Get().IsInGoalZone(PositionOf(team.currentPlayer), 1, 1.0f), c.inZone);
        // Only the team's link to the ball is set here, so the rows with the ball pass or fail by
        // heldBalls[0] and not by the player's heldBall.
        team.heldBalls[0] = c.holds ? lobbet : nullptr;
        team.inputLock = c.lock ? 1 : 0;
        team.UpdateActionBlocks();
        // Whether the team wants beater control depends on the state of the match, so the test
        // asks the team rather than fixing a value. For the keeper or under the input lock the
        // byte must be 1 whatever the answer is.
        const std::uint8_t beater = c.keeper || c.lock || !team.WantsBeaterControl() ? 1 : 0;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(hud.condition[0][i], i == 1 ? beater : c.block[i]) << c.name << " block " << i;
        // Display byte 1 follows the beater test only while the team has no ball. With the ball
        // the table decides: "in the zone, with the ball" expects 1 there even if the beater test
        // gives 0.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(hud.display[0][i], i == 1 && !c.holds ? beater : c.shown[i])
                << c.name << " shown " << i;
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(hud.condition[1][i], 0) << c.name; // the other team's bytes stay
    }
    team.inputLock = 0;
    team.heldBalls[0] = nullptr;

    // No current player blocks everything.
    g.HudButtons = HudButtonRecord{};
    team.currentPlayer = nullptr;
    team.UpdateActionBlocks();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(g.HudButtons.condition[0][i], 1) << i;
    team.currentPlayer = chaser;
}

TEST_F(TeamTick, VolleyRequestsOfBothTeamsShareOneDelay)
{
    StartMatch();
    // A request is resolved on the second update that sees it, and the other team's waits one
    // update after that.
    Team(0).volleyRequest = Team(1).volleyRequest = 1;
    // Team 0's update uses up the shared delay, so team 1's request is resolved on its own first
    // update. That leaves the delay at 1, and team 0 then needs two more updates: one that still
    // waits and one that resolves.
    Team(0).CTeam::Update();
    EXPECT_EQ(Team(0).volleyRequest, 1);
    Team(1).CTeam::Update();
    EXPECT_EQ(Team(1).volleyRequest, 0);
    EXPECT_EQ(g_VolleyRequestDelay, 1);
    Team(0).CTeam::Update();
    EXPECT_EQ(Team(0).volleyRequest, 1);
    Team(0).CTeam::Update();
    EXPECT_EQ(Team(0).volleyRequest, 0);

    // Out of range, the kind is a pass's (3 to 5), written to the receiver.
    CPlayerController* target = Team(0).chasers[1];
    // A receiver and an aim point are needed before the request is raised. The two updates are
    // again the waiting one and the resolving one, and the kind that was picked is then read from
    // the receiver.
    Team(0).passTarget = target;
    Team(0).aimPoint = Vec4{20.0f, 20.0f, 0.0f, 1.0f};
    Team(0).volleyRequest = 1;
    Team(0).CTeam::Update();
    Team(0).CTeam::Update();
    EXPECT_GE(target->moveKind, 3);
    EXPECT_LE(target->moveKind, 5);
    EXPECT_EQ(Team(0).passPending, 1); // no model: nothing to time it by, the request stands
    target->moveKind = 0;
}

TEST_F(TeamTick, AVolleyPassRequestPlacesTheReceiverOrCancels)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* target = team.chasers[1];
    // The receiver needs a model with a pending volley, since the request takes its contact time
    // from there.
    PendingVolley(target);
    team.passTarget = target;
    team.aimPoint = Vec4{0.0f, 20.0f, 0.0f, 1.0f};
    // Kinds 3 to 5 are counted at indices 0 to 2, so a pass of kind 4 shows up in volleyCount[1].
    target->moveKind = 4;
    team.RequestVolleyPass(true);
    EXPECT_EQ(team.passPending, 1);
    EXPECT_EQ(team.volleyCount[1], 1);

    // Without a receiver to take it on, the request is cancelled.
    CPlayerController* others[2] = {team.chasers[0], team.chasers[2]};
    // Only the target itself is left among the chasers, so nobody can take the ball on. The slots
    // are filled again right after the call, and the count still being 1 shows that a cancelled
    // request is not counted.
    team.chasers[0] = team.chasers[2] = nullptr;
    team.RequestVolleyPass(true);
    team.chasers[0] = others[0];
    team.chasers[2] = others[1];
    EXPECT_EQ(team.passPending, 0);
    EXPECT_EQ(team.volleyCount[1], 1);
    target->moveKind = 0;
}

TEST_F(TeamTick, AVolleyShotRequestNeedsAHoopOfTheOtherTeam)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* target = team.chasers[1];
    MatchFlyerModel& model = PendingVolley(target);
    team.passTarget = target;
    team.aimPoint = Vec4{-100.0f, 20.0f, 0.0f, 1.0f};

    // With the opposing keeper: the other team's hoop farthest from it.
    Place(Team(1).keeper, -97.5f, 23.75f, 7.5f);
    target->moveKind = 8;
    team.RequestVolleyShot(true);
    EXPECT_EQ(team.shotPending, 1);
    ASSERT_GE(team.shotHoop, 0);
    EXPECT_NE(CNormalMatch::Get().Hoops[team.shotHoop].owner, 0);
    EXPECT_EQ(CNormalMatch::Get().Hoops[team.shotHoop].z, -7.5f);

    // The other team's hoops hidden: cancelled as for a volley that does not fit.
    CNormalMatch& mode = CNormalMatch::Get();
    // The hoops belong to the match, so the active byte of each slot is saved before hiding and
    // written back straight after the request, ahead of the expectations.
    std::uint8_t active[kHoopSlots];
    for (int h = 0; h < kHoopSlots; ++h)
    {
        active[h] = mode.Hoops[h].active;
        if (mode.Hoops[h].owner != 0)
            mode.Hoops[h].active = 0;
    }
    // The contact node flag and the kind are set by hand, so that their clearing can be put down
    // to the cancelled request.
    model.flyer.flags |= SFlyerAnimControl::kFlagContactNodeFixed;
    target->moveKind = 8;
    team.RequestVolleyShot(true);
    for (int h = 0; h < kHoopSlots; ++h)
        mode.Hoops[h].active = active[h];
    EXPECT_EQ(team.shotPending, 0);
    EXPECT_EQ(target->moveKind, 0);
    EXPECT_EQ(model.flyer.flags & SFlyerAnimControl::kFlagContactNodeFixed, 0u);
}

TEST_F(TeamTick, VolleyPassSpeeds)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    // A chain's volleys of one kind fly 1.0 faster each; counts cleared since the request (a
    // cash-in or a break) count as the first volley.
    struct Case
    {
        std::int32_t chain, kind, count;
        float speed;
    };
    // Kinds 3, 4 and 5 start at 0.5, 0.75 and 1.0. For {2, 5, 3} that gives 1.0 + (3 - 1) = 3.0,
    // and for {2, 4, 2} it gives 0.75 + 1 = 1.75. Without a chain the speed is 0.5 whatever the
    // count, and kind 0 flies at 5.0.
    const Case cases[] = {
        {0, 5, 3, 0.5f}, {2, 5, 3, 3.0f},  {2, 3, 1, 0.5f}, {2, 4, 2, 1.75f},
        {2, 3, 0, 0.5f}, {2, 4, 0, 0.75f}, {2, 5, 0, 1.0f}, {2, 0, 3, 5.0f},
    };
    for (const Case& c : cases)
    {
        team.passChain = c.chain;
        // All three counts get the same value, so a row need not say which of them belongs to its
        // kind.
        team.volleyCount[0] = team.volleyCount[1] = team.volleyCount[2] = c.count;
        // Exact comparison works because these speeds are sums of binary fractions and carry no
        // rounding.
        EXPECT_EQ(team.VolleyPassSpeed(c.kind), c.speed) << c.chain << " " << c.kind << " " << c.count;
    }
    team.passChain = 0;
}

TEST_F(TeamTick, AVolleyPassLaunchesTowardTheNextReceiver)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* volleyer = team.chasers[1];
    // The team owns the ball but nobody carries it, as is the case when a volley is struck out of
    // the air.
    Possess(0, nullptr);
    Place(team.chasers[0], 10.0f, 20.0f, 0.0f);
    Place(volleyer, 15.0f, 20.0f, 5.0f);
    Place(team.chasers[2], 0.0f, 20.0f, -5.0f); // farthest along -x: the next receiver
    team.passTarget = volleyer;
    team.currentPlayer = volleyer;
    // Kind 5 goes with volleyCount[2], and a chain of 1 stands for the pass that brought the ball
    // here, so this release must raise the chain to 2.
    volleyer->moveKind = 5;
    team.passPending = 1;
    team.passChain = 1;
    team.volleyCount[2] = 1;

    // Events raised while the match came up are dropped, so the count of combo events covers this
    // release alone.
    raised.clear();
    team.ReleaseVolleyPass();
    EXPECT_EQ(team.currentPlayer, volleyer);
    EXPECT_EQ(team.passTarget, team.chasers[2]);
    EXPECT_EQ(team.passReceiver, team.chasers[2]);
    EXPECT_EQ(team.passPending, 0);
    EXPECT_EQ(volleyer->moveKind, 0);
    EXPECT_EQ(team.passChain, 2);
    EXPECT_EQ(team.comboTimer, 72);
    EXPECT_EQ(Count("PassComboEvent"), 1);
    // The catch point leads the receiver toward the other team's hoops by at most 12.0.
    const float dx = team.passPoint.x - 0.0f, dz = team.passPoint.z + 5.0f;
    EXPECT_NEAR(std::sqrt(dx * dx + dz * dz), 12.0f, 1e-3f);
    EXPECT_LT(dx, 0.0f);
    EXPECT_EQ(team.aimPoint.x, team.passPoint.x);

    // Without the other team's hoops there is no lead.
    CNormalMatch& mode = CNormalMatch::Get();
    const std::int32_t hoops = mode.HoopCount;
    mode.HoopCount = 0;
    // The first release moved the pass target on to the next receiver, so the volleyer is put back
    // before it can launch again.
    team.passTarget = volleyer;
    team.ReleaseVolleyPass();
    mode.HoopCount = hoops;
    EXPECT_NEAR(team.passPoint.x, 0.0f, 1e-4f);
    EXPECT_NEAR(team.passPoint.z, -5.0f, 1e-4f);
}

TEST_F(TeamTick, AVolleyPassWithNobodyToTakeItOnOrNoBallIsDropped)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* volleyer = team.chasers[1];
    CPlayerController* current = team.currentPlayer;
    struct Case
    {
        const char* name;
        bool alone, holds;
    };
    // The first row has the ball but no receiver, the second has receivers but no ball. Either
    // lack alone must be enough to drop the pass.
    for (const Case& c : {Case{"no other chaser", true, true}, Case{"ball lost", false, false}})
    {
        team.heldBalls[0] = c.holds ? lobbet : nullptr;
        CPlayerController* others[2] = {team.chasers[0], team.chasers[2]};
        if (c.alone)
            team.chasers[0] = team.chasers[2] = nullptr;
        team.passTarget = volleyer;
        volleyer->moveKind = 4;
        team.passPending = 1;
        team.passChain = 1;
        team.ReleaseVolleyPass();
        team.chasers[0] = others[0];
        team.chasers[2] = others[1];
        // Dropping clears the request and the volleyer's move, while the chain stays at 1 and the
        // current player is kept: a pass that never left neither extends the chain nor moves
        // control.
        EXPECT_EQ(team.passPending, 0) << c.name;
        EXPECT_EQ(volleyer->moveKind, 0) << c.name;
        EXPECT_EQ(team.passChain, 1) << c.name;
        EXPECT_EQ(team.currentPlayer, current) << c.name;
    }
    team.heldBalls[0] = nullptr;
}

TEST_F(TeamTick, AVolleyShotLaunchEndsTheChainWithASpecialShot)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    CPlayerController* shooter = team.chasers[1];
    Possess(0, nullptr);
    team.passTarget = shooter;
    team.shotHoop = 4;
    team.shotPending = 1;
    team.passChain = 2;
    // The mark is cleared first, so that the 1 found after the release was written by it.
    CNormalMatch::Get().SpecialShot = 0;
    team.ReleaseVolleyShot();
    EXPECT_EQ(team.currentPlayer, shooter);
    EXPECT_EQ(team.passTarget, nullptr);
    // The shot counts as one more link of the chain, 2 + 1 = 3, and the timer starts again from 72
    // as it does for a pass.
    EXPECT_EQ(team.passChain, 3);
    EXPECT_EQ(team.comboTimer, 72);
    EXPECT_EQ(CNormalMatch::Get().SpecialShot, 1);
    EXPECT_LT(team.aimDirection.x, 0.0f); // toward hoop 4 at -97.5

    // Lost, the shot only ends the current player's move.
    team.heldBalls[0] = nullptr;
    shooter->moveKind = 8;
    team.passChain = 2;
    team.ReleaseVolleyShot();
    EXPECT_EQ(team.passChain, 2);
    EXPECT_EQ(shooter->moveKind, 0);
}

TEST_F(TeamTick, TheChainTimerCashesInAtZero)
{
    StartMatch();
    CMatchTeam& team = Team(0);
    team.passChain = 2;
    // The first update takes the timer from 2 to 1 and the chain still stands; the second reaches
    // 0, and that same update empties the chain.
    team.comboTimer = 2;
    team.CTeam::Update();
    EXPECT_EQ(team.passChain, 2);
    team.CTeam::Update();
    EXPECT_EQ(team.passChain, 0);
    EXPECT_EQ(team.comboTimer, 0);
}

TEST_F(TeamTick, TheOpponentsPassTargetPicksTheNearestChaserUnlessTheCurrentOneIsClose)
{
    StartMatch();
    CMatchTeam& team = Team(1);
    Place(team.chasers[0], 0.0f, 20.0f, 0.0f);
    Place(team.chasers[1], 30.0f, 20.0f, 0.0f);
    Place(team.chasers[2], 60.0f, 20.0f, 0.0f);
    team.currentPlayer = team.chasers[0];
    // 9.9 away horizontally (and far above): kept, though another chaser is nearer.
    team.OnOpponentPassTarget(Vec4{9.9f, 20.0f, 0.0f, 1.0f});
    EXPECT_EQ(team.currentPlayer, team.chasers[0]);
    // The point is 40 above the player but only 9 away on the ground, so height does not count
    // when deciding whether the current player is close enough.
    team.OnOpponentPassTarget(Vec4{9.0f, 60.0f, 0.0f, 1.0f});
    EXPECT_EQ(team.currentPlayer, team.chasers[0]);
    // Now the current player is 28 away and chasers[1] only 2, so control moves to the nearer one.
    team.OnOpponentPassTarget(Vec4{28.0f, 20.0f, 0.0f, 1.0f});
    EXPECT_EQ(team.currentPlayer, team.chasers[1]);
    // The keeper nearer than any chaser is not chosen.
    Place(team.keeper, 55.0f, 20.0f, 0.0f);
    // The keeper is 1 away and chasers[2] is 6 away, yet the chaser is chosen. The current player,
    // chasers[1], is 24 away and so too far to be kept.
    team.OnOpponentPassTarget(Vec4{54.0f, 20.0f, 0.0f, 1.0f});
    EXPECT_EQ(team.currentPlayer, team.chasers[2]);
}

} // namespace
