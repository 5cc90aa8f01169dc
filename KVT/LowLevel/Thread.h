// THREAD_: the main thread's identity, worker threads with a symbolic priority and a start
// handshake, sleeping, ending and querying threads.
//
// A THREAD record is owned by the module that started the thread; it names one slot of a fixed
// table of 64. A null record pointer stands for the main thread, THREAD_SELF for the calling
// thread. The owner releases the slot with THREAD_close (or THREAD_kill) once done with it.
//
// Priority levels -3..3 map to idle, lowest, below normal, normal, above normal, highest, time
// critical; any other level is normal. A raise the system refuses is printed once on "system"
// and the thread runs at normal priority; THREAD_setpriority still succeeds.
#pragma once

#include <cstdint>

struct THREAD
{
    std::uint32_t handle = 0; // slot number + 1; 0 when none
    std::int32_t id = 0;      // system thread id
};

// The calling thread, wherever a record is asked for.
inline THREAD* const THREAD_SELF = reinterpret_cast<THREAD*>(~std::uintptr_t(0));

constexpr int THREAD_MAXTHREADS = 64;

constexpr int THREAD_PRIORITY_IDLE = -3;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOWNORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVENORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIMECRITICAL = 3;

using THREAD_FN = void (*)();
using THREAD_ARGFN = void (*)(void* arg);
// Called with 1 just before a thread is created and with 0 just after.
using THREAD_HOOK = int (*)(int state);

// Remembers the calling thread as the main thread (later calls do nothing).
void THREAD_init();
void THREAD_shutdown();
// Starts fn() (or fn(arg)) at the level with a stack of stackBytes (0 = default). Returns once the
// new thread runs; false when the system refused (the record is left untouched) or the table of
// 64 is full.
bool THREAD_create(THREAD* record, THREAD_FN fn, void* reserved, std::uint32_t stackBytes, int level);
bool THREAD_createarg(THREAD* record, THREAD_ARGFN fn, void* arg, void* reserved, std::uint32_t stackBytes,
                      int level);
// False when the record names no thread.
bool THREAD_setpriority(THREAD* record, int level);
// The system priority (nice value) a level maps to.
int THREAD_nicefor(int level);
// THREAD_SELF or the caller's own record: ends the calling thread after releasing its slot.
// Another thread cannot be ended safely from outside: the call prints
// "THREAD_kill - CANNOT TERMINATE ANOTHER THREAD.\n" on "alert" and leaves thread and record alone.
void THREAD_kill(THREAD* record);
// Joins a finished thread or detaches a running one, then frees the slot.
void THREAD_close(THREAD* record);
// Waits for the thread to end, then frees the slot (from the thread itself: detaches instead).
void THREAD_join(THREAD* record);
// True once the thread's function has returned or the thread has exited.
bool THREAD_isfinished(THREAD* record);
// Null: whether the caller is the main thread; THREAD_SELF: true; else whether it is that thread.
bool THREAD_ismain(THREAD* record);
void THREAD_sleep(std::uint32_t ms);
// Sleeps ticks * 1000 / frequency ms, at the timer's frequency (100 while it is stopped).
void THREAD_sleepticks(std::uint32_t ticks);
// Ends the calling thread.
[[noreturn]] void THREAD_exit();
// Installs a creation hook (null: the default, which does nothing) and returns the previous one.
THREAD_HOOK THREAD_sethook(THREAD_HOOK hook);
// Names the calling thread for debuggers and tools.
void THREAD_setname(const char* name);
// Number of slots in use (for tests and the probe tool).
int THREAD_slotsinuse();
