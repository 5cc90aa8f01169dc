// Shared set-up of the audio library's tests: assertion reports recorded instead of printed, print
// output captured, and library memory on a block of the test's own, released and checked for leaks
// at the end.
#pragma once

#include "AudioDev/Library/Shared/Engine/MemAlloc.h"
#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct AudioReport
{
    std::string file;
    int line;
    std::string message;
};

// Every report and every printed text since the last Clear.
struct AudioRecorder
{
    static std::vector<AudioReport>& Reports();
    static std::string& Printed();
    static void Install();
    static void Clear();
    // Whether some report's message contains the text.
    static bool Has(const std::string& text);
};

class AudioMemoryTest : public ::testing::Test
{
protected:
    std::vector<uint8_t> block;

    explicit AudioMemoryTest(uint32_t bytes = 1u << 20) : block(bytes + 16) {}
    void SetUp() override
    {
        TbDebug::Reset();
        AudioRecorder::Install();
        ASSERT_TRUE(AudioMemorySetup(Base(), static_cast<uint32_t>(block.size() - 16)));
    }
    void TearDown() override
    {
        AudioMemoryShutdown();
        TbDebug::Reset();
    }
    // A 16-aligned base inside the block.
    uint8_t* Base()
    {
        const uintptr_t a = reinterpret_cast<uintptr_t>(block.data());
        return block.data() + ((16 - (a & 15)) & 15);
    }
};
