// CSMgr: the command group CSMgr, with its test, loop and recording commands and its variables.
#include "GameUpdate/CutSceneMgr/CSMgr.h"

#include "CLI/CLIRegistry.h"
#include "CLI/CLIVariables.h"
#include "CLI/Console.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace
{

// A missing, null or non-text argument reads as an empty string, so the commands test the first
// character and need no null check.
const char* TextArg(int count, CLIValue* values, int i)
{
    return (values && i < count && values[i].tag == CLI_TAG_TEXT && values[i].text) ? values[i].text : "";
}

// The fallback stands in for an absent argument. With a fallback of 0 an omitted value and a typed
// 0 look the same; TackleCodeCommand passes -1 so that the two differ.
std::int32_t IntArg(int count, CLIValue* values, int i, std::int32_t fallback)
{
    return (values && i < count) ? values[i].i : fallback;
}

void TestCommand(std::uintptr_t, int count, CLIValue* values)
{
    const char* name = TextArg(count, values, 0);
    if (!name[0])
        return;
    CSMgr& mgr = GetCutSceneManager();
    // StartTest returns without creating anything while a scene is active, so running scenes are
    // stopped before it is called.
    mgr.StopAll();
    Console::SetOpen(false);
    // LiveMode absent or 0 is a test instance.
    mgr.StartTest(name, IntArg(count, values, 1, 0), IntArg(count, values, 2, 0) == 0, false);
}

// Starts the first scene through StartTest, then creates the second by hand and queues it behind
// the first, or starts it at once when there is no active first scene to wait for.
void Test2Command(std::uintptr_t, int count, CLIValue* values)
{
    const char* first = TextArg(count, values, 0);
    const char* second = TextArg(count, values, 1);
    if (!first[0] || !second[0])
        return;
    CSMgr& mgr = GetCutSceneManager();
    mgr.StopAll();
    Console::SetOpen(false);
    const std::int32_t team = IntArg(count, values, 2, 0);
    const bool test = IntArg(count, values, 3, 0) == 0;
    mgr.StartTest(first, team, test, false);
    // Read before the second instance is created, so it holds the slot that was current after the
    // first start.
    const std::int32_t previous = mgr.currentSlot;
    const std::int32_t at = CS2::CreateInstanceGeneral(&GetInGameController(), second, -1, team, test);
    if (at < 0)
        return;
    CS2* cs = mgr.Slot(at);
    if (mgr.vars.AllCutScenesOff)
        cs->StateFlags() |= kCSCutScenesOff;
    cs->PhaseWord = 0;
    // The test against cs keeps a scene from being queued after itself when both names end up in
    // the same slot. Without a usable predecessor the second scene gets the same two flags that
    // StartTest sets.
    CS2* before = mgr.Slot(previous);
    if (before && before != cs && before->Has(kCSActive))
        cs->QueueAfter(before);
    else
        cs->StateFlags() |= kCSReleased | kCSStarted;
    // The list can hold a null predecessor, hence the check on each entry.
    for (CS2* each : {before, cs})
        if (each)
            each->preProcessOverride = each->postProcessOverride = 0;
}

void RecordCommand(std::uintptr_t, int count, CLIValue* values)
{
    const char* name = TextArg(count, values, 0);
    if (!name[0])
        return;
    CSMgr& mgr = GetCutSceneManager();
    mgr.StopAll();
    Console::SetOpen(false);
    mgr.StartTest(name, IntArg(count, values, 1, 0), true, true);
}

// Works as a toggle: while a loop is running, a further call ends it and ignores its arguments.
void TestLoopCommand(std::uintptr_t, int count, CLIValue* values)
{
    CSMgr& mgr = GetCutSceneManager();
    if (mgr.loop.on)
    {
        mgr.loop.on = false;
        mgr.StopAll();
        return;
    }
    // A fresh TestLoop drops the names and counters of an earlier loop. The on flag has to be set
    // before RunTestLoopTick below, which returns at once without it. Argument 0 is the team code,
    // so name i comes from argument i + 1, and omitted names become empty strings that the tick
    // skips.
    mgr.loop = CSMgr::TestLoop{};
    mgr.loop.teamCode = IntArg(count, values, 0, 0);
    mgr.loop.on = true;
    mgr.StopAll();
    for (int i = 0; i < 5; ++i)
        std::snprintf(mgr.loop.names[i], sizeof mgr.loop.names[i], "%s", TextArg(count, values, i + 1));
    mgr.RunTestLoopTick();
}

void TackleCodeCommand(std::uintptr_t, int count, CLIValue* values)
{
    GetCutSceneManager().tackleCutSceneCode = IntArg(count, values, 0, -1);
    CLIRegistry& r = CLIRegistry::Get();
    for (const char* line : {"Game.AwardAllSkyvolleyCards", "AI.CLITeam 0",
                             "SeekerPowerBar.SpecialMovePot 0.01", "Passing.PassHelp.OtherTeamCatchMod 0.01"})
        r.ExecuteString(line, nullptr);
}

} // namespace

// Creates one instance and marks it released and started straight away. It gives no result: an
// active scene or a failed creation, reported as a negative slot, just ends the call.
void CSMgr::StartTest(const char* text, std::int32_t teamCode, bool test, bool captureFrames)
{
    if (IsAnyActive())
        return;
    // Cleared on each start so that an earlier recording does not carry over. It becomes 1 when
    // capture is asked for, the name passes CheckName and the startCapture service is set.
    capture = 0;
    if (captureFrames && CheckName(text) && Services().startCapture)
    {
        capture = 1;
        Services().startCapture(text);
    }
    const std::int32_t at = CS2::CreateInstanceGeneral(&GetInGameController(), text, -1, teamCode, test);
    if (at < 0)
        return;
    CS2* cs = Slot(at);
    if (vars.AllCutScenesOff)
        cs->StateFlags() |= kCSCutScenesOff;
    cs->PhaseWord = 0;
    cs->StateFlags() |= kCSReleased | kCSStarted;
}

// Differs from StartTest in that it does not look for active scenes, creates a non-test instance
// and returns the slot, or -1 when creation fails.
std::int32_t CSMgr::StartFrontEndIntro(const char* text, std::int32_t value)
{
    frontEndIntroSkippable = 1;
    const std::int32_t at = CS2::CreateInstanceGeneral(&GetInGameController(), text, -1, value, false);
    if (at < 0)
        return -1;
    CS2* cs = Slot(at);
    if (vars.AllCutScenesOff)
        cs->StateFlags() |= kCSCutScenesOff;
    cs->StateFlags() |= kCSReleased | kCSStarted;
    return at;
}

// Meant to be called repeatedly: it waits while a scene is active, then creates the whole list of
// names again.
void CSMgr::RunTestLoopTick()
{
    if (!loop.on)
        return;
    // Runs through 0 to 5 and back to 0, and advances even on ticks that find a scene active,
    // whereas count goes up once per round begun.
    loop.counter = (loop.counter + 1) % 6;
    if (IsAnyActive())
        return;
    ++loop.count;
    bool first = true;
    for (const char* text : loop.names)
    {
        if (!text[0])
            continue;
        // The !first argument is false until one creation succeeds and true from then on. If the
        // first name fails, the second still gets false, so a bad name does not take the leading
        // place in the round.
        if (CS2::CreateWithOptions(&GetInGameController(), text, -1, !first, loop.teamCode, 0, false, true,
                                   true, false) >= 0)
            first = false;
    }
}

// The handlers read arguments by position, so the order of the AddArgument calls has to match
// their indexes: Test reads TeamCode at 1 and LiveMode at 2, while TestLoop has TeamCode at 0 and
// its names from 1.
void CSMgr::RegisterCommands()
{
    CLIRegistry& r = CLIRegistry::Get();
    CLINode* group = r.AddRoot("CSMgr", 0, nullptr);
    if (CLINode* n = r.AddNode(group, "Test", 0, TestCommand))
    {
        r.AddArgument(n, "Name", CLI_PARAM_STRING, false);
        r.AddArgument(n, "TeamCode", CLI_PARAM_INT, true);
        r.AddArgument(n, "LiveMode", CLI_PARAM_INT, true);
        r.AddArgument(n, "NoClearExistingCS", CLI_PARAM_INT, true);
    }
    if (CLINode* n = r.AddNode(group, "TestLoop", 0, TestLoopCommand))
    {
        r.AddArgument(n, "TeamCode", CLI_PARAM_INT, false);
        r.AddArgument(n, "Name1", CLI_PARAM_STRING, false);
        for (const char* arg : {"Name2", "Name3", "Name4", "Name5"})
            r.AddArgument(n, arg, CLI_PARAM_STRING, true);
    }
    if (CLINode* n = r.AddNode(group, "Test2", 0, Test2Command))
    {
        r.AddArgument(n, "Name", CLI_PARAM_STRING, false);
        r.AddArgument(n, "Name2", CLI_PARAM_STRING, false);
        r.AddArgument(n, "TeamCode", CLI_PARAM_INT, true);
        r.AddArgument(n, "LiveMode", CLI_PARAM_INT, true);
    }
    if (CLINode* n = r.AddNode(group, "Record", 0, RecordCommand))
    {
        r.AddArgument(n, "Name", CLI_PARAM_STRING, false);
        r.AddArgument(n, "TeamCode", CLI_PARAM_INT, true);
    }
    if (CLINode* n = r.AddNode(group, "SetTackleCutSceneCode", 0, TackleCodeCommand))
        r.AddArgument(n, "Code", CLI_PARAM_INT, true);

    // The rows point into two objects, this manager's vars and the adapter's settings. Because
    // storage is an untyped pointer, the compiler cannot check a row: its function and parameter
    // type must be chosen to match the field.
    CutSceneSettings& settings = CutSceneManagerAdapter().settings;
    const struct
    {
        const char* name;
        void* storage;
        CLIVariableFn fn;
        std::uint32_t type;
    } variables[] = {
        {"UseAccurateTiming", &vars.UseAccurateTiming, CLIVarBool, CLI_PARAM_BOOL},
        {"ForceWinBrenmoorCS", &vars.ForceWinBrenmoorCS, CLIVarBool, CLI_PARAM_BOOL},
        {"ForceWinWorldCS", &vars.ForceWinWorldCS, CLIVarBool, CLI_PARAM_BOOL},
        {"AllCutScenesOff", &vars.AllCutScenesOff, CLIVarBool, CLI_PARAM_BOOL},
        {"AllowCrowdCSDuringSpeech", &settings.AllowCrowdCSDuringSpeech, CLIVarBool, CLI_PARAM_BOOL},
        {"ShowMatchEndInfo", &vars.ShowMatchEndInfo, CLIVarBool, CLI_PARAM_BOOL},
        {"FadeInSecsOverride", &vars.FadeInSecsOverride, CLIVarFloat, CLI_PARAM_FLOAT},
        {"FadeInSecsFactor", &vars.FadeInSecsFactor, CLIVarFloat, CLI_PARAM_FLOAT},
        {"FadeInSecsFactorCrowd", &vars.FadeInSecsFactorCrowd, CLIVarFloat, CLI_PARAM_FLOAT},
        {"LoadTimeOutOverride", &vars.LoadTimeOutOverride, CLIVarInt, CLI_PARAM_INT},
        {"MissedCrowdCSCount", &settings.MissedCrowdCSCount, CLIVarInt, CLI_PARAM_INT},
        {"FadeInDelayFrames", &vars.FadeInDelayFrames, CLIVarInt, CLI_PARAM_INT},
        {"GoalCSProbabilityCeleb", &settings.GoalCSProbabilityCeleb, CLIVarFloat, CLI_PARAM_FLOAT},
        {"GoalCSProbabilityCrowd", &settings.GoalCSProbabilityCrowd, CLIVarFloat, CLI_PARAM_FLOAT},
        {"CloakDebugEnabled", &vars.CloakDebugEnabled, CLIVarBool, CLI_PARAM_BOOL},
    };
    for (const auto& v : variables)
        if (CLINode* n = r.AddVariable(group, v.name, v.storage, v.fn))
            r.AddArgument(n, "Value", v.type, true);
}
