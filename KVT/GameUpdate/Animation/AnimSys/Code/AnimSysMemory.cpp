/*
 * Holds the library's process-wide bindings: allocator, heap region source, print hook and exit
 * table. Allocation and release go through whichever allocator is bound at the time of the call,
 * so a block must be freed while the allocator it came from is still bound. Exit functions sit in
 * a stack that is emptied as it runs.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include "Memory/IMemory.h"

#include <cstdarg>
#include <cstdio>

namespace
{

IMemory* g_allocator = nullptr;
IMemory* g_regionSource = nullptr;
std::uint32_t g_regionSize = 0;
AnimSysPrintHook g_printHook = nullptr;

AnimSysExitFunction g_exitTable[kAnimSysExitSlots] = {};
int g_exitCount = 0;

} // namespace

IMemory* AnimSys_GetAllocator()
{
    return g_allocator;
}

void AnimSys_SetAllocator(IMemory* memory)
{
    g_allocator = memory;
}

IMemory* AnimSys_GetRegionSource()
{
    return g_regionSource;
}

std::uint32_t AnimSys_GetRegionSize()
{
    return g_regionSize;
}

void AnimSys_SetRegion(IMemory* source, std::uint32_t size)
{
    g_regionSource = source;
    g_regionSize = size;
}

void* AnimSys_Alloc(std::uint32_t size, const char* file, int line)
{
    return g_allocator ? g_allocator->Alloc(size, file, line) : nullptr;
}

void AnimSys_Free(void* p, const char* file, int line)
{
    // Without an allocator the block is left alone, not freed.
    if (p && g_allocator)
        g_allocator->Free(p, file, line);
}

void AnimSys_SetPrintHook(AnimSysPrintHook hook)
{
    g_printHook = hook;
}

AnimSysPrintHook AnimSys_GetPrintHook()
{
    return g_printHook;
}

void AnimSys_Print(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_printHook)
        g_printHook(text);
    else
    {
        std::fputs(text, stdout);
        std::fflush(stdout);
    }
}

bool AnimSys_RegisterExitFunction(AnimSysExitFunction fn)
{
    if (g_exitCount >= kAnimSysExitSlots)
    {
        AnimSys_Print(
            "AnimSys_RegisterExitFunction WARNING: exit table full (%d entries), function dropped\n",
            kAnimSysExitSlots);
        return false;
    }
    g_exitTable[g_exitCount++] = fn;
    return true;
}

void AnimSys_RunExitFunctions()
{
    const int found = g_exitCount;
    while (g_exitCount != 0)
    {
        // The slot is emptied before the call, so a function may register another one, which takes
        // this slot and runs next: with A and B registered, B runs first, and a C that B adds runs
        // before A.
        --g_exitCount;
        AnimSysExitFunction fn = g_exitTable[g_exitCount];
        g_exitTable[g_exitCount] = nullptr;
        if (fn)
            fn();
    }
    AnimSys_Print("\n*************************\n%d Exit Functions Processed\n*************************\n\n",
                  found);
}

int AnimSys_ExitFunctionCount()
{
    return g_exitCount;
}
