/*
 * Exercises the match and scene flyer models on tiny skeletons served from a loose folder: what
 * they pass on to their control, where they put their root, and how they fade, mix and play on
 * channels. The fixture writes one more skeleton and mounts the folder, so a test gets a usable
 * model from a single call to Bound. Models live in the base fixture's list until TearDown, so the
 * references stay good for a whole test. The wobble stagger carries over from one scene flyer to
 * the next, and resetting it before each test makes the phases depend only on the models that test
 * brings up.
 */
#include "ModelSupport.h"

#include "Common/MathFunctions.h"
#include "Common/Random.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"

#include <gtest/gtest.h>

namespace
{

class FlyerModelTest : public ModelFilesTest
{
protected:
    void SetUp() override
    {
        ModelFilesTest::SetUp();
        SceneFlyerModel::ResetWobbleStagger();
        folder.Write("anims/MED_Common.skl", SkeletonBytes(SmallBody()));
        // Mounted after the write, because Bound calls BindResources just once and needs the files
        // to be there.
        Mount();
    }
    // EXPECT rather than ASSERT, since a function that returns a value cannot use ASSERT; a failed
    // bind is recorded and the test still goes on with the unbound model.
    template <class T> T& Bound(const char* skeleton = "Body.skl")
    {
        T& m = Make<T>(skeleton);
        m.BindResources();
        EXPECT_TRUE(m.IsBound());
        return m;
    }
};

TEST_F(FlyerModelTest, AMatchFlyerKnowsItsTableAndForwardsToItsControl)
{
    struct Case
    {
        const char* skeleton;
        std::int32_t table;
    };
    // The table is found from the file name alone, without binding. Case does not matter but the
    // extension does: "med_common" without ".skl" gives -1, the same as an unlisted skeleton.
    for (const Case& c :
         {Case{"med_common.skl", 0}, Case{"SMA_COMMON.SKL", 1}, Case{"Body.skl", -1}, Case{"med_common", -1}})
    {
        MatchFlyerModel m(c.skeleton, "", "animation", "animation", false);
        EXPECT_EQ(m.flyer.tableIndex, c.table) << c.skeleton;
        EXPECT_EQ(m.team, 0);
        EXPECT_EQ(m.motionState, -1);
    }

    MatchFlyerModel& m = Bound<MatchFlyerModel>("MED_Common.skl");
    EXPECT_EQ(m.flyer.tableIndex, 0);
    EXPECT_TRUE(m.IsMatchFlyer());
    EXPECT_FALSE(m.IsProp());
    EXPECT_EQ(m.attachNodeA, 0);
    EXPECT_EQ(m.attachNodeB, 2);
    EXPECT_NE(m.flyer.flags & SFlyerAnimControl::kFlagBound, 0u);
    m.SetSlotIndex(6);
    // The actor id has to reach two places, the flyer control and the model control's userId.
    m.SetActorId(11);
    m.SetTransformMode(2);
    m.SetActive(false);
    EXPECT_EQ(m.flyer.modelSlotIndex, 6);
    EXPECT_EQ(m.flyer.actorId, 11);
    EXPECT_EQ(m.control->userId, 11);
    EXPECT_EQ(m.flyer.modelMode, 2);
    EXPECT_EQ(m.flyer.flags & SFlyerAnimControl::kFlagActive, 0u);
    m.SetActive(true);
    EXPECT_NE(m.flyer.flags & SFlyerAnimControl::kFlagActive, 0u);

    // General values 0..3; others are ignored.
    m.SetValue(1, 2.0f);
    m.AddValue(1, 0.5f);
    // -1 and 4 lie just outside the range. They read back as 0, and value 1 is checked only
    // afterwards, so a stray write into it would show: 2 + 0.5 must still be 2.5.
    for (std::int32_t bad : {-1, 4})
    {
        m.SetValue(bad, 9.0f);
        m.AddValue(bad, 9.0f);
        EXPECT_EQ(m.GetValue(bad), 0.0f);
    }
    EXPECT_FLOAT_EQ(m.GetValue(1), 2.5f);

    // The motion state follows the request's code.
    struct Code
    {
        std::int32_t code;
        std::int32_t state;
    };
    for (const Code& c : {Code{2, 0}, Code{3, 2}, Code{4, 1}, Code{0, 3}, Code{7, 3}})
    {
        FlyerAnimRequest r;
        r.code = c.code;
        m.PlayRequest(&r);
        EXPECT_EQ(m.motionState, c.state) << c.code;
    }
    AABox box;
    m.GetBounds(box);
    EXPECT_FLOAT_EQ(box.max.x, 0.01f);

    m.ReleaseResources();
    EXPECT_EQ(m.flyer.flags & SFlyerAnimControl::kFlagBound, 0u);
}

TEST_F(FlyerModelTest, AMatchFlyersRootHangsBelowItsLeanFrame)
{
    MatchFlyerModel& m = Bound<MatchFlyerModel>();
    // Leaning a quarter turn about z: the body's up is -x, so the root drops along +x.
    Matrix44_SetRotationZ(m.flyer.leanMatrix, kMathHalfPi);
    // Translations sit in row 3. The origin 10 plus a drop of one unit along +x gives the 11
    // expected of the root.
    m.flyer.leanMatrix.m[3][0] = 10.0f;
    m.flyer.leanMatrix.m[3][3] = 1.0f;
    // A stray value in the fourth column, which must not be carried into the root.
    m.flyer.leanMatrix.m[0][3] = 4.0f;
    m.PrePose();
    const Matrix44& root = m.control->root->local;
    EXPECT_NEAR(root.m[3][0], 11.0f, 1e-5f);
    EXPECT_NEAR(root.m[3][1], 0.0f, 1e-5f);
    EXPECT_EQ(root.m[0][3], 0.0f);
    // The world matrix is the lean frame itself, so it reads 10 and not the root's 11.
    Matrix44 out;
    m.GetWorldMatrix(out);
    EXPECT_EQ(out.m[3][0], 10.0f);

    // The offset is read anew at each PrePose. It is shared by all flyers, so it is put back once
    // the check is done.
    MODEL_OFFSET_Y = -2.0f;
    Matrix44_SetIdentity(m.flyer.leanMatrix);
    m.PrePose();
    EXPECT_EQ(root.m[3][1], -2.0f);
    AnimCtrlValues_Reset();

    m.SetTransformMode(2);
    // Placing the root from this frame would lift it to about 50; it has to keep the -2 of the
    // previous PrePose.
    m.flyer.leanMatrix.m[3][1] = 50.0f;
    m.PrePose();
    EXPECT_EQ(root.m[3][1], -2.0f) << "an attached flyer is not placed from its lean frame";
}

TEST_F(FlyerModelTest, SceneFlyersStartTheirIdleMixAndWobbleOutOfStep)
{
    SceneFlyerModel& a = Bound<SceneFlyerModel>();
    SceneFlyerModel& b = Bound<SceneFlyerModel>();
    EXPECT_EQ(a.team, -1);
    EXPECT_FALSE(a.IsMatchFlyer());
    for (SceneFlyerModel* m : {&a, &b})
    {
        const FlyerHeadLook& look = m->flyer.headLook;
        EXPECT_EQ(look.state, 3);
        EXPECT_EQ(look.mode, 0);
        EXPECT_EQ(look.aimKind, 0);
        EXPECT_EQ(look.blend, 0.0f);
        EXPECT_EQ(look.blendRate, 0.5f);
        // Weight and target start equal, which is what makes the first Update draw a new target.
        EXPECT_FLOAT_EQ(m->idleWeight, 0.1f);
        EXPECT_FLOAT_EQ(m->idleTarget, 0.1f);
        EXPECT_FLOAT_EQ(m->idleRate, 0.2f);
    }
    EXPECT_EQ(a.flyer.headLook.wobblePhase, 0.0f);
    EXPECT_FLOAT_EQ(b.flyer.headLook.wobblePhase, kMathPi / 6.0f);
    // The step is pi / 6, so twelve make a full turn. After a and b and these eleven, the next
    // flyer is number 13 counting from 0, and 13 pi / 6 wraps to pi / 6.
    for (int i = 0; i < 11; ++i)
        Bound<SceneFlyerModel>();
    EXPECT_NEAR(Bound<SceneFlyerModel>().flyer.headLook.wobblePhase, kMathPi / 6.0f, 1e-5f)
        << "the stagger comes round after 2 pi";
}

TEST_F(FlyerModelTest, TheIdleMixDrawsNewTargetsAndTheFadeStopsAtItsTarget)
{
    SceneFlyerModel& m = Bound<SceneFlyerModel>();
    Random_Seed(1);
    const float first = 41.0f / 32767.0f * 0.5f; // the first draw after seed 1
    Random_Seed(1);
    // Seeded again right before the update, so its draw is the first of the sequence. No time
    // passes, which leaves the new target, about 0.0006, as the only thing to check.
    m.Update(0.0f);
    EXPECT_FLOAT_EQ(m.idleTarget, first) << "at its target the mix draws a new one";
    m.fadeTarget = 1.0f;
    // The rate is per second while Update takes milliseconds: 250 ms adds 0.5, and a further 500
    // ms would reach 1.5 but stops at 1.
    m.fadeRate = 1.0f / 0.5f;
    m.Update(250.0f);
    EXPECT_FLOAT_EQ(m.fadeWeight, 0.5f);
    m.Update(500.0f);
    EXPECT_FLOAT_EQ(m.fadeWeight, 1.0f);
    if (m.layer && m.layer->channelCount >= 2)
    {
        EXPECT_FLOAT_EQ(m.layer->channels[1].weight, m.idleWeight);
        EXPECT_FLOAT_EQ(m.layer->channels[0].weight, 1.0f - m.idleWeight);
    }
    m.fadeTarget = 0.0f;
    // A downward fade needs a negative rate. One second would take the weight to -3, so it stops
    // at 0.
    m.fadeRate = -4.0f;
    m.Update(1000.0f);
    EXPECT_EQ(m.fadeWeight, 0.0f);
}

TEST_F(FlyerModelTest, PlayOnChannelPlaysByModeAndListensForThatAnimation)
{
    SceneFlyerModel& m = Bound<SceneFlyerModel>();
    AnimObjLayer bank;
    ASSERT_TRUE(bank.Create(&m.animObject, 2, 3, &heap));
    // The model only borrows this local bank, so it is detached again before the bank is
    // destroyed.
    m.layer = &bank;
    ChannelLog ends;
    const std::uint32_t walk = m.control->FindAnim("Walk");
    EXPECT_EQ(m.PlayOnChannel("Walk", 0, 0, &ends, 1.0f, 0.0f, 1, 2), walk);
    EXPECT_EQ(bank.channels[1].state, 3) << "mode 0 cross-fades";
    EXPECT_FLOAT_EQ(bank.channels[1].crossFadeRate, 1.0f / 500.0f);
    EXPECT_EQ(bank.channels[1].listeners[2].listener, &ends);
    EXPECT_EQ(bank.channels[1].listeners[2].flags, 1u);
    EXPECT_EQ(bank.channels[1].listeners[2].anim, walk);
    m.PlayOnChannel("Run", 0, 1, nullptr, 1.0f, 0.0f, 1, 0);
    EXPECT_EQ(bank.channels[1].current->queueLength, 2u) << "mode 1 queues";
    m.PlayOnChannel("Run", 0, 2, nullptr, 1.0f, 0.0f, 1, 0);
    EXPECT_EQ(bank.channels[1].subLayerCount, 1u) << "mode 2 replaces";
    // An unknown mode still returns the animation's handle, so the result alone does not tell
    // whether anything plays.
    EXPECT_EQ(m.PlayOnChannel("Walk", 0, 7, nullptr, 1.0f, 0.0f, 0, 0), walk);
    EXPECT_EQ(bank.channels[0].state, 1) << "any other mode plays nothing";

    EXPECT_EQ(m.PlayOnChannel("Swim", 0, 2, &ends, 1.0f, 0.0f, 0, 0), kAnimNullHandle);
    for (std::int32_t channel : {-1, 2})
        EXPECT_EQ(m.PlayOnChannel("Walk", 0, 2, &ends, 1.0f, 0.0f, channel, 0), kAnimNullHandle);
    m.PlayOnChannel("Walk", 0, 2, &ends, 1.0f, 0.0f, 0, 8);
    // The failed "Swim" call also passed a listener, for slot 0, so this covers that a refused
    // play registers nobody.
    for (const AnimObjChListenerSlot& s : bank.channels[0].listeners)
        EXPECT_EQ(s.listener, nullptr) << "slot 8 sets nothing";

    // The idle mix drives the two channels' weights.
    m.fadeWeight = 1.0f;
    m.fadeTarget = 1.0f;
    m.Update(100.0f);
    EXPECT_FLOAT_EQ(bank.channels[1].weight, m.idleWeight);
    EXPECT_FLOAT_EQ(bank.channels[0].weight, 1.0f - m.idleWeight);
    m.layer = nullptr;
    bank.Destroy();
}

} // namespace
