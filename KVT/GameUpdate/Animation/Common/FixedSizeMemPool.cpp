/*
 * Makes and frees the blocks of a pool of equal-sized elements. CreateFirstBlock writes a null
 * link at the block's start and sets the cursor just behind it; FreeAll follows those links until
 * the chain ends and resets the pool, after which a first block can be made again.
 */
#include "GameUpdate/Animation/Common/FixedSizeMemPool.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"

#include <cstring>

FixedSizeMemPool::FixedSizeMemPool(std::uint32_t elementBytes, std::uint32_t second, std::uint32_t count,
                                   const char* memTag, const char* ownerFile, int ownerLine,
                                   std::uint32_t firstBlockCount)
    : elementSize(elementBytes), secondSize(second), countWord(count), tag(memTag), file(ownerFile),
      line(ownerLine), firstBlockElements(firstBlockCount)
{
}

bool FixedSizeMemPool::CreateFirstBlock()
{
    // A pool that already has a block keeps it, so a repeated call succeeds without allocating.
    if (firstBlockElements == 0 || blocks)
        return true;
    // The block keeps the layout's size; the link at its start is pointer-sized here, so the
    // elements after it are those that fit in the rest.
    const std::uint32_t bytes = FirstBlockBytes();
    auto* block = static_cast<std::uint8_t*>(AnimSys_Alloc(bytes, AnimTag::kFixedSizeMemPool, 24));
    if (!block)
        return false;
    void* none = nullptr;
    std::memcpy(block, &none, sizeof none);
    blocks = block;
    cursor = block + sizeof(void*);
    // With 8-byte pointers the trigger pool's 6148 bytes hold 6140 / 24 = 255 elements, not 256.
    leftInBlock = static_cast<std::uint32_t>((bytes - sizeof(void*)) / elementSize);
    return true;
}

void FixedSizeMemPool::FreeAll()
{
    while (blocks)
    {
        void* next;
        // The link is read before the block that holds it is freed.
        std::memcpy(&next, blocks, sizeof next);
        AnimSys_Free(blocks, AnimTag::kFixedSizeMemPool, 47);
        blocks = next;
    }
    freeList = nullptr;
    cursor = nullptr;
    leftInBlock = 0;
}

FixedSizeMemPool& AnimSys_TriggerPool()
{
    static FixedSizeMemPool pool(24, 24, 64, "Trigger5", AnimTag::kTrigger, 58, 256);
    return pool;
}
