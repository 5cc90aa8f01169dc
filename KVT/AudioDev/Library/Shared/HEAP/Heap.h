// Heap: the two-ended block heap under the audio library's memory.
//
// One region carved into blocks, each led by a 16-byte header {tag "BMEM", size including the
// header, next, previous}, the links kept as 32-bit offsets from the heap's base so the header has
// the same size on every build. Blocks are 16-aligned (the library constructs objects holding
// pointers and 64-bit words in them). Five sentinels frame the region: the head and end of the
// allocated list, the head of the free list, one free block spanning the middle at start and the end
// sentinel at the top. The free list is in address order. Bottom allocations search best fit
// upwards, top allocations downwards; each search stops, once it has a candidate, at the other
// end's watermark, so long-lived bulk data and small objects keep to their own ends.
//
// Beside the lists the heap keeps an index of the free blocks: their offsets and sizes in two
// compact arrays in address order, so a search reads a few kilobytes instead of one header per
// free block spread over the region, and a free finds its neighbour by a halving search. The
// index chooses the block the list walk would; where the index cannot grow, the heap walks its
// lists as before.
#pragma once

#include <cstddef>
#include <cstdint>

class Heap
{
public:
    static constexpr uint32_t kAlign = 16;
    static constexpr uint32_t kHeader = 16;
    static constexpr uint32_t kTag = 0x4d454d42; // "BMEM"
    // The smallest region accepted: three times (alignment + two headers).
    static constexpr uint32_t kMinimumSize = 3 * (kAlign + 2 * kHeader);

    struct Stats
    {
        uint32_t bytesFree = 0;
        uint32_t bytesTotal = 0;
        uint32_t bytesRequested = 0;
        uint32_t allocations = 0;
        uint32_t frees = 0;
        uint32_t peak = 0; // bytes in use (total - free) at most so far
    };

    Heap() = default;
    ~Heap();
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    // Lays the heap out on [base, base + size); a null base makes the heap take a block of that size
    // from the program's allocator and own it. False for a region below kMinimumSize.
    bool Init(void* base, uint32_t size);
    // Lets go of an owned block and forgets the region.
    void Reset();
    bool Ready() const { return start_ != nullptr; }

    // The user area of a block of at least size bytes, or null.
    void* Alloc(uint32_t size, bool fromTop);
    // Returns the block of a user area handed out by Alloc. False (nothing changed) when the heap's
    // allocated list is damaged or the block is not a live one.
    bool Free(void* p);
    // Whether p is the user area of a block on the allocated list (walks the list).
    bool IsLive(const void* p) const;

    const Stats& GetStats() const { return stats_; }
    uint32_t InUse() const { return stats_.bytesTotal - stats_.bytesFree; }
    // The region as given (for offsets in logs).
    const uint8_t* Base() const { return base_; }

    // Walks the allocated list, newest first: fn(context, distance from the free-list head, block
    // size, user area).
    using BlockVisit = void (*)(void* context, int64_t distance, uint32_t size, const void* user);
    void VisitAllocated(BlockVisit fn, void* context) const;

    // The free blocks in address order (for tests): fn(context, offset from the base, size).
    using FreeVisit = void (*)(void* context, uint32_t offset, uint32_t size);
    void VisitFree(FreeVisit fn, void* context) const;

    // For tests: whether searches go through the index (the default) or walk the lists.
    void SetIndexed(bool indexed);
    bool Indexed() const { return indexed_; }

private:
    struct Block
    {
        uint32_t tag;
        uint32_t size;
        uint32_t next; // offset from start_, kNone for none
        uint32_t prev;
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    Block* At(uint32_t offset) const { return reinterpret_cast<Block*>(start_ + offset); }
    uint32_t OffsetOf(const Block* b) const
    {
        return static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(b) - start_);
    }
    void Unlink(Block* b);
    void LinkAfter(Block* where, Block* b);

    Block* WalkBottom(uint32_t need) const;
    Block* WalkTop(uint32_t need) const;
    uint32_t SearchBottom(uint32_t need) const; // an index position, or count_ for none
    uint32_t SearchTop(uint32_t need) const;
    uint32_t FirstAtOrAbove(uint32_t offset) const; // the first index position at or above offset
    bool Reserve(uint32_t count);
    void Insert(uint32_t position, uint32_t offset, uint32_t size);
    void Erase(uint32_t position);
    void RebuildIndex();
    void DropIndex();

    uint8_t* base_ = nullptr;  // the region as given
    uint8_t* start_ = nullptr; // base rounded up to 16: the allocated-list head
    uint8_t* owned_ = nullptr; // a block the heap took itself
    uint32_t allocHead_ = 0, allocEnd_ = 0, freeHead_ = 0, freeEnd_ = 0;
    uint32_t bottomMark_ = 0; // highest block taken from the bottom
    uint32_t topMark_ = 0;    // lowest block taken from the top
    Stats stats_;

    // The free-block index (not the sentinels), in address order.
    uint32_t* offsets_ = nullptr;
    uint32_t* sizes_ = nullptr;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
    bool indexed_ = false;
    bool wantIndex_ = true;
};
