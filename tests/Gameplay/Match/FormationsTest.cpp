// The formation state machine, its lanes and choice, the focus track and formation motion, on
// databases the formotion parser reads from texts of the description writer.
#include "Common/Random.h"
#include "datawriters/DescriptionWriter.h"
#include "Gameplay/Match/DescriptionFiles.h"
#include "Gameplay/Match/FormationDB.h"
#include "Gameplay/Match/FormationMotion.h"
#include "Gameplay/Match/Formations.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchClock.h"
#include "Gameplay/Match/MatchRules.h"
#include "Gameplay/Team/ActionCommand.h"
#include "Gameplay/Team/EntityRecord.h"
#include "support/ActorDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A formotion of the given keys: (fraction, offset A B C, arrival A B C) each, no fixed heading.
struct KeyLayout
{
    float fraction;
    float offset[3];
    float arrival[3];
    bool fixed = false;
    float heading[3] = {};
};

FormotionMotion Motion(const std::string& name, int flags, int group, std::vector<KeyLayout> keys,
                       const std::string& partner = "", int frames = 24)
{
    FormotionMotion m;
    m.name = name;
    m.partner = partner;
    m.flags = flags;
    m.pair = group;
    m.timeSteps = frames;
    for (const KeyLayout& k : keys)
    {
        FormotionWaypoint w;
        w.time = k.fraction;
        for (int i = 0; i < 3; ++i)
        {
            w.pos[i] = k.offset[i];
            w.vel[i] = k.arrival[i];
            w.heading[i] = k.heading[i];
        }
        w.hasHeading = true;
        w.flags = k.fixed ? 1 : 0;
        m.waypoints.push_back(w);
    }
    return m;
}

const std::vector<KeyLayout> kTwoKeys = {{0.5f, {1, 0, 1}, {0, 0, 0}}, {1.0f, {-1, 0, 1}, {0, 0, 0}}};

// Parses a database of the motions, each listed in the table of its type.
void Load(FormationDB& db, const std::vector<std::pair<std::string, FormotionMotion>>& motions)
{
    FormotionDbText text;
    text.version = 2;
    for (const auto& [type, m] : motions)
    {
        text.motions.push_back(m);
        bool listed = false;
        for (FormotionTransfer& t : text.transfers)
            if (t.type == type)
            {
                t.names.push_back(m.name);
                listed = true;
            }
        if (!listed)
            text.transfers.push_back({type, {m.name}});
    }
    std::string out, why;
    ASSERT_TRUE(WriteFormotionDb(text, &out, &why)) << why;
    DescriptionFiles::ParseFormotions(&db, out.data(), static_cast<std::uint32_t>(out.size()));
}

// A probe rider with its controller and entity record.
struct Probe
{
    Probe()
    {
        CEntityRecord::InitAll(&record, 1);
        actor.record = &record;
        actor.controller = &controller;
        controller.actor = &actor;
        record.actor = &actor;
        Place(Vec4{});
    }
    void Place(const Vec4& p, const Vec4& v = Vec4{}, float yaw = 0.0f)
    {
        Transform t;
        t.vector = v;
        t.matrix = Matrix44_Identity();
        t.matrix.m[0][0] = std::cos(yaw);
        t.matrix.m[0][2] = -std::sin(yaw);
        t.matrix.m[2][0] = std::sin(yaw);
        t.matrix.m[2][2] = std::cos(yaw);
        t.matrix.m[3][0] = p.x;
        t.matrix.m[3][1] = p.y;
        t.matrix.m[3][2] = p.z;
        actor.SetTransform(t);
    }
    Vec4 Pos() const
    {
        return Vec4{actor.current.matrix.m[3][0], actor.current.matrix.m[3][1], actor.current.matrix.m[3][2]};
    }
    // The move queued this tick, or null.
    MoveCommand* Move() const
    {
        CActionCommand* c = record.head[kQueueMotion];
        return c && c->GetType() == 1 ? static_cast<MoveCommand*>(c) : nullptr;
    }
    // Carries out the queued move as the actor would at its end: the placement becomes its target.
    void Apply()
    {
        if (MoveCommand* m = Move())
            actor.SetTransform(m->target);
        CEntityRecord::ClearQueues(&record);
    }

    CEntityRecord record{};
    TestActor actor{0};
    TestController controller{2};
};

float Dist(const Vec4& a, const Vec4& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

Vec4 Row3(const Matrix44& m)
{
    return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

class FormationFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRules = g_MatchRules;
        MatchClock::Set(10);
        Random_Seed(1);
        for (CFormationState* s : {&own, &other})
        {
            s->Reset();
            s->DefaultDB = &defaults;
            s->Current = kFormationNone;
            s->Requested = 0;
        }
        own.TeamDB = &teamDB;
        own.Opponent = &other;
        other.Opponent = &own;
    }
    void TearDown() override
    {
        g_MatchRules = savedRules;
        MatchClock::Set(0);
    }
    void ClaimAll(CFormationState& s, Probe* probes)
    {
        for (int i = 0; i < 3; ++i)
            s.ClaimLane(i, &probes[i].actor);
    }

    MatchRules savedRules;
    FormationDB defaults;
    FormationDB teamDB;
    FormationDB otherDB;
    CFormationState own, other;
};

TEST_F(FormationFixture, LanesTakeSidesThenTheMiddleAndFindTheirFacingLane)
{
    Probe p[3];
    ClaimAll(own, p);
    EXPECT_EQ(own.Lanes[0].LaneCode, 1u);
    EXPECT_EQ(own.Lanes[1].LaneCode, 2u);
    EXPECT_EQ(own.Lanes[2].LaneCode, 4u);
    own.ClaimLane(2, &p[0].actor); // already claimed: unchanged
    EXPECT_EQ(own.Lanes[2].Player, &p[2].actor);
    own.ClaimLane(7, &p[0].actor); // no such lane
    own.ReleaseLane(-1);

    // Side 1 of one team faces side 2 of the other; a middle lane faces the first active lane.
    Probe q[3];
    EXPECT_EQ(other.FindFacingLane(&own.Lanes[0]), nullptr); // Fault 3's case: nothing to face
    ClaimAll(other, q);
    EXPECT_EQ(other.FindFacingLane(&own.Lanes[0]), &other.Lanes[1]);
    EXPECT_EQ(other.FindFacingLane(&own.Lanes[1]), &other.Lanes[0]);
    EXPECT_EQ(other.FindFacingLane(&own.Lanes[2]), &other.Lanes[0]);
    other.ReleaseLane(0);
    other.ReleaseLane(1);
    EXPECT_EQ(other.Lanes[2].LaneCode, 1u); // the middle moved to a free side
    EXPECT_EQ(other.FindFacingLane(&own.Lanes[0]), nullptr);
    EXPECT_EQ(other.FindFacingLane(&own.Lanes[1]), &other.Lanes[2]);

    // Releasing a side moves the middle lane to it.
    own.ReleaseLane(0);
    EXPECT_FALSE(own.Lanes[0].Active);
    EXPECT_EQ(own.Lanes[2].LaneCode, 1u);
    EXPECT_EQ(own.Lanes[1].LaneCode, 2u);
}

TEST_F(FormationFixture, ChoiceWalksPassesAcrossTablesAndFallsBack)
{
    Load(teamDB, {{"ATA", Motion("T_GROUP", 7, 3, kTwoKeys)},
                  {"ATA", Motion("T_PREFER", 7 | 0x20, -1, kTwoKeys)},
                  {"ATA", Motion("T_PLAIN", 7, -1, kTwoKeys)},
                  {"ATA", Motion("T_OUT", 7 | 0x10, 5, kTwoKeys)}});
    Load(defaults, {{"ATA", Motion("D_GROUP", 7, 5, kTwoKeys)},
                    {"ATA", Motion("D_FIRST_SIT", 0x40 | 4, -1, kTwoKeys)},
                    {"DTD", Motion("D_P1", 7 | 0x08, -1, kTwoKeys)},
                    {"DTD", Motion("D_P2", 7 | 0x08, -1, kTwoKeys)},
                    {"DTD", Motion("D_N", 7, -1, kTwoKeys)}});
    auto name = [](const FormotionRecord* r) { return std::string(r ? r->Name : "-"); };
    // Pass 1 on the team table, then pass 1 on the default table before pass 2 on the team's.
    EXPECT_EQ(name(own.ChooseFormotion(FT_ATA, 1, 0x10, 0x20, 3)), "T_GROUP");
    EXPECT_EQ(name(own.ChooseFormotion(FT_ATA, 1, 0x10, 0x20, 5)), "D_GROUP");
    EXPECT_EQ(name(own.ChooseFormotion(FT_ATA, 1, 0x10, 0x20, -1)), "T_PREFER");
    // Pass 3 leaves out situation bits; the excluded bit keeps T_OUT away even by its group.
    for (int i = 0; i < 20; ++i)
    {
        const std::string n = name(own.ChooseFormotion(FT_ATA, 1, 0x10, 0, -1));
        EXPECT_TRUE(n == "T_GROUP" || n == "T_PLAIN") << n;
    }
    EXPECT_EQ(name(own.ChooseFormotion(FT_ATA, 1, 0x10 | 1, 0, -1)), "D_GROUP"); // nothing fits
    // The last preferred candidate wins.
    EXPECT_EQ(name(own.ChooseFormotion(FT_DTD, 1, 0x10, 0, -1)), "D_P2");
    // An empty default table gives none.
    EXPECT_EQ(own.ChooseFormotion(FT_GKD, 1, 0x10, 0, -1), nullptr);
    EXPECT_EQ(own.ChooseFormotion(17, 1, 0x10, 0, -1), nullptr);
    // Challenge kinds 1 and 6 search the default table only.
    for (std::int32_t kind : {1, 6})
    {
        g_MatchRules.ChallengeOn = 1;
        g_MatchRules.ChallengeKind = kind;
        EXPECT_EQ(name(own.ChooseFormotion(FT_ATA, 1, 0x10, 0x20, 3)), "D_GROUP") << kind;
    }
}

TEST_F(FormationFixture, TransitionalStateStartsEachLaneOnceAndSettles)
{
    Load(defaults, {{"FTD", Motion("FTD_A", 7, -1, kTwoKeys)},
                    {"DTD", Motion("DTD_A", 7, -1, kTwoKeys, "ATA_B")},
                    {"FTA", Motion("FTA_A", 7, -1, kTwoKeys)},
                    {"ATA", Motion("ATA_A", 7, -1, kTwoKeys)}});
    Load(otherDB, {{"DTD", Motion("ATA_B", 2, -1, kTwoKeys)}});
    Probe p[3], q[3], ball;
    ball.Place(Vec4{5, 0, 5});
    ClaimAll(own, p);
    own.FocusActor = &ball.actor;

    // A request of FTD starts every active lane once (following the team's focus) and settles.
    own.Requested = FT_FTD;
    own.Update();
    EXPECT_EQ(own.Current, FT_DTD);
    EXPECT_EQ(own.Requested, FT_DTD);
    for (const FormationRecord& lane : own.Lanes)
    {
        ASSERT_NE(lane.Formotion, nullptr);
        EXPECT_STREQ(lane.Formotion->Name, "FTD_A");
        EXPECT_EQ(lane.Focus, &ball.actor);
        EXPECT_FLOAT_EQ(lane.Path.LeadSpeed, 20.0f);
        EXPECT_TRUE(lane.Path.UseFlightHeight);
        EXPECT_FLOAT_EQ(lane.Extent.x, 10.0f);
    }
    // The next update restarts nothing; a finished lane restarts alone. The opponent has no
    // active lane to face, so the defensive choice follows the team's own focus.
    own.Lanes[0].Frame = 7;
    own.Lanes[1].Frame = 7;
    own.Lanes[1].Finished = 1;
    own.Update();
    EXPECT_EQ(own.Lanes[0].Frame, 7);
    EXPECT_EQ(own.Lanes[1].Frame, 1);
    EXPECT_STREQ(own.Lanes[1].Formotion->Name, "DTD_A");
    EXPECT_EQ(own.Lanes[1].Focus, &ball.actor);
    EXPECT_FLOAT_EQ(own.Lanes[1].Extent.x, 8.0f);

    // With opposing lanes: the follow-on of the facing lane in the opponent's database, when its
    // flags hold the lane code; the facing lane's player is the focus.
    ClaimAll(other, q);
    other.TeamDB = &otherDB;
    for (FormationRecord& lane : other.Lanes)
        lane.Formotion = &defaults.Records[1]; // DTD_A, follow-on ATA_B (flags 2)
    own.Current = kFormationNone;
    own.Requested = FT_DTD;
    own.Update();
    EXPECT_STREQ(own.Lanes[0].Formotion->Name, "DTD_A"); // code 1 lacks flag 2: automatic choice
    EXPECT_EQ(own.Lanes[0].Focus, &q[1].actor);
    EXPECT_STREQ(own.Lanes[1].Formotion->Name, "ATA_B");
    EXPECT_EQ(own.Lanes[1].Focus, &q[0].actor);
    // A settled state asked for directly keeps the track it had.
    EXPECT_FLOAT_EQ(own.Lanes[1].Path.LeadSpeed, 20.0f);
    // A follow-on named "NULL" gives the automatic choice.
    for (FormationRecord& lane : other.Lanes)
        lane.Formotion = &defaults.Records[0];
    own.Current = kFormationNone;
    own.Update();
    EXPECT_STREQ(own.Lanes[1].Formotion->Name, "DTD_A");

    // An attacking request: flight height on, lead 20, the ATA box.
    own.Requested = FT_FTA;
    own.Update();
    EXPECT_EQ(own.Current, FT_ATA);
    EXPECT_STREQ(own.Lanes[2].Formotion->Name, "FTA_A");
    EXPECT_FLOAT_EQ(own.Lanes[2].ForwardExtent.x, 18.0f);
}

TEST_F(FormationFixture, StatesWithoutABoxLeaveTheLanesAlone)
{
    Load(defaults, {{"ATA", Motion("ATA_A", 7, -1, kTwoKeys)}});
    Probe p[3], ball;
    ClaimAll(own, p);
    own.FocusActor = &ball.actor;
    for (std::int32_t state : {9, 12, 16, 17, 18, -3, 40})
    {
        own.Requested = state;
        own.Update();
        EXPECT_EQ(own.Current, state);
        for (const FormationRecord& lane : own.Lanes)
            EXPECT_EQ(lane.Formotion, nullptr) << state;
    }
}

TEST_F(FormationFixture, AnchorIsLeashedFourBehindTheFocus)
{
    Load(defaults, {{"FTA", Motion("FTA_A", 7, -1, kTwoKeys)}});
    Probe p[3], ball;
    ClaimAll(own, p);
    own.FocusActor = &ball.actor;
    own.Requested = FT_FTA;
    own.Update();
    ball.Place(Vec4{3, 0, 0});
    own.UpdateAnchors();
    EXPECT_FLOAT_EQ(own.Anchor[0].x, 0.0f);
    EXPECT_FLOAT_EQ(own.Lanes[0].Path.Vel[0].x, 0.0f); // the sample's zero velocity
    ball.Place(Vec4{10, 0, 0});
    own.UpdateAnchors();
    EXPECT_FLOAT_EQ(own.Anchor[0].x, 6.0f);
    EXPECT_FLOAT_EQ(own.Lanes[0].Path.Vel[0].x, 6.0f * 24.0f);
    EXPECT_FALSE(own.Lanes[0].FocusSampleValid); // pushed by the lane's step
}

TEST(FocusTrack, SmoothsCapsTheHeadAndReadsItsHead)
{
    FormationPath path;
    path.Pos[20] = Vec4{9, 9, 9, 0};
    FormationPath_Reset(path, Vec4{0, 5, 0, 1}, Vec4{1, 2, 3, 0}, 24.0f, false, 0);
    EXPECT_FLOAT_EQ(path.Pos[19].y, 5.0f);
    EXPECT_FLOAT_EQ(path.Pos[20].x, 9.0f); // entry 20 keeps its value
    EXPECT_EQ(path.Count, 1);
    FormationPath_Push(path, Vec4{10, 5, 0, 1}, Vec4{4, 4, 4, 0});
    EXPECT_FLOAT_EQ(path.Pos[20].x, 0.9f * 0.0f + 0.1f * 9.0f);
    EXPECT_FLOAT_EQ(path.Pos[1].x, 0.0f);
    EXPECT_FLOAT_EQ(path.Pos[0].x, 1.0f); // capped at 24 / 24
    EXPECT_FLOAT_EQ(path.Pos[0].w, 0.0f);
    EXPECT_FLOAT_EQ(path.Vel[0].y, 0.0f);
    EXPECT_EQ(path.Count, 2);
    const Vec4 head = FormationPath_GetPoint(path);
    EXPECT_FLOAT_EQ(head.x, 1.0f);
    FormationPath_Push(path, Vec4{1.5f, 5, 0, 1}, Vec4{});
    EXPECT_FLOAT_EQ(path.Pos[1].x, 0.9f * 1.0f + 0.1f * 0.0f);
    EXPECT_FLOAT_EQ(path.Pos[0].x, 1.5f); // within reach: exactly onto it

    // A look-back reads its entry carried forward by its velocity, clamped to the pushes made.
    path.LookBack = 2;
    EXPECT_FLOAT_EQ(FormationPath_GetPoint(path).x, path.Pos[2].x + path.Vel[2].x * (2.0f / 24.0f));
    path.LookBack = 50;
    path.Count = 3;
    EXPECT_FLOAT_EQ(FormationPath_GetPoint(path).x, path.Pos[2].x + path.Vel[2].x * (2.0f / 24.0f));

    // With the flight height the head's height is the match's.
    FormationPath_Reset(path, Vec4{3, 50, 4, 1}, Vec4{}, 24.0f, true, 0);
    EXPECT_FLOAT_EQ(path.Pos[0].y, CGameplay::Get().GetFlightHeight(Vec4{3, 50, 4, 1}));
}

// One lane flying a probe at a still focus.
class MotionFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MatchClock::Set(10);
        Load(db, {{"ATA", Motion("HALF", 7, -1, kTwoKeys)}});
        FormationRecord_Construct(lane);
        FormationRecord_SetBlockB(lane, Vec4{6, 4, 6, 0}, Vec4{18, 12, 12, 0});
        FormationPath_Reset(lane.Path, Vec4{}, Vec4{}, 20.0f, false, 0);
        lane.Player = &player.actor;
        lane.Speed = 30.0f;
        lane.Active = 1;
    }
    void TearDown() override { MatchClock::Set(0); }

    FormationDB db;
    FormationRecord lane;
    Probe player;
};

TEST_F(MotionFixture, KeysEndOnTheirFractionsAndLieInTheBox)
{
    Formotion_Start(&db.Records[0], lane, 1.0f);
    EXPECT_EQ(lane.KeyEndFrame, 12);
    EXPECT_EQ(lane.KeyStartFrame, 0);
    EXPECT_EQ(lane.Frame, 1);
    // A forward key (C = 1) adds the whole forward growth, scaled by A, B and C.
    const Vec4 e = Row3(lane.EndPose.pose);
    EXPECT_FLOAT_EQ(e.x, -1.0f * 6.0f - 18.0f);
    EXPECT_FLOAT_EQ(e.z, 1.0f * 6.0f + 12.0f);
    FormotionKey flat{};
    flat.OffsetA = 1;
    flat.OffsetB = 2;
    const Vec4 o = Formotion_KeyOffset(lane, flat);
    EXPECT_FLOAT_EQ(o.x, 0.0f);
    EXPECT_FLOAT_EQ(o.y, 8.0f);
    EXPECT_FLOAT_EQ(o.z, 6.0f);
    // The second key ends at 25; a time scale of 2 makes L = 49.
    ASSERT_TRUE(Formotion_NextKey(lane));
    EXPECT_EQ(lane.KeyEndFrame, 25);
    lane.TimeScale = 2.0f;
    EXPECT_EQ(Formotion_KeyEndFrame(lane, *lane.Key), 49);
    EXPECT_FALSE(Formotion_NextKey(lane));
    EXPECT_EQ(lane.Key, nullptr);
}

TEST_F(MotionFixture, HeadingFallsBackFromArrivalToTheLineToPlusX)
{
    FormotionKey key{};
    key.ArrivalC = 1.0f; // (-6, 0, 0): long enough
    Vec4 h = Formotion_KeyHeading(lane, key, Vec4{0, 0, 5, 0});
    EXPECT_FLOAT_EQ(h.x, -1.0f);
    key.ArrivalC = 0.05f; // 0.09 squared: the line from start to target
    h = Formotion_KeyHeading(lane, key, Vec4{0, 0, 5, 0});
    EXPECT_FLOAT_EQ(h.z, 1.0f);
    h = Formotion_KeyHeading(lane, key, Vec4{0, 0, 0.3f, 0}); // that too short: +x
    EXPECT_FLOAT_EQ(h.x, 1.0f);
    key.KeyFlags = 1;
    key.HeadingA = 2.0f;
    h = Formotion_KeyHeading(lane, key, Vec4{});
    EXPECT_FLOAT_EQ(h.z, 2.0f); // a fixed heading as it stands
}

TEST_F(MotionFixture, StepsAtTopSpeedOntoTheCurveAndTurnsGradually)
{
    lane.Speed = 6.0f;
    Formotion_Start(&db.Records[0], lane, 1.0f);
    Formotion_Evaluate(lane);
    MoveCommand* move = player.Move();
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->start, 10);
    EXPECT_EQ(move->end, 11);
    EXPECT_EQ(move->targetMode[0], 1);
    const Vec4 to = Row3(move->target.matrix);
    EXPECT_NEAR(Dist(to, Vec4{}), 6.0f / 24.0f, 1e-5f); // a farther curve point: exactly a step
    EXPECT_NEAR(Vec3_Length(move->target.vector), 6.0f, 1e-4f);
    // The facing turned from +z part of the way toward the travel, yaw only.
    const float fx = move->target.matrix.m[2][0], fz = move->target.matrix.m[2][2];
    EXPECT_LT(fx, 0.0f);
    EXPECT_GT(fz, 0.0f);
    EXPECT_NEAR(move->target.matrix.m[2][1], 0.0f, 1e-6f);
    EXPECT_EQ(lane.Frame, 2);

    // A close target is reached exactly.
    player.Apply();
    lane.Speed = 1000.0f;
    lane.Frame = lane.KeyEndFrame;
    Formotion_Evaluate(lane);
    const Vec4 end = Row3(player.Move()->target.matrix);
    EXPECT_NEAR(end.x, -24.0f, 1e-3f);
    EXPECT_NEAR(end.z, 18.0f, 1e-3f);
    EXPECT_EQ(lane.KeyStartFrame, 12); // on to the second key
}

TEST_F(MotionFixture, KeptUpStartsFromTheTargetFellBehindFromItsPlace)
{
    Formotion_Start(&db.Records[0], lane, 1.0f);
    player.Place(Vec4{-24.0f + 0.5f, 0, 18.0f}); // within 30 / 24 of the target
    lane.Frame = 13;
    ASSERT_TRUE(Formotion_NextKey(lane));
    EXPECT_FLOAT_EQ(Row3(lane.StartPose.pose).x, -24.0f);
    EXPECT_EQ(lane.KeyStartFrame, 12);

    Formotion_Start(&db.Records[0], lane, 1.0f);
    player.Place(Vec4{-10.0f, 0, 18.0f});
    lane.Frame = 13;
    ASSERT_TRUE(Formotion_NextKey(lane));
    EXPECT_FLOAT_EQ(Row3(lane.StartPose.pose).x, -10.0f);
}

TEST_F(MotionFixture, VerticalTravelKeepsTheHorizontalFacing)
{
    Load(db, {{"ATA", Motion("UP", 7, -1, {{1.0f, {0, 10, 0}, {0, 0, 0}}})}});
    const float yaw = 0.7f;
    player.Place(Vec4{}, Vec4{}, yaw);
    Formotion_Start(&db.Records[0], lane, 1.0f);
    Formotion_Evaluate(lane);
    const MoveCommand* move = player.Move();
    ASSERT_NE(move, nullptr);
    EXPECT_GT(Row3(move->target.matrix).y, 0.1f);
    EXPECT_NEAR(move->target.matrix.m[2][0], std::sin(yaw), 1e-5f);
    EXPECT_NEAR(move->target.matrix.m[2][2], std::cos(yaw), 1e-5f);
}

TEST_F(MotionFixture, AKeyOfNoLengthIsPlayedAtItsEnd)
{
    Formotion_Start(&db.Records[0], lane, 0.0f); // L = 1: both keys end at frame 0 or 1
    EXPECT_EQ(lane.KeyEndFrame, 0);
    lane.Speed = 1000.0f;
    Formotion_Evaluate(lane);
    const Vec4 to = Row3(player.Move()->target.matrix);
    EXPECT_TRUE(std::isfinite(to.x) && std::isfinite(to.z));
    EXPECT_NEAR(to.x, -24.0f, 1e-3f); // t = 1: onto the key's target
    EXPECT_EQ(lane.KeyEndFrame, 1);
}

TEST_F(MotionFixture, ABusyRecordMovesNothingButAdvances)
{
    Formotion_Start(&db.Records[0], lane, 1.0f);
    player.record.rewound = 0;
    Formotion_Evaluate(lane);
    EXPECT_EQ(player.Move(), nullptr);
    EXPECT_EQ(lane.Frame, 2);
    // Running out of keys finishes the lane; a step then reports it and does nothing.
    lane.Frame = 30;
    Formotion_NextKey(lane);
    lane.Frame = 30;
    Formotion_Evaluate(lane);
    EXPECT_TRUE(lane.Finished);
    EXPECT_TRUE(Formotion_Step(lane));
    EXPECT_EQ(lane.Frame, 31);
}

} // namespace
