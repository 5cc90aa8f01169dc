// A started normal match for the team actions: riders placed where a case needs them, their
// queues read back, shell bodies that stand bound without files for the paths that need a loaded
// model, and the committed positions after the world update has carried the plans out.
#pragma once

#include "Actors/ActorKinds.h"
#include "Actors/ControllerKinds.h"
#include "Common/Random.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "Gameplay/Match/NormalMatch.h"
#include "Gameplay/Team/ActionQueue.h"
#include "Gameplay/Team/EntityRecord.h"
#include "support/MatchFixture.h"

#include <cmath>
#include <memory>
#include <vector>

class TeamActionFixture : public MatchFixture
{
protected:
    void SetUp() override
    {
        MatchFixture::SetUp();
        Random_Seed(1);
        Start(0);
        ASSERT_EQ(g.EntityCount, 24);
    }
    void TearDown() override
    {
        for (int slot = 0; slot < kEntitySlots; ++slot)
            if (bodies[slot])
                static_cast<CFlyerActor*>(g.Actors[slot])->model = nullptr;
        MatchFixture::TearDown();
    }

    CNormalMatch& Mode() { return CNormalMatch::Get(); }
    CPlayerController* Chaser(int team, int i) { return Mode().Teams[team].chasers[i]; }

    // Places the rider facing the horizontal direction with a velocity, its queues emptied.
    static void Put(CActorController* c, const Vec4& p, const Vec4& facing = Vec4{1, 0, 0, 0},
                    const Vec4& velocity = Vec4{})
    {
        Transform t;
        Transform_ResetWithTranslation(t, p.x, p.y, p.z, 1.0f);
        Transform_SetHeading(t, facing);
        t.vector = velocity;
        c->actor->SetTransform(t);
        c->SyncTransformFromActor();
        CEntityRecord::ClearQueues(c->actor->record);
    }
    // A body that counts as loaded: the flyer control works on it without any files.
    MatchFlyerModel& Body(CActorController* c)
    {
        auto& m = bodies[c->slotIndex];
        if (!m)
        {
            m = std::make_unique<MatchFlyerModel>("med_common.skl", "", "animation", "animation", false);
            m->flags |= AnimationModel::kBound;
            static_cast<CFlyerActor*>(c->actor)->model = m.get();
        }
        return *m;
    }

    static std::vector<const CActionCommand*> Queue(const CActorController* c, std::int32_t q)
    {
        std::vector<const CActionCommand*> out;
        for (const CActionCommand* k = c->actor->record->head[q]; k; k = k->next)
            out.push_back(k);
        return out;
    }
    static std::vector<const MoveCommand*> Moves(const CActorController* c)
    {
        std::vector<const MoveCommand*> out;
        for (const CActionCommand* k : Queue(c, kQueueMotion))
            if (k->GetType() == 1)
                out.push_back(static_cast<const MoveCommand*>(k));
        return out;
    }
    static const AnimCommand* Anim(const CActorController* c)
    {
        const auto q = Queue(c, kQueueAnimation);
        return q.size() == 1 ? static_cast<const AnimCommand*>(q[0]) : nullptr;
    }
    static Vec4 TargetOf(const MoveCommand* m)
    {
        const Matrix44& t = m->target.matrix;
        return Vec4{t.m[3][0], t.m[3][1], t.m[3][2], 1.0f};
    }
    static Vec4 At(const CActorController* c)
    {
        const Matrix44& m = c->actor->current.matrix;
        return Vec4{m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
    }
    static bool Finite(const Transform& t)
    {
        for (const float* row : {&t.vector.x, t.matrix.m[0], t.matrix.m[1], t.matrix.m[2], t.matrix.m[3]})
            for (int k = 0; k < 4; ++k)
                if (!std::isfinite(row[k]))
                    return false;
        return true;
    }
    // The pitch's height of play at the point.
    float FlightHeight(const Vec4& p) const
    {
        return g.GetHeightMapHeight(p) + g_pMatchMode->SampleHeightGraph(p);
    }

    std::unique_ptr<MatchFlyerModel> bodies[kEntitySlots];
};

#define EXPECT_VEC3(v, X, Y, Z)                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        const Vec4 v_ = (v);                                                                                 \
        EXPECT_NEAR(v_.x, X, 1e-3f);                                                                         \
        EXPECT_NEAR(v_.y, Y, 1e-3f);                                                                         \
        EXPECT_NEAR(v_.z, Z, 1e-3f);                                                                         \
    } while (0)
