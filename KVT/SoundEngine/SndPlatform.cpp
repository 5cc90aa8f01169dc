#include "SoundEngine/SndPlatform_local.h"

#include "LowLevel/LowLevel.h"
#include "LowLevel/Print.h"
#include "LowLevel/SyncTask.h"
#include "LowLevel/Thread.h"

#include <atomic>
#include <cstdio>

namespace
{

// The task list calls (argument, lateness) functions; the engine's service takes neither.
std::atomic<void (*)()> g_task{nullptr};

std::int32_t runTask(std::int32_t, std::int32_t)
{
    if (void (*fn)() = g_task.load())
        fn();
    return 0;
}

} // namespace

void SNDPLAT_synctaskadd(void (*fn)(), int interval, int firstDelay)
{
    g_task = fn;
    SYNCTASK_add(runTask, interval, firstDelay);
}

void SNDPLAT_synctaskrun()
{
    SYNCTASK_run(0);
}

void SNDPLAT_cleanupadd(void (*fn)())
{
    CLEANUP_add(fn);
}

void SNDPLAT_vprint(const char* fmt, va_list args)
{
    char line[512];
    std::vsnprintf(line, sizeof line, fmt, args);
    PRINT_print(PRINT_VESK, "%s\n", line);
}

void SNDPLAT_raisepriority()
{
    // A refused raise is reported once by the library; the thread then runs at normal priority.
    THREAD_setpriority(THREAD_SELF, THREAD_PRIORITY_TIMECRITICAL);
}
