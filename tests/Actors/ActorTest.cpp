// The actor and controller roots, and the placement helpers they share.
#include "Common/Transform.h"
#include "support/ActorDoubles.h"

#include <gtest/gtest.h>

namespace
{

// Checks the common base of actors and controllers through small test doubles, and then the
// placement helpers by themselves. The actor test looks at a fresh object; the controller test
// follows one object through a sync, a reset and a second sync. The helper tests compare a heading
// and a curve with values worked out from their inputs.
TEST(Actor, StartsUnboundWithIdentityCurrentMatrix)
{
    TestActor a;
    EXPECT_EQ(a.slotIndex, -1);
    EXPECT_EQ(a.descIndex, -1);
    EXPECT_EQ(a.record, nullptr);
    EXPECT_FLOAT_EQ(a.current.matrix.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(a.current.matrix.m[3][3], 1.0f);
    // Of the three placements just the current one starts as identity; pending and committed are
    // zero until something writes them.
    EXPECT_FLOAT_EQ(a.pending.matrix.m[0][0], 0.0f);
    EXPECT_FLOAT_EQ(a.committed.matrix.m[3][3], 0.0f);
    EXPECT_EQ(a.LookupDescription(), nullptr); // index -1 looks nothing up
    EXPECT_EQ(CActor::GetDescription(nullptr), nullptr);
}

TEST(ActorController, ResetKeepsTheTypeAndSyncCopiesThePlacement)
{
    TestController c(3);
    TestActor a;
    c.type = 3;
    c.actor = &a;
    c.slotIndex = 4;
    c.stateWord = 9;
    Transform_ResetWithTranslation(a.current, 1.0f, 2.0f, 3.0f, 1.0f);
    c.SyncTransformFromActor();
    EXPECT_FLOAT_EQ(c.placement.matrix.m[3][1], 2.0f);
    c.Reset();
    EXPECT_EQ(c.actor, nullptr);
    EXPECT_EQ(c.slotIndex, -1);
    EXPECT_EQ(c.stateWord, 0);
    EXPECT_EQ(c.type, 3);
    c.SyncTransformFromActor(); // no actor: nothing happens
    // The copied height is still there, so Reset leaves the placement alone and a sync without an
    // actor does not clear it.
    EXPECT_FLOAT_EQ(c.placement.matrix.m[3][1], 2.0f);

    CActorController* root = &c;
    // Type 3 is a player among the kind classes, but this controller says no: the answer comes
    // from the class, not from the type number.
    EXPECT_FALSE(root->IsPlayer());
    EXPECT_FALSE(root->IsHoldable());
}

TEST(Transform, SetHeadingFacesTheHorizontalDirectionAboveTheThreshold)
{
    struct Case
    {
        const char* what;
        float x, y, z;
        bool changes;
    };
    const Case cases[] = {
        {"along +z", 0.0f, 5.0f, 2.0f, true},
        {"diagonal", 3.0f, 0.0f, 4.0f, true},
        {"at the threshold", 0.3f, 0.0f, 0.1f, false}, // 0.09 + 0.01 = 0.1
        {"vertical only", 0.0f, 9.0f, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Transform t;
        Transform_ResetWithTranslation(t, 7.0f, 8.0f, 9.0f, 1.0f);
        Transform_SetHeading(t, Vec3{c.x, c.y, c.z, 0.0f});
        if (!c.changes)
        {
            EXPECT_FLOAT_EQ(t.matrix.m[0][0], 1.0f);
            EXPECT_FLOAT_EQ(t.matrix.m[2][2], 1.0f);
            continue;
        }
        // For (3, 0, 4) the length is 5, so forward is (0.6, 0, 0.8) and the side axis (0.8, 0,
        // -0.6). Any height in the direction is dropped.
        const float n = std::sqrt(c.x * c.x + c.z * c.z);
        EXPECT_FLOAT_EQ(t.matrix.m[2][0], c.x / n);
        EXPECT_FLOAT_EQ(t.matrix.m[2][1], 0.0f);
        EXPECT_FLOAT_EQ(t.matrix.m[2][2], c.z / n);
        EXPECT_FLOAT_EQ(t.matrix.m[0][0], c.z / n);
        EXPECT_FLOAT_EQ(t.matrix.m[0][2], -c.x / n);
        EXPECT_FLOAT_EQ(t.matrix.m[1][1], 1.0f);
        EXPECT_FLOAT_EQ(t.matrix.m[3][0], 7.0f); // the position stays
    }
}

TEST(Transform, CurvePointRunsFromAToBAlongTheirVelocities)
{
    Transform pair[2];
    Transform_ResetWithTranslation(pair[0], 0.0f, 0.0f, 0.0f, 1.0f);
    Transform_ResetWithTranslation(pair[1], 10.0f, 0.0f, 0.0f, 1.0f);
    pair[0].vector = Vec4{0.0f, 3.0f, 0.0f, 0.0f};
    pair[1].vector = Vec4{0.0f, -3.0f, 0.0f, 0.0f};
    Vec3 p;
    // The last two arguments are the progress from 0 to 1 and the duration in seconds, which
    // scales the velocities: 3 * 2 / 3 puts the inner points at height 2.
    Transform_CurvePoint(p, pair, 0.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.x, 0.0f);
    Transform_CurvePoint(p, pair, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    EXPECT_NEAR(p.y, 0.0f, 1e-6f);
    // Midpoint: (p0 + 3 p1 + 3 p2 + p3) / 8 with p1.y = 2, p2.y = 2 (B's velocity points down).
    Transform_CurvePoint(p, pair, 0.5f, 2.0f);
    EXPECT_FLOAT_EQ(p.x, 5.0f);
    // (0 + 3 * 2 + 3 * 2 + 0) / 8 = 1.5.
    EXPECT_FLOAT_EQ(p.y, 1.5f);
}

} // namespace
