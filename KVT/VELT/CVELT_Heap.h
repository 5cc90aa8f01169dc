// CVELT_Heap: the front-end kit's block heap over one pool that its owner took from a game heap.
//
// Blocks are 16-byte aligned from the pool and carry 16-byte headers inside the pool:
//   0 size      payload bytes, a multiple of 16
//   4 link      free: the next free block's header word with bit 0 set (1 ends the list);
//               used: 2
//   8 previous  the previous block's header word, 0 for the first block
//  12 self      used: this header's own word
// A header word is the pool's base word plus the header's offset in the pool. The base word is the
// pool's script base when scripts see the pool, else 16, so 0 never names a block.
//
// The descriptor is host state. Every header a call follows is checked (inside the pool, on a
// block boundary, self-consistent); a damaged header fails the call with 0x00010003 and one trace
// line, and every walk stops after size / 32 steps, so bytes scribbled into the pool can spoil
// results but never send the heap outside its pool or into an endless loop.
#pragma once

#include <cstdint>

class CVELT_Heap
{
public:
    static constexpr std::uint32_t kHeader = 16;
    static constexpr std::uint32_t kFlagCreated = 1u << 0;
    static constexpr std::uint32_t kFlagChanged = 1u << 2;
    static constexpr std::uint32_t kFlagUpperSplit = 1u << 3;
    static constexpr int kModeBestFit = 1;
    static constexpr int kModeLargest = 2;

    CVELT_Heap() = default;
    ~CVELT_Heap();
    CVELT_Heap(const CVELT_Heap&) = delete;
    CVELT_Heap& operator=(const CVELT_Heap&) = delete;

    // Lays one free block over the pool (size rounded down to 16, at least 32) and registers the
    // heap for AllocOwned. baseWord 0 means 16.
    void Create(void* pool, std::uint32_t size, const char* name, std::uint32_t baseWord = 0);
    // Forgets the pool (the owner returns it) and unregisters the heap.
    void Reset();

    std::uint32_t Alloc(std::uint32_t size, int mode, void** payload, void** header = nullptr);
    std::uint32_t Free(void* payload);
    std::uint32_t Resize(void* payload, std::uint32_t newSize);
    // An object of size bytes with 16 bytes before it that name this heap; null when full.
    void* AllocOwned(std::uint32_t size);
    // Frees an object of AllocOwned through the heap its prefix names.
    static std::uint32_t FreeOwned(void* object);

    // Walks every block and the free list; true when the pool is consistent: blocks tile the pool,
    // freeBytes is the sum of free payloads, no two free blocks touch, self words are right and
    // the free list holds exactly the free blocks.
    bool Validate() const;

    bool IsCreated() const { return m_pool != nullptr; }
    std::uint8_t* Pool() const { return m_pool; }
    std::uint32_t Size() const { return m_size; }
    std::uint32_t FreeBytes() const { return m_freeBytes; }
    // The payload bytes of the largest free block; 0 when there is none or the free list is damaged.
    std::uint32_t LargestFree() const;
    std::uint32_t Flags() const { return m_flags; }
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t BaseWord() const { return m_base; }
    const char* Name() const { return m_name; }
    // Whether p lies inside the pool.
    bool Contains(const void* p) const;
    // The pool word of a host byte of the pool (base word + offset); 0 outside it.
    std::uint32_t WordOf(const void* p) const;
    // Payload bytes of a used block; 0 when p is not one.
    std::uint32_t BlockSize(const void* payload) const;

private:
    struct Block
    {
        std::uint32_t offset; // of the header
        std::uint32_t size;
        std::uint32_t link;
        std::uint32_t previous;
        std::uint32_t self;
    };

    std::uint32_t Word(std::uint32_t offset) const { return m_base + offset; }
    bool ReadBlock(std::uint32_t word, Block* out) const;
    void WriteHeader(std::uint32_t offset, std::uint32_t size, std::uint32_t link, std::uint32_t previous,
                     std::uint32_t self);
    void SetPrevious(std::uint32_t offset, std::uint32_t previous);
    void SetLink(std::uint32_t offset, std::uint32_t link);
    std::uint32_t Corrupt(const char* where) const;
    // Finds the free block before target in the free list (0 when target is the head); false when
    // the list is damaged or does not hold target.
    bool FreePredecessor(std::uint32_t target, std::uint32_t* predecessor) const;
    void Unlink(std::uint32_t predecessor, std::uint32_t word, std::uint32_t next);
    std::uint32_t CheckUsed(void* payload, Block* out) const;

    std::uint8_t* m_pool = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_alignment = 16;
    std::uint32_t m_flags = 0;
    const char* m_name = nullptr;
    std::uint32_t m_freeBytes = 0;
    std::uint32_t m_firstBlock = 0; // header word
    std::uint32_t m_freeList = 0;   // header word, 0 for none
    std::uint32_t m_base = 16;
    std::uint32_t m_registryId = 0;
};
