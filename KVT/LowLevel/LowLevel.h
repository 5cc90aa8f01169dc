// The frame of the low-level system library: the configuration block every module reads, the
// fatal error report, and the cleanup table run when a fatal error ends the program.
//
// Start order: THREAD_init, PRINT_init, CPU_detect, TIMER_init(100), FILE_sethooks, FILESYS_init,
// ASYNCFILE_init. Shutdown order: ASYNCFILE_shutdown, FILESYS_shutdown, TIMER_shutdown,
// PRINT_shutdown, THREAD_shutdown. Every module's shutdown checks its initialised flag, so each
// may run again (from the cleanup table, or after a test already shut it down).
#pragma once

#include <cstdarg>
#include <cstdint>

// Allocation hook: label of the block, size in bytes, flags (0x100 for the library's own blocks).
using LOWLEVEL_ALLOCHOOK = void* (*)(const char* name, std::uint32_t size, std::uint32_t flags);
// Returns a block obtained from the alloc hook.
using LOWLEVEL_FREEHOOK = void (*)(void* memory);
// Receives every fatal library error (printf format). The default hook never returns; a
// replacement may, and every module then goes on with its documented fall-back.
using ERROR_HOOK = void (*)(const char* format, ...);

// Flags of the library's own allocations.
constexpr std::uint32_t LOWLEVEL_ALLOC_OWN = 0x100;

struct LowLevelConfig
{
    std::int32_t syncPriority;        // priority of the one-call file functions
    const char* cacheDatabaseName;    // disk-cache database file
    const char* cacheTemporaryName;   // disk-cache temporary file
    const char* cacheFailureText;     // report text of a broken cache database
    LOWLEVEL_ALLOCHOOK allocHook;     // null until FILE_sethooks
    LOWLEVEL_FREEHOOK freeHook;       // null until FILE_sethooks
    std::int32_t processorCount;      // set by CPU_detect
    std::int32_t family6OrLater;      // set by CPU_detect
    std::int32_t hasTimeStampCounter; // set by CPU_detect
    std::int32_t vendorIntel;         // set by CPU_detect
    ERROR_HOOK errorHook;             // never null: ERROR_sethook(nullptr) restores the default
    // Disk cache: empty in the game; an installation that caches fills them before FCACHE_init.
    const char* cacheFolder = nullptr;       // ends with a separator
    std::int64_t cacheSizeLimit = 0;         // bytes
    const char* cacheSourceFolder = nullptr; // prefixed to names copied by streaming
    std::int64_t cacheFreeFloor = 0;         // bytes; negative turns the free-space check off
};

// The one configuration block, initialised at load time.
extern LowLevelConfig g_lowLevelConfig;

// Largest text a report carries (511 characters and the terminator).
constexpr int ERROR_TEXTBYTES = 512;

// Formats the text (a null format gives an empty text, longer output is cut to 511 characters)
// and calls the error hook with "%s" and that text. Safe from any thread.
void ERROR_report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The default hook: prints "ERROR: <text>" on channel "alert", runs the cleanup table and ends
// the process with status 1. The fatal path runs once: a report from another thread meanwhile
// prints its line and waits for the exit; a report from inside a cleanup function prints and
// returns, and the cleanup goes on.
void ERROR_defaulthook(const char* format, ...);
// Installs an error hook and returns the previous one; null reinstalls the default hook.
ERROR_HOOK ERROR_sethook(ERROR_HOOK hook);

// Stores the alloc and free hooks in the configuration block.
void FILE_sethooks(LOWLEVEL_ALLOCHOOK alloc, LOWLEVEL_FREEHOOK release);

using CLEANUP_FN = void (*)();
constexpr int CLEANUP_SLOTS = 64;

// Adds a function to the first empty slot; a function already present, or a full table, is ignored.
void CLEANUP_add(CLEANUP_FN fn);
// Calls the registered functions from slot 63 down to 0 (reverse order of registration), emptying
// each slot before its call, so a function that reports a fatal error is not run a second time.
void CLEANUP_run();
// CLEANUP_run, then flushes standard output and error and ends the process with status 1 (the
// fatal-error exit, without running static destructors under other threads). Once per process:
// a second thread calling it waits for the first one's exit.
[[noreturn]] void CLEANUP_exit();
// Number of functions in the table (for tests and the probe tool).
int CLEANUP_count();
