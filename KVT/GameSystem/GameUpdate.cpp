#include "GameSystem/GameUpdate.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "EventSystem/Router.h"
#include "EventSystem/GameEvents.h"
#include "Core/GameServices.h"
#include "Memory/HeapManager.h"
#include "Platform/pc/PCClock.h"

#include <cstdio>

namespace
{

bool g_frontEnd = true;

constexpr std::uint16_t kInitList[] = {1, 2, 3, 6, 4, 5, 7, 8, 9, 10, 11, 12, 14, TASK_LIST_END};
constexpr std::uint16_t kOddList[] = {1, TASK_LIST_END};
constexpr std::uint16_t kEvenList[] = {2, 3, 6, 4, 5, 7, 8, 9, 10, 11, 12, 14, TASK_LIST_END};
constexpr std::uint16_t kPausedList[] = {0, 6, 7, 9, 10, 11, TASK_LIST_END};
constexpr const std::uint16_t* kLists[4] = {kInitList, kOddList, kEvenList, kPausedList};

struct TaskHeapEntry
{
    std::uint16_t id;
    int heap;
};
constexpr TaskHeapEntry kTaskHeaps[] = {
    {TASK_TEST, HEAP_GAMEPLAY},         {TASK_ANIMATION, HEAP_ANIMATION},
    {TASK_ANIMATION1b, HEAP_ANIMATION}, {TASK_GAMEPLAY, HEAP_GAMEPLAY},
    {TASK_ANIMATION2, HEAP_ANIMATION},  {TASK_CUTSCENEMGR, HEAP_ANIMATION},
    {TASK_DEBUGCAMERA, HEAP_GAMEPLAY},  {TASK_CAMERASYSTEM, HEAP_GAMEPLAY},
    {TASK_WHITEBOX, HEAP_GAMEPLAY},     {TASK_FLOW, HEAP_GAMEPLAY},
    {TASK_FRONTEND, HEAP_FRONTEND},     {TASK_MATCH, HEAP_FRONTEND},
    {TASK_GAMEDATABASE, HEAP_GAMEPLAY}, {TASK_ANIMMARKUPEDITOR, HEAP_ANIMATION},
    {TASK_ANIMTRIGDIR, HEAP_ANIMATION},
};

struct TaskNameEntry
{
    std::uint16_t id;
    const char* name;
};
constexpr TaskNameEntry kTaskNames[] = {
    {TASK_TEST, "TEST"},
    {TASK_ANIMATION, "ANIMATION"},
    {TASK_ANIMATION1b, "ANIMATION1b"},
    {TASK_GAMEPLAY, "GAMEPLAY"},
    {TASK_ANIMATION2, "ANIMATION2"},
    {TASK_CUTSCENEMGR, "CUTSCENEMGR"},
    {TASK_DEBUGCAMERA, "DEBUGCAMERA"},
    {TASK_CAMERASYSTEM, "CAMERASYSTEM"},
    {TASK_WHITEBOX, "WHITEBOX"},
    {TASK_FLOW, "FLOW"},
    {TASK_FRONTEND, "FRONTEND"},
    {TASK_MATCH, "MATCH"},
    {TASK_GAMEDATABASE, "GAMEDATABASE"},
    {TASK_ANIMMARKUPEDITOR, "ANIMMARKUPEDITOR"},
    {TASK_ANIMTRIGDIR, "ANIMTRIGDIR"},
};

// The debug-camera record of task 6.
class DebugCameraTask final : public EmptyGameTask
{
public:
    void Init(IMemory* heap) override
    {
        m_heap = heap;
        for (float& f : m_position)
            f = 0.0f;
        m_height = -1.5f;
        m_fov = 45.0f;
        m_speed = 30.0f;
        m_near = 0.25f;
        m_far = 1000.0f;
        m_flags = 0;
    }

private:
    IMemory* m_heap = nullptr;
    float m_position[6] = {};
    float m_height = 0.0f;
    float m_fov = 0.0f;
    float m_speed = 0.0f;
    float m_near = 0.0f;
    float m_far = 0.0f;
    std::uint32_t m_flags = 0;
};

EmptyGameTask g_testTask;
DebugCameraTask g_debugCamera;

void ProfileShowCommand(std::uintptr_t, int, CLIValue*)
{
    GameUpdate::Get().ProfileShow();
}
void ProfileResetCommand(std::uintptr_t, int, CLIValue*)
{
    GameUpdate::Get().ProfileReset();
}

} // namespace

bool FrontEndEnabled()
{
    return g_frontEnd;
}
void SetFrontEndEnabled(bool on)
{
    g_frontEnd = on;
}

GameUpdate& GameUpdate::Get()
{
    static GameUpdate instance;
    return instance;
}

const std::uint16_t* GameUpdate::PhaseList(int list)
{
    return list >= 0 && list < 4 ? kLists[list] : kOddList + 1;
}

const char* GameUpdate::TaskName(int id)
{
    for (const TaskNameEntry& e : kTaskNames)
        if (e.id == id)
            return e.name;
    return "";
}

int GameUpdate::TaskHeap(int id)
{
    for (const TaskHeapEntry& e : kTaskHeaps)
        if (e.id == id)
            return e.heap;
    return HEAP_GAMEPLAY;
}

void GameUpdate::Init(std::int32_t, char**)
{
    GameServices& services = Services();
    for (int id = 0; id < TASK_COUNT; ++id)
        slots[id].task = services.tasks[id];
    slots[TASK_TEST].task = &g_testTask;
    slots[TASK_DEBUGCAMERA].task = &g_debugCamera;
    slots[TASK_MATCH].task = nullptr;
    slots[TASK_ANIMMARKUPEDITOR].task = nullptr;
    Router::RegisterEventType<GameTimeEvent>();
    Router::RegisterEventType<FadeEvent>();
    Router::RegisterEventType<TimeScaleEvent>();
    InitTasks();
    timeScale = 1.0f;
    RegisterCommands();
}

void GameUpdate::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* root = r.AddRoot("GameUpdate", 0, nullptr);
    for (int id = 0; id < TASK_COUNT; ++id)
    {
        CLINode* node = r.AddNode(root, TaskName(id), static_cast<std::uintptr_t>(id), nullptr);
        CLINode* enable = r.AddVariable(node, "Enable", &slots[id].enabled, CLIVarBool);
        r.AddArgument(enable, "Value", CLI_PARAM_BOOL, true);
    }
    CLINode* profile = r.AddNode(root, "Profile", 0, nullptr);
    r.AddNode(profile, "Show", 0, ProfileShowCommand);
    r.AddNode(profile, "Reset", 0, ProfileResetCommand);
    CLINode* single = r.AddVariable(root, "SingleStepEnable", &singleStep, CLIVarBool);
    r.AddArgument(single, "Value", CLI_PARAM_BOOL, true);
}

void GameUpdate::InitTasks()
{
    for (const std::uint16_t* id = kInitList; *id != TASK_LIST_END; ++id)
        if (GameTask* task = slots[*id].task)
            task->Init(HeapManager::GetHeap(TaskHeap(*id)));
}

void GameUpdate::ShutdownTasks()
{
    for (const std::uint16_t* id = kInitList; *id != TASK_LIST_END; ++id)
        if (GameTask* task = slots[*id].task)
            task->Shutdown();
}

void GameUpdate::SubscribeTasks()
{
    for (const std::uint16_t* id = kInitList; *id != TASK_LIST_END; ++id)
        if (GameTask* task = slots[*id].task)
            task->Subscribe();
}

void GameUpdate::UnsubscribeTasks(int list)
{
    for (const std::uint16_t* id = PhaseList(list); *id != TASK_LIST_END; ++id)
        if (GameTask* task = slots[*id].task)
            task->Unsubscribe();
}

void GameUpdate::Shutdown()
{
    ShutdownTasks();
}

void GameUpdate::Start()
{
    previousTickTime = 0;
    latestTickTime = 0;
    gameTime = 0;
    lastInputTime = 0;
    Router::Subscribe<GameTickEvent>(this, &GameUpdate::OnGameTick);
    Router::Subscribe<AutoResumeEvent>(this, &GameUpdate::OnAutoResumeEvent);
    Router::Subscribe<InputTimeOutEvent>(this, &GameUpdate::OnInputTimeOutEvent);
    Router::Subscribe<LoadScreenActiveEvent>(this, &GameUpdate::OnLoadScreenActive);
    SubscribeTasks();
    stepCounter = 1;
}

void GameUpdate::Stop()
{
    Router::Unsubscribe<GameTickEvent>(this, &GameUpdate::OnGameTick);
    Router::Unsubscribe<AutoResumeEvent>(this, &GameUpdate::OnAutoResumeEvent);
    Router::Unsubscribe<InputTimeOutEvent>(this, &GameUpdate::OnInputTimeOutEvent);
    Router::Unsubscribe<LoadScreenActiveEvent>(this, &GameUpdate::OnLoadScreenActive);
    UnsubscribeTasks(LIST_INIT);
}

void GameUpdate::Update()
{
    const bool odd = (stepCounter & 1) != 0;
    CycleStats& step = odd ? oddStats : evenStats;
    step.Begin(CycleCounterLow());
    CheckInputTimeOut();
    if (paused)
    {
        if (!odd)
            RunTaskList(LIST_PAUSED);
    }
    else if (odd)
        RunTaskList(LIST_ODD);
    else
    {
        RunTaskList(LIST_EVEN);
        const std::int32_t delta = static_cast<std::int32_t>(latestTickTime - previousTickTime);
        gameTime +=
            static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<float>(delta) * timeScale));
    }
    if (!odd)
    {
        GameTimeEvent e;
        e.gameTime = gameTime;
        Router::Raise(e);
        previousTickTime = latestTickTime;
    }
    CycleStats::Stop(step, CycleCounterLow());
    ++stepCounter;
}

void GameUpdate::RunTaskList(int list)
{
    for (const std::uint16_t* id = PhaseList(list); *id != TASK_LIST_END; ++id)
    {
        TaskSlot& slot = slots[*id];
        if (!slot.task || !slot.enabled)
            continue;
        slot.stats.Begin(CycleCounterLow());
        slot.task->Update();
        CycleStats::Stop(slot.stats, CycleCounterLow());
    }
}

void GameUpdate::CheckInputTimeOut()
{
    if (!inputTimeOutArmed || (autoResumeAllowed && FrontEndEnabled()))
        return;
    if (lastInputTime == 0)
        lastInputTime = latestTickTime;
    GameServices& services = Services();
    if (services.input)
    {
        const std::uint8_t* record = services.input->Player0Record();
        for (int i = 0; record && i < GameInputService::kRecordBytes; ++i)
            if (record[i])
            {
                lastInputTime = latestTickTime;
                break;
            }
    }
    constexpr std::uint32_t kInputTimeOutField = 0xDBD85B65;
    if (!services.dataStore || !services.dataStore->HasField(kInputTimeOutField))
        return;
    const std::uint32_t timeOut = services.dataStore->GetU32(kInputTimeOutField, 0);
    if (timeOut == 0)
        return;
    const std::int32_t idle = static_cast<std::int32_t>(latestTickTime - lastInputTime);
    if (static_cast<double>(idle) * 0.001 > static_cast<double>(timeOut) && !paused)
        SetPaused(true);
}

void GameUpdate::SetPaused(bool p)
{
    paused = p ? 1 : 0;
    DepthOfFieldService* dof = Services().depthOfField;
    if (p)
    {
        lastInputTime = latestTickTime;
        if (dof)
            dof->Set(true, 3.0f, 1000.0f);
    }
    else if (dof)
        dof->SetEnable(false);
    PauseEvent e;
    e.paused = paused;
    Router::Raise(e);
}

bool GameUpdate::IsAutoResumeAllowed() const
{
    return autoResumeAllowed && FrontEndEnabled();
}

void GameUpdate::OnGameTick(GameTickEvent* event)
{
    latestTickTime = event->current;
}

void GameUpdate::OnAutoResumeEvent(AutoResumeEvent* event)
{
    autoResumeAllowed = event->value != 0 ? 1 : 0;
}

// A loading screen going up or down ends single-stepping.
void GameUpdate::OnLoadScreenActive(LoadScreenActiveEvent*)
{
    singleStep = 0;
}

void GameUpdate::OnInputTimeOutEvent(InputTimeOutEvent* event)
{
    inputTimeOutArmed = event->value != 0 ? 1 : 0;
    lastInputTime = latestTickTime;
}

void GameUpdate::ProfileShow()
{
    for (int id = 0; id < TASK_COUNT; ++id)
        std::printf("\n%s:\n", TaskName(id));
    std::printf("\nGAME UPDATE MAIN:\n");
}

void GameUpdate::ProfileReset()
{
    for (TaskSlot& s : slots)
        s.stats = CycleStats{};
    oddStats = CycleStats{};
    evenStats = CycleStats{};
}

void GameUpdate::Reset()
{
    previousTickTime = 0;
    latestTickTime = 0;
    gameTime = 0;
    lastInputTime = 0;
    for (TaskSlot& s : slots)
        s = TaskSlot{};
    oddStats = CycleStats{};
    evenStats = CycleStats{};
    paused = 0;
    inputTimeOutArmed = 0;
    autoResumeAllowed = 1;
    singleStep = 0;
    timeScale = 1.0f;
    stepCounter = 0;
}
