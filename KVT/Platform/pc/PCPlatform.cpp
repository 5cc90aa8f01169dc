/*
 * Brings the platform up step by step, then feeds window messages to the game. Init's order
 * matters because later steps use what earlier ones left behind: the allocator serves the
 * low-level library, the data root comes before the build type file is resolved, and the window
 * exists before the device is made for it. Back ends, services and titles are installed through
 * setters and kept in file-level pointers, so SetHost and SetTitles belong before Init.
 * PumpMessages drains the queue into WndProc, which passes on keys and text and handles
 * activation. A quit is a flag in the record that the long steps poll through QuitRequested.
 */
#include "Platform/pc/PCPlatform.h"

#include "Common/PrintableText.h"

#include "CLI/KeyboardFocus.h"
#include "Common/Random.h"
#include "Host/Files.h"
#include "Host/Gfx.h"
#include "Host/Window.h"
#include "Memory/IMemory.h"
#include "Platform/DebugPrint.h"
#include "Platform/PadManager.h"
#include "Platform/Timer.h"
#include "Platform/pc/PCClock.h"
#include "Platform/pc/PCDisplaySettings.h"
#include "Platform/pc/PCLowLevel_local.h"
#include "Platform/pc/PCSavePaths.h"
#include "Platform/pc/PCScreen.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Init, WndProc and PumpMessages take the record as a parameter, but HostWindow, QuitRequested and
// Reset use this one, so the record passed in has to be the one Get returns for them to agree.
PCPlatform g_platform;
host::Window* g_window = nullptr;
host::Gfx* g_gfx = nullptr;
host::Input* g_input = nullptr;
PCPlatformServices* g_services = nullptr;
IMemory* g_allocator = nullptr;
// 1 until the low-level library is started, set back when it shuts down.
std::uint8_t g_libraryNotStarted = 1;
// Text with a trailing backslash for callers of DataRoot; the host file layer is given its own
// root, which ends in a forward slash.
char g_dataRoot[PCPlatform::kDataRootSize] = {};
// The activation state WndProc handled last. It makes repeated messages harmless: the cursor is
// hidden or shown on a change of state alone.
bool g_windowActive = false;
const char* g_longTitle = "KVT Skyvolley";
const char* g_shortTitle = "KVT";

// The five standard sizes the device creation steps down through.
constexpr int kStandardSizes[5][2] = {{640, 480}, {800, 600}, {1024, 768}, {1152, 864}, {1600, 1200}};

} // namespace

PCPlatform& PCPlatform::Get()
{
    return g_platform;
}

void PCPlatform::SetHost(host::Window* window, host::Gfx* gfx, host::Input* input)
{
    g_window = window;
    g_gfx = gfx;
    g_input = input;
}

host::Input* PCPlatform::HostInput()
{
    return g_input;
}

host::Window* PCPlatform::HostWindow()
{
    // This is the record's window, not the one given to SetHost: it stays null until
    // CreateMainWindow succeeds, and the screen code then skips placing a window.
    return g_platform.window;
}
host::Gfx* PCPlatform::HostGfx()
{
    return g_gfx;
}
void PCPlatform::SetServices(PCPlatformServices* services)
{
    g_services = services;
}
PCPlatformServices* PCPlatform::Services()
{
    return g_services;
}

void PCPlatform::SetTitles(const char* longTitle, const char* shortTitle)
{
    // The pointers are kept, not the text, so the caller's strings must stay alive as long as the
    // titles are in use. Null becomes an empty title.
    g_longTitle = longTitle ? longTitle : "";
    g_shortTitle = shortTitle ? shortTitle : "";
}

const char* PCPlatform::LongTitle()
{
    return g_longTitle;
}
const char* PCPlatform::ShortTitle()
{
    return g_shortTitle;
}
const char* PCPlatform::DataRoot()
{
    return g_dataRoot;
}
bool PCPlatform::WindowActive()
{
    return g_windowActive;
}
IMemory* PCPlatform::Allocator()
{
    return g_allocator;
}

void PCPlatform::Init(PCPlatform& p, IMemory* allocator, std::int32_t*, char**,
                      const PlatformStartHooks* hooks)
{
    Random_Seed(kRandomSeed);
    // Has to be set before the library starts, because LowLevelAlloc reads it and answers null
    // without it.
    g_allocator = allocator;
    StartLowLevelLibrary();

    // The data root: the working directory and one backslash, or nothing when that does not fit.
    const std::string cwd = host::FilesCurrentDirectory();
    g_dataRoot[0] = 0;
    // Room is needed for the backslash and the terminator: a path of 510 characters just fits the
    // 512 bytes, while one of 511 leaves the root empty.
    if (!cwd.empty() && cwd.size() + 1 < sizeof g_dataRoot)
        std::snprintf(g_dataRoot, sizeof g_dataRoot, "%s\\", cwd.c_str());
    // Done even when the text above did not fit, so file access does not depend on the length of
    // the path.
    if (!cwd.empty())
        host::FilesSetDataRoot(cwd.back() == '/' ? cwd : cwd + "/");

    // The settings' default detail levels follow from the processor detection's clock.
    p.processorClock = PCClock::Get().Rate();
    ReadBuildType(p);
    CreateMainWindow(p);
    // Must come before InitScreen, which may save a display mode into this folder.
    PCDisplay::SetSaveFolder(PCSavePaths::Init(g_shortTitle).c_str());
    InitScreen(p);
    if (hooks && hooks->start)
        hooks->start();

    PCClock& clock = PCClock::Get();
    p.processorClock = clock.Rate();
    // The inverse turns cycle counts into seconds by a multiplication: 2,000,000,000 cycles per
    // second gives 5e-10. An unknown clock of 0 gives 0 instead of a division by zero.
    p.secondsPerCycle = p.processorClock > 0.0 ? 1.0 / p.processorClock : 0.0;
    DebugPrint("CPU Frequency = %f\n", p.processorClock);

    // Timer start at rate 200, divisor 1: its base count is what Now measures from, and its
    // ticking thread drives what registers with it (a movie's audio clock).
    p.timerBase = clock.Cycles();
    p.timerRate = kTimerRate;
    p.timerDivisor = kTimerDivisor;
    Timer::Start(kTimerRate, 0, kTimerDivisor);

    PadManager::Get().Init();
    clock.SleepMs(1000);
    if (hooks && hooks->end)
        hooks->end();
}

void PCPlatform::StartLowLevelLibrary()
{
    // A second call does nothing, so Init may run again while the library is still up.
    if (!g_libraryNotStarted)
        return;
    g_libraryNotStarted = 0;
    PCLowLevel::Start(LowLevelAlloc, LowLevelFree);
}

void PCPlatform::ShutdownLowLevelLibrary()
{
    if (g_libraryNotStarted)
        return;
    PCLowLevel::Shutdown();
    g_libraryNotStarted = 1;
}

bool PCPlatform::LowLevelStarted()
{
    return g_libraryNotStarted == 0;
}

void* PCPlatform::LowLevelAlloc(const char*, std::uint32_t size, std::uint32_t)
{
    // The allocator is looked up at each call, so after Reset has cleared it the library gets null
    // here and LowLevelFree leaves blocks alone.
    return g_allocator ? g_allocator->Alloc(size, "platform\\iMemory", 23) : nullptr;
}

bool PCPlatform::LowLevelFree(void* block)
{
    if (g_allocator)
        g_allocator->Free(block, "platform\\iMemory", 24);
    return true;
}

// A missing or empty file leaves the text empty, which matches no word and gives the English
// territory. The words are searched anywhere in the text and case matters.
void PCPlatform::ReadBuildType(PCPlatform& p)
{
    // One byte more than is ever read, so the terminator fits even after a full read of 511 bytes.
    char text[kBuildTypeBytes + 1] = {};
    const std::string path = host::FilesResolve("buildtype.txt");
    if (std::FILE* f = path.empty() ? nullptr : host::FilesOpenRegular(path, nullptr))
    {
        const std::size_t got = std::fread(text, 1, kBuildTypeBytes, f);
        text[got] = 0;
        std::fclose(f);
    }
    // The file's own line end is not repeated before ours; control bytes (but tab) are shown as
    // '?', so a damaged file cannot drive the terminal.
    std::size_t shown = std::strlen(text);
    while (shown > 0 && (text[shown - 1] == '\r' || text[shown - 1] == '\n'))
        --shown;
    std::printf("buildtype = %s\n", PrintableText(std::string_view(text, shown)).c_str());
    // The first match in table order wins. AUSTRALIA has to stand before US because it contains
    // those two letters and would otherwise be taken for US.
    static const struct
    {
        const char* word;
        std::int32_t territory;
    } kWords[] = {{"ENGLISH", TERRITORY_ENGLISH},     {"EURO", TERRITORY_EURO},
                  {"AUSTRALIA", TERRITORY_AUSTRALIA}, {"US", TERRITORY_US},
                  {"JAPAN", TERRITORY_JAPAN},         {"KOREA", TERRITORY_KOREA},
                  {"TAIWAN", TERRITORY_TAIWAN}};
    p.territory = TERRITORY_ENGLISH;
    for (const auto& w : kWords)
        if (std::strstr(text, w.word))
        {
            p.territory = w.territory;
            break;
        }
    p.territoryGroup = (p.territory == TERRITORY_US || p.territory == TERRITORY_JAPAN ||
                        p.territory == TERRITORY_KOREA || p.territory == TERRITORY_TAIWAN)
                           ? 1
                           : 0;
}

// On failure the record's window stays null, which is how later code learns that there is none;
// Init carries on regardless of the result.
bool PCPlatform::CreateMainWindow(PCPlatform& p)
{
    p.window = nullptr;
    if (!g_window)
        return false;
    const ScreenSettings& s = PCDisplay::Screen();
    host::WindowCreateInfo info;
    info.className = "KVT";
    info.iconId = 105;
    info.title = g_longTitle;
    info.fullScreen = s.fullScreen != 0;
    info.x = 0;
    info.y = 0;
    // A full-screen window starts with no size of its own; PCScreen places it once the display
    // mode is known.
    info.width = info.fullScreen ? 0 : s.width;
    info.height = info.fullScreen ? 0 : s.height;
    if (!g_window->create(info))
        return false;
    g_window->disableScreenSaver();
    p.window = g_window;
    return true;
}

void PCPlatform::InitScreen(PCPlatform& p)
{
    PCDisplay::RegisterDisplayCommands(p);
    PCScreen::EnumerateAdapters();
    PCDisplay::ExecuteScreenCli(p);
    p.renderRate = 1000.0f;
    bool made = PCScreen::CreateDevice() == host::kGfxOk;
    if (!made)
        made = RetryDevice();
    // A failure caused by a quit request is not reported, since RetryDevice gives up on purpose in
    // that case.
    if (!made && !QuitRequested())
    {
        // Without a device no frame can be drawn: the run ends through the normal shutdown.
        std::fputs("PCPlatform::InitScreen: no graphics device could be created; the game will quit\n",
                   stderr);
        p.quit = 1;
    }
    // A user's copy holding a refused value is rewritten with the mode in use.
    if (made && PCDisplay::UserCopyRefused())
        PCDisplay::SaveCurrentMode();
}

bool PCPlatform::RetryDevice()
{
    ScreenSettings& s = PCDisplay::Screen();
    // Step down from the largest standard width below the configured one (the configured one
    // itself when it is standard) to 640 x 480; 640 is not retried.
    int at = -1;
    // The comparison is strict. A width of 1280 starts at 1152 x 864 and goes down through 1024,
    // 800 and 640; a width of 1024 starts at 800 x 600. At 640 or less nothing is found and the
    // default mode is tried at once.
    for (int i = 4; i >= 0; --i)
        if (kStandardSizes[i][0] < s.width)
        {
            at = i;
            break;
        }
    bool made = false;
    // The quit request is looked at before each try, as creating a device can take long.
    for (int i = at; i >= 0 && !made && !QuitRequested(); --i)
    {
        s.width = kStandardSizes[i][0];
        s.height = kStandardSizes[i][1];
        made = PCScreen::CreateDevice() == host::kGfxOk;
    }
    // Last, the default mode: when it works it becomes the user's copy, so that the next start
    // does not fail the same way.
    if (!made && !QuitRequested())
    {
        PCDisplay::UseDefaultMode();
        made = PCScreen::CreateDevice() == host::kGfxOk;
        if (made)
        {
            std::fprintf(stderr,
                         "PCPlatform::InitScreen: the configured display mode failed; using %d x %d in a "
                         "window\n",
                         s.width, s.height);
            PCDisplay::SaveCurrentMode();
        }
    }
    return made;
}

bool PCPlatform::QuitRequested()
{
    // Looks at the signal as well as the flag, because start-up steps run while no messages are
    // being pumped.
    return g_platform.quit != 0 || host::QuitSignalPending();
}

std::int64_t PCPlatform::WndProc(PCPlatform& p, const host::WindowEvent& event)
{
    host::Window* w = p.window;
    switch (event.message)
    {
        case host::WindowMessage::Destroy:
            // The quit travels through the queue: PumpMessages turns this message into the quit
            // flag, so messages queued before it are still handled.
            if (w)
                w->postMessage({host::WindowMessage::Quit, 0});
            return 0;
        case host::WindowMessage::ActivateApp:
            std::fprintf(stderr, "Message received: WM_ACTIVATEAPP 0x%x\n", event.param);
            if (event.param)
            {
                // A pause is lifted here only when the services allow it.
                if (g_services && g_services->IsAutoResumeAllowed() && g_services->IsPaused())
                {
                    std::fputs("WndProc: UnPausing app\n", stderr);
                    g_services->SetPaused(false);
                }
                PadManager::Get().Acquire();
                // Hidden on the change to active alone, so that hide and show calls stay paired.
                if (!g_windowActive && w)
                    w->showCursor(false);
                g_windowActive = true;
            }
            else if (g_windowActive)
            {
                // A full-screen game loses its display when it is left, so the device is marked
                // lost at once and the game paused. A windowed game keeps running and gives up
                // just the pads and the cursor.
                if (PCDisplay::Screen().fullScreen != 0)
                {
                    PCScreen::SetDeviceLost(true);
                    if (g_services && !g_services->IsPaused())
                    {
                        std::fputs("WndProc: Pausing app\n", stderr);
                        g_services->SetPaused(true);
                    }
                }
                PadManager::Get().Unacquire();
                if (w)
                    w->showCursor(true);
                g_windowActive = false;
            }
            return 0;
        case host::WindowMessage::KeyUp:
            KeyboardFocus::OnKeyUp(event.param);
            return 0;
        case host::WindowMessage::KeyDown:
            KeyboardFocus::OnKeyDown(event.param, (event.flags & host::kWindowShift) != 0,
                                     (event.flags & host::kWindowRepeat) != 0);
            return 0;
        case host::WindowMessage::Text:
            KeyboardFocus::OnText(event.text, host::kWindowTextBytes,
                                  (event.flags & host::kWindowShift) != 0);
            return 0;
        case host::WindowMessage::TextEditing:
            KeyboardFocus::OnTextEditing(event.text, host::kWindowTextBytes);
            return 0;
        default:
            return 0;
    }
}

int PCPlatform::PumpMessages(PCPlatform& p)
{
    host::Window* w = p.window ? p.window : g_window;
    host::WindowEvent e;
    while (w && w->peekMessage(e))
    {
        // Stops at the quit message; whatever is queued behind it is not delivered.
        if (e.message == host::WindowMessage::Quit)
        {
            p.quit = 1;
            break;
        }
        WndProc(p, e);
    }
    // Without a usable device there is nothing to draw, so each call gives up 100 ms instead of
    // spinning. BeginScene clears the state once the device is back.
    if (PCScreen::DeviceLost())
        PCClock::Get().SleepMs(100);
    return 1;
}

void PCPlatform::Reset()
{
    // A window that CreateMainWindow never took into the record is not destroyed. The test needs
    // the record, so it comes before the record is cleared.
    if (g_window && g_platform.window)
        g_window->destroy();
    PadManager::Get().Shutdown();
    Timer::Shutdown();
    // The host back ends, the services, the titles and the library flag are kept, so Init can
    // follow without installing them again.
    g_platform = PCPlatform{};
    g_allocator = nullptr;
    g_dataRoot[0] = 0;
    g_windowActive = false;
}
