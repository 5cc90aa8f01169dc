// Application and GameMain: the start-up record, the frame record and the whole lifecycle of
// the game program (start-up, the frame loop, shutdown).
//
// KvtEntry (GameEntry.h) takes the single-instance lock, splits the arguments into the
// Application record, runs Application::Init, calls GameMain::Frame until it returns true and
// then GameMain::Shutdown. Every Init/Shutdown pair restores its start state, so tests run the
// whole sequence many times in one process on the null back ends.
#pragma once

#include "CLI/CLIScriptRequest.h"
#include "EventSystem/GameClock.h"

#include <cstdint>

class ISystem;
struct QuitEvent;

struct Application
{
    static constexpr int kArgSlots = 8;

    char* argv[kArgSlots] = {};
    std::int32_t argc = 0;
    const char* longTitle = "";
    const char* shortTitle = "";
    std::uint8_t unloadRequest = 0;
    std::uint8_t loadRequest = 0;

    // Fills the argument slots: slot 0 "KVT.exe", then each element split on blank and tab,
    // empty tokens dropped, at most 7 more (extra tokens dropped with one warning).
    static void SplitArguments(Application& app, int count, const char* const* args);

    static void Init(Application& app, std::int32_t argc, struct GameMain& main);
    static void ParseCommandLine(std::int32_t argc, Application& app);
    static void InitSystems(Application& app, std::int32_t argc, struct GameMain& main);
    static void StartSystems(struct GameMain& main);
    static void StopSystems(struct GameMain& main);
    static void ShutdownSystems(struct GameMain& main);
    static void UnloadMatchLoadsets();
    static void LoadMatchLoadsets();

    // Start-up data.
    static void DetectTerritory();
    static std::uint32_t SelectLanguage();
    static void SelectTitles(std::uint32_t languageBit);
    static void RunDataStoreScript();
    static void PutDisplayModes();
    static void LoadLanguages();
    static void LoadScreenData();
    static std::uint32_t Territory();
    // Back to the territory of the start state (no marker read yet).
    static void ResetTerritory();

    // The Kernel and Game command groups.
    static void RegisterCommands(struct GameMain& main);
    static void OnStadiumCommand(std::uintptr_t data, int count, struct CLIValue* values);
    static void OnTeamsCommand(std::uintptr_t data, int count, struct CLIValue* values);

    static Application& Get();
};

// Values behind the Kernel and Game commands.
struct KernelValues
{
    std::uint8_t playMovie = 1;
    std::uint32_t stadiumLoadset = 5;
    std::uint32_t teamLoadsets[2] = {49, 52};
    std::int32_t seekerGameType = 0;
    std::int32_t gameTimeOut = 60;
    std::int32_t feTimeOut = 60;
    std::int32_t inputTimeOut = 60;
    std::int32_t skipSeekerGame = 0;
    std::uint32_t matchDescSelector = 0;
};
KernelValues& Kernel();

enum GameClockIndex
{
    CLOCK_START = 0,
    CLOCK_TICK = 1,
    CLOCK_UPDATE = 2,
    CLOCK_RENDER = 3
};

struct GameMain
{
    static constexpr int kCaptureName = 259;

    GameClock clocks[4];
    std::uint64_t now = 0;
    std::uint8_t quit = 0;
    char captureName[kCaptureName] = {};
    std::uint32_t captureCount = 0;
    CLIScriptRequest autoexecRequest;
    CLIScriptRequest debugRequest;

    static bool Frame(GameMain& main);
    static bool CaptureFrame(GameMain& main);
    static std::uint64_t Now();
    static void Shutdown(GameMain& main);
    void OnQuit(QuitEvent* event);

    // Back to the start state of the "now" source (running total and last sample).
    static void ResetNow();
    static GameMain& Get();
};

// Loadset indexes the core names.
enum CoreLoadset : std::uint32_t
{
    LOADSET_SYSTEM = 1,
    LOADSET_TEST_STADIUM = 2,
    LOADSET_TEAM_TEST1 = 47,
    LOADSET_TEAM_TEST2 = 48,
    LOADSET_HUD = 92,
    LOADSET_DATASTORE = 94,
    LOADSET_SCREENLIST = 95,
    LOADSET_CLI = 97,
    LOADSET_MATCH_DESC_SKYVOLLEY = 99,
    LOADSET_LANGUAGE_INDEX = 107
};

// A record of the lifecycle calls in order, for start-up and shutdown order checks.
namespace GameJournal
{
constexpr int kEntries = 128;
void Note(const char* text);
int Count();
const char* At(int index);
void Clear();
} // namespace GameJournal
