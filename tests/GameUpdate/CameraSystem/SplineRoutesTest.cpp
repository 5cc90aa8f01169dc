#include "GameUpdate/CameraSystem/CameraSystemSpline.h"
#include "GameUpdate/Splines/SplineTestSupport.h"
#include "Gameplay/Match/MatchServices.h"
#include "Gameplay/Team/SeekerCameraSource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The small ball's and the seekers' paths as the small-ball and seeker works would hold them.
class PathHolder final : public SeekerCameraSource
{
public:
    bool Seeker(std::int32_t, SeekerCameraFacts&) override { return false; }
    std::int32_t StepCounter() override { return 0; }
    void QueueSmallBallMove(std::uint32_t, const Transform&) override {}
    SplinePath* SmallBallPath() override { return &ball; }
    SplinePath* SeekerPath(std::int32_t team) override
    {
        return team == 0 || team == 1 ? &seekers[team] : nullptr;
    }
    SplinePath ball;
    SplinePath seekers[2];
};

class SplineRoutesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        part.ReleaseSplineList();
        part.Reset();
        part.Startup();
        previous = MatchServicesInUse().seekerCamera;
        MatchServicesInUse().seekerCamera = &holder;
    }
    void TearDown() override
    {
        MatchServicesInUse().seekerCamera = previous;
        part.ReleaseSplineList();
        part.Reset();
    }
    void Load(std::vector<std::uint8_t>& file)
    {
        ASSERT_TRUE(part.Handler().OnLoad(file.data(), static_cast<std::uint32_t>(file.size())));
    }
    // The names of the splines the path flies over ticks, one per change.
    static std::vector<std::string> Flown(SplinePath& path, int ticks)
    {
        std::vector<std::string> names;
        path.speed = 1.0f;
        for (int i = 0; i < ticks; ++i)
        {
            path.Advance();
            const char* name = path.current && path.current->name ? path.current->name : "-";
            if (names.empty() || names.back() != name)
                names.push_back(name);
        }
        return names;
    }
    static void Command(void (*fn)(std::uintptr_t, int, CLIValue*), const char* text)
    {
        CLIValue v{};
        v.tag = CLI_TAG_TEXT;
        v.text = const_cast<char*>(text);
        fn(0, 1, &v);
    }
    static void Single(bool on)
    {
        CLIValue v{};
        v.tag = CLI_TAG_BOOL;
        v.b = on ? 1 : 0;
        CameraSystemSpline::UseSingleSplineCommand(0, 1, &v);
    }

    CameraSystemSpline& part = CameraSystemSpline::Get();
    PathHolder holder;
    SeekerCameraSource* previous = nullptr;
};

std::vector<std::uint8_t> File(std::initializer_list<std::pair<const char*, std::size_t>> splines)
{
    std::vector<SplineWriterEntry> entries;
    for (const auto& s : splines)
        entries.push_back({s.first, LineKeys(s.second)});
    return SplineWriteFile(entries);
}

// The stadium's splines fly as a cyclic route, the loop never on it; with only the loop the
// small ball laps it in mode 0.
TEST_F(SplineRoutesTest, StadiumRouteLeavesTheLoopOut)
{
    SplinePath& ball = holder.ball;
    part.StartStadiumPath(ball, kPathPoseFromKeys, 0.0f, 2);
    EXPECT_EQ(ball.mode, 0u);
    EXPECT_STREQ(ball.current->name, "SeekerStadiumLoop");

    std::vector<std::uint8_t> file = File({{"A", 5}, {"B", 7}});
    Load(file);
    part.StartStadiumPath(ball, kPathPoseFromKeys, 0.0f, 2);
    EXPECT_EQ(ball.mode, 1u);
    EXPECT_EQ(part.RouteCount(), 2u);
    EXPECT_EQ(Flown(ball, 5 + 7 + 5 + 7 + 1), (std::vector<std::string>{"A", "B", "A", "B", "A"}));

    // A file holding a spline named like the loop: the route is what was filled, A then B.
    part.ReleaseSplineList();
    part.Startup();
    std::vector<std::uint8_t> named = File({{"A", 5}, {"SeekerStadiumLoop", 6}, {"B", 7}});
    Load(named);
    part.StartStadiumPath(ball, kPathPoseFromKeys, 0.0f, 2);
    ASSERT_EQ(part.RouteCount(), 2u);
    EXPECT_STREQ(part.RouteList()[0]->name, "A");
    EXPECT_STREQ(part.RouteList()[1]->name, "B");
    EXPECT_EQ(Flown(ball, 5 + 7 + 1), (std::vector<std::string>{"A", "B", "A"}));
}

// One spline pinned: the start takes the first stadium spline; SetSpline B moves the small ball
// and a seeker off the loop onto B at the end of their laps, the seeker on the loop stays;
// RevertSpline returns them to A; commands do nothing while the switch is off.
TEST_F(SplineRoutesTest, SingleSplineCommands)
{
    std::vector<std::uint8_t> file = File({{"GlintetRouteA", 6}, {"GlintetRouteB", 8}});
    Load(file);
    CSpline* loop = part.List().FindByName("SeekerStadiumLoop", false);
    CSpline* a = part.List().FindByName("GlintetRouteA", false);
    CSpline* b = part.List().FindByName("GlintetRouteB", false);
    Command(CameraSystemSpline::SetSplineCommand, "RouteB"); // switch off: nothing
    EXPECT_FALSE(part.overrideActive);

    Single(true);
    part.StartStadiumPath(holder.ball, kPathPoseFromKeys, 0.0f, 2);
    EXPECT_EQ(holder.ball.mode, 0u);
    EXPECT_EQ(holder.ball.current, a);
    holder.seekers[0].Init(loop, kPathPoseFromTravel, 0.0f, 2, 0);
    holder.seekers[1].Init(a, kPathPoseFromTravel, 0.0f, 2, 0);

    Command(CameraSystemSpline::SetSplineCommand, "Nothing");
    EXPECT_FALSE(part.overrideActive);
    Command(CameraSystemSpline::SetSplineCommand, "RouteB");
    EXPECT_TRUE(part.overrideActive);
    EXPECT_EQ(part.chosenSpline, b);
    EXPECT_EQ(holder.ball.base, b);
    EXPECT_EQ(holder.seekers[0].base, loop);
    EXPECT_EQ(holder.seekers[1].base, b);
    EXPECT_EQ(Flown(holder.ball, 6 + 8 + 1), (std::vector<std::string>{"GlintetRouteA", "GlintetRouteB"}));

    CameraSystemSpline::RevertSplineCommand(0, 0, nullptr);
    EXPECT_FALSE(part.overrideActive);
    EXPECT_EQ(part.chosenSpline, a);
    EXPECT_EQ(holder.ball.base, a);
    EXPECT_EQ(Flown(holder.ball, 8), (std::vector<std::string>{"GlintetRouteB", "GlintetRouteA"}));

    // The chosen spline's file goes: the choice falls back to the loop, the paths with it.
    Command(CameraSystemSpline::SetSplineCommand, "RouteB");
    part.Handler().OnUnload(file.data(), static_cast<std::uint32_t>(file.size()));
    EXPECT_EQ(part.chosenSpline, loop);
    EXPECT_FALSE(part.overrideActive);
    EXPECT_EQ(holder.ball.current, loop);
    EXPECT_EQ(holder.ball.base, loop);
    // With no stadium spline a pinned start flies the loop.
    part.StartStadiumPath(holder.ball, kPathPoseFromKeys, 0.0f, 2);
    EXPECT_EQ(holder.ball.current, loop);
}

// A path started alongside the small ball's route keeps that route alive when the small ball
// starts a new route, and flies on through its seams.
TEST_F(SplineRoutesTest, SharedRouteOutlivesTheNextStart)
{
    std::vector<std::uint8_t> file = File({{"A", 5}, {"B", 6}});
    Load(file);
    part.StartStadiumPath(holder.ball, kPathPoseFromKeys, 0.0f, 2);
    SplinePath follower;
    follower.StartFrom(&holder.ball, 2.0f, 2, 0);
    EXPECT_EQ(follower.mode, 1u);
    EXPECT_EQ(follower.routeList, holder.ball.routeList);
    part.StartStadiumPath(holder.ball, kPathPoseFromKeys, 0.0f, 2);
    part.StartStadiumPath(holder.ball, kPathPoseFromKeys, 0.0f, 2);
    EXPECT_NE(follower.routeList, holder.ball.routeList);
    EXPECT_EQ(Flown(follower, 3 + 6 + 5 + 1), (std::vector<std::string>{"A", "B", "A", "B"}));
    EXPECT_EQ(follower.routeCount, 2u);
}

// A match's shutdown and the next set-up: the route goes, every spline goes, the loop comes back
// first; the file handler stays registered once.
TEST_F(SplineRoutesTest, ShutdownAndSetUpAgain)
{
    std::vector<std::uint8_t> file = File({{"A", 5}, {"B", 6}});
    Load(file);
    part.StartStadiumPath(holder.ball, kPathPoseFromKeys, 0.0f, 2);
    holder.ball.Unregister();
    part.ReleaseSplineBlock();
    EXPECT_EQ(part.route, nullptr);
    part.ReleaseSplineList();
    EXPECT_EQ(part.List().count, 0u);
    part.SetUpSplines();
    ASSERT_EQ(part.List().count, 1u);
    EXPECT_STREQ(part.List().head->spline->name, "SeekerStadiumLoop");
    EXPECT_EQ(part.List().head->spline->keyCount, 575u);
    EXPECT_EQ(part.List().FirstPath(), nullptr);
    part.SetUpSplines();
    EXPECT_EQ(part.List().count, 1u);
    EXPECT_EQ(part.Handler().List(), &part.List());
}

} // namespace
