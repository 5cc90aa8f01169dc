// The engine heap: carves the caller's block into 16-byte aligned blocks.
//
// The block starts with a 24-byte header of six 32-bit words; descriptors of 8 bytes {offset from
// the data base, size} are stored downward from the block's end in ascending order of offset.
// Sizes stay those of the original record because the peak-use figure and the room in the caller's
// block depend on them.
#pragma once

#include <cstdint>

struct SNDHEAPHEADER
{
    uint32_t dataBase; // offset of the data base from the block start
    uint32_t tableTop; // offset of the first (highest) descriptor from the block start
    uint32_t size;     // block size in bytes
    uint32_t limit;    // end of the data space, from the data base
    uint32_t lowWater; // least room ever left above the highest block
    int32_t count;     // descriptor count, kept negative
};
static_assert(sizeof(SNDHEAPHEADER) == 24, "heap header layout");

struct SNDHEAPDESC
{
    uint32_t offset; // from the data base
    uint32_t size;
};
static_assert(sizeof(SNDHEAPDESC) == 8, "heap descriptor layout");

void SNDHEAP_init(void* base, uint32_t size);
void* SNDHEAP_alloc(uint32_t size);
void SNDHEAP_free(void* ptr);
// Zero-filled allocation for new records.
void* SNDHEAP_calloc(uint32_t size);
void SNDHEAP_zero(void* ptr, uint32_t size);
// Peak use in percent, (size - low water) x 100 / size.
int32_t SNDHEAP_peakpercent();
// Number of blocks handed out and not freed.
int32_t SNDHEAP_blockcount();
// Heap over an explicit block (the engine's heap is the one set up by SNDHEAP_init).
void* SNDHEAP_allocin(void* base, uint32_t size);
void SNDHEAP_freein(void* base, void* ptr);

// Test hook: the n-th allocation of the engine heap from now on fails (1: the next one, 0: none),
// whatever room is left; the hook disarms itself when it fires. Explicit heaps are not affected.
void SNDHEAP_failnth(uint32_t n);
// Whether the failure armed by the last SNDHEAP_failnth has happened.
bool SNDHEAP_failfired();
