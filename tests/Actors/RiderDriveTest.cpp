// The riders' model drive: the requests a rider plays through its body as its speed and turn
// change, the detail flags, the playback clamp and the hold-pose flag. The body is a match flyer
// that stands bound without files (its control is a shell until the broom-rider work lands).
#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/ActionQueue.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <memory>

namespace
{

constexpr int kChaser = 5, kSeeker = 12, kChaser1 = 15;

class RiderDrive : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        CGameplay::Get().SetModeUpdateEnabled(false);
        Start(0);
        ASSERT_EQ(g.EntityCount, 24);
        // The pool's riders keep their drive state from match to match: start each case clean.
        for (int slot : {kChaser, kSeeker, kChaser1})
        {
            CFlyerActor& r = Rider(slot);
            r.requestCooldown = 0;
            r.previousSpeed = 0.0f;
            r.previousForward = Vec4{};
            r.forceMoving = 0;
            r.playbackFactor = 1.0f;
            Body(slot);
        }
    }
    void TearDown() override
    {
        for (int slot : {kChaser, kSeeker, kChaser1})
            Rider(slot).model = nullptr;
        CGameplay::Get().SetModeUpdateEnabled(true);
        MatchFixture::TearDown();
    }
    CFlyerActor& Rider(int slot) { return *static_cast<CFlyerActor*>(g.Actors[slot]); }
    MatchFlyerModel& Body(int slot)
    {
        auto& m = bodies[slot];
        if (!m)
        {
            m = std::make_unique<MatchFlyerModel>("med_common.skl", "", "animation", "animation", false);
            m->flags |= AnimationModel::kBound;
            Rider(slot).model = m.get();
        }
        return *m;
    }
    // One drive at a speed along +z, turned by `right` (the committed right axis' z part).
    void Drive(int slot, float speed, float rightZ = 0.0f)
    {
        CFlyerActor& r = Rider(slot);
        r.current.vector = Vec4{0, 0, speed, 0};
        r.committed.matrix.m[0][2] = rightZ;
        r.UpdateAnimModel();
    }

    std::unique_ptr<MatchFlyerModel> bodies[kEntitySlots];
};

TEST_F(RiderDrive, BrakingPlaysOnceEveryEightStepsAndNotInATurn)
{
    MatchFlyerModel& m = Body(kChaser);
    CFlyerActor& r = Rider(kChaser);
    Drive(kChaser, 10); // idle: a reset request, motion state 0
    EXPECT_EQ(m.motionState, 0);
    // Slowing by more than 0.5 per step above 4: braking, played once (state 2).
    Drive(kChaser, 8);
    EXPECT_EQ(m.motionState, 2);
    EXPECT_EQ(r.requestCooldown, 8);
    // Back to idle and braking again: not before the cooldown has run out.
    m.motionState = 0;
    for (int k = 0; k < 7; ++k)
        Drive(kChaser, 8.0f - 0.6f * static_cast<float>(k + 1));
    EXPECT_EQ(m.motionState, 0);
    // In a hard turn the brake is not played, but the cooldown starts again.
    r.requestCooldown = 0;
    r.previousForward = Vec4{0, 0, 1, 0};
    r.previousSpeed = 10;
    Drive(kChaser, 8, 0.05f); // turn 0.05 x 1.5 x 4 = 0.3
    EXPECT_EQ(m.motionState, 0);
    EXPECT_EQ(r.requestCooldown, 8);
}

TEST_F(RiderDrive, SpecialStateEndsAndForceMovingNeverBrakes)
{
    MatchFlyerModel& m = Body(kChaser);
    CFlyerActor& r = Rider(kChaser);
    m.motionState = 3;
    Drive(kChaser, 0);
    EXPECT_EQ(m.motionState, 0); // the special ended (-1), then idle played the reset
    r.forceMoving = 1;
    r.previousSpeed = 10;
    Drive(kChaser, 5);
    EXPECT_EQ(m.motionState, 0);
    EXPECT_EQ(r.requestCooldown, 0);
}

TEST_F(RiderDrive, SeekersPlayNoRequests)
{
    MatchFlyerModel& m = Body(kSeeker);
    Drive(kSeeker, 0);
    EXPECT_EQ(m.motionState, -1);
}

TEST_F(RiderDrive, PlaybackIsClampedForTeamOneInChallengesTwoAndFive)
{
    for (int kind : {2, 5, 3})
    {
        g_MatchRules.ChallengeOn = 1;
        g_MatchRules.ChallengeKind = kind;
        Rider(kChaser).playbackFactor = 1.5f;
        Rider(kChaser1).playbackFactor = 1.5f;
        Drive(kChaser, 0);
        Drive(kChaser1, 0);
        EXPECT_FLOAT_EQ(Body(kChaser).playbackFactor, 1.5f);
        EXPECT_FLOAT_EQ(Body(kChaser1).playbackFactor, kind == 3 ? 1.5f : 1.0f) << kind;
    }
    g_MatchRules = MatchRules_Initial();
}

TEST_F(RiderDrive, DetailFlagsWithoutAViewKeepHairByDetailAndMarkTheHighlighted)
{
    MatchFlyerModel& m = Body(kChaser);
    auto* desc = static_cast<CPlayerDesc*>(CActor::GetDescription(&Rider(kChaser)));
    for (int level : {0, 1, 2})
    {
        desc->detailLevel = level;
        Drive(kChaser, 0);
        EXPECT_EQ(m.flyer.hairEnabled, level > 0 ? 1 : 0);
        EXPECT_EQ(m.flyer.broomEnabled, 1);
    }
    MoveCommand* move = QueueMoveCommand(g.Controllers[kChaser], g.StepCounter + 5, g.StepCounter + 9);
    move->flag0 = 1;
    Drive(kChaser, 0); // the head need not be due
    EXPECT_NE(m.flyer.flags & SFlyerAnimControl::kFlagBodyLean, 0u);
    move->flag0 = 0;
    Drive(kChaser, 0);
    EXPECT_EQ(m.flyer.flags & SFlyerAnimControl::kFlagBodyLean, 0u);
}

TEST_F(RiderDrive, HeldBallSetsTheHoldPose)
{
    MatchFlyerModel& m = Body(kChaser);
    g.Controllers[kChaser]->SetHeldBall(g.Controllers[0]);
    EXPECT_NE(m.flyer.flags & SFlyerAnimControl::kFlagHoldsBall, 0u);
    EXPECT_EQ(static_cast<CPlayerController*>(g.Controllers[kChaser])->heldBall, g.Controllers[0]);
    g.Controllers[kChaser]->SetHeldBall(nullptr);
    EXPECT_EQ(m.flyer.flags & SFlyerAnimControl::kFlagHoldsBall, 0u);
}

} // namespace

// A body whose files have not arrived follows its rider: placed on a kick-off spot before it
// binds, its first pose (and the ball in its hand) starts at the spot, not at the creation place.
TEST_F(RiderDrive, ABodyWaitingForItsFilesStandsWhereItsRiderStands)
{
    CFlyerActor& r = Rider(kChaser);
    MatchFlyerModel waiting("med_common.skl", "", "animation", "animation", false);
    r.model = &waiting;
    waiting.flyer.ResetBodyMotion(r.current.matrix);
    const Vec4 before{r.current.matrix.m[3][0], r.current.matrix.m[3][1], r.current.matrix.m[3][2], 1.0f};
    ASSERT_TRUE(g_pMatchMode->GetTeam(0)->MovePlayersToSpots(1));
    const Matrix44& at = r.current.matrix;
    ASSERT_GT(std::fabs(at.m[3][0] - before.x) + std::fabs(at.m[3][2] - before.z), 1.0f);
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_EQ(waiting.flyer.leanMatrix.m[3][c], at.m[3][c]) << c;
        EXPECT_EQ(waiting.flyer.worldMatrix.m[3][c], at.m[3][c]) << c;
        EXPECT_EQ(waiting.flyer.leanMatrix.m[2][c], at.m[2][c]) << c;
    }
    r.model = nullptr;
}
