// The pad manager, the input maps and game input on the null input back end: heaps and the
// command tree up, platform services that keep dynamic strings, everything back to its start
// state after.
#pragma once

#include "support/InputProfileBuilder.h"

#include "CLI/CLIRegistry.h"
#include "CLI/Console.h"
#include "CLI/ConsoleOutput.h"
#include "Host/Null/NullInput.h"
#include "Memory/HeapManager.h"
#include "Platform/ForceFeedback.h"
#include "Platform/GameInput.h"
#include "Platform/InputMaps.h"
#include "Platform/PadManager.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCPlatform.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Platform services for tests: pause requests are ignored, and number lookups fail with the value
// set to 0.
class InputServices final : public PCPlatformServices
{
public:
    bool IsAutoResumeAllowed() override { return autoResume; }
    bool IsPaused() override { return false; }
    void SetPaused(bool) override {}
    bool GetU32(std::uint32_t, std::uint32_t& value) override
    {
        value = 0;
        return false;
    }
    // Keeps every registration in call order, duplicates included, so a test can see which hash
    // got which text.
    std::uint32_t RegisterDynamicString(std::uint32_t hash, const char16_t* text) override
    {
        strings.push_back({hash, text});
        return 0;
    }
    struct Entry
    {
        std::uint32_t hash;
        std::u16string text;
    };
    std::vector<Entry> strings;
    bool autoResume = false;
};

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // First, because the command registry takes its allocator from a heap made here.
        ASSERT_TRUE(HeapManager::Get().Init());
        CLIRegistry::Get().SetAllocator(HeapManager::GetHeap(HEAP_SYSTEM));
        PCDisplay::ResetSettings();
        PCDisplay::SetSaveFolder("");
        PCPlatform::SetServices(&services);
        // The singletons outlive each test, so their state is reset here as well as in TearDown,
        // and a test does not depend on the one before.
        InputMaps::ResetForTest();
        GameInput::Get().Reset();
        ForceFeedbackSystem::Get().ResetForTest();
        Console::SetOpen(false);
    }

    void TearDown() override
    {
        // The pad manager closes while the back end is still attached. The `input` member itself
        // is destroyed after TearDown, so the host pointer is cleared in time.
        PadManager::Get().Shutdown();
        PCPlatform::SetHost(nullptr, nullptr, nullptr);
        PCPlatform::SetServices(nullptr);
        PCDisplay::SetSaveFolder("");
        PCDisplay::ResetSettings();
        Console::SetOpen(false);
        InputMaps::ResetForTest();
        GameInput::Get().Reset();
        ForceFeedbackSystem::Get().ResetForTest();
        CLIRegistry::Get().Reset();
        // Last, after the registry has let go of what it allocated from the heap.
        HeapManager::Get().Shutdown();
    }

    // Makes the back end from the profile and starts the pad manager (or game input).
    bool Start(const host::NullInputProfile& profile, bool gameInput = false)
    {
        // The fixture owns the back end and the platform gets a raw pointer. A second Start
        // replaces the object, so SetHost must follow at once.
        input = std::make_unique<host::NullInput>(profile);
        PCPlatform::SetHost(nullptr, nullptr, input.get());
        if (gameInput)
        {
            GameInput::Get().Init();
            // Init's outcome for game input is read from the pad manager, which must have come up
            // with it.
            return PadManager::Get().initialised;
        }
        return PadManager::Get().Init();
    }

    static PadManager& Pads() { return PadManager::Get(); }
    static bool Poll() { return PadManager::Get().Update(); }
    // Errors go to the silent sink unless a test passes another one, such as the console sink when
    // it checks the message.
    static void Run(const char* line, CLIErrorSink* sink = &SilentErrorSink::Instance())
    {
        CLIRegistry::Get().ExecuteString(line, sink);
    }
    // Sets key code `code` of the null keyboard.
    void Key(std::uint32_t code, bool down = true) { input->setKey(code, down); }

    InputServices services;
    std::unique_ptr<host::NullInput> input;
};

// Collects the console output while it lives.
class InputConsoleText
{
public:
    // Registers the address of this object with the console, so it must not be copied or moved and
    // has to stay in scope while output is expected.
    InputConsoleText() { m_old = ConsoleOutput::SetWriter(&InputConsoleText::Write, this); }
    ~InputConsoleText() { ConsoleOutput::SetWriter(m_old, nullptr); }
    std::string text;

private:
    // Static, because the writer is a plain function; the user pointer carries the object back in.
    static void Write(void* user, const char* t) { static_cast<InputConsoleText*>(user)->text += t; }
    ConsoleWriter m_old;
};
