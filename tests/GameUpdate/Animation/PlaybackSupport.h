// Shared by the playback tests: a control over plain nodes with its masks, animations made by
// the set writer, and recorders of end callbacks and fired triggers.
#pragma once

#include "AnimTestSupport.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimNodeArrayControl.h"
#include "GameUpdate/Animation/AnimSys/Code/AnimTriggers.h"
#include "GameUpdate/Animation/AnimSys/Code/CIAnimControl.h"
#include "GameUpdate/Animation/AnimSys/Code/ModelToModelMapping.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A control of n nodes named N0, N1, ... with its mask groups.
class TestControl final : public AnimNodeArrayControl
{
public:
    explicit TestControl(std::uint32_t n) : AnimNodeArrayControl(n)
    {
        names.reserve(n);
        for (std::uint32_t i = 0; i < n; ++i)
        {
            names.push_back("N" + std::to_string(i));
            GetNode(i)->name = names.back().c_str();
        }
        state.CreateMasks(n);
    }
    std::vector<std::string> names;
};

// An animation of frames first..last at 30 fps moving node `node` from (0,0,0) at `first` to
// (last - first, 0, 0) at `last` (the time in frames reads off x).
inline AnimDesc Ramp(const char* name, std::uint32_t first, std::uint32_t last, std::uint32_t node = 1)
{
    AnimDesc a;
    a.name = name;
    a.firstFrame = first;
    a.lastFrame = last;
    a.groups[1].codec = kAnimCodecNoCompressFrameSafe3;
    a.groups[1].tracks = {
        AnimTrack(node, {{first, {0, 0, 0}}, {last, {static_cast<float>(last - first), 0, 0}}})};
    return a;
}

inline AnimSetDesc SetOf(std::vector<AnimDesc> anims)
{
    AnimSetDesc s;
    s.anims = std::move(anims);
    return s;
}

// What happened, in order: "callback <anim handle & 0x3FFFF> <flags>", "trigger <name>".
struct PlayLog
{
    std::vector<std::string> events;
    std::function<void(const char* name)> onTrigger; // runs inside the fire
    std::function<void(std::uint32_t handle)> onCallback;

    std::string Take()
    {
        std::string s;
        for (const std::string& e : events)
            s += (s.empty() ? "" : "|") + e;
        events.clear();
        return s;
    }
};

class LogHandler final : public CITriggerHandler
{
public:
    explicit LogHandler(PlayLog& log) : m_log(log) {}
    bool Fire(const char* name, std::uint32_t, std::int32_t userId, float, AnimationNode*) override
    {
        m_log.events.push_back(std::string("trigger ") + (name ? name : "-") +
                               " user=" + std::to_string(userId));
        if (m_log.onTrigger)
            m_log.onTrigger(name);
        return true;
    }

private:
    PlayLog& m_log;
};

inline void LogCallback(void* data, std::uint32_t handle, std::uint32_t one, std::uint32_t)
{
    auto* log = static_cast<PlayLog*>(data);
    log->events.push_back("callback " + std::to_string(handle >> 25) + " " + std::to_string(one));
    if (log->onCallback)
        log->onCallback(handle);
}

// The library up, a control, trigger recording; sets get list ids as a bound trigger file gives.
class PlaybackTest : public AnimLibTest
{
protected:
    void SetUp() override
    {
        AnimLibTest::SetUp();
        AnimSys_SetTriggerHandler(&handler);
    }
    void TearDown() override
    {
        controls.clear();
        AnimSys_SetTriggerHandler(nullptr);
        AnimLibTest::TearDown();
    }

    TestControl& NewControl(std::uint32_t nodes = 4)
    {
        controls.push_back(std::make_unique<TestControl>(nodes));
        return *controls.back();
    }
    // Loads a set, gives its lists ids and binds it.
    CFAnimSet* Bind(TestControl& c, const AnimSetDesc& desc, bool useMapping = false)
    {
        CFAnimSet* s = Load(desc);
        EXPECT_NE(s, nullptr);
        if (!s)
            return nullptr;
        SetTriggerListUniqueIDs(s);
        EXPECT_GE(c.BindAnimSet(s, useMapping), 0);
        return s;
    }
    std::uint32_t Layer(TestControl& c, const char* name, std::uint32_t mode = 1, float weight = 1.0f)
    {
        std::uint32_t h = kAnimNullHandle;
        EXPECT_TRUE(c.state.CreateLayer(&h, c.triggerManager, name, kAnimNullHandle));
        CIAnimLayer* l = c.state.Layer(h);
        l->mode = mode;
        l->weight = weight;
        return h;
    }
    std::uint32_t Channel(TestControl& c, std::uint32_t layer, const char* name = "Ch")
    {
        std::uint32_t h = kAnimNullHandle;
        EXPECT_TRUE(c.state.Layer(layer)->CreateChannel(&h, name));
        return h;
    }
    void Play(TestControl& c, std::uint32_t channel, const char* anim, std::uint32_t flags = 0,
              float speed = 1.0f, const char* stop = nullptr)
    {
        const std::uint32_t h = c.FindAnim(anim);
        ASSERT_NE(h, kAnimNullHandle) << anim;
        c.PlayAnim(channel, h, flags, speed, &LogCallback, &log, stop);
    }
    static float Time(TestControl& c, std::uint32_t channel) { return c.state.Channel(channel)->cursor.time; }
    static std::uint32_t Count(TestControl& c, std::uint32_t channel)
    {
        std::uint32_t n = 99;
        c.state.Channel(channel)->GetStatus(&n, nullptr, nullptr, nullptr, nullptr);
        return n;
    }
    static Vec3 Trans(TestControl& c, std::uint32_t node)
    {
        Vec3 v;
        c.GetNode(node)->GetTranslation(v);
        return v;
    }

    PlayLog log;
    LogHandler handler{log};
    std::vector<std::unique_ptr<TestControl>> controls;
};
