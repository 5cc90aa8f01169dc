// The few low-level library services the engine uses: the polled task list, the exit cleanup list,
// the engine's print channel and the service thread's priority.
//
// Stand-in: the low-level library's SYNCTASK_, CLEANUP_ and print channels are not in the tree
// yet, so these forward to small local versions with the same behaviour. Only this file and its
// .cpp change when the library lands.
#pragma once

#include <cstdarg>

// Adds a polled task (interval 0 is taken as 1); a function already present keeps its slot.
// Returns false when the 16-slot table is full.
bool SNDPLAT_synctaskadd(void (*fn)(), int interval, int firstDelay);
// Runs every task that is due; callers waiting on the main thread call it in a loop.
void SNDPLAT_synctaskrun();
// Registers a function to run at exit, in reverse order; a function already present is ignored.
void SNDPLAT_cleanupadd(void (*fn)());
// Prints a line on the engine's channel ("vesk").
void SNDPLAT_vprint(const char* fmt, va_list args);
// Raises the calling thread's priority as far as the process may; false when refused.
bool SNDPLAT_raisepriority();
