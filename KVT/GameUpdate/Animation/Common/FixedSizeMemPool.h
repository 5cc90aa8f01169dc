// FixedSizeMemPool: blocks of fixed-size elements chained through their first u32-sized word
// (here a pointer). The library's one pool belongs to the trigger code: 24-byte elements,
// first block of 256. Its first block is made at start-up and every block freed at shutdown;
// nothing takes elements from it yet.
#pragma once

#include <cstdint>

class FixedSizeMemPool
{
public:
    FixedSizeMemPool(std::uint32_t elementBytes, std::uint32_t secondSize, std::uint32_t countWord,
                     const char* memTag, const char* ownerFile, int ownerLine, std::uint32_t firstBlockCount);
    FixedSizeMemPool(const FixedSizeMemPool&) = delete;
    FixedSizeMemPool& operator=(const FixedSizeMemPool&) = delete;

    // The first block (elementSize × firstBlockElements + link bytes), when the count is not 0.
    // False when the allocation fails.
    bool CreateFirstBlock();
    // Frees every block of the chain.
    void FreeAll();
    // Bytes of the first block: 24 × 256 + 4 for the trigger pool (a 4-byte link in the file
    // layout; the link itself is pointer-sized here).
    std::uint32_t FirstBlockBytes() const { return elementSize * firstBlockElements + 4; }

    void* blocks = nullptr;
    void* freeList = nullptr;
    std::uint8_t* cursor = nullptr;
    std::uint32_t leftInBlock = 0;
    std::uint32_t elementSize;
    std::uint32_t secondSize;
    std::uint32_t countWord;
    const char* tag;
    const char* file;
    int line;
    std::uint32_t firstBlockElements;
};

// The trigger pool.
FixedSizeMemPool& AnimSys_TriggerPool();
