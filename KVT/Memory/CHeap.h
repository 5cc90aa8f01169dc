// CHeap: a first-fit heap over one contiguous range.
//
// Blocks carry 16-byte "BMEM" headers: magic, size (header included), and the next and
// previous blocks of the list that holds them as 32-bit offsets from the heap's base
// (0xFFFFFFFF for none; offset 0 is the used-list head sentinel). Free blocks sit in an
// address-ordered list and merge with their neighbours; live blocks sit in the used list,
// newest first. A reset heap of size S at base B has sentinels at B, B+16, B+32 and B+S-16
// and one free block at B+48 of S-64.
//
// Alloc and Free hold the heap's recursive lock, so a heap may be used from any thread; a
// nested Alloc or Free on the same thread is reported, not deadlocked. A release that is not
// a live block of this heap is refused with the free-failure message and changes nothing.
// A heap that was never created, or has been closed, refuses every request.
#pragma once

#include "Memory/HeapLock_local.h"
#include "Memory/HeapObject.h"
#include "Memory/IMemory.h"

#include <atomic>
#include <cstdint>

// The second interface of a heap: allocation and release that mark the heap busy.
class IGuardedMemory
{
public:
    virtual void* GuardedAlloc(std::uint32_t size, const char* file, int line) = 0;
    virtual void GuardedFree(void* p, const char* file, int line) = 0;
    virtual bool IsBusy() const = 0;

protected:
    ~IGuardedMemory() = default;
};

// One block header as it lies in the heap.
struct HeapBlockHeader
{
    std::uint32_t magic; // "BMEM" (sentinels and live blocks), "FMEM" (free blocks)
    std::uint32_t size;
    std::uint32_t next; // offset from the heap base, kHeapNoLink for none
    std::uint32_t prev;
};
static_assert(sizeof(HeapBlockHeader) == 16);

constexpr std::uint32_t kHeapNoLink = 0xFFFFFFFFu;
constexpr std::uint32_t kHeapMagicLive = 0x4D454D42u; // "BMEM" in memory order
constexpr std::uint32_t kHeapMagicFree = 0x4D454D46u; // "FMEM" in memory order
constexpr int kHeapRegistrySize = 128;
constexpr int kHeapNameLength = 63;

// A snapshot of a heap's figures, read under its lock.
struct HeapStats
{
    std::uint32_t used;       // bytes in live blocks, headers included
    std::uint32_t totalAlloc; // bytes ever allocated
    std::uint32_t allocCount;
    std::uint32_t freeCount;
    std::uint32_t peakUsed;
};

class CHeap : public IMemory, public IGuardedMemory, public HeapObject
{
public:
    CHeap();
    virtual ~CHeap();
    CHeap(const CHeap&) = delete;
    CHeap& operator=(const CHeap&) = delete;

    void* Alloc(std::uint32_t size, const char* file, int line) override;
    void Free(void* p, const char* file, int line) override;
    // Opens the heap on a block of its own from the general allocator, listed in the table.
    virtual bool OpenNamed(std::uint32_t size, const char* name);
    // Unlists the heap and returns its own block; the heap then refuses every request.
    virtual void Close();

    void* GuardedAlloc(std::uint32_t size, const char* file, int line) override;
    void GuardedFree(void* p, const char* file, int line) override;
    bool IsBusy() const override;

    // Opens the heap on a block of its own, unlisted.
    bool Open(std::uint32_t size, const char* name);
    // Sets the heap up over a given block (a size that is no multiple of the alignment is
    // rounded down; one too small for the sentinels and one block leaves it uncreated).
    void Create(const char* name, std::uint32_t size, void* block);
    // Empties the heap and zeroes its statistics.
    void Reset();
    // Logs the largest free block and the total free memory.
    void ReportFreeMemory();

    // Alignment of blocks (a power of two, at least 16); set before Create or Open.
    void SetAlignment(std::uint32_t alignment);
    std::uint32_t GetAlignment() const { return m_alignMask + 1; }

    bool IsCreated() const { return m_base != nullptr; }
    const char* GetName() const { return m_name; }
    std::uint8_t* GetBase() const { return m_base; }
    std::uint32_t GetSize() const { return m_size; }
    HeapStats GetStats() const;
    // Number of free blocks and the largest one, read under the lock.
    std::uint32_t CountFreeBlocks() const;
    std::uint32_t LargestFreeBlock() const;
    // The header at an offset from the base (inspection for tests).
    const HeapBlockHeader* HeaderAt(std::uint32_t offset) const;

    // The heap registry that the heap table lists.
    static CHeap* RegistryEntry(int index);

private:
    HeapBlockHeader* At(std::uint32_t offset) const;
    std::uint32_t OffsetOf(const HeapBlockHeader* block) const;
    bool IsLiveBlock(const HeapBlockHeader* block) const;
    void* AllocLocked(std::uint32_t size, const char* file, int line);
    void FreeLocked(void* p, const char* file, int line);
    void Register();
    void Unregister();
    void Uncreate();

    std::uint32_t m_used = 0;
    std::uint32_t m_totalAlloc = 0;
    std::uint32_t m_allocCount = 0;
    std::uint32_t m_freeCount = 0;
    std::uint32_t m_peakUsed = 0;
    std::uint32_t m_alignMask = 15;
    std::uint8_t* m_base = nullptr;
    void* m_ownBlock = nullptr;
    std::uint32_t m_size = 0;
    bool m_ownsBlock = false;
    std::atomic<bool> m_busy{false};
    mutable HeapLock m_lock;
    bool m_registered = false;
    int m_registryIndex = -1;
    char m_name[kHeapNameLength + 1] = {};
};
