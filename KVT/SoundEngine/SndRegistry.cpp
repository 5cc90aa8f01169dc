// Named event and value registry: block records, the entry table, lookups and listener walks.
#include "SoundEngine/SndRegistry.h"

#include "Common/ByteReader.h"
#include "LowLevel/Sync.h"

#include <cstring>
#include <string_view>

namespace
{

// Must stay 0: zero-filled entries from REG_init and REG_removeblock count as free slots.
constexpr uint8_t kKindFree = 0;
constexpr uint8_t kKindEvent = 1;
constexpr uint8_t kKindValue = 2;

// One registered block and the run of entry slots it owns, first to first + count - 1.
struct REGBLOCK
{
    const void* image; // null when the record is free
    uint16_t module;
    int32_t first; // first entry slot
    int32_t count; // slots used (events then values)
};

} // namespace

struct REGENTRY
{
    REGLISTENER* head;
    const char* name; // points into the block image
    int32_t value;
    int32_t block; // index of the owning block record
    uint16_t id;
    // Must equal the serial in a handle for that handle to resolve; 0 in a free slot, a number
    // NextSerial does not hand out.
    uint16_t serial;
    uint8_t kind;
};

namespace
{

CRITSEC gLock;
bool gInitialised = false;
REGBLOCK gBlocks[kRegMaxBlocks];
// Only the first gBlockCount places are valid. Find walks them in this order, so a newer block
// hides an older one with the same name and id.
int32_t gOrder[kRegMaxBlocks]; // block indices, newest first
int32_t gBlockCount = 0;
REGENTRY gEntries[kRegMaxEntries];
// REG_init does not reset this, so entries added after a second init get new numbers and old
// handles do not match them.
uint16_t gSerial = 0;
REGALLOCATOR* gAllocator = nullptr;

struct Guard
{
    Guard() { CRITSEC_enter(&gLock); }
    ~Guard() { CRITSEC_leave(&gLock); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
};

// Runs 1..32767 and then back to 1. Zero stays reserved for free slots, and the range keeps a
// handle's serial positive, since negative serials are status codes.
uint16_t NextSerial()
{
    gSerial = gSerial >= 32767 ? 1 : static_cast<uint16_t>(gSerial + 1);
    return gSerial;
}

// Checks a handle; on success *entry is the live entry. Stale handles are cleared.
int32_t Resolve(REGHANDLE* handle, uint8_t kind, REGENTRY** entry)
{
    if (handle == nullptr)
        return REGERR_NULL;
    // A handle from a failed lookup carries its error code, so each later use reports that same
    // code.
    if (handle->serial < 0)
        return handle->serial;
    REGENTRY* e = handle->entry;
    if (e == nullptr)
        return REGERR_NULL;
    // The pointer must name one of our slots; anything else is treated as stale.
    const bool ours =
        e >= gEntries && e < gEntries + kRegMaxEntries &&
        (reinterpret_cast<uintptr_t>(e) - reinterpret_cast<uintptr_t>(gEntries)) % sizeof(REGENTRY) == 0;
    // The kind is compared too, so an event handle passed to a value call is marked stale as well.
    // The caller's handle is overwritten, and the next use stops at the negative serial.
    if (!ours || e->kind != kind || e->serial != static_cast<uint16_t>(handle->serial))
    {
        handle->entry = nullptr;
        handle->serial = REGERR_STALE;
        return REGERR_STALE;
    }
    *entry = e;
    return 0;
}

// Finds `count` free consecutive slots; -1 when the table has no such run.
int32_t FindRun(int32_t count)
{
    // Length of the free run ending at slot i. For count 3 with slot 3 used and 4 to 6 free, the
    // run reaches 3 at i = 6 and the result is 6 - 3 + 1 = 4.
    int32_t run = 0;
    for (int32_t i = 0; i < kRegMaxEntries; ++i)
    {
        run = gEntries[i].kind == kKindFree ? run + 1 : 0;
        if (run == count)
            return i - count + 1;
    }
    // A count of 0 ends here when every slot is free, or earlier at the first used slot; either
    // index will do, as the block then covers no entries.
    return count == 0 ? 0 : -1;
}

// Reads a name offset and checks that the text and its NUL lie inside the block.
const char* NameAt(const ByteReader& image, uint32_t offset)
{
    // The returned pointer lies inside the caller's block, so that memory must stay in place until
    // the block is removed.
    if (offset >= image.Size())
        return nullptr;
    ByteReader r = image.Sub(offset, image.Size() - offset);
    const std::string_view text = r.CString();
    if (!r.Ok())
        return nullptr;
    return text.data();
}

int32_t Find(REGHANDLE* out, const REGKEY* key, uint8_t kind)
{
    if (out == nullptr || key == nullptr || key->name == nullptr)
        return REGERR_NULL;
    Guard guard;
    // The block of the key's module first, then every block.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int32_t o = 0; o < gBlockCount; ++o)
        {
            const REGBLOCK& b = gBlocks[gOrder[o]];
            // The first pass takes only blocks of the key's module. The second takes all of them,
            // so a wrong module id in the key still finds an entry by name and id.
            if (pass == 0 && b.module != key->module)
                continue;
            for (int32_t i = b.first; i < b.first + b.count; ++i)
            {
                REGENTRY& e = gEntries[i];
                if (e.kind == kind && e.id == key->id && std::strcmp(e.name, key->name) == 0)
                {
                    out->entry = &e;
                    out->serial = e.serial;
                    return 0;
                }
            }
        }
    }
    // The failure is stored in the handle, so a caller may skip the result and still get
    // REGERR_NOTFOUND on first use.
    out->entry = nullptr;
    out->serial = REGERR_NOTFOUND;
    return REGERR_NOTFOUND;
}

// Inserts at the head, so the latest subscriber is called first. The listener must not be in a
// list already, because both of its links are overwritten.
void Link(REGENTRY* e, REGLISTENER* listener)
{
    listener->previous = nullptr;
    listener->next = e->head;
    if (e->head != nullptr)
        e->head->previous = listener;
    e->head = listener;
}

void Unlink(REGENTRY* e, REGLISTENER* listener)
{
    // Only a listener that is in this list is unlinked.
    REGLISTENER* l = e->head;
    // Compares addresses only, so a listener that was not linked here is left untouched.
    while (l != nullptr && l != listener)
        l = l->next;
    if (l == nullptr)
        return;
    if (listener->previous != nullptr)
        listener->previous->next = listener->next;
    else
        e->head = listener->next;
    if (listener->next != nullptr)
        listener->next->previous = listener->previous;
    listener->next = nullptr;
    listener->previous = nullptr;
}

// Calls every listener of e with (argument, user), taking each next link before the call so that
// a listener may unsubscribe itself.
void Walk(REGENTRY* e, uintptr_t argument)
{
    // A listener added during the walk goes in at the head, behind the walk, and is first called
    // the next time.
    for (REGLISTENER* l = e->head; l != nullptr;)
    {
        REGLISTENER* next = l->next;
        if (l->callback != nullptr)
            l->callback(argument, l->user);
        l = next;
    }
}

// Resolves the handle to an entry of `kind` and links the listener to it or unlinks it, under the lock.
int32_t Attach(REGHANDLE* handle, REGLISTENER* listener, uint8_t kind, bool link, REGENTRY** out = nullptr)
{
    // The handle is resolved before the listener is tested, so a stale handle is reported even
    // when the listener is null.
    Guard guard;
    REGENTRY* e = nullptr;
    const int32_t status = Resolve(handle, kind, &e);
    if (status != 0)
        return status;
    if (listener == nullptr)
        return REGERR_NULL;
    if (link)
        Link(e, listener);
    else
        Unlink(e, listener);
    if (out != nullptr)
        *out = e;
    return 0;
}

} // namespace

int32_t REG_init()
{
    // A second init empties the tables but keeps the existing mutex.
    if (!gInitialised)
        CRITSEC_init(&gLock);
    std::memset(gBlocks, 0, sizeof(gBlocks));
    std::memset(gEntries, 0, sizeof(gEntries));
    gBlockCount = 0;
    gInitialised = true;
    return 0;
}

void REG_shutdown()
{
    if (!gInitialised)
        return;
    // No other thread may be inside a registry call here, as the mutex they share is deleted next.
    gInitialised = false;
    CRITSEC_delete(&gLock);
}

// Validates the whole image first and changes the tables only once nothing can fail, so a refused
// block leaves no half-filled entries. Every refusal gives REGERR_NOMEMORY.
int32_t REG_addblock(const void* block, uint32_t size)
{
    if (block == nullptr || !gInitialised)
        return REGERR_NOMEMORY;
    ByteReader image(block, size);
    ByteReader header = image.Sub(0, kRegBlockHeader);
    header.Seek(10);
    const uint16_t events = header.U16();
    const uint16_t second = header.U16();
    const uint16_t values = header.U16();
    const uint16_t module = header.U16();
    if (!header.Ok())
        return REGERR_NOMEMORY;
    // Two events, one second-table entry and three values need 40 + 12 * 3 + 16 * 3 = 124 bytes.
    const uint64_t need =
        kRegBlockHeader + uint64_t{kRegEventEntry} * (events + second) + uint64_t{kRegValueEntry} * values;
    if (need > size)
        return REGERR_NOMEMORY;

    Guard guard;
    for (int32_t o = 0; o < gBlockCount; ++o)
        if (gBlocks[gOrder[o]].image == block)
            return REGERR_NOMEMORY; // already registered
    int32_t slot = -1;
    for (int32_t i = 0; i < kRegMaxBlocks && slot < 0; ++i)
        if (gBlocks[i].image == nullptr)
            slot = i;
    const int32_t count = events + values;
    // Entries of a block must be consecutive, so a fragmented table can refuse a block although
    // enough single slots are free.
    const int32_t first = FindRun(count);
    if (slot < 0 || first < 0)
        return REGERR_NOMEMORY;

    // Check every name before taking anything.
    const uint32_t valueTable = kRegBlockHeader + kRegEventEntry * (events + second);
    for (int32_t i = 0; i < count; ++i)
    {
        const bool isEvent = i < events;
        const uint32_t at =
            isEvent ? kRegBlockHeader + kRegEventEntry * i : valueTable + kRegValueEntry * (i - events);
        ByteReader r = image.Sub(at, isEvent ? kRegEventEntry : kRegValueEntry);
        // The name offset sits after 4 bytes in an event entry and after 8 in a value entry,
        // behind the initial value.
        r.Skip(isEvent ? 4 : 8);
        if (NameAt(image, r.U32()) == nullptr)
            return REGERR_NOMEMORY;
    }

    for (int32_t i = 0; i < count; ++i)
    {
        const bool isEvent = i < events;
        REGENTRY& e = gEntries[first + i];
        ByteReader r = image.Sub(isEvent ? kRegBlockHeader + kRegEventEntry * i
                                         : valueTable + kRegValueEntry * (i - events),
                                 isEvent ? kRegEventEntry : kRegValueEntry);
        // Reads are sequential: a value entry yields its initial value, then the name offset and
        // id; an event entry goes straight to the name offset.
        r.Skip(4);
        e.value = isEvent ? 0 : r.I32();
        e.name = NameAt(image, r.U32());
        e.id = r.U16();
        e.head = nullptr;
        e.block = slot;
        e.kind = isEvent ? kKindEvent : kKindValue;
        e.serial = NextSerial();
        // The second table is numbered with the others; nothing looks it up.
        if (i + 1 == events)
            for (uint16_t s = 0; s < second; ++s)
                NextSerial();
    }
    // Without events the test i + 1 == events above cannot hold, so the second table's numbers are
    // drawn here.
    if (events == 0)
        for (uint16_t s = 0; s < second; ++s)
            NextSerial();
    gBlocks[slot] = {block, module, first, count};
    // Shifts the order up by one to put the new block in front. There is room, because a free
    // block record was found.
    for (int32_t o = gBlockCount; o > 0; --o)
        gOrder[o] = gOrder[o - 1];
    gOrder[0] = slot;
    ++gBlockCount;
    return 0;
}

int32_t REG_removeblock(const void* block)
{
    if (!gInitialised)
        return REGERR_NOTFOUND;
    Guard guard;
    for (int32_t o = 0; o < gBlockCount; ++o)
    {
        REGBLOCK& b = gBlocks[gOrder[o]];
        if (b.image != block)
            continue;
        // Clearing kind and serial is what makes outstanding handles stale. Listeners are dropped
        // from the registry, but their own link fields are not reset.
        for (int32_t i = b.first; i < b.first + b.count; ++i)
            gEntries[i] = REGENTRY{};
        b = REGBLOCK{};
        for (int32_t k = o; k + 1 < gBlockCount; ++k)
            gOrder[k] = gOrder[k + 1];
        --gBlockCount;
        return 0;
    }
    return REGERR_NOTFOUND;
}

int32_t REG_findevent(REGHANDLE* out, const REGKEY* key)
{
    return Find(out, key, kKindEvent);
}

int32_t REG_findvalue(REGHANDLE* out, const REGKEY* key)
{
    return Find(out, key, kKindValue);
}

int32_t REG_subscribe(REGHANDLE* handle, REGLISTENER* listener)
{
    return Attach(handle, listener, kKindEvent, true);
}

int32_t REG_unsubscribe(REGHANDLE* handle, REGLISTENER* listener)
{
    return Attach(handle, listener, kKindEvent, false);
}

// Listeners run with the lock held, so other threads wait; a callback may call back into the
// registry because the mutex is recursive.
int32_t REG_raise(REGHANDLE* handle, uintptr_t argument)
{
    Guard guard;
    REGENTRY* e = nullptr;
    const int32_t status = Resolve(handle, kKindEvent, &e);
    if (status != 0)
        return status;
    if (e->head == nullptr)
        return REGERR_NOLISTENER;
    Walk(e, argument);
    return 0;
}

int32_t REG_instance(REGHANDLE* handle, void* out)
{
    Guard guard;
    REGENTRY* e = nullptr;
    const int32_t status = Resolve(handle, kKindEvent, &e);
    if (status != 0)
        return status;
    if (gAllocator == nullptr || gAllocator->alloc == nullptr)
        return REGERR_NULL;
    // The record starts with one reference and is not freed here. It reaches the outside only
    // through the listeners' instance hooks, together with `out`, which this function does not
    // write.
    auto* record = static_cast<REGINSTANCE*>(gAllocator->alloc(gAllocator, sizeof(REGINSTANCE), 4, -1));
    if (record == nullptr)
        return REGERR_NOMEMORY;
    *record = REGINSTANCE{e, 1, {0, 0}};
    for (REGLISTENER* l = e->head; l != nullptr;)
    {
        REGLISTENER* next = l->next;
        if (l->instance != nullptr)
            l->instance(record, out, l->user);
        l = next;
    }
    return 0;
}

int32_t REG_setvalue(REGHANDLE* handle, int32_t value)
{
    Guard guard;
    REGENTRY* e = nullptr;
    const int32_t status = Resolve(handle, kKindValue, &e);
    if (status != 0)
        return status;
    // Setting the same value again notifies nobody.
    if (e->value == value)
        return 0;
    e->value = value;
    // Watchers get a pointer to the stored value, so they read whatever is current at the time of
    // the read.
    Walk(e, reinterpret_cast<uintptr_t>(&e->value));
    return 0;
}

int32_t REG_getvalue(REGHANDLE* handle, int32_t* out)
{
    Guard guard;
    REGENTRY* e = nullptr;
    const int32_t status = Resolve(handle, kKindValue, &e);
    if (status != 0)
        return status;
    // A null `out` turns the call into a plain check of the handle.
    if (out != nullptr)
        *out = e->value;
    return 0;
}

int32_t REG_watch(REGHANDLE* handle, REGLISTENER* listener)
{
    // Held across Attach and the first callback, so no other thread can change the value between
    // linking and the initial report.
    Guard guard;
    REGENTRY* e = nullptr;
    if (const int32_t status = Attach(handle, listener, kKindValue, true, &e); status != 0)
        return status;
    if (listener->callback != nullptr)
        listener->callback(reinterpret_cast<uintptr_t>(&e->value), listener->user);
    return 0;
}

int32_t REG_unwatch(REGHANDLE* handle, REGLISTENER* listener)
{
    return Attach(handle, listener, kKindValue, false);
}

int32_t REG_setallocator(REGALLOCATOR* allocator)
{
    // Only the pointer is kept, so the allocator must outlive its use by REG_instance.
    gAllocator = allocator;
    return 0;
}

int32_t REG_getallocator(REGALLOCATOR** out)
{
    if (out == nullptr)
        return REGERR_NULL;
    *out = gAllocator;
    // `*out` is written in both cases, so it is null when the result is REGERR_NULL.
    return gAllocator == nullptr ? REGERR_NULL : 0;
}
