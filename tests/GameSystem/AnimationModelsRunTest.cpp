#include "GameSystem/GameRunFixture.h"

#include "EventSystem/Router.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "GameUpdate/AnimObjControl/AnimationModel.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/AnimObjControl/AnimationObjectControl.h"
#include "Resource/Loadset.h"
#include "Resource/ResourceManager.h"

#include <gtest/gtest.h>

namespace
{

// The game's own tasks bind the rider skeleton of the default data set, loose or packed: a prop
// binds at the next tick, one waiting for its render model only after the renderer's word, and
// unloading the folder takes readiness away but not the skeleton.
TEST(AnimationModelsRun, PropsBindTheRiderSkeletonInTheRunningGame)
{
    for (bool pack : {false, true})
    {
        SCOPED_TRACE(pack ? "packed" : "loose");
        GameRun run;
        DataSetOptions options;
        options.pack = pack;
        run.WriteData(options);
        AnimationObjectControl& manager = AnimationObjectControl::Get();
        AnimationModel* prop = nullptr;
        AnimationModel* waiting = nullptr;
        int stage = 0, at = 0;
        bool boundLater = false, waitedForDrawn = false, unloaded = false;
        float headY = 0.0f;
        std::uint32_t nodes = 0;
        std::int32_t headAfterUnload = -1;
        run.onFrame = [&](int frame)
        {
            run.clock.AdvanceMs(50); // a game tick or more per frame
            if (stage == 0)
            {
                LoadsetTable::Get().Load(LOADSET_ANIMATION);
                stage = 1;
            }
            else if (stage == 1 && ResourceManager::IsIdle())
            {
                prop = manager.CreateModel(AnimationObjectControl::kProp, "med_common.skl", nullptr, nullptr,
                                           nullptr, false);
                waiting = manager.CreateModel(AnimationObjectControl::kProp, "med_common.skl", nullptr,
                                              nullptr, nullptr, true);
                waiting->SetActorId(3);
                stage = 2;
                at = frame;
            }
            else if (stage == 2 && frame >= at + 4)
            {
                boundLater = prop->IsBound() && prop->IsReady();
                if (boundLater)
                {
                    nodes = prop->control->nodeCount;
                    Matrix44 m;
                    prop->GetNodeWorldMatrix(prop->FindNodeIndex("Head"), m);
                    headY = m.m[3][1];
                }
                waitedForDrawn = !waiting->IsBound();
                Router::Raise(ModelDrawnEvent{3, 1});
                stage = 3;
                at = frame;
            }
            else if (stage == 3 && frame >= at + 4)
            {
                waitedForDrawn = waitedForDrawn && waiting->IsBound();
                LoadsetTable::Get().Unload(LOADSET_ANIMATION);
                stage = 4;
                at = frame;
            }
            else if (stage == 4 && frame >= at + 4 && ResourceManager::IsIdle())
            {
                unloaded = !prop->IsReady() && !waiting->IsReady() && prop->IsBound();
                headAfterUnload = prop->FindNodeIndex("Head");
                stage = 5;
            }
            // Loads finish on the file threads, so the frame they finish at varies: the test
            // closes the window itself once it is through (or gives up).
            if ((stage == 5 || frame > 3000) && !run.quitPosted)
            {
                run.window.postMessage({host::WindowMessage::Destroy, 0});
                run.quitPosted = true;
            }
        };
        run.scriptedQuit = true;
        EXPECT_EQ(run.Run(), 0);
        EXPECT_EQ(stage, 5);
        EXPECT_TRUE(boundLater);
        EXPECT_EQ(nodes, 30u);
        EXPECT_NEAR(headY, 0.7f, 1e-6f);
        EXPECT_TRUE(waitedForDrawn);
        EXPECT_TRUE(unloaded);
        EXPECT_EQ(headAfterUnload, 5);
        EXPECT_EQ(manager.modelCount, 0); // the task's shutdown destroyed them
        EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
    }
}

} // namespace
