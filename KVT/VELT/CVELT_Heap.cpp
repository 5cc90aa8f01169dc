/*
 * Manages a pool supplied by the caller as blocks laid end to end, each behind a header with its
 * size, a link word, the position of the block before it and, for used blocks, its own position.
 * Positions are words, meaning offset plus base, and 0 means none. Free blocks also form a one-way
 * list through their link words. Alloc takes from that list and splits, Free merges with both
 * neighbours, and Resize trades space with the block behind; each checks the headers it follows
 * through ReadBlock. AllocOwned adds a prefix naming the heap, so that FreeOwned can find it from
 * the object alone.
 */
#include "VELT/CVELT_Heap.h"

#include "Common/ByteOrder.h"
#include "VELT/DebugTrace.h"
#include "VELT/VeltStatus.h"

#include <cstring>

namespace
{

// Live heaps by the id that AllocOwned stores before each object.
constexpr int kRegistrySize = 256;
struct RegistryEntry
{
    std::uint32_t id;
    CVELT_Heap* heap;
};
RegistryEntry g_registry[kRegistrySize];
std::uint32_t g_nextId = 1;

// Bit 0 of a link word marks a free block. This value has the bit clear, so a used block is not
// taken for a free one.
constexpr std::uint32_t kUsedLink = 2;

} // namespace

CVELT_Heap::~CVELT_Heap()
{
    Reset();
}

// A pool of 1000 bytes is cut to 992 and becomes one free block with 976 bytes of payload. A null
// or too small pool leaves the heap uncreated without an error. Pool and name are kept as
// pointers, so both must outlive the heap's use. Payloads lie at multiples of 16 from the pool's
// start and are only as well aligned as the pool is.
void CVELT_Heap::Create(void* pool, std::uint32_t size, const char* name, std::uint32_t baseWord)
{
    Reset();
    size &= ~15u;
    if (!pool || size < 2 * kHeader)
        return;
    m_pool = static_cast<std::uint8_t*>(pool);
    m_size = size;
    m_alignment = 16;
    m_flags = kFlagCreated;
    m_name = name;
    // The base must not be 0, since word 0 stands for no block, and must be even, since bit 0 of a
    // link is the free mark.
    m_base = baseWord ? baseWord : 16;
    m_freeBytes = size - kHeader;
    m_firstBlock = Word(0);
    m_freeList = Word(0);
    WriteHeader(0, size - kHeader, 1, 0, 0);
    // The first empty entry gets a fresh id, so prefixes written before a Reset do not match the
    // heap once it is created again. A heap that finds no empty entry keeps id 0.
    for (RegistryEntry& e : g_registry)
        if (!e.heap)
        {
            e = {g_nextId++, this};
            m_registryId = e.id;
            break;
        }
}

// Only forgets the pool, whose memory stays with the caller. The registry entry must go, or
// FreeOwned would still reach this object after its destruction.
void CVELT_Heap::Reset()
{
    for (RegistryEntry& e : g_registry)
        if (e.heap == this)
            e = {0, nullptr};
    m_pool = nullptr;
    m_size = 0;
    m_flags = 0;
    m_name = nullptr;
    m_freeBytes = 0;
    m_firstBlock = 0;
    m_freeList = 0;
    m_base = 16;
    m_registryId = 0;
}

bool CVELT_Heap::Contains(const void* p) const
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    return m_pool && b >= m_pool && b < m_pool + m_size;
}

std::uint32_t CVELT_Heap::WordOf(const void* p) const
{
    return Contains(p) ? m_base + static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - m_pool)
                       : 0;
}

// Turns a word into a checked copy of the header. Header and payload must lie inside the pool in
// steps of 16, and a used block must also carry the used link and its own word, which helps tell a
// header from payload bytes. On failure the output is left alone.
bool CVELT_Heap::ReadBlock(std::uint32_t word, Block* out) const
{
    if (!m_pool || word < m_base)
        return false;
    const std::uint32_t offset = word - m_base;
    if (offset % 16 != 0 || offset > m_size - kHeader)
        return false;
    const std::uint8_t* h = m_pool + offset;
    Block b{offset, LoadLE32(h), LoadLE32(h + 4), LoadLE32(h + 8), LoadLE32(h + 12)};
    if (b.size % 16 != 0 || b.size > m_size - kHeader - offset)
        return false;
    const bool free = (b.link & 1) != 0;
    if (!free && (b.link != kUsedLink || b.self != word))
        return false;
    *out = b;
    return true;
}

void CVELT_Heap::WriteHeader(std::uint32_t offset, std::uint32_t size, std::uint32_t link,
                             std::uint32_t previous, std::uint32_t self)
{
    std::uint8_t* h = m_pool + offset;
    StoreLE32(h, size);
    StoreLE32(h + 4, link);
    StoreLE32(h + 8, previous);
    StoreLE32(h + 12, self);
}

// Behind the last block the offset equals m_size, and there is no header to update.
void CVELT_Heap::SetPrevious(std::uint32_t offset, std::uint32_t previous)
{
    if (offset < m_size)
        StoreLE32(m_pool + offset + 8, previous);
}

void CVELT_Heap::SetLink(std::uint32_t offset, std::uint32_t link)
{
    StoreLE32(m_pool + offset + 4, link);
}

std::uint32_t CVELT_Heap::Corrupt(const char* where) const
{
    DebugTrace("ERROR - CVELT_Heap::%s - damaged block header in heap \"%s\"\n", where, m_name ? m_name : "");
    return velt::kHeapBadPointer;
}

// The list is linked one way, so unlinking a neighbour takes this walk from the head. True with a
// predecessor of 0 means that the target is the head. False means a damaged list or a target that
// is not in it; the step limit ends a walk round a loop.
bool CVELT_Heap::FreePredecessor(std::uint32_t target, std::uint32_t* predecessor) const
{
    std::uint32_t previous = 0;
    std::uint32_t word = m_freeList;
    for (std::uint32_t steps = 0; word != 0 && steps <= m_size / 32; ++steps)
    {
        Block b;
        if (!ReadBlock(word, &b) || !(b.link & 1))
            return false;
        if (word == target)
        {
            *predecessor = previous;
            return true;
        }
        previous = word;
        word = b.link & ~1u;
    }
    return false;
}

std::uint32_t CVELT_Heap::LargestFree() const
{
    std::uint32_t largest = 0;
    std::uint32_t word = m_freeList;
    for (std::uint32_t steps = 0; word != 0; ++steps)
    {
        Block b;
        if (steps > m_size / 32 || !ReadBlock(word, &b) || !(b.link & 1))
            return 0;
        largest = b.size > largest ? b.size : largest;
        word = b.link & ~1u;
    }
    return largest;
}

void CVELT_Heap::Unlink(std::uint32_t predecessor, std::uint32_t word, std::uint32_t next)
{
    (void)word;
    if (predecessor == 0)
        m_freeList = next;
    else
        SetLink(predecessor - m_base, next | 1);
}

// Size 0 succeeds with a null payload, so callers must test the pointer as well as the status.
// Best fit looks for the smallest block that holds the request and stops at an exact one; the
// other mode walks the whole list for the largest.
std::uint32_t CVELT_Heap::Alloc(std::uint32_t size, int mode, void** payload, void** header)
{
    if (payload)
        *payload = nullptr;
    if (header)
        *header = nullptr;
    if (mode != kModeBestFit && mode != kModeLargest)
        return velt::kHeapNoMemory;
    if (size == 0)
        return velt::kOk;
    // Refusing sizes above the pool size also keeps the rounding below from wrapping.
    if (!m_pool || size > m_size)
        return velt::kHeapNoMemory;
    const std::uint32_t request = (size + 15) & ~15u;
    // This counts the payload of all free blocks together, so a request that passes here can still
    // fail when no single block is large enough.
    if (m_freeBytes < request)
        return velt::kHeapNoMemory;

    bool found = false;
    Block chosen{};
    std::uint32_t chosenPrev = 0;
    std::uint32_t previous = 0;
    std::uint32_t word = m_freeList;
    std::uint32_t steps = 0;
    for (; word != 0 && steps <= m_size / 32; ++steps)
    {
        Block b;
        if (!ReadBlock(word, &b) || !(b.link & 1))
            return Corrupt("Alloc");
        const bool better = mode == kModeBestFit
                                ? b.size >= request && (!found || b.size - request < chosen.size - request)
                                : (!found || b.size > chosen.size);
        if (better)
        {
            chosen = b;
            chosenPrev = previous;
            found = true;
            if (mode == kModeBestFit && b.size == request)
                break;
        }
        previous = word;
        word = b.link & ~1u;
    }
    if (word != 0 && steps > m_size / 32)
        return Corrupt("Alloc");
    if (!found || chosen.size < request)
        return velt::kHeapNoMemory;

    const std::uint32_t next = chosen.link & ~1u;
    // The block must leave the list before the remainder goes to its head; otherwise the remainder
    // could link to the block being handed out, or to itself.
    Unlink(chosenPrev, Word(chosen.offset), next);
    std::uint32_t usedOffset = chosen.offset;
    std::uint32_t usedSize = chosen.size;
    std::uint32_t usedPrevious = chosen.previous;
    const std::uint32_t after = chosen.offset + kHeader + chosen.size;
    // Sizes are multiples of 16, so a split needs at least 48 bytes over: a header and 32 of
    // payload. Taking 112 from 256 leaves a free block of 128. Taking 112 from 144 leaves only 32,
    // so the caller gets all 144.
    if (chosen.size - request > 32)
    {
        const std::uint32_t rest = chosen.size - request - kHeader;
        if (m_flags & kFlagUpperSplit)
        {
            // The lower part stays free; the request is the upper end.
            WriteHeader(chosen.offset, rest, m_freeList | 1, chosen.previous, 0);
            m_freeList = Word(chosen.offset);
            usedOffset = chosen.offset + kHeader + rest;
            usedPrevious = Word(chosen.offset);
            SetPrevious(after, Word(usedOffset));
        }
        else
        {
            const std::uint32_t restOffset = chosen.offset + kHeader + request;
            WriteHeader(restOffset, rest, m_freeList | 1, Word(chosen.offset), 0);
            m_freeList = Word(restOffset);
            SetPrevious(after, Word(restOffset));
        }
        usedSize = request;
        m_freeBytes -= kHeader;
    }
    WriteHeader(usedOffset, usedSize, kUsedLink, usedPrevious, Word(usedOffset));
    m_freeBytes -= usedSize;
    m_flags |= kFlagChanged;
    if (payload)
        *payload = m_pool + usedOffset + kHeader;
    if (header)
        *header = m_pool + usedOffset;
    return velt::kOk;
}

// Steps back from the payload to its header. Only the start of a payload is meant to pass; a
// header with the free mark gives kHeapAlreadyFree instead of a bad pointer.
std::uint32_t CVELT_Heap::CheckUsed(void* payload, Block* out) const
{
    const auto* p = static_cast<const std::uint8_t*>(payload);
    if (!m_pool || p < m_pool + kHeader || p >= m_pool + m_size)
        return velt::kHeapBadPointer;
    const std::uint32_t offset = static_cast<std::uint32_t>(p - m_pool) - kHeader;
    if (offset % 16 != 0)
        return velt::kHeapBadPointer;
    if (!ReadBlock(Word(offset), out))
        return velt::kHeapBadPointer;
    return (out->link & 1) ? velt::kHeapAlreadyFree : velt::kOk;
}

// Joins the block with free neighbours, so that free blocks do not end up side by side, which
// Validate checks. Freeing 112 bytes between free blocks of 64 and 128 gives one block of 336: the
// three payloads and the two headers that are no longer needed.
std::uint32_t CVELT_Heap::Free(void* payload)
{
    if (!payload)
        return velt::kOk;
    Block cur;
    if (const std::uint32_t s = CheckUsed(payload, &cur))
        return s;

    // Everything the merges follow is checked before anything changes.
    Block prev{};
    bool prevFree = false;
    if (cur.previous != 0)
    {
        if (!ReadBlock(cur.previous, &prev) || prev.offset + kHeader + prev.size != cur.offset)
            return Corrupt("Free");
        prevFree = (prev.link & 1) != 0;
    }
    const std::uint32_t nextOffset = cur.offset + kHeader + cur.size;
    Block next{};
    bool nextFree = false;
    std::uint32_t nextPred = 0;
    if (nextOffset < m_size)
    {
        if (!ReadBlock(Word(nextOffset), &next) || next.previous != Word(cur.offset))
            return Corrupt("Free");
        nextFree = (next.link & 1) != 0;
        if (nextFree && !FreePredecessor(Word(nextOffset), &nextPred))
            return Corrupt("Free");
    }

    m_freeBytes += cur.size;
    std::uint32_t offset = cur.offset;
    std::uint32_t size = cur.size;
    std::uint32_t link = 0;
    std::uint32_t previous = cur.previous;
    // The block before is in the free list already. The merged block keeps its offset and link,
    // and so its place in the list.
    if (prevFree)
    {
        offset = prev.offset;
        size = prev.size + cur.size + kHeader;
        link = prev.link;
        previous = prev.previous;
        m_freeBytes += kHeader;
        SetPrevious(nextOffset, Word(offset));
    }
    if (nextFree)
    {
        const std::uint32_t nextNext = next.link & ~1u;
        Unlink(nextPred, Word(nextOffset), nextNext);
        // The unlink may have changed the link word of the merged block itself.
        if (prevFree && nextPred == Word(offset))
            link = nextNext | 1;
        size += next.size + kHeader;
        m_freeBytes += kHeader;
        m_flags |= kFlagChanged;
        SetPrevious(nextOffset + kHeader + next.size, Word(offset));
    }
    if (!prevFree)
    {
        // The list head is read only after a free neighbour has been unlinked, so the new head
        // cannot link to a block it has just absorbed.
        link = m_freeList | 1;
        m_freeList = Word(offset);
    }
    WriteHeader(offset, size, link, previous, 0);
    return velt::kOk;
}

// Works in place and never moves the payload. Growth can only use the free block directly behind;
// on kHeapCannotGrow the block is unchanged, and the caller has to find room elsewhere.
std::uint32_t CVELT_Heap::Resize(void* payload, std::uint32_t newSize)
{
    Block cur;
    if (const std::uint32_t s = CheckUsed(payload, &cur))
        return s == velt::kHeapAlreadyFree ? velt::kHeapBadPointer : s;
    if (newSize > m_size)
        return velt::kHeapNoMemory;
    const std::uint32_t request = (newSize + 15) & ~15u;
    if (request == cur.size)
        return velt::kOk;
    const std::uint32_t nextOffset = cur.offset + kHeader + cur.size;
    Block next{};
    bool nextFree = false;
    std::uint32_t nextPred = 0;
    if (nextOffset < m_size)
    {
        if (!ReadBlock(Word(nextOffset), &next) || next.previous != Word(cur.offset))
            return Corrupt("Resize");
        nextFree = (next.link & 1) != 0;
        if (nextFree && !FreePredecessor(Word(nextOffset), &nextPred))
            return Corrupt("Resize");
    }

    if (request > cur.size)
    {
        // The two payloads alone must cover the request: with 64 used and 64 free, 128 is granted
        // and 144 is refused.
        if (!nextFree || cur.size + next.size < request)
            return velt::kHeapCannotGrow;
        Unlink(nextPred, Word(nextOffset), next.link & ~1u);
        const std::uint32_t combined = cur.size + next.size + kHeader;
        const std::uint32_t after = nextOffset + kHeader + next.size;
        m_freeBytes -= next.size;
        std::uint32_t size = combined;
        // With 64 used, 256 free and a request of 128, combined is 336. A free block of 192 is
        // split off, and m_freeBytes falls by 64 in all.
        if (combined - request > 32)
        {
            const std::uint32_t restOffset = cur.offset + kHeader + request;
            const std::uint32_t rest = combined - request - kHeader;
            WriteHeader(restOffset, rest, m_freeList | 1, Word(cur.offset), 0);
            m_freeList = Word(restOffset);
            SetPrevious(after, Word(restOffset));
            m_freeBytes += rest;
            size = request;
        }
        else
            SetPrevious(after, Word(cur.offset));
        WriteHeader(cur.offset, size, kUsedLink, cur.previous, Word(cur.offset));
        m_flags |= kFlagChanged;
        return velt::kOk;
    }

    const std::uint32_t difference = cur.size - request;
    // A tail must hold a header and 32 bytes of payload. Going from 160 to 128 frees only 32, so
    // the block keeps its size and the call still succeeds.
    if (difference < 48)
        return velt::kOk;
    const std::uint32_t tailOffset = cur.offset + kHeader + request;
    std::uint32_t tail = difference - kHeader;
    m_freeBytes += tail;
    // A free block behind the tail is merged into it, or two free blocks would touch.
    if (nextFree)
    {
        Unlink(nextPred, Word(nextOffset), next.link & ~1u);
        tail += next.size + kHeader;
        m_freeBytes += kHeader;
        SetPrevious(nextOffset + kHeader + next.size, Word(tailOffset));
    }
    else
        SetPrevious(nextOffset, Word(tailOffset));
    WriteHeader(cur.offset, request, kUsedLink, cur.previous, Word(cur.offset));
    WriteHeader(tailOffset, tail, m_freeList | 1, Word(cur.offset), 0);
    m_freeList = Word(tailOffset);
    m_flags |= kFlagChanged;
    return velt::kOk;
}

// An object of 40 bytes asks Alloc for 56 and gets a block of at least 64: the 16-byte prefix,
// then room for the object. Only the prefix is zeroed. The result is not the start of a payload,
// so it must go back through FreeOwned, not Free.
void* CVELT_Heap::AllocOwned(std::uint32_t size)
{
    if (size > m_size)
        return nullptr;
    void* block = nullptr;
    if (Alloc(size + kHeader, kModeBestFit, &block) != velt::kOk || !block)
        return nullptr;
    auto* b = static_cast<std::uint8_t*>(block);
    std::memset(b, 0, kHeader);
    StoreLE32(b, m_registryId);
    return b + kHeader;
}

std::uint32_t CVELT_Heap::FreeOwned(void* object)
{
    if (!object)
        return velt::kOk;
    // The prefix is read only after a registered heap is found to contain it, so a pointer from
    // elsewhere ends in kHeapBadPointer without being followed.
    auto* prefix = static_cast<std::uint8_t*>(object) - kHeader;
    // A heap may lie inside a block of another (a layer's heap in the front-end manager's), so
    // the heap is the one whose id the prefix names among those that hold it.
    for (const RegistryEntry& e : g_registry)
        if (e.heap && e.heap->Contains(prefix) && e.heap->Contains(object) && LoadLE32(prefix) == e.id)
            return e.heap->Free(prefix);
    return velt::kHeapBadPointer;
}

// The result can exceed the size asked for, through rounding or a block handed out whole.
std::uint32_t CVELT_Heap::BlockSize(const void* payload) const
{
    Block b;
    if (CheckUsed(const_cast<void*>(payload), &b) != velt::kOk)
        return 0;
    return b.size;
}

// Walks the blocks in address order, where the back positions must agree, no two free blocks may
// touch, the last block must end at the pool's end and the free payloads must add up to
// m_freeBytes. Then it walks the free list, which must hold as many blocks as the first walk
// found. A heap that is not created counts as valid.
bool CVELT_Heap::Validate() const
{
    if (!m_pool)
        return true;
    std::uint32_t offset = 0;
    std::uint32_t previous = 0;
    std::uint32_t freeSum = 0;
    std::uint32_t freeCount = 0;
    bool lastFree = false;
    while (offset < m_size)
    {
        Block b;
        if (!ReadBlock(Word(offset), &b) || b.previous != previous)
            return false;
        const bool free = (b.link & 1) != 0;
        if (free)
        {
            if (lastFree)
                return false;
            freeSum += b.size;
            ++freeCount;
        }
        lastFree = free;
        previous = Word(offset);
        offset += kHeader + b.size;
    }
    if (offset != m_size || freeSum != m_freeBytes)
        return false;
    std::uint32_t listed = 0;
    for (std::uint32_t word = m_freeList; word != 0; ++listed)
    {
        Block b;
        // Going past the number of free blocks means that the list loops, so the walk stops there.
        if (listed > freeCount || !ReadBlock(word, &b) || !(b.link & 1))
            return false;
        word = b.link & ~1u;
    }
    return listed == freeCount;
}
