// The platform's start and shutdown of the low-level system library, in the library's order:
// threads, print channels, processor detection, the multimedia timer at 100 ticks per second,
// the allocation hooks, the file system and the asynchronous requests; shutdown runs
// asynchronous requests, file system, timer, print channels, threads.
#pragma once

#include <cstdint>

namespace PCLowLevel
{

using AllocHook = void* (*)(const char* name, std::uint32_t size, std::uint32_t flags);
using FreeHook = bool (*)(void* p);

void Start(AllocHook alloc, FreeHook free);
void Shutdown();
// Names of the modules started and shut down since the last Start, in order (start-up order
// checks); each Start begins a new journal, so runs in one process do not fill it.
const char* const* Journal(int& count);
void ClearJournal();

} // namespace PCLowLevel
