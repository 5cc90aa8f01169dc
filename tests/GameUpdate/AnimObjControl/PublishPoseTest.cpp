/*
 * Checks what PublishPose sends out: a record with the box, the weights and the nodes' world
 * transforms, followed by a second record for the bat when the match says the actor is a beater.
 * Records travel as events through the router to PoseLog, which has them by the time PublishPose
 * returns, so tests read the log straight after the call. Poses are taken from world matrices, so
 * these must be current before publishing; Bind sees to that.
 */
#include "ObjectSupport.h"

#include "EventSystem/Router.h"
#include "SilentMatchView.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Every record raised, copied.
struct PoseLog
{
    // Copies the record, so nothing of the event is held after the handler returns.
    void OnPose(const AnimPoseEvent* e) { records.push_back(e->record); }
    std::vector<AnimPoseRecord> records;
};

// 40 nodes in a chain from Root, each 0.1 up and turned a little about y; nodes 10 and 20 carry
// 3 and 2 weights (as leaves, so the chain goes on through their parents' other children).
SkeletonDesc FortyNodes()
{
    SkeletonDesc s;
    int parent = -1;
    for (int i = 0; i < 40; ++i)
    {
        const bool carrier = i == 10 || i == 20;
        SkeletonNodeDesc n = SkeletonNode("N" + std::to_string(i), parent, 0, 0.1f, 0,
                                          i == 10   ? 3
                                          : i == 20 ? 2
                                                    : 0);
        // Each node is turned against its parent by 0.05 rad times its index, so the turns add up
        // down the chain.
        const float a = 0.05f * static_cast<float>(i);
        n.matrix[0] = std::cos(a);
        n.matrix[2] = -std::sin(a);
        n.matrix[8] = std::sin(a);
        n.matrix[10] = std::cos(a);
        s.nodes.push_back(n);
        // A carrier never becomes a parent: nodes 10 and 11 both hang from node 9.
        if (!carrier)
            parent = i;
    }
    return s;
}

class PublishPoseTest : public PlaybackTest
{
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        // The allocator goes in before the router is first used and comes out only after Shutdown,
        // as it belongs to the fixture.
        Router::SetAllocator(&routerMemory);
        Router::RegisterEventType<AnimPoseEvent>();
        Router::Subscribe<AnimPoseEvent>(&poses, &PoseLog::OnPose);
    }
    void TearDown() override
    {
        control.reset();
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        PlaybackTest::TearDown();
    }
    // A failed ASSERT in here leaves only Bind, not the test that called it.
    void Bind(const SkeletonDesc& desc)
    {
        image = SkeletonBytes(desc);
        control = std::make_unique<AnimationModelControl>();
        ASSERT_TRUE(control->BindSkeleton(SkeletonImage(image)));
        AnimationNode::UpdateWorldMatrices(control->root);
    }

    CoreCountingMemory routerMemory;
    PoseLog poses;
    std::vector<std::uint8_t> image;
    std::unique_ptr<AnimationModelControl> control;
};

TEST_F(PublishPoseTest, WeightsGoToTheirPositionsAndCarrierSlotsStayZero)
{
    Bind(FortyNodes());
    ASSERT_EQ(control->nodeCount, 40u);
    AnimationNode* first = control->nodes[10];
    AnimationNode* second = control->nodes[20];
    ASSERT_EQ(first->weightCount, 3u);
    ASSERT_EQ(second->weightCount, 2u);
    const float values[5] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
    // Weights are filled through each carrier's own base, so position k in the record must hold
    // values[k] whichever carrier comes first.
    for (std::uint32_t j = 0; j < 3; ++j)
        first->weights[j] = values[first->weightBase + j];
    for (std::uint32_t j = 0; j < 2; ++j)
        second->weights[j] = values[second->weightBase + j];
    control->playbackFactor = 0.5f;

    AABox box;
    box.min = Vec4{-1, -2, -3, 0};
    box.max = Vec4{1, 2, 3, 0};
    control->PublishPose(7, box, 0x1234, true, nullptr);
    ASSERT_EQ(poses.records.size(), 1u);
    const AnimPoseRecord& r = poses.records[0];
    EXPECT_EQ(r.nodeCount, 40u);
    EXPECT_EQ(r.radius, 0x1234u);
    EXPECT_EQ(r.weightCount, 5);
    EXPECT_EQ(r.playbackFactor, 0.5f);
    EXPECT_EQ(r.actorId, 7u);
    EXPECT_EQ(r.visible, 1);
    EXPECT_EQ(r.box.min.z, -3.0f);
    for (int j = 0; j < 5; ++j)
        EXPECT_EQ(r.weights[j], values[j]) << j;
    for (int j = 5; j < AnimPoseRecord::kMaxWeights; ++j)
        EXPECT_EQ(r.weights[j], 0.0f) << j;
    for (int i = 0; i < 40; ++i)
    {
        SCOPED_TRACE(i);
        const AnimPoseNode& n = r.nodes[i];
        if (i == 10 || i == 20)
        {
            // Compared byte by byte, so a carrier's slot may not even hold an identity rotation,
            // whose w would be 1.
            const AnimPoseNode zero{};
            EXPECT_EQ(std::memcmp(&n, &zero, sizeof zero), 0) << "a carrier's slot stays zero";
            continue;
        }
        // Exact comparison is fine here: the expected values come from the same matrix by the same
        // conversion.
        const Matrix44& w = control->nodes[i]->world;
        EXPECT_EQ(n.position.x, w.m[3][0]);
        EXPECT_EQ(n.position.y, w.m[3][1]);
        EXPECT_EQ(n.position.w, w.m[3][3]);
        const Quat q = Matrix44_ToQuat(w);
        EXPECT_EQ(n.rotation.y, q.y);
        EXPECT_EQ(n.rotation.w, q.w);
    }
    // Without carriers the indices sum to 750, a total turn of 37.5 rad; the quaternion's y is
    // then about 0.1 in size, the sine of half that angle. It guards against a pass on unturned
    // nodes.
    EXPECT_GT(std::fabs(r.nodes[39].rotation.y), 0.05f) << "the chain is turned";
}

// A match with fixed answers: actor 3 is the beater and 30 its bat, and hasBat can be switched off
// to leave a beater without one.
class RecordingMatch final : public SilentMatchView
{
public:
    bool HasMode() const override { return true; }
    bool IsBeater(std::uint32_t actor) const override { return actor == beater; }
    bool ContactMatrixNoPose(std::uint32_t, Matrix44& out) const override
    {
        out = contact;
        return true;
    }
    bool BatActorId(std::uint32_t, std::uint32_t& out) const override
    {
        out = bat;
        return hasBat;
    }
    std::uint32_t beater = 3;
    std::uint32_t bat = 30;
    bool hasBat = true;
    Matrix44 contact = Matrix44_Identity();
};

TEST_F(PublishPoseTest, ABeatersPoseBringsItsBatsRecord)
{
    Bind(SmallBody());
    RecordingMatch match;
    Matrix44_SetRotationZ(match.contact, 0.5f);
    match.contact.m[3][0] = 4.0f;
    AABox box;
    AABox_Reset(box);
    control->PublishPose(5, box, 0, false, &match);
    EXPECT_EQ(poses.records.size(), 1u) << "not a beater";
    // Adds two records: the beater's own at index 1, then the bat's at index 2.
    control->PublishPose(3, box, 0, false, &match);
    ASSERT_EQ(poses.records.size(), 3u);
    // Points into the log's vector, so it is read before the next PublishPose can make that grow.
    const AnimPoseRecord& bat = poses.records[2];
    EXPECT_EQ(bat.actorId, 30u);
    EXPECT_EQ(bat.nodeCount, 1u);
    EXPECT_EQ(bat.radius, 0u);
    EXPECT_EQ(bat.weightCount, 0);
    EXPECT_EQ(bat.visible, 0);
    // The bat has a single node, placed by the contact matrix; the slots after it stay zero.
    EXPECT_EQ(bat.nodes[0].position.x, 4.0f);
    EXPECT_EQ(bat.nodes[0].rotation.z, Matrix44_ToQuat(match.contact).z);
    EXPECT_EQ(bat.nodes[1].position.y, 0.0f);
    // The beater's own record is still sent, which makes four in all.
    match.hasBat = false;
    control->PublishPose(3, box, 0, false, &match);
    EXPECT_EQ(poses.records.size(), 4u) << "no bat, no second record";
}

} // namespace
