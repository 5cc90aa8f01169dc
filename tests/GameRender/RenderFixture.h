// The render system and the bridge on the null device: heaps, router and command tree up, a
// windowed device of a profile's size, the event types the other systems would register, then
// GameRender and RenderBridge through Init and Start; all taken down after.
#pragma once

#include "Platform/pc/PlatformFixture.h"

#include "Common/CameraView.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/RenderStateEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/LoadScreenRender.h"
#include "GameRender/Common/RenderBridge.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Platform/pc/RenderRegion.h"

#include <string>
#include <vector>

// Logs every call as "id op view time" into one shared list.
class RecordingComponent final : public RenderComponent
{
public:
    // The log is borrowed from the fixture and shared by the recorders, which is what makes the
    // order of calls between components visible.
    RecordingComponent(int id, std::vector<std::string>* log) : m_id(id), m_log(log) {}
    void Init(IMemory* heap) override
    {
        m_heap = heap;
        Log("init");
    }
    void Shutdown() override { Log("shutdown"); }
    void Subscribe() override { Log("subscribe"); }
    void Unsubscribe() override { Log("unsubscribe"); }
    // Updates pass -1 because they belong to no view, so their line has a time but no view part.
    void Update(RenderViewSet*, const std::uint64_t* t) override { Log("update", -1, *t); }
    void Render(RenderView* view, const std::uint64_t* t) override
    {
        Log("render", static_cast<int>(view->index), *t);
    }

private:
    void Log(const char* op, int view = -1, std::uint64_t t = 0)
    {
        // A render of view 0 at 1000 ends in "render v0 t1000", while the calls without a time,
        // such as init, end with the bare word.
        std::string line = std::string(RenderComponentName(m_id)) + " " + op;
        if (view >= 0)
            line += " v" + std::to_string(view);
        if (std::string(op) == "update" || std::string(op) == "render")
            line += " t" + std::to_string(t);
        m_log->push_back(line);
    }
    int m_id;
    std::vector<std::string>* m_log;
};

class RenderTest : public PlatformTest
{
protected:
    void SetUp() override
    {
        // The heaps come up in the base class, so the router can be given its allocator only after
        // this call.
        PlatformTest::SetUp();
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
    }
    void TearDown() override
    {
        // The systems stop while their components are still in place. The slots are emptied next,
        // before the recorders that fill them are destroyed with the fixture.
        if (m_started)
            StopRender();
        for (int id = 0; id < kRenderComponents; ++id)
            GameRender::Get().SetComponent(id, nullptr);
        GameRender::Get().SetDataStore(nullptr);
        LoadScreenRender::Get().SetBootScreen(nullptr);
        Router::Shutdown();
        PlatformTest::TearDown();
    }

    // The device, the other systems' event types, and both systems started.
    void StartRender(int width = 640, int height = 480)
    {
        // The profile and the size must be set before CreateDevice reads them. If it fails, the
        // assertion leaves early with m_started false, and TearDown does not stop systems that
        // never started.
        Host(GfxProfileBuilder::Standard());
        Screen().width = width;
        Screen().height = height;
        ASSERT_EQ(PCScreen::CreateDevice(), host::kGfxOk);
        // The event types are registered before Init and Start, so their channels exist by the
        // time the two systems are running. The two tick events get latched channels, the others
        // the default kind.
        Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<RenderTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<GameTimeEvent>();
        Router::RegisterEventType<FadeEvent>();
        Router::RegisterEventType<PauseEvent>();
        Router::RegisterEventType<CameraViewEvent>();
        Router::RegisterEventType<ViewConfigEvent>();
        Router::RegisterEventType<LoadScreenActiveEvent>();
        Router::RegisterEventType<AnimPoseEvent>();
        RegisterMatchEventTypes();
        GameRender::Get().Init(0, nullptr);
        RenderBridge::Get().Init(0, nullptr);
        GameRender::Get().Start();
        RenderBridge::Get().Start();
        m_started = true;
    }
    void StopRender()
    {
        // The bridge leads in both steps, and both systems have stopped before either one shuts
        // down.
        RenderBridge::Get().Stop();
        GameRender::Get().Stop();
        RenderBridge::Get().Shutdown();
        GameRender::Get().Shutdown();
        m_started = false;
    }

    // Every slot but 5 and 6 a recording component.
    void RecordAll()
    {
        for (int id = 0; id < kRenderComponents; ++id)
        {
            // The fixture owns the recorders and GameRender gets a raw pointer, which TearDown
            // sets back to null.
            m_recorders.emplace_back(std::make_unique<RecordingComponent>(id, &log));
            GameRender::Get().SetComponent(id, m_recorders.back().get());
        }
    }

    // This only moves the game clock. Data raised afterwards carries this time, so tests call it
    // before raising a snapshot.
    static void Tick(std::uint64_t ms)
    {
        GameTickEvent e;
        e.current = ms;
        Router::Raise(e);
    }
    // A render step at ms: the render tick, the bridge, then the render system.
    static void Frame(std::uint64_t ms)
    {
        // The order matters: the tick sets the time the bridge blends to, and the render system
        // then draws from the outputs the bridge has just written.
        RenderTickEvent e;
        e.current = ms;
        Router::Raise(e);
        RenderBridge::Get().Update();
        GameRender::Get().Update();
    }
    static CameraView View(float x = 0.0f, std::uint32_t player = 0)
    {
        CameraView v;
        // The camera stands at z = -20 and looks along +z, so a subject at z = 10 is in front of
        // it and one at z = -50 behind.
        v.position = Vec4{x, 10.0f, -20.0f, 0.0f};
        v.look = Vec4{0.0f, 0.0f, 1.0f, 0.0f};
        v.up = Vec4{0.0f, 1.0f, 0.0f, 0.0f};
        v.playerIndex = player;
        return v;
    }
    // The event carries a pointer to the view, so the view must live until Raise returns; the
    // non-const reference keeps temporaries out.
    static void RaiseView(CameraView& v) { Router::Raise(CameraViewEvent{&v}); }

    std::vector<std::string> log;
    // Each recorder has its own allocation, so the pointers given to GameRender stay valid when
    // this vector grows.
    std::vector<std::unique_ptr<RecordingComponent>> m_recorders;
    bool m_started = false;
};
