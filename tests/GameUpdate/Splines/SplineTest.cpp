#include "GameUpdate/Splines/SeekerStadiumLoopKeys.h"
#include "GameUpdate/Splines/SplineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{

class SplineTest : public ::testing::Test
{
protected:
    SplineTest() { list.SetMemory(&memory); }
    MallocMemory memory;
    CSplineList list;
};

// The generated loop meets every fact the game relies on: the three fixed first keys, the box,
// the length, unit orientations looking along the travel and turning smoothly, the flags.
TEST_F(SplineTest, BuiltInLoopTable)
{
    CSpline* loop = CSpline::Create(kSeekerStadiumLoopKeys, kSeekerStadiumLoopKeyCount, &list, 0.015f);
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->keyCount, 575u);
    EXPECT_EQ(loop->totalKeys, 575u);
    EXPECT_EQ(loop->sectionCount, 0u);
    const float first[3][3] = {{0.0f, 630.78f, 0.0f}, {161.11f, 667.66f, 30.71f}, {312.65f, 709.62f, 75.91f}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(loop->keys[i].x, first[i][0]);
        EXPECT_FLOAT_EQ(loop->keys[i].y, first[i][1]);
        EXPECT_FLOAT_EQ(loop->keys[i].z, first[i][2]);
    }
    const float lo[3] = {-8288.8f, 533.1f, -5714.1f}, hi[3] = {9073.9f, 3569.7f, 4007.9f};
    float mn[3] = {1e9f, 1e9f, 1e9f}, mx[3] = {-1e9f, -1e9f, -1e9f};
    double maxTurn = 0.0;
    for (std::uint32_t i = 0; i < 575; ++i)
    {
        const SplineKey& k = loop->keys[i];
        const float p[3] = {k.x, k.y, k.z};
        for (int a = 0; a < 3; ++a)
        {
            mn[a] = std::fmin(mn[a], p[a]);
            mx[a] = std::fmax(mx[a], p[a]);
        }
        EXPECT_EQ(k.flags, i == 574 ? 1u : 0u) << i;
        EXPECT_NEAR(std::sqrt(k.qx * k.qx + k.qy * k.qy + k.qz * k.qz + k.qw * k.qw), 1.0, 1e-4) << i;
        // Row 2 of the orientation is the direction to the next key.
        const SplineKey& n = loop->keys[(i + 1) % 575];
        Matrix44 m;
        Quat_ToMatrix44(m, Quat{k.qx, k.qy, k.qz, k.qw});
        Vec4 d{n.x - k.x, n.y - k.y, n.z - k.z, 0.0f};
        Vec3_NormaliseInPlace(d);
        EXPECT_NEAR(m.m[2][0] * d.x + m.m[2][1] * d.y + m.m[2][2] * d.z, 1.0, 1e-4) << i;
        EXPECT_NEAR(m.m[0][1], 0.0, 1e-4) << i; // right stays level: world up
        const double dot = std::fabs(k.qx * n.qx + k.qy * n.qy + k.qz * n.qz + k.qw * n.qw);
        maxTurn = std::fmax(maxTurn, 2.0 * std::acos(std::fmin(1.0, dot)) * 180.0 / 3.14159265358979);
    }
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_GE(mn[a], lo[a]);
        EXPECT_LE(mx[a], hi[a]);
        EXPECT_NEAR(mn[a], lo[a], 1.0f);
        EXPECT_NEAR(mx[a], hi[a], 1.0f);
    }
    EXPECT_LT(maxTurn, 10.0);
    EXPECT_NEAR(loop->GetLength(), 103225.0f, 103225.0f * 0.005f);
}

// The build's end bit, lane marking and sections.
TEST_F(SplineTest, BuildEndsRoutesAndMarksLanes)
{
    // No end bit: the route is every key and the last gets the end bit.
    std::vector<SplineWriterKey> plain = LineKeys(5);
    plain[2].flags = 0x8u; // a free bit, kept
    CSpline* a = MakeSpline(list, plain, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keyCount, 5u);
    EXPECT_EQ(a->keys[4].flags, 1u);
    EXPECT_EQ(a->keys[2].flags, 0x8u);

    // An end bit on key 0: keys 1-4 are lane keys, cleared.
    std::vector<SplineWriterKey> early = LineKeys(5);
    early[0].flags = 1;
    for (int i = 1; i < 5; ++i)
        early[i].flags = 0x35u;
    CSpline* b = MakeSpline(list, early, "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->keyCount, 1u);
    for (int i = 1; i < 5; ++i)
        EXPECT_EQ(b->keys[i].flags, 0u);

    // The 30-key route with a run of 4 keys and two lanes.
    CSpline* c = MakeSpline(list, LaneExampleKeys(), "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->keyCount, 30u);
    EXPECT_EQ(c->totalKeys, 38u);
    ASSERT_EQ(c->sectionCount, 1u);
    EXPECT_EQ(c->sections[0].firstKey, 20u);
    EXPECT_EQ(c->sections[0].lastKey, 23u);
    EXPECT_EQ(c->sections[0].laneCount, 2u);
    EXPECT_EQ(c->sections[0].sideMask, 4u); // lane 2 starts on the left
    const std::uint32_t lanes[8] = {0xd0, 0x90, 0x50, 0x11, 0xe0, 0xa0, 0x60, 0x21};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c->keys[30 + i].flags, lanes[i]) << 30 + i;
    EXPECT_EQ(c->keys[29].flags, 1u);
    EXPECT_EQ(c->keys[21].flags, SplineWriterBranchFlags(2, 4, 10, 2)); // branching keys keep theirs
    EXPECT_EQ(c->list, &list);
    EXPECT_EQ(list.count, 3u);
}

// A run longer than its span, from code: it opens no section past the counted one, and the keys
// past the span mark no lane keys.
TEST_F(SplineTest, RunLongerThanSpanFromCode)
{
    std::vector<SplineWriterKey> keys = LineKeys(24);
    for (int i = 4; i < 10; ++i)
        keys[i].flags = SplineWriterBranchFlags(1, 4, 12);
    keys[11].flags = 1;
    CSpline* s = MakeSpline(list, keys, "long");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->keyCount, 12u);
    ASSERT_EQ(s->sectionCount, 1u);
    EXPECT_EQ(s->sections[0].firstKey, 4u);
    EXPECT_EQ(s->sections[0].lastKey, 7u);
    EXPECT_EQ(s->keys[16].flags, 0xd0u);
    EXPECT_EQ(s->keys[19].flags, 0x11u); // key 7's counterpart ends the block
    EXPECT_EQ(s->keys[20].flags, 0u);    // keys 8 and 9 mark nothing
    EXPECT_EQ(s->keys[21].flags, 0u);
}

// A run shorter than its span closes at its own last key.
TEST_F(SplineTest, RunShorterThanSpanEndsAtItsLastKey)
{
    std::vector<SplineWriterKey> keys = LineKeys(20);
    for (int i : {4, 5})
        keys[i].flags = SplineWriterBranchFlags(1, 4, 10);
    keys[11].flags = 1;
    CSpline* s = MakeSpline(list, keys, "short");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->sectionCount, 1u);
    EXPECT_EQ(s->sections[0].firstKey, 4u);
    EXPECT_EQ(s->sections[0].lastKey, 5u);
    EXPECT_EQ(s->keys[14].flags, 0xd0u);
    EXPECT_EQ(s->keys[15].flags, 0x90u);
    EXPECT_EQ(s->keys[16].flags, 0u);
}

TEST_F(SplineTest, GetKeyLanesAndIndexes)
{
    CSpline* c = MakeSpline(list, LaneExampleKeys(), "c");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetKey(21, 0), &c->keys[21]);
    EXPECT_EQ(c->GetKey(21, 1), &c->keys[31]);
    EXPECT_EQ(c->GetKey(21, 2), &c->keys[35]);
    EXPECT_EQ(c->GetKey(21, 3), &c->keys[21]); // only two lanes
    EXPECT_EQ(c->GetKey(5, 2), &c->keys[5]);   // no branch here
    EXPECT_EQ(c->GetKey(30, 0), &c->keys[0]);  // past the route
    EXPECT_EQ(c->GetKey(-1, 0), &c->keys[29]); // negative indexes wrap into the route
    EXPECT_EQ(c->GetKey(-32, 0), &c->keys[28]);
    EXPECT_EQ(c->GetKey(std::numeric_limits<std::int64_t>::min(), 0)->x,
              c->keys[(std::numeric_limits<std::int64_t>::min() % 30 + 30) % 30].x);
}

// Wrapping by fmod: the loop's results for finite times, at once for huge ones, 0 for NaN and
// the infinities.
TEST_F(SplineTest, WrapTime)
{
    CSpline* s = MakeSpline(list, LineKeys(100), "hundred");
    ASSERT_NE(s, nullptr);
    const struct
    {
        float t, expect;
    } cases[] = {{250.0f, 50.0f},    {-30.0f, -30.0f},   {-250.0f, -50.0f}, {100.0f, 0.0f}, {0.0f, 0.0f},
                 {-100.0f, -100.0f}, {-200.0f, -100.0f}, {99.5f, 99.5f},    {-0.5f, -0.5f}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(s->WrapTime(c.t), c.expect) << c.t;
    const float huge = s->WrapTime(1e30f);
    EXPECT_GE(huge, 0.0f);
    EXPECT_LT(huge, 100.0f);
    const float negHuge = s->WrapTime(-1e30f);
    EXPECT_GE(negHuge, -100.0f);
    EXPECT_LT(negHuge, 0.0f);
    EXPECT_EQ(s->WrapTime(std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(s->WrapTime(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(s->WrapTime(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F(SplineTest, FindByName)
{
    CSpline* unnamed = MakeSpline(list, LineKeys(3), nullptr);
    CSpline* loop = MakeSpline(list, LineKeys(3), "SeekerStadiumLoop");
    CSpline* other = MakeSpline(list, LineKeys(3), "GlintetRouteA");
    ASSERT_TRUE(unnamed && loop && other);
    EXPECT_EQ(list.FindByName("Loop", true), loop);
    EXPECT_EQ(list.FindByName("seekerstadiumloop", false), nullptr);
    EXPECT_EQ(list.FindByName("SeekerStadium", false), nullptr);
    EXPECT_EQ(list.FindByName("SeekerStadiumLoop", false), loop);
    EXPECT_EQ(list.FindByName("", true), loop); // the first named spline
    EXPECT_EQ(list.FindByName("Route", true), other);
    EXPECT_EQ(list.FindByName(nullptr, true), nullptr);
    other->SetName("");
    EXPECT_EQ(other->name, nullptr);
    EXPECT_EQ(list.FindByName("Route", true), nullptr);
}

std::vector<std::uint8_t> TwoSplineFile(const char* a, const char* b)
{
    return SplineWriteFile({{a, LineKeys(12)}, {"", {}}, {b, LaneExampleKeys()}});
}

void Put32(std::vector<std::uint8_t>& f, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A file is refused whole for any broken rule, and nothing of it is created.
TEST_F(SplineTest, RefusedFiles)
{
    const std::vector<std::uint8_t> good = TwoSplineFile("A", "B");
    std::vector<SplineWriterKey> longRun = LaneExampleKeys();
    for (int i = 18; i < 20; ++i)
        longRun[i].flags = SplineWriterBranchFlags(2, 4, 10);
    std::vector<SplineWriterKey> past = LaneExampleKeys();
    for (int i = 20; i < 24; ++i)
        past[i].flags = SplineWriterBranchFlags(2, 4, 16);
    std::vector<SplineWriterKey> overRoute = LaneExampleKeys();
    for (int i = 20; i < 24; ++i)
        overRoute[i].flags = SplineWriterBranchFlags(2, 4, 2);
    std::vector<SplineWriterKey> overLanes = LaneExampleKeys();
    for (int i : {20, 21})
        overLanes[i].flags = SplineWriterBranchFlags(2, 2, 10);
    for (int i : {24, 25})
        overLanes[i].flags = SplineWriterBranchFlags(2, 2, 6);
    overLanes[22].flags = overLanes[23].flags = 0;

    struct Case
    {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back(
        {"short", std::vector<std::uint8_t>(good.begin(), good.begin() + 15), "shorter than 16 bytes"});
    std::vector<std::uint8_t> many = good;
    Put32(many, 8, 256);
    cases.push_back({"count", many, "more than 255 splines"});
    cases.push_back({"table", std::vector<std::uint8_t>(good.begin(), good.begin() + 20),
                     "entry table outside the file"});
    std::vector<std::uint8_t> entry = good;
    Put32(entry, 16, static_cast<std::uint32_t>(good.size() - 4));
    cases.push_back({"entry", entry, "entry 0 outside the file"});
    cases.push_back({"cut", std::vector<std::uint8_t>(good.begin(), good.begin() + 16 + 12 + 8 + 100),
                     "entry 0: keys outside the file"});
    std::vector<std::uint8_t> noNul = good;
    noNul.pop_back();
    cases.push_back({"nul", noNul, "entry 2: name without its NUL"});
    std::vector<std::uint8_t> keys = good;
    Put32(keys, 16 + 12 + 4, 100);
    cases.push_back({"keys", keys, "entry 0: keys outside the file"});
    cases.push_back(
        {"run", SplineWriteFile({{"A", longRun}}), "entry 0: branching run longer than its span"});
    cases.push_back({"past", SplineWriteFile({{"A", past}}), "entry 0: lane key past the stored keys"});
    cases.push_back({"route", SplineWriteFile({{"A", overRoute}}), "entry 0: lane keys overlap the route"});
    cases.push_back({"lanes", SplineWriteFile({{"A", overLanes}}), "entry 0: lane blocks overlap"});
    for (const Case& c : cases)
    {
        std::string reason;
        EXPECT_FALSE(list.LoadFile(c.bytes.data(), static_cast<std::uint32_t>(c.bytes.size()), &reason))
            << c.what;
        EXPECT_EQ(reason, c.reason) << c.what;
        EXPECT_EQ(list.count, 0u) << c.what;
    }
    std::string reason;
    EXPECT_TRUE(list.LoadFile(good.data(), static_cast<std::uint32_t>(good.size()), &reason)) << reason;
    EXPECT_EQ(list.count, 2u); // the empty entry is skipped
}

// The handler reports a refused file on one line and accepts it; a good file's splines carry its
// buffer as owner and the base scale, and go with it.
TEST_F(SplineTest, HandlerLoadsReportsAndUnloads)
{
    static std::vector<std::string> lines;
    lines.clear();
    CSplineList::SetReportHook([](const char* text) { lines.emplace_back(text); });
    SplineFileHandler handler(&list);
    handler.SetFileName("bad.SSP");
    std::vector<SplineWriterKey> longRun = LaneExampleKeys();
    longRun[19].flags = longRun[18].flags = SplineWriterBranchFlags(2, 4, 10);
    std::vector<std::uint8_t> bad = SplineWriteFile({{"A", longRun}});
    EXPECT_TRUE(handler.OnLoad(bad.data(), static_cast<std::uint32_t>(bad.size())));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "SPLINES: bad.SSP: refused: entry 0: branching run longer than its span");
    CSplineList::SetReportHook(nullptr);

    std::vector<std::uint8_t> one = TwoSplineFile("A", "B");
    std::vector<std::uint8_t> two = TwoSplineFile("C", "D");
    const std::vector<std::uint8_t> before = one;
    ASSERT_TRUE(handler.OnLoad(one.data(), static_cast<std::uint32_t>(one.size())));
    ASSERT_TRUE(handler.OnLoad(two.data(), static_cast<std::uint32_t>(two.size())));
    EXPECT_EQ(one, before); // the loaded bytes are never written
    ASSERT_EQ(list.count, 4u);
    EXPECT_EQ(list.At(0)->owner, one.data());
    EXPECT_EQ(list.At(0)->scale, g_SplineBaseScale);
    EXPECT_STREQ(list.At(1)->name, "B");
    EXPECT_EQ(list.At(1)->keys[30].flags, 0xd0u);
    handler.OnUnload(one.data(), static_cast<std::uint32_t>(one.size()));
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.At(0)->name, "C");
    EXPECT_STREQ(list.At(1)->name, "D");
}

// Removing a file's splines moves every path flying them, however many, onto the head of the
// list; removing the head itself leaves them with nothing, and they stop.
TEST_F(SplineTest, RemovalRedirectsEveryPath)
{
    CSpline* loop = CSpline::Create(kSeekerStadiumLoopKeys, kSeekerStadiumLoopKeyCount, &list, 0.015f);
    loop->SetName("SeekerStadiumLoop");
    std::vector<std::uint8_t> file = TwoSplineFile("A", "B");
    ASSERT_TRUE(list.LoadFile(file.data(), static_cast<std::uint32_t>(file.size()), nullptr));
    CSpline* a = list.FindByName("A", false);
    std::vector<SplinePath> paths(20);
    for (SplinePath& p : paths)
    {
        p.Init(a, kPathPoseFromKeys, 3.0f, 2, 0);
        p.speed = 1.0f;
        ASSERT_TRUE(p.Advance());
    }
    list.RemoveByOwner(file.data());
    EXPECT_EQ(list.count, 1u);
    for (SplinePath& p : paths)
    {
        EXPECT_EQ(p.current, loop);
        EXPECT_EQ(p.base, loop);
        EXPECT_TRUE(p.Advance());
    }
    list.RemoveAll();
    EXPECT_EQ(list.count, 0u);
    for (SplinePath& p : paths)
    {
        EXPECT_EQ(p.current, nullptr);
        EXPECT_FALSE(p.Advance());
    }
}

} // namespace
