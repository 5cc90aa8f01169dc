/*
 * Runs file loads and reads in the background as chains of queued operations over a fixed pool of
 * request records. A start function takes a record, queues the first operation and returns an id;
 * each completed operation calls a step that queues the next, and Finish clears pending at the
 * end. A whole-file load goes through open, size, reads of up to 8192 bytes and close. While
 * pending is nonzero the chain holds a raw pointer to its record, and a finished record stays
 * taken until release or cancel gives it back. ASYNCFILE_init must come first, since it creates
 * the pool and the lock.
 */
#include "LowLevel/AsyncFile.h"

#include "LowLevel/File.h"
#include "LowLevel/File_local.h"
#include "LowLevel/Sync.h"
#include "LowLevel/SyncTask.h"
#include "LowLevel/Thread.h"

#include <algorithm>
#include <cstdio>

namespace
{

// The slot takes the low 8 bits of an id, so a pool can't hold more than 256 records.
constexpr int kMaxRequests = 256;
constexpr std::uint32_t kChunk = 8192;
constexpr int kFirstPriority = 100;
constexpr int kPriority = 99;

enum Kind : std::uint8_t
{
    kLoad,
    kLoadAt,
    kRead
};

// Steps get the record's address as their user value, so a record mustn't move or be reused while
// its chain runs.
struct Request
{
    std::uint32_t id;
    Request* link;
    // Bytes read so far; write moves ahead by the same amount, so write - loaded is the start of
    // the buffer.
    std::uint32_t loaded;
    bool released;
    bool cancelled;
    Kind kind;
    std::uint8_t* buffer; // whole-file load: the buffer once the size is known
    ASYNCFILE_CALLBACK callback;
    // Handle of the operation now queued, replaced at each step and 0 once the chain has ended.
    std::uint32_t pending;
    std::uint32_t file;
    std::uint32_t offset;
    std::uint32_t remaining; // whole-file load: the alloc flags until the size is known
    std::uint8_t* write;
    std::uint32_t slot;
};

CRITSEC g_lock; // the free list and the flags both the caller and the steps touch

// Holds the pool's lock for a scope.
class Locked
{
public:
    Locked() { CRITSEC_enter(&g_lock); }
    ~Locked() { CRITSEC_leave(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};
Request* g_records = nullptr;
int g_count = 0;
Request* g_free = nullptr;
std::uint32_t g_generation = 0;
bool g_initialised = false;

// Call with the lock held. For id 0x201 slot 1 is looked up and its stored id compared in full, so
// an id whose record was freed or taken again is refused.
Request* Find(std::uint32_t id)
{
    if (id < 0x100 || !g_records)
        return nullptr;
    const std::uint32_t slot = id & 0xFF;
    if (static_cast<int>(slot) >= g_count || g_records[slot].id != id)
        return nullptr;
    return &g_records[slot];
}

// Call with the lock held. Clearing the id makes Find refuse it from here on.
void FreeRecord(Request* r)
{
    r->id = 0;
    r->link = g_free;
    g_free = r;
}

Request* Take(Kind kind)
{
    const Locked lock;
    Request* r = g_free;
    if (!r)
        return nullptr;
    g_free = r->link;
    // The first request, on slot 0, gets 0x100 and a second one on slot 1 gets 0x201. A wrap to 0
    // is skipped because Find refuses ids below 0x100.
    g_generation += 0x100;
    if (g_generation == 0)
        g_generation = 0x100;
    // The slot is the record's own index and must survive the reset.
    const std::uint32_t slot = r->slot;
    *r = Request{};
    r->slot = slot;
    r->id = g_generation | slot;
    r->kind = kind;
    return r;
}

const char* Name(const Request* r)
{
    return r->kind == kLoad ? "ASYNCFILE_load" : "ASYNCFILE_loadat";
}

void OpenStep(std::uint32_t, std::int32_t, std::uintptr_t);
void SizeStep(std::uint32_t, std::int32_t, std::uintptr_t);
void LoadStep(std::uint32_t, std::int32_t, std::uintptr_t);
void CloseStep(std::uint32_t, std::int32_t, std::uintptr_t);
void ReadStep(std::uint32_t, std::int32_t, std::uintptr_t);

// Ends the chain: clears the pending operation and tells the caller or frees a cancelled record.
void Finish(Request* r)
{
    ASYNCFILE_CALLBACK callback;
    bool cancelled, released;
    std::uint32_t id;
    {
        // The callback is read and pending cleared under one lock, so a concurrent
        // ASYNCFILE_setcallback is either seen here or finds pending at 0 and makes the call
        // itself.
        const Locked lock;
        callback = r->callback;
        cancelled = r->cancelled;
        released = r->released;
        id = r->id;
        r->pending = 0;
        // Nobody will release a cancelled request, so its whole-file buffer and record are freed
        // here. With released set, ASYNCFILE_release is still waiting on the record and frees it.
        if (cancelled && !released)
        {
            if (r->kind == kLoad && r->buffer)
                FILE_free(r->buffer);
            FreeRecord(r);
            return;
        }
    }
    // Uses the copies, since another thread may release the record as soon as the lock is left.
    if (!cancelled && callback)
        callback(id);
}

// Queues a follow-up; when that fails the file opened by the request is closed here, on the
// worker, and the chain ends without the callback.
void Follow(Request* r, std::uint32_t handle, FILE_CALLBACK step, const char* message, bool ownsFile)
{
    if (handle)
    {
        {
            // Stored before the step is attached: the step may run at once on a worker and store
            // the next handle, which a late write here would replace with the old one.
            const Locked lock;
            r->pending = handle;
        }
        FILESYS_callbackop(handle, step);
        return;
    }
    FILE_report("%s", message);
    if (ownsFile && r->file)
    {
        FILE_closehandle(r->file);
        r->file = 0;
    }
    const Locked lock;
    r->pending = 0;
}

// Both load kinds end here once the file is open, also after a cancel or a failed allocation, so
// the file doesn't stay open.
void QueueClose(Request* r)
{
    char message[96];
    std::snprintf(message, sizeof message, "%s - unable to initiate file close\n", Name(r));
    Follow(r, FILE_queueclose(r->file, kPriority, reinterpret_cast<std::uintptr_t>(r)), CloseStep, message,
           true);
}

void QueueChunk(Request* r, FILE_CALLBACK step)
{
    char message[96];
    std::snprintf(message, sizeof message, "%s - unable to initiate file read\n",
                  r->kind == kRead ? "ASYNCFILE_read" : Name(r));
    // A 20000-byte load asks for 8192, 8192 and then 3616 bytes.
    const std::uint32_t n = std::min(r->remaining, kChunk);
    // The file of an ASYNCFILE_read belongs to the caller, so a failure to queue doesn't close it.
    Follow(r, FILE_queueread(r->file, r->offset, r->write, n, kPriority, reinterpret_cast<std::uintptr_t>(r)),
           step, message, r->kind != kRead);
}

bool Cancelled(Request* r)
{
    const Locked lock;
    return r->cancelled;
}

void OpenStep(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* r = reinterpret_cast<Request*>(user);
    r->file = FILESYS_completeop(handle);
    if (!r->file)
        return Finish(r);
    if (Cancelled(r))
        return QueueClose(r);
    // A load into the caller's buffer already knows its size and goes straight to reading.
    if (r->kind == kLoad)
        return Follow(r, FILE_queuesize(r->file, kPriority, user), SizeStep,
                      "ASYNCFILE_load - unable to initiate file size get\n", true);
    QueueChunk(r, LoadStep);
}

void SizeStep(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* r = reinterpret_cast<Request*>(user);
    const std::uint32_t size = FILESYS_completeop(handle);
    if (Cancelled(r))
        return QueueClose(r);
    // remaining still carries the alloc flags here, so they must be read out before the size takes
    // their place.
    const std::uint32_t flags = r->remaining;
    r->remaining = size;
    r->buffer = static_cast<std::uint8_t*>(FILE_alloc("ASYNCFILEBUF", size, flags));
    r->write = r->buffer;
    // The chain still closes the file; release then hands out null and 0 bytes.
    if (!r->buffer)
        return QueueClose(r);
    QueueChunk(r, LoadStep);
}

void Advance(Request* r, std::uint32_t got)
{
    r->loaded += got;
    r->write += got;
    r->offset += got;
    r->remaining -= std::min(got, r->remaining);
}

void LoadStep(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* r = reinterpret_cast<Request*>(user);
    const std::uint32_t got = FILESYS_completeop(handle);
    Advance(r, got);
    // A result short of a full chunk ends the load. A 16384-byte file gives two full chunks, so a
    // third read, of 0 bytes, is queued before the close.
    if (got < kChunk || Cancelled(r))
        return QueueClose(r);
    QueueChunk(r, LoadStep);
}

void ReadStep(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* r = reinterpret_cast<Request*>(user);
    const std::uint32_t got = FILESYS_completeop(handle);
    Advance(r, got);
    // Checking remaining as well lets a 16384-byte read end after two chunks. There is no close
    // step, because the caller opened the file.
    if (got < kChunk || r->remaining == 0 || Cancelled(r))
        return Finish(r);
    QueueChunk(r, ReadStep);
}

void CloseStep(std::uint32_t handle, std::int32_t, std::uintptr_t user)
{
    auto* r = reinterpret_cast<Request*>(user);
    FILESYS_completeop(handle);
    r->file = 0;
    Finish(r);
}

std::uint32_t StartOpen(Request* r, const char* path, const char* name)
{
    const std::uint32_t h = FILE_queueopen(path, 1, kFirstPriority, reinterpret_cast<std::uintptr_t>(r));
    if (!h)
    {
        FILE_report("%s - unable to initiate file open\n", name);
        const Locked lock;
        FreeRecord(r);
        return 0;
    }
    // Copied before the step is attached: afterwards the chain may finish and the record may be
    // freed or reused at any moment.
    const std::uint32_t id = r->id;
    {
        const Locked lock;
        r->pending = h;
    }
    FILESYS_callbackop(h, OpenStep);
    return id;
}

} // namespace

void ASYNCFILE_init(int count, std::uint32_t flags)
{
    if (g_initialised)
    {
        FILE_report("ASYNCFILE_init - already initialized\n");
        return;
    }
    if (count > kMaxRequests)
    {
        FILE_report("ASYNCFILE_init - too many async requests specified (max 256)\n");
        return;
    }
    if (count <= 0)
        return;
    g_records = static_cast<Request*>(
        FILE_alloc("ASYNCFILE", sizeof(Request) * static_cast<std::uint32_t>(count), flags));
    if (!g_records)
        return;
    g_count = count;
    g_free = nullptr;
    // Runs downwards so that slot 0 heads the free list and is taken first.
    for (int i = count - 1; i >= 0; --i)
    {
        g_records[i] = Request{};
        g_records[i].slot = static_cast<std::uint32_t>(i);
        g_records[i].link = g_free;
        g_free = &g_records[i];
    }
    CRITSEC_init(&g_lock);
    g_initialised = true;
}

// Cancelling frees finished requests at once and makes running chains stop at their next step. The
// pool itself can go only when no record is pending, since the steps still use its addresses.
void ASYNCFILE_shutdown()
{
    if (!g_initialised)
        return;
    for (int i = 0; i < g_count; ++i)
        if (g_records[i].id)
            ASYNCFILE_cancel(g_records[i].id);
    while (true)
    {
        bool busy = false;
        {
            const Locked lock;
            for (int i = 0; i < g_count; ++i)
                busy = busy || g_records[i].pending != 0;
        }
        if (!busy)
            break;
        if (THREAD_ismain(nullptr))
            SYNCTASK_run(0);
        THREAD_sleep(0);
    }
    FILE_free(g_records);
    g_records = nullptr;
    g_count = 0;
    g_free = nullptr;
    g_initialised = false;
    CRITSEC_delete(&g_lock);
}

std::uint32_t ASYNCFILE_load(const char* path, std::uint32_t allocFlags)
{
    Request* r = Take(kLoad);
    if (!r)
    {
        FILE_report("ASYNCFILE_load - out of async request blocks\n");
        return 0;
    }
    r->remaining = allocFlags;
    return StartOpen(r, path, "ASYNCFILE_load");
}

std::uint32_t ASYNCFILE_loadat(const char* path, void* buffer, std::uint32_t size)
{
    Request* r = Take(kLoadAt);
    if (!r)
    {
        FILE_report("ASYNCFILE_loadat - out of async request blocks\n");
        return 0;
    }
    r->write = static_cast<std::uint8_t*>(buffer);
    r->remaining = size;
    return StartOpen(r, path, "ASYNCFILE_loadat");
}

// The caller must keep the file open and the buffer alive until the request is done. Sizes above
// 8192 continue in ReadStep.
std::uint32_t ASYNCFILE_read(std::uint32_t file, std::uint32_t offset, void* buffer, std::uint32_t size)
{
    Request* r = Take(kRead);
    if (!r)
    {
        FILE_report("ASYNCFILE_read - out of async request blocks\n");
        return 0;
    }
    r->file = file;
    r->offset = offset;
    r->write = static_cast<std::uint8_t*>(buffer);
    r->remaining = size;
    const std::uint32_t id = r->id;
    const std::uint32_t h = FILE_queueread(file, offset, buffer, std::min(size, kChunk), kFirstPriority,
                                           reinterpret_cast<std::uintptr_t>(r));
    if (!h)
    {
        FILE_report("ASYNCFILE_read - unable to initiate file read\n");
        const Locked lock;
        FreeRecord(r);
        return 0;
    }
    {
        const Locked lock;
        r->pending = h;
    }
    FILESYS_callbackop(h, ReadStep);
    return id;
}

// Accepts one callback per request. If the chain has already ended, the callback runs here on the
// calling thread before the function returns; otherwise Finish runs it.
void ASYNCFILE_setcallback(std::uint32_t id, ASYNCFILE_CALLBACK callback)
{
    bool now = false;
    {
        const Locked lock;
        Request* r = Find(id);
        if (!r)
        {
            FILE_report("ASYNCFILE_setcallback - unknown request handle\n");
            return;
        }
        if (r->callback)
        {
            FILE_report("ASYNCFILE_setcallback - callback already installed\n");
            return;
        }
        r->callback = callback;
        now = r->pending == 0;
    }
    if (now && callback)
        callback(id);
}

// Between two steps the old handle stays in pending until Follow stores the next one, so a running
// chain doesn't show as done. A failed chain gives 1 too.
int ASYNCFILE_isdone(std::uint32_t id)
{
    const Locked lock;
    Request* r = Find(id);
    if (!r)
        return -1;
    return r->pending == 0 ? 1 : 0;
}

// Waits for the chain to end, hands over the buffer and frees the record, after which the id is
// unknown. A whole-file buffer then belongs to the caller. An unknown or cancelled id sets the
// outputs to null and 0; a second release leaves them alone.
int ASYNCFILE_release(std::uint32_t id, void** buffer, std::uint32_t* size)
{
    Request* r;
    {
        const Locked lock;
        r = Find(id);
        if (!r || r->cancelled)
        {
            if (buffer)
                *buffer = nullptr;
            if (size)
                *size = 0;
            return -1;
        }
        if (r->released)
        {
            FILE_report("ASYNCFILE_release - release called more than once for this request\n");
            return -1;
        }
        // Set before the wait, so that a cancel arriving meanwhile leaves the record and buffer to
        // this call.
        r->released = true;
    }
    while (true)
    {
        // Read again each round, because the chain puts a new handle here at each step.
        std::uint32_t pending;
        {
            const Locked lock;
            pending = r->pending;
        }
        if (!pending)
            break;
        if (FILE_wait(pending) == -3)
            THREAD_sleep(0);
    }
    const Locked lock;
    // With 10000 bytes loaded, write stands 10000 past the start, so the subtraction gives the
    // start again.
    if (buffer)
        *buffer = r->write - r->loaded;
    if (size)
        *size = r->loaded;
    FreeRecord(r);
    return 1;
}

// With an operation pending, only the flag is set and the record lives on until the chain ends. A
// finished, unreleased request is freed here with its whole-file buffer; a buffer the caller
// supplied isn't freed.
int ASYNCFILE_cancel(std::uint32_t id)
{
    std::uint32_t pending;
    {
        const Locked lock;
        Request* r = Find(id);
        if (!r || r->cancelled)
            return -1;
        if (!r->pending && r->released)
            return -1;
        r->cancelled = true;
        pending = r->pending;
        if (!pending && !r->released)
        {
            if (r->kind == kLoad && r->buffer)
                FILE_free(r->buffer);
            FreeRecord(r);
            return 1;
        }
    }
    FILE_cancel(pending);
    return 1;
}
