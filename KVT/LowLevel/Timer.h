// TIMER_: the library's tick count. A one-shot host timer, re-armed from its own callback, wakes
// the timer thread ("kvt-mmtimer") at a fixed frequency; each wake-up advances the tick count and
// the task clock by one. Wake-ups that arrive while the thread is busy merge, so the counts can
// fall behind the callbacks, never ahead. Counts are unsigned and wrap; compare them as
// int32_t(a - b).
#pragma once

#include <cstdint>

// Starts the timer at the frequency (0 selects 100; outside 1..10000 is reported and replaced by
// 100). Returns the frequency in use, or 0 on failure.
int TIMER_init(int frequency);
// Stops the timer, cancels its event and joins its thread. Safe when not running.
void TIMER_shutdown();
// The host one-shot callback (exposed for tests that drive the timer by hand).
void TIMER_callback(std::uint32_t id, void* user);

std::uint32_t TIMER_getticks();
// Ticks per second while running; 0 when stopped or failed.
int TIMER_getfrequency();
// Ticks since the previous call.
std::uint32_t TIMER_elapsed();
// Tick count, elapsed mark and deadline to 0.
void TIMER_resetticks();
void TIMER_setdeadline(std::uint32_t ticks);
bool TIMER_deadlinepassed();
// Raises the signal suppression count; while non-zero the callback does not wake the thread.
void TIMER_suspendsignal();
// The clock of the synchronous tasks: +1 per tick, never reset.
std::uint32_t TIMER_gettaskclock();
// Times the timer fell more than 1000 ms behind and skipped ahead.
std::uint32_t TIMER_resynccount();
// The tick period in ms as 16.16 fixed point, and the next due time (host ms).
std::uint32_t TIMER_period();
std::uint32_t TIMER_nextdue();
// Test hook: advances the tick count and the task clock by n, as n wake-ups would.
void TIMER_testadvance(std::uint32_t n);
