// GameTask: the interface of the scheduler's task slots.
//
// Init receives the task's heap once; Subscribe and Unsubscribe bracket a run; Update runs once
// per update step in the task's phase list.
#pragma once

class IMemory;

class GameTask
{
public:
    virtual void Init(IMemory* heap) = 0;
    virtual void Shutdown() = 0;
    virtual void Subscribe() = 0;
    virtual void Unsubscribe() = 0;
    virtual void Update() = 0;

protected:
    ~GameTask() = default;
};

// A task whose every operation is empty.
class EmptyGameTask : public GameTask
{
public:
    void Init(IMemory*) override {}
    void Shutdown() override {}
    void Subscribe() override {}
    void Unsubscribe() override {}
    void Update() override {}
};
