#include "SoundEngine/SndPlatform_local.h"

#include "Host/SoundThread.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{

constexpr int kTaskSlots = 16;
constexpr int kCleanupSlots = 32;

struct Task
{
    void (*fn)();
    int interval;
    int due;
    bool busy;
};

std::mutex g_taskMutex;
Task g_tasks[kTaskSlots];
int g_taskCount = 0;
int g_taskTicks = 0;

void (*g_cleanups[kCleanupSlots])();
int g_cleanupCount = 0;
bool g_cleanupRegistered = false;

void runCleanups()
{
    while (g_cleanupCount > 0)
    {
        void (*fn)() = g_cleanups[--g_cleanupCount];
        fn();
    }
}

} // namespace

bool SNDPLAT_synctaskadd(void (*fn)(), int interval, int firstDelay)
{
    std::lock_guard<std::mutex> guard(g_taskMutex);
    for (int i = 0; i < g_taskCount; ++i)
    {
        if (g_tasks[i].fn == fn)
            return true;
    }
    if (g_taskCount == kTaskSlots)
    {
        std::fprintf(stderr, "SYNCTASK_add - LIST FULL\n");
        return false;
    }
    if (interval < 0)
        interval = 0;
    if (interval == 0)
        interval = 1;
    g_tasks[g_taskCount++] = Task{fn, interval, g_taskTicks + firstDelay, false};
    return true;
}

void SNDPLAT_synctaskrun()
{
    Task due[kTaskSlots];
    int n = 0;
    {
        std::lock_guard<std::mutex> guard(g_taskMutex);
        ++g_taskTicks;
        for (int i = 0; i < g_taskCount; ++i)
        {
            if (!g_tasks[i].busy && g_tasks[i].due <= g_taskTicks)
            {
                g_tasks[i].due = g_taskTicks + g_tasks[i].interval;
                due[n++] = g_tasks[i];
            }
        }
    }
    for (int i = 0; i < n; ++i)
        due[i].fn();
}

void SNDPLAT_cleanupadd(void (*fn)())
{
    for (int i = 0; i < g_cleanupCount; ++i)
    {
        if (g_cleanups[i] == fn)
            return;
    }
    if (g_cleanupCount == kCleanupSlots)
        return;
    g_cleanups[g_cleanupCount++] = fn;
    if (!g_cleanupRegistered)
    {
        g_cleanupRegistered = true;
        std::atexit(runCleanups);
    }
}

void SNDPLAT_vprint(const char* fmt, va_list args)
{
    char line[512];
    std::vsnprintf(line, sizeof(line), fmt, args);
    std::fprintf(stderr, "vesk: %s\n", line);
}

bool SNDPLAT_raisepriority()
{
    return host::raiseSoundThreadPriority();
}
