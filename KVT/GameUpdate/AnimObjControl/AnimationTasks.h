// The scheduler's three animation tasks over the animation-object manager:
// ANIMATION (the odd steps' only task) starts the animation library and the manager and runs the
// first pass; ANIMATION1b (first of the even steps) runs the second pass; ANIMATION2 (after
// gameplay) runs the pose pass.
#pragma once

#include "Core/GameTask.h"

class AnimationTask final : public EmptyGameTask
{
public:
    static AnimationTask& Get();
    // The library on the task's heap, ".SKL" registered, Anim.AudioTriggerOffset, the manager,
    // and the AnimPoseEvent type.
    void Init(IMemory* heap) override;
    // The manager's models go first, then the library, while the heap still exists.
    void Shutdown() override;
    // ModelDrawnEvent to the manager.
    void Subscribe() override;
    void Unsubscribe() override;
    void Update() override;

private:
    AnimationTask() = default;
};

class Animation1bTask final : public EmptyGameTask
{
public:
    static Animation1bTask& Get();
    void Update() override;

private:
    Animation1bTask() = default;
};

class Animation2Task final : public EmptyGameTask
{
public:
    static Animation2Task& Get();
    void Update() override;

private:
    Animation2Task() = default;
};
