// The screen fade's level and quad, and the loading screen's images and announcements.
#include "GameRender/RenderFixture.h"

#include "Core/GameServices.h"
#include "GameRender/Common/FadeRender.h"
#include "GameRender/Common/LoadScreenRender.h"
#include "Host/Files.h"
#include "Memory/HeapManager.h"
#include "Platform/MaterialManager.h"
#include "Platform/pc/Scene.h"
#include "LowLevel/File.h"
#include "Platform/FileStream.h"
#include "datawriters/ShapeWriter.h"
#include "support/FilesTestDouble.h"

namespace
{

class RecordingBoot final : public BootScreenService
{
public:
    void SetSource(const void* image, std::uint32_t size, IMemory*) override
    {
        source = image;
        bytes = size;
    }
    void FadeIn() override { log.push_back("in " + std::to_string(bytes)); }
    void FadeOut() override { log.push_back("out"); }
    const void* source = nullptr;
    std::uint32_t bytes = 0;
    std::vector<std::string> log;
};

void Fade(std::uint32_t direction, float seconds, std::uint8_t restart)
{
    FadeEvent e;
    e.direction = direction;
    e.duration = seconds;
    e.restart = restart;
    Router::Raise(e);
}

// A probe in the HUD slot: the HUD pass on view 0 runs last in a frame, after the fade queued.
class FadeProbe final : public RenderComponent
{
public:
    void Render(RenderView* view, const std::uint64_t*) override
    {
        if (view->index != 0)
            return;
        play = Count(FadeRender::Get().PlayMaterial(), view->region);
        pause = Count(FadeRender::Get().PauseMaterial(), view->region);
    }
    static int Count(MaterialHandle m, int region)
    {
        int n = 0;
        const EngineMaterial* mat = EngineMaterialManager::Get(m);
        for (const DrawRecord* r = mat && region >= 0 ? mat->regionHeads[region] : nullptr; r; r = r->next)
            ++n;
        return n;
    }
    int play = -1, pause = -1;
};

class Store final : public DataStoreService
{
public:
    std::uint32_t Open(void*, std::uint32_t) override { return 0; }
    using DataStoreService::SetU32;
    void SetU32(std::uint32_t, std::uint32_t v) override { value = v; }
    std::uint32_t GetU32(std::uint32_t id, std::uint32_t) override
    {
        return id == FadeRender::kSuppressField ? value : 0;
    }
    bool HasField(std::uint32_t id) override { return id == FadeRender::kSuppressField; }
    void Close() override {}
    std::uint32_t value = 0;
};

} // namespace

TEST_F(RenderTest, FadeLevelsOverTime)
{
    // Frames every 20 ms from `from` up to and including `to`.
    const auto Frames = [](std::uint64_t from, std::uint64_t to)
    {
        for (std::uint64_t ms = from; ms <= to; ms += 20)
            Frame(ms);
    };
    StartRender();
    const FadeRender& fade = FadeRender::Get();
    Fade(0, 0.001f, 0); // immediate fade from black
    Frames(20, 100);
    EXPECT_EQ(fade.Level(), 1.0f);
    Fade(1, 2.0f, 0);
    Frames(120, 1100);
    EXPECT_NEAR(fade.Level(), 0.5f, 0.011f);
    Frames(1120, 2200);
    EXPECT_EQ(fade.Level(), 0.0f);
    EXPECT_EQ(fade.Rate(), 0.0f);
    // Two updates at one time do not freeze the next fade.
    Frame(2200);
    Frame(2200);
    // (The tiny step after them regrows by 1.1 a frame, so the fade starts slowly.)
    Fade(0, 1.0f, 1);
    EXPECT_EQ(fade.Level(), 0.0f);
    Frames(2220, 4400);
    EXPECT_EQ(fade.Level(), 1.0f);
    // A frame five times longer than the last moves the fade by only 1.1 of the last step.
    Fade(1, 10.0f, 0);
    Frame(4420);
    const float before = fade.Level();
    Frame(4620);
    EXPECT_NEAR(before - fade.Level(), 0.020f * 1.1f / 10.0f, 1e-5f);
}

TEST_F(RenderTest, FadeQuadLayerPauseAndSuppression)
{
    FadeProbe probe;
    GameRender::Get().SetComponent(RC_HUD, &probe);
    Store store;
    GameRender::Get().SetDataStore(&store);
    StartRender();
    CameraView v = View();
    RaiseView(v);
    Frame(20); // level 0: drawn on layer 88
    EXPECT_EQ(probe.play, 1);
    EXPECT_EQ(probe.pause, 0);
    EXPECT_EQ(EngineMaterialManager::Get(FadeRender::Get().PlayMaterial())->layer, 88);
    EXPECT_EQ(EngineMaterialManager::Get(FadeRender::Get().PauseMaterial())->layer, 56);
    Router::Raise(PauseEvent{1});
    Frame(40);
    EXPECT_EQ(probe.play, 0);
    EXPECT_EQ(probe.pause, 1);
    store.value = 1;
    Frame(60);
    EXPECT_EQ(probe.play + probe.pause, 0);
    store.value = 0;
    Router::Raise(PauseEvent{0});
    Fade(0, 0.001f, 0);
    Frame(80);
    Frame(100);
    EXPECT_EQ(probe.play + probe.pause, 0); // clear: nothing drawn
    StopRender();                           // before the probe goes
}

TEST_F(RenderTest, LoadingScreenHoldsOneImageAndFallsBack)
{
    FilesTempFolder folder;
    ShapeModel model;
    model.magic = "SHPS";
    for (const char* name : {"a.fsh", "b.fsh"})
    {
        folder.Write(name, ShapeWriter::Serialise(model));
        model.entries.emplace_back(); // b is longer than a
    }
    folder.Write("empty.fsh", std::vector<std::uint8_t>{});
    host::FilesSetDataRoot(folder.Path());
    FileStream_SetDataRoot(folder.Path().c_str());
    ASSERT_TRUE(FILESYS_init(64, 0, 64));
    RecordingBoot boot;
    LoadScreenRender::Get().SetBootScreen(&boot);
    StartRender();
    LoadScreenRender& ls = LoadScreenRender::Get();
    IMemory* render = HeapManager::GetHeap(HEAP_RENDER);
    const std::uint32_t used = static_cast<CHeap*>(render)->GetStats().used;
    const auto show = [](const char* name) { Router::Raise(LoadScreenEvent{1, name}); };
    show("a.fsh");
    const std::uint32_t sizeA = ls.ImageSize();
    EXPECT_TRUE(ls.Active());
    EXPECT_TRUE(GameRender::Get().LoadingScreenActive());
    show("b.fsh");
    EXPECT_GT(ls.ImageSize(), sizeA);
    const void* held = ls.Image();
    show("nosuch.fsh"); // keeps b
    show("empty.fsh");  // an empty file is one that does not open
    EXPECT_EQ(ls.Image(), held);
    EXPECT_EQ(boot.source, held);
    Router::Raise(LoadScreenEvent{0, nullptr});
    EXPECT_EQ(static_cast<CHeap*>(render)->GetStats().used, used);
    EXPECT_FALSE(GameRender::Get().LoadingScreenActive());
    EXPECT_EQ(boot.log.back(), "out");
    // The built-in show is never faded out, and a second hide only announces the end again.
    boot.log.clear();
    show("");
    show("nosuch.fsh");
    Router::Raise(LoadScreenEvent{0, nullptr});
    Router::Raise(LoadScreenEvent{0, nullptr});
    EXPECT_EQ(boot.log.size(), 2u);
    EXPECT_EQ(boot.log[0].rfind("in ", 0), 0u);
    EXPECT_EQ(boot.log[1], boot.log[0]);
    EXPECT_EQ(static_cast<CHeap*>(render)->GetStats().used, used);
    StopRender();
    FILESYS_shutdown();
    host::FilesSetDataRoot(host::FilesCurrentDirectory());
}

TEST_F(RenderTest, TheStartUpLoadingScreenStopsTheRenderSystem)
{
    // As the application does: systems initialised, the loading screen shown, then Start.
    Host(GfxProfileBuilder::Standard());
    ASSERT_EQ(PCScreen::CreateDevice(), host::kGfxOk);
    Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<RenderTickEvent, LatchedEventChannel8>();
    Router::RegisterEventType<CameraViewEvent>();
    Router::RegisterEventType<ViewConfigEvent>();
    GameRender::Get().Init(0, nullptr);
    RenderBridge::Get().Init(0, nullptr);
    Router::Raise(LoadScreenEvent{1, ""});
    GameRender::Get().Start();
    RenderBridge::Get().Start();
    m_started = true;
    CameraView v = View();
    Tick(100);
    RaiseView(v);
    Frame(100);
    EXPECT_FALSE(GameRender::Get().Drew());
    Router::Raise(LoadScreenEvent{0, nullptr});
    Frame(120);
    EXPECT_TRUE(GameRender::Get().Drew());
}

TEST_F(RenderTest, AFadeAskedForBeforeTheFirstUpdateRunsItsWholeLength)
{
    // As at the first activation of a run: the loading screen kept every update from running.
    StartRender();
    Fade(0, 1.0f, 1);
    Frame(5000);
    EXPECT_EQ(FadeRender::Get().Level(), 0.0f);
    Frame(5042);
    EXPECT_NEAR(FadeRender::Get().Level(), 0.042f, 1e-6f);
}
