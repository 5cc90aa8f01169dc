/*
 * Starts threads and tracks them in a fixed table of slots, which the caller's THREAD records name
 * by a handle made of slot and generation. Create takes a slot and hands a start block to
 * Trampoline; the two step its phase from 0 to 3, so the record is filled and the priority
 * requested before the thread's function runs. The slot stays taken after that function ends,
 * until THREAD_close, THREAD_join or the thread's own THREAD_kill frees it. g_tableMutex guards
 * the slots and is not held during a join.
 */
#include "LowLevel/Thread.h"

#include <atomic>
#include <mutex>

#include "Host/Os.h"
#include "Host/Time.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Print.h"
#include "LowLevel/Timer.h"

namespace
{

// One slot per started thread. The generation tells a stale record (or a thread ending after its
// slot was released and reused) from the slot's current owner.
struct Slot
{
    bool used = false;
    std::uint32_t generation = 0;
    host::NativeThread native;
    std::int32_t tid = 0;
    std::atomic<bool> finished{false};
};

// The start block lives on the creator's stack until the new thread has copied it.
struct StartBlock
{
    std::atomic<int> phase{0}; // 0 created, 1 thread id known, 2 resumed, 3 block taken
    THREAD_FN fn = nullptr;
    THREAD_ARGFN argFn = nullptr;
    void* arg = nullptr;
    int slot = 0;
    std::uint32_t generation = 0;
};

// The low 8 bits hold slot + 1, so THREAD_MAXTHREADS may be at most 255; the other 24 hold the
// generation.
constexpr std::uint32_t kSlotBits = 8;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;

std::mutex g_tableMutex;
Slot g_slots[THREAD_MAXTHREADS];
bool g_initialised = false;
std::atomic<std::int32_t> g_mainTid{0};
std::atomic<bool> g_refusalPrinted{false};
int DefaultHook(int)
{
    return 0;
}
std::atomic<THREAD_HOOK> g_hook{DefaultHook};

thread_local int t_slot = -1;
thread_local std::uint32_t t_generation = 0;

std::uint32_t MakeHandle(int slot, std::uint32_t generation)
{
    // Slot + 1 keeps every handle non-zero, which leaves 0 for an empty record. Slot 2 with
    // generation 5 gives 5 * 256 + 3 = 1283.
    return (generation << kSlotBits) | static_cast<std::uint32_t>(slot + 1);
}

// The slot a record names, or -1 when it names no live slot. Caller holds the table mutex.
int SlotOf(const THREAD* record)
{
    if (!record || record == THREAD_SELF || record->handle == 0)
        return -1;
    const int slot = static_cast<int>(record->handle & kSlotMask) - 1;
    if (slot < 0 || slot >= THREAD_MAXTHREADS)
        return -1;
    const Slot& s = g_slots[slot];
    if (!s.used || MakeHandle(slot, s.generation) != record->handle)
        return -1;
    return slot;
}

void FreeSlotLocked(int slot)
{
    Slot& s = g_slots[slot];
    s.used = false;
    s.native = host::NativeThread{};
    s.tid = 0;
    // The new generation makes old records of this slot stale. It wraps at 24 bits, the part a
    // handle can carry.
    ++s.generation;
    s.generation &= (1u << (32 - kSlotBits)) - 1;
}

// Marks the calling library thread finished, however it ends.
struct FinishGuard
{
    ~FinishGuard()
    {
        if (t_slot < 0)
            return;
        std::lock_guard<std::mutex> lock(g_tableMutex);
        Slot& s = g_slots[t_slot];
        // If the slot was freed meanwhile, perhaps for a newer thread, the generation differs and
        // the flag is left alone.
        if (s.used && s.generation == t_generation)
            s.finished.store(true);
        t_slot = -1;
    }
};

void Trampoline(void* raw)
{
    StartBlock* const block = static_cast<StartBlock*>(raw);
    t_slot = block->slot;
    t_generation = block->generation;
    FinishGuard guard;
    {
        // The id must be in the slot before phase 1, because the creator copies it to the record
        // as soon as it wakes.
        std::lock_guard<std::mutex> lock(g_tableMutex);
        g_slots[t_slot].tid = host::GetOs().CurrentThreadId();
    }
    // Created suspended: wait until the creator has set the priority and resumed us.
    block->phase.store(1);
    block->phase.notify_all();
    block->phase.wait(1);
    const THREAD_FN fn = block->fn;
    const THREAD_ARGFN argFn = block->argFn;
    void* const arg = block->arg;
    block->phase.store(3);
    block->phase.notify_all(); // the block may vanish from here on
    if (fn)
        fn();
    else if (argFn)
        argFn(arg);
}

bool Create(THREAD* record, THREAD_FN fn, THREAD_ARGFN argFn, void* arg, std::uint32_t stackBytes, int level)
{
    // One copy serves both calls, so the function that got 1 also gets the 0 even if
    // THREAD_sethook runs in between. Each return below is preceded by the call with 0.
    const THREAD_HOOK hook = g_hook.load();
    hook(1);
    StartBlock block;
    block.fn = fn;
    block.argFn = argFn;
    block.arg = arg;
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        for (int i = 0; i < THREAD_MAXTHREADS && slot < 0; ++i)
        {
            if (!g_slots[i].used)
                slot = i;
        }
        if (slot >= 0)
        {
            g_slots[slot].used = true;
            g_slots[slot].finished.store(false);
            block.slot = slot;
            block.generation = g_slots[slot].generation;
        }
    }
    if (slot < 0 || !record)
    {
        if (slot >= 0)
        {
            std::lock_guard<std::mutex> lock(g_tableMutex);
            FreeSlotLocked(slot);
        }
        hook(0);
        return false;
    }
    host::NativeThread native;
    if (!host::GetOs().StartThread(native, Trampoline, &block, stackBytes))
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        FreeSlotLocked(slot);
        hook(0);
        return false;
    }
    block.phase.wait(0);
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        g_slots[slot].native = native;
        record->handle = MakeHandle(slot, block.generation);
        record->id = g_slots[slot].tid;
    }
    // The record must be filled by now, as its handle leads to the thread id. The result is
    // ignored: a thread whose priority is refused still starts.
    THREAD_setpriority(record, level);
    block.phase.store(2);
    block.phase.notify_all();
    while (block.phase.load() != 3)
        block.phase.wait(2);
    hook(0);
    return true;
}

} // namespace

void THREAD_init()
{
    if (g_initialised)
        return;
    g_mainTid = host::GetOs().CurrentThreadId();
    CLEANUP_add(THREAD_shutdown);
    g_initialised = true;
}

void THREAD_shutdown()
{
    if (!g_initialised)
        return;
    g_initialised = false;
    g_mainTid = 0;
}

bool THREAD_create(THREAD* record, THREAD_FN fn, void*, std::uint32_t stackBytes, int level)
{
    return Create(record, fn, nullptr, nullptr, stackBytes, level);
}

bool THREAD_createarg(THREAD* record, THREAD_ARGFN fn, void* arg, void*, std::uint32_t stackBytes, int level)
{
    return Create(record, nullptr, fn, arg, stackBytes, level);
}

// Higher levels give lower nice values, which the scheduler favours. Level 0 and levels outside -3
// to 3 give 0.
int THREAD_nicefor(int level)
{
    switch (level)
    {
        case -3:
            return 19;
        case -2:
            return 10;
        case -1:
            return 5;
        case 1:
            return -5;
        case 2:
            return -10;
        case 3:
            return -15;
        default:
            return 0;
    }
}

// False means only that no thread id was found, for example for a stale record; a priority the
// system refuses still returns true, and only the first refusal is reported.
bool THREAD_setpriority(THREAD* record, int level)
{
    std::int32_t tid = 0;
    if (!record)
    {
        tid = g_mainTid;
    }
    else if (record == THREAD_SELF)
    {
        tid = host::GetOs().CurrentThreadId();
    }
    else
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        const int slot = SlotOf(record);
        tid = slot >= 0 ? g_slots[slot].tid : 0;
    }
    if (tid == 0)
        return false;
    if (!host::GetOs().SetThreadNice(tid, THREAD_nicefor(level)) && !g_refusalPrinted.exchange(true))
        PRINT_print(PRINT_SYSTEM, "THREAD_setpriority - PRIORITY %d REFUSED, RUNNING AT NORMAL PRIORITY.\n",
                    level);
    return true;
}

void THREAD_kill(THREAD* record)
{
    // Three ways to name the caller: THREAD_SELF, null on the main thread, or a record whose
    // handle is the caller's own.
    const bool self =
        record == THREAD_SELF || (!record && THREAD_ismain(nullptr)) ||
        (record && t_slot >= 0 && record->handle != 0 && record->handle == MakeHandle(t_slot, t_generation));
    if (self)
    {
        if (t_slot >= 0)
        {
            std::lock_guard<std::mutex> lock(g_tableMutex);
            host::GetOs().DetachThread(g_slots[t_slot].native);
            FreeSlotLocked(t_slot);
            t_slot = -1;
        }
        if (record && record != THREAD_SELF)
            *record = THREAD{};
        host::GetOs().ExitThread();
        __builtin_unreachable();
    }
    // Another thread cannot be stopped safely from outside (it may hold a lock or be inside the
    // allocator): the request is refused and the thread and its record are left alone.
    PRINT_print(PRINT_ALERT, "THREAD_kill - CANNOT TERMINATE ANOTHER THREAD.\n");
}

void THREAD_close(THREAD* record)
{
    if (!record || record == THREAD_SELF)
        return;
    host::NativeThread native;
    bool join = false;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        const int slot = SlotOf(record);
        if (slot < 0)
        {
            *record = THREAD{};
            return;
        }
        native = g_slots[slot].native;
        join = g_slots[slot].finished.load();
        FreeSlotLocked(slot);
    }
    // A finished thread is joined, as it has little left to do; one still running is detached and
    // goes on without a slot.
    if (join)
        host::GetOs().JoinThread(native);
    else
        host::GetOs().DetachThread(native);
    *record = THREAD{};
}

void THREAD_join(THREAD* record)
{
    if (!record || record == THREAD_SELF)
        return;
    host::NativeThread native;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        const int slot = SlotOf(record);
        if (slot < 0)
        {
            *record = THREAD{};
            return;
        }
        native = g_slots[slot].native;
        const bool self = slot == t_slot;
        FreeSlotLocked(slot);
        if (self)
        {
            // A thread cannot join itself, so it is detached and the call returns while it runs
            // on.
            host::GetOs().DetachThread(native);
            t_slot = -1;
            *record = THREAD{};
            return;
        }
    }
    // The lock must be free here: the ending thread takes it in FinishGuard, and a join that held
    // it would never return.
    host::GetOs().JoinThread(native);
    *record = THREAD{};
}

bool THREAD_isfinished(THREAD* record)
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const int slot = SlotOf(record);
    // False as well for a record already closed or joined, so ask before closing.
    return slot >= 0 && g_slots[slot].finished.load();
}

bool THREAD_ismain(THREAD* record)
{
    if (record == THREAD_SELF)
        return true;
    const std::int32_t me = host::GetOs().CurrentThreadId();
    if (!record)
    {
        const std::int32_t main = g_mainTid;
        return main != 0 && main == me;
    }
    // With a record, the question is whether it names the calling thread.
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const int slot = SlotOf(record);
    return slot >= 0 && g_slots[slot].tid == me;
}

void THREAD_sleep(std::uint32_t ms)
{
    host::GetTime().Sleep(ms);
}

void THREAD_sleepticks(std::uint32_t ticks)
{
    const int running = TIMER_getfrequency();
    // A timer that is not running is taken as 100 ticks a second, so 250 ticks become 2500 ms. The
    // 64-bit product matters beyond 4,294,967 ticks, where ticks * 1000 no longer fits 32 bits.
    const std::uint64_t frequency = running > 0 ? static_cast<std::uint64_t>(running) : 100u;
    std::uint64_t ms = static_cast<std::uint64_t>(ticks) * 1000u / frequency;
    if (ms == 0)
        THREAD_sleep(0);
    // One sleep takes at most 32 bits of milliseconds: 4,294,967,295 ticks at 100 a second are
    // 42,949,672,950 ms, slept in 10 parts.
    while (ms > 0)
    {
        const std::uint32_t part = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(ms);
        THREAD_sleep(part);
        ms -= part;
    }
}

// Unlike THREAD_kill on the caller itself, this keeps the slot, so the creator can still ask
// THREAD_isfinished and then join or close.
void THREAD_exit()
{
    // The finish guard in the trampoline marks the slot as the stack unwinds.
    host::GetOs().ExitThread();
    __builtin_unreachable();
}

THREAD_HOOK THREAD_sethook(THREAD_HOOK hook)
{
    // Null puts DefaultHook back, so Create never has to test for null.
    return g_hook.exchange(hook ? hook : DefaultHook);
}

void THREAD_setname(const char* name)
{
    host::GetOs().NameThread(name);
}

// Includes ended threads that nobody has closed or joined yet.
int THREAD_slotsinuse()
{
    std::lock_guard<std::mutex> lock(g_tableMutex);
    int n = 0;
    for (const Slot& s : g_slots)
        n += s.used;
    return n;
}
