// GameUpdate: the scheduler, the top-level system that runs the game's modules once per 21 ms
// update step.
//
// Fifteen named task slots hold GameTasks owned by other subsystems. Odd steps run the odd list
// (the first animation phase); even steps (game ticks) run the even list, or the paused list while
// the game is paused, advance the scaled game time and raise GameTimeEvent. The scheduler also
// pauses the game after a period without input, and keeps cycle statistics per task.
#pragma once

#include "Core/CycleStats.h"
#include "Core/GameTask.h"
#include "Core/ISystem.h"

#include <cstdint>

struct GameTickEvent;
struct AutoResumeEvent;
struct InputTimeOutEvent;
struct LoadScreenActiveEvent;
class IMemory;

enum GameTaskId : std::uint16_t
{
    TASK_TEST = 0,
    TASK_ANIMATION = 1,
    TASK_ANIMATION1b = 2,
    TASK_GAMEPLAY = 3,
    TASK_ANIMATION2 = 4,
    TASK_CUTSCENEMGR = 5,
    TASK_DEBUGCAMERA = 6,
    TASK_CAMERASYSTEM = 7,
    TASK_WHITEBOX = 8,
    TASK_FLOW = 9,
    TASK_FRONTEND = 10,
    TASK_MATCH = 11,
    TASK_GAMEDATABASE = 12,
    TASK_ANIMMARKUPEDITOR = 13,
    TASK_ANIMTRIGDIR = 14,
    TASK_COUNT = 15,
    TASK_LIST_END = 16
};

struct TaskSlot
{
    std::uint8_t enabled = 1;
    CycleStats stats;
    GameTask* task = nullptr;
};

class GameUpdate : public ISystem
{
public:
    enum List
    {
        LIST_INIT = 0,
        LIST_ODD = 1,
        LIST_EVEN = 2,
        LIST_PAUSED = 3
    };

    static GameUpdate& Get();

    void Init(std::int32_t argc, char** argv) override;
    void Shutdown() override;
    void Start() override;
    void Stop() override;
    void Update() override;

    void RunList2() { RunTaskList(LIST_EVEN); }
    void RunList1() { RunTaskList(LIST_ODD); }
    void CheckInputTimeOut();
    void SetPaused(bool paused);
    bool IsAutoResumeAllowed() const;
    void RunTaskList(int list);
    void InitTasks();
    void ShutdownTasks();
    void SubscribeTasks();
    void UnsubscribeTasks(int list);

    void OnGameTick(GameTickEvent* event);
    void OnAutoResumeEvent(AutoResumeEvent* event);
    void OnInputTimeOutEvent(InputTimeOutEvent* event);
    void OnLoadScreenActive(LoadScreenActiveEvent* event);

    // Profile commands.
    void ProfileShow();
    void ProfileReset();

    static const std::uint16_t* PhaseList(int list);
    static const char* TaskName(int id);
    static int TaskHeap(int id);

    // Back to the state of construction (tests).
    void Reset();

    std::uint64_t previousTickTime = 0;
    std::uint64_t latestTickTime = 0;
    std::uint64_t gameTime = 0;
    std::uint64_t lastInputTime = 0;
    TaskSlot slots[TASK_COUNT];
    CycleStats oddStats;
    CycleStats evenStats;
    std::uint8_t paused = 0;
    std::uint8_t inputTimeOutArmed = 0;
    std::uint8_t autoResumeAllowed = 1;
    std::uint8_t singleStep = 0;
    float timeScale = 1.0f;
    std::uint32_t stepCounter = 0;

private:
    GameUpdate() = default;
    void RegisterCommands();
};

// The front-end switch: true at load, cleared by the "nofrontend" argument.
bool FrontEndEnabled();
void SetFrontEndEnabled(bool on);
