#include "GameUpdate/AnimObjControl/SFlyerAnimControl.h"

#include <gtest/gtest.h>

namespace
{

TEST(SFlyerAnimControl, StartsUnboundWithBodyLeanAndNoTable)
{
    SFlyerAnimControl c;
    EXPECT_EQ(c.flags, SFlyerAnimControl::kFlagBodyLean);
    EXPECT_EQ(c.tableIndex, -1);
    EXPECT_EQ(c.contactKind, -1);
    EXPECT_FALSE(c.IsBusy());
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(c.leanMatrix.m[r][k], r == k ? 1.0f : 0.0f);
    AABox box;
    AABox_Reset(box);
    c.GetAnimBounds(box);
    EXPECT_EQ(box.min.x, -0.01f);
    EXPECT_EQ(box.max.z, 0.01f);
}

TEST(SFlyerAnimControl, GeneralValuesIgnoreIndicesOutsideTheFour)
{
    SFlyerAnimControl c;
    c.SetValue(3, 2.0f);
    c.AddValue(3, 0.5f);
    EXPECT_EQ(c.GetValue(3), 2.5f);
    for (int i : {-1, 4, 1000})
    {
        c.SetValue(i, 9.0f);
        c.AddValue(i, 9.0f);
        EXPECT_EQ(c.GetValue(i), 0.0f);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(c.GetValue(i), 0.0f);
}

TEST(FlyerHeadLook, TheSeventeenthTargetIsIgnored)
{
    FlyerHeadLook look;
    for (int i = 0; i < 17; ++i)
        look.AddTarget(i, 1, Vec4{float(i), 0.0f, 0.0f, 1.0f});
    EXPECT_EQ(look.targets.count, 16);
    EXPECT_EQ(look.targets.entries[15].identifier, 15);
    EXPECT_EQ(look.targets.entries[15].position.x, 15.0f);
    look.ClearTargets();
    EXPECT_EQ(look.targets.count, 0);
    EXPECT_EQ(look.targets.entries[0].identifier, 0);
}

} // namespace
