// REG_: a small publish-and-subscribe registry of named events and values.
//
// Data blocks (little-endian images in the caller's memory) register tables of named events and
// named values. A client looks an entry up by {name, module id, id} and gets a versioned handle;
// removing the block makes every outstanding handle stale. Listeners belong to their subscribers
// and are linked into the entry's list.
//
// The registry writes nothing into a block: it keeps its own record per block and its own entry
// table, so a handle names an entry slot the registry owns plus the serial it had at lookup, and a
// stale handle is caught without touching the block's memory. All walks run under one recursive
// mutex; a listener may unsubscribe itself (or others) from inside its callback.
//
// Block image: u16 event count at 10, u16 count of a second 12-byte table at 12, u16 value count at
// 14, u16 module id at 16; the event table starts at 40, the second table follows it, the value
// table follows that. Event and second-table entries are 12 bytes {u32 unused, u32 name offset,
// u16 id, u16 unused}; value entries 16 bytes {u32 unused, i32 initial value, u32 name offset,
// u16 id, u16 unused}. Names are NUL-terminated texts inside the block.
#pragma once

#include <cstdint>

constexpr int32_t REGERR_NOMEMORY = -1;
constexpr int32_t REGERR_STALE = -3;
constexpr int32_t REGERR_NOLISTENER = -4;
constexpr int32_t REGERR_NOTFOUND = -5;
constexpr int32_t REGERR_NULL = -6;

constexpr uint32_t kRegBlockHeader = 40;
constexpr uint32_t kRegEventEntry = 12;
constexpr uint32_t kRegValueEntry = 16;
constexpr int32_t kRegMaxBlocks = 64;
constexpr int32_t kRegMaxEntries = 4096;

struct REGENTRY;

// Versioned handle; a negative serial is a status code.
struct REGHANDLE
{
    REGENTRY* entry;
    int32_t serial;
};

struct REGKEY
{
    const char* name;
    uint16_t module;
    uint16_t id;
};

// Listener, owned by the subscriber. `callback` gets (argument, user) for an event and
// (pointer to the value, user) for a value; `instance`, when set, initialises REG_instance records.
struct REGLISTENER
{
    REGLISTENER* next;
    REGLISTENER* previous;
    void (*callback)(uintptr_t argument, uintptr_t user);
    void (*instance)(void* record, void* out, uintptr_t user);
    uintptr_t user;
};

// Allocator for REG_instance records: alloc(self, size, alignment, flags) with flags -1.
struct REGALLOCATOR
{
    void* (*alloc)(REGALLOCATOR* self, uint32_t size, uint32_t alignment, int32_t flags);
};

// Instance record made by REG_instance.
struct REGINSTANCE
{
    REGENTRY* entry;
    int32_t references;
    int32_t spare[2];
};

int32_t REG_init();
void REG_shutdown();
// size: the image's byte size; a block that does not fit it, or a full table, gives -1.
int32_t REG_addblock(const void* block, uint32_t size);
int32_t REG_removeblock(const void* block);
int32_t REG_findevent(REGHANDLE* out, const REGKEY* key);
int32_t REG_findvalue(REGHANDLE* out, const REGKEY* key);
int32_t REG_subscribe(REGHANDLE* handle, REGLISTENER* listener);
int32_t REG_unsubscribe(REGHANDLE* handle, REGLISTENER* listener);
int32_t REG_raise(REGHANDLE* handle, uintptr_t argument);
int32_t REG_instance(REGHANDLE* handle, void* out);
int32_t REG_setvalue(REGHANDLE* handle, int32_t value);
// The current value in *out.
int32_t REG_getvalue(REGHANDLE* handle, int32_t* out);
int32_t REG_watch(REGHANDLE* handle, REGLISTENER* listener);
int32_t REG_unwatch(REGHANDLE* handle, REGLISTENER* listener);
int32_t REG_setallocator(REGALLOCATOR* allocator);
int32_t REG_getallocator(REGALLOCATOR** out);
