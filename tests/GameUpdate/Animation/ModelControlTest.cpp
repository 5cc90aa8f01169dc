/*
 * Takes an AnimationModelControl from a skeleton image built in memory to a posed skeleton.
 * Binding the skeleton creates the nodes, the masks and the store of bone scales. The playback
 * test then binds a set, makes a layer and a channel, plays and updates, in that order, since the
 * later steps need the handles and bindings of the earlier ones.
 */
#include "PlaybackSupport.h"

#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "datawriters/SkeletonWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// EXPECT rather than ASSERT, because a failing ASSERT returns without a value and can't be used in
// a function that returns one.
std::vector<std::uint8_t> Image(const SkeletonDesc& desc)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(SkeletonWrite(desc, &bytes, &error)) << error;
    EXPECT_TRUE(SkeletonImage::Check(bytes, nullptr));
    return bytes;
}

SkeletonDesc Body()
{
    SkeletonDesc s;
    s.word = 0x1234;
    s.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("Spine", 0, 0, 1, 0),
               SkeletonNode("Face", 1, 0, 0.1f, 0, 2)};
    for (float& v : s.nodes[1].matrix)
        v *= 2.0f; // a scaled bone
    // The loop doubled the corner element too, which has to be 1 for the matrix to stay affine.
    s.nodes[1].matrix[15] = 1.0f;
    return s;
}

// Turns node 1 to (0, 0.5, 0) with the list BEAT at 0.25 s.
AnimDesc WithTurn()
{
    AnimDesc a = Ramp("Turn", 0, 30, 2);
    a.groups[0].codec = kAnimCodecNoCompress3;
    // With a single key the turn is the same at every time, so the pose doesn't depend on the
    // frame reached.
    a.groups[0].tracks = {AnimTrack(1, {{0, {0, 0.5f, 0}}})};
    a.triggers.push_back({std::nullopt, "BEAT", {0.25f}});
    return a;
}

using ModelControl = PlaybackTest;

TEST_F(ModelControl, BindSkeletonBuildsTheNodesMasksAndStore)
{
    std::vector<std::uint8_t> bytes = Image(Body());
    // On the heap, so that reset() can end its life inside the test and show that its store leaves
    // the global list.
    auto c = std::make_unique<AnimationModelControl>();
    ASSERT_TRUE(c->BindSkeleton(SkeletonImage(bytes)));
    EXPECT_EQ(c->GetNodeCount(), 3u);
    EXPECT_EQ(c->skeletonWord, 0x1234u);
    EXPECT_EQ(c->root, c->GetNode(0));
    EXPECT_EQ(c->GetNode(3), nullptr);
    EXPECT_EQ(c->FindNodeIndex(c->GetNode(2)), 2);
    EXPECT_EQ(c->FindNodeIndex(nullptr), -1);
    ASSERT_NE(c->state.masks.sets[kMaskRotation], nullptr);
    EXPECT_EQ(c->state.masks.sets[kMaskRotation]->bitCount, 3u);
    ASSERT_NE(c->rotationScalingStore, nullptr);
    ASSERT_NE(c->rotationScalingStore->GetScale(1), nullptr);
    EXPECT_FLOAT_EQ(c->rotationScalingStore->GetScale(1)->x, 2.0f);
    AnimationNode* node = nullptr;
    std::int32_t index = 0;
    EXPECT_TRUE(c->FindNodeByName("SPINE", &node, &index));
    EXPECT_EQ(index, 1);
    // A failed search resets both outputs, which until now held Spine's node and index.
    EXPECT_FALSE(c->FindNodeByName("Tail", &node, &index));
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(c->IsSameModel(c.get()));
    EXPECT_FALSE(c->BindSkeleton(SkeletonImage(bytes))) << "a control binds one skeleton";
    // The nodes own their names: the image may go.
    bytes.assign(bytes.size(), 0);
    EXPECT_STREQ(c->GetNode(2)->GetName(), "Face");
    c.reset();
    EXPECT_EQ(AnimSys_RotationScalingStores().count, 0u);
}

TEST_F(ModelControl, AnImageWithoutATreeCannotBeBound)
{
    SkeletonDesc s = Body();
    // Image still expects the format check to pass, so the refusal comes from BindSkeleton, which
    // must leave no nodes or store behind.
    s.rawRootOffset = 0;
    const std::vector<std::uint8_t> bytes = Image(s);
    AnimationModelControl c;
    EXPECT_FALSE(c.BindSkeleton(SkeletonImage(bytes)));
    EXPECT_TRUE(print.Has("AnimationModelControl::BindSkeleton WARNING")) << print.All();
    EXPECT_EQ(c.GetNodeCount(), 0u);
    EXPECT_EQ(c.rotationScalingStore, nullptr);
}

TEST_F(ModelControl, APlayedAnimationPosesTheSkeletonKeepingBoneScales)
{
    const std::vector<std::uint8_t> bytes = Image(Body());
    AnimationModelControl c;
    ASSERT_TRUE(c.BindSkeleton(SkeletonImage(bytes)));
    c.userId = 7;
    AnimDesc turn = WithTurn();
    CFAnimSet* set = Load(SetOf({turn}));
    ASSERT_NE(set, nullptr);
    SetTriggerListUniqueIDs(set);
    ASSERT_GE(c.BindAnimSet(set, true), 0);
    std::uint32_t layer = kAnimNullHandle, channel = kAnimNullHandle;
    ASSERT_TRUE(c.state.CreateLayer(&layer, c.triggerManager, "Base", kAnimNullHandle));
    ASSERT_TRUE(c.state.Layer(layer)->CreateChannel(&channel, "Ch"));
    c.PlayAnim(channel, c.FindAnim("Turn"), 0, 1.0f, nullptr, nullptr, nullptr);
    // One step of 0.5 s passes the trigger at 0.25 s once, and the event carries the control's
    // userId.
    c.Update(0.5f);
    EXPECT_EQ(log.Take(), "trigger BEAT user=7");
    Vec3 r, s;
    c.GetNode(1)->GetRotation(r);
    c.GetNode(1)->GetScale(s);
    EXPECT_NEAR(r.y, 0.5f, 1e-5f);
    // The 2 comes from the bone matrix in Body; posing the node must not flatten it to 1.
    EXPECT_NEAR(s.x, 2.0f, 1e-5f);
    c.Shutdown();
}

} // namespace
