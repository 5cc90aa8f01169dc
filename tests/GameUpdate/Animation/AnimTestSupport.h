// Shared by the animation tests: the library's printed text captured while a test runs, and
// the allocator it runs on.
#pragma once

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "support/CoreTestMemory.h"

#include <string>
#include <vector>

// Collects every text the library prints while it lives.
class AnimPrintCapture
{
public:
    AnimPrintCapture()
    {
        Texts().clear();
        AnimSys_SetPrintHook(&Hook);
    }
    ~AnimPrintCapture() { AnimSys_SetPrintHook(nullptr); }
    std::vector<std::string>& lines() { return Texts(); }
    std::string All() const
    {
        std::string s;
        for (const std::string& t : Texts())
            s += t;
        return s;
    }
    bool Has(const std::string& part) const { return All().find(part) != std::string::npos; }

private:
    static std::vector<std::string>& Texts()
    {
        static std::vector<std::string> texts;
        return texts;
    }
    static void Hook(const char* text) { Texts().push_back(text); }
};

#include "GameUpdate/Animation/AnimSys/Code/AnimSys.h"
#include "GameUpdate/Animation/AnimSys/Code/CFAnimSet.h"
#include "datawriters/AnimSetWriter.h"

#include <gtest/gtest.h>

#include <deque>

// The library up on a counting allocator for one test; everything it allocated must be freed
// by AnimSys_Shutdown at the end.
class AnimLibTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(AnimSys_Init(&memory, 0)); }
    void TearDown() override
    {
        for (CFAnimSet* s : sets)
            CFAnimSet::Destroy(s);
        sets.clear();
        AnimSys_Shutdown();
        EXPECT_EQ(memory.Live(), 0u);
    }

    // The file bytes of a description (the test fails when it cannot be written).
    static std::vector<std::uint8_t> Pack(const AnimSetDesc& desc)
    {
        std::vector<std::uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(AnimSetWrite(desc, &bytes, &error)) << error;
        return bytes;
    }

    // Loads bytes kept alive for the test; null when refused. Sets are destroyed at the end.
    CFAnimSet* Load(std::vector<std::uint8_t> bytes)
    {
        files.push_back(std::move(bytes));
        CFAnimSet* s = CFAnimSet::LoadFromBytes(files.back(), "test.FAs");
        if (s)
            sets.push_back(s);
        return s;
    }
    CFAnimSet* Load(const AnimSetDesc& desc) { return Load(Pack(desc)); }

    CoreCountingMemory memory;
    AnimPrintCapture print;
    std::deque<std::vector<std::uint8_t>> files;
    std::vector<CFAnimSet*> sets;
};

// A track of keys "frame: x, y, z".
inline AnimTrackDesc AnimTrack(std::uint32_t node, std::vector<AnimKeyDesc> keys)
{
    AnimTrackDesc t;
    t.node = node;
    t.keys = std::move(keys);
    return t;
}

// One animation with one group of the codec in slot `group`.
inline AnimSetDesc AnimOneGroup(std::uint32_t codec, std::vector<AnimTrackDesc> tracks, std::uint32_t first,
                                std::uint32_t last, int group = 0, float scale = 1.0f, bool frames16 = false)
{
    AnimSetDesc set;
    AnimDesc a;
    a.name = "A";
    a.firstFrame = first;
    a.lastFrame = last;
    a.groups[group].codec = codec;
    a.groups[group].scale = scale;
    a.groups[group].frames16 = frames16;
    a.groups[group].tracks = std::move(tracks);
    set.anims.push_back(std::move(a));
    return set;
}
