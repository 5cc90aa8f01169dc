/*
 * Manages caller-supplied memory as heaps of blocks linked by 32-bit offsets from the heap's base.
 * Blocks form a chain in address order between a LOW and a HIGH sentinel; free ones are also on a
 * circular list, again by address, that starts and ends at a node in the heap's record. After
 * BLOCKHEAP_create, Allocate finds the heap by the index in the flags, while free and shrink find
 * it by the payload's address. Both merge free neighbours at once, so two free blocks never lie
 * side by side. All three hold the heap's lock, if it has one, while they change the links.
 */
#include "Memory/BlockHeap.h"

#include "Memory/GeneralAllocator.h"
#include "Memory/HeapLock_local.h"

#include <cstddef>
#include <cstring>

namespace
{
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr std::uint32_t kNodeSize = 0x7FFFFFFFu; // the free-list node's size stops every walk
// A free block keeps its two 32-bit list links in the first 8 payload bytes, so no block may have
// less.
constexpr std::uint32_t kMinPayload = 8;
constexpr std::uint32_t kShrinkKeep = 768; // a shrunk tail up to this stays in the block
constexpr std::uint32_t kSplitMargin = 48;
constexpr std::uint32_t kLowReserve = 172; // LOW header, record and a block header, rounded
constexpr std::uint32_t kHighReserve = 48;
constexpr std::int64_t kGrowAll = std::int64_t(1) << 30;

// The part of the heap record kept in the managed memory, as the LOW sentinel's payload.
struct Record
{
    char name[8];
    std::uint32_t low; // offsets from the heap base
    std::uint32_t high;
    BlockHeader node; // free-list node; its two free links follow it
    // These two must directly follow node: NextFree and PrevFree reach them as they reach the
    // links of a free block, which lets Unlink and Insert treat the node as just another block.
    std::uint32_t nodeNextFree;
    std::uint32_t nodePrevFree;
    std::uint32_t alignment;
    std::uint32_t alignment2;
    std::uint32_t extra;
    std::uint32_t flags;
    std::uint8_t lockPresent;
    std::uint32_t firstBlock; // where the first free block was laid out
};
static_assert(sizeof(Record) <= kBlockHeapRecordSize);
constexpr std::uint32_t kNodeOffset = sizeof(BlockHeader) + offsetof(Record, node);

// The native part of a heap: what holds native pointers or a lock.
struct Heap
{
    std::uint8_t* base = nullptr;
    std::uint32_t size = 0;
    Record* record = nullptr;
    HeapLock lock;
    bool hasLock = false;
    void* owned = nullptr;
    BlockHeapHook hooks[4] = {};

    BlockHeader* At(std::uint32_t off) const { return reinterpret_cast<BlockHeader*>(base + off); }
    std::uint32_t& NextFree(std::uint32_t off) const
    {
        return *reinterpret_cast<std::uint32_t*>(base + off + sizeof(BlockHeader));
    }
    std::uint32_t& PrevFree(std::uint32_t off) const
    {
        return *reinterpret_cast<std::uint32_t*>(base + off + sizeof(BlockHeader) + 4);
    }
    std::uintptr_t Address(std::uint32_t off) const { return reinterpret_cast<std::uintptr_t>(base) + off; }
    std::uint32_t OffsetOf(std::uintptr_t address) const
    {
        return std::uint32_t(address - reinterpret_cast<std::uintptr_t>(base));
    }
    bool IsFree(std::uint32_t off) const
    {
        // A sentinel fails the tag test, so a merge stops at either end of the heap.
        const BlockHeader* h = At(off);
        return h->tag == kBlockTagFree && (h->flags & kBlockFreeFlag);
    }
};

enum HookSlot
{
    kBeforeAlloc,
    kAfterAlloc,
    kBeforeFree,
    kAfterFree
};

Heap g_heaps[kBlockHeapSlots];
// Two slots may point to one Heap after BLOCKHEAP_share, so heaps are compared by pointer, not by
// index.
Heap* g_slots[kBlockHeapSlots] = {};
std::uint32_t g_defaultFlags = 0;
BlockHeapOutOfMemoryHook g_outOfMemory = nullptr;

class Guard
{
public:
    explicit Guard(Heap& heap) : m_heap(heap)
    {
        if (m_heap.hasLock)
            m_heap.lock.Enter();
    }
    ~Guard()
    {
        if (m_heap.hasLock)
            m_heap.lock.Leave();
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    Heap& m_heap;
};

bool IsPowerOfTwo(std::uint32_t v)
{
    return v && (v & (v - 1)) == 0;
}

std::uintptr_t RoundUp(std::uintptr_t v, std::uint32_t alignment)
{
    // Works for powers of two: with 16, 0x1234 + 15 is 0x1243, and clearing the low four bits
    // gives 0x1240.
    return (v + alignment - 1) & ~std::uintptr_t(alignment - 1);
}

std::uintptr_t RoundDown(std::uintptr_t v, std::uint32_t alignment)
{
    return v & ~std::uintptr_t(alignment - 1);
}

void Unlink(Heap& heap, std::uint32_t off)
{
    const std::uint32_t next = heap.NextFree(off);
    const std::uint32_t prev = heap.PrevFree(off);
    heap.NextFree(prev) = next;
    heap.PrevFree(next) = prev;
}

// Marks a block free (its size becomes the distance to the next block) and links it between
// its free neighbours, walking from the nearer end of the list.
void Insert(Heap& heap, std::uint32_t off)
{
    BlockHeader* h = heap.At(off);
    // The caller must have set next already. The size of a free block covers its header too,
    // whereas that of an allocated block is the byte count asked for.
    h->size = h->next - off;
    h->flags = std::uint16_t((heap.record->flags & ~kBlockSentinelFlag) | kBlockFreeFlag);
    h->tag = kBlockTagFree;

    const std::uint32_t lowest = heap.NextFree(kNodeOffset);
    const std::uint32_t highest = heap.PrevFree(kNodeOffset);
    std::uint32_t before = kNodeOffset; // the free block the new one follows
    // With free blocks at 0x100 and 0x900 the midpoint is 0x500, so 0x700 is placed from the top:
    // 0x900 is passed and 0x100 becomes the predecessor. On an empty list the other branch runs
    // and both neighbours are the node.
    if (lowest != kNodeOffset && off > lowest + (highest - lowest) / 2)
    {
        before = highest;
        while (before != kNodeOffset && before > off)
            before = heap.PrevFree(before);
    }
    else
    {
        std::uint32_t after = lowest;
        while (after != kNodeOffset && after < off)
            after = heap.NextFree(after);
        before = heap.PrevFree(after);
    }
    const std::uint32_t after = heap.NextFree(before);
    heap.NextFree(off) = after;
    heap.PrevFree(off) = before;
    heap.NextFree(before) = off;
    heap.PrevFree(after) = off;
}

Heap* SlotHeap(std::uint32_t flags)
{
    return g_slots[flags & kBlockHeapIndexMask];
}

// The heap whose range holds the payload (the slots' ranges are written only at creation).
Heap* RangeHeap(const void* payload)
{
    if (!payload)
        return nullptr;
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(payload);
    for (Heap* heap : g_slots)
    {
        if (!heap || !heap->record)
            continue;
        const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(heap->base);
        if (p >= lo && p < lo + heap->size)
            return heap;
    }
    return nullptr;
}

// True when the payload is a live block of the heap; its header's offset goes to outOff.
// Called with the heap's lock held.
bool IsLiveBlock(const Heap& heap, const void* payload, std::uint32_t* outOff)
{
    const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(payload);
    const std::uintptr_t lo = reinterpret_cast<std::uintptr_t>(heap.base);
    const std::uint32_t high = heap.record->high;
    // This refuses addresses at the front of the heap and keeps the subtraction below from going
    // negative. The 64-bit distance is compared with high before it is narrowed, so a far address
    // cannot be cut down to a valid offset.
    if (p - lo < sizeof(BlockHeader) + kNodeOffset)
        return false;
    const std::uint64_t hdr = std::uint64_t(p - lo) - sizeof(BlockHeader);
    if (hdr >= high || (hdr & 15) != 0)
        return false;
    const std::uint32_t off = std::uint32_t(hdr);
    const BlockHeader* h = heap.At(off);
    // A block allocated through a shared slot carries that slot's index, so the index is resolved
    // to a heap before the comparison.
    if (h->tag != kBlockTagAllocated || SlotHeap(h->flags) != &heap)
        return false;
    // The links are range-checked before they are followed; after that both neighbours must point
    // back, so a matching tag in stale bytes is not enough.
    if (h->next <= off || h->next > high || h->prev >= off || (h->next & 15) || (h->prev & 15))
        return false;
    if (heap.At(h->next)->prev != off || heap.At(h->prev)->next != off)
        return false;
    *outOff = off;
    return true;
}

std::uint32_t PayloadSize(const Heap& heap, const BlockHeader* h)
{
    const std::uint64_t n = std::uint64_t(h->size) + heap.record->extra;
    // A block of 3 bytes without extra still occupies 8, so this is the room taken, not the size
    // asked for.
    return n < kMinPayload ? kMinPayload : std::uint32_t(n);
}

void CallHook(const Heap& heap, HookSlot slot, const BlockHeapRequest& request)
{
    if (heap.hooks[slot])
        heap.hooks[slot](&request);
}

// Picks a free block for a request of total bytes; kNone when none fits.
std::uint32_t Choose(const Heap& heap, std::uint64_t total, std::uint32_t flags)
{
    const bool fromTop = flags & kBlockFromTop;
    std::uint32_t best = kNone;
    std::uint32_t bestSpan = 0;
    std::uint32_t b = fromTop ? heap.PrevFree(kNodeOffset) : heap.NextFree(kNodeOffset);
    while (b != kNodeOffset)
    {
        const std::uint32_t span = heap.At(b)->size;
        // kBlockLargest scans the whole list and asks for one more header's room; of equal spans
        // the first met wins. Otherwise the first fit is taken, from the low or the high end as
        // kBlockFromTop says.
        if (flags & kBlockLargest)
        {
            if (span >= sizeof(BlockHeader) && span - sizeof(BlockHeader) >= total && span > bestSpan)
            {
                best = b;
                bestSpan = span;
            }
        }
        else if (span >= total)
            return b;
        b = fromTop ? heap.PrevFree(b) : heap.NextFree(b);
    }
    return best;
}

void* Allocate(std::int32_t size, std::uint32_t alignment, std::uint32_t offset, std::uint32_t flags)
{
    if (flags == 0)
        flags = g_defaultFlags;
    Heap* heapPtr = SlotHeap(flags);
    if (!heapPtr || !heapPtr->record)
        return nullptr;
    Heap& heap = *heapPtr;
    BlockHeapRequest request = {size, alignment, offset, flags, nullptr};
    // Runs before the size check and outside the lock, so the hook also sees negative sizes and
    // requests that then fail; the after hook runs for successes alone.
    CallHook(heap, kBeforeAlloc, request);
    if (size < 0)
        return nullptr;

    for (;;)
    {
        Guard guard(heap);
        const Record& rec = *heap.record;
        std::uint32_t align = alignment ? alignment : (flags & kBlockAlign2) ? rec.alignment2 : rec.alignment;
        if (align < 16)
            align = 16;
        if (!IsPowerOfTwo(align))
            return nullptr;
        const std::uint32_t mask = align - 1;
        std::uint64_t need = std::uint64_t(size) + rec.extra;
        if (need < kMinPayload)
            need = kMinPayload;
        // The worst-case padding is counted in, so a block of this span fits whatever its start
        // address. For 100 bytes at alignment 64 that is 100 + 63 plus a header.
        const std::uint64_t total = need + mask + sizeof(BlockHeader);
        const std::uint32_t b = total < kNodeSize ? Choose(heap, total, flags) : kNone;
        if (b == kNone)
        {
            // The hook is called with the heap's lock held. A return of 1 repeats the search, so
            // it must not return 1 unless something has changed, or the loop goes on.
            if (g_outOfMemory && g_outOfMemory(0, size, flags) == 1)
                continue;
            return nullptr;
        }

        Unlink(heap, b);
        BlockHeader* old = heap.At(b);
        old->flags &= std::uint16_t(~kBlockFreeFlag);
        // Retiring the old tag keeps IsLiveBlock from taking this header for a block when the new
        // one is placed further on.
        old->tag = kBlockTagRetired;
        const std::uint32_t span = old->size;
        const std::uint32_t end = b + span;
        const std::uint32_t prev = old->prev;
        const std::uintptr_t blockAddr = heap.Address(b);
        const std::uintptr_t endAddr = heap.Address(end);
        std::uintptr_t p;
        // It is p + offset that gets aligned. From the top, an end at 0x2000, a need of 100 and
        // alignment 16 give 0x1F9C, rounded down to 0x1F90. From below, with alignment 32, offset
        // 16 and a first possible payload at 0x1020, 0x1030 rounds up to 0x1040 and p is 0x1030.
        if (flags & kBlockFromTop)
            p = RoundDown(endAddr - need + offset, align) - offset;
        else
            p = RoundUp(blockAddr + sizeof(BlockHeader) + offset, align) - offset;
        const std::uint32_t h = heap.OffsetOf(p) - sizeof(BlockHeader);
        // At alignment 16 more than 63 bytes must be left over. Rounding the start of the rest can
        // take 15, so the new free block still has over 48. Without a split the surplus stays with
        // this block.
        const bool split = span - total > std::uint64_t(rec.alignment - 1) + kSplitMargin;

        std::uint32_t hNext = end;
        std::uint32_t hPrev = prev;
        if (split && !(flags & kBlockFromTop))
        {
            const std::uint32_t rest = heap.OffsetOf(RoundUp(p + need, rec.alignment));
            BlockHeader* r = heap.At(rest);
            r->next = end;
            r->prev = h;
            heap.At(end)->prev = rest;
            hNext = rest;
            heap.At(prev)->next = h;
            Insert(heap, rest);
        }
        else if (split)
        {
            // The part below stays free, its span now ending at the new block.
            old->next = h;
            heap.At(end)->prev = h;
            hPrev = b;
            Insert(heap, b);
        }
        else
        {
            heap.At(prev)->next = h;
            heap.At(end)->prev = h;
        }
        BlockHeader* hdr = heap.At(h);
        hdr->tag = kBlockTagAllocated;
        hdr->flags = std::uint16_t(flags);
        hdr->size = std::uint32_t(size);
        hdr->next = hNext;
        hdr->prev = hPrev;
        request.result = reinterpret_cast<void*>(p);
        break;
    }
    CallHook(heap, kAfterAlloc, request);
    return request.result;
}
} // namespace

std::uint32_t BLOCKHEAP_create(int index, const char* name, void* base, std::uint32_t size,
                               std::uint32_t alignment, std::uint32_t alignment2, std::uint32_t extra,
                               bool option2000, bool option1000, bool withLock)
{
    const int slot = index & int(kBlockHeapIndexMask);
    const std::uintptr_t baseAddr = reinterpret_cast<std::uintptr_t>(base);
    // The checks come before the first write, so a refused call leaves the slot and the memory as
    // they were.
    if (!base || (baseAddr & 15) || size > 0x7FFFFFF0u)
        return 0;
    if (alignment < 16)
        alignment = 16;
    if (alignment2 < 16)
        alignment2 = 16;
    if (!IsPowerOfTwo(alignment) || !IsPowerOfTwo(alignment2))
        return 0;
    if (std::uint64_t(extra) + kHighReserve + kLowReserve > size)
        return 0;
    const std::uint32_t high = std::uint32_t(RoundDown(size - extra - kHighReserve, 16));
    // The first payload, not its header, is aligned. With the base at 0x10000, no extra and
    // alignment2 128, 0x10000 + 172 rounds up to 0x10100, and the header sits just below.
    const std::uint32_t first =
        std::uint32_t(RoundUp(baseAddr + extra + kLowReserve, alignment2) - sizeof(BlockHeader) - baseAddr);
    if (std::uint64_t(first) + sizeof(BlockHeader) + kMinPayload > high)
        return 0;

    Heap& heap = g_heaps[slot];
    heap.base = static_cast<std::uint8_t*>(base);
    heap.size = size;
    heap.hasLock = withLock;
    heap.owned = nullptr;
    for (BlockHeapHook& hook : heap.hooks)
        hook = nullptr;
    g_slots[slot] = &heap;

    const std::uint32_t heapFlags =
        std::uint32_t(slot) | (option2000 ? kBlockOption2000 : 0) | (option1000 ? kBlockOption1000 : 0);
    BlockHeader* low = heap.At(0);
    low->tag = kBlockTagSentinel;
    low->flags = std::uint16_t(heapFlags | kBlockSentinelFlag);
    low->size = kBlockHeapRecordSize;
    low->next = first;
    low->prev = kNone;

    heap.record = reinterpret_cast<Record*>(heap.base + sizeof(BlockHeader));
    std::memset(heap.record, 0, kBlockHeapRecordSize);
    Record& rec = *heap.record;
    if (name)
        std::strncpy(rec.name, name, sizeof(rec.name) - 1);
    rec.low = 0;
    rec.high = high;
    rec.node.tag = kBlockTagSentinel;
    rec.node.flags = std::uint16_t(heapFlags);
    rec.node.size = kNodeSize;
    rec.node.next = kNone;
    rec.node.prev = kNone;
    // A node linked to itself is the empty list that Insert below expects.
    rec.nodeNextFree = kNodeOffset;
    rec.nodePrevFree = kNodeOffset;
    rec.alignment = alignment;
    rec.alignment2 = alignment2;
    rec.extra = extra;
    rec.flags = heapFlags;
    rec.lockPresent = withLock ? 1 : 0;
    rec.firstBlock = first;

    BlockHeader* hi = heap.At(high);
    hi->tag = kBlockTagSentinel;
    hi->flags = std::uint16_t(heapFlags | kBlockSentinelFlag | kBlockFromTop);
    hi->size = 0;
    hi->next = kNone;
    hi->prev = first;

    BlockHeader* f = heap.At(first);
    f->next = high;
    f->prev = 0;
    Insert(heap, first);
    return high - first;
}

std::uint32_t BLOCKHEAP_createram(void* base, std::uint32_t size)
{
    return BLOCKHEAP_create(0, "RAM", base, size, 16, 128, 0, false, false, true);
}

void* BLOCKHEAP_alloc(const char*, std::int32_t size, std::uint32_t flags)
{
    return Allocate(size, 0, 0, flags);
}

void* BLOCKHEAP_allocaligned(const char*, std::int32_t size, std::uint32_t alignment, std::uint32_t offset,
                             std::uint32_t flags)
{
    return Allocate(size, alignment, offset, flags);
}

void* BLOCKHEAP_malloc(std::int32_t size)
{
    return Allocate(size, 0, 0, 0);
}

bool BLOCKHEAP_free(void* payload)
{
    if (!payload)
        return true;
    Heap* heapPtr = RangeHeap(payload);
    if (!heapPtr)
        return false;
    Heap& heap = *heapPtr;
    BlockHeapRequest request = {};
    {
        Guard guard(heap);
        std::uint32_t blk = 0;
        if (!IsLiveBlock(heap, payload, &blk))
            return false;
        // Taken before the merges, which may retire or move this header. Both free hooks run with
        // the heap's lock held, unlike the two in Allocate.
        request = {std::int32_t(heap.At(blk)->size), 0, 0, heap.At(blk)->flags, payload};
        CallHook(heap, kBeforeFree, request);
        const Record& rec = *heap.record;

        const std::uint32_t prev = heap.At(blk)->prev;
        // After this merge the block before cannot be free, since free neighbours are never left
        // side by side; the gap step below depends on that.
        if (heap.IsFree(prev))
        {
            Unlink(heap, prev);
            BlockHeader* b = heap.At(blk);
            heap.At(prev)->next = b->next;
            heap.At(b->next)->prev = prev;
            // The retired tag makes a second free of this payload fail in IsLiveBlock.
            b->tag = kBlockTagRetired;
            blk = prev;
        }
        const std::uint32_t next = heap.At(blk)->next;
        if (heap.IsFree(next))
        {
            Unlink(heap, next);
            BlockHeader* n = heap.At(next);
            heap.At(blk)->next = n->next;
            heap.At(n->next)->prev = blk;
            n->tag = kBlockTagRetired;
        }
        // Reclaim the alignment gap behind an allocated predecessor, or behind the LOW sentinel
        // (a block placed at the top of the first block leaves one there).
        const std::uint32_t before = heap.At(blk)->prev;
        const BlockHeader* pb = heap.At(before);
        std::uint32_t moved = blk;
        // The end of the predecessor is recomputed from its size, which also takes back the slack
        // left by an allocation without a split or by a small shrink.
        if (pb->tag == kBlockTagAllocated)
            moved = before + std::uint32_t(RoundUp(sizeof(BlockHeader) + std::uint64_t(PayloadSize(heap, pb)),
                                                   rec.alignment));
        else if (before == rec.low)
            moved = rec.firstBlock;
        if (moved < blk)
        {
            // The header moves down, and the links of both neighbours must follow it before Insert
            // measures the new span.
            const BlockHeader copy = *heap.At(blk);
            heap.At(blk)->tag = kBlockTagRetired;
            *heap.At(moved) = copy;
            heap.At(before)->next = moved;
            heap.At(copy.next)->prev = moved;
            blk = moved;
        }
        Insert(heap, blk);
        CallHook(heap, kAfterFree, request);
    }
    return true;
}

void* BLOCKHEAP_shrink(void* payload, std::int32_t newSize)
{
    Heap* heapPtr = RangeHeap(payload);
    if (!heapPtr)
        return nullptr;
    Heap& heap = *heapPtr;
    Guard guard(heap);
    std::uint32_t blk = 0;
    if (!IsLiveBlock(heap, payload, &blk))
        return nullptr;
    // -1 asks for all the room there is; other negative sizes leave the block as it is.
    if (newSize < -1)
        return payload;
    const Record& rec = *heap.record;
    BlockHeader* h = heap.At(blk);
    // Taking in a free neighbour first lets the block grow in place as well as shrink; the payload
    // address does not change.
    if (heap.IsFree(h->next))
    {
        const std::uint32_t next = h->next;
        Unlink(heap, next);
        BlockHeader* n = heap.At(next);
        h->next = n->next;
        heap.At(n->next)->prev = blk;
        n->tag = kBlockTagRetired;
    }
    std::uint8_t* p = static_cast<std::uint8_t*>(payload);
    const std::uint32_t payloadSpan = h->next - blk - std::uint32_t(sizeof(BlockHeader));
    std::int64_t size = newSize == -1 ? kGrowAll : newSize;
    if (size < kMinPayload)
        size = kMinPayload;
    // A growth past the room is cut down, not refused, so the caller must ask BLOCKHEAP_size what
    // it got.
    if (size + rec.extra > payloadSpan)
        size = std::int64_t(payloadSpan) - rec.extra;
    // The extra bytes sit right behind the payload and move with its end. h->size must still hold
    // the old size here, and the ranges may overlap, hence memmove.
    if (rec.extra)
        std::memmove(p + size, p + h->size, rec.extra);
    h->size =
        (newSize >= 0 && newSize < std::int32_t(kMinPayload)) ? std::uint32_t(newSize) : std::uint32_t(size);

    const std::uint32_t tail =
        heap.OffsetOf(RoundUp(reinterpret_cast<std::uintptr_t>(p) + size + rec.extra, rec.alignment));
    // Counted in steps of 16, a tail of 768 bytes stays in the block and one of 784 becomes a free
    // block. Room taken from the neighbour above is given back the same way.
    if (tail < h->next && ((h->next - tail) & ~15u) > kShrinkKeep)
    {
        BlockHeader* t = heap.At(tail);
        t->next = h->next;
        t->prev = blk;
        heap.At(h->next)->prev = tail;
        h->next = tail;
        Insert(heap, tail);
    }
    return payload;
}

bool BLOCKHEAP_destroy(int index)
{
    Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    if (!heap)
        return false;
    // Bookkeeping alone is cleared: the heap's memory stays with the caller, and the owned block
    // is dropped without being freed.
    if (heap->record)
        std::memset(heap->record, 0, kBlockHeapRecordSize);
    heap->record = nullptr;
    heap->base = nullptr;
    heap->size = 0;
    heap->hasLock = false;
    heap->owned = nullptr;
    for (Heap*& slot : g_slots)
        if (slot == heap)
            slot = nullptr;
    return true;
}

void BLOCKHEAP_destroyall()
{
    for (int i = kBlockHeapSlots - 1; i >= 0; --i)
    {
        if (!g_slots[i])
            continue;
        // Read before the destroy, which clears it, and freed after, since the destroy still
        // writes to the record and that may lie in this block.
        void* owned = g_slots[i]->owned;
        BLOCKHEAP_destroy(i);
        GeneralFree(owned);
    }
}

bool BLOCKHEAP_share(int index, int from)
{
    Heap* heap = g_slots[from & int(kBlockHeapIndexMask)];
    if (!heap)
        return false;
    // Both indexes then reach the same memory, lock and hooks; a heap that was in this slot is no
    // longer reached through it.
    g_slots[index & int(kBlockHeapIndexMask)] = heap;
    return true;
}

std::uint32_t BLOCKHEAP_extra(const char*, std::uint32_t flags)
{
    const Heap* heap = SlotHeap(flags ? flags : g_defaultFlags);
    return heap && heap->record ? heap->record->extra : 0;
}

namespace
{
// The header of a live block, copied under its heap's lock.
bool ReadLiveHeader(const void* payload, BlockHeader* out)
{
    Heap* heap = RangeHeap(payload);
    if (!heap)
        return false;
    Guard guard(*heap);
    std::uint32_t off = 0;
    if (!IsLiveBlock(*heap, payload, &off))
        return false;
    *out = *heap->At(off);
    return true;
}
} // namespace

std::uint32_t BLOCKHEAP_size(const void* payload)
{
    BlockHeader h;
    return ReadLiveHeader(payload, &h) ? h.size : 0;
}

std::uint32_t BLOCKHEAP_flags(const void* payload)
{
    BlockHeader h;
    return ReadLiveHeader(payload, &h) ? h.flags : 0;
}

void* BLOCKHEAP_end(void* payload)
{
    BlockHeader h;
    return ReadLiveHeader(payload, &h) ? static_cast<std::uint8_t*>(payload) + h.size : nullptr;
}

void BLOCKHEAP_setdefaultflags(std::uint32_t flags)
{
    // Used when a call passes flags 0, as BLOCKHEAP_malloc does; the index bits in it also choose
    // the heap.
    g_defaultFlags = flags;
}

void BLOCKHEAP_setoutofmemory(BlockHeapOutOfMemoryHook hook)
{
    g_outOfMemory = hook;
}

bool BLOCKHEAP_sethooks(int index, BlockHeapHook beforeAlloc, BlockHeapHook afterAlloc,
                        BlockHeapHook beforeFree, BlockHeapHook afterFree)
{
    Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    if (!heap)
        return false;
    heap->hooks[kBeforeAlloc] = beforeAlloc;
    heap->hooks[kAfterAlloc] = afterAlloc;
    heap->hooks[kBeforeFree] = beforeFree;
    heap->hooks[kAfterFree] = afterFree;
    return true;
}

bool BLOCKHEAP_setownedblock(int index, void* block)
{
    Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    if (!heap)
        return false;
    heap->owned = block;
    return true;
}

void* BLOCKHEAP_base(int index)
{
    const Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    return heap ? heap->base : nullptr;
}

std::uint32_t BLOCKHEAP_heapsize(int index)
{
    const Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    return heap ? heap->size : 0;
}

const BlockHeader* BLOCKHEAP_firstfree(int index)
{
    const Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    if (!heap || !heap->record)
        return nullptr;
    // No lock is taken here or in BLOCKHEAP_nextfree, so the heap must stay unchanged during a
    // walk. Blocks come in rising address order.
    const std::uint32_t first = heap->NextFree(kNodeOffset);
    return first == kNodeOffset ? nullptr : heap->At(first);
}

const BlockHeader* BLOCKHEAP_nextfree(int index, const BlockHeader* block)
{
    const Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    if (!heap || !heap->record || !block)
        return nullptr;
    // The block has to be on the free list: for an allocated one, the link read here would be
    // payload bytes.
    const std::uint32_t off = heap->OffsetOf(reinterpret_cast<std::uintptr_t>(block));
    const std::uint32_t next = heap->NextFree(off);
    return next == kNodeOffset ? nullptr : heap->At(next);
}

const BlockHeader* BLOCKHEAP_header(int index, std::uint32_t offset)
{
    const Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    // The limit leaves room for a whole header; the caller has to know that a block begins at the
    // offset.
    if (!heap || offset > heap->size - sizeof(BlockHeader))
        return nullptr;
    return heap->At(offset);
}

std::uint32_t BLOCKHEAP_freecount(int index)
{
    Heap* heap = g_slots[index & int(kBlockHeapIndexMask)];
    if (!heap || !heap->record)
        return 0;
    Guard guard(*heap);
    std::uint32_t n = 0;
    for (std::uint32_t b = heap->NextFree(kNodeOffset); b != kNodeOffset; b = heap->NextFree(b))
        ++n;
    return n;
}
