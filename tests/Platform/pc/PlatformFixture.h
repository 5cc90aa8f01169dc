// The platform on the null back ends: heaps and the command tree up, a null window and a null
// graphics back end from a profile, the scripted clock; everything back to its start state after.
#pragma once

#include "support/GameScriptedClock.h"
#include "support/GfxProfileBuilder.h"

#include "CLI/CLIRegistry.h"
#include "CLI/ConsoleOutput.h"
#include "Host/Null/NullGfx.h"
#include "Host/Null/NullWindow.h"
#include "Memory/HeapManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"
#include "Platform/pc/PCScreen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class PlatformTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeapManager::Get().Init());
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        PCDisplay::ResetSettings();
        PCScreen::Reset();
    }

    void TearDown() override
    {
        PCScreen::Release();
        PCPlatform::Reset();
        PCPlatform::SetHost(nullptr, nullptr);
        PCPlatform::SetServices(nullptr);
        PCDisplay::ResetSettings();
        CLIRegistry::Get().Reset();
        HeapManager::Get().Shutdown();
    }

    // Builds the back end from the profile and makes the window (as start-up does).
    void Host(const host::NullGfxProfile& profile)
    {
        gfx = std::make_unique<host::NullGfx>(profile);
        PCPlatform::SetHost(&window, gfx.get());
        PCPlatform::CreateMainWindow(PCPlatform::Get());
        PCDisplay::RegisterDisplayCommands(PCPlatform::Get());
    }

    static void Run(const char* line)
    {
        CLIRegistry::Get().ExecuteString(line, &SilentErrorSink::Instance());
    }

    ScreenSettings& Screen() { return PCDisplay::Screen(); }

    GameScriptedClock clock;
    host::NullWindow window;
    std::unique_ptr<host::NullGfx> gfx;
};

// Collects the console output while it lives.
class ConsoleText
{
public:
    ConsoleText() { m_old = ConsoleOutput::SetWriter(&ConsoleText::Write, this); }
    ~ConsoleText() { ConsoleOutput::SetWriter(m_old, nullptr); }
    std::string text;

private:
    static void Write(void* user, const char* t) { static_cast<ConsoleText*>(user)->text += t; }
    ConsoleWriter m_old;
};
