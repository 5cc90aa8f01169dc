// Shared by the rider-control tests: the data set's rider skeletons and sets (the writers'
// own), served from the models' loose folder, with match flyers of the manager stepping at an
// exact 62.5 ms and the flyer events recorded.
#pragma once

#include "ModelSupport.h"

#include "Common/Random.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimCtrlValues.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "GameUpdate/AnimObjControl/FlyerAnimRequest.h"
#include "GameUpdate/AnimObjControl/FlyerAnimTables.h"
#include "GameUpdate/AnimObjControl/FlyerEvents.h"
#include "GameUpdate/AnimObjControl/FlyerTuning.h"
#include "datawriters/RiderAnimSets.h"
#include "datawriters/RiderSkeletons.h"

#include <string>
#include <vector>

inline std::vector<RiderAnimName> RiderTableNames(std::int32_t table)
{
    std::vector<RiderAnimName> names;
    for (std::int32_t i = 0; const FlyerAnimRecord* r = FlyerAnimTables_BuiltInRow(table, i); ++i)
        names.push_back({r->name, r->contactKind != -1});
    return names;
}

class RiderTest : public ModelFilesTest
{
protected:
    static constexpr float kStep = 62.5f;

    void SetUp() override
    {
        ModelFilesTest::SetUp();
        AnimCtrlValues_Reset();
        FlyerTuning_Reset();
        FlyerAnimTables_Reset();
        Random_Seed(1);
        Router::SetAllocator(&events);
        Router::RegisterEventType<AnimPoseEvent>();
        Router::RegisterEventType<FlyerContactEvent>();
        Router::RegisterEventType<FlyerAnimEvent>();
        Router::Subscribe<FlyerContactEvent>(this, &RiderTest::OnContact);
        Router::Subscribe<FlyerAnimEvent>(this, &RiderTest::OnAnimEvent);
        manager.Init(&heap);
        manager.SetDefaultStep(kStep);
        folder.Write("anims/med_common.skl", SkeletonBytes(RiderSkeleton(RiderSize::Medium)));
        folder.Write("anims/sma_common.skl", SkeletonBytes(RiderSkeleton(RiderSize::Small)));
        // A rider skeleton under a name no table belongs to.
        folder.Write("anims/other.skl", SkeletonBytes(RiderSkeleton(RiderSize::Medium)));
        // The first six nodes of the rider (root to head).
        SkeletonDesc shorter = RiderSkeleton(RiderSize::Medium);
        shorter.nodes.resize(6);
        folder.Write("anims/short.skl", SkeletonBytes(shorter));
        folder.Write("anims/med_flyer.FAs", Pack(RiderAnimSet(RiderSize::Medium, RiderTableNames(0))));
        folder.Write("anims/sma_flyer.FAs", Pack(RiderAnimSet(RiderSize::Small, RiderTableNames(1))));
        Mount();
    }
    void TearDown() override
    {
        manager.Shutdown();
        Router::Shutdown();
        AnimCtrlValues_Reset();
        FlyerTuning_Reset();
        ModelFilesTest::TearDown();
    }
    void OnContact(FlyerContactEvent* e) { log.push_back("contact " + std::to_string(e->code)); }
    void OnAnimEvent(FlyerAnimEvent* e)
    {
        log.push_back("anim " + std::to_string(e->eventIndex) + " " + std::to_string(e->eventId));
    }

    // A match flyer made as the flyer actor makes one: style, contact kind, the beater's bit and
    // seeker handling.
    MatchFlyerModel* Rider(std::int32_t style = 0, bool held = false, const char* skeleton = nullptr,
                           const char* anims = nullptr)
    {
        const bool small = style == 1;
        auto* m = static_cast<MatchFlyerModel*>(manager.CreateModel(
            AnimationObjectControl::kMatchFlyer,
            skeleton ? skeleton : (small ? "sma_common.skl" : "med_common.skl"),
            anims ? anims : (small ? "sma_flyer.FAs" : "med_flyer.FAs"), nullptr, nullptr, false));
        EXPECT_NE(m, nullptr);
        SFlyerAnimControl& c = m->flyer;
        c.actor = reinterpret_cast<CActor*>(&actorStandIn);
        c.style = style;
        c.contactKind = style == 2 ? 2 : (style == 1 ? 1 : 0);
        c.seekerHandling = small ? 1 : 0;
        if (style == 2 || held)
            c.flags |= SFlyerAnimControl::kFlagHoldsBall;
        return m;
    }
    // One game tick: both passes (the control updates), then the pose pass.
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            manager.UpdatePhase1();
            manager.UpdatePhase2();
            manager.UpdatePoses();
        }
    }
    static std::int32_t Row(const SFlyerAnimControl& c, int slot) { return c.slots[slot].requests[0].row; }
    std::string TakeLog()
    {
        std::string s;
        for (const std::string& e : log)
            s += (s.empty() ? "" : "|") + e;
        log.clear();
        return s;
    }

    AnimationObjectControl& manager = AnimationObjectControl::Get();
    FilesTestMemory events;
    std::vector<std::string> log;
    int actorStandIn = 0;
};
