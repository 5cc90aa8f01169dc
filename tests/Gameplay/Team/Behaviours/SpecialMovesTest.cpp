// The special moves on a started match: each code flown from a standstill and at speed to where it
// ends, the loop's segment ends tick by tick, the start command and the held height graph, which
// moves replace what was queued, and the barrel roll at a standstill and flying backward.
#include "Gameplay/Team/Behaviours/SpecialMoves.h"

#include "TeamActionFixture.h"

#include <cstring>
#include <string>

namespace
{

class SpecialMovesTest : public TeamActionFixture
{
protected:
    void SetUp() override
    {
        TeamActionFixture::SetUp();
        player = Chaser(0, 0);
        // The match's own update runs the mode and the teams; these cases fly the rider alone.
        g.SetModeUpdateEnabled(false);
    }
    void TearDown() override
    {
        g.SetModeUpdateEnabled(true);
        TeamActionFixture::TearDown();
    }
    const PlayerMoveCommand* StartCommand() const
    {
        for (const CActionCommand* k : Queue(player, kQueueMatchEvents))
            if (k->GetType() == 15)
                return static_cast<const PlayerMoveCommand*>(k);
        return nullptr;
    }
    CPlayerController* player = nullptr;
};

TEST_F(SpecialMovesTest, TheLoopOverItsStartPoint)
{
    Put(player, Vec4{0, 20, 0, 1}, Vec4{1, 0, 0, 0});
    const std::int32_t now = g.StepCounter;
    raised.clear();
    QueueSpecialMove(player, 8, -1.0f, Vec4{});
    // The start command ran at once: the move's event and its length.
    EXPECT_EQ(Count("HitReactionEvent"), 1);
    EXPECT_EQ(player->team->actionLock, 36);
    EXPECT_EQ(Mode().HeightGraphHold, 36);
    EXPECT_EQ(player->stateWord, 2);
    const struct
    {
        int ticks;
        Vec4 at;
    } ends[] = {{7, {5, 24, 0, 1}}, {7, {0, 28, 0, 1}}, {7, {-5, 24, 0, 1}}, {15, {0, 20, 0, 1}}};
    int elapsed = 0;
    for (const auto& e : ends)
    {
        Ticks(e.ticks);
        elapsed += e.ticks;
        SCOPED_TRACE(elapsed);
        EXPECT_VEC3(At(player), e.at.x, e.at.y, e.at.z);
        if (elapsed == 21)
        {
            EXPECT_EQ(static_cast<CFlyerActor*>(player->actor)->specialMoveFlag, 1u);
        }
    }
    // Level again: control and the special-move flag went back at s + 21.
    EXPECT_EQ(player->stateWord, 0);
    EXPECT_EQ(static_cast<CFlyerActor*>(player->actor)->specialMoveFlag, 0u);
    EXPECT_EQ(g.StepCounter, now + 36);
    EXPECT_TRUE(player->actor->record->head[kQueueMotion] == nullptr);
}

TEST_F(SpecialMovesTest, EveryCodeFromAStandstillAndAtSpeed)
{
    // Team 0 attacks toward -x: its right side is +z. Each case: where the move ends, its length
    // and kind, and whether it holds the height graph.
    const Vec4 p{0, 20, 0, 1};
    struct Case
    {
        std::int32_t code;
        float speed;
        Vec4 end;
        std::int32_t length, kind;
        bool holds;
    };
    const Vec4 boostEnd{10, 0, 0, 1};
    const Case cases[] = {
        {1, 0, {0, 20, 10, 1}, 36, 2, true},   {2, 0, {0, 20, -10, 1}, 36, 2, true},
        {1, 9, {0, 20, 10, 1}, 36, 2, true},   {3, 0, {0, 28, 0, 1}, 14, 1, true},
        {4, 0, {2.5f, 20, 0, 1}, 15, 1, true}, {4, 12, {7.5f, 20, 0, 1}, 15, 1, true},
        {5, 0, {0, 12, 0, 1}, 22, 3, true},    {5, 9, {0, 12, 0, 1}, 22, 3, true},
        {8, 0, {0, 20, 0, 1}, 36, 2, true},    {8, 9, {0, 20, 0, 1}, 36, 2, true},
        {9, 0, boostEnd, 15, 5, false},        {9, 9, boostEnd, 15, 5, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.speed));
        Put(player, p, Vec4{1, 0, 0, 0}, Vec4{c.speed, 0, 0, 0});
        Mode().HeightGraphHold = 0;
        // Codes 3 to 5 fly along the caller's stick.
        QueueSpecialMove(player, c.code, -1.0f, Vec4{1, 0, 0, 0});
        const PlayerMoveCommand* start = StartCommand();
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->durationFrames, c.length);
        EXPECT_EQ(start->moveKind, c.kind);
        EXPECT_EQ(Mode().HeightGraphHold, c.holds ? c.length : 0);
        std::int32_t last = 0;
        for (const MoveCommand* m : Moves(player))
            last = m->end > last ? m->end : last;
        EXPECT_EQ(last - g.StepCounter, c.length);
        Vec4 end = c.end;
        if (c.code == 9)
            end.y = FlightHeight(end);
        Ticks(c.length);
        EXPECT_VEC3(At(player), end.x, end.y, end.z);
        EXPECT_TRUE(Finite(player->actor->current));
    }
}

TEST_F(SpecialMovesTest, OnlyTheLoopsAndTheDashReplaceWhatWasQueued)
{
    const struct
    {
        std::int32_t code;
        bool replaces;
    } cases[] = {{1, true}, {3, true}, {4, true}, {5, false}, {6, false}, {9, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        Put(player, Vec4{0, 20, 0, 1});
        const std::int32_t now = g.StepCounter;
        MoveCommand* earlier = QueueMoveCommand(player, now, now + 3);
        ASSERT_NE(earlier, nullptr);
        QueueSpecialMove(player, c.code, -1.0f, Vec4{1, 0, 0, 0});
        const auto moves = Moves(player);
        ASSERT_FALSE(moves.empty());
        EXPECT_EQ(moves[0] == earlier, !c.replaces);
    }
    // A code outside 1..9 and a missing rider queue nothing.
    Put(player, Vec4{0, 20, 0, 1});
    QueueSpecialMove(player, 10, -1.0f, Vec4{});
    QueueSpecialMove(nullptr, 8, -1.0f, Vec4{});
    EXPECT_EQ(player->actor->record->head[kQueueMotion], nullptr);
    EXPECT_EQ(player->actor->record->head[kQueueMatchEvents], nullptr);
}

TEST_F(SpecialMovesTest, AFullRecordEndsTheMoveWithWhatItQueued)
{
    // The dive adds to what is queued: a record filled with later moves takes none of it.
    Put(player, Vec4{0, 20, 0, 1});
    const std::int32_t now = g.StepCounter;
    int queued = 0;
    while (QueueMoveCommand(player, now + 100, now + 101))
        ++queued;
    ASSERT_GT(queued, 0);
    Mode().HeightGraphHold = 0;
    raised.clear();
    QueueSpecialMove(player, 5, -1.0f, Vec4{1, 0, 0, 0});
    EXPECT_EQ(static_cast<int>(Moves(player).size()), queued);
    EXPECT_EQ(player->actor->record->head[kQueueMatchEvents], nullptr);
    EXPECT_EQ(Mode().HeightGraphHold, 0);
    EXPECT_EQ(Count("HitReactionEvent"), 0);
}

TEST_F(SpecialMovesTest, TheHalfLoopHandsTheStickOnAtItsEnd)
{
    Put(player, Vec4{0, 20, 0, 1});
    const std::int32_t now = g.StepCounter;
    const Vec4 stick{0.5f, 0.0f, -0.25f, 0.0f};
    QueueSpecialMove(player, 3, -1.0f, stick);
    const ComboCommand* end = nullptr;
    for (const CActionCommand* k : Queue(player, kQueueMatchEvents))
        if (k->GetType() == 16)
            end = static_cast<const ComboCommand*>(k);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->start, now + 13);
    EXPECT_EQ(end->end, now + 14);
    float words[4];
    std::memcpy(words, end->values, sizeof words);
    EXPECT_EQ(words[0], 0.5f);
    EXPECT_EQ(words[2], -0.25f);
}

TEST_F(SpecialMovesTest, TheBarrelRollAtAStandstillAndFlyingBackward)
{
    // Facing +x: the level right axis is (0, 0, -1). A roll of side k drifts 2 units toward -kR.
    const struct
    {
        const char* what;
        float speed;
        std::int32_t side;
        float driftZ;
        float travelX;
    } cases[] = {
        {"standstill, side +1", 0.0f, 1, 2.0f, 0.0f},
        {"standstill, side -1", 0.0f, -1, -2.0f, 0.0f},
        {"forward", 5.0f, 1, 2.0f, 1.5f * 5.0f},
        // Backward: the roll turns about -x, so its right axis and its drift flip.
        {"backward", -5.0f, 1, -2.0f, -1.5f * 5.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Vec4 p{0, 20, 0, 1};
        Put(player, p, Vec4{1, 0, 0, 0}, Vec4{c.speed, 0, 0, 0});
        QueueBarrelRoll(player, g.StepCounter, c.side);
        const auto moves = Moves(player);
        ASSERT_EQ(moves.size(), 4u);
        for (const MoveCommand* m : moves)
        {
            EXPECT_EQ(m->end - m->start, 7);
            EXPECT_TRUE(Finite(m->target));
            // The roll's axes stay a frame: right and up of unit length about the travel.
            const Matrix44& t = m->target.matrix;
            EXPECT_NEAR(Vec3_Length(Vec4{t.m[0][0], t.m[0][1], t.m[0][2], 0}), 1.0f, 1e-4f);
            EXPECT_NEAR(Vec3_Length(Vec4{t.m[1][0], t.m[1][1], t.m[1][2], 0}), 1.0f, 1e-4f);
        }
        // The last quarter: the circle closes, the centre has drifted, the roll covered 1.5 W.
        const float travel = c.speed * 1.32f;
        const float h = FlightHeight(Vec4{travel, 20, 0, 1});
        const Vec4 end = TargetOf(moves[3]);
        EXPECT_NEAR(end.x, c.travelX, 1e-3f);
        EXPECT_NEAR(end.y, 20.0f + 1.5f * (h - 20.0f) / 1.32f, 1e-3f);
        EXPECT_NEAR(end.z, c.driftZ, 1e-3f);
    }

    // Nose up at a standstill: the roll still turns about the level heading of the forward axis.
    Put(player, Vec4{0, 20, 0, 1});
    Transform pitched = player->actor->current;
    const float s = std::sqrt(0.5f);
    Transform_SetAxes(pitched, Vec4{0, 0, -1, 0}, Vec4{-s, s, 0, 0}, Vec4{s, s, 0, 0});
    player->actor->SetTransform(pitched);
    player->SyncTransformFromActor();
    QueueBarrelRoll(player, g.StepCounter, 1);
    const auto moves = Moves(player);
    ASSERT_EQ(moves.size(), 4u);
    const Matrix44& last = moves[3]->target.matrix;
    EXPECT_VEC3((Vec4{last.m[2][0], last.m[2][1], last.m[2][2], 0}), 1.0f, 0.0f, 0.0f);
    EXPECT_VEC3((Vec4{last.m[1][0], last.m[1][1], last.m[1][2], 0}), 0.0f, 1.0f, 0.0f);
}

} // namespace
