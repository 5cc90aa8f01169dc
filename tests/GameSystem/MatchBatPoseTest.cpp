// The match on the default data set with its bodies bound. Each beater's body publishes its pose
// (the manager publishes a pose only for an animating body with bounds, which the riders' flyer
// control gives later, so the test asks the beater's control itself) to a recording view that
// forwards every question to the match's own view but answers the beaters' bats (the team links
// that find a bat come with team play): the pose brings the bat's record, posed at the contact
// matrix the match gave for that beater, and only beaters are asked for a bat.
#include "Actors/Actor.h"
#include "Common/Matrix44.h"
#include "Common/Random.h"
#include "DataSet.h"
#include "EventSystem/GameClock.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/MatchEvents.h"
#include "EventSystem/Router.h"
#include "GameSystem/GameUpdate.h"
#include "Common/AABox.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "Gameplay/Match/Gameplay.h"
#include "Gameplay/Match/MatchAnimView.h"
#include "MatchTool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

class RecordingView final : public AnimMatchView
{
public:
    bool HasMode() const override { return match.HasMode(); }
    bool SeekerPhase() const override { return match.SeekerPhase(); }
    bool HasTeam(std::int32_t t) const override { return match.HasTeam(t); }
    bool SeekerWatch(std::int32_t t) const override { return match.SeekerWatch(t); }
    bool Keeper(std::int32_t t, Vec4& p) const override { return match.Keeper(t, p); }
    bool Chaser(std::int32_t t, std::int32_t i, Vec4& p) const override { return match.Chaser(t, i, p); }
    bool HasLinkedTeam(std::int32_t t) const override { return match.HasLinkedTeam(t); }
    bool LinkedSeeker(std::int32_t t, Vec4& p) const override { return match.LinkedSeeker(t, p); }
    bool ScoringBall(Vec4& p) const override { return match.ScoringBall(p); }
    bool SmallBall(Vec4& p) const override { return match.SmallBall(p); }
    std::int32_t ChaserCount() const override { return match.ChaserCount(); }
    bool IsBeater(std::uint32_t id) const override { return match.IsBeater(id); }
    bool ContactMatrixNoPose(std::uint32_t id, Matrix44& out) const override
    {
        const bool ok = match.ContactMatrixNoPose(id, out);
        if (ok)
            contacts[id] = out;
        return ok;
    }
    bool BatActorId(std::uint32_t id, std::uint32_t& bat) const override
    {
        asked.push_back(id);
        const auto b = bats.find(id);
        if (b == bats.end())
            return false;
        bat = b->second;
        return true;
    }

    const MatchAnimView& match = MatchAnimView::Get();
    std::map<std::uint32_t, std::uint32_t> bats; // beater's description index -> its bat's
    mutable std::map<std::uint32_t, Matrix44> contacts;
    mutable std::vector<std::uint32_t> asked;
};

struct Poses
{
    void OnPose(AnimPoseEvent* e) { records.push_back(e->record); }
    std::vector<AnimPoseRecord> records;
};

void Tick(GameClock& clock)
{
    clock.previous = clock.current;
    clock.current += 42;
    clock.step = 42;
    clock.stepSeconds = 0.042f;
    ++clock.count;
    GameTickEvent tick;
    static_cast<GameClock&>(tick) = clock;
    Router::Raise(tick);
    GameUpdate::Get().Update();
    GameUpdate::Get().Update();
}

TEST(MatchBatPose, EachBeatersPoseBringsItsBatAtTheBeatersContactMatrix)
{
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("kvt-batpose-" + std::to_string(std::random_device{}()));
    DataSetOptions options;
    options.movies = false;
    std::string error;
    ASSERT_EQ(DataSetWrite((dir / "kd").string(), options, error), kDataSetOk) << error;
    int sysError = 0;
    ASSERT_TRUE(MatchToolStartUp((dir / "kd").string(), &sysError)) << sysError;
    Random_Seed(1);
    MatchStartEvent start;
    start.mode = 0;
    Router::Raise(start);
    CGameplay& g = CGameplay::Get();
    ASSERT_EQ(g.EntityCount, 24);

    // Beaters are slots 8, 10, 18 and 20, each followed by its bat.
    RecordingView view;
    for (int beater : {8, 10, 18, 20})
        view.bats[static_cast<std::uint32_t>(g.Actors[beater]->descIndex)] =
            static_cast<std::uint32_t>(g.Actors[beater + 1]->descIndex);
    Poses poses;
    Router::Subscribe<AnimPoseEvent>(&poses, &Poses::OnPose);
    GameClock clock;
    AABox box;
    AABox_Reset(box);
    std::map<std::uint32_t, int> batRecords;
    for (int i = 0; i < 3; ++i)
    {
        Tick(clock);
        for (int slot = 0; slot < g.EntityCount; ++slot)
        {
            AnimationModel* model = g.Actors[slot]->GetAnimModel();
            if (!model || !model->IsBound() || !model->control)
                continue;
            const auto id = static_cast<std::uint32_t>(g.Actors[slot]->descIndex);
            poses.records.clear();
            view.contacts.clear();
            model->control->PublishPose(id, box, 0, true, &view);
            const auto bat = view.bats.find(id);
            if (bat == view.bats.end())
            {
                EXPECT_EQ(poses.records.size(), 1u) << "not a beater: slot " << slot;
                continue;
            }
            ASSERT_EQ(poses.records.size(), 2u) << "beater slot " << slot;
            ASSERT_EQ(view.contacts.count(id), 1u);
            const AnimPoseRecord& r = poses.records[1];
            const Matrix44& c = view.contacts[id];
            EXPECT_EQ(r.actorId, bat->second);
            EXPECT_EQ(r.nodeCount, 1u);
            EXPECT_EQ(r.nodes[0].position.x, c.m[3][0]);
            EXPECT_EQ(r.nodes[0].position.y, c.m[3][1]);
            EXPECT_EQ(r.nodes[0].position.z, c.m[3][2]);
            const Quat q = Matrix44_ToQuat(c);
            EXPECT_EQ(r.nodes[0].rotation.w, q.w);
            EXPECT_EQ(r.nodes[0].rotation.y, q.y);
            ++batRecords[bat->second];
        }
    }
    // Every beater's bat once a tick; only beaters are asked for a bat.
    EXPECT_EQ(batRecords.size(), 4u);
    for (const auto& [bat, n] : batRecords)
        EXPECT_EQ(n, 3) << bat;
    for (std::uint32_t id : view.asked)
        EXPECT_EQ(view.bats.count(id), 1u) << id;

    Router::Unsubscribe<AnimPoseEvent>(&poses, &Poses::OnPose);
    Router::Raise(MatchEndEvent{});
    MatchToolShutDown();
    std::error_code ec;
    fs::remove_all(dir, ec);
}

} // namespace
