// Shared by the animation-object and model tests: a model control bound to a small skeleton
// with a set of ramps, and recorders of channel notices and animation ends.
#pragma once

#include "../Animation/PlaybackSupport.h"

#include "GameUpdate/AnimObjControl/AnimObjLayer.h"
#include "GameUpdate/AnimObjControl/AnimObject.h"
#include "GameUpdate/AnimObjControl/AnimationModelControl.h"
#include "GameUpdate/Animation/AnimationNode.h"
#include "GameUpdate/Animation/SkeletonImage.h"
#include "datawriters/SkeletonWriter.h"

#include <memory>
#include <string>
#include <vector>

inline std::vector<std::uint8_t> SkeletonBytes(const SkeletonDesc& desc)
{
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(SkeletonWrite(desc, &bytes, &error)) << error;
    return bytes;
}

// Root, Spine (0, 1, 0) and Tip (0, 1, 0) under it, and Face carrying two weights.
inline SkeletonDesc SmallBody()
{
    SkeletonDesc s;
    s.nodes = {SkeletonNode("Root", -1, 0, 0, 0), SkeletonNode("Spine", 0, 0, 1, 0),
               SkeletonNode("Tip", 1, 0, 1, 0), SkeletonNode("Face", 1, 0, 0, 0, 2)};
    return s;
}

// "Walk" 0..30, "Run" 0..60, "Beat" 0..30 with BEAT at 0.25 s, "Big" 0..30 with an unbounded
// box: each moves Spine along x by its frame.
inline AnimSetDesc RampSet()
{
    AnimDesc beat = Ramp("Beat", 0, 30);
    beat.triggers.push_back({std::nullopt, "BEAT", {0.25f}});
    AnimDesc big = Ramp("Big", 0, 30);
    big.boundsMin[0] = -20000.0f;
    big.boundsMax[1] = 3.0f;
    return SetOf({Ramp("Walk", 0, 30), Ramp("Run", 0, 60), beat, big});
}

// "<channel> <event>" and "end <channel> <anim index> <one>", in order.
struct ChannelLog final : AnimObjChNotify, AnimObjChEndListener
{
    void OnChannelEvent(std::int32_t channel, std::int32_t event, std::int32_t) override
    {
        events.push_back(std::to_string(channel) + " " + std::to_string(event));
    }
    void OnAnimEnd(std::int32_t channel, std::uint32_t anim, std::uint32_t one, std::uint32_t) override
    {
        events.push_back("end " + std::to_string(channel) + " " + std::to_string(AnimHandle_AnimIndex(anim)) +
                         " " + std::to_string(one));
    }
    std::string Take()
    {
        std::string s;
        for (const std::string& e : events)
            s += (s.empty() ? "" : "|") + e;
        events.clear();
        return s;
    }
    std::vector<std::string> events;
};

// The library up, a model control on SmallBody with RampSet bound, and an AnimObject over it.
class ObjectTest : public PlaybackTest
{
protected:
    void SetUp() override
    {
        PlaybackTest::SetUp();
        image = SkeletonBytes(SmallBody());
        control = std::make_unique<AnimationModelControl>();
        ASSERT_TRUE(control->BindSkeleton(SkeletonImage(image)));
        set = Load(RampSet());
        ASSERT_NE(set, nullptr);
        SetTriggerListUniqueIDs(set);
        ASSERT_GE(control->BindAnimSet(set, false), 0);
        object.control = control.get();
    }
    void TearDown() override
    {
        bank.Destroy();
        control.reset();
        PlaybackTest::TearDown();
        EXPECT_EQ(heap.Live(), 0u);
    }
    std::uint32_t Anim(const char* name) const { return control->FindAnim(name); }
    // A library channel of its own layer.
    std::uint32_t OwnChannel()
    {
        std::uint32_t layer = kAnimNullHandle;
        std::uint32_t channel = kAnimNullHandle;
        EXPECT_TRUE(control->state.CreateLayer(&layer, control->triggerManager, "Own", kAnimNullHandle));
        EXPECT_TRUE(control->state.Layer(layer)->CreateChannel(&channel, "Ch"));
        return channel;
    }
    float SpineX() const { return control->nodes[1]->local.m[3][0]; }

    std::vector<std::uint8_t> image;
    std::unique_ptr<AnimationModelControl> control;
    CFAnimSet* set = nullptr;
    AnimObject object;
    AnimObjLayer bank;
    CoreCountingMemory heap;
    ChannelLog channelLog;
};
