// MainHeapImplementation: the free-list heap behind every AnimHeap, over one region taken from
// the AnimSys region source on first use.
//
// Free blocks form a circular, doubly linked list in address order. Each free block begins with
// {u32 size (bytes, header included, multiple of 4), u32 next, u32 prev}; the links are byte
// offsets from the region base, so the sentinel (a 12-byte block of size 0 at offset 0) and the
// smallest block stay 12 bytes on every host. An allocated block carries one u32 just below the
// pointer handed out: (block size × 2) | padded; when padded, the byte below that holds the
// distance from the block's start to the header. Failures print the heap's diagnostic through
// the AnimSys print hook and refuse the operation.
#pragma once

#include <cstdint>

class MainHeapImplementation
{
public:
    // The one heap, set up from the AnimSys region slots on first use.
    static MainHeapImplementation& Get();
    // Returns an owned region to its source and forgets everything (AnimSys_Shutdown).
    static void Release();
    // The process-wide debug switch copied into checkEachAlloc when the heap is created.
    static void SetCheckEachAllocSwitch(bool on);

    // A block of size bytes at a multiple of alignment (a power of two, 4..256); low takes it
    // from the low end of the region. Null when no free block is large enough.
    void* Alloc(std::uint32_t size, std::uint32_t alignment, bool low, bool firstFit);
    // Returns a block; refuses (with a message) a pointer that is not one of this heap's blocks.
    void Free(void* p);
    // Verifies the free list; false (with its message) at the first fault.
    bool CheckFreeList() const;

    std::uint8_t* RegionBase() const { return regionBase; }
    std::uint32_t RegionSize() const { return static_cast<std::uint32_t>(regionEnd - regionBase); }

    std::uint8_t* regionBase = nullptr;
    bool ownsRegion = false;
    std::uint8_t* regionEnd = nullptr;
    std::uint32_t allocationCount = 0;
    std::uint32_t bytesInUse = 0;
    std::uint32_t peakBytesInUse = 0;
    std::uint32_t lowTop = 0;     // offset: highest end of a block taken from the low side
    std::uint32_t highBottom = 0; // offset: lowest start of a block taken from the high side
    bool checkEachAlloc = false;

    // Free-block fields by offset (for the heap's own use and its tests).
    std::uint32_t BlockSize(std::uint32_t block) const { return Word(block, 0); }
    std::uint32_t BlockNext(std::uint32_t block) const { return Word(block, 4); }
    std::uint32_t BlockPrev(std::uint32_t block) const { return Word(block, 8); }
    void SetWord(std::uint32_t block, std::uint32_t at, std::uint32_t value);

private:
    void SetUp();
    std::uint32_t Word(std::uint32_t block, std::uint32_t at) const;
    void InsertFree(std::uint32_t block, std::uint32_t size);
    void Unlink(std::uint32_t block);
};
