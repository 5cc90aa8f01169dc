// Least stand-ins for services of subsystems still to land, and the table of services in use.
#include "GameSystem/StandIns/StandIns.h"

#include "Audio/GameAudio.h"
#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/IME.h"
#include "EventSystem/AnimTriggerDirector.h"
#include "EventSystem/Router.h"
#include "GameSystem/Application.h"
#include "EventSystem/GameEvents.h"
#include "GameSystem/GameUpdate.h"
#include "GameSystem/StandIns/CoreResources.h"
#include "GameSystem/StandIns/MatchCommands.h"
#include "Gameplay/Match/NormalMatch.h"
#include "LowLevel/SyncTask.h"
#include "Resource/ResourceManager.h"
#include "Host/Files.h"
#include "Memory/HeapManager.h"
#include "Platform/ForceFeedback.h"
#include "Platform/GameInput.h"
#include "VELT/DataStore/DataStore.h"
#include "VELT/Script/VeltScriptService.h"
#include "VELT/String/CVELT_StringManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace
{

// Gives SYNCTASK_run(0) the argument-free form that the runSyncTasks pointer takes.
void RunSyncTasks()
{
    SYNCTASK_run(0);
}

// Lives for the whole run, since InstallStandIns hands out its address as the task of slot 8.
EmptyGameTask g_whitebox;

} // namespace

// Fills only the entries that are still null, so a service set beforehand wins and a second call
// replaces nothing already in place.
void InstallStandIns(GameServices& s)
{
    if (!s.resourceSystem)
        s.resourceSystem = &ResourceSystem::Get();
    if (!s.gameAudio)
        s.gameAudio = &GameAudio::Instance();
    if (!s.imeSystem)
        s.imeSystem = &IMESystem::Get();
    if (!s.forceFeedback)
        s.forceFeedback = &ForceFeedbackSystem::Get();
    // Indexed by task slot: counting from 0, g_whitebox is entry 8 and AnimTriggerDirector entry
    // 14. A null entry leaves its slot null unless the caller has filled it.
    GameTask* tasks[kTaskSlots] = {nullptr, nullptr, nullptr, nullptr,     nullptr,
                                   nullptr, nullptr, nullptr, &g_whitebox, nullptr,
                                   nullptr, nullptr, nullptr, nullptr,     &AnimTriggerDirector::Get()};
    for (int i = 0; i < kTaskSlots; ++i)
        if (!s.tasks[i])
            s.tasks[i] = tasks[i];
    if (!s.dataStore)
        s.dataStore = &DataStore::Get();
    if (!s.scripts)
        s.scripts = &VeltScriptService::Get();
    if (!s.strings)
        s.strings = &CVELT_StringManager::Get();
    if (!s.resources)
        s.resources = &CoreResources::Get();
    if (!s.runSyncTasks)
        s.runSyncTasks = RunSyncTasks;
    if (!s.input)
        s.input = &GameInput::Get();
}

namespace StandIns
{
void Reset()
{
    MatchCommands::Reset();
}
} // namespace StandIns

namespace MatchCommands
{
void TwoGlintet(std::uintptr_t, int count, CLIValue* values)
{
    // The count is tested first, so values[1] is read only when there are two values; a wrong
    // count or a tag other than float drops the command.
    if (count != 2 || values[0].tag != CLI_TAG_FLOAT || values[1].tag != CLI_TAG_FLOAT)
        return;
    CNormalMatch::TwoGlintet(values[0].f, values[1].f);
}
void GlintetGameOver(std::uintptr_t, int, CLIValue*)
{
    CNormalMatch::GlintetGameOver();
}
float Score(int team)
{
    // A team other than 0 and 1 gives 0 without touching the array, which differs from the -1 of a
    // team with no forced bars.
    return team == 0 || team == 1 ? g_ForcedBars[team] : 0.0f;
}
void Reset()
{
    g_ForcedBars[0] = g_ForcedBars[1] = -1.0f;
}
} // namespace MatchCommands
