// The block heap: the lowest allocator, plain functions over memory it is given.
//
// Up to 64 numbered heaps (the low 6 bits of a flags word name one). The game creates heap 0
// "RAM" over the heap manager's start-up block and carves the eleven named heaps from it; the
// sound engine allocates from it too. Every block carries a 16-byte tagged header naming its
// heap, so a block is freed or resized without naming the heap.
//
// Headers keep their 32-bit layout: tag, flags, size, then the next and previous blocks in
// address order as 32-bit offsets from the heap's base. A free block keeps its two free-list
// links as offsets in its first 8 payload bytes, so no payload is smaller than 8 bytes.
// Releases and resizes check that the payload is a live block of a heap before touching it.
#pragma once

#include <cstdint>

constexpr int kBlockHeapSlots = 64;

// Header tags.
constexpr std::uint16_t kBlockTagAllocated = 0x424D; // 'M','B'
constexpr std::uint16_t kBlockTagFree = 0x4246;      // 'F','B'
constexpr std::uint16_t kBlockTagSentinel = 0x4253;  // 'S','B'
constexpr std::uint16_t kBlockTagRetired = 0x424F;   // 'O','B'

// Flag bits of requests and headers.
constexpr std::uint32_t kBlockHeapIndexMask = 0x003F;
constexpr std::uint32_t kBlockFromTop = 0x0100; // place at the top; the HIGH sentinel's marker
constexpr std::uint32_t kBlockLargest = 0x0200; // take the largest fitting block
constexpr std::uint32_t kBlockAlign2 = 0x0400;  // use the heap's second alignment
constexpr std::uint32_t kBlockOption1000 = 0x1000;
constexpr std::uint32_t kBlockOption2000 = 0x2000;
constexpr std::uint32_t kBlockFreeFlag = 0x4000;
constexpr std::uint32_t kBlockSentinelFlag = 0x8000;

// Size of the heap record kept as the LOW sentinel's payload.
constexpr std::uint32_t kBlockHeapRecordSize = 108;

// The header at payload - 16, as laid out in memory.
struct BlockHeader
{
    std::uint16_t tag;
    std::uint16_t flags;
    std::uint32_t size; // allocated: the size asked for; free: distance to the next block
    std::uint32_t next; // offset from the heap base of the next block in address order
    std::uint32_t prev; // offset of the previous block
};
static_assert(sizeof(BlockHeader) == 16);

// What a request hook sees.
struct BlockHeapRequest
{
    std::int32_t size;
    std::uint32_t alignment;
    std::uint32_t offset;
    std::uint32_t flags;
    void* result; // the payload: after allocation, and for releases
};

using BlockHeapHook = void (*)(const BlockHeapRequest* request);
// Called with (0, size, flags) when a request finds no block; 1 makes the request search again.
using BlockHeapOutOfMemoryHook = int (*)(int tag, std::int32_t size, std::uint32_t flags);

// Lays out a heap over [base, base + size) in slot index & 63 and returns the span of its
// first free block; 0 (and the slot as it was) when the memory is too small or too large.
std::uint32_t BLOCKHEAP_create(int index, const char* name, void* base, std::uint32_t size,
                               std::uint32_t alignment, std::uint32_t alignment2, std::uint32_t extra,
                               bool option2000, bool option1000, bool withLock);
// Heap 0 "RAM": alignment 16, second alignment 128, no extra bytes, with a lock.
std::uint32_t BLOCKHEAP_createram(void* base, std::uint32_t size);
// Allocation with the heap's alignment; tag is ignored. Null when nothing fits.
void* BLOCKHEAP_alloc(const char* tag, std::int32_t size, std::uint32_t flags);
// Allocation with an explicit alignment (0: the heap's) and payload offset.
void* BLOCKHEAP_allocaligned(const char* tag, std::int32_t size, std::uint32_t alignment,
                             std::uint32_t offset, std::uint32_t flags);
// Allocation from the default heap with only a size.
void* BLOCKHEAP_malloc(std::int32_t size);
// True when freed or null; false when the payload is no live block of a heap.
bool BLOCKHEAP_free(void* payload);
// Resizes in place (-1: as large as the block's span allows); the payload, or null when it is
// no live block of a heap.
void* BLOCKHEAP_shrink(void* payload, std::int32_t newSize);
// Deletes the heap's lock and clears its record and slot; false for an empty slot.
bool BLOCKHEAP_destroy(int index);
// Destroys every heap, highest slot first, each record once.
void BLOCKHEAP_destroyall();
// Puts the heap of slot from into slot index as well (one record, two slots).
bool BLOCKHEAP_share(int index, int from);
// The extra bytes of the heap the flags name.
std::uint32_t BLOCKHEAP_extra(const char* tag, std::uint32_t flags);
// The header's size field, its flags field, payload + size.
std::uint32_t BLOCKHEAP_size(const void* payload);
std::uint32_t BLOCKHEAP_flags(const void* payload);
void* BLOCKHEAP_end(void* payload);

// The flags used by requests that pass 0 (initially 0, heap 0).
void BLOCKHEAP_setdefaultflags(std::uint32_t flags);
void BLOCKHEAP_setoutofmemory(BlockHeapOutOfMemoryHook hook);
// The four request hooks of a heap; any may be null.
bool BLOCKHEAP_sethooks(int index, BlockHeapHook beforeAlloc, BlockHeapHook afterAlloc,
                        BlockHeapHook beforeFree, BlockHeapHook afterFree);
// Hands a general-allocator block to the heap; BLOCKHEAP_destroyall returns it.
bool BLOCKHEAP_setownedblock(int index, void* block);

// Inspection, for tests and the heap table: the heap's base and size, the first free block's
// header (null when none), the next free block after one, and the header of a payload.
void* BLOCKHEAP_base(int index);
std::uint32_t BLOCKHEAP_heapsize(int index);
const BlockHeader* BLOCKHEAP_firstfree(int index);
const BlockHeader* BLOCKHEAP_nextfree(int index, const BlockHeader* block);
const BlockHeader* BLOCKHEAP_header(int index, std::uint32_t offset);
std::uint32_t BLOCKHEAP_freecount(int index);
