/*
 * Drives one animated object directly through library channels, without the channel bank: playing,
 * queueing, seeking, bounds, nodes and node weights. Channel times are frames while Update takes
 * seconds, and Walk and Run advance 30 frames a second. SpineX is compared with the channel time
 * to show that the skeleton's pose follows it. The last test needs no object and checks the text
 * made for contact numbers.
 */
#include "ObjectSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

using AnimObjectTest = ObjectTest;

TEST_F(AnimObjectTest, PlaysFromTheStartFrameAndQueuesBehindWithoutMovingTheHead)
{
    const std::uint32_t ch = OwnChannel();
    object.Play(ch, Anim("Walk"), 0, 1.0f, 10.0f, nullptr, nullptr, nullptr);
    EXPECT_TRUE(object.IsPlaying(ch));
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 10.0f);
    // Half a second is 15 frames, so the channel goes from 10 to 25.
    object.Update(false, 0.5f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 25.0f);
    EXPECT_FLOAT_EQ(SpineX(), 25.0f) << "the pose follows the channel";

    // Queued behind Walk: Walk keeps its time, Run starts at its first frame when its turn comes.
    object.Play(ch, Anim("Run"), 0, 1.0f, 40.0f, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 25.0f);
    EXPECT_EQ(object.lastAnim, Anim("Run"));
    EXPECT_FLOAT_EQ(object.lastStart, 40.0f);
    // Ten frames on from 25, Walk uses its last 5 and Run gets the other 5. Run stands at 5, not
    // 45, because the start frame of 40 does not apply to a queued animation.
    object.Update(false, 10.0f / 30.0f);
    std::uint32_t current = 0;
    ASSERT_TRUE(object.GetCurrentAnim(ch, &current));
    EXPECT_EQ(current, Anim("Run"));
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 5.0f);

    object.Stop(ch);
    EXPECT_FALSE(object.IsPlaying(ch));
    EXPECT_FALSE(object.GetCurrentAnim(ch, &current));
    // A failed lookup overwrites the output with the null handle, so the earlier Run is not left
    // in it.
    EXPECT_EQ(current, kAnimNullHandle);

    // Walk goes from frame 0 to frame 30, which makes 31 frames for a length of 30 steps, or one
    // second.
    EXPECT_EQ(object.GetFrameCount(Anim("Walk")), 31u);
    EXPECT_FLOAT_EQ(object.GetDuration(Anim("Run")), 2.0f);
    EXPECT_EQ(object.GetFrameCount(kAnimNullHandle), 0u);
    EXPECT_FLOAT_EQ(object.GetDuration(kAnimNullHandle), 0.0f);
    // Null handles do nothing.
    object.Play(kAnimNullHandle, Anim("Walk"), 0, 1.0f, 0.0f, nullptr, nullptr, nullptr);
    object.Stop(kAnimNullHandle);
    EXPECT_FALSE(object.IsPlaying(kAnimNullHandle));
}

TEST_F(AnimObjectTest, SeekingForwardFiresTriggersAndBackwardReplaysFromTheStart)
{
    const std::uint32_t ch = OwnChannel();
    object.Play(ch, Anim("Beat"), 0, 1.0f, 0.0f, nullptr, nullptr, nullptr);
    object.SeekFrame(ch, 20.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 20.0f);
    EXPECT_FLOAT_EQ(SpineX(), 20.0f);
    // Beat's trigger lies no later than frame 10: the seek from 0 to 20 crosses it, and so does
    // the replay from 0 to 10, but the seek from 10 to 15 does not.
    EXPECT_NE(log.Take().find("trigger BEAT"), std::string::npos);

    object.SeekFrame(ch, 10.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 10.0f);
    EXPECT_FLOAT_EQ(SpineX(), 10.0f);
    EXPECT_NE(log.Take().find("trigger BEAT"), std::string::npos) << "the replay runs over the trigger again";

    object.SeekFrame(ch, 15.0f);
    EXPECT_EQ(log.Take().find("trigger BEAT"), std::string::npos) << "nothing between 10 and 15";

    // A seek on a channel that plays nothing does nothing.
    const std::uint32_t idle = OwnChannel();
    object.SeekFrame(idle, 5.0f);
    EXPECT_FALSE(object.IsPlaying(idle));
}

TEST_F(AnimObjectTest, ABackwardSeekAtSpeedZeroOnlySetsTheTime)
{
    const std::uint32_t ch = OwnChannel();
    // At speed 0 no amount of stepping would bring a replay from the start to frame 5, so the seek
    // sets the time directly. The loop at the end checks that no infinite or undefined number
    // reached a node matrix.
    object.Play(ch, Anim("Walk"), 0, 0.0f, 20.0f, nullptr, nullptr, nullptr);
    object.SeekFrame(ch, 5.0f);
    EXPECT_FLOAT_EQ(object.GetChannelTime(ch), 5.0f);
    EXPECT_TRUE(object.IsPlaying(ch));
    EXPECT_FLOAT_EQ(SpineX(), 5.0f);
    for (std::uint32_t i = 0; i < control->nodeCount; ++i)
        for (const auto& row : control->nodes[i]->local.m)
            for (float v : row)
                EXPECT_TRUE(std::isfinite(v));
}

TEST_F(AnimObjectTest, BoundsDefaultWhenNothingPlaysAndDropFarCorners)
{
    const std::uint32_t ch = OwnChannel();
    AABox box;
    // The result false says that nothing plays, but the box is still filled with the default of
    // 0.01 to each side.
    EXPECT_FALSE(object.GetBounds(ch, box));
    EXPECT_FLOAT_EQ(box.min.x, -0.01f);
    EXPECT_FLOAT_EQ(box.max.z, 0.01f);
    EXPECT_FALSE(object.GetBounds(kAnimNullHandle, box));

    object.Play(ch, Anim("Walk"), 0, 1.0f, 0.0f, nullptr, nullptr, nullptr);
    ASSERT_TRUE(object.GetBounds(ch, box));
    EXPECT_FLOAT_EQ(box.min.x, -1.0f);
    EXPECT_FLOAT_EQ(box.max.y, 1.0f);

    // Play on a channel that is still playing would only queue Big, and the bounds would remain
    // those of Walk.
    object.Stop(ch);
    object.Play(ch, Anim("Big"), 0, 1.0f, 0.0f, nullptr, nullptr, nullptr);
    ASSERT_TRUE(object.GetBounds(ch, box));
    // The limit is applied to each corner by itself: the min corner takes the default values,
    // while the max corner keeps the clip's own y of 3.
    EXPECT_FLOAT_EQ(box.min.x, -0.01f) << "a corner past -10000 is the default's";
    EXPECT_FLOAT_EQ(box.min.y, -0.01f);
    EXPECT_FLOAT_EQ(box.max.y, 3.0f);
}

TEST_F(AnimObjectTest, NodesByNameAndIndexWithIndicesOutsideTheSkeletonIgnored)
{
    EXPECT_EQ(object.FindNodeIndex("tip"), 2);
    EXPECT_EQ(object.FindNodeIndex("Tail"), -1);
    Matrix44 m;
    Matrix44_SetTranslation(m, 1, 2, 3);
    object.SetNodeLocalMatrix(2, m);
    EXPECT_FLOAT_EQ(control->nodes[2]->local.m[3][1], 2.0f);
    // Setting a local matrix does not move the world matrix; this pass does. The nodes above add 1
    // to the local y of 2, which gives 3.
    AnimationNode::UpdateWorldMatrices(control->root);
    Matrix44 world = Matrix44_Identity();
    object.GetNodeWorldMatrix(2, world);
    EXPECT_FLOAT_EQ(world.m[3][1], 3.0f);

    Matrix44 untouched;
    Matrix44_SetDiagonal(untouched, 7.0f);
    // The skeleton has nodes 0 to 3, so 4 is the first index past the end. The 7 on the diagonal
    // shows whether a refused call wrote to its output.
    for (std::int32_t bad : {-1, 4, 1000})
    {
        SCOPED_TRACE(bad);
        object.SetNodeLocalMatrix(bad, m);
        Matrix44 out = untouched;
        object.GetNodeWorldMatrix(bad, out);
        EXPECT_EQ(out.m[0][0], 7.0f);
    }

    // The bind pose has a local y of 1 at this node, so the 2 set above is gone.
    object.ResetToBindPose();
    EXPECT_FLOAT_EQ(control->nodes[2]->local.m[3][1], 1.0f);
}

TEST_F(AnimObjectTest, NodeWeightsReduceTowardZeroAndClear)
{
    AnimationNode* face = control->nodes[3];
    ASSERT_EQ(face->weightCount, 2u);
    face->weights[0] = 0.5f;
    face->weights[1] = -0.03f;
    // The step moves a weight toward zero from either side and stops there: 0.5 becomes 0.4, and
    // -0.3 becomes -0.2 further down. The -0.03 would overshoot to 0.07, so it ends at exactly 0.
    object.ReduceNodeWeights(0.1f);
    EXPECT_FLOAT_EQ(face->weights[0], 0.4f);
    EXPECT_EQ(face->weights[1], 0.0f);
    face->weights[1] = -0.3f;
    object.ReduceNodeWeights(0.1f);
    EXPECT_FLOAT_EQ(face->weights[1], -0.2f);
    object.ClearNodeWeights();
    EXPECT_EQ(face->weights[0], 0.0f);
    EXPECT_EQ(face->weights[1], 0.0f);
}

TEST(ContactLabels, NamesAndUnknownNumbers)
{
    struct Case
    {
        bool object;
        int number;
        const char* want;
    };
    const Case kCases[] = {
        {false, 0, "00 RHand"},
        {false, 4, "04 Head"},
        {false, 5, "05 *** Unknown ***"},
        {false, -1, "-1 *** Unknown ***"},
        {true, 0, "00 Lobbet"},
        {true, 1, "01 Glintet"},
        {true, 2, "02 Bat"},
        {true, 7, "07 *** Unknown ***"},
    };
    for (const Case& c : kCases)
    {
        char out[32];
        if (c.object)
            ContactObject_FormatName(out, sizeof out, c.number);
        else
            ContactNode_FormatName(out, sizeof out, c.number);
        EXPECT_STREQ(out, c.want);
    }
    // Four bytes hold three characters and the terminator, so the label for 3 is cut to "03 ".
    char tiny[4];
    ContactNode_FormatName(tiny, sizeof tiny, 3);
    EXPECT_STREQ(tiny, "03 ");
}

} // namespace
