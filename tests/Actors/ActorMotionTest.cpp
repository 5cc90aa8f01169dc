// The actors' motion on the least normal match (idle: it queues nothing of its own): curves,
// orbits, ball flights, field ramps, the ordered commit with its references, the riders'
// collision response and the display records. Expected values come from small independent
// models (the cubic Bezier, the plane response) or from the numbers worked by hand.
#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "Common/Colour.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "Gameplay/Match/Collision.h"
#include "Gameplay/Match/MatchAnimView.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Match/Pitch.h"
#include "Gameplay/Team/ActionQueue.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <cstring>

namespace
{

// Default match slots: balls 0..3, team 0's keeper 4, chasers 5..7, beaters 8 and 10 with bats
// 9 and 11, seeker 12, marker 13; team 1 the same from 14.
constexpr int kLobbet = 0, kRamball = 1, kGlintet = 3, kKeeper = 4, kChaser = 5, kChaser2 = 6, kBeater = 8,
              kSeeker = 12, kMarker = 13, kKeeper1 = 14;

// Runs a whole match with its mode update switched off, so that actors move by the commands a test
// queues. A test places an actor, queues a command from the current step, ticks the match and
// reads the committed placement through Pos. Matches run at 24 steps a second, so a 24-frame move
// lasts one second and its velocities can be read as units per move.
class Motion : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        Pitch_Reset();
        // The switch lives in the global gameplay object and outlasts the test, so TearDown has to
        // turn it on again before the base fixture finishes.
        CGameplay::Get().SetModeUpdateEnabled(false);
        Start(0);
        // 4 balls and two teams of 10 slots: keeper, three chasers, two beaters, two bats, seeker
        // and marker. The slot constants hold for this layout alone.
        ASSERT_EQ(g.EntityCount, 24);
    }
    void TearDown() override
    {
        CGameplay::Get().SetModeUpdateEnabled(true);
        MatchFixture::TearDown();
    }

    CActor* A(int slot) { return g.Actors[slot]; }
    CActorController* C(int slot) { return g.Controllers[slot]; }

    // SetTransform at a position facing +z, then the controller's copy.
    void Place(int slot, float x, float y, float z, Vec4 velocity = {})
    {
        Transform t;
        Transform_ResetWithTranslation(t, x, y, z, 1.0f);
        t.vector = velocity;
        // The actor must take the placement first, because the controller copies its own from the
        // actor.
        A(slot)->SetTransform(t);
        C(slot)->SyncTransformFromActor();
    }
    // A move from now over `span` frames to (x, y, z), position mode 1.
    MoveCommand* Move(int slot, int span, float x, float y, float z)
    {
        const std::int32_t now = g.StepCounter;
        MoveCommand* m = QueueMoveCommand(C(slot), now, now + span);
        // A failed queueing gives null, which is passed on to the caller without touching a
        // target.
        if (m)
            ActionCommand_SetTargetPosition(m, x, y, z, 1);
        return m;
    }
    Vec4 Pos(int slot)
    {
        // Row 3 of the current matrix is the position; a move that has been computed but not
        // committed does not show here.
        return Vec4{A(slot)->current.matrix.m[3][0], A(slot)->current.matrix.m[3][1],
                    A(slot)->current.matrix.m[3][2], 1};
    }
};

// Compares x, y and z to within 1e-4 and ignores w. The first argument is evaluated three times,
// so it must have no side effects, and a braced Vec4 needs parentheses around it because the
// preprocessor splits at its commas.
#define EXPECT_VEC(v, X, Y, Z)                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        EXPECT_NEAR((v).x, X, 1e-4);                                                                         \
        EXPECT_NEAR((v).y, Y, 1e-4);                                                                         \
        EXPECT_NEAR((v).z, Z, 1e-4);                                                                         \
    } while (0)

// The cubic Bezier of the curve move, in double precision.
void Bezier(const double p[4][3], double t, double out[3], double tangent[3])
{
    const double u = 1 - t;
    for (int i = 0; i < 3; ++i)
    {
        out[i] =
            u * u * u * p[0][i] + 3 * u * u * t * p[1][i] + 3 * u * t * t * p[2][i] + t * t * t * p[3][i];
        // This is the derivative by t, which runs from 0 to 1 over the whole move. It equals the
        // velocity per second just because the curves tested here last 24 frames.
        tangent[i] =
            3 * (u * u * (p[1][i] - p[0][i]) + 2 * u * t * (p[2][i] - p[1][i]) + t * t * (p[3][i] - p[2][i]));
    }
}

TEST_F(Motion, CurveFollowsTheBezierFacesItsTravelAndStopsAtItsEnd)
{
    Place(kChaser, -20, 20, 0);
    Ticks(1);
    MoveCommand* m = Move(kChaser, 24, 24, 20, 10);
    ASSERT_NE(m, nullptr);
    // Mode 1 on the vector supplies the end velocity, and startGiven makes the command use the
    // start velocity written here.
    m->targetMode[kMoveVector] = 1;
    m->target.vector = Vec4{0, 0, 12, 0};
    m->startPlacement.vector = Vec4{12, 0, 0, 0};
    m->startGiven[kMoveVector] = 1;
    // The inner control points lie a third of the duration along the end velocities: -20 + 12/3 =
    // -16 in x after the start, and 10 - 12/3 = 6 in z before the end.
    const double p[4][3] = {{-20, 20, 0}, {-16, 20, 0}, {24, 20, 6}, {24, 20, 10}};
    // The first tick already stands at 1/24 and the 24th exactly at the end, where the velocity is
    // still (0, 0, 12).
    for (int k = 1; k <= 24; ++k)
    {
        Ticks(1);
        double at[3], tangent[3];
        Bezier(p, k / 24.0, at, tangent);
        EXPECT_VEC(Pos(kChaser), at[0], at[1], at[2]);
        EXPECT_VEC(A(kChaser)->current.vector, tangent[0], tangent[1], tangent[2]);
    }
    // One step after the end the actor stays where it is and its velocity drops to zero.
    Ticks(1);
    EXPECT_VEC(Pos(kChaser), 24, 20, 10);
    EXPECT_VEC(A(kChaser)->current.vector, 0, 0, 0);
}

TEST_F(Motion, CurveHalfWayFacesItsVelocity)
{
    Place(kChaser, -20, 20, 0);
    Ticks(1);
    MoveCommand* m = Move(kChaser, 24, 24, 20, 10);
    m->targetMode[kMoveVector] = 1;
    m->target.vector = Vec4{0, 0, 12, 0};
    m->startPlacement.vector = Vec4{12, 0, 0, 0};
    m->startGiven[kMoveVector] = 1;
    Ticks(12);
    const Matrix44& f = A(kChaser)->current.matrix;
    // With the same control points at t = 1/2, x = (-20 - 48 + 72 + 24) / 8 = 3.5 and z = (18 +
    // 10) / 8 = 3.5.
    EXPECT_VEC(Pos(kChaser), 3.5, 20, 3.5);
    // The tangent there is 3 * (21, 0, 4) = (63, 0, 12), of length 64.13, so the forward axis is
    // (0.9823, 0, 0.1871).
    EXPECT_NEAR(f.m[2][0], 0.982339, 1e-5);
    EXPECT_NEAR(f.m[2][2], 0.187112, 1e-5);
}

TEST_F(Motion, CurveOfNoDurationEndsAtOnceWithItsEndVelocity)
{
    // end = start (never due, but the handler may still be asked) and a negative override.
    struct Case
    {
        int span, override_;
    } cases[] = {{0, 0}, {5, -3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.override_);
        Place(kChaser, 0, 20, 0);
        // This command is never queued: it is filled in by hand, start placement included, and
        // handed straight to MoveCurve. The result therefore has to be read from pending, since no
        // commit follows.
        MoveCommand m;
        m.start = g.StepCounter;
        m.end = g.StepCounter + c.span;
        m.durationOverride = c.override_;
        ActionCommand_SetStart(&m, A(kChaser)->current);
        ActionCommand_SetTargetPosition(&m, 4, 20, 0, 1);
        m.targetMode[kMoveVector] = 1;
        m.target.vector = Vec4{3, 0, 0, 0};
        A(kChaser)->MoveCurve(m, g.StepCounter);
        const Transform& p = A(kChaser)->pending;
        EXPECT_VEC((Vec4{p.matrix.m[3][0], p.matrix.m[3][1], p.matrix.m[3][2], 1}), 4, 20, 0);
        EXPECT_VEC(p.vector, 3, 0, 0);
    }
}

// An orthonormal set of axes.
void ExpectRotation(const Matrix44& m)
{
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            // The dot product of two axis rows is 1 for a row with itself and 0 for two different
            // rows.
            const double d = m.m[i][0] * m.m[j][0] + m.m[i][1] * m.m[j][1] + m.m[i][2] * m.m[j][2];
            EXPECT_NEAR(d, i == j ? 1.0 : 0.0, 1e-4) << i << "," << j;
        }
}

TEST_F(Motion, CurveClimbingOrVerticalStillGivesARotation)
{
    struct Case
    {
        const char* what;
        Vec4 to;
        // Straight up leaves no horizontal direction to face, so that case checks just that the
        // axes still form a rotation.
        bool facesTravel;
    } cases[] = {{"45-degree climb along x", {10, 30, 0, 1}, true}, {"straight up", {0, 30, 0, 1}, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Place(kChaser, 0, 20, 0);
        MoveCommand* m = Move(kChaser, 24, c.to.x, c.to.y, c.to.z);
        m->targetMode[kMoveVector] = 1;
        m->targetMode[kMoveAxes] = 1; // end axes identity
        Ticks(12);
        const Matrix44& f = A(kChaser)->current.matrix;
        ExpectRotation(f);
        if (c.facesTravel)
        {
            // From (0, 20, 0) to (10, 30, 0) the travel direction is (1, 1, 0) / sqrt(2), so the
            // actor pitches up with its climb.
            EXPECT_NEAR(f.m[2][0], std::sqrt(0.5), 1e-4);
            EXPECT_NEAR(f.m[2][1], std::sqrt(0.5), 1e-4);
        }
        g.Records[kChaser].head[kQueueMotion] = nullptr;
        CEntityRecord::ClearQueues(&g.Records[kChaser]);
    }
}

TEST_F(Motion, SlowCurvesAndModeFourSlerpByPlainProgress)
{
    // Turned half round by the end axes (facing -z), so the slerp is visible.
    Matrix44 back;
    Matrix44_SetRotationY(back, 3.14159265f);
    struct Case
    {
        const char* what;
        float distance;
        int axesMode;
        int override_;
        int ticks;
        double expectedYaw; // of the forward axis, from +z toward +x
    } cases[] = {
        // From rest over 0.29 in a second the curve's top speed is 0.435: |v|^2 0.189.
        {"slow: |v|^2 just below 0.2", 0.29f, 1, 0, 12, 3.14159265 * 0.5},
        // Fast, but mode 4 slerps by the unclamped progress: 15/12 of the half turn.
        {"mode 4 past its end", 10.0f, 4, 12, 15, 3.14159265 * 0.75},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Place(kChaser, 0, 20, 0);
        MoveCommand* m = Move(kChaser, 24, c.distance, 20, 0);
        ActionCommand_SetTargetAxes(m, back, c.axesMode);
        m->durationOverride = c.override_;
        Ticks(c.ticks);
        const Matrix44& f = A(kChaser)->current.matrix;
        if (c.axesMode == 1)
        {
            // Confirms that the case really lies below the speed limit of 0.2; a faster curve
            // would face its travel and not test the slerp.
            EXPECT_LT(Vec3_LengthSq(A(kChaser)->current.vector), 0.2f);
        }
        ExpectRotation(f);
        // atan2 answers within half a turn either way, so 15/12 of a half turn, 225 degrees, comes
        // out as 135 degrees to the other side. The absolute value is taken because a half turn
        // can go round either way.
        const double yaw = std::atan2(f.m[2][0], f.m[2][2]);
        EXPECT_NEAR(std::fabs(yaw), c.expectedYaw, 2e-3);
        CEntityRecord::ClearQueues(&g.Records[kChaser]);
    }
}

TEST_F(Motion, OrbitTurnsAboutItsCentreAndFacesAlong)
{
    Place(kChaser, 10, 20, 0);
    // The end frame comes before the actor and the start frame comes last in this call.
    auto* orbit = static_cast<PivotCommand*>(
        QueueCommand(kQueueMotion, 2, g.StepCounter + 24, A(kChaser), g.StepCounter));
    ASSERT_NE(orbit, nullptr);
    // The centre lies at height 0 while the actor flies at 20: the orbit turns in the horizontal
    // plane and keeps the height.
    orbit->point = Vec4{0, 0, 0, 1};
    // A quarter turn in radians, from +x towards +z, so (10, 20, 0) ends at (0, 20, 10). The
    // direction of travel there is -x.
    orbit->value = 1.5707963f;
    Ticks(24);
    EXPECT_VEC(Pos(kChaser), 0, 20, 10);
    const Matrix44& f = A(kChaser)->current.matrix;
    EXPECT_NEAR(f.m[2][0], -1.0, 1e-5);
    EXPECT_VEC(A(kChaser)->current.vector, 0, 0, 0);
}

TEST_F(Motion, ScoringBallFlights)
{
    // All cases are read halfway, where a straight line between equal heights gives y = 10. The
    // fixed arc adds 1.5 and style 1 half of that, 0.75. The launch arc leaves at 12 a second and
    // must be back at 10 after one second, so it gives 10 + 12 * 0.5 - 12 * 0.25 = 13. In the last
    // case a climb of 10 cannot come from a launch of 1, so the ball takes the line's midpoint,
    // 15.
    struct Case
    {
        const char* what;
        int style;
        bool arc;
        Vec4 launch;
        float toY;
        int ticks;
        Vec4 at;
    } cases[] = {
        {"fixed arc", 0, false, {}, 10, 12, {12, 11.5f, 0, 1}},
        {"style 1 halves it", 1, false, {}, 10, 12, {12, 10.75f, 0, 1}},
        {"launch arc", 0, true, {24, 12, 0, 0}, 10, 12, {12, 13, 0, 1}},
        {"launch too slow to climb: straight", 0, true, {24, 1, 0, 0}, 20, 12, {12, 15, 0, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Place(kLobbet, 0, 10, 0);
        MoveCommand* m = Move(kLobbet, 24, 24, c.toY, 0);
        m->arcKind = c.style;
        // The launch arc is chosen by this flag and shaped by the start velocity given below; the
        // fixed arcs need neither.
        m->ballistic = c.arc ? 1 : 0;
        if (c.arc)
        {
            m->startPlacement.vector = c.launch;
            m->startGiven[kMoveVector] = 1;
        }
        Ticks(c.ticks);
        EXPECT_VEC(Pos(kLobbet), c.at.x, c.at.y, c.at.z);
        // The 24-frame move is half done, so it has to go before the next case queues its own on
        // the same ball.
        CEntityRecord::ClearQueues(&g.Records[kLobbet]);
    }
}

TEST_F(Motion, EndlessMovePutsTheScoringBallAtItsEnd)
{
    Place(kLobbet, 0, 10, 0);
    MoveCommand* m = QueueMoveCommand(C(kLobbet), g.StepCounter, kEndEndless);
    ActionCommand_SetTargetPosition(m, 5, 6, 7, 1);
    Ticks(1);
    EXPECT_VEC(Pos(kLobbet), 5, 6, 7);
    // Any other actor blends an endless command by its progress: it hardly moves.
    Place(kChaser, 0, 20, 0);
    MoveCommand* r = QueueMoveCommand(C(kChaser), g.StepCounter, kEndEndless);
    ActionCommand_SetTargetPosition(r, 50, 20, 0, 1);
    Ticks(1);
    // 50 units times the progress must stay below 0.001, so one step may count for less than
    // 1/50000 of the way.
    EXPECT_LT(Pos(kChaser).x, 0.001f);
}

TEST_F(Motion, HeldBallRidesItsHolderFacingItsHeadingOnly)
{
    Place(kChaser, 3, 20, 4);
    // The holder looks straight down: its heading falls back to +z.
    Transform t = A(kChaser)->current;
    // Forward is (0, -1, 0), which has no horizontal part to take a heading from.
    Transform_SetAxes(t, Vec3{1, 0, 0, 0}, Vec3{0, 0, 1, 0}, Vec3{0, -1, 0, 0});
    A(kChaser)->SetTransform(t);
    Place(kLobbet, 0, 10, 0);
    MoveCommand* m = QueueMoveCommand(C(kLobbet), g.StepCounter, g.StepCounter + 5);
    // The attachment alone gives the ball its position: no target is set, and the ball still lands
    // exactly on the holder.
    m->attachment = 1;
    m->attachedActor = A(kChaser);
    Ticks(1);
    const Matrix44& b = A(kLobbet)->current.matrix;
    EXPECT_VEC(Pos(kLobbet), 3, 20, 4);
    // Forward is +z and up is +y, so the ball stays upright and does not take over the holder's
    // downward pitch.
    EXPECT_NEAR(b.m[2][2], 1.0, 1e-6);
    EXPECT_NEAR(b.m[1][1], 1.0, 1e-6);
    EXPECT_EQ(g.BallDisplay.records[0].held, 1);
}

TEST_F(Motion, HoverAndBallisticFlights)
{
    Place(kLobbet, 0, 10, 0);
    auto* hover = static_cast<HoverCommand*>(
        QueueCommand(kQueueMotion, 3, g.StepCounter + 48, A(kLobbet), g.StepCounter));
    ASSERT_NE(hover, nullptr);
    Ticks(25);
    // The expected height is 10 - sin(1): the first tick counts as time zero, so 25 ticks are 24
    // frames, or one second.
    EXPECT_NEAR(Pos(kLobbet).y, 9.158529, 1e-4);
    // The hover lasts 48 frames and would still be in the queue during the flight below.
    CEntityRecord::ClearQueues(&g.Records[kLobbet]);

    // The flight takes its launch velocity from the placed actor. After 13 ticks half a second has
    // passed: x = 6 * 0.5 = 3 and y = 10 + 12 * 0.5 - 12 * 0.5² / 2 = 14.5.
    Place(kLobbet, 0, 10, 0, Vec4{6, 12, 0, 0});
    QueueCommand(kQueueMotion, 4, g.StepCounter + 24, A(kLobbet), g.StepCounter);
    Ticks(13);
    EXPECT_VEC(Pos(kLobbet), 3, 14.5, 0);
}

TEST_F(Motion, FieldRampKeepsItsCapturedStart)
{
    std::uint32_t* word = A(kRamball)->FieldWord(0);
    const float three = 3.0f;
    std::memcpy(word, &three, 4);
    QueueAnimFlagCommand(C(kRamball), 0.0f, 5.0f, g.StepCounter, g.StepCounter + 2);
    // With the start marked as not given, the ramp begins at the word's own value 3 instead of the
    // 0 passed above. Halfway it gives 3 + (5 - 3) / 2 = 4, where the passed value would give 2.5.
    static_cast<FieldCommand*>(g.Records[kRamball].head[kQueueFields])->fromGiven = 0;
    Ticks(1);
    float v;
    std::memcpy(&v, word, 4);
    EXPECT_FLOAT_EQ(v, 4.0f);
    Ticks(1);
    std::memcpy(&v, word, 4);
    EXPECT_FLOAT_EQ(v, 5.0f);
}

TEST_F(Motion, ReferencesCommitInDependencyOrder)
{
    // Chaser 5 follows chaser 6, which commits after it in the same sweep: 5 commits in the
    // next sweep of the same step, at 6's new position.
    Place(kChaser, 0, 20, 0);
    Place(kChaser2, 10, 20, 0);
    MoveCommand* follow = Move(kChaser, 1, 0, 0, 0);
    // Position mode 3 makes the target an offset from the attached actor; the offset is zero here,
    // so the follower ends at exactly the other's place.
    follow->targetMode[kMovePosition] = 3;
    follow->attachedActor = A(kChaser2);
    Move(kChaser2, 1, 12, 20, 0);
    Ticks(1);
    EXPECT_VEC(Pos(kChaser), 12, 20, 0);

    // Two that follow each other, and one that follows them: none moves, none commits.
    Place(kChaser, 0, 20, 0);
    Place(kChaser2, 10, 20, 0);
    MoveCommand* a = Move(kChaser, 2, 5, 0, 0);
    // The position mode stays at 1 in these three moves, yet an attached actor is enough to make
    // the mover wait for that actor's commit.
    a->attachedActor = A(kChaser2);
    MoveCommand* b = Move(kChaser2, 2, 5, 0, 0);
    b->attachedActor = A(kChaser);
    MoveCommand* c = Move(7, 2, 5, 0, 0);
    c->attachedActor = A(kChaser);
    Ticks(1);
    EXPECT_EQ(A(kChaser)->Committed, 0);
    EXPECT_EQ(A(kChaser2)->Committed, 0);
    EXPECT_EQ(A(7)->Committed, 0);
    EXPECT_VEC(Pos(kChaser), 0, 20, 0);
    // The keeper refers to nobody and commits as usual: a ring of references holds up its own
    // members and their followers, not the rest.
    EXPECT_EQ(A(kKeeper)->Committed, 1);
}

TEST_F(Motion, RidersAreKeptInsideThePitch)
{
    // Near a plane the step shrinks by 1 - ((10 - d) / 10)², where d is the distance left at the
    // wanted end. The chaser going from 80 to 85 has d = 7.5, so it keeps 15/16 of its 5 units and
    // ends at 84.6875. The keeper going from 88 to 92 before its plane at 93.5 has d = 1.5, keeps
    // 0.2775 of 4 units and ends at 89.11. A move that would cross the plane leaves the rider
    // where it was. At scale 2 plane, margin and result all double.
    struct Case
    {
        const char* what;
        int slot;
        float from, to;
        bool highlight;
        bool challenge;
        float scale;
        float endX;
    } cases[] = {
        {"chaser near the +92.5 plane", kChaser, 80, 85, false, false, 1, 84.6875f},
        {"chaser driven into the plane", kChaser2, 88, 98, false, false, 1, 88},
        {"beater outside a challenge", kBeater, 88, 98, false, false, 1, 98},
        {"beater in a challenge meets the ellipse", kBeater, 100, 114, false, true, 1, 100},
        {"beater outside a challenge passes it", kBeater, 100, 114, false, false, 1, 114},
        {"seeker", kSeeker, 88, 98, false, false, 1, 98},
        {"keeper with highlight", kKeeper, 88, 92, true, false, 1, 89.11f},
        {"keeper without highlight", kKeeper, 88, 92, false, false, 1, 92},
        {"team 1's keeper is sent back to its own end", kKeeper1, 88, 92, true, false, 1, -86.5f},
        {"team 1's keeper against its -93.5 plane", kKeeper1, -88, -92, true, false, 1, -89.11f},
        {"chaser at scale 2", kChaser, 160, 170, false, false, 2, 169.375f},
        {"chaser already on the plane", kChaser, 92.5f, 92.5f, false, false, 1, 92.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The scale and the challenge flag are globals that the response reads during the tick, so
        // each case sets both and the end of the test restores them.
        PitchScale = c.scale;
        g_MatchRules.ChallengeOn = c.challenge ? 1 : 0;
        Place(c.slot, c.from, 20, 0);
        // A span of one frame puts the whole step into a single tick, so the response sees it at
        // once.
        MoveCommand* m = Move(c.slot, 1, c.to, 20, 0);
        m->flag0 = c.highlight ? 1 : 0;
        Ticks(1);
        EXPECT_NEAR(Pos(c.slot).x, c.endX, 1e-3);
        CEntityRecord::ClearQueues(&g.Records[c.slot]);
    }
    PitchScale = 1;
    g_MatchRules.ChallengeOn = 0;
}

TEST_F(Motion, NoCollisionFlagSkipsTheResponse)
{
    Place(kChaser, 88, 20, 0);
    // The same step from 88 to 98 is refused in the riders' table; with snap set it goes through
    // in full.
    Move(kChaser, 1, 98, 20, 0)->snap = 1;
    Ticks(1);
    EXPECT_NEAR(Pos(kChaser).x, 98, 1e-4);
}

TEST_F(Motion, ExtrapolationIsHorizontalAndLimited)
{
    Place(kChaser, 0, 20, 0, Vec4{48, 24, 0, 0});
    A(kChaser)->pending = A(kChaser)->current;
    Vec4 p, v;
    // 24 frames ahead is one second, so the offset equals the velocity. Its length of 53.67
    // includes the climb, so x is cut to 8.94 and not to 10, and the height is dropped after that.
    ASSERT_TRUE(A(kChaser)->Extrapolate(g.StepCounter + 24, p, v));
    // The offset (48, 24, 0) limited to length 10, and the height kept.
    EXPECT_VEC(p, 10 * 48 / std::sqrt(48.0 * 48 + 24 * 24), 20, 0);
    EXPECT_VEC(v, 48, 24, 0);
}

TEST_F(Motion, DisplayRecordsOfTheDefaultMatch)
{
    Ticks(1);
    // Roles in slot order with the bats left out: keeper, three chasers, two beaters, seeker. A
    // flyer's record is found at team * 7 + this index.
    const int roles[7] = {1, 0, 0, 0, 3, 3, 2};
    for (int team = 0; team < 2; ++team)
        for (int i = 0; i < 7; ++i)
        {
            const FlyerDisplayRecord& r = g.FlyerDisplay.records[team * 7 + i];
            EXPECT_EQ(r.present, 1);
            EXPECT_EQ(r.team, team);
            EXPECT_EQ(r.role, static_cast<std::uint32_t>(roles[i]));
            EXPECT_EQ(r.Highlight, i == 0 || i == 2 ? 1 : 0); // the keeper and the current player
            // Flyers other than the seeker carry -1 here; the seeker starts from 0.
            EXPECT_FLOAT_EQ(r.seekerValue, i == 6 ? 0.0f : -1.0f);
        }
    const int ballRoles[4] = {0, 1, 1, 2};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(g.BallDisplay.records[i].present, 1);
        EXPECT_EQ(g.BallDisplay.records[i].ballRole, ballRoles[i]);
        EXPECT_EQ(g.BatDisplay.records[i].present, 1);
    }
    EXPECT_EQ(g.TargetDisplay.records[0].colour, PackColour(1, 0, 1, 1));
    EXPECT_FLOAT_EQ(g.TargetDisplay.records[1].position.x, 0.0f);
}

TEST_F(Motion, DescriptionFieldsOutsideTheirTablesWriteNoRecord)
{
    // A copy taken before the tick shows whether the marker's bad team number made it write into
    // this record.
    const TargetDisplayRecord before = g.TargetDisplay.records[2];
    // Each number is set past the end of its table or below zero, and the record the actor
    // normally fills must then be absent after the tick. For chaser 5 that is flyer record 1, for
    // the ball record 3 and for the bat in slot 9 record 0.
    static_cast<CPlayerDesc*>(CActor::GetDescription(A(kChaser)))->globalNumber = 15;
    static_cast<CBallDesc*>(CActor::GetDescription(A(kGlintet)))->EntityCounter = 4;
    static_cast<CBatDesc*>(CActor::GetDescription(A(9)))->index = -1;
    static_cast<CTeamEntityDesc*>(CActor::GetDescription(A(kMarker)))->team = 3;
    Ticks(1);
    EXPECT_EQ(g.FlyerDisplay.records[1].present, 0);
    EXPECT_EQ(g.BallDisplay.records[3].present, 0);
    EXPECT_EQ(g.BatDisplay.records[0].present, 0);
    EXPECT_EQ(std::memcmp(&before, &g.TargetDisplay.records[2], sizeof before), 0);
}

} // namespace

namespace
{

TEST_F(Motion, TheMatchAnswersTheAnimationManager)
{
    ASSERT_EQ(AnimationObjectControl::Get().MatchView(), &MatchAnimView::Get());
    const MatchAnimView& v = MatchAnimView::Get();
    Place(kLobbet, 1, 2, 3);
    Vec4 p;
    EXPECT_TRUE(v.HasMode());
    EXPECT_TRUE(v.ScoringBall(p));
    EXPECT_VEC(p, 1, 2, 3);
    EXPECT_TRUE(v.SmallBall(p));
    EXPECT_TRUE(v.HasTeam(0));
    EXPECT_TRUE(v.Keeper(0, p));
    EXPECT_FLOAT_EQ(p.x, 20.0f); // team 0's start line
    EXPECT_EQ(v.ChaserCount(), 3);
    // The view is asked by description index, not by match slot.
    const auto beater = static_cast<std::uint32_t>(A(kBeater)->descIndex);
    const auto chaser = static_cast<std::uint32_t>(A(kChaser)->descIndex);
    EXPECT_TRUE(v.IsBeater(beater));
    EXPECT_FALSE(v.IsBeater(chaser));
    EXPECT_FALSE(v.IsBeater(40));
    // This is -1 as an unsigned number, the index an actor without a description carries; it must
    // be refused like 40, which is beyond the 24 entities.
    EXPECT_FALSE(v.IsBeater(0xFFFFFFFFu));
    Matrix44 m;
    EXPECT_FALSE(v.ContactMatrixNoPose(beater, m)); // no model bound
    // The value 99 marks the output: a beater's query overwrites it, while the refused query for a
    // chaser must leave it alone.
    std::uint32_t bat = 99;
    EXPECT_TRUE(v.BatActorId(beater, bat));
    EXPECT_EQ(bat, static_cast<std::uint32_t>(g.Actors[9]->descIndex)); // the bat after the beater
    bat = 99;
    EXPECT_FALSE(v.BatActorId(chaser, bat));
    EXPECT_EQ(bat, 99u);
}

} // namespace

namespace
{

TEST_F(Motion, LaunchArcWithoutTimePutsTheBallAtItsEnd)
{
    Place(kLobbet, 0, 10, 0);
    MoveCommand m;
    // Start and end are the same frame, so there is no flight time to fit the arc to. The ball
    // must then go straight to its target instead of dividing by zero.
    m.start = m.end = g.StepCounter;
    m.ballistic = 1;
    ActionCommand_SetStart(&m, A(kLobbet)->current);
    m.startPlacement.vector = Vec4{24, 12, 0, 0};
    ActionCommand_SetTargetPosition(&m, 6, 8, 0, 1);
    // The handler is called directly on a local command, so the result stands in pending and
    // nothing is committed.
    A(kLobbet)->BlendMotion(m, g.StepCounter);
    const Matrix44& p = A(kLobbet)->pending.matrix;
    EXPECT_VEC((Vec4{p.m[3][0], p.m[3][1], p.m[3][2], 1}), 6, 8, 0);
}

} // namespace
