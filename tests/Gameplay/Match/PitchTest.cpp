// The pitch: height maps against an independent bilinear model, the end clamp, the collision
// items and their two queries, and the console commands with their count rules and messages.
#include "CLI/ConsoleOutput.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/HeightMaps.h"
#include "Gameplay/Match/Pitch.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Checks pitch heights, collision queries and console commands by setting globals, calling the
// functions and comparing the results with a second height calculation or with fixed numbers. The
// tests share the game object g and globals such as PitchScale and the height map probabilities,
// so SetUp resets that state and builds the fixed collision list before a test body runs. Commands
// go through the CLI registry, and their output comes back through a writer callback into the
// console string. Exec clears that string first, so a test must read it before its next command.
class Pitch : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        Pitch_Reset();
        HeightMaps_Reset();
        // The callback receives this fixture as its user pointer, so the former writer is kept and
        // put back in TearDown.
        previous = ConsoleOutput::SetWriter(&Pitch::Write, this);
        BuildFixedCollision(g);
    }
    void TearDown() override
    {
        // The writer holds this fixture's address, so it has to be replaced before the fixture is
        // destroyed.
        ConsoleOutput::SetWriter(previous, nullptr);
        Pitch_Reset();
        MatchFixture::TearDown();
    }
    static void Write(void* user, const char* text) { static_cast<Pitch*>(user)->console += text; }
    void Exec(const char* line)
    {
        console.clear();
        CLIRegistry::Get().ExecuteString(line, nullptr);
    }

    // The items FindCollision visits for a role and side, by their types.
    std::vector<int> Visit(int role, int side, const Vec4& at)
    {
        std::vector<int> types;
        // A null cursor starts the walk. A successful call leaves the cursor on the item found,
        // and false ends the loop, so the cursor must not be reset in between.
        CollisionItem* cursor = nullptr;
        while (g.FindCollision(&cursor, role, side, at, nullptr, nullptr, nullptr))
            types.push_back(cursor->type);
        return types;
    }

    ConsoleWriter previous = nullptr;
    std::string console;
};

// The lookup as the pitch's description gives it, in double precision.
double ModelHeight(double x, double z, int map)
{
    const double h = 97.5, w = 105.0;
    // Maps the pitch to 20 by 10 grid units with the origin in the middle: x 0, z 0 gives gx 10,
    // gz 5.
    const double gx = (h + x) / (2 * h) * 20, gz = (w / 2 + z) / w * 10;
    int ix = static_cast<int>(gx), iz = static_cast<int>(gz);
    // The index stops at 18 so that ix + 1 stays within the table. The fraction is taken after
    // this clamp, so positions further out extrapolate the edge cell: x 97.5 gives gx 20, ix 18
    // and fx 2, and x -150 gives ix 0 with fx about -5.38.
    ix = ix < 0 ? 0 : (ix >= 19 ? 18 : ix);
    iz = iz < 0 ? 0 : (iz >= 9 ? 8 : iz);
    const double fx = gx - ix, fz = gz - iz;
    const auto& t = HeightMaps_BuiltIn()[map];
    const double a = t[ix][iz] + (t[ix + 1][iz] - t[ix][iz]) * fx;
    const double b = t[ix][iz + 1] + (t[ix + 1][iz + 1] - t[ix][iz + 1]) * fx;
    // Table values are scaled by 15 and raised by 5, so an entry of -0.25 gives 1.25, the height
    // expected at the centre of map 0.
    return (a + (b - a) * fz) * 15.0 + 5.0;
}

TEST_F(Pitch, HeightMapMatchesTheBilinearModelInsideAtTheEdgesAndBeyond)
{
    const double xs[] = {0.0, 13.7, -97.5, 97.5, 96.0, -150.0, 300.0};
    const double zs[] = {0.0, -21.3, -52.5, 52.5, 80.0, -100.0};
    for (int map = 0; map < 3; ++map)
    {
        g.HeightMapIndex = map;
        for (double x : xs)
            for (double z : zs)
                EXPECT_NEAR(g.GetHeightMapHeight(Vec4{float(x), 0, float(z), 1}), ModelHeight(x, z, map),
                            1e-3)
                    << "map " << map << " at " << x << "," << z;
    }
    g.HeightMapIndex = 0;
    // A literal value, so this check does not depend on ModelHeight. The centre falls exactly on a
    // grid node, so no interpolation is involved.
    EXPECT_FLOAT_EQ(g.GetHeightMapHeight(Vec4{0, 0, 0, 1}), 1.25f);
}

TEST_F(Pitch, HeightCellOfAPositionWithoutAnIntegerGridCoordinateIsAnEdgeCell)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float x, z;
        // Converting NaN, an infinity or an out-of-range float to int is undefined in C++, so the
        // cell has to be settled before any cast. NaN is expected in cell 0, large values in the
        // last cell (18 or 8), and z 0 keeps its ordinary cell 5.
        int ix, iz;
    } cases[] = {{nan, nan, 0, 0}, {inf, -inf, 18, 0}, {-3e38f, 3e38f, 0, 8}, {1e12f, 0.0f, 18, 5}};
    for (const Case& c : cases)
    {
        const HeightMapCell cell = Pitch_HeightMapCell(Vec4{c.x, 0, c.z, 1});
        EXPECT_EQ(cell.ix, c.ix) << c.x;
        EXPECT_EQ(cell.iz, c.iz) << c.z;
        (void)g.GetHeightMapHeight(Vec4{c.x, 0, c.z, 1}); // reads inside the table whatever it gives
    }
}

TEST_F(Pitch, HalfLengthFollowsTheScaleExceptInAKindFourChallenge)
{
    EXPECT_FLOAT_EQ(GetPitchHalfLength(), 97.5f);
    PitchScale = 2.0f;
    EXPECT_FLOAT_EQ(GetPitchHalfLength(), 195.0f);
    g_MatchRules.ChallengeOn = 1;
    g_MatchRules.ChallengeKind = 4;
    // 146.25 is 1.5 times 97.5, although PitchScale is still 2.
    EXPECT_FLOAT_EQ(GetPitchHalfLength(), 146.25f);
    // x 140 is only 6.25 from that end, yet the height of 33 comes back unchanged instead of being
    // held at 20.
    EXPECT_FLOAT_EQ(g.ClampHeightNearPitchEnds(Vec4{140, 33, 0, 1}), 33.0f);
}

TEST_F(Pitch, HeightIsHeldNearTheEndsAndFreeInTheMiddle)
{
    // The last 15 units before an end hold the height at 20. 82.5 is 97.5 - 15, so the second
    // check sits exactly on that limit, on the negative side.
    EXPECT_FLOAT_EQ(g.ClampHeightNearPitchEnds(Vec4{90, 30, 0, 1}), 20.0f);
    EXPECT_FLOAT_EQ(g.ClampHeightNearPitchEnds(Vec4{-82.5f, 30, 0, 1}), 20.0f);
    EXPECT_FLOAT_EQ(g.ClampHeightNearPitchEnds(Vec4{0, 30, 0, 1}), 30.0f);
    // 12.4 is 70.1 from the 82.5 limit, just beyond the ramp's length of 70, so the height is left
    // free.
    EXPECT_FLOAT_EQ(g.ClampHeightNearPitchEnds(Vec4{12.4f, 31, 0, 1}), 31.0f);
    // In the ramp: at most PlayHeight + the scaled allowance, at least the map height.
    const Vec4 p{50, 40, 0, 1};
    // m is the distance left to the held zone, 32.5 here. The factor f rises from 0 at m = 0 to 1
    // at m = 70 and is about 0.67 here, so the ceiling moves from 20 at the held zone to the map
    // height plus 5 at the ramp's inner end.
    const float m = 82.5f - 50.0f;
    const float f = std::cos((1.0f - m / 70.0f) * 1.5707963f);
    const float h = g.GetHeightMapHeight(p);
    EXPECT_NEAR(g.ClampHeightNearPitchEnds(p), 20.0f + (h - 20.0f + 5.0f) * f, 1e-4);
    // A height below the map is raised to the map height.
    EXPECT_FLOAT_EQ(g.ClampHeightNearPitchEnds(Vec4{50, -10, 0, 1}), h);
    // Without a mode the flight height adds nothing to the clamped map height.
    EXPECT_FLOAT_EQ(g.GetFlightHeight(Vec4{0, 99, 0, 1}), 1.25f);
}

TEST_F(Pitch, EllipseDistancesInsideOutsideAndReversed)
{
    CollisionEllipse e;
    // Lengths are full axes, so the boundary lies at x 112.5 and z 42.5. Test returns true on the
    // allowed side, with a negative distance. At the exact centre, where no direction exists, +x
    // is used.
    e.xLength = 225.0f;
    e.zLength = 85.0f;
    float d = 0;
    Vec4 n, c;
    EXPECT_TRUE(e.Test(Vec4{0, 0, 0, 1}, &d, &n, &c));
    EXPECT_FLOAT_EQ(d, -112.5f);
    EXPECT_FLOAT_EQ(n.x, -1.0f);
    EXPECT_FLOAT_EQ(c.x, 112.5f);
    EXPECT_TRUE(e.Test(Vec4{0, 0, 40, 1}, &d, nullptr, nullptr));
    // The size equals sqrt(112.5² + 40²), the distance to the tip at x 112.5, and not the 2.5 to
    // the side at z 42.5.
    EXPECT_NEAR(d, -119.3995, 1e-3);
    EXPECT_FALSE(e.Test(Vec4{200, 7, 0, 1}, &d, &n, &c));
    EXPECT_FLOAT_EQ(d, 87.5f);
    EXPECT_FLOAT_EQ(c.y, 7.0f);
    // The flag swaps the allowed side: at the centre the distance and normal change sign and the
    // result becomes false.
    e.outside = 1;
    EXPECT_FALSE(e.Test(Vec4{0, 0, 0, 1}, &d, &n, nullptr));
    EXPECT_FLOAT_EQ(d, 112.5f);
    EXPECT_FLOAT_EQ(n.x, 1.0f);
    EXPECT_TRUE(e.Test(Vec4{200, 0, 0, 1}, &d, nullptr, nullptr));
}

TEST_F(Pitch, LineOnItsPlaneIsNotOnTheAllowedSide)
{
    const auto* plane = static_cast<const CollisionLine*>(Collision_FixedItem(4)); // +92.5, normal -x
    float d = 1;
    Vec4 c;
    // The distance is x - 92.5 and must be below 0 to pass, so a point exactly on the plane fails.
    EXPECT_FALSE(plane->Test(Vec4{92.5f, 3, 9, 1}, &d, nullptr, &c));
    EXPECT_FLOAT_EQ(d, 0.0f);
    EXPECT_TRUE(plane->Test(Vec4{90, 3, 9, 1}, &d, nullptr, &c));
    EXPECT_FLOAT_EQ(d, -2.5f);
    EXPECT_FLOAT_EQ(c.x, 92.5f);
}

TEST_F(Pitch, FindCollisionVisitsTheItemsOfEachRoleAndSide)
{
    // Role -1 sees all seven items in list order. Role 0 gets the type 1 lines on either side,
    // while role 1 gets type 2 on side 0, type 3 on side 1 and neither on side -1. The type 0
    // ellipse is met in every case listed.
    struct Case
    {
        int role, side;
        std::vector<int> types;
    } cases[] = {
        {-1, 0, {2, 3, 2, 3, 1, 1, 0}},
        {0, 0, {1, 1, 0}},
        {0, 1, {1, 1, 0}},
        {1, 0, {2, 2, 0}},
        {1, 1, {3, 3, 0}},
        {1, -1, {0}},
        {2, 0, {0}},
        {3, 1, {0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visit(c.role, c.side, Vec4{0, 0, 40, 1}), c.types) << c.role << "," << c.side;

    CollisionItem* cursor = nullptr;
    float d = 0;
    Vec4 n, contact;
    ASSERT_TRUE(g.FindCollision(&cursor, 2, 0, Vec4{0, 0, 40, 1}, &d, &n, &contact));
    EXPECT_NEAR(d, -119.3995, 1e-3);
    // At scale 2 the position is halved for the test and the contact scaled back.
    PitchScale = 2.0f;
    cursor = nullptr;
    ASSERT_TRUE(g.FindCollision(&cursor, 0, 0, Vec4{180, 10, 0, 1}, &d, &n, &contact));
    EXPECT_FLOAT_EQ(d, -2.5f); // x 90 against the chasers' +92.5 plane, not rescaled
    EXPECT_FLOAT_EQ(contact.x, 185.0f);
    EXPECT_FLOAT_EQ(contact.y, 0.0f);
}

TEST_F(Pitch, SweepStepsBackFromTheBoundaries)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        int role;
        Vec4 start, by;
        // The end x covers the early exits as well as the stepping. 1e30 squared exceeds the float
        // range, and near 1e15 neighbouring floats are about 67 million apart, so subtracting 1
        // changes nothing and a loop waiting to get inside would not finish.
        float endX;
    } cases[] = {
        {0, {88, 20, 0, 1}, {0.05f, 0, 0, 0}, 88.0f}, // too short to move
        {0, {88, 20, 0, 1}, {10, 0, 0, 0}, 90.0f},    // stepped back inside the +92.5 plane
        {2, {88, 20, 0, 1}, {10, 0, 0, 0}, 98.0f},    // a beater only meets the ellipse
        {0, {88, 20, 0, 1}, {inf, 0, 0, 0}, 88.0f},   // not finite: the start
        {0, {0, 20, 0, 1}, {1e30f, 0, 0, 0}, 0.0f},   // its square overflows: the start
        {-1, {0, 20, 0, 1}, {1e15f, 0, 0, 0}, 1e15f}, // a unit step no longer moves it: ends
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(g.SweepCollision(c.start, c.role, c.by).x, c.endX) << c.role << " " << c.by.x;
}

TEST_F(Pitch, EllipseLengthsAreFixedOnTheFirstBuildOnly)
{
    // SetUp has already built the items once, so the stored lengths must be dropped before 100 can
    // take effect.
    Collision_ResetStartState();
    CollisionLength = 100.0f;
    BuildFixedCollision(g);
    CollisionLength = 300.0f;
    BuildFixedCollision(g);
    EXPECT_FLOAT_EQ(static_cast<const CollisionEllipse*>(Collision_FixedItem(6))->xLength, 100.0f);
    // This forgets the stored lengths but leaves CollisionLength at 300, which the next build then
    // picks up.
    Collision_ResetStartState();
    BuildFixedCollision(g);
    EXPECT_FLOAT_EQ(static_cast<const CollisionEllipse*>(Collision_FixedItem(6))->xLength, 300.0f);
}

TEST_F(Pitch, ConsoleCollisionItemsArePushedAtTheHead)
{
    Exec("Pitch.Collision.Line 3 0.05 0.05 0 0");
    EXPECT_EQ(g.CollisionHead, Collision_FixedItem(0)); // normal too short
    Exec("Pitch.Collision.Line 3 1 0 5 5");
    EXPECT_EQ(Visit(-1, 0, Vec4{}).size(), 8u);
    Exec("Pitch.Collision.Ellipse 3 0 0 10 10 1");
    EXPECT_EQ(Visit(-1, 0, Vec4{}).size(), 8u); // the slot was unlinked and pushed again
    EXPECT_EQ(g.CollisionHead->type, 1);
    Exec("Pitch.Collision.Line 10 1 0 0 0");
    EXPECT_EQ(console, "Unable to find collision item 10\n");
    Exec("Pitch.Collision.Ellipse -1 0 0 10 10");
    EXPECT_EQ(console, "Unable to find collision item -1\n");
    // A zero length is refused with a message and nothing is pushed, as the count of 8 below
    // confirms.
    Exec("Pitch.Collision.Ellipse2 4 0 0 0 10");
    EXPECT_EQ(console, "Collision ellipse lengths must be above 0\n");
    // One value short: no item is added.
    Exec("Pitch.Collision.Ellipse 4 0 0 10");
    EXPECT_EQ(Visit(-1, 0, Vec4{}).size(), 8u);
    Exec("Pitch.Collision.Clear");
    EXPECT_EQ(g.CollisionHead, nullptr);
    // A rebuild after the clear restores only the seven fixed items, not the one added from the
    // console.
    BuildFixedCollision(g);
    EXPECT_EQ(Visit(-1, 0, Vec4{}).size(), 7u);
}

TEST_F(Pitch, ConsoleValueCommandsAndTheirCountRules)
{
    // The rows run in order on shared state, so a refused value must leave the earlier one in
    // place: 20000 still prints scale 1, and a zero length in CollisionArea also discards the
    // valid width of 50.
    struct Case
    {
        const char* line;
        const char* printed;
    } cases[] = {
        {"Pitch.Scale", "pitch_scale = 1.000000\n"},
        {"Pitch.Scale 20000", "pitch_scale = 1.000000\n"},
        {"Pitch.Scale 2", "pitch_scale = 2.000000\n"},
        {"Pitch.ScaleGoals 3", ""},
        {"Pitch.Height 1 2", "ERROR - UNSUPPORTED \nERROR - UNSUPPORTED \n"},
        {"Pitch.Height 1", "ERROR - UNSUPPORTED \n"},
        {"Pitch.GoalHeight", "Hoop height = 20.000000\n"},
        {"Pitch.GoalHeight 22", ""},
        {"Pitch.HeightMapHeight", "Heightmap height = 15.000000\n"},
        {"Pitch.HeightMapHeight 12", ""},
        {"Pitch.CollisionArea 0 50",
         "Collision area length = 225.000000, Collision area width = 85.000000\n"},
        {"Pitch.CollisionArea 200 50",
         "Collision area length = 200.000000, Collision area width = 50.000000\n"},
        {"Pitch.HeightMapProb 3 0.5", "Height map index 3 out of range\n"},
        {"Pitch.HeightMapProb 1 0.5", ""},
        {"Pitch.DefaultHeightMap 3", "Height map index 3 out of range\n"},
        {"Pitch.DefaultHeightMap -1", "Height map index -1 out of range\n"},
        {"Pitch.DefaultHeightMap 2", ""},
        {"AI.Control 1 0", ""},
        {"HeightGraph.Sin 1 2", ""},
        {"Tackle.LungeConeAngle", ""},
    };
    for (const Case& c : cases)
    {
        Exec(c.line);
        EXPECT_EQ(console, c.printed) << c.line;
    }
    // ScaleGoals 3 came after Scale 2 and changed PitchScale alone, so StadiumScale still holds 2.
    EXPECT_FLOAT_EQ(PitchScale, 3.0f);
    EXPECT_FLOAT_EQ(StadiumScale, 2.0f);
    EXPECT_FLOAT_EQ(g.PlayHeight, 22.0f);
    EXPECT_FLOAT_EQ(g.HeightMapHeight, 12.0f);
    EXPECT_FLOAT_EQ(HeightMapProb[1], 0.5f);
    EXPECT_EQ(DefaultHeightMap, 2);
    // Setting the default map also switches the current map at once.
    EXPECT_EQ(g.HeightMapIndex, 2);
    EXPECT_EQ(g.AIControlRequests[1], 0);
    EXPECT_FLOAT_EQ(HeightGraphSinMul2, 2.0f);
}

// A mode that records the kick-record count and the hoops it is asked to re-place.
class KickMode final : public CMatchMode
{
public:
    void Init() override {}
    void Update() override {}
    void TouchChecks() override {}
    void Shutdown() override {}
    void EndStep() override {}
    void Reset() override {}
    void RegisterBall(CActorController*, std::int32_t) override {}
    CTeam* GetTeam(std::int32_t) override { return nullptr; }
    CActorController* GetLobbet() override { return nullptr; }
    CActorController* GetRamball(std::int32_t) override { return nullptr; }
    // Keeps the counts in order of arrival, so one comparison shows both wrong values and
    // unexpected calls.
    void SetKickRecordCount(std::int32_t n) override { kicks.push_back(n); }
    void PlaceHoops() override { ++placed; }
    std::vector<int> kicks;
    int placed = 0;
};

TEST_F(Pitch, KickRecordCountReachesTheModeWithinItsTable)
{
    KickMode mode;
    // The recording mode is not installed yet, so this 5 must not appear in its list.
    Exec("HeightGraph.NumKickRecords 5");
    g_pMatchMode = &mode;
    // 0 is raised to 1, 30 is lowered to 24, 7 passes unchanged, and the command without a value
    // makes no call, which leaves three entries.
    for (const char* line : {"HeightGraph.NumKickRecords 0", "HeightGraph.NumKickRecords 30",
                             "HeightGraph.NumKickRecords 7", "HeightGraph.NumKickRecords"})
        Exec(line);
    Exec("Pitch.Scale 2");
    Exec("Pitch.GoalHeight");
    g.CLITeam = 7;
    Exec("Tackle.LungeConeAngle 3"); // no such team: nothing
    // The mode is a local object, so the global pointer must be cleared before it goes out of
    // scope.
    g_pMatchMode = nullptr;
    EXPECT_EQ(mode.kicks, (std::vector<int>{1, 24, 7}));
    EXPECT_EQ(mode.placed, 1);
}

TEST_F(Pitch, ChoosingAHeightMapFollowsTheCumulativeProbabilities)
{
    // With all probabilities at zero no map can be drawn, so the default map 1 is chosen.
    HeightMapProb[0] = 0.0f;
    HeightMapProb[1] = 0.0f;
    HeightMapProb[2] = 0.0f;
    DefaultHeightMap = 1;
    g.ChooseHeightMap();
    EXPECT_EQ(g.HeightMapIndex, 1);
    // The running sums are now 0, 0 and 1.01. The last lies above any draw up to 1, so map 2 is
    // chosen whatever the random value.
    HeightMapProb[2] = 1.01f;
    g.ChooseHeightMap();
    EXPECT_EQ(g.HeightMapIndex, 2);
}

} // namespace
