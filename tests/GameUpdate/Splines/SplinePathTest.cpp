#include "Common/PitchScale.h"
#include "GameUpdate/Splines/SeekerStadiumLoopKeys.h"
#include "GameUpdate/Splines/SplineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

class SplinePathTest : public ::testing::Test
{
protected:
    SplinePathTest()
    {
        list.SetMemory(&memory);
        loop = CSpline::Create(kSeekerStadiumLoopKeys, kSeekerStadiumLoopKeyCount, &list, 0.015f);
        loop->SetName("SeekerStadiumLoop");
    }
    MallocMemory memory;
    CSplineList list;
    CSpline* loop = nullptr;
};

void ExpectAt(const Vec4& p, const SplineKey& k, float scale, const char* what)
{
    EXPECT_NEAR(p.x, k.x * scale, 1e-3) << what;
    EXPECT_NEAR(p.y, k.y * scale, 1e-3) << what;
    EXPECT_NEAR(p.z, k.z * scale, 1e-3) << what;
}

// Across the loop's seam key 574 joins key 0: the offset grows by 575 once the relative time
// passes the key count, and the positions are the keys at the base scale.
TEST_F(SplinePathTest, LoopSeam)
{
    SplinePath path;
    path.Init(loop, kPathPoseFromKeys, 0.0f, 2, 0);
    path.speed = 1.0f;
    for (int tick = 1; tick <= 576; ++tick)
    {
        ASSERT_TRUE(path.Advance());
        if (tick == 574)
            ExpectAt(path.position, loop->keys[574], 0.015f, "574");
        if (tick == 575)
        {
            EXPECT_EQ(path.offset, 0.0f);
            ExpectAt(path.position, loop->keys[0], 0.015f, "575");
        }
    }
    EXPECT_EQ(path.offset, 575.0f);
    EXPECT_EQ(path.time, 576.0f);
    ExpectAt(path.position, loop->keys[1], 0.015f, "576");
    EXPECT_EQ(path.previous, loop);
    EXPECT_EQ(path.GetWrappedTime(true), 1.0f);

    // Halfway between 574 and 0 the seam interpolates like any other pair.
    path.time = path.offset + 574.5f;
    Vec4 p;
    path.Evaluate(574.5f, &p, nullptr);
    EXPECT_NEAR(p.x, (loop->keys[574].x + loop->keys[0].x) * 0.5f * 0.015f, 1e-3);
}

// A quarter key per tick from time 3: positions are blended and orientations slerped between
// the keys around each time; speed 0 recomputes the same pose. The pitch scale multiplies.
TEST_F(SplinePathTest, FractionalSpeedAndPitchScale)
{
    SplinePath path;
    path.Init(loop, kPathPoseFromKeys, 3.0f, 2, 0);
    path.speed = 0.25f;
    for (int tick = 1; tick <= 8; ++tick)
    {
        ASSERT_TRUE(path.Advance());
        const float t = 3.0f + 0.25f * float(tick);
        const int k = int(t);
        const float f = t - float(k);
        const SplineKey& a = loop->keys[k];
        const SplineKey& b = loop->keys[k + 1];
        EXPECT_NEAR(path.position.x, (a.x + (b.x - a.x) * f) * 0.015f, 1e-3) << t;
        EXPECT_NEAR(path.position.y, (a.y + (b.y - a.y) * f) * 0.015f, 1e-3) << t;
        Quat q = Quat{a.qx, a.qy, a.qz, a.qw};
        if (f > 0.0f)
            Quat_Slerp(q, q, Quat{b.qx, b.qy, b.qz, b.qw}, f);
        Matrix44 m;
        Quat_ToMatrix44(m, q);
        EXPECT_NEAR(path.forward.x, m.m[2][0], 1e-5) << t;
        EXPECT_NEAR(path.up.y, m.m[1][1], 1e-5) << t;
        EXPECT_NEAR(path.right.z, m.m[0][2], 1e-5) << t;
    }
    EXPECT_EQ(path.time, 5.0f);
    path.speed = 0.0f;
    const Vec4 before = path.position;
    path.Advance();
    EXPECT_EQ(path.position.x, before.x);
    pitch_scale = 2.0f;
    path.Advance();
    pitch_scale = 1.0f;
    EXPECT_FLOAT_EQ(path.position.x, 2.0f * before.x);
}

// A path on lane 2 reads the lane keys inside the run and the route outside it; the branch flag
// turns on at the run's first key and off after its last, the marker on its marked key.
TEST_F(SplinePathTest, LanesBranchesAndMarkers)
{
    CSpline* c = MakeSpline(list, LaneExampleKeys(), "lanes");
    SplinePath path;
    path.Init(c, kPathPoseFromKeys, 17.0f, 2, 2);
    path.speed = 1.0f;
    for (int r = 18; r <= 26; ++r)
    {
        ASSERT_TRUE(path.Advance());
        const bool inRun = r >= 20 && r <= 23;
        EXPECT_NEAR(path.position.z, inRun ? 30.0f : 0.0f, 1e-4) << r;
        EXPECT_EQ(path.onBranch, inRun ? 1 : 0) << r;
        EXPECT_EQ(path.prevOnBranch, r >= 21 && r <= 24 ? 1 : 0) << r;
        EXPECT_EQ(path.marker, r == 21 ? 1 : 0) << r;
        EXPECT_EQ(path.currentKeyFlags, c->GetKey(r, 2)->flags) << r;
        EXPECT_EQ(path.nextKeyFlags, c->GetKey(r + 1, 2)->flags) << r;
    }
    // Lane 1 reads its own block; a lane beyond the run's count reads the route.
    SplinePath one, three;
    one.Init(c, kPathPoseFromKeys, 21.0f, 2, 1);
    three.Init(c, kPathPoseFromKeys, 21.0f, 2, 3);
    Vec4 p1, p3;
    one.Evaluate(21.0f, &p1, nullptr);
    three.Evaluate(21.0f, &p3, nullptr);
    EXPECT_EQ(p1.z, -30.0f);
    EXPECT_EQ(p3.z, 0.0f);
}

// Orientation from the direction of travel: forward toward the lookahead point, world up, right
// = up x forward; where the lookahead point coincides, forward and right are zero.
TEST_F(SplinePathTest, PoseFromTravel)
{
    std::vector<SplineWriterKey> keys = LineKeys(6);
    keys[1].z = 5.0f;
    SplinePath path;
    path.Init(MakeSpline(list, keys, "travel"), kPathPoseFromTravel, 0.0f, 2, 0);
    path.speed = 0.0f;
    path.Advance();
    EXPECT_NEAR(path.forward.x, 1.0f, 1e-6);
    EXPECT_EQ(path.up.y, 1.0f);
    EXPECT_NEAR(path.right.z, -1.0f, 1e-6);

    std::vector<SplineWriterKey> same = LineKeys(6);
    same[2].x = same[0].x;
    SplinePath still;
    still.Init(MakeSpline(list, same, "still"), kPathPoseFromTravel, 0.0f, 2, 0);
    still.speed = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        still.Advance();
        EXPECT_EQ(still.forward.x, 0.0f);
        EXPECT_EQ(still.forward.z, 0.0f);
        EXPECT_EQ(still.right.x, 0.0f);
        EXPECT_EQ(still.right.z, 0.0f);
        EXPECT_EQ(still.up.y, 1.0f);
    }

    // Neither flag: the pose is left as it was.
    SplinePath none;
    none.Init(loop, 0, 0.0f, 2, 0);
    none.position = Vec4{1.0f, 2.0f, 3.0f, 0.0f};
    none.speed = 1.0f;
    EXPECT_TRUE(none.Advance());
    EXPECT_EQ(none.position.y, 2.0f);
}

// Mode 1 flies the shared route in order and back to its start; with one entry it laps it.
TEST_F(SplinePathTest, RouteOrderAndNextOnRoute)
{
    CSpline* a = MakeSpline(list, LineKeys(4), "A");
    CSpline* b = MakeSpline(list, LineKeys(5), "B");
    CSpline* c = MakeSpline(list, LineKeys(6), "C");
    SplineRoute* route = SplineRoute::Create(&memory, 3);
    route->entries[0] = a;
    route->entries[1] = b;
    route->entries[2] = c;
    SplinePath path;
    path.StartRoute(route, kPathPoseFromKeys, 0.0f, 2);
    route->Release(); // the path holds its own reference
    EXPECT_EQ(path.next, b);
    path.speed = 1.0f;
    std::vector<CSpline*> seen;
    for (int i = 0; i < 4 + 5 + 6 + 4 + 1; ++i)
    {
        path.Advance();
        if (seen.empty() || seen.back() != path.current)
            seen.push_back(path.current);
    }
    EXPECT_EQ(seen, (std::vector<CSpline*>{a, b, c, a, b}));
    path.current = loop;
    EXPECT_EQ(path.NextOnRoute(), nullptr);

    SplineRoute* single = SplineRoute::Create(&memory, 1);
    single->entries[0] = b;
    SplinePath lap;
    lap.StartRoute(single, kPathPoseFromKeys, 0.0f, 2);
    single->Release();
    EXPECT_EQ(lap.next, b);
    lap.speed = 1.0f;
    for (int i = 0; i < 12; ++i)
        lap.Advance();
    EXPECT_EQ(lap.current, b);
    EXPECT_EQ(lap.offset, 10.0f);
}

// Starting behind another path reads its previous spline from the end, wrapped inside that
// spline's keys however short it is.
TEST_F(SplinePathTest, StartFromBehind)
{
    std::vector<SplineWriterKey> three = LineKeys(3);
    for (int i = 0; i < 3; ++i)
        three[i].y = 100.0f + float(i);
    CSpline* a = MakeSpline(list, three, "A");
    CSpline* b = MakeSpline(list, LineKeys(8), "B");
    SplinePath source;
    source.Init(b, kPathPoseFromKeys, 0.0f, 2, 0);
    source.previous = a;
    source.offset = 3.0f;
    SplinePath behind;
    behind.StartFrom(&source, -5.0f, 2, 0);
    EXPECT_EQ(behind.current, a);
    EXPECT_EQ(behind.next, b);
    EXPECT_EQ(behind.offset, 0.0f);
    const SplineKey* k = behind.GetKeyAt(behind.time - behind.offset);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->y, 101.0f); // 3 - 5 wraps to key 1
    behind.speed = 0.0f;
    EXPECT_TRUE(behind.Advance());
    EXPECT_EQ(behind.position.y, 101.0f);

    // A path started alongside a one-spline path is mode 0 on its splines.
    SplinePath along;
    along.StartFrom(&source, 2.0f, 2, 0);
    EXPECT_EQ(along.mode, 0u);
    EXPECT_EQ(along.base, b);
    EXPECT_EQ(along.time, 5.0f);
}

// Level stretches: keys whose up axis leans at most the tolerance; the first long enough wins
// unless the longest is asked; a stretch still open at the last key does not count.
TEST_F(SplinePathTest, FindLevelSection)
{
    std::vector<SplineWriterKey> keys = LineKeys(40);
    // Climb (tilted up axis) everywhere except keys 5-9 and 20-31, and the last stretch 34-39.
    for (int i = 0; i < 40; ++i)
    {
        const bool level = (i >= 5 && i <= 9) || (i >= 20 && i <= 31) || i >= 34;
        const float a = level ? 0.0f : 0.5f;
        keys[i].qx = 0.0f;
        keys[i].qy = 0.0f;
        keys[i].qz = std::sin(a * 0.5f);
        keys[i].qw = std::cos(a * 0.5f);
    }
    SplinePath path;
    path.Init(MakeSpline(list, keys, "levels"), kPathPoseFromKeys, 0.0f, 2, 0);
    EXPECT_EQ(path.FindLevelSection(4, 0.15f, false), 9.0f);   // 5 + 4
    EXPECT_EQ(path.FindLevelSection(10, 0.15f, false), 30.0f); // 20 + 10
    EXPECT_EQ(path.FindLevelSection(2, 0.15f, true), 22.0f);   // the longest, 20-31
    EXPECT_EQ(path.FindLevelSection(13, 0.15f, false), 33.0f); // none long enough: the longest
    std::vector<SplineWriterKey> tail = LineKeys(20);
    for (int i = 0; i < 14; ++i)
        tail[i].qz = std::sin(0.25f), tail[i].qw = std::cos(0.25f), tail[i].qx = tail[i].qy = 0.0f;
    SplinePath end;
    end.Init(MakeSpline(list, tail, "tail"), kPathPoseFromKeys, 0.0f, 2, 0);
    EXPECT_EQ(end.FindLevelSection(10, 0.15f, false), 10.0f);
}

TEST_F(SplinePathTest, TimesAndEmptyPaths)
{
    CSpline* s = MakeSpline(list, LineKeys(100), "hundred");
    SplinePath path;
    path.Init(s, kPathPoseFromKeys, 0.0f, 2, 0);
    path.offset = 300.0f;
    path.SetTime(250.0f);
    EXPECT_EQ(path.time, 350.0f);
    path.time = 333.0f;
    EXPECT_EQ(path.GetWrappedTime(true), 33.0f);
    EXPECT_EQ(path.GetWrappedTime(false), 33.0f);

    SplinePath idle;
    EXPECT_FALSE(idle.Advance());
    EXPECT_EQ(idle.GetWrappedTime(true), 10000.0f);
    idle.SetTime(5.0f);
    EXPECT_EQ(idle.time, 10000.0f);
    EXPECT_EQ(idle.GetKeyAt(0.0f), nullptr);

    // A bad speed does not stop or poison the path.
    path.speed = std::numeric_limits<float>::infinity();
    path.Advance();
    EXPECT_EQ(path.GetWrappedTime(true), 0.0f);
    Vec4 p;
    path.Evaluate(std::numeric_limits<float>::quiet_NaN(), &p, nullptr);
    EXPECT_EQ(p.x, 0.0f);
}

} // namespace
