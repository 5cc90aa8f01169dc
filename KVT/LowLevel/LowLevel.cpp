#include "LowLevel/LowLevel.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "Host/Os.h"
#include "LowLevel/Print.h"

LowLevelConfig g_lowLevelConfig = {
    100,
    "cache.dat",
    "C_TMP00_.DAT",
    "A fatal error has occurred in the installer.  Try deleting the file cache.dat in the Game Install "
    "Directory and run the game again.\n",
    nullptr,
    nullptr,
    0,
    0,
    0,
    0,
    ERROR_defaulthook,
};

namespace
{

// Slots are taken and emptied atomically, so each function runs once even when two threads end
// the program at the same time or a cleanup function itself reports a fatal error.
std::atomic<CLEANUP_FN> g_cleanup[CLEANUP_SLOTS];

// The exit status of a fatal library error.
constexpr int kFatalExitStatus = 1;

// The fatal path runs once per process: the first thread to enter it runs the cleanup table and
// ends the process; any other thread waits for that exit; a report from inside a cleanup function
// (on the thread running the table) returns so the table goes on.
std::atomic<bool> g_fatalTaken{false};
thread_local bool t_runningFatal = false;

[[noreturn]] void WaitForExit()
{
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

void FormatReport(char (&text)[ERROR_TEXTBYTES], const char* format, va_list args)
{
    text[0] = '\0';
    if (format)
        std::vsnprintf(text, sizeof text, format, args);
}

} // namespace

void ERROR_report(const char* format, ...)
{
    char text[ERROR_TEXTBYTES];
    va_list args;
    va_start(args, format);
    FormatReport(text, format, args);
    va_end(args);
    const ERROR_HOOK hook = g_lowLevelConfig.errorHook ? g_lowLevelConfig.errorHook : ERROR_defaulthook;
    hook("%s", text);
}

void ERROR_defaulthook(const char* format, ...)
{
    char text[ERROR_TEXTBYTES];
    va_list args;
    va_start(args, format);
    FormatReport(text, format, args);
    va_end(args);
    PRINT_print(PRINT_ALERT, "ERROR: %s", text);
    if (t_runningFatal)
        return;
    CLEANUP_exit();
}

ERROR_HOOK ERROR_sethook(ERROR_HOOK hook)
{
    const ERROR_HOOK previous = g_lowLevelConfig.errorHook;
    g_lowLevelConfig.errorHook = hook ? hook : ERROR_defaulthook;
    return previous ? previous : ERROR_defaulthook;
}

void FILE_sethooks(LOWLEVEL_ALLOCHOOK alloc, LOWLEVEL_FREEHOOK release)
{
    g_lowLevelConfig.allocHook = alloc;
    g_lowLevelConfig.freeHook = release;
}

void CLEANUP_add(CLEANUP_FN fn)
{
    if (!fn)
        return;
    for (const auto& slot : g_cleanup)
    {
        if (slot.load() == fn)
            return;
    }
    for (auto& slot : g_cleanup)
    {
        CLEANUP_FN empty = nullptr;
        if (slot.compare_exchange_strong(empty, fn))
            return;
    }
}

void CLEANUP_run()
{
    for (int i = CLEANUP_SLOTS - 1; i >= 0; --i)
    {
        const CLEANUP_FN fn = g_cleanup[i].exchange(nullptr);
        if (fn)
            fn();
    }
}

void CLEANUP_exit()
{
    if (!t_runningFatal && g_fatalTaken.exchange(true))
        WaitForExit();
    // Re-entered from a cleanup function, the rest of the table still runs once (slots are taken
    // atomically) before the exit.
    t_runningFatal = true;
    CLEANUP_run();
    host::GetOs().ExitProcess(kFatalExitStatus);
    __builtin_unreachable();
}

int CLEANUP_count()
{
    int n = 0;
    for (const auto& slot : g_cleanup)
        n += slot.load() != nullptr;
    return n;
}
