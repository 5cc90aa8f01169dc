/*
 * Takes prop models through binding, playback, placement and attachment, using the skeletons and
 * ramp animations of the shared fixture. Binding is a matter of asking again: BindResources does
 * nothing lasting until the files are there, so a test sets the timing by when it calls Mount.
 * BoundProp hides that step where loading is not the point. The ramps run at 30 frames a second
 * and channel time is counted in frames, while Update takes milliseconds, so 100 ms moves the head
 * by 3. A prop's role decides how its matrix is stored and whether it has bounds.
 */
#include "ModelSupport.h"

#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"

#include <gtest/gtest.h>

namespace
{

using AnimationModelTest = ModelFilesTest;

TEST_F(AnimationModelTest, BindsOnceTheFilesHaveArrived)
{
    PropModel& waiting = Make<PropModel>();
    // Found despite the different case of its name.
    PropModel& skeletonOnly = Make<PropModel>("body.SKL", "");
    waiting.BindResources();
    EXPECT_FALSE(waiting.IsBound()) << "nothing has arrived";
    EXPECT_EQ(waiting.flags & AnimationModel::kHasAnimFile, AnimationModel::kHasAnimFile);
    EXPECT_EQ(skeletonOnly.flags & AnimationModel::kHasAnimFile, 0);
    EXPECT_EQ(skeletonOnly.animRequest.submitted, 0u) << "an empty animation name requests nothing";

    Mount();
    for (PropModel* p : {&waiting, &skeletonOnly})
    {
        // The same models are asked again, not made anew; a bind that came too early does no harm.
        p->BindResources();
        EXPECT_TRUE(p->IsBound());
        EXPECT_TRUE(p->IsReady());
        EXPECT_TRUE(p->IsActive());
        EXPECT_TRUE(p->IsVisible());
        EXPECT_NE(p->propChannel, kAnimNullHandle);
        EXPECT_EQ(p->attachNodeA, 0);
        EXPECT_EQ(p->attachNodeB, 1);
        EXPECT_EQ(p->FindNodeIndex("TIP"), 2);
    }
    EXPECT_NE(waiting.control->FindAnim("Walk"), kAnimNullHandle);
    EXPECT_EQ(skeletonOnly.control->FindAnim("Walk"), kAnimNullHandle);
    // Run's 60 frames at 30 a second last 2 s; an unknown name gives 0 and no error.
    EXPECT_FLOAT_EQ(waiting.GetAnimDurationByName("Run"), 2.0f);
    EXPECT_FLOAT_EQ(waiting.GetAnimDurationByName("Swim"), 0.0f);

    // Once bound, the data going away leaves the nodes; only readiness notices.
    Unmount();
    EXPECT_FALSE(waiting.ResourcesPresent());
    EXPECT_FALSE(skeletonOnly.ResourcesPresent());
    EXPECT_EQ(waiting.FindNodeIndex("Tip"), 2);
    EXPECT_EQ(waiting.animRequest.set, nullptr) << "the set went back to the cache";
}

TEST_F(AnimationModelTest, AModelWaitingForItsRenderModelBindsOnlyWhenItIsReported)
{
    Mount();
    PropModel& p = Make<PropModel>("Body.skl", "Ramps.FAs", true);
    p.BindResources();
    EXPECT_FALSE(p.IsBound());
    // The test sets the flag itself in place of a report. The files were already mounted, so this
    // flag is all that held the bind back.
    p.flags2 |= AnimationModel::kRenderModelReported;
    p.BindResources();
    EXPECT_TRUE(p.IsBound());
}

TEST_F(AnimationModelTest, RefusedSkeletonsAndLongPackagesLeaveTheModelUnbound)
{
    SkeletonDesc noTree = SmallBody();
    // An image with nodes but no root offset, which BindSkeleton turns down.
    noTree.rawRootOffset = 0;
    folder.Write("anims/Flat.skl", SkeletonBytes(noTree));
    Mount();
    PropModel& flat = Make<PropModel>("Flat.skl", "");
    flat.BindResources();
    EXPECT_FALSE(flat.IsBound());
    EXPECT_TRUE(print.Has("BindSkeleton WARNING"));
    // The captured lines are dropped, so anything printed by the second attempt would stand alone.
    print.lines().clear();
    flat.BindResources();
    EXPECT_EQ(print.All(), "") << "a refused image is not tried again";

    // 32 characters are too many. The name is left empty and nothing is requested, so the model
    // stays unbound although its files are mounted.
    const std::string longName(32, 'p');
    PropModel& far = Make<PropModel>("Body.skl", "Ramps.FAs", false, longName.c_str());
    EXPECT_TRUE(print.Has("AnimationModel WARNING: package name \"" + longName + "\" is too long"));
    EXPECT_EQ(far.animRequest.submitted, 0u);
    EXPECT_STREQ(far.animRequest.package, "");
    far.BindResources();
    EXPECT_FALSE(far.IsBound());
}

TEST_F(AnimationModelTest, PlaysSeeksInTicksOrFramesAndStepsBackNoFurtherThanFrameZero)
{
    PropModel& p = BoundProp();
    EXPECT_FALSE(p.IsAnimating());
    p.PlayAnim("Walk", 0, 1.0f, 0.0f, nullptr);
    p.PlayAnim("Swim", 0, 1.0f, 0.0f, nullptr); // no such animation: nothing changes
    ASSERT_TRUE(p.IsAnimating());
    EXPECT_EQ(p.propFlags, PropModel::kPropPlaced | PropModel::kPropStarted);
    // A 24th of a second is 30 / 24 = 1.25 frames.
    p.Update(1000.0f / 24.0f);
    EXPECT_NEAR(LastTime(p), 1.25f, 1e-5f);

    const std::uint32_t walk = p.control->FindAnim("Walk");
    struct Seek
    {
        float time;
        bool inFrames;
        float frame;
    };
    // A tick is a 24th of a second, so 4 ticks land on frame 5, while 4 given in frames stays 4.
    // The last case leaves the head at 0.5 for the step back below.
    for (const Seek& s : {Seek{4.0f, false, 5.0f}, Seek{4.0f, true, 4.0f}, Seek{0.5f, true, 0.5f}})
    {
        p.SeekAnim(walk, s.time, s.inFrames);
        EXPECT_FLOAT_EQ(LastTime(p), s.frame);
    }
    p.SeekAnim(kAnimNullHandle, 20.0f, true);
    EXPECT_FLOAT_EQ(LastTime(p), 0.5f) << "a null handle seeks nothing";
    // 0.5 - 1.25 would be -0.75, so the head stops at frame 0.
    p.Update(-1000.0f / 24.0f);
    EXPECT_FLOAT_EQ(LastTime(p), 0.0f);
    p.SeekAnim(walk, 29.0f, true);
    p.Update(-100.0f);
    EXPECT_FLOAT_EQ(LastTime(p), 26.0f);

    p.Pause();
    EXPECT_FALSE(p.IsActive());
    p.Update(100.0f);
    EXPECT_FLOAT_EQ(LastTime(p), 26.0f) << "the head is frozen";
    p.Resume();
    // The paused 100 ms are not made up for: the head goes from 26 to 29, not to 32.
    p.Update(100.0f);
    EXPECT_FLOAT_EQ(LastTime(p), 29.0f);
    p.StopAnims();
    EXPECT_FALSE(p.IsAnimating());
}

TEST_F(AnimationModelTest, AHeldAnimationThatEndsIsStoppedAndLoopsPlayOn)
{
    PropModel& p = BoundProp();
    p.PlayAnim("Walk", AnimEntry::kHold, 1.0f, 0.0f, nullptr);
    // 1500 ms is 45 frames, well past Walk's 30. Hold alone ends with the prop stopped; together
    // with loop, the loop wins.
    p.Update(1500.0f);
    EXPECT_FALSE(p.IsAnimating());
    p.PlayAnim("Walk", AnimEntry::kLoop | AnimEntry::kHold, 1.0f, 0.0f, nullptr);
    p.Update(1500.0f);
    EXPECT_TRUE(p.IsAnimating());
}

TEST_F(AnimationModelTest, PlacementByRoleAndAttachNodesInsideTheSkeleton)
{
    PropModel& p = BoundProp();
    Matrix44 m;
    Matrix44_SetTranslation(m, 3, 4, 5);
    // A stray fourth-column value tells a plain copy, which keeps it, from a placement that clears
    // it.
    m.m[0][3] = 9.0f;
    p.SetWorldMatrix(m);
    Matrix44 out;
    p.GetWorldMatrix(out);
    EXPECT_EQ(out.m[0][3], 9.0f) << "role 0 keeps a plain copy";
    EXPECT_TRUE(p.HasBounds());

    // Role 2 moves its root only in PrePose, from the matrix stored earlier; role 3 below moves it
    // in SetWorldMatrix itself.
    p.propRole = 2;
    p.PrePose();
    EXPECT_EQ(p.control->root->local.m[3][1], 4.0f);
    EXPECT_EQ(p.control->root->local.m[0][3], 0.0f) << "placed through From4x3";

    p.propRole = 3;
    Matrix44_SetTranslation(m, 7, 0, 0);
    m.m[1][3] = 2.0f;
    p.SetWorldMatrix(m);
    EXPECT_EQ(p.control->root->local.m[3][0], 7.0f);
    EXPECT_EQ(p.control->root->local.m[1][3], 0.0f);
    p.GetWorldMatrix(out);
    EXPECT_EQ(out.m[3][0], 7.0f);
    for (std::int32_t role : {3, 5, 7})
    {
        p.propRole = role;
        EXPECT_FALSE(p.HasBounds()) << role;
    }

    // Attach nodes past the skeleton's end leave the answer alone.
    Matrix44 untouched;
    // A marker value: if GetAttachMatrix wrote anything, the 5 would be gone. Node 4 is the first
    // index past the four nodes of the skeleton.
    Matrix44_SetDiagonal(untouched, 5.0f);
    for (std::int32_t node : {4, 40})
    {
        p.attachNodeB = node;
        p.SetTransformMode(2);
        out = untouched;
        p.GetAttachMatrix(out);
        EXPECT_EQ(out.m[0][0], 5.0f) << node;
    }
    p.SetTransformMode(1);
    // The attach matrix comes from world matrices, so the root's new local placement has to be
    // carried over first.
    AnimationNode::UpdateWorldMatrices(p.control->root);
    p.GetAttachMatrix(out);
    EXPECT_EQ(out.m[3][0], 7.0f) << "attach node A, the root";
}

TEST_F(AnimationModelTest, RootFacingBoundsRadiusAndActorId)
{
    PropModel& p = BoundProp();
    p.SetRootPosition(Vec3{1, 2, 3, 0});
    // Deliberately not of unit length, so the facing must be normalised. Up (0, 1, 0) x forward
    // (1, 0, 0) is (0, 0, -1), the side row, and the position set before must survive.
    p.SetRootFacing(Vec3{2, 0, 0, 0});
    const Matrix44& root = p.control->root->local;
    EXPECT_NEAR(root.m[2][0], 1.0f, 1e-6f) << "forward";
    EXPECT_NEAR(root.m[0][2], -1.0f, 1e-6f) << "side = up x forward";
    EXPECT_NEAR(root.m[1][1], 1.0f, 1e-6f);
    EXPECT_EQ(root.m[3][0], 1.0f);
    EXPECT_EQ(root.m[3][2], 3.0f);

    AABox box;
    AABox_Reset(box);
    p.GetBounds(box);
    EXPECT_FLOAT_EQ(box.min.x, -0.01f);
    EXPECT_FLOAT_EQ(box.max.y, 0.01f);
    // Starts at 99 so that the 0 proves the call wrote it.
    std::uint32_t radius = 99;
    p.GetBoundsRadius(radius);
    EXPECT_EQ(radius, 0u);
    p.SetActorId(7);
    EXPECT_EQ(p.control->userId, 7);
    EXPECT_EQ(p.GetValue(2), 0.0f);
}

TEST_F(AnimationModelTest, AnAttachedSmallBallFollowsNodeTwoOfTheRoleThreePropWhenItHasOne)
{
    SkeletonDesc one;
    one.nodes = {SkeletonNode("Only", -1, 0, 0, 0)};
    folder.Write("anims/One.skl", SkeletonBytes(one));
    Mount();
    CoreCountingMemory events;
    CoreCountingMemory models;
    Router::SetAllocator(&events);
    AnimationObjectControl& manager = AnimationObjectControl::Get();
    manager.Init(&models);
    // Made through the manager and not with Make: the ball is never told of its holder, which is
    // found by its role among the manager's models.
    auto* holder = static_cast<PropModel*>(manager.CreateModel(0, "Body.skl", "", nullptr, nullptr, false));
    auto* ball = static_cast<PropModel*>(manager.CreateModel(0, "Body.skl", "", nullptr, nullptr, false));
    ASSERT_TRUE(holder && ball);
    holder->BindResources();
    ball->BindResources();
    holder->propRole = 3;
    ball->propRole = 2;
    ball->SetTransformMode(2);
    Matrix44 m;
    Matrix44_SetTranslation(m, 5, 0, 0);
    holder->SetWorldMatrix(m);
    // Spine and Tip each add 1 in y, so Tip stands at (5, 2, 0) for a holder at x = 5.
    ball->PrePose();
    EXPECT_EQ(ball->control->root->local.m[3][0], 5.0f);
    EXPECT_EQ(ball->control->root->local.m[3][1], 2.0f) << "node 2 of the holder: Tip, two up";

    // A role-3 prop without a node 2 leaves the ball where it is.
    manager.DestroyModel(holder);
    auto* shortHolder =
        static_cast<PropModel*>(manager.CreateModel(0, "One.skl", "", nullptr, nullptr, false));
    ASSERT_NE(shortHolder, nullptr);
    shortHolder->BindResources();
    shortHolder->propRole = 3;
    ball->PrePose();
    EXPECT_EQ(ball->control->root->local.m[3][0], 5.0f);
    EXPECT_EQ(ball->control->root->local.m[3][1], 2.0f);
    // Taken down in reverse order of the setup, while both local allocators are still alive.
    manager.Shutdown();
    Router::Shutdown();
    Router::SetAllocator(nullptr);
}

} // namespace
