#include "DebugSystem/MessageBox.h"
#include "EventSystem/Router.h"
#include "GameSystem/Application.h"
#include "GameSystem/FrontEndPools.h"
#include "EventSystem/GameEvents.h"
#include "Core/GameServices.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/KernelSystem.h"
#include "Platform/pc/PCClock.h"
#include "Platform/PadManager.h"
#include "Platform/Timer.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <cstdio>

namespace
{

GameMain g_main;
// The "now" source: running total and last 32-bit sample.
std::uint64_t g_nowTotal = 0;
std::uint32_t g_nowSample = 0;

void Update(ISystem* system)
{
    if (system)
        system->Update();
}

void RenderStep(GameServices& s)
{
    Update(s.renderBridge);
    Update(s.gameRender);
    Update(s.forceFeedback);
    Update(s.gameAudio);
    if (s.runSyncTasks)
        s.runSyncTasks();
}

void RaiseClock(EventChannel* channel, const GameClock& clock)
{
    Router::Raise(channel, &clock);
}

} // namespace

GameMain& GameMain::Get()
{
    return g_main;
}

void GameMain::ResetNow()
{
    g_nowTotal = 0;
    g_nowSample = 0;
}

std::uint64_t GameMain::Now()
{
    const PCPlatform& p = PCPlatform::Get();
    const std::uint64_t cycles = PCClock::Get().Cycles() - p.timerBase;
    const std::uint64_t scaled = cycles * 1000u;
    const double ms = static_cast<double>(scaled) * p.secondsPerCycle;
    const std::uint32_t sample = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms) & 0xFFFFFFFFu);
    const std::int32_t delta = static_cast<std::int32_t>(sample - g_nowSample);
    g_nowTotal += static_cast<std::uint64_t>(static_cast<std::int64_t>(delta));
    g_nowSample = sample;
    return g_nowTotal;
}

void GameMain::OnQuit(QuitEvent*)
{
    quit = 1;
}

bool GameMain::Frame(GameMain& m)
{
    if (m.captureName[0])
        return CaptureFrame(m);
    GameServices& s = Services();
    KernelSystem::Get().Update();
    if (m.quit)
        return true;
    if (PCScreen::DeviceLost())
    {
        if (!PCScreen::BeginScene())
            return false;
        PCScreen::EndScene();
    }
    Update(s.resourceSystem);
    m.now = Now();

    GameUpdate& scheduler = GameUpdate::Get();
    GameClock& tick = m.clocks[CLOCK_TICK];
    GameClock& upd = m.clocks[CLOCK_UPDATE];
    GameClock& render = m.clocks[CLOCK_RENDER];
    std::uint32_t parity = scheduler.stepCounter & 1;
    int steps = 0;
    while (upd.current < m.now && steps < 3)
    {
        ++steps;
        parity = scheduler.stepCounter & 1;
        upd.previous = upd.current;
        upd.current += 21;
        upd.count += 1;
        if (parity == 0)
        {
            tick.previous = tick.current;
            tick.current += 42;
            tick.count += 1;
            RaiseClock(EventType<GameTickEvent>::channel, tick);
        }
        else if (s.input)
            s.input->Update();
        scheduler.Update();
        if (parity == 1)
            Update(s.imeSystem);
    }
    // Lost time is dropped: after a game tick that left the tick clock behind now, both clocks
    // jump to now. With no step the parity read before the loop decides, as it always has.
    if (parity == 0 && tick.current < m.now)
    {
        tick.current = m.now;
        upd.current = m.now;
    }

    const std::uint64_t candidate = render.current + render.step;
    if (candidate <= tick.current)
    {
        std::uint64_t t;
        if (candidate >= tick.previous && candidate >= m.now)
            t = candidate;
        else if (m.now >= tick.previous && m.now <= tick.current)
            t = m.now;
        else
            t = tick.current;
        render.current = t;
        render.count += 1;
        RaiseClock(EventType<RenderTickEvent>::channel, render);
        RenderStep(s);
    }
    Application::UnloadMatchLoadsets();
    Application::LoadMatchLoadsets();
    // What the console printed this frame reaches standard output now.
    std::fflush(stdout);
    return m.quit != 0;
}

bool GameMain::CaptureFrame(GameMain& m)
{
    GameServices& s = Services();
    KernelSystem::Get().Update();
    Update(s.resourceSystem);

    const double sum =
        static_cast<double>(m.now) * static_cast<double>(0.001f) + static_cast<double>(1.0f / 30.0f);
    const std::uint64_t whole = static_cast<std::uint64_t>(sum);
    const float fraction = static_cast<float>(sum) - static_cast<float>(whole);
    m.now = whole * 1000u + static_cast<std::uint64_t>(fraction * 1000.0f);

    GameClock& tick = m.clocks[CLOCK_TICK];
    tick.current = m.now;
    tick.count += 1;
    RaiseClock(EventType<GameTickEvent>::channel, tick);
    if (s.input)
        s.input->Update();
    GameUpdate::Get().Update();
    Update(s.imeSystem);
    GameClock& render = m.clocks[CLOCK_RENDER];
    render.current = m.now;
    render.count += 1;
    RaiseClock(EventType<RenderTickEvent>::channel, render);
    RenderStep(s);
    Application::UnloadMatchLoadsets();
    Application::LoadMatchLoadsets();

    // The name holds at most 258 characters; a count of any size still fits.
    char file[kCaptureName + 16];
    const int n = std::snprintf(file, sizeof file, "%.258s%03u.tga", m.captureName, m.captureCount);
    if (n <= 0 || n >= static_cast<int>(sizeof file))
        std::fprintf(stderr, "GameMain::CaptureFrame: capture name too long; frame not saved\n");
    else
        PCScreen::SaveScreenshot(file);
    ++m.captureCount;
    return m.quit != 0;
}

void GameMain::Shutdown(GameMain& m)
{
    GameServices& s = Services();
    if (s.strings)
        s.strings->Close();
    if (s.scripts)
        s.scripts->Close();
    if (s.dataStore)
        s.dataStore->Close();
    FrontEndPools::Free(POOL_STRINGMANAGER);
    FrontEndPools::Free(POOL_SCRIPTMANAGER);
    FrontEndPools::Free(POOL_DATASTORE);
    MessageBox::Get().Release();
    Application::StopSystems(m);
    Application::ShutdownSystems(m);
    GameJournal::Note("PadManager::Shutdown");
    PadManager::Get().Shutdown();
    // The platform started the Timer before the pad manager; its thread is joined here.
    GameJournal::Note("Timer::Shutdown");
    Timer::Shutdown();
    if (PCPlatform::LowLevelStarted())
    {
        GameJournal::Note("LowLevel shutdown");
        PCPlatform::ShutdownLowLevelLibrary();
    }
    GameJournal::Note("PCScreen::Release");
    PCScreen::Release();
}
