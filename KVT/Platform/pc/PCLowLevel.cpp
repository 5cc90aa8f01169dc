// The platform's start and shutdown of the low-level system library, in the library's order.
#include "Platform/pc/PCLowLevel_local.h"

#include "LowLevel/Cpu.h"
#include "LowLevel/File.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Print.h"
#include "LowLevel/Thread.h"
#include "LowLevel/Timer.h"

namespace
{

constexpr int kJournal = 32;
const char* g_journal[kJournal];
int g_count = 0;
PCLowLevel::FreeHook g_free = nullptr;

void Note(const char* step)
{
    if (g_count < kJournal)
        g_journal[g_count++] = step;
}

// The library's free hook returns nothing; the platform's reports success.
void FreeAdapter(void* p)
{
    if (g_free)
        g_free(p);
}

} // namespace

namespace PCLowLevel
{

void Start(AllocHook alloc, FreeHook free)
{
    g_free = free;
    g_count = 0;
    THREAD_init();
    Note("THREAD_init");
    PRINT_init();
    Note("PRINT_init");
    CPU_detect();
    Note("CPU_detect");
    TIMER_init(100);
    Note("TIMER_init");
    FILE_sethooks(alloc, FreeAdapter);
    Note("FILE_sethooks");
    FILESYS_init(0, 0, 0);
    Note("FILESYS_init");
    // The asynchronous request module (16 requests) starts here once it lands.
    Note("ASYNCFILE_init");
}

void Shutdown()
{
    Note("ASYNCFILE_shutdown");
    FILESYS_shutdown();
    Note("FILESYS_shutdown");
    TIMER_shutdown();
    Note("TIMER_shutdown");
    PRINT_shutdown();
    Note("PRINT_shutdown");
    THREAD_shutdown();
    Note("THREAD_shutdown");
    FILE_sethooks(nullptr, nullptr);
    g_free = nullptr;
}

const char* const* Journal(int& count)
{
    count = g_count;
    return g_journal;
}

void ClearJournal()
{
    g_count = 0;
}

} // namespace PCLowLevel
