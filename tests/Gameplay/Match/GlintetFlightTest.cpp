// The small ball's flight on the stadium path: the steady speed, a path time that never falls,
// the placement on the path, degenerate splines, the front-end hold, the pace rules, the release
// sequence and the trail ring.
#include "Actors/Actor.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "EventSystem/MatchEvents.h"
#include "GameUpdate/Splines/CSpline.h"
#include "Gameplay/Match/GameplayTweaks.h"
#include "Gameplay/Match/GlintetFlight.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Match/StandIns/MatchStandIns.h"
#include "Memory/MallocMemory.h"
#include "datawriters/SplineWriter.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

// Starts every stadium path on one test spline.
class OneSpline final : public MatchSplines
{
public:
    // Ignores any choice of path and hands out the one test spline, so UseSpline has to run before
    // Start. The count lets a test prove that the path was started once and not again in
    // mid-flight.
    void StartStadiumPath(SplinePath& path, std::uint32_t userFlags, float time,
                          std::uint32_t lookahead) override
    {
        ++starts;
        path.Init(spline, userFlags, time, lookahead, 0);
    }
    void SetUpSplines() override {}
    void ReleaseSplineBlock() override {}
    void ReleaseSplineList() override {}
    // Not owned here: UseSpline stores what CSpline::Create returns, and a later UseSpline simply
    // replaces the pointer.
    CSpline* spline = nullptr;
    int starts = 0;
};

// Records a copy of each event of one type while it is in scope. The router is given this object's
// address, so a listener must stay where it was built until its destructor unsubscribes it.
template <class E> struct Listen
{
    Listen() { Router::Subscribe<E>(this, &Listen::On); }
    ~Listen() { Router::UnsubscribeObject<E>(this); }
    void On(E* e) { seen.push_back(*e); }
    std::vector<E> seen;
};

// A level circle of radius 90 world units at height 20 (file units at the base scale 0.015).
std::vector<SplineWriterKey> CircleKeys(int n)
{
    std::vector<SplineWriterKey> keys(static_cast<std::size_t>(n));
    // 90 / 0.015 = 6000 file units; UseSpline passes the same 0.015 to Create, which brings the
    // radius back to 90.
    const float r = 90.0f / 0.015f;
    for (int i = 0; i < n; ++i)
    {
        // The angle stops one step short of a full turn (63/64 for 64 keys), so the last key does
        // not repeat the first.
        const float a = 6.2831853f * float(i) / float(n);
        keys[static_cast<std::size_t>(i)].x = r * std::cos(a);
        keys[static_cast<std::size_t>(i)].y = 20.0f / 0.015f;
        keys[static_cast<std::size_t>(i)].z = r * std::sin(a);
    }
    // Orientations are worked out once all positions are set. Tests that move keys afterwards keep
    // the orientations of the untouched circle.
    SplineWriterOrientAlong(keys, keys.size());
    return keys;
}

float Length(const Vec4& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

class GlintetFlightTest : public MatchFixture
{
protected:
    // The base fixture is set up first and its spline service is then replaced by the test's own.
    // The globals outlive a test, so they are put back to a known state both here and in TearDown.
    void SetUp() override
    {
        MatchFixture::SetUp();
        Random_Seed(1);
        g_ForcedBars[0] = g_ForcedBars[1] = -1.0f;
        list.SetMemory(&memory);
        g_Glintet = GlintetGlobals{};
        MatchServicesInUse().splines = &splines;
        // The hold follows the front end's event and outlives a match.
        mode().Teams[0].frontEndHold = 0;
    }
    void TearDown() override
    {
        MatchFixture::TearDown();
        g_ForcedBars[0] = g_ForcedBars[1] = -1.0f;
        g_Glintet = GlintetGlobals{};
        // Undoes the zero speed modifier that TheSpeedTuningScalesTheFlight sets, which would
        // otherwise stop the ball in later tests.
        Tweaks::SeekerGame = Tweaks::SeekerGameValues{};
    }
    // Repacks writer keys as SplineKey, in the order position, flags, quaternion. A failed
    // assertion leaves only this helper, not the test that called it.
    void UseSpline(const std::vector<SplineWriterKey>& in)
    {
        std::vector<SplineKey> keys(in.size());
        for (std::size_t i = 0; i < in.size(); ++i)
            keys[i] =
                SplineKey{in[i].x, in[i].y, in[i].z, in[i].flags, in[i].qx, in[i].qy, in[i].qz, in[i].qw};
        splines.spline = CSpline::Create(keys.data(), static_cast<std::uint32_t>(keys.size()), &list, 0.015f);
        ASSERT_NE(splines.spline, nullptr);
    }
    static CNormalMatch& mode() { return CNormalMatch::Get(); }
    static GlintetFlight& flight() { return CNormalMatch::Get().Flight; }
    static Vec4 BallAt()
    {
        // The translation is row 3 of the actor's matrix.
        const Matrix44& m = mode().Glintet->actor->current.matrix;
        return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    }
    static float BallWord()
    {
        float t = 0.0f;
        // The field word holds the bits of a float, so they are copied rather than converted as a
        // number.
        std::memcpy(&t, mode().Glintet->actor->FieldWord(2), sizeof t);
        return t;
    }
    // The actor is moved first and the controller then syncs from it; in the other order the
    // controller would keep the old place.
    static void PutSeeker(int team, float x, float y, float z)
    {
        CPlayerController* s = mode().Teams[team].GetSeeker();
        Transform t;
        Transform_ResetWithTranslation(t, x, y, z, 1.0f);
        s->actor->SetTransform(t);
        s->SyncTransformFromActor();
    }
    // Sets the two values, then makes a zero addition to bar 0. ReleaseSequenceAndTrailRing
    // expects exactly one BarChangeEvent from the pair.
    void Release(float s0, float s1)
    {
        CNormalMatch::TwoGlintet(s0, s1);
        mode().AddToBar(0, 0.0f, 0);
    }

    // Members are destroyed in reverse order, so the list goes before the memory it was given.
    // Keep memory declared first.
    MallocMemory memory;
    CSplineList list;
    OneSpline splines;
};

TEST_F(GlintetFlightTest, FliesOnTheCircleAtItsSteadySpeedAndTheBallStandsOnThePath)
{
    UseSpline(CircleKeys(64));
    Start(0);
    ASSERT_NE(mode().Glintet, nullptr);
    // An index equal to the ring length means nothing is written yet; the first entry then goes to
    // slot 0.
    EXPECT_EQ(flight().trailIndex, kGlintetTrailLength);
    float last = flight().path.time;
    float top = 0.0f;
    for (int tick = 1; tick <= 2400; ++tick)
    {
        Ticks(1);
        const GlintetFlight& f = flight();
        // The path gains at least 0.0001 a tick, even when the ball makes no headway along it;
        // 1e-6 allows for float rounding.
        ASSERT_GE(f.path.time, last + 0.0001f - 1e-6f) << tick;
        last = f.path.time;
        top = std::fmax(top, Length(f.velocity));
        ASSERT_LE(Length(f.velocity), 32.3334f) << tick;
        if (tick > 2)
        {
            // The entity stands where the path was put the tick before: one tick's move behind.
            EXPECT_EQ(BallWord(), f.path.time) << tick;
        }
    }
    EXPECT_NEAR(Length(flight().velocity), 32.3333f, 0.01f);
    EXPECT_GT(top, 32.3f);
    // Near the path the point keeps pace with it, and the ball stands on the circle.
    const Vec4 at = BallAt();
    EXPECT_NEAR(std::sqrt(at.x * at.x + at.z * at.z), 90.0f, 0.5f);
    EXPECT_NEAR(at.y, 20.0f, 1e-3f);
    EXPECT_EQ(splines.starts, 1);
    // No entry before free flight.
    EXPECT_EQ(flight().trailIndex, kGlintetTrailLength);
    for (float t : flight().trailRing)
        EXPECT_EQ(t, -1.0f);
}

TEST_F(GlintetFlightTest, DegenerateSplinesNeitherHangNorMoveThePathBack)
{
    struct Case
    {
        const char* name;
        std::vector<SplineWriterKey> keys;
        bool advances;
    };
    std::vector<SplineWriterKey> pair = CircleKeys(32);
    pair[1].x = pair[0].x, pair[1].y = pair[0].y, pair[1].z = pair[0].z; // keys 0 and 1 coincide
    std::vector<SplineWriterKey> one = CircleKeys(1);
    std::vector<SplineWriterKey> same = CircleKeys(4);
    for (SplineWriterKey& k : same)
        k.x = same[0].x, k.y = same[0].y, k.z = same[0].z;
    const Case cases[] = {
        {"coincident pair", pair, true}, {"one point", one, false}, {"all coincide", same, false}};
    // Each round is a whole match: it starts on its own spline and is closed by MatchEndEvent
    // before the next Start.
    for (const Case& c : cases)
    {
        UseSpline(c.keys);
        Start(0);
        const float before = flight().path.time;
        Ticks(30);
        if (c.advances)
            EXPECT_GT(flight().path.time, before) << c.name;
        else
            EXPECT_EQ(flight().path.time, before) << c.name;
        // Keys at one place give zero-length segments, where a division by the length would turn
        // these values into NaN or infinity.
        EXPECT_TRUE(std::isfinite(flight().position.x) && std::isfinite(flight().velocity.x)) << c.name;
        Router::Raise(MatchEndEvent{});
    }
}

TEST_F(GlintetFlightTest, CoincidentKeysFindTheSecondPointFurtherOn)
{
    // Keys 0 and 1 coincide: from time 0 the second point is searched at 1.1 and the fraction is
    // taken against it, so a point at 1.5 lies about 5 such steps from key 0.
    std::vector<SplineWriterKey> keys = CircleKeys(32);
    keys[1].x = keys[0].x, keys[1].y = keys[0].y, keys[1].z = keys[0].z;
    UseSpline(keys);
    Start(0);
    Ticks(1);
    GlintetFlight& f = flight();
    // Time, position and velocity are set by hand and the follow step is called directly, so the
    // result depends on this geometry alone.
    f.path.time = 0.0f;
    Vec4 p1, p2;
    f.path.Evaluate(0.0f, &p1, nullptr);
    f.path.Evaluate(1.5f, &p2, nullptr);
    f.position = Vec4{p2.x, p2.y, p2.z, 1.0f};
    f.velocity = Vec4{};
    ASSERT_TRUE(FollowGlintetPath(mode(), 0.0001f, false));
    // 1.1 lies a tenth of the way from key 1 to key 2 and 1.5 lies half way, so the fraction is
    // about 0.5 / 0.1 = 5. Added to time 0 it gives about 5.0, not 1.5. The tolerance covers the
    // curve between the keys.
    EXPECT_NEAR(f.path.time, 5.0f, 0.05f);
}

TEST_F(GlintetFlightTest, FrontEndHoldStandsTheBallStillButCountsDown)
{
    UseSpline(CircleKeys(64));
    Start(0);
    Ticks(5);
    const float time = flight().path.time;
    const Vec4 pos = flight().position;
    mode().Teams[0].frontEndHold = 1;
    g_Glintet.flightAnimCountdown = 2;
    Listen<GlintetEvent> seeker;
    // Two ticks take the countdown from 2 to 0; the third shows that it stays there and that the
    // event is not raised again.
    Ticks(3);
    EXPECT_EQ(flight().path.time, time);
    EXPECT_EQ(flight().position.x, pos.x);
    EXPECT_EQ(g_Glintet.flightAnimCountdown, 0);
    ASSERT_EQ(seeker.seen.size(), 1u);
    EXPECT_EQ(seeker.seen[0].code, 0);
    mode().Teams[0].frontEndHold = 0;
}

TEST_F(GlintetFlightTest, TheSpeedTuningScalesTheFlight)
{
    UseSpline(CircleKeys(64));
    Tweaks::SeekerGame.GlintetSpeedModifier = 0.0f;
    Start(0);
    Ticks(10);
    const Vec4 pos = flight().position;
    const float time = flight().path.time;
    Ticks(38);
    EXPECT_EQ(flight().position.x, pos.x);
    EXPECT_EQ(flight().position.z, pos.z);
    // With the speed scaled to zero only the smallest advance of 0.0001 a tick is left: 38 ticks
    // give 0.0038.
    EXPECT_NEAR(flight().path.time - time, 38 * 0.0001f, 2e-6f * 38);
}

// The rules count steps at 24 a second, so 720 is 30 s, 1440 is 60 s and 1920 is 80 s. Rows sit on
// both sides of each limit to pin down whether the limit itself is included.
TEST_F(GlintetFlightTest, PaceRulesOfTheNormalGame)
{
    UseSpline(CircleKeys(64));
    Start(0);
    Ticks(1);
    struct Case
    {
        int elapsed;
        float near2, far2; // half distances of the two seekers
        // The pace offset before and after the call. Equal values mean that no rule applied and
        // the old offset was kept.
        float before, expect;
    };
    const Case cases[] = {
        {719, 5.9f, 19.0f, 0.0f, 0.5f},    // first 30 s, a seeker within 12
        {720, 5.9f, 19.0f, 0.0f, 0.0f},    // 30 s on: no rule
        {719, 6.0f, 19.0f, 0.0f, 0.0f},    // not under 6
        {1439, 4.0f, 4.9f, 0.0f, 0.15f},   // both within 10 before 60 s
        {600, 4.0f, 4.9f, 0.0f, 0.5f},     // then the 30 s rule overwrites it
        {1439, 6.5f, 4.9f, 0.0f, 0.0f},    // near is the smaller (4.9), far 6.5
        {1440, 4.0f, 4.9f, 0.0f, 0.0f},    // 60 s on: no 0.15
        {800, 10.5f, 12.0f, 0.0f, -0.4f},  // both far
        {800, 10.0f, 12.0f, 0.7f, 0.7f},   // not beyond 10
        {1920, 10.5f, 12.0f, 0.0f, -0.4f}, // 80 s exactly: still the middle rules
        {1921, 1.6f, 3.0f, 0.0f, -0.3f},   // after 80 s the nearer beyond 1.5
        {1921, 1.5f, 3.0f, 0.2f, 0.2f},
        {100, 1.0f, 20.5f, 0.0f, -0.8f}, // a seeker beyond 40 always ends with -0.8
        {2000, 1.0f, 20.0f, 0.2f, 0.2f},
    };
    for (const Case& c : cases)
    {
        // Back-dating the clock makes the elapsed steps exactly c.elapsed without running any
        // ticks.
        g_Glintet.paceClock = g.StepCounter - c.elapsed;
        g_Glintet.paceOffset = c.before;
        flight().position = Vec4{0.0f, 20.0f, 0.0f, 1.0f};
        // The ball is at x = z = 0 and all three share height 20, so each distance is just the
        // coordinate: 5.9 puts the seeker 11.8 away, inside 12.
        PutSeeker(0, 2.0f * c.near2, 20.0f, 0.0f);
        PutSeeker(1, 0.0f, 20.0f, 2.0f * c.far2);
        ApplyGlintetPace(mode());
        EXPECT_FLOAT_EQ(g_Glintet.paceOffset, c.expect) << c.elapsed << " " << c.near2 << " " << c.far2;
    }
}

TEST_F(GlintetFlightTest, VelocityStepsKeepZeroVectorsZero)
{
    UseSpline(CircleKeys(64));
    Start(0);
    GlintetFlight& f = flight();
    // A zero vector has no direction, and normalising it would divide by zero.
    f.velocity = Vec4{};
    f.steerDir = Vec4{};
    g_Glintet.paceOffset = 0.5f;
    UpdateGlintetVelocity(mode());
    EXPECT_EQ(Length(f.velocity), 0.0f);
    // The offset still falls from 0.5 to 0.45 although there is no movement to apply it to.
    EXPECT_FLOAT_EQ(g_Glintet.paceOffset, 0.45f);
    // The point standing on the look-ahead point gives no steering and no NaN.
    f.path.time = 0.0f;
    Vec4 ahead;
    // Uses the same 2.5 that is passed to SteerGlintet below; with path time 0 the ball then
    // stands exactly on its target.
    f.path.Evaluate(2.5f, &ahead, nullptr);
    f.position = ahead;
    SteerGlintet(mode(), Vec4{0.0f, 1.0f, 0.0f, 0.0f}, 2.5f, 0.5f, 0.5f);
    EXPECT_EQ(Length(f.velocity), 0.0f);
    EXPECT_EQ(Length(f.steerDir), 0.0f);
}

TEST_F(GlintetFlightTest, ReleaseSequenceAndTrailRing)
{
    UseSpline(CircleKeys(64));
    Start(0);
    Ticks(4);
    // The listeners are created after the start and the first ticks, so their counts begin with
    // the release.
    Listen<BarChangeEvent> states;
    Listen<GlintetEvent> seeker;
    Release(0.5f, 0.5f);
    ASSERT_EQ(states.seen.size(), 1u);
    EXPECT_EQ(flight().lastState.release, kGlintetReleased);
    EXPECT_EQ(flight().released, 1);
    ASSERT_EQ(seeker.seen.size(), 1u);
    EXPECT_EQ(seeker.seen[0].code, 9);
    // One tick is left on the countdown, which is why the event with code 0 comes on the very next
    // tick.
    EXPECT_EQ(g_Glintet.flightAnimCountdown, 1);
    EXPECT_FLOAT_EQ(flight().path.speed, Tweaks::SeekerGame.Spline_SplineBaseSpeed + 0.005f);

    // Step 1: the flight animation's event and the pace clock.
    Ticks(1);
    ASSERT_EQ(seeker.seen.size(), 2u);
    EXPECT_EQ(seeker.seen[1].code, 0);
    EXPECT_EQ(g_Glintet.paceClock, g.StepCounter - 1);
    Ticks(49);
    EXPECT_EQ(g_Glintet.releaseStep, 50);
    EXPECT_EQ(flight().lastState.release, kGlintetReleased);
    // Step 51 is the first in flutter, as 1 + 49 ticks ended on step 50 still in the released
    // state.
    Ticks(1);
    EXPECT_EQ(flight().lastState.release, kGlintetFlutter);
    ASSERT_EQ(states.seen.size(), 2u);
    EXPECT_EQ(states.seen[1].release, kGlintetFlutter);
    Ticks(66);
    EXPECT_EQ(g_Glintet.releaseStep, 117);
    EXPECT_EQ(flight().lastState.release, kGlintetFlutter);
    Ticks(1);
    EXPECT_EQ(g_Glintet.releaseStep, 118);
    EXPECT_EQ(flight().lastState.release, kGlintetFreeFlight);
    EXPECT_EQ(mode().GlintetState, kGlintetFreeFlight);
    ASSERT_EQ(seeker.seen.size(), 3u);
    EXPECT_EQ(seeker.seen[2].code, 3);
    // On entering free flight the ball is put exactly on the path point. That tick writes no trail
    // entry yet.
    EXPECT_EQ(flight().position.x, flight().path.position.x);
    EXPECT_EQ(flight().trailIndex, kGlintetTrailLength);

    // Free flight: one entry a tick from slot 0, wrapping after 72.
    Ticks(1);
    EXPECT_EQ(flight().trailIndex, 0);
    EXPECT_EQ(flight().trailRing[0], flight().path.time);
    EXPECT_EQ(flight().trailRing[1], -1.0f);
    // 1 + 71 ticks fill slots 0 to 71, so the next entry overwrites slot 0. Path time only grows,
    // so the new value there must be larger.
    Ticks(71);
    EXPECT_EQ(flight().trailIndex, 71);
    const float oldest = flight().trailRing[0];
    Ticks(1);
    EXPECT_EQ(flight().trailIndex, 0);
    EXPECT_GT(flight().trailRing[0], oldest);
    // Released, flutter and free flight gave one event each; the 73 ticks of free flight added
    // none.
    EXPECT_EQ(states.seen.size(), 3u);
}

TEST_F(GlintetFlightTest, StatesCaughtAndOverOnlyAdvanceThePath)
{
    UseSpline(CircleKeys(64));
    Start(0);
    Ticks(3);
    for (std::int32_t state : {kGlintetCaught, kGlintetOver})
    {
        BarChangeEvent e;
        e.release = state;
        Router::Raise(e);
        // Four ticks at 0.25 add exactly 1.0 to the path time, while the ball itself must not
        // move.
        flight().path.speed = 0.25f;
        g_Glintet.seekerGameStarted = true;
        const float time = flight().path.time;
        const Vec4 pos = flight().position;
        Ticks(4);
        EXPECT_FLOAT_EQ(flight().path.time, time + 1.0f) << state;
        EXPECT_EQ(flight().position.x, pos.x) << state;
        EXPECT_EQ(flight().released, 1) << state;
        // The flag is set again in each round: it survives the caught state and is cleared in the
        // over state.
        EXPECT_EQ(g_Glintet.seekerGameStarted, state == kGlintetCaught) << state;
    }
}

} // namespace
