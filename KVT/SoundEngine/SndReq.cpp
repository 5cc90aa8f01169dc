// Stream request manager: request lists, the ring, chunk parsing and the file operation driver.
#include "SoundEngine/SndReq.h"
#include "Common/ByteOrder.h"

#include "LowLevel/File.h"
#include "LowLevel/Sync.h"
#include "LowLevel/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <new>

namespace
{

// Requests start on this boundary, and the same number of guard bytes is kept after the write
// position.
constexpr uint32_t kRingAlign = 64;
// The low 24 bits of a chunk's second word are its size; once parsed, the top byte holds the
// reader number.
constexpr uint32_t kSizeMask = 0x00FFFFFF;

// Kind of file operation awaiting completion. At most one is outstanding per manager.
enum class Op : uint8_t
{
    None,
    Open,
    Close,
    Read,
};

} // namespace

// One slot of the fixed request array. A slot is in the queue through both links or in the free
// list through `next` alone.
struct STRMREQUEST
{
    // Serial in the upper 24 bits, slot index in the low 8, so a reused slot gets a different
    // handle.
    uint32_t handle;
    int32_t state;
    STRMREQUEST* previous;
    STRMREQUEST* next;
    uint8_t kind; // 0 file, 1 memory
    char name[STRM_MAXNAME + 1];
    // Memory requests read from here as ring space allows, so the caller's bytes must stay valid
    // until the request has ended.
    const uint8_t* source;
    uint32_t offset; // start offset (file) or byte count (memory)
    uint32_t endTag;
    uint8_t* ringPos; // where the request's data begins
};

// A chunk belongs to `reader`, counted from 1, when tag & mask equals value; the first matching
// route wins.
struct STRMROUTE
{
    uint32_t mask;
    uint32_t value;
    int32_t reader;
};

struct STRMMANAGER;

// A consumer's cursor over the shared ring. It also serves as the public handle through which the
// manager is found.
struct STRMREADER
{
    STRMMANAGER* manager;
    int32_t number;
    // Bytes routed to this reader and not yet fetched; fetching lowers it, while the manager's
    // `buffered` falls on release.
    uint32_t bytes;
    uint8_t* next;
};

// All state of one stream: requests, routes, readers and ring share the caller's single memory
// block. In ring order tail comes first, then parse, then write. Released and live chunks lie
// between tail and parse; raw bytes not yet split into chunks lie between parse and write.
struct STRMMANAGER
{
    uint32_t magic;
    CRITSEC lock;
    STRMREQUEST* requests;
    int32_t requestCount;
    STRMROUTE* routes;
    int32_t routeCount;
    STRMREADER* readers;
    int32_t readerCount;
    uint8_t* ringStart;
    uint8_t* ringRestart;
    uint8_t* ringEnd;
    std::atomic<int32_t> state;
    int32_t normalPriority;
    int32_t urgentPriority;
    uint32_t lowWater;
    std::atomic<bool> urgent;
    // Bytes of routed chunks not yet released, including those already fetched by a reader.
    uint32_t buffered;
    uint8_t* tail;
    uint8_t* parse;
    uint8_t* write;
    STRMREQUEST* head;
    STRMREQUEST* current;
    STRMREQUEST* queueTail;
    STRMREQUEST* freeList;
    char openName[STRM_MAXNAME + 1];
    uint32_t openFile;
    std::atomic<uint32_t> pendingOp;
    uint32_t readOffset;
    // Size asked for by the read in flight; a smaller result marks the end of the file's data.
    uint32_t inFlight;
    uint32_t readSize;
    uint32_t serial;
    uint32_t maxChunk;
    // Requests that ran to their end, a missing file included; cancelled ones are not counted.
    uint32_t ended;
    // Driver: one thread at a time runs the work loop; others post to it.
    bool driving;
    int32_t action; // kActStart or kActSchedule, or kActNone
    int32_t actionPriority;
    // Stays set from Issue until the work loop collects the completion, even when the operation
    // was refused and pendingOp is 0.
    Op pendingKind;
    bool completed;
    uint32_t completedOp;
    int32_t completedStatus;
    bool requestEnded; // the current request saw its end chunk
    const uint8_t* memSource;
    uint32_t memLeft;
    // Set while one file is being closed to make way for another; the close completion then issues
    // the open.
    bool reopenAfterClose;
};

namespace
{

constexpr int32_t kActNone = 0;
constexpr int32_t kActStart = 1;
constexpr int32_t kActSchedule = 2;

// Scoped hold of the manager's lock. The lock has to be recursive, as Parse and LowWater's callers
// nest it.
struct Guard
{
    explicit Guard(STRMMANAGER* m) : m_(m) { CRITSEC_enter(&m_->lock); }
    ~Guard() { CRITSEC_leave(&m_->lock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    STRMMANAGER* m_;
};

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Needs a power of two for a: 100 aligned to 64 gives 163 & ~63 = 128.
uintptr_t AlignUp(uintptr_t v, uintptr_t a)
{
    return (v + a - 1) & ~(a - 1);
}

STRMMANAGER* Manager(STRMREADER* reader)
{
    // The magic is written last in STRM_create and cleared in STRM_destroy, so calls outside that
    // span do nothing.
    if (reader == nullptr || reader->manager == nullptr || reader->manager->magic != STRM_MAGIC)
        return nullptr;
    return reader->manager;
}

// Low-water rule on a change of the buffered count from `before` to the current one.
void LowWater(STRMMANAGER* m, uint32_t before)
{
    const uint32_t now = m->buffered;
    // Acts only on crossing the mark. With a mark of 1000, going from 1200 to 900 sets urgent and
    // raises a read already in flight; going from 900 to 950 changes nothing.
    if (before >= m->lowWater && now < m->lowWater)
    {
        m->urgent = true;
        if (m->state == STRM_READING && m->pendingKind == Op::Read && m->pendingOp != 0)
            FILE_setpriority(m->pendingOp, m->urgentPriority);
    }
    else if (before < m->lowWater && now >= m->lowWater)
        m->urgent = false;
}

// Follows wrap marks and released chunks from p toward the parse position.
uint8_t* Follow(STRMMANAGER* m, uint8_t* p, bool skipReleased)
{
    // Bytes from the parse position on are not split into chunks yet, so no header may be read
    // there.
    while (p != m->parse)
    {
        const uint32_t tag = LoadLE32(p);
        // The third word of a wrap mark is the offset from the ring start where the data goes on.
        if (tag == STRM_WRAPTAG)
            p = m->ringStart + LoadLE32(p + 8);
        else if (skipReleased && tag == STRM_RELEASEDTAG)
            p += LoadLE32(p + 4) & kSizeMask;
        else
            break;
    }
    return p;
}

// The reader's next own chunk at or after p, or null.
uint8_t* NextOwn(STRMMANAGER* m, STRMREADER* r, uint8_t* p)
{
    for (;;)
    {
        p = Follow(m, p, true);
        if (p == m->parse)
            return nullptr;
        const uint32_t size = LoadLE32(p + 4);
        if (static_cast<int32_t>(size >> 24) == r->number)
            return p;
        p += size & kSizeMask;
    }
}

// Recounts a reader's bytes from its next chunk (after chunks were released on its behalf).
void Recount(STRMMANAGER* m, STRMREADER* r)
{
    r->bytes = 0;
    // The old `next` may itself have been released; NextOwn then moves on to the first live chunk.
    // Chunks already fetched lie before it and are not counted.
    r->next = r->next == nullptr ? nullptr : NextOwn(m, r, r->next);
    for (uint8_t* p = r->next; p != nullptr;)
    {
        const uint32_t size = LoadLE32(p + 4) & kSizeMask;
        r->bytes += size;
        p = NextOwn(m, r, p + size);
    }
}

// Marks the chunks in from..to as released, including those a reader has fetched and still holds.
void ReleaseRange(STRMMANAGER* m, uint8_t* from, uint8_t* to)
{
    const uint32_t before = m->buffered;
    for (uint8_t* p = Follow(m, from, false); p != to && p != m->parse; p = Follow(m, p, false))
    {
        const uint32_t tag = LoadLE32(p);
        const uint32_t size = LoadLE32(p + 4) & kSizeMask;
        // Chunks already released were subtracted earlier; counting them twice would make
        // `buffered` too small.
        if (tag != STRM_RELEASEDTAG)
        {
            Put32(p, STRM_RELEASEDTAG);
            m->buffered -= std::min(m->buffered, size);
        }
        p += size;
    }
    // Unfetched chunks may have gone from any reader, so each cursor and byte count is rebuilt.
    for (int32_t k = 0; k < m->readerCount; ++k)
        Recount(m, &m->readers[k]);
    LowWater(m, before);
}

void AdvanceTail(STRMMANAGER* m)
{
    // Ring space comes back in ring order: one live chunk holds up the space of all released
    // chunks behind it.
    m->tail = Follow(m, m->tail, true);
}

// Takes a request out of the queue and puts its slot in the free list. This overwrites `next`, so
// a caller walking the queue must read it first.
void Unlink(STRMMANAGER* m, STRMREQUEST* r)
{
    if (r->previous != nullptr)
        r->previous->next = r->next;
    else
        m->head = r->next;
    if (r->next != nullptr)
        r->next->previous = r->previous;
    else
        m->queueTail = r->previous;
    if (m->current == r)
        m->current = nullptr;
    r->state = STRM_REQFREE;
    r->previous = nullptr;
    r->next = m->freeList;
    m->freeList = r;
}

// Frees requests at the head whose data has been wholly released.
void FreeFinished(STRMMANAGER* m)
{
    AdvanceTail(m);
    while (m->head != nullptr)
    {
        STRMREQUEST* r = m->head;
        if (r->state != STRM_REQDONE && r->state != STRM_REQCANCELLED)
            break;
        if (r == m->current && m->pendingOp != 0)
            break; // its operation is still in flight
        STRMREQUEST* n = r->next;
        // A request's data ends where the next started request begins, or at the parse position if
        // none has started. The comparison relies on STRM_REQQUEUED being below STRM_REQREADING.
        uint8_t* end = (n != nullptr && n->state >= STRM_REQREADING) ? n->ringPos : m->parse;
        // `end` may point at a wrap mark or released chunks, which the tail has already passed, so
        // the followed position is compared as well.
        if (m->tail != Follow(m, end, true) && m->tail != end)
            break;
        Unlink(m, r);
    }
}

STRMREQUEST* TakeFree(STRMMANAGER* m)
{
    STRMREQUEST* r = m->freeList;
    if (r == nullptr)
        return nullptr;
    m->freeList = r->next;
    // Steps the serial above the index byte and skips 0 on overflow, so no handle is 0. The first
    // request in slot 0 gets 0x100, the next in slot 1 gets 0x201.
    m->serial += 0x100;
    if (m->serial == 0)
        m->serial = 0x100;
    const uint32_t index = static_cast<uint32_t>(r - m->requests);
    std::memset(r, 0, sizeof(*r));
    r->handle = (m->serial & ~0xFFu) | index;
    return r;
}

void Append(STRMMANAGER* m, STRMREQUEST* r)
{
    r->state = STRM_REQQUEUED;
    r->previous = m->queueTail;
    r->next = nullptr;
    if (m->queueTail != nullptr)
        m->queueTail->next = r;
    else
        m->head = r;
    m->queueTail = r;
}

int32_t Priority(STRMMANAGER* m)
{
    return m->urgent ? m->urgentPriority : m->normalPriority;
}

void Run(STRMMANAGER* m);

// Completion callback of the file system. It only records the result; the work loop collects it,
// and this thread runs the loop if no other thread is driving.
void Completed(std::uint32_t handle, std::int32_t status, std::uintptr_t user)
{
    STRMMANAGER* m = reinterpret_cast<STRMMANAGER*>(user);
    bool drive = false;
    {
        Guard g(m);
        m->completed = true;
        m->completedOp = handle;
        m->completedStatus = status;
        if (!m->driving)
            drive = m->driving = true;
    }
    if (drive)
        Run(m);
}

// Issues a queued file operation and attaches the completion; a refused call (operation 0) counts
// as a failed operation and attaches nothing.
void Issue(STRMMANAGER* m, Op kind, uint32_t op)
{
    {
        Guard g(m);
        m->pendingKind = kind;
        m->pendingOp = op;
        // The work loop, which is the caller, finds `completed` set on its next pass and treats
        // the refusal like any finished operation.
        if (op == 0)
        {
            m->completed = true;
            m->completedOp = 0;
            m->completedStatus = -2;
            return;
        }
    }
    // Attached after the operation is recorded and outside the lock, so a completion that fires at
    // once finds pendingKind set.
    FILESYS_callbackop(op, Completed);
}

// Parses complete chunks between the parse and write positions.
void Parse(STRMMANAGER* m)
{
    Guard whole(m);
    // Nothing is parsed between requests, since the end tag comes from the current one.
    if (m->current == nullptr)
        return;
    while (m->write - m->parse >= 8)
    {
        uint8_t* c = m->parse;
        const uint32_t tag = LoadLE32(c);
        uint32_t size = LoadLE32(c + 4);
        // A size with its top byte set, below a header, or larger than the ring can ever hold
        // whole ends the request as corrupt.
        const bool corrupt = (size >> 24) != 0 || size < 8 || size > m->maxChunk;
        // A corrupt header is handled as an 8-byte end chunk without a route, so the request ends
        // and its bytes are released.
        if (corrupt)
            size = 8;
        // The chunk is not complete yet; it stays between parse and write until another read adds
        // the rest.
        if (static_cast<uint32_t>(m->write - m->parse) < size)
            return;
        const bool isEnd = corrupt || tag == m->current->endTag;
        if (isEnd)
        {
            // Stretches the end chunk to the next 64-byte boundary so that the next request starts
            // aligned. At ring offset 200 with size 20 the end is 220, rounded to 256, and the
            // stored size becomes 56.
            const uintptr_t off = static_cast<uintptr_t>(c + size - m->ringStart);
            size = static_cast<uint32_t>(AlignUp(off, kRingAlign) - (c - m->ringStart));
        }
        int32_t reader = -1;
        if (!corrupt)
            for (int32_t k = 0; k < m->routeCount; ++k)
                if ((tag & m->routes[k].mask) == m->routes[k].value)
                {
                    reader = m->routes[k].reader;
                    break;
                }
        Guard g(m);
        if (m->current == nullptr || m->current->state == STRM_REQCANCELLED)
            return;
        // No reader wants this chunk. It is marked released at once, so the tail can pass it and
        // it does not count as buffered.
        if (reader < 1 || reader > m->readerCount)
        {
            Put32(c, STRM_RELEASEDTAG);
            Put32(c + 4, size);
        }
        else
        {
            STRMREADER* r = &m->readers[reader - 1];
            // The reader number goes into the top byte of the size word, where NextOwn looks for
            // it; this is why larger sizes are rejected above.
            Put32(c + 4, size | (static_cast<uint32_t>(reader) << 24));
            r->bytes += size;
            // A null cursor means the reader had nothing unfetched, so this chunk is its next one.
            if (r->next == nullptr)
                r->next = c;
            const uint32_t before = m->buffered;
            m->buffered += size;
            LowWater(m, before);
        }
        m->parse = c + size;
        if (m->write < m->parse)
            m->write = m->parse; // the stretched end chunk
        if (isEnd)
        {
            // Bytes after the end chunk are left unparsed; StartNext drops them.
            m->requestEnded = true;
            return;
        }
    }
}

// Free bytes at the write position (lock held).
uint32_t FreeSpace(STRMMANAGER* m)
{
    // The writer has wrapped and is behind the tail. Besides the 64 guard bytes one more is kept
    // free, so write cannot catch up with tail and look like an empty ring.
    if (m->write < m->tail)
        return m->tail - m->write > 65 ? static_cast<uint32_t>(m->tail - m->write - 65) : 0;
    // The guard leaves room for a wrap mark: 1000 bytes before the ring end give 936 free.
    return m->ringEnd - m->write > 64 ? static_cast<uint32_t>(m->ringEnd - m->write - 64) : 0;
}

// Moves the partial chunk to the ring start when the end is too close; false to wait for space.
bool WrapIfNeeded(STRMMANAGER* m, bool file)
{
    uint32_t space = FreeSpace(m);
    // Once wrapped, the writer cannot wrap again before the tail has done so; it can only wait for
    // releases.
    if (space >= m->readSize || m->write < m->tail)
        return space >= m->readSize;
    const uint32_t moved = static_cast<uint32_t>(m->write - m->parse);
    // For files the shift makes the write position aligned after the move. A partial chunk of 100
    // bytes goes to offset 28 and the next read lands at 128.
    const uint32_t shift = file ? static_cast<uint32_t>(AlignUp(moved, kRingAlign) - moved) : 0;
    uint8_t* dest = m->ringStart + shift;
    const bool empty = m->tail == m->parse;
    // With live data in the ring, the moved bytes and the guard must fit before the tail, or
    // unreleased chunks would be overwritten.
    if (!empty && m->tail - m->ringStart <= static_cast<ptrdiff_t>(shift + moved + 65))
        return false;
    // Source and target may overlap, hence memmove. It must come before the mark, which overwrites
    // the start of the old copy.
    std::memmove(dest, m->parse, moved);
    // The mark needs 12 bytes; the 64 guard bytes after the write position give them.
    Put32(m->parse, STRM_WRAPTAG);
    Put32(m->parse + 4, 8);
    Put32(m->parse + 8, shift);
    // With nothing live before the mark, the tail can go straight to the new start; otherwise it
    // gets there through the mark.
    if (empty)
        m->tail = dest;
    for (int32_t k = 0; k < m->readerCount; ++k)
        if (m->readers[k].next == m->parse)
            m->readers[k].next = nullptr;
    m->ringRestart = dest;
    // The request has no parsed chunk yet, so its data now begins at the new place.
    if (m->current != nullptr && m->current->ringPos == m->parse)
        m->current->ringPos = dest;
    m->parse = dest;
    m->write = dest + moved;
    space = FreeSpace(m);
    return space >= m->readSize;
}

// Starts the next queued request (lock taken inside).
void StartNext(STRMMANAGER* m, int32_t priority)
{
    STRMREQUEST* r = nullptr;
    {
        Guard g(m);
        FreeFinished(m);
        // Requests are started in queue order, one at a time.
        for (STRMREQUEST* q = m->head; q != nullptr; q = q->next)
            if (q->state == STRM_REQQUEUED)
            {
                r = q;
                break;
            }
        if (r == nullptr)
        {
            // Nothing left to read. Queue sees this state and starts the loop again for the next
            // request.
            m->state = STRM_IDLE;
            return;
        }
        m->state = STRM_READING;
        m->current = r;
        r->state = STRM_REQREADING;
        // Bytes read past the previous request's end are dropped.
        m->write = m->parse;
        // The old parse position becomes this request's start, and the previous request's range
        // ends here.
        r->ringPos = m->parse;
        m->requestEnded = false;
        m->readOffset = r->offset;
        m->memSource = r->source;
        // For a memory request `offset` holds the byte count, not a position.
        m->memLeft = r->kind == 1 ? r->offset : 0;
        if (r->kind == 1)
        {
            m->action = kActSchedule;
            m->actionPriority = priority;
            return;
        }
        // The wanted file is still open from an earlier request, so reading can start without a
        // close and an open.
        if (std::strcmp(r->name, m->openName) == 0 && m->openFile != 0)
        {
            m->action = kActSchedule;
            m->actionPriority = priority;
            return;
        }
    }
    uint32_t closeFile = 0;
    char name[STRM_MAXNAME + 1];
    {
        Guard g(m);
        m->actionPriority = priority;
        if (m->openFile != 0)
        {
            // Another file is open: close it first, the open follows its completion.
            m->reopenAfterClose = true;
            closeFile = m->openFile;
            m->openFile = 0;
            m->openName[0] = 0;
        }
        else
            std::strcpy(m->openName, r->name);
        // A local copy, so the open below can be issued without holding the lock.
        std::strcpy(name, m->openName);
    }
    if (closeFile != 0)
    {
        Issue(m, Op::Close, FILE_queueclose(closeFile, priority, reinterpret_cast<uintptr_t>(m)));
        return;
    }
    Issue(m, Op::Open, FILE_queueopen(name, 1, priority, reinterpret_cast<uintptr_t>(m)));
}

// Fetches the next piece of the current request: a memory request is copied and parsed here, a
// file request gets one queued read whose completion continues the work.
void ScheduleRead(STRMMANAGER* m, int32_t priority)
{
    uint32_t space = 0;
    uint32_t file = 0, offset = 0, count = 0;
    uint8_t* target = nullptr;
    {
        Guard g(m);
        FreeFinished(m);
        STRMREQUEST* r = m->current;
        // The request was cancelled or reset since this action was posted, so go on to the next
        // one.
        if (r == nullptr || r->state != STRM_REQREADING)
        {
            m->action = kActStart;
            m->actionPriority = priority;
            return;
        }
        if (!WrapIfNeeded(m, r->kind == 0))
        {
            // A memory request may still finish with what fits.
            if (!(r->kind == 1 && FreeSpace(m) >= std::min<uint32_t>(m->memLeft, m->readSize) &&
                  FreeSpace(m) > 0))
            {
                // The loop stops here with no action posted; STRM_release restarts it when space
                // may have come free.
                m->state = STRM_WAITING;
                return;
            }
        }
        space = FreeSpace(m);
        if (r->kind == 1)
        {
            // Takes as much as fits rather than one read size, so a small request is done in a
            // single pass.
            const uint32_t n = std::min(space, m->memLeft);
            std::memcpy(m->write, m->memSource, n);
            m->memSource += n;
            m->memLeft -= n;
            m->write += n;
            Parse(m);
            // Parse may return early for a request that is no longer valid, so this is tested
            // before its state is used.
            if (m->current == nullptr || m->current->state == STRM_REQCANCELLED)
                m->action = kActStart, m->actionPriority = m->urgentPriority;
            else if (m->requestEnded || m->memLeft == 0)
            {
                if (m->current->state == STRM_REQREADING)
                {
                    m->current->state = STRM_REQDONE;
                    ++m->ended;
                }
                m->action = kActStart;
                m->actionPriority = m->urgentPriority;
            }
            else
            {
                // Other actions the loop posts with the urgent level; continuing the same request
                // goes one level below.
                m->action = kActSchedule;
                m->actionPriority = m->urgentPriority - 1;
            }
            return;
        }
        // The space check above ensured a whole read fits, so the size is fixed for this manager.
        m->inFlight = m->readSize;
        file = m->openFile;
        offset = m->readOffset;
        target = m->write;
        count = m->readSize;
    }
    Issue(m, Op::Read, FILE_queueread(file, offset, target, count, priority, reinterpret_cast<uintptr_t>(m)));
}

// Collects a finished operation and posts the next action: close leads to open, open to the first
// read, and a read to another read or to the next request.
void HandleCompletion(STRMMANAGER* m, uint32_t op, Op kind)
{
    // Operation 0 was refused by the library and has nothing to collect; a result of 0 then takes
    // the failure path.
    const uint32_t result = op != 0 ? FILESYS_completeop(op) : 0;
    switch (kind)
    {
        case Op::Close:
        {
            bool open = false;
            {
                Guard g(m);
                // The request may have been cancelled while the old file was closing; then no open
                // is issued and the queue is looked at again.
                open = m->reopenAfterClose && m->current != nullptr && m->current->state == STRM_REQREADING;
                m->reopenAfterClose = false;
                if (open)
                    std::strcpy(m->openName, m->current->name);
            }
            if (open)
                Issue(m, Op::Open,
                      FILE_queueopen(m->openName, 1, m->actionPriority, reinterpret_cast<uintptr_t>(m)));
            else
            {
                Guard g(m);
                m->action = kActStart;
            }
            return;
        }
        case Op::Open:
        {
            Guard g(m);
            m->openFile = result;
            if (result == 0)
            {
                // A missing file plays nothing; the next request is read.
                m->openName[0] = 0;
                if (m->current != nullptr && m->current->state == STRM_REQREADING)
                {
                    m->current->state = STRM_REQDONE;
                    ++m->ended;
                }
                m->action = kActStart;
                m->actionPriority = m->urgentPriority;
                return;
            }
            // Cancelled while opening. The file stays open under openName, so a following request
            // for the same name can use it.
            if (m->current == nullptr || m->current->state != STRM_REQREADING)
            {
                m->action = kActStart;
                return;
            }
            m->action = kActSchedule;
            return;
        }
        case Op::Read:
        {
            bool cancelled;
            {
                Guard g(m);
                // Tested before the write position moves: after a cancel these bytes belong to no
                // request and are left out of the ring.
                cancelled = m->current == nullptr || m->current->state != STRM_REQREADING;
                if (!cancelled)
                {
                    // Limits the advance to the space that was set aside for the read.
                    const uint32_t n = std::min(result, m->inFlight);
                    m->readOffset += n;
                    m->write += n;
                }
            }
            if (cancelled)
            {
                Guard g(m);
                m->action = kActStart;
                m->actionPriority = m->urgentPriority;
                return;
            }
            Parse(m);
            Guard g(m);
            // The lock was free between Parse and here, so the request has to be checked again.
            if (m->current == nullptr || m->current->state != STRM_REQREADING)
            {
                m->action = kActStart;
                m->actionPriority = m->urgentPriority;
            }
            else if (!m->requestEnded && result == m->inFlight)
            {
                m->action = kActSchedule;
                m->actionPriority = m->urgentPriority - 1;
            }
            else
            {
                m->current->state = STRM_REQDONE;
                ++m->ended;
                m->action = kActStart;
                m->actionPriority = m->urgentPriority;
            }
            return;
        }
        case Op::None:
            return;
    }
}

// The work loop: runs until nothing is left to do without waiting for an operation.
void Run(STRMMANAGER* m)
{
    for (;;)
    {
        int32_t action = kActNone;
        int32_t priority = 0;
        uint32_t op = 0;
        Op kind = Op::None;
        bool completion = false;
        {
            Guard g(m);
            // A completion goes before any posted action, because the action may depend on its
            // outcome and no new operation may start while one is pending.
            if (m->completed)
            {
                completion = true;
                m->completed = false;
                op = m->completedOp;
                kind = m->pendingKind;
                m->pendingKind = Op::None;
                m->pendingOp = 0;
            }
            else if (m->pendingKind != Op::None || m->action == kActNone)
            {
                m->driving = false;
                return;
            }
            else
            {
                action = m->action;
                priority = m->actionPriority;
                // Cleared before the work is done, so that the handler can post the following
                // action.
                m->action = kActNone;
            }
        }
        if (completion)
            HandleCompletion(m, op, kind);
        else if (action == kActStart)
            StartNext(m, priority);
        else
            ScheduleRead(m, priority);
    }
}

// Asks the driver to do `action`, driving it here when nobody else is.
void Kick(STRMMANAGER* m, int32_t action, int32_t priority)
{
    bool drive = false;
    {
        Guard g(m);
        // A start replaces whatever is waiting; a schedule gives way to an action already posted.
        if (m->action == kActNone || action == kActStart)
        {
            m->action = action;
            m->actionPriority = priority;
        }
        // With an operation in flight the loop is not started here; its completion will do that.
        if (!m->driving && m->pendingKind == Op::None)
            drive = m->driving = true;
    }
    if (drive)
        Run(m);
}

// Drops all requests and buffered data. Chunk pointers that readers still hold are no longer valid
// afterwards.
void Reset(STRMMANAGER* m)
{
    Guard g(m);
    for (STRMREQUEST* r = m->head; r != nullptr;)
    {
        STRMREQUEST* n = r->next;
        // The operation in flight may still write into the ring, so its request stays in the queue
        // as cancelled until the completion is collected.
        const bool inFlight = r == m->current && m->pendingKind != Op::None;
        if (inFlight)
            r->state = STRM_REQCANCELLED;
        else
            Unlink(m, r);
        r = n;
    }
    for (int32_t k = 0; k < m->readerCount; ++k)
    {
        m->readers[k].bytes = 0;
        m->readers[k].next = nullptr;
    }
    const uint32_t before = m->buffered;
    m->buffered = 0;
    LowWater(m, before);
    // Marks every parsed chunk as released, so later releases of those chunks are ignored.
    for (uint8_t* p = Follow(m, m->tail, false); p != m->parse; p = Follow(m, p, false))
    {
        Put32(p, STRM_RELEASEDTAG);
        p += LoadLE32(p + 4) & kSizeMask;
    }
    if (m->pendingKind == Op::None)
    {
        // No operation uses the ring, so all positions can go back to the start.
        m->tail = m->parse = m->write = m->ringRestart = m->ringStart;
        if (m->head == nullptr)
            m->current = nullptr;
        m->state = STRM_IDLE;
        m->action = kActNone;
    }
    else
    {
        // The pending read still has its target in the ring; positions stay where they are and
        // only the parsed part is given up.
        m->tail = m->parse;
        m->action = kActNone;
    }
}

} // namespace

uint32_t STRM_memsize(int32_t requests, int32_t routes, int32_t readers)
{
    if (requests < 0 || routes < 0 || readers < 0)
        return 0;
    // Bytes for the records without the ring. The extra 16 and kRingAlign cover the gaps that
    // aligning each array may add. Callers add at least STRM_MINRING for the ring.
    return static_cast<uint32_t>(alignof(STRMMANAGER) + sizeof(STRMMANAGER) + sizeof(STRMREQUEST) * requests +
                                 sizeof(STRMROUTE) * routes + sizeof(STRMREADER) * readers + 16 + kRingAlign);
}

STRMREADER* STRM_create(int32_t requests, int32_t routes, int32_t readers, void* block, uint32_t size)
{
    // At most 256 requests, because a handle keeps the slot index in its low byte.
    if (block == nullptr || requests < 2 || requests > 256 || routes < 1 || routes > 16 || readers < 1 ||
        readers > routes)
        return nullptr;
    const uint32_t records = STRM_memsize(requests, routes, readers);
    if (size < records + STRM_MINRING)
        return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(block);
    const uintptr_t end = base + size;
    uintptr_t at = AlignUp(base, alignof(STRMMANAGER));
    // The empty parentheses zero the whole manager, so fields not set below start at 0 or null.
    auto* m = new (reinterpret_cast<void*>(at)) STRMMANAGER();
    at += sizeof(STRMMANAGER);
    at = AlignUp(at, alignof(STRMREQUEST));
    m->requests = reinterpret_cast<STRMREQUEST*>(at);
    at += sizeof(STRMREQUEST) * requests;
    at = AlignUp(at, alignof(STRMROUTE));
    m->routes = reinterpret_cast<STRMROUTE*>(at);
    at += sizeof(STRMROUTE) * routes;
    at = AlignUp(at, alignof(STRMREADER));
    m->readers = reinterpret_cast<STRMREADER*>(at);
    at += sizeof(STRMREADER) * readers;
    const uintptr_t ringStart = AlignUp(at, kRingAlign);
    const uintptr_t ringEnd = end & ~uintptr_t{kRingAlign - 1};
    // Rounding both ends to 64 bytes can shrink the ring, so its size is tested again.
    if (ringEnd <= ringStart || ringEnd - ringStart < STRM_MINRING)
    {
        m->~STRMMANAGER();
        return nullptr;
    }
    m->requestCount = requests;
    m->routeCount = routes;
    m->readerCount = readers;
    m->ringStart = m->ringRestart = reinterpret_cast<uint8_t*>(ringStart);
    m->ringEnd = reinterpret_cast<uint8_t*>(ringEnd);
    m->tail = m->parse = m->write = m->ringStart;
    const uint32_t ring = static_cast<uint32_t>(ringEnd - ringStart);
    // A ring of 0x6000 bytes reads in pieces of 0x1000.
    m->readSize = ring < 0x4000 ? 0x800 : (ring < 0x8000 ? 0x1000 : 0x2000);
    // The largest chunk that can become complete while leaving the guards and one read free:
    // 0x6000 - 0x80 - 0x1000 = 0x4F80. The size field caps it at 24 bits.
    m->maxChunk = std::min<uint32_t>(ring - 2 * kRingAlign - m->readSize, kSizeMask);
    m->normalPriority = STRM_NORMALPRIORITY;
    m->urgentPriority = STRM_URGENTPRIORITY;
    m->state = STRM_IDLE;
    for (int32_t i = 0; i < requests; ++i)
    {
        std::memset(&m->requests[i], 0, sizeof(STRMREQUEST));
        m->requests[i].next = i + 1 < requests ? &m->requests[i + 1] : nullptr;
    }
    m->freeList = &m->requests[0];
    // Mask 0 and value 0 match every tag, so all chunks go to reader 1 until STRM_setroute changes
    // this.
    for (int32_t k = 0; k < routes; ++k)
        m->routes[k] = STRMROUTE{0, 0, 1};
    for (int32_t k = 0; k < readers; ++k)
        m->readers[k] = STRMREADER{m, k + 1, 0, nullptr};
    CRITSEC_init(&m->lock);
    m->magic = STRM_MAGIC;
    return &m->readers[0];
}

void STRM_destroy(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return;
    Reset(m);
    // Wait until the operation in flight has been collected and the driver is done.
    for (;;)
    {
        {
            Guard g(m);
            // All three must hold: no thread in the work loop, no operation out and no result left
            // to collect. Otherwise the manager would be destroyed while still in use.
            if (!m->driving && m->pendingKind == Op::None && !m->completed)
                break;
        }
        THREAD_sleep(0);
    }
    m->magic = 0;
    // Files are kept open between requests for reuse, so the last one is closed here. The memory
    // block itself stays with the caller.
    if (m->openFile != 0)
        FILE_close(m->openFile, STRM_CLOSEPRIORITY);
    m->openFile = 0;
    CRITSEC_delete(&m->lock);
    m->~STRMMANAGER();
}

namespace
{

uint32_t Queue(STRMMANAGER* m, uint8_t kind, const char* name, const void* source, uint32_t offset,
               uint32_t endTag)
{
    uint32_t handle = 0;
    bool start = false;
    {
        Guard g(m);
        // Gives back finished slots first, so a full queue can take a new request as soon as old
        // data is released.
        FreeFinished(m);
        STRMREQUEST* r = TakeFree(m);
        if (r == nullptr)
            return 0;
        r->kind = kind;
        if (name != nullptr)
            std::strcpy(r->name, name);
        r->source = static_cast<const uint8_t*>(source);
        r->offset = offset;
        r->endTag = endTag;
        Append(m, r);
        handle = r->handle;
        // The state changes under the lock, so two threads queueing at once cannot both start the
        // loop.
        if (m->state == STRM_IDLE && m->pendingKind == Op::None)
        {
            m->state = STRM_READING;
            start = true;
        }
    }
    if (start)
        Kick(m, kActStart, Priority(m));
    return handle;
}

STRMREQUEST* ByHandle(STRMMANAGER* m, uint32_t handle)
{
    const uint32_t index = handle & 0xFF;
    if (handle == 0 || index >= static_cast<uint32_t>(m->requestCount))
        return nullptr;
    STRMREQUEST* r = &m->requests[index];
    // The whole handle is compared, so one from an earlier use of the same slot finds nothing.
    return (r->state != STRM_REQFREE && r->handle == handle) ? r : nullptr;
}

} // namespace

// Queues a file to be read from `offset` until a chunk with endTag or the end of the file. Returns
// 0 on a bad argument or when no request slot is free.
uint32_t STRM_queuefile(STRMREADER* reader, const char* name, uint32_t offset, uint32_t endTag)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || name == nullptr)
        return 0;
    // A longer name would be cut and open another file.
    if (std::strlen(name) > static_cast<size_t>(STRM_MAXNAME) || name[0] == 0)
        return 0;
    return Queue(m, 0, name, nullptr, offset, endTag);
}

// Queues `count` bytes of memory. With count 0 the length is found from the chunks: sizes 16, 24
// and an end chunk of 8 give 48.
uint32_t STRM_queuememory(STRMREADER* reader, const void* address, uint32_t count, uint32_t endTag,
                          uint32_t available)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || address == nullptr)
        return 0;
    if (count == 0)
    {
        // Walk the chunks inside the bound up to and including the end chunk.
        const auto* p = static_cast<const uint8_t*>(address);
        uint32_t at = 0;
        for (;;)
        {
            // `at` does not pass `available`, because each size is checked against the rest, so
            // the unsigned difference cannot wrap.
            if (available - at < 8)
                return 0;
            const uint32_t tag = LoadLE32(p + at);
            const uint32_t size = LoadLE32(p + at + 4);
            if (size < 8 || size > available - at)
                return 0;
            at += size;
            if (tag == endTag)
                break;
        }
        count = at;
    }
    else if (count > available)
        return 0;
    return Queue(m, 1, nullptr, address, count, endTag);
}

void STRM_cancel(STRMREADER* reader, uint32_t request)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return;
    bool next = false;
    {
        Guard g(m);
        STRMREQUEST* r = ByHandle(m, request);
        if (r == nullptr || r->state == STRM_REQCANCELLED)
            return;
        // Not started yet, so there is no data in the ring to release.
        if (r->state == STRM_REQQUEUED)
        {
            Unlink(m, r);
            return;
        }
        AdvanceTail(m);
        // The head's ringPos may lie in space that was released and written again, so the tail is
        // its first valid position.
        uint8_t* from = r == m->head ? m->tail : r->ringPos;
        STRMREQUEST* n = r->next;
        uint8_t* to = (n != nullptr && n->state >= STRM_REQREADING) ? n->ringPos : m->parse;
        const bool reading = r->state == STRM_REQREADING;
        r->state = STRM_REQCANCELLED;
        ReleaseRange(m, from, to);
        if (reading)
        {
            // Reading moves to the next request now, or when the operation in flight is collected.
            m->write = m->parse;
            // With an operation pending its completion moves on to the next request; a Kick is
            // needed only when none is.
            if (m->pendingKind == Op::None)
                next = true;
        }
        FreeFinished(m);
    }
    if (next)
        Kick(m, kActStart, Priority(m));
}

void STRM_reset(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m != nullptr)
        Reset(m);
}

// Hands out the reader's next chunk in place. It stays in the ring until STRM_release, and the top
// byte of its size word is the reader number, so the size must be masked.
uint8_t* STRM_nextchunk(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return nullptr;
    Guard g(m);
    if (reader->bytes == 0 || reader->next == nullptr)
        return nullptr;
    uint8_t* c = reader->next;
    const uint32_t size = LoadLE32(c + 4) & kSizeMask;
    reader->bytes -= std::min(reader->bytes, size);
    reader->next = NextOwn(m, reader, c + size);
    return c;
}

// Gives a fetched chunk back, in any order. The tail moves past it once all chunks before it are
// released too.
void STRM_release(STRMREADER* reader, uint8_t* chunk)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || chunk == nullptr)
        return;
    bool resume = false;
    {
        Guard g(m);
        if (chunk < m->ringStart || chunk + 8 > m->ringEnd)
            return;
        const uint32_t tag = LoadLE32(chunk);
        // A second release of the same chunk is ignored, so its size is not subtracted twice.
        if (tag == STRM_RELEASEDTAG || tag == STRM_WRAPTAG)
            return;
        const uint32_t size = LoadLE32(chunk + 4) & kSizeMask;
        Put32(chunk, STRM_RELEASEDTAG);
        const uint32_t before = m->buffered;
        m->buffered -= std::min(m->buffered, size);
        LowWater(m, before);
        FreeFinished(m);
        // The reader had stopped for lack of space. Changing the state under the lock lets one
        // release restart it, even if others follow at once.
        if (m->state == STRM_WAITING)
        {
            m->state = STRM_READING;
            resume = true;
        }
    }
    if (resume)
        Kick(m, kActSchedule, Priority(m));
}

uint32_t STRM_readerbytes(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return 0;
    Guard g(m);
    return reader->bytes;
}

int32_t STRM_state(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    return m == nullptr ? 0 : m->state.load();
}

// Reads without the lock, as the ring bounds stay fixed after STRM_create.
uint32_t STRM_ringsize(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    return m == nullptr ? 0 : static_cast<uint32_t>(m->ringEnd - m->ringStart);
}

uint32_t STRM_buffered(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return 0;
    Guard g(m);
    return m->buffered;
}

// Readers are numbered from 1, unlike routes, which STRM_setroute counts from 0.
STRMREADER* STRM_reader(STRMREADER* reader, int32_t k)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || k < 1 || k > m->readerCount)
        return nullptr;
    return &m->readers[k - 1];
}

int32_t STRM_readerid(STRMREADER* reader)
{
    return Manager(reader) == nullptr ? 0 : reader->number;
}

void STRM_setlowwater(STRMREADER* reader, uint32_t bytes)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return;
    Guard g(m);
    // The rule applies as if the count moved from the old side of the mark to the new one.
    const bool wasBelow = m->buffered < m->lowWater;
    m->lowWater = bytes;
    const bool below = m->buffered < m->lowWater;
    // With 500 bytes buffered, raising the mark from 400 to 600 turns urgent on and speeds up a
    // read in flight.
    if (!wasBelow && below)
    {
        m->urgent = true;
        if (m->pendingKind == Op::Read && m->pendingOp != 0)
            FILE_setpriority(m->pendingOp, m->urgentPriority);
    }
    else if (wasBelow && !below)
        m->urgent = false;
}

void STRM_setroute(STRMREADER* reader, int32_t k, uint32_t mask, uint32_t value, int32_t readerNumber)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || k < 0 || k >= m->routeCount)
        return;
    Guard g(m);
    // Applies to chunks parsed from now on; those already in the ring keep the reader written in
    // their header.
    m->routes[k] = STRMROUTE{mask, value, readerNumber};
}

int32_t STRM_requeststate(STRMREADER* reader, uint32_t request)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return STRM_REQFREE;
    Guard g(m);
    // A finished request whose data is all released is freed first, so it reports STRM_REQFREE
    // rather than done.
    FreeFinished(m);
    STRMREQUEST* r = ByHandle(m, request);
    return r == nullptr ? STRM_REQFREE : r->state;
}

uint32_t STRM_readsize(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    return m == nullptr ? 0 : m->readSize;
}

bool STRM_urgent(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    return m != nullptr && m->urgent.load();
}

bool STRM_busy(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return false;
    Guard g(m);
    return m->driving || m->pendingKind != Op::None;
}

// Tells whether a fetched chunk still holds its data; cancel and reset release chunks while a
// reader may hold them. The pointer must be to a chunk start whose space has not been reused.
bool STRM_chunklive(STRMREADER* reader, const uint8_t* chunk)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || chunk == nullptr)
        return false;
    Guard g(m);
    if (chunk < m->ringStart || chunk + 8 > m->ringEnd)
        return false;
    const uint32_t tag = LoadLE32(chunk);
    return tag != STRM_RELEASEDTAG && tag != STRM_WRAPTAG;
}

uint32_t STRM_requestsended(STRMREADER* reader)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr)
        return 0;
    Guard g(m);
    return m->ended;
}

uint32_t STRM_chunkrequest(STRMREADER* reader, const uint8_t* chunk)
{
    STRMMANAGER* m = Manager(reader);
    if (m == nullptr || chunk == nullptr)
        return 0;
    Guard g(m);
    // Requests hold consecutive ranges of chunks; walk each range up to the next one's start.
    for (STRMREQUEST* r = m->head; r != nullptr; r = r->next)
    {
        // Queued requests have no ring position yet.
        if (r->state < STRM_REQREADING)
            continue;
        STRMREQUEST* n = r->next;
        uint8_t* end = (n != nullptr && n->state >= STRM_REQREADING) ? n->ringPos : m->parse;
        // As in STRM_cancel, the head is walked from the tail, since its ringPos may already be
        // overwritten.
        uint8_t* p = r == m->head ? Follow(m, m->tail, false) : Follow(m, r->ringPos, false);
        // The step limit ends the walk even if the sizes read from the ring do not lead to `end`.
        for (int guard = 0; p != end && p != m->parse && guard < (1 << 20); ++guard)
        {
            if (p == chunk)
                return r->handle;
            p = Follow(m, p + (LoadLE32(p + 4) & kSizeMask), false);
        }
    }
    return 0;
}
