#pragma once

// The game's render system and update-to-render bridge on the null device, as the render
// benchmarks bring them up: the heaps, the router and the command tree, a windowed device of the
// size asked for, the event types the scheduler, the match and the cameras register, then
// GameRender and RenderBridge through Init and Start. The destructor takes them down.

#include "CLI/CLIRegistry.h"
#include "Common/CameraView.h"
#include "EventSystem/GameEvents.h"
#include "EventSystem/Router.h"
#include "GameRender/Common/GameRender.h"
#include "GameRender/Common/RenderBridge.h"
#include "GameUpdate/AnimObjControl/AnimPoseEvent.h"
#include "Gameplay/Match/MatchEventTypes.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/HeapManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <cstdint>

namespace kvtbench
{

class RenderSystemSession
{
public:
    // False when the heaps, the window or the device cannot be made.
    bool Start(int width, int height)
    {
        if (!HeapManager::Get().Init())
            return false;
        m_heaps = true;
        Router::SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        PCDisplay::ResetSettings();
        PCScreen::Reset();
        ScreenSettings& s = PCDisplay::Screen();
        s.fullScreen = 0;
        s.width = width;
        s.height = height;
        m_gfx.setLogging(false);
        PCPlatform::SetHost(&m_window, &m_gfx);
        if (!PCPlatform::CreateMainWindow(PCPlatform::Get()) || PCScreen::CreateDevice() != host::kGfxOk)
            return false;
        Router::RegisterEventType<GameTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<RenderTickEvent, LatchedEventChannel8>();
        Router::RegisterEventType<GameTimeEvent>();
        Router::RegisterEventType<FadeEvent>();
        Router::RegisterEventType<PauseEvent>();
        Router::RegisterEventType<CameraViewEvent>();
        Router::RegisterEventType<ViewConfigEvent>();
        Router::RegisterEventType<AnimPoseEvent>();
        RegisterMatchEventTypes();
        GameRender::Get().Init(0, nullptr);
        RenderBridge::Get().Init(0, nullptr);
        GameRender::Get().Start();
        RenderBridge::Get().Start();
        m_started = true;
        return true;
    }

    ~RenderSystemSession()
    {
        if (m_started)
        {
            RenderBridge::Get().Stop();
            GameRender::Get().Stop();
            RenderBridge::Get().Shutdown();
            GameRender::Get().Shutdown();
        }
        PCScreen::Release();
        PCPlatform::Reset();
        PCPlatform::SetHost(nullptr, nullptr);
        Router::Shutdown();
        CLIRegistry::Get().Reset();
        if (m_heaps)
            HeapManager::Get().Shutdown();
    }

    // Bytes ever allocated from every heap: unchanged over a stretch means no allocation in it.
    static std::uint64_t HeapBytesAllocated()
    {
        std::uint64_t total = 0;
        for (int id = 0; id < HEAP_COUNT; ++id)
            if (CHeap* h = HeapManager::GetHeap(id))
                total += h->GetStats().totalAlloc;
        return total;
    }

    static void Tick(std::uint64_t ms)
    {
        GameTickEvent e;
        e.current = ms;
        Router::Raise(e);
    }
    static void RenderTick(std::uint64_t ms)
    {
        RenderTickEvent e;
        e.current = ms;
        Router::Raise(e);
    }

private:
    static host::NullGfxProfile Profile()
    {
        host::NullGfxProfile p;
        host::NullGfxAdapter a;
        a.modes = {{640, 480, 60, host::kFormatX8R8G8B8}};
        a.caps.devCaps = host::kDevCapsHwTransformAndLight;
        a.textureFormats = {host::kFormatA8R8G8B8};
        p.adapters.push_back(a);
        return p;
    }

    host::NullGfx m_gfx{Profile()};
    host::NullWindow m_window;
    bool m_heaps = false;
    bool m_started = false;
};

} // namespace kvtbench
