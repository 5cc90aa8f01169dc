// The game render system in the running game on the default data set: nothing is drawn while the
// start-up loading screen is up; once the flow's first node is active the view fades in from
// black (the fade's quad in layer 88) and the fade's quad is gone once it is through; everything
// is given back at the end.
#include "GameSystem/GameRunFixture.h"

#include "GameRender/Common/FadeRender.h"
#include "GameRender/Common/GameRender.h"
#include "Platform/MaterialManager.h"
#include "Platform/pc/Scene.h"
#include "Resource/ResourceManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

int Records(MaterialHandle m, int region)
{
    int n = 0;
    const EngineMaterial* mat = m >= 0 ? EngineMaterialManager::Get(m) : nullptr;
    for (const DrawRecord* r = mat && region >= 0 ? mat->regionHeads[region] : nullptr; r; r = r->next)
        ++n;
    return n;
}

// In the HUD slot: the HUD pass on view 0 ends each frame, after the fade queued its quad.
class FrameProbe final : public RenderComponent
{
public:
    struct Seen
    {
        int fade = 0;
        int fadeLayer = -1;
        float level = 0.0f;
    };
    void Render(RenderView* view, const std::uint64_t*) override
    {
        if (view->index != 0)
            return;
        Seen s;
        const MaterialHandle fade = FadeRender::Get().PlayMaterial();
        s.fade = Records(fade, view->region);
        if (const EngineMaterial* m = fade >= 0 ? EngineMaterialManager::Get(fade) : nullptr)
            s.fadeLayer = m->layer;
        s.level = FadeRender::Get().Level();
        frames.push_back(s);
    }
    std::vector<Seen> frames;
};

} // namespace

TEST(RenderRun, TheViewFadesInOnceTheLoadingScreenIsDown)
{
    GameRun run;
    FrameProbe probe;
    GameRender::Get().SetComponent(RC_HUD, &probe);
    bool drewWhileLoading = false;
    // The loading screen goes down once the start-up loads are through, which takes as many frames
    // as the machine needs; the run ends a few frames after the fade is through (or at a cap far
    // beyond it, which the checks below then fail).
    int doneFrames = 0;
    run.scriptedQuit = true;
    run.onFrame = [&](int frame)
    {
        run.clock.AdvanceMs(42);
        drewWhileLoading =
            drewWhileLoading || (GameRender::Get().LoadingScreenActive() && GameRender::Get().Drew());
        const bool through =
            !probe.frames.empty() && probe.frames.back().level == 1.0f && probe.frames.back().fade == 0;
        doneFrames = through ? doneFrames + 1 : 0;
        if (!run.quitPosted && (doneFrames >= 3 || frame >= 5000) && ResourceManager::IsIdle())
        {
            run.window.postMessage({host::WindowMessage::Destroy, 0});
            run.quitPosted = true;
        }
    };
    testing::internal::CaptureStdout();
    const int status = run.Run({}, 120);
    const std::string out = testing::internal::GetCapturedStdout();
    GameRender::Get().SetComponent(RC_HUD, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(drewWhileLoading);
    ASSERT_FALSE(probe.frames.empty()) << "no frame was drawn\n" << out;
    // The first drawn frame: the fade at black.
    EXPECT_EQ(probe.frames.front().fade, 1);
    EXPECT_EQ(probe.frames.front().fadeLayer, 88);
    EXPECT_LT(probe.frames.front().level, 0.1f);
    const FrameProbe::Seen& last = probe.frames.back();
    EXPECT_EQ(last.level, 1.0f);
    EXPECT_EQ(last.fade, 0);
    EXPECT_TRUE(run.leaks.empty()) << run.leaks.front();
}
