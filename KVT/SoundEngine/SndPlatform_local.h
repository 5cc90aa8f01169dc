// The low-level library services the engine uses, in one place: the polled task list, the exit
// cleanup list, the engine's print channel ("vesk") and the service thread's priority.
#pragma once

#include <cstdarg>

// Adds the engine's polled task (SYNCTASK_add with interval and first delay in timer ticks).
void SNDPLAT_synctaskadd(void (*fn)(), int interval, int firstDelay);
// Runs every due task once; callers waiting on the main thread call it in a loop.
void SNDPLAT_synctaskrun();
// Registers a function to run at exit or after a fatal error; a function already present is ignored.
void SNDPLAT_cleanupadd(void (*fn)());
// Prints on the engine's channel.
void SNDPLAT_vprint(const char* fmt, va_list args);
// Raises the calling thread to the time-critical level (best effort).
void SNDPLAT_raisepriority();
