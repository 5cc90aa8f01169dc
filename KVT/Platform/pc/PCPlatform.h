// PCPlatform: the platform start-up, the main window and its message procedure.
//
// One static record holds what the platform starts before the game's own systems: the low-level
// library, the data root, the territory from "buildtype.txt", the window, the display settings
// and the device, the processor clock and the Timer with its ticking thread; the pad manager is
// started last. The application's shutdown stops them in the reverse order (the pad manager, then
// the Timer). The kernel system calls Init from its own Init and PumpMessages from its Update. Calls back
// into the game (pause, auto-resume, the DataStore) go through PCPlatformServices, which the application
// installs.
//
// Init/Shutdown restore the start state, so a process may run the start-up many times.
#pragma once

#include <cstdint>

class IMemory;

namespace host
{
class Window;
class Gfx;
class Input;
struct WindowEvent;
} // namespace host

// What the platform asks of the game above it.
class PCPlatformServices
{
public:
    virtual bool IsAutoResumeAllowed() = 0;
    virtual bool IsPaused() = 0;
    virtual void SetPaused(bool paused) = 0;
    // Element 0 of a DataStore field; false (value 0) when no field has the id.
    virtual bool GetU32(std::uint32_t id, std::uint32_t& value) = 0;
    // Adds a string under a hash at run time (key names); the string manager's result code.
    virtual std::uint32_t RegisterDynamicString(std::uint32_t, const char16_t*) { return 0; }

protected:
    ~PCPlatformServices() = default;
};

// Two optional callbacks: the start hook runs right after the screen starts, the end hook at the
// end of start-up.
struct PlatformStartHooks
{
    void (*start)() = nullptr;
    void (*end)() = nullptr;
};

enum Territory : std::int32_t
{
    TERRITORY_ENGLISH = 0,
    TERRITORY_EURO = 1,
    TERRITORY_US = 2,
    TERRITORY_JAPAN = 3,
    TERRITORY_KOREA = 4,
    TERRITORY_TAIWAN = 5,
    TERRITORY_AUSTRALIA = 6,
    TERRITORY_UNREAD = 7
};

struct PCPlatform
{
    float renderRate = 0.0f; // 1000.0 once the screen starts
    int showCommand = 0;
    host::Window* window = nullptr; // set by CreateMainWindow when a window exists
    double secondsPerCycle = 0.0;
    std::uint8_t quit = 0;
    std::uint8_t displayFlag = 0; // read by the front end's scripts
    double processorClock = 0.0;  // cycles per second
    std::int32_t territory = TERRITORY_UNREAD;
    std::int32_t territoryGroup = 0;
    // Timer start: the cycle count at start, its rate and divisor.
    std::uint64_t timerBase = 0;
    std::uint32_t timerRate = 0;
    std::uint32_t timerDivisor = 0;

    static constexpr int kDataRootSize = 512;
    static constexpr int kBuildTypeBytes = 511;
    static constexpr std::uint32_t kRandomSeed = 0x31329147;
    static constexpr int kTimerRate = 200; // Timer ticks per second, nominal
    static constexpr int kTimerDivisor = 1;

    // The record, its back ends and the game's services.
    static PCPlatform& Get();
    static void SetHost(host::Window* window, host::Gfx* gfx, host::Input* input = nullptr);
    static host::Input* HostInput();
    static host::Window* HostWindow();
    static host::Gfx* HostGfx();
    static void SetServices(PCPlatformServices* services);
    static PCPlatformServices* Services();
    // Long title of the window and short title naming the save folder.
    static void SetTitles(const char* longTitle, const char* shortTitle);
    static const char* LongTitle();
    static const char* ShortTitle();

    static void Init(PCPlatform& p, IMemory* allocator, std::int32_t* argc, char** argv,
                     const PlatformStartHooks* hooks);
    static void StartLowLevelLibrary();
    // Shuts the low-level library down when the platform started it (application shutdown).
    static void ShutdownLowLevelLibrary();
    static bool LowLevelStarted();
    static void* LowLevelAlloc(const char* name, std::uint32_t size, std::uint32_t flags);
    static bool LowLevelFree(void* p);
    static IMemory* Allocator();
    static void ReadBuildType(PCPlatform& p);
    static bool CreateMainWindow(PCPlatform& p);
    static void InitScreen(PCPlatform& p);
    // After a failed device creation: the smaller standard sizes, then the default mode (saved as
    // the user's copy when it works). Stops at a quit request; true once a device exists.
    static bool RetryDevice();
    // The window procedure for one message; returns its result.
    static std::int64_t WndProc(PCPlatform& p, const host::WindowEvent& event);
    // Empties the message queue up to a quit message; always 1.
    static int PumpMessages(PCPlatform& p);
    // The quit message was seen or SIGINT/SIGTERM arrived: start-up steps that may take long
    // (scripts, loadset waits, device retries) look at it and stop.
    static bool QuitRequested();
    // Back to the start state (tests and the end of a run).
    static void Reset();

    // The data root: the working directory and one backslash; empty when it did not fit.
    static const char* DataRoot();
    static bool WindowActive();
};
