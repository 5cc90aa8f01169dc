// Stand-in for the low-level library's start and shutdown until its modules land: each step is
// recorded in order and does nothing else.
#include "Platform/pc/PCLowLevel_local.h"

namespace
{

constexpr int kJournal = 32;
const char* g_journal[kJournal];
int g_count = 0;

void Note(const char* step)
{
    if (g_count < kJournal)
        g_journal[g_count++] = step;
}

} // namespace

namespace PCLowLevel
{

void Start(AllocHook, FreeHook)
{
    Note("THREAD_init");
    Note("PRINT_init");
    Note("CPU_detect");
    Note("TIMER_init");
    Note("FILE_sethooks");
    Note("FILESYS_init");
    Note("ASYNCFILE_init");
}

void Shutdown()
{
    Note("ASYNCFILE_shutdown");
    Note("FILESYS_shutdown");
    Note("TIMER_shutdown");
    Note("PRINT_shutdown");
    Note("THREAD_shutdown");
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
