/*
 * Serves first-fit allocations from one contiguous range, linking blocks by offsets from its base.
 * Create adopts a range from the caller and Open gets one from the general allocator; both then
 * run Reset, which lays down the sentinels and one free block. Alloc moves a block, or the high
 * end of one, from the free list to the used list, and Free checks it, moves it back and merges
 * it. Both work under the heap's lock, while a global registry lists heaps for the printed table.
 */
#include "Memory/CHeap.h"

#include "Memory/GeneralAllocator.h"
#include "Memory/HeapManager.h"

#include <cstring>

namespace
{
// Offsets of the four sentinels (the free-list tail sits at size - 16).
constexpr std::uint32_t kUsedHead = 0;
constexpr std::uint32_t kUsedTail = 16;
constexpr std::uint32_t kFreeHead = 32;
constexpr std::uint32_t kFirstBlock = 48;
constexpr std::uint32_t kHeader = sizeof(HeapBlockHeader);
// Smallest heap: four sentinels and one 16-byte block.
constexpr std::uint32_t kMinHeapSize = 4 * kHeader + kHeader;

struct RegistryEntry
{
    CHeap* heap;
    bool inUse;
};
RegistryEntry g_registry[kHeapRegistrySize] = {};

const char* Text(const char* s)
{
    return s ? s : "(null)";
}

// A 64-bit size as the messages print it (%d of a 32-bit figure).
int AsPrinted(std::uint64_t v)
{
    // Asking for 0xFFFFFFFF bytes at alignment 16 needs 0x100000010, which is clamped to
    // 0xFFFFFFFF and prints as -1; plain truncation would print 16.
    return int(std::uint32_t(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v));
}
} // namespace

CHeap::CHeap() = default;

CHeap::~CHeap()
{
    Unregister();
    if (m_ownsBlock)
    {
        m_ownsBlock = false;
        GeneralFree(m_ownBlock);
        m_ownBlock = nullptr;
    }
}

HeapBlockHeader* CHeap::At(std::uint32_t offset) const
{
    return reinterpret_cast<HeapBlockHeader*>(m_base + offset);
}

std::uint32_t CHeap::OffsetOf(const HeapBlockHeader* block) const
{
    return std::uint32_t(reinterpret_cast<const std::uint8_t*>(block) - m_base);
}

const HeapBlockHeader* CHeap::HeaderAt(std::uint32_t offset) const
{
    // The null test comes first because an uncreated heap has size 0, and m_size - kHeader would
    // wrap.
    if (!m_base || offset > m_size - kHeader)
        return nullptr;
    return At(offset);
}

void CHeap::SetAlignment(std::uint32_t alignment)
{
    // 128 & 127 is 0, so 128 passes; 48 & 47 is 32, so 48 is ignored and the old mask stays.
    if (alignment < 16 || (alignment & (alignment - 1)) != 0)
        return;
    HeapLockScope lock(m_lock);
    m_alignMask = alignment - 1;
}

// Takes the lowest free slot. With every slot taken the index stays -1, and the heap works
// unlisted.
void CHeap::Register()
{
    if (m_registryIndex >= 0)
        return;
    for (int i = 0; i < kHeapRegistrySize; ++i)
    {
        if (!g_registry[i].inUse)
        {
            g_registry[i] = {this, true};
            m_registryIndex = i;
            return;
        }
    }
}

void CHeap::Unregister()
{
    if (m_registryIndex >= 0)
    {
        g_registry[m_registryIndex] = {nullptr, false};
        m_registryIndex = -1;
    }
}

CHeap* CHeap::RegistryEntry(int index)
{
    if (index < 0 || index >= kHeapRegistrySize || !g_registry[index].inUse)
        return nullptr;
    return g_registry[index].heap;
}

// A null base is the state that Alloc and Free refuse. No memory is released here, so callers free
// an owned block first.
void CHeap::Uncreate()
{
    m_base = nullptr;
    m_size = 0;
}

// The given range is not owned, so Close only forgets it. Registration precedes the size check, so
// a heap refused here is still listed, with size 0.
void CHeap::Create(const char* name, std::uint32_t size, void* block)
{
    HeapLockScope lock(m_lock);
    m_registered = true;
    if (name)
    {
        std::strncpy(m_name, name, kHeapNameLength);
        m_name[kHeapNameLength] = 0;
    }
    Register();
    if (m_ownsBlock)
        GeneralFree(m_ownBlock); // a block of its own from an earlier Open
    m_ownsBlock = false;
    m_ownBlock = nullptr;
    // Rounds down to stay inside the block: 1000 bytes at alignment 128 become 896.
    const std::uint32_t rounded = size & ~m_alignMask;
    if (!block || rounded < kMinHeapSize)
    {
        Uncreate();
        return;
    }
    m_base = static_cast<std::uint8_t*>(block);
    m_size = rounded;
    Reset();
}

// Forgets live blocks without visiting them, so pointers handed out earlier must not be used or
// freed afterwards.
void CHeap::Reset()
{
    HeapLockScope lock(m_lock);
    m_used = m_totalAlloc = m_allocCount = m_freeCount = m_peakUsed = 0;
    if (!m_base)
        return;
    // In a 1024-byte heap the tail lies at 1008 and the free block spans 48 to 1008, 960 bytes.
    // Sentinels have size 0, so IsLiveBlock rejects them.
    const std::uint32_t freeTail = m_size - kHeader;
    *At(kUsedHead) = {kHeapMagicLive, 0, kUsedTail, kHeapNoLink};
    *At(kUsedTail) = {kHeapMagicLive, 0, kHeapNoLink, kUsedHead};
    *At(kFreeHead) = {kHeapMagicLive, 0, kFirstBlock, kHeapNoLink};
    *At(freeTail) = {kHeapMagicLive, 0, kHeapNoLink, kFirstBlock};
    *At(kFirstBlock) = {kHeapMagicFree, m_size - 4 * kHeader, freeTail, kFreeHead};
}

void* CHeap::Alloc(std::uint32_t size, const char* file, int line)
{
    HeapLockScope lock(m_lock);
    // The lock lets its own thread in again, so a set flag means a nested call, for example from a
    // log hook; it is reported and then served.
    if (m_busy.load(std::memory_order_relaxed))
        HeapManager::Log("CHeap::Alloc - WARNING Already in Alloc (not REENTRANT!)\n");
    m_busy.store(true, std::memory_order_relaxed);
    void* p = AllocLocked(size, file, line);
    m_busy.store(false, std::memory_order_relaxed);
    return p;
}

void* CHeap::AllocLocked(std::uint32_t size, const char* file, int line)
{
    // Adding in 64 bits keeps a huge size from wrapping into a small one. At alignment 128, 100
    // bytes need (100 + 16 + 127) & ~127 = 128.
    const std::uint64_t need = (std::uint64_t(size) + kHeader + m_alignMask) & ~std::uint64_t(m_alignMask);
    if (!m_base)
    {
        HeapManager::Log("ALLOCATION FAILED %d (FILE:%s, LINE:%d)\n", AsPrinted(need), Text(file), line);
        return nullptr;
    }
    // First fit from the top of the range down.
    std::uint32_t b = kHeapNoLink;
    if (need <= m_size)
    {
        for (std::uint32_t at = At(m_size - kHeader)->prev; at != kFreeHead; at = At(at)->prev)
        {
            if (At(at)->size >= need)
            {
                b = at;
                break;
            }
        }
    }
    if (b == kHeapNoLink)
    {
        HeapManager::Log("ALLOCATION FAILED %d (FILE:%s, LINE:%d)\n", AsPrinted(need), Text(file), line);
        ReportFreeMemory();
        return nullptr;
    }

    HeapBlockHeader* block = At(b);
    const std::uint32_t remainder = block->size - std::uint32_t(need);
    std::uint32_t taken = b;
    // Sizes are multiples of 16, so the smallest piece left free is 32 bytes; a rest of 16 would
    // be a bare header and stays with the block.
    if (remainder > 16)
    {
        // The low part stays free in place; the new block is cut from its high end.
        block->size = remainder;
        // Cutting from the high end keeps payload offsets aligned. In a fresh 1024-byte heap at
        // alignment 128, 960 - 128 leaves 832, so the header goes to 48 + 832 = 880 and the
        // payload to 896, which is 7 * 128.
        taken = b + remainder;
        *At(taken) = {kHeapMagicLive, std::uint32_t(need), kHeapNoLink, kHeapNoLink};
    }
    else
    {
        At(block->prev)->next = block->next;
        At(block->next)->prev = block->prev;
        block->magic = kHeapMagicLive;
    }
    HeapBlockHeader* h = At(taken);
    HeapBlockHeader* head = At(kUsedHead);
    h->prev = kUsedHead;
    h->next = head->next;
    // Must come before head->next is overwritten. In an empty list this neighbour is the tail
    // sentinel, so no special case is needed.
    At(head->next)->prev = taken;
    head->next = taken;

    // Counts the block's real size, which may be 16 more than need, because Free subtracts the
    // same field.
    m_used += h->size;
    m_totalAlloc += h->size;
    m_allocCount += 1;
    if (m_used > m_peakUsed)
        m_peakUsed = m_used;
    return m_base + taken + kHeader;
}

// Checks the links' ranges before following them, so a stray header cannot lead outside the heap.
// The caller must already have placed h below the free tail, or freeTail - off would wrap.
bool CHeap::IsLiveBlock(const HeapBlockHeader* h) const
{
    const std::uint32_t off = OffsetOf(h);
    const std::uint32_t freeTail = m_size - kHeader;
    if (h->magic != kHeapMagicLive || h->size < kHeader || (h->size & 15) != 0 || h->size > freeTail - off)
        return false;
    // A live block sits in the used list: both neighbours must point back at it.
    if (h->prev == kHeapNoLink || h->next == kHeapNoLink || (h->prev & 15) || (h->next & 15))
        return false;
    if (h->prev != kUsedHead && (h->prev < kFirstBlock || h->prev >= freeTail))
        return false;
    if (h->next != kUsedTail && (h->next < kFirstBlock || h->next >= freeTail))
        return false;
    return At(h->prev)->next == off && At(h->next)->prev == off;
}

void CHeap::Free(void* p, const char* file, int line)
{
    if (!p)
        return;
    HeapLockScope lock(m_lock);
    if (m_busy.load(std::memory_order_relaxed))
        HeapManager::Log("CHeap::Free - WARNING Already in Free (not REENTRANT!)\n");
    m_busy.store(true, std::memory_order_relaxed);
    FreeLocked(p, file, line);
    m_busy.store(false, std::memory_order_relaxed);
}

void CHeap::FreeLocked(void* p, const char* file, int line)
{
    const auto refuse = [&]
    {
        HeapManager::Log("FREE FAILED free block 0x%08X not inserted into free list (FILE:%s, line:%d)\n",
                         HeapManager::AddressOffset(p), Text(file), line);
    };
    if (!m_base)
        return refuse();
    const std::uintptr_t addr = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(m_base);
    const std::uint32_t freeTail = m_size - kHeader;
    // The lowest possible payload is at offset 64, after three sentinels and the block's own
    // header.
    if (addr < base + kFirstBlock + kHeader || addr - kHeader >= base + freeTail || ((addr - base) & 15) != 0)
        return refuse();
    const std::uint32_t off = std::uint32_t(addr - base - kHeader);
    HeapBlockHeader* h = At(off);
    if (!IsLiveBlock(h))
        return refuse();

    // The free-list entry below the block whose successor lies above it.
    std::uint32_t e = kFreeHead;
    // Ends with e at the last free block below off, or at the head sentinel; linking after e keeps
    // the list in address order.
    for (;;)
    {
        const std::uint32_t n = At(e)->next;
        if (n == freeTail || n > off)
            break;
        e = n;
    }
    const std::uint32_t succ = At(e)->next;
    // Overlap with a free neighbour means this is no real block. The refusal comes before the
    // first write, so the lists stay as they were.
    if ((e != kFreeHead && e + At(e)->size > off) || (succ != freeTail && off + h->size > succ))
        return refuse();

    At(h->prev)->next = h->next;
    At(h->next)->prev = h->prev;
    h->next = h->prev = kHeapNoLink;
    m_used -= h->size;
    m_freeCount += 1;

    std::uint32_t cur = off;
    // With free blocks at 48 (64 bytes) and 160 (32 bytes), freeing 48 bytes at 112 grows the
    // lower one to 112. It then ends at 160, so the next step takes in the upper one for 144 in
    // all.
    if (e != kFreeHead && e + At(e)->size == off)
    {
        At(e)->size += h->size;
        // Clears the absorbed header, so a second Free of this pointer fails the magic test.
        h->magic = 0;
        cur = e;
    }
    else
    {
        h->magic = kHeapMagicFree;
        h->prev = e;
        h->next = succ;
        At(e)->next = off;
        At(succ)->prev = off;
    }
    HeapBlockHeader* c = At(cur);
    const std::uint32_t after = c->next;
    if (after != freeTail && cur + c->size == after)
    {
        HeapBlockHeader* a = At(after);
        c->size += a->size;
        c->next = a->next;
        At(a->next)->prev = cur;
        a->magic = 0;
    }
}

// Also runs inside AllocLocked with the lock already held, which needs the lock to be recursive.
void CHeap::ReportFreeMemory()
{
    HeapLockScope lock(m_lock);
    std::uint32_t total = 0;
    std::uint32_t largest = 0;
    if (m_base)
    {
        const std::uint32_t freeTail = m_size - kHeader;
        for (std::uint32_t at = At(kFreeHead)->next; at != freeTail; at = At(at)->next)
        {
            total += At(at)->size;
            if (At(at)->size > largest)
                largest = At(at)->size;
        }
    }
    HeapManager::Log("LARGEST FREE BLOCK\t%u\n", largest);
    HeapManager::Log("TOTAL FREE MEMORY\t%u\n", total);
}

// Refuses when the heap already owns a block, but replaces a range given through Create. A failure
// leaves the current range and contents alone.
bool CHeap::Open(std::uint32_t size, const char* name)
{
    HeapLockScope lock(m_lock);
    const char* shown = name ? name : m_name;
    if (m_ownsBlock)
    {
        HeapManager::Log("CHeap::Open : %s already open", shown);
        return false;
    }
    // Rounds up, unlike Create: 1000 bytes at alignment 128 become 1024. The request adds
    // m_alignMask bytes so that the base can move up to a boundary.
    const std::uint64_t aligned = (std::uint64_t(size) + m_alignMask) & ~std::uint64_t(m_alignMask);
    void* block =
        aligned <= 0xFFFFFFFFu && aligned >= kMinHeapSize ? GeneralAlloc(aligned + m_alignMask) : nullptr;
    if (!block)
    {
        HeapManager::Log("HEAP Allocation FAILED for %s (size=%dK)!! \n", shown,
                         AsPrinted((aligned + 1023) >> 10));
        HeapManager::PrintHeapTable();
        return false;
    }
    if (name && name != m_name)
    {
        std::strncpy(m_name, name, kHeapNameLength);
        m_name[kHeapNameLength] = 0;
    }
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    // A block at 0x1010 with alignment 128 gives base 0x1080, using 112 of the 127 spare bytes.
    // m_ownBlock keeps the original pointer, which GeneralFree needs.
    m_base = reinterpret_cast<std::uint8_t*>((at + m_alignMask) & ~std::uintptr_t(m_alignMask));
    m_ownBlock = block;
    m_ownsBlock = true;
    m_size = std::uint32_t(aligned);
    Reset();
    return true;
}

// Registers before opening, so the table printed by a failed Open already lists this heap; it
// stays listed until Close or destruction.
bool CHeap::OpenNamed(std::uint32_t size, const char* name)
{
    if (name)
    {
        std::strncpy(m_name, name, kHeapNameLength);
        m_name[kHeapNameLength] = 0;
    }
    m_registered = true;
    Register();
    return Open(size, m_name);
}

// The statistics keep their last values until the next Reset.
void CHeap::Close()
{
    HeapLockScope lock(m_lock);
    Unregister();
    if (m_ownsBlock)
    {
        m_ownsBlock = false;
        GeneralFree(m_ownBlock);
        m_ownBlock = nullptr;
    }
    Uncreate();
}

void* CHeap::GuardedAlloc(std::uint32_t size, const char* file, int line)
{
    return Alloc(size, file, line);
}

void CHeap::GuardedFree(void* p, const char* file, int line)
{
    Free(p, file, line);
}

bool CHeap::IsBusy() const
{
    // Read without the lock, so the caller does not wait for a request running on another thread.
    return m_busy.load(std::memory_order_relaxed);
}

HeapStats CHeap::GetStats() const
{
    HeapLockScope lock(m_lock);
    return {m_used, m_totalAlloc, m_allocCount, m_freeCount, m_peakUsed};
}

std::uint32_t CHeap::CountFreeBlocks() const
{
    HeapLockScope lock(m_lock);
    if (!m_base)
        return 0;
    std::uint32_t n = 0;
    for (std::uint32_t at = At(kFreeHead)->next; at != m_size - kHeader; at = At(at)->next)
        ++n;
    return n;
}

// The size includes the header: at alignment 16, a result of 960 serves a request of up to 944
// bytes.
std::uint32_t CHeap::LargestFreeBlock() const
{
    HeapLockScope lock(m_lock);
    if (!m_base)
        return 0;
    std::uint32_t largest = 0;
    for (std::uint32_t at = At(kFreeHead)->next; at != m_size - kHeader; at = At(at)->next)
        if (At(at)->size > largest)
            largest = At(at)->size;
    return largest;
}
