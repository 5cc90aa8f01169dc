// The console over a started heap manager, a test command tree, the router with ImeEvent and a
// recording overlay; standard output captured on request.
#pragma once

#include "CLI/Console.h"
#include "CLI/IME.h"
#include "CLI/KeyboardFocus.h"
#include "EventSystem/Router.h"
#include "Memory/HeapManager.h"
#include "support/CliTestTree.h"
#include "support/RecordingOverlay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class ConsoleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HeapManager::Get().Init());
        Router::SetAllocator(&routerMemory);
        Router::RegisterEventType<ImeEvent>();
        KeyboardFocus::Reset();
        tree = new CliTestTree();
        console().Init(HeapManager::GetHeap(HEAP_SYSTEM));
    }
    void TearDown() override
    {
        console().Shutdown();
        delete tree;
        KeyboardFocus::Reset();
        Router::Shutdown();
        Router::SetAllocator(nullptr);
        HeapManager::Get().Shutdown();
    }

    static Console& console() { return Console::Get(); }
    static void Key(std::uint32_t code, bool shift = false) { Console::Get().OnChar(code, shift); }
    static void Type(const std::string& text)
    {
        for (unsigned char c : text)
            Console::Get().OnChar(c, false);
    }
    // The output ring, oldest line first (the last is the line being written).
    static std::vector<std::string> Lines()
    {
        std::vector<std::string> lines;
        const CircularTextBuffer* ring = Console::Get().Output();
        if (!ring || ring->Empty())
            return lines;
        for (int at = ring->Oldest();; at = (at + 1) % CircularTextBuffer::kLines)
        {
            if (at == ring->WriteIndex())
                break;
            lines.push_back(ring->Line(at));
        }
        return lines;
    }
    static void Open()
    {
        if (!Console::IsOpen())
            Key(0x60);
    }
    // Runs updates of 1/60 s until the slide is still.
    static void Settle(std::uint64_t& ms)
    {
        for (int i = 0; i < 30; ++i)
        {
            ms += 17;
            Console::Get().Update(nullptr, &ms);
        }
    }

    CoreCountingMemory routerMemory;
    RecordingOverlay overlay;
    CliTestTree* tree = nullptr;
};
