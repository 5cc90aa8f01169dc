// FILE_ and FILESYS_: operation records, devices with one worker each, and the synchronous
// helpers built on the queue.
//
// Workers are THREAD_ threads woken by an EVENT; each device's lists and its atomic sections are
// guarded by CRITSECs. The per-device completion signal is a mutex, a condition variable and a
// generation counter, so a waiter that re-checks its operation after reading the generation never
// misses a completion.
#include "LowLevel/File.h"
#include "LowLevel/FCache.h"
#include "LowLevel/File_local.h"
#include "LowLevel/LowLevel.h"
#include "LowLevel/Sync.h"
#include "LowLevel/SyncTask.h"
#include "LowLevel/Thread.h"

#include "Host/Files.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{

// When set, c points at a path copy made by QueuePath, and FreeOp or FILESYS_shutdown must release
// it.
constexpr std::uint32_t kFlagOwnsPath = 1;
constexpr std::uint32_t kFlagCancelled = 2;
constexpr std::uint32_t kFlagCallback = 4;
constexpr std::uint32_t kFlagCalled = 8;
// Set under the device lock just before Execute runs. FILESYS_completeop uses it to tell a
// transferred byte count in b from the count that was merely requested.
constexpr std::uint32_t kFlagExecuted = 16;

// One queued request. A record comes from the free list, sits in its device's pending list,
// becomes current while the worker handles it, then waits in the done list until
// FILESYS_completeop collects it and returns it to the free list. It is in at most one list at a
// time, which is why a single link is enough.
struct FILEOP
{
    FILEOP* link;
    // Sequence number shifted left by 5, with the device index in the low 5 bits. Zero marks a
    // record that is on the free list or was never used.
    std::uint32_t handle;
    std::int32_t type;
    std::uint32_t flags;
    // 0 until the operation has run, 1 for success, -2 for failure. Cancellation is kept in flags
    // and turned into -1 by ReportedStatus, so the real outcome stays readable here.
    std::int8_t status;
    // Lower numbers run first, and numbers above the device's ceiling wait.
    std::uint8_t priority;
    std::uint32_t error;
    std::uint32_t file;
    std::uintptr_t user;
    FILE_CALLBACK callback;
    // The meaning of a, b and c depends on type. An open keeps its mode in a and its path in c. A
    // read or write keeps the offset in a, the byte count in b and the buffer in c, and b is
    // overwritten with the bytes moved. A size query returns its answer in a.
    std::uint32_t a;
    std::uint32_t b;
    void* c;
    std::uint64_t order; // queueing order within a priority
};

struct Device
{
    // Set by the worker itself, while started is set by the thread that created it and stays set
    // until the join.
    std::atomic<bool> running{false};
    bool started = false; // the thread record names a worker not yet joined
    THREAD thread;
    // The operation taken by the worker. It is in neither list during that time, so lookups have
    // to check it separately.
    FILEOP* current = nullptr;
    FILEOP* pending = nullptr;
    // Finished or cancelled operations that nobody has collected yet. They still occupy records
    // from the fixed pool, so a handle that is never completed costs one record until shutdown.
    FILEOP* done = nullptr;
    CRITSEC lock; // guards the lists and the ceiling
    EVENT wake;   // set whenever the worker should look at its queue again
    CRITSEC atomicLock;
    std::mutex signalLock;
    std::condition_variable signal;
    std::uint64_t generation = 0;
    std::uint32_t nextSequence = 1;
    // Highest priority number the worker may take. At 255 everything passes, since priorities are
    // clamped to 0 through 255; FILESYS_atomic lowers it for the length of its call.
    int ceiling = 255;
    std::uint64_t queueCounter = 0;
};

// Never destroyed: a program that returns from main without FILESYS_shutdown leaves its workers
// waiting on their events, and destroying an event's condition variable under a waiter blocks the
// exit for ever.
struct DeviceTable
{
    Device devices[FILE_DEVICES];
};
Device (&g_devices)[FILE_DEVICES] = (new DeviceTable)->devices;
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_shutdown{false};
CRITSEC g_freeLock; // the free list; also serialises starting devices
FILEOP* g_free = nullptr;
void* g_block = nullptr;
// Number of records at the start of g_block, so shutdown can walk all of them whatever list they
// are in.
int g_opCount = 0;

// Holds a CRITSEC for a scope.
class Section
{
public:
    explicit Section(CRITSEC* section) : m_section(section) { CRITSEC_enter(m_section); }
    ~Section() { CRITSEC_leave(m_section); }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    CRITSEC* m_section;
};

FILE_ERRORHOOK g_errorHook = nullptr;
FILE_ALLOCHOOK g_alloc = nullptr;
FILE_FREEHOOK g_release = nullptr;
FILE_CACHEHOOK g_cacheHook = nullptr;
void (*g_pump)() = nullptr;

// The module's own hooks first, then the library's (FILE_sethooks), then malloc and free.
void* Alloc(const char* name, std::uint32_t size, std::uint32_t flags)
{
    if (g_alloc)
        return g_alloc(name, size, flags);
    // The library's hooks count only as a pair. Release makes the same test, so a block from
    // malloc is not handed to a foreign free function. For the same reason, hooks must not change
    // while blocks are outstanding.
    if (g_lowLevelConfig.allocHook && g_lowLevelConfig.freeHook)
        return g_lowLevelConfig.allocHook(name, size, flags);
    // A request for 0 bytes still gets one byte, so a null result means failure and an empty file
    // can be loaded.
    return std::malloc(size ? size : 1);
}

void Release(void* p)
{
    if (g_release)
        g_release(p);
    else if (g_lowLevelConfig.allocHook && g_lowLevelConfig.freeHook)
        g_lowLevelConfig.freeHook(p);
    else
        std::free(p);
}

// The generation is raised under the lock before the notify, so a thread that is about to sleep
// either sees the new number or is already waiting when the notify comes. All waiters wake,
// because they may be waiting for different operations on this device.
void Signal(Device& d)
{
    {
        std::lock_guard<std::mutex> lock(d.signalLock);
        ++d.generation;
    }
    d.signal.notify_all();
}

void Wake(Device& d)
{
    EVENT_set(&d.wake);
}

// Sorted insert: priority first, then queueing order.
void InsertPending(Device& d, FILEOP* op)
{
    FILEOP** at = &d.pending;
    while (*at &&
           ((*at)->priority < op->priority || ((*at)->priority == op->priority && (*at)->order < op->order)))
        at = &(*at)->link;
    op->link = *at;
    *at = op;
}

// Walks the addresses of the links, so removing the head needs no special case. Returns false and
// leaves the list alone when the operation is not in it.
bool Unlink(FILEOP** list, FILEOP* op)
{
    for (FILEOP** at = list; *at; at = &(*at)->link)
    {
        if (*at == op)
        {
            *at = op->link;
            op->link = nullptr;
            return true;
        }
    }
    return false;
}

FILEOP* Find(FILEOP* list, std::uint32_t handle)
{
    for (; list; list = list->link)
        if (list->handle == handle)
            return list;
    return nullptr;
}

int DeviceOf(std::uint32_t handle)
{
    // Undoes the packing done in AllocateOp: sequence 3 on device 2 gives 3 * 32 + 2 = 98, and 98
    // & 31 is 2 again.
    return static_cast<int>(handle & 31);
}

int ReportedStatus(const FILEOP* op)
{
    return (op->flags & kFlagCancelled) ? -1 : op->status;
}

// Runs on the worker without the device lock, so other threads can queue, query and cancel
// meanwhile. Results are left in the record, and FILESYS_completeop later turns them into a return
// value.
void Execute(FILEOP* op)
{
    switch (op->type)
    {
        case 0:
        {
            std::uint32_t file = 0;
            if (FILE_openwin32(static_cast<const char*>(op->c), op->a, &file))
            {
                op->status = 1;
                op->file = file;
            }
            else
            {
                op->status = -2;
                op->error = static_cast<std::uint32_t>(FILE_lasterror());
            }
            break;
        }
        // The worker does nothing for a close except keep its place in the queue. The file is
        // actually closed in FILESYS_completeop, so a close that is never completed leaves the
        // file open.
        case 1:
            op->status = 1;
            break;
        case 2:
        case 3:
        {
            // Cleared first because a transfer of 0 bytes is ambiguous. If the error is still 0
            // afterwards, it counts as success, for example a read at the end of the file;
            // otherwise it is a failure.
            host::FilesSetLastError(0);
            if (!FILE_seek(op->file, op->a))
            {
                op->status = -2;
                op->error = static_cast<std::uint32_t>(FILE_lasterror());
                op->b = 0;
                break;
            }
            const std::uint32_t n = op->type == 2 ? FILE_readfile(op->file, op->c, op->b)
                                                  : FILE_writefile(op->file, op->c, op->b);
            if (n == 0 && op->b != 0 && FILE_lasterror() != 0)
            {
                op->status = -2;
                op->error = static_cast<std::uint32_t>(FILE_lasterror());
            }
            else
                op->status = 1;
            // From here b holds the bytes moved instead of the bytes asked for.
            op->b = n;
            break;
        }
        case 4:
        {
            std::uint32_t size = 0;
            if (FILE_getinfo(op->file, nullptr, &size))
            {
                op->status = 1;
                op->a = size;
            }
            else
            {
                op->status = -2;
                op->error = static_cast<std::uint32_t>(FILE_lasterror());
                op->a = 0;
            }
            break;
        }
        case 6:
        {
            std::uint32_t file = 0;
            op->a = FILE_openwin32(static_cast<const char*>(op->c), host::kFileModeReadOnly, &file) ? 1 : 0;
            if (file)
                FILE_closehandle(file);
            // A file that cannot be opened is an answer, not a failure, so the status is 1 either
            // way and the answer is in a.
            op->status = 1;
            break;
        }
        case 9:
            op->status = FILE_archiveregister(static_cast<FILE_ARCHIVE*>(op->c)) ? 1 : -2;
            break;
        // Like a close, this waits its turn in the queue; the archive is released in
        // FILESYS_completeop.
        case 10:
            op->status = 1;
            break;
        default:
            FILE_report("FILE_devicethread - UNKNOWN TYPE OF OPERATION %d.\n", op->type);
            op->status = 0;
            break;
    }
}

// Worker loop of one device. It takes the head of the pending list if the ceiling allows, runs it,
// moves it to the done list, calls its callback and signals waiters. Shutdown is checked before
// each operation is taken, so a running one finishes first and the pending ones are dropped.
void DeviceThread(void* argument)
{
    const int index = static_cast<int>(reinterpret_cast<std::uintptr_t>(argument));
    Device& d = g_devices[index];
    char name[16];
    std::snprintf(name, sizeof name, "kvt-file-%d", index);
    THREAD_setname(name);
    d.running = true;
    Signal(d);
    while (true)
    {
        FILEOP* op = nullptr;
        bool run = false;
        {
            Section lock(&d.lock);
            if (g_shutdown)
                break;
            // The list is sorted, so if the head is above the ceiling, so is everything behind it.
            // With a ceiling of 100, a head of 150 stays put until FILESYS_atomic restores the
            // ceiling and wakes the worker.
            if (d.pending && d.pending->priority <= d.ceiling)
            {
                op = d.pending;
                d.pending = op->link;
                op->link = nullptr;
                d.current = op;
                run = !(op->flags & kFlagCancelled);
                if (run)
                    op->flags |= kFlagExecuted;
            }
        }
        if (!op)
        {
            // The event keeps a signal set since the check above, so no wake-up is lost.
            EVENT_wait(&d.wake);
            continue;
        }
        if (run)
            Execute(op);
        FILE_CALLBACK callback = nullptr;
        std::uint32_t handle;
        std::uintptr_t user;
        int status;
        {
            Section lock(&d.lock);
            // Moving the record to the done list and taking its callback happen in one locked
            // step. A callback attached concurrently is either found here or attached too late, in
            // which case FILESYS_callbackop finds the record in the done list and makes the call
            // itself.
            op->link = d.done;
            d.done = op;
            d.current = nullptr;
            callback = op->callback;
            op->callback = nullptr;
            if (callback)
                op->flags |= kFlagCalled;
            // Copied while locked, because once the lock is released another thread may complete
            // the operation and its record may be reused.
            handle = op->handle;
            user = op->user;
            status = ReportedStatus(op);
        }
        // Called without the device lock and after the record reached the done list, so the
        // callback can complete this operation and queue another, as ChunkDone does. It runs on
        // the worker, so the device does no other work until it returns.
        if (callback)
            callback(handle, status, user);
        Signal(d);
    }
    d.running = false;
}

// Takes a record off the free list, starts the device if needed, resets the fields and assigns a
// handle. The record is in no list on return, so the caller must pass it to QueueOp or FreeOp.
// Returns null when the pool is empty or the worker cannot be started.
FILEOP* AllocateOp(int type, int priority, std::uintptr_t user, int device)
{
    FILEOP* op;
    {
        Section lock(&g_freeLock);
        op = g_free;
        if (op)
            g_free = op->link;
    }
    if (!op)
    {
        FILE_report("FILE_allocateop - NO FREE OPS LEFT TO ALLOCATE.\n");
        return nullptr;
    }
    FILE_startdevice(device);
    if (!g_devices[device].running)
    {
        // No worker could be started: an operation queued here would never run, so none is
        // handed out (the start failure has been reported).
        Section lock(&g_freeLock);
        op->link = g_free;
        g_free = op;
        return nullptr;
    }
    op->link = nullptr;
    op->type = type;
    op->priority = static_cast<std::uint8_t>(priority < 0 ? 0 : (priority > 255 ? 255 : priority));
    op->user = user;
    op->flags = 0;
    op->status = 0;
    op->error = 0;
    op->file = 0;
    op->callback = nullptr;
    op->a = op->b = 0;
    op->c = nullptr;
    Device& d = g_devices[device];
    Section lock(&d.lock);
    // Handles stay unique among the device's live operations, also after the sequence wraps.
    while (true)
    {
        op->handle = (d.nextSequence << 5) | static_cast<std::uint32_t>(device);
        // After 0xFFFFFF the sequence goes back to 1 and skips 0. A handle is therefore at least
        // 32 and cannot be mistaken for the 0 that means no operation.
        d.nextSequence = d.nextSequence >= 0xFFFFFF ? 1 : d.nextSequence + 1;
        const bool live = (d.current && d.current->handle == op->handle) || Find(d.pending, op->handle) ||
                          Find(d.done, op->handle);
        if (!live)
            return op;
    }
}

// The record must already be out of the device's lists. Clearing c and handle matters to
// FILESYS_shutdown, which scans all records and would otherwise release the path a second time.
void FreeOp(FILEOP* op)
{
    if (op->flags & kFlagOwnsPath)
        Release(op->c);
    op->c = nullptr;
    op->handle = 0;
    Section lock(&g_freeLock);
    op->link = g_free;
    g_free = op;
}

// Everything in the record must be filled in before this call, since the worker may take it as
// soon as the lock is released. For the same reason the handle is read under the lock and not from
// the record afterwards.
std::uint32_t QueueOp(FILEOP* op)
{
    const int device = DeviceOf(op->handle);
    if (!g_initialised)
    {
        FILE_report("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
        return 0;
    }
    Device& d = g_devices[device];
    std::uint32_t handle;
    {
        Section lock(&d.lock);
        op->order = ++d.queueCounter;
        InsertPending(d, op);
        handle = op->handle;
    }
    Wake(d);
    return handle;
}

// Shared by open and existence checks. The path is copied, so the caller's string need not outlive
// the call, and a null path is treated as an empty one. Returns 0 if nothing was queued.
std::uint32_t QueuePath(int type, const char* path, std::uint32_t mode, int priority, std::uintptr_t user)
{
    if (!g_initialised)
    {
        FILE_report("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
        return 0;
    }
    const char* text = path ? path : "";
    FILEOP* op = AllocateOp(type, priority, user, FILE_pathdevice(text));
    if (!op)
        return 0;
    const std::size_t length = std::strlen(text);
    char* copy = static_cast<char*>(Alloc(text, static_cast<std::uint32_t>(length + 1), 0x100));
    if (!copy)
    {
        FreeOp(op);
        return 0;
    }
    std::memcpy(copy, text, length + 1);
    op->c = copy;
    // Set once the copy exists, so the FreeOp on the failure path above has nothing to release.
    op->flags |= kFlagOwnsPath;
    op->a = mode;
    return QueueOp(op);
}

// Shared by the operations on an open file. The buffer is not copied: it must stay valid until the
// operation has finished, and for a read it must hold count bytes.
std::uint32_t QueueFile(int type, std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t count,
                        int priority, std::uintptr_t user)
{
    if (!g_initialised)
    {
        FILE_report("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
        return 0;
    }
    FILEOP* op = AllocateOp(type, priority, user, FILE_filedevice(file));
    if (!op)
        return 0;
    op->file = file;
    op->a = offset;
    op->b = count;
    op->c = buffer;
    return QueueOp(op);
}

bool IsMainThread()
{
    return THREAD_ismain(nullptr);
}

} // namespace

// Messages are cut to 511 characters. An installed hook replaces ERROR_report; it is not called in
// addition to it.
void FILE_report(const char* format, ...)
{
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (g_errorHook)
    {
        g_errorHook(message);
        return;
    }
    ERROR_report("%s", message);
}

void* FILE_alloc(const char* name, std::uint32_t size, std::uint32_t flags)
{
    return Alloc(name, size, flags);
}

void FILE_free(void* memory)
{
    Release(memory);
}

void FILE_seterrorhook(FILE_ERRORHOOK hook)
{
    g_errorHook = hook;
}
void FILE_setallochooks(FILE_ALLOCHOOK alloc, FILE_FREEHOOK release)
{
    g_alloc = alloc;
    g_release = release;
}
void FILE_setcachehook(FILE_CACHEHOOK hook)
{
    g_cacheHook = hook;
}
void FILE_setwaitpump(void (*pump)())
{
    g_pump = pump;
}

// Makes one allocation for the operation records and the handle table, then resets the devices. No
// worker starts here; FILE_startdevice does that on first use. A second call while initialised
// returns true and ignores its arguments.
bool FILESYS_init(int handles, int /*reserved*/, int operations)
{
    if (g_initialised)
        return true;
    if (handles <= 0)
        handles = 64;
    if (operations <= 0)
        operations = 64;
    const std::size_t opBytes = sizeof(FILEOP) * static_cast<std::size_t>(operations);
    // The extra 64 bytes leave room to move the handle table up to a 64-byte boundary, which costs
    // at most 63.
    const std::size_t bytes = opBytes + FILE_handletablebytes(static_cast<std::uint32_t>(handles)) + 64;
    g_block = Alloc("File System", static_cast<std::uint32_t>(bytes), 0x100);
    if (!g_block)
        return false;
    THREAD_init();
    CRITSEC_init(&g_freeLock);
    g_shutdown = false;
    auto* ops = static_cast<FILEOP*>(g_block);
    g_opCount = operations;
    g_free = nullptr;
    // Built from the back, so the first record handed out is ops[0].
    for (int i = operations - 1; i >= 0; --i)
    {
        ops[i] = FILEOP{};
        ops[i].link = g_free;
        g_free = &ops[i];
    }
    auto* tableStart = static_cast<std::uint8_t*>(g_block) + opBytes;
    // Rounds up to a multiple of 64: address 1000 becomes 1063, and clearing the low 6 bits gives
    // 1024.
    const std::uintptr_t aligned = (reinterpret_cast<std::uintptr_t>(tableStart) + 63) & ~std::uintptr_t(63);
    FILE_inithandles(static_cast<std::uint32_t>(handles), reinterpret_cast<void*>(aligned));
    for (Device& d : g_devices)
    {
        d.current = d.pending = d.done = nullptr;
        d.nextSequence = 1;
        d.ceiling = 255;
        d.queueCounter = 0;
        d.started = false;
        CRITSEC_init(&d.lock);
        CRITSEC_init(&d.atomicLock);
    }
    // Set last, because the queueing and query functions turn callers away until this is true.
    g_initialised = true;
    return true;
}

bool FILESYS_isinitialised()
{
    return g_initialised;
}

bool FILESYS_shuttingdown()
{
    return g_shutdown;
}

// Starts the device's worker unless it already has one, and returns once the worker has signalled.
// Holding g_freeLock throughout keeps two callers from starting the same device. Failure is only
// reported, so callers check running afterwards.
void FILE_startdevice(int device)
{
    if (device < 0 || device >= FILE_DEVICES)
        return;
    Section lock(&g_freeLock);
    Device& d = g_devices[device];
    if (d.running || d.started)
        return;
    {
        Section devLock(&d.lock);
        d.current = nullptr;
        d.pending = d.done = nullptr;
        d.nextSequence = 1;
        d.ceiling = 255;
    }
    EVENT_create(&d.wake);
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> sig(d.signalLock);
        // Read before the thread is created. If the worker signals before the wait below begins,
        // the numbers already differ and the wait ends at once.
        generation = d.generation;
    }
    if (!THREAD_createarg(&d.thread, DeviceThread,
                          reinterpret_cast<void*>(static_cast<std::uintptr_t>(device)), nullptr, 0,
                          THREAD_PRIORITY_ABOVENORMAL))
    {
        EVENT_close(&d.wake);
        FILE_report("FILE_startdevice - FAILED TO START THREAD FOR FILE SYSTEM DEVICE.\n");
        return;
    }
    d.started = true;
    // The worker signals once it runs its loop.
    std::unique_lock<std::mutex> sig(d.signalLock);
    d.signal.wait(sig, [&] { return d.generation != generation; });
}

// Stops and joins the workers first, then deletes the locks, closes the files and releases what
// dropped operations still hold. The order matters: records, lists and locks can go only when no
// worker can touch them.
void FILESYS_shutdown()
{
    if (!g_initialised)
        return;
    // Must be set before the wake-up, or a worker could check it, find nothing to do and go back
    // to sleep while the join waits.
    g_shutdown = true;
    for (Device& d : g_devices)
    {
        if (!d.started)
            continue;
        Wake(d);
        THREAD_join(&d.thread);
        d.started = false;
        d.running = false;
        EVENT_close(&d.wake);
        Section lock(&d.lock);
        d.current = d.pending = d.done = nullptr;
    }
    for (Device& d : g_devices)
    {
        CRITSEC_delete(&d.lock);
        CRITSEC_delete(&d.atomicLock);
    }
    g_initialised = false;
    // Waiters see the device stopped and return -3.
    for (Device& d : g_devices)
        Signal(d);
    FILE_archiveforgetall();
    // The handle table lives inside g_block, so files are closed before that block is released.
    FILE_closeall();
    // Dropped operations still own their path copies and unregistered archive records.
    auto* ops = static_cast<FILEOP*>(g_block);
    for (int i = 0; i < g_opCount; ++i)
    {
        // FreeOp clears c and the handle, so whatever is still set here belongs to an operation
        // that was never completed.
        if ((ops[i].flags & kFlagOwnsPath) && ops[i].c)
            Release(ops[i].c);
        else if (ops[i].handle && ops[i].type == 9 && ops[i].c)
            FILE_archivecomplete(static_cast<FILE_ARCHIVE*>(ops[i].c), false);
        ops[i].c = nullptr;
        ops[i].flags &= ~kFlagOwnsPath;
    }
    g_opCount = 0;
    {
        Section lock(&g_freeLock);
        g_free = nullptr;
    }
    CRITSEC_delete(&g_freeLock);
    Release(g_block);
    g_block = nullptr;
}

void FILE_setnextsequence(int device, std::uint32_t sequence)
{
    if (device < 0 || device >= FILE_DEVICES || sequence == 0 || sequence > 0xFFFFFF)
        return;
    // The device is started first because starting it resets the sequence to 1, which would undo
    // the value stored below.
    FILE_startdevice(device);
    Section lock(&g_devices[device].lock);
    g_devices[device].nextSequence = sequence;
}

std::uint32_t FILE_queueopen(const char* path, std::uint32_t mode, int priority, std::uintptr_t user)
{
    return QueuePath(0, path, mode, priority, user);
}

std::uint32_t FILE_queueexists(const char* path, int priority, std::uintptr_t user)
{
    return QueuePath(6, path, 0, priority, user);
}

std::uint32_t FILE_queueclose(std::uint32_t file, int priority, std::uintptr_t user)
{
    return QueueFile(1, file, 0, nullptr, 0, priority, user);
}

std::uint32_t FILE_queueread(std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t count,
                             int priority, std::uintptr_t user)
{
    return QueueFile(2, file, offset, buffer, count, priority, user);
}

std::uint32_t FILE_queuewrite(std::uint32_t file, std::uint32_t offset, const void* buffer,
                              std::uint32_t count, int priority, std::uintptr_t user)
{
    return QueueFile(3, file, offset, const_cast<void*>(buffer), count, priority, user);
}

std::uint32_t FILE_queuesize(std::uint32_t file, int priority, std::uintptr_t user)
{
    return QueueFile(4, file, 0, nullptr, 0, priority, user);
}

// The archive record is made on the calling thread and the worker registers it later. If no
// operation can be allocated, the record is given back through FILE_archivecomplete with false.
std::uint32_t FILE_queuebigfile(const char* path, std::uint32_t flags, int priority, std::uintptr_t user)
{
    if (!g_initialised)
    {
        FILE_report("FILE_queueop - ATTEMPT TO QUEUE FILEOP ON NON-EXISTANT DEVICE.\n");
        return 0;
    }
    FILE_ARCHIVE* archive = FILE_archivemake(path, flags);
    if (!archive)
        return 0;
    FILEOP* op = AllocateOp(9, priority, user, FILE_pathdevice(path));
    if (!op)
    {
        FILE_archivecomplete(archive, false);
        return 0;
    }
    op->c = archive;
    return QueueOp(op);
}

bool FILE_openbigfile(const char* path, std::uint32_t flags, int priority, std::int32_t* id)
{
    *id = 0;
    const std::uint32_t handle = FILE_queuebigfile(path, flags, priority, 0);
    if (!handle)
        return false;
    FILE_wait(handle);
    *id = static_cast<std::int32_t>(FILESYS_completeop(handle));
    return *id != 0;
}

// Queued on the device that holds the archive's own file, so it is ordered with the other work
// there. Returns 0 for an unknown id.
std::uint32_t FILE_queuereleasebigfile(std::int32_t id, int priority, std::uintptr_t user)
{
    FILE_ARCHIVE* archive = g_initialised ? FILE_archivefind(id) : nullptr;
    if (!archive)
        return 0;
    FILEOP* op = AllocateOp(10, priority, user, FILE_filedevice(FILE_archivefile(archive)));
    if (!op)
        return 0;
    op->c = archive;
    return QueueOp(op);
}

bool FILE_releasebigfile(std::int32_t id, int priority)
{
    const std::uint32_t handle = FILE_queuereleasebigfile(id, priority, 0);
    if (!handle)
        return false;
    FILE_wait(handle);
    return FILESYS_completeop(handle) == 1;
}

// Returns 0 while pending or running, 1 for success, -1 if cancelled, -2 for failure and -3 when
// the handle is unknown, already completed or its device is stopped. A running operation that has
// been cancelled still gives 0 until the worker finishes with it.
int FILE_status(std::uint32_t handle)
{
    if (handle == 0 || !g_initialised)
        return -3;
    Device& d = g_devices[DeviceOf(handle)];
    if (!d.running)
        return -3;
    Section lock(&d.lock);
    if ((d.current && d.current->handle == handle) || Find(d.pending, handle))
        return 0;
    if (FILEOP* op = Find(d.done, handle))
        return ReportedStatus(op);
    return -3;
}

// Ask before FILESYS_completeop, which gives the record back. After that the handle is unknown and
// the answer is 0, the same as for no error.
std::uint32_t FILE_geterror(std::uint32_t handle)
{
    if (handle == 0 || !g_initialised)
        return 0;
    Device& d = g_devices[DeviceOf(handle)];
    Section lock(&d.lock);
    FILEOP* op = (d.current && d.current->handle == handle) ? d.current : Find(d.pending, handle);
    if (!op)
        op = Find(d.done, handle);
    return op ? op->error : 0;
}

int FILE_opdevice(std::uint32_t handle)
{
    if (handle == 0 || !g_initialised)
        return 0;
    Device& d = g_devices[DeviceOf(handle)];
    Section lock(&d.lock);
    const bool known =
        (d.current && d.current->handle == handle) || Find(d.pending, handle) || Find(d.done, handle);
    return known ? DeviceOf(handle) : 0;
}

// Blocks until the status is no longer 0, and returns it. The operation is not collected, so the
// caller still has to call FILESYS_completeop.
int FILE_wait(std::uint32_t handle)
{
    if (handle == 0 || !g_initialised)
        return -3;
    Device& d = g_devices[DeviceOf(handle)];
    if (!d.running)
        return -3;
    const bool main = IsMainThread();
    while (true)
    {
        std::uint64_t generation;
        {
            std::lock_guard<std::mutex> sig(d.signalLock);
            generation = d.generation;
        }
        const int status = FILE_status(handle);
        if (status != 0)
            return status;
        // The main thread polls instead of blocking, so its pump or its sync tasks keep running
        // while it waits. Other threads sleep on the device's signal.
        if (main)
        {
            if (g_pump)
                g_pump();
            else
                SYNCTASK_run(0);
            // A real pause: the host's sleep would move a scripted clock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        else
        {
            std::unique_lock<std::mutex> sig(d.signalLock);
            // Any completion on the device ends this wait, not just the one wanted, so the loop
            // checks the status again.
            d.signal.wait(sig, [&] { return d.generation != generation; });
        }
    }
}

// A pending operation goes straight to the done list without running, and its callback is called
// here on the cancelling thread. A running one is flagged and left to the worker. Closes and
// finished operations are not affected. A cancelled operation still has to be completed to free
// its record.
void FILE_cancel(std::uint32_t handle)
{
    if (handle == 0 || !g_initialised)
        return;
    Device& d = g_devices[DeviceOf(handle)];
    FILE_CALLBACK callback = nullptr;
    std::uintptr_t user = 0;
    {
        Section lock(&d.lock);
        if (d.current && d.current->handle == handle)
        {
            if (d.current->type != 1)
            {
                d.current->flags |= kFlagCancelled;
                // Done under the device lock, so the worker cannot move on to another operation
                // between the check of current and the interrupt.
                if (d.current->type == 2 || d.current->type == 3)
                    FILE_interrupt(d.current->file);
            }
            return;
        }
        FILEOP* op = Find(d.pending, handle);
        if (!op || op->type == 1)
            return;
        Unlink(&d.pending, op);
        op->flags |= kFlagCancelled;
        op->link = d.done;
        d.done = op;
        callback = op->callback;
        op->callback = nullptr;
        if (callback)
            op->flags |= kFlagCalled;
        user = op->user;
    }
    if (callback)
        callback(handle, -1, user);
    Signal(d);
}

// Attaches the callback if the operation is pending or running; if it has already finished, calls
// it at once on this thread. The callback may therefore run before this function returns, and
// anything it uses must be ready beforehand.
void FILESYS_callbackop(std::uint32_t handle, FILE_CALLBACK callback)
{
    if (!callback)
    {
        FILE_report("FILESYS_callbackop - can not specify a NULL callback.\n");
        return;
    }
    if (handle == 0 || !g_initialised)
    {
        FILE_report("FILESYS_callbackop - UNKNOWN FILEOP.\n");
        return;
    }
    Device& d = g_devices[DeviceOf(handle)];
    int status;
    std::uintptr_t user;
    {
        Section lock(&d.lock);
        FILEOP* op = (d.current && d.current->handle == handle) ? d.current : Find(d.pending, handle);
        if (op)
        {
            op->callback = callback;
            op->flags |= kFlagCallback;
            return;
        }
        op = Find(d.done, handle);
        if (!op)
        {
            FILE_report("FILESYS_callbackop - UNKNOWN FILEOP.\n");
            return;
        }
        op->flags |= kFlagCallback | kFlagCalled;
        status = ReportedStatus(op);
        user = op->user;
    }
    callback(handle, status, user);
}

// Affects pending operations only. The record is unlinked before its priority changes because the
// list is sorted by that value.
void FILE_setpriority(std::uint32_t handle, int priority)
{
    if (handle == 0 || !g_initialised)
        return;
    Device& d = g_devices[DeviceOf(handle)];
    Section lock(&d.lock);
    FILEOP* op = Find(d.pending, handle);
    if (!op)
        return;
    Unlink(&d.pending, op);
    op->priority = static_cast<std::uint8_t>(priority < 0 ? 0 : (priority > 255 ? 255 : priority));
    // Re-inserted with its original queueing order.
    InsertPending(d, op);
    // The new number may have come under the ceiling. With a ceiling of 100, a change from 150 to
    // 50 makes a waiting operation runnable.
    Wake(d);
}

// Collects a finished operation: takes it off the done list, returns its result and frees the
// record. The unlink is done under the lock, so of two callers with the same handle one gets the
// record and the other gets 0. An operation still pending or running is reported as not found and
// left alone, so wait first.
std::uint32_t FILESYS_completeop(std::uint32_t handle)
{
    if (handle == 0 || !g_initialised)
    {
        FILE_report("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
        return 0;
    }
    Device& d = g_devices[DeviceOf(handle)];
    FILEOP* op;
    {
        Section lock(&d.lock);
        op = Find(d.done, handle);
        if (op)
            Unlink(&d.done, op);
    }
    if (!op)
    {
        FILE_report("FILESYS_completeop - OPERATION NOT FOUND IN COMPLETED LIST.\n");
        return 0;
    }
    const bool cancelled = op->flags & kFlagCancelled;
    std::uint32_t result = 0;
    switch (op->type)
    {
        case 0:
            if (op->status == 1 && op->file)
            {
                // A cancelled open may still have succeeded. Nobody will receive that file handle,
                // so it is closed here to keep it from leaking.
                if (cancelled)
                    FILE_closehandle(op->file);
                else
                    result = op->file;
            }
            break;
        case 1:
            result = static_cast<std::uint32_t>(FILE_closehandle(op->file));
            break;
        case 2:
        case 3:
            // An operation cancelled before it ran transferred nothing.
            result = (op->flags & kFlagExecuted) ? op->b : 0;
            break;
        case 4:
        case 6:
            // Both types are queued with a set to 0, so an operation cancelled before it ran gives
            // 0.
            result = op->a;
            break;
        case 9:
            result = FILE_archivecomplete(static_cast<FILE_ARCHIVE*>(op->c), op->status == 1 && !cancelled);
            break;
        case 10:
            result = FILE_archiverelease(static_cast<FILE_ARCHIVE*>(op->c));
            break;
        default:
            break;
    }
    if (op->type == 9 || op->type == 10)
        op->c = nullptr; // the record now belongs to the archive list, or is gone
    FreeOp(op);
    return result;
}

// Calls the function while the device accepts only operations at its priority or more urgent. At
// 100, operations numbered 100 and 99 run and one numbered 150 waits. The function must not wait
// for an operation on this device with a number above its own, because the ceiling would hold that
// operation back for ever.
std::uint32_t FILESYS_atomic(std::uint32_t (*function)(int priority, void* argument), int device,
                             int priority, void* argument)
{
    if (!g_initialised)
    {
        FILE_report("FILESYS_atomic - FILE SYSTEM NOT INITIALIZED, CALL FILESYS_init().\n");
        return 0;
    }
    if (device < 0 || device >= FILE_DEVICES)
    {
        FILE_report("FILESYS_atomic - CALLED WITH ILLEGAL FILE DEVICE (%d).\n", device);
        return 0;
    }
    FILE_startdevice(device);
    Device& d = g_devices[device];
    if (!d.running)
        return 0; // no worker could be started (reported)
    // Held for the whole call, so atomic sections of different threads on one device follow one
    // another. The device lock is taken just briefly, since the worker needs it to serve the
    // function's own operations.
    Section atomicLock(&d.atomicLock);
    int saved;
    {
        Section lock(&d.lock);
        if (priority > d.ceiling)
        {
            FILE_report("FILESYS_atomic - CALLED AT PRIORITY (%d) LOWER THAN CURRENT DEVICE PRIORITY (%d).\n",
                        priority, d.ceiling);
            return 0;
        }
        // The previous value is restored afterwards instead of 255, so an enclosing section keeps
        // its own ceiling.
        saved = d.ceiling;
        d.ceiling = priority;
    }
    const std::uint32_t result = function(priority, argument);
    {
        Section lock(&d.lock);
        d.ceiling = saved;
    }
    Wake(d);
    return result;
}

// Synchronous helpers.

bool FILE_open(const char* path, std::uint32_t mode, int priority, std::uint32_t* file)
{
    *file = 0;
    const std::uint32_t handle = FILE_queueopen(path, mode, priority, 0);
    if (!handle)
        return false;
    const int status = FILE_wait(handle);
    *file = FILESYS_completeop(handle);
    return status == 1 && *file != 0;
}

bool FILE_close(std::uint32_t file, int priority)
{
    const std::uint32_t handle = FILE_queueclose(file, priority, 0);
    if (!handle)
        return false;
    FILE_wait(handle);
    return FILESYS_completeop(handle) != 0;
}

std::uint32_t FILE_getsize(std::uint32_t file, int priority)
{
    const std::uint32_t handle = FILE_queuesize(file, priority, 0);
    if (!handle)
        return 0;
    FILE_wait(handle);
    return FILESYS_completeop(handle);
}

bool FILE_exists(const char* path, int priority)
{
    const std::uint32_t handle = FILE_queueexists(path, priority, 0);
    if (!handle)
        return false;
    FILE_wait(handle);
    return FILESYS_completeop(handle) != 0;
}

namespace
{

// Long transfers are split so that a more urgent operation can run between two pieces. 20000 bytes
// go out as 8192, 8192 and 3616.
constexpr std::uint32_t kChunk = 8192;

// State of one chunked read or write. It lives on the stack of Transfer_run and reaches ChunkDone
// through the operation's user value.
struct Transfer
{
    int type;
    std::uint32_t file;
    std::uint32_t offset;
    std::uint8_t* buffer;
    std::uint32_t remaining;
    std::uint32_t total;
    int priority;
    std::atomic<std::uint32_t> handle{0}; // the chunk in flight, 0 when the transfer has ended
};

// Collects one chunk and queues the next, normally on the worker. The finished record is freed
// before the next is requested, so a transfer holds one record at a time.
void ChunkDone(std::uint32_t handle, std::int32_t status, std::uintptr_t user)
{
    auto* t = reinterpret_cast<Transfer*>(user);
    // remaining does not change while a chunk is in flight, so this gives the size that was
    // queued.
    const std::uint32_t asked = std::min(t->remaining, kChunk);
    const std::uint32_t got = FILESYS_completeop(handle);
    if (status != 1)
    {
        // Storing 0 lets Transfer_run return and its Transfer disappear, so t must not be touched
        // after this. The bytes of the failed or cancelled chunk are not counted.
        t->handle = 0;
        return;
    }
    t->offset += got;
    t->buffer += got;
    t->total += got;
    t->remaining -= std::min(got, t->remaining);
    // A short chunk means the end of the file or a write that could not go on, so no further chunk
    // is queued.
    if (got < asked || t->remaining == 0)
    {
        t->handle = 0;
        return;
    }
    const std::uint32_t next = std::min(t->remaining, kChunk);
    const std::uint32_t h = QueueFile(t->type, t->file, t->offset, t->buffer, next, t->priority, user);
    // Stored before the callback is attached. In the other order the callback could run first and
    // store its own value, which this line would overwrite with an old handle. The test below uses
    // the local h because t may be gone once 0 is stored.
    t->handle = h;
    if (h)
        FILESYS_callbackop(h, ChunkDone);
}

// Queues the first chunk and waits while ChunkDone queues the rest. Returns the bytes moved, which
// may be fewer than count; a count of 0 returns before anything is queued.
std::uint32_t Transfer_run(int type, std::uint32_t file, std::uint32_t offset, void* buffer,
                           std::uint32_t count, int priority)
{
    Transfer t;
    t.type = type;
    t.file = file;
    t.offset = offset;
    t.buffer = static_cast<std::uint8_t*>(buffer);
    t.remaining = count;
    t.total = 0;
    t.priority = priority;
    if (count == 0)
        return 0;
    const std::uint32_t first = QueueFile(type, file, offset, buffer, std::min(count, kChunk), priority,
                                          reinterpret_cast<std::uintptr_t>(&t));
    if (!first)
        return 0;
    t.handle = first;
    FILESYS_callbackop(first, ChunkDone);
    while (true)
    {
        const std::uint32_t h = t.handle.load();
        if (h == 0)
            break;
        // After a shutdown no callback will come to clear the handle, so the loop has to end by
        // itself.
        if (FILE_wait(h) < 0 && t.handle.load() == h && !FILESYS_isinitialised())
            break;
        // The chunk is done but its callback has not yet stored the next handle. Give it time to
        // run instead of spinning.
        if (t.handle.load() == h)
            std::this_thread::yield();
    }
    return t.total;
}

} // namespace

std::uint32_t FILE_read(std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t count,
                        int priority)
{
    return Transfer_run(2, file, offset, buffer, count, priority);
}

std::uint32_t FILE_write(std::uint32_t file, std::uint32_t offset, const void* buffer, std::uint32_t count,
                         int priority)
{
    return Transfer_run(3, file, offset, const_cast<void*>(buffer), count, priority);
}

namespace
{

// Arguments and results passed through the single pointer that FILESYS_atomic hands to its
// function. SaveBody reads count as the number of bytes to write, while LoadBody uses it to tell
// FILE_loadsize whether to cache the data.
struct OneCall
{
    const char* path;
    std::uint32_t flags;
    void* buffer;
    std::int32_t maximum;
    std::uint32_t count;
    std::uint32_t size;
    void* result;
};

std::uint32_t SizeBody(int priority, void* argument)
{
    auto* a = static_cast<OneCall*>(argument);
    std::uint32_t file = 0;
    if (!FILE_open(a->path, host::kFileModeReadOnly, priority, &file))
    {
        FILE_report("FILE_size - unable to open file %s\n", a->path);
        return 0;
    }
    // The steps after the open use a number one lower, so they go ahead of work queued at the
    // section's own priority and stay under its ceiling.
    const std::uint32_t size = FILE_getsize(file, priority - 1);
    FILE_close(file, priority - 1);
    return size;
}

std::uint32_t LoadBody(int priority, void* argument)
{
    auto* a = static_cast<OneCall*>(argument);
    std::uint32_t file = 0;
    if (!FILE_open(a->path, host::kFileModeReadOnly, priority, &file))
        return 0;
    const std::uint32_t size = FILE_getsize(file, priority - 1);
    void* memory = Alloc(a->path, size, a->flags);
    if (!memory)
    {
        FILE_close(file, priority - 1);
        return 0;
    }
    const std::uint32_t got = FILE_read(file, 0, memory, size, priority - 1);
    // Asked before the close, while the handle is still open. Data from virtual files is not
    // offered to the cache.
    const bool member = FILE_isvirtual(file);
    FILE_close(file, priority - 1);
    if (got != size)
    {
        // A short read hands out nothing half written.
        Release(memory);
        return 0;
    }
    // Handed to the disk cache by the caller, once the device is free again.
    a->count = (a->flags & FILE_LOADCACHEFLAG) && !member ? 1 : 0;
    a->result = memory;
    a->size = size;
    return 1;
}

std::uint32_t LoadIntoBody(int priority, void* argument)
{
    auto* a = static_cast<OneCall*>(argument);
    std::uint32_t file = 0;
    if (!FILE_open(a->path, host::kFileModeReadOnly, priority, &file))
        return 0;
    // A maximum of 0 or less means no practical limit, so the buffer must then hold the whole
    // file. The read stops at the first short chunk: a 10000 byte file gives 8192, then 1808, and
    // ends.
    const std::uint32_t maximum = a->maximum <= 0 ? 0x7FFFFFFFu : static_cast<std::uint32_t>(a->maximum);
    const std::uint32_t got = FILE_read(file, 0, a->buffer, maximum, priority - 1);
    FILE_close(file, priority - 1);
    return got;
}

std::uint32_t SaveBody(int priority, void* argument)
{
    auto* a = static_cast<OneCall*>(argument);
    std::uint32_t file = 0;
    if (!FILE_open(a->path, host::kFileModeCreate | host::kFileModeTruncate, priority, &file))
        return 0;
    const std::uint32_t put = FILE_write(file, 0, a->buffer, a->count, priority - 1);
    const bool closed = FILE_close(file, priority - 1);
    // The close must succeed too, not just the write. Saving 0 bytes succeeds and leaves an empty
    // file, because the open creates and truncates it.
    return put == a->count && closed;
}

std::uint32_t ExistsBody(int priority, void* argument)
{
    return FILE_exists(static_cast<OneCall*>(argument)->path, priority) ? 1 : 0;
}

} // namespace

// Returns 0 both for an empty file and for one that cannot be opened; the second case is also
// reported.
std::uint32_t FILE_size(const char* path)
{
    OneCall a{path, 0, nullptr, 0, 0, 0, nullptr};
    return FILESYS_atomic(SizeBody, FILE_pathdevice(path), FILE_SYNCPRIORITY, &a);
}

// Loads a whole file into a new block, which the caller owns and gives back with FILE_free. On
// failure it returns null and sets the size to 0.
void* FILE_loadsize(const char* path, std::uint32_t* size, std::uint32_t flags)
{
    OneCall a{path, flags, nullptr, 0, 0, 0, nullptr};
    FILESYS_atomic(LoadBody, FILE_pathdevice(path), FILE_SYNCPRIORITY, &a);
    // Runs after FILESYS_atomic has returned, so the ceiling and the atomic lock are no longer
    // held while the cache does its work. The cache hook, if set, replaces the built-in cache.
    if (a.result && a.count)
    {
        if (g_cacheHook)
            g_cacheHook(a.path, a.result, a.size, 200);
        else if (FCACHE_isactive())
            CacheDataFile(a.path, a.result, a.size, 200);
    }
    if (size)
        *size = a.result ? a.size : 0;
    return a.result;
}

void* FILE_load(const char* path, std::uint32_t flags)
{
    return FILE_loadsize(path, nullptr, flags);
}

// Returns the number of bytes read, so 0 can mean an empty file as well as a failed open.
std::uint32_t FILE_loadinto(const char* path, void* buffer, std::int32_t maximum)
{
    OneCall a{path, 0, buffer, maximum, 0, 0, nullptr};
    return FILESYS_atomic(LoadIntoBody, FILE_pathdevice(path), FILE_SYNCPRIORITY, &a);
}

bool FILE_save(const char* path, const void* buffer, std::uint32_t count)
{
    OneCall a{path, 0, const_cast<void*>(buffer), 0, count, 0, nullptr};
    return FILESYS_atomic(SaveBody, FILE_pathdevice(path), FILE_SYNCPRIORITY, &a) != 0;
}

bool FILE_existsdefault(const char* path)
{
    OneCall a{path, 0, nullptr, 0, 0, 0, nullptr};
    return FILESYS_atomic(ExistsBody, FILE_pathdevice(path), FILE_SYNCPRIORITY, &a) != 0;
}
