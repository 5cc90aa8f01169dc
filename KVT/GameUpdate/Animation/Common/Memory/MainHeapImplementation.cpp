/*
 * Serves allocations from one region by keeping its free blocks in an address-ordered ring that
 * starts and ends at a sentinel at offset 0. Get builds the heap on first use, Alloc carves a
 * block from the low or high side and writes a header below the returned pointer, and Free reads
 * that header to find the block and hands it to InsertFree for merging. Links are offsets from
 * regionBase, so every access goes through Word and SetWord. Release must come last, since it
 * gives the whole region back.
 */
#include "GameUpdate/Animation/Common/Memory/MainHeapImplementation.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "Memory/IMemory.h"

#include <cstring>
#include <new>

namespace
{

constexpr std::uint32_t kSentinel = 0;
constexpr std::uint32_t kMinBlock = 12;
constexpr std::uint32_t kSplitSlack = 76; // a remainder of this many bytes or fewer is never split off

// The heap object sits in static storage, so creating it allocates nothing; Release runs its
// destructor by hand and a later Get can build it again.
alignas(MainHeapImplementation) unsigned char g_storage[sizeof(MainHeapImplementation)];
MainHeapImplementation* g_heap = nullptr;
IMemory* g_regionOwner = nullptr; // the source an owned region goes back to
bool g_checkSwitch = false;

void Diagnose(const char* text)
{
    AnimSys_Print("MainHeapImplementation: %s\n", text);
}

} // namespace

MainHeapImplementation& MainHeapImplementation::Get()
{
    if (!g_heap)
    {
        g_heap = new (g_storage) MainHeapImplementation();
        // If no region can be had the object stays with a null regionBase: Alloc then returns
        // null, and SetUp is not tried again until after a Release.
        g_heap->SetUp();
    }
    return *g_heap;
}

void MainHeapImplementation::Release()
{
    if (!g_heap)
        return;
    // The region goes back first because its address is read from the object destroyed below.
    if (g_heap->ownsRegion && g_regionOwner)
        g_regionOwner->Free(g_heap->regionBase, AnimTag::kMainHeap, 43);
    g_regionOwner = nullptr;
    g_heap->~MainHeapImplementation();
    g_heap = nullptr;
}

void MainHeapImplementation::SetCheckEachAllocSwitch(bool on)
{
    g_checkSwitch = on;
}

std::uint32_t MainHeapImplementation::Word(std::uint32_t block, std::uint32_t at) const
{
    std::uint32_t v;
    // Copying bytes keeps the access valid whatever the type or alignment of the memory there.
    std::memcpy(&v, regionBase + block + at, 4);
    return v;
}

void MainHeapImplementation::SetWord(std::uint32_t block, std::uint32_t at, std::uint32_t value)
{
    std::memcpy(regionBase + block + at, &value, 4);
}

void MainHeapImplementation::SetUp()
{
    checkEachAlloc = g_checkSwitch;
    IMemory* source = AnimSys_GetRegionSource();
    std::uint32_t size = AnimSys_GetRegionSize() & ~3u;
    if (!source || size < kMinBlock)
        return;
    auto* base = static_cast<std::uint8_t*>(source->Alloc(size, AnimTag::kMainHeap, 75));
    if (!base)
        return;
    g_regionOwner = source;
    ownsRegion = true;
    regionBase = base;
    regionEnd = base + size;
    // The sentinel linked to itself is the empty ring. Its size of 0 can never satisfy a request,
    // so searches may pass over it.
    SetWord(kSentinel, 0, 0);
    SetWord(kSentinel, 4, kSentinel);
    SetWord(kSentinel, 8, kSentinel);
    // A region of 1024 bytes starts as one free block of 1012 at offset 12; under 24 bytes there
    // is no room for any.
    if (size - kMinBlock >= kMinBlock)
        InsertFree(kMinBlock, size - kMinBlock);
    lowTop = 0;
    highBottom = size;
}

// Links a free block of `size` bytes at `block` before the first free block above it, merging
// with that block when they touch, and with the one below as well when all three touch.
void MainHeapImplementation::InsertFree(std::uint32_t block, std::uint32_t size)
{
    // When no free block lies above, n ends as the sentinel, whose prev is the last block, so the
    // new one is linked at the end.
    std::uint32_t n = BlockNext(kSentinel);
    while (n != kSentinel && n < block)
        n = BlockNext(n);
    const std::uint32_t p = BlockPrev(n);
    if (n != kSentinel && block + size == n)
    {
        const std::uint32_t merged = size + BlockSize(n);
        // Blocks at 100 (20 bytes), 120 (32, being freed) and 152 (40) become one of 92 at 100;
        // only the upper one leaves the ring.
        if (p != kSentinel && p + BlockSize(p) == block)
        {
            SetWord(p, 0, BlockSize(p) + merged);
            Unlink(n);
            return;
        }
        const std::uint32_t next = BlockNext(n);
        SetWord(block, 0, merged);
        SetWord(block, 4, next);
        SetWord(block, 8, p);
        SetWord(p, 4, block);
        SetWord(next, 8, block);
        return;
    }
    SetWord(block, 0, size);
    SetWord(block, 4, n);
    SetWord(block, 8, p);
    SetWord(p, 4, block);
    SetWord(n, 8, block);
}

void MainHeapImplementation::Unlink(std::uint32_t block)
{
    const std::uint32_t next = BlockNext(block);
    const std::uint32_t prev = BlockPrev(block);
    SetWord(prev, 4, next);
    SetWord(next, 8, prev);
}

bool MainHeapImplementation::CheckFreeList() const
{
    if (!regionBase)
        return true;
    const std::uint32_t size = RegionSize();
    std::uint32_t b = BlockNext(kSentinel);
    // A sound list visits at most one block per 12 bytes; more steps mean a cycle.
    for (std::uint32_t steps = 0; b != kSentinel; ++steps)
    {
        // The offset is tested before BlockSize reads through it, so a damaged link is not
        // followed out of the region.
        if (steps > size / kMinBlock || b > size - kMinBlock || BlockSize(b) > size - b)
        {
            Diagnose("There is a block in the free list outside of Heap");
            return false;
        }
        const std::uint32_t next = BlockNext(b);
        const std::uint32_t prev = BlockPrev(b);
        // Both neighbours must lie inside before their own links are read in the next test.
        if (next > size - kMinBlock || prev > size - kMinBlock)
        {
            Diagnose("Next/Prev NULL point in freelist");
            return false;
        }
        if (BlockPrev(next) != b || BlockNext(prev) != b)
        {
            Diagnose("Next/Prev pointer mismatch in freelist");
            return false;
        }
        if (BlockSize(b) % 4 != 0)
        {
            Diagnose("Invalid block size in the free list");
            return false;
        }
        b = next;
    }
    return true;
}

void* MainHeapImplementation::Alloc(std::uint32_t size, std::uint32_t alignment, bool low, bool firstFit)
{
    // The limit of 256 keeps the padding, at most 252 for 4-byte aligned blocks, within the single
    // byte that stores it.
    if (!regionBase || alignment == 0 || (alignment & (alignment - 1)) != 0 || alignment > 256)
        return nullptr;
    // Room for the header and the worst padding: 100 bytes at alignment 16 need 112 + 4 = 116. In
    // 64 bits a huge size cannot wrap to a small one.
    const std::uint64_t total = ((std::uint64_t(size) + alignment - 1) & ~std::uint64_t(3)) + 4;
    if (total > RegionSize())
        return nullptr;
    if (checkEachAlloc && !CheckFreeList())
        return nullptr;
    // A block must be able to hold the three free-list words once it is freed, hence the minimum.
    std::uint32_t want = total < kMinBlock ? kMinBlock : static_cast<std::uint32_t>(total);
    want = (want + 3) & ~3u;

    // Best fit among the blocks on this side of the region, then first fit further on.
    const std::uint32_t start = low ? BlockNext(kSentinel) : BlockPrev(kSentinel);
    auto step = [&](std::uint32_t b) { return low ? BlockNext(b) : BlockPrev(b); };
    // A side is what its earlier allocations have reached: blocks starting below lowTop, or ending
    // above highBottom. Staying there first keeps the two sides apart.
    auto onSide = [&](std::uint32_t b) { return low ? b < lowTop : b + BlockSize(b) > highBottom; };
    std::uint32_t best = kSentinel;
    bool found = false;
    std::uint32_t cur = start;
    while (true)
    {
        const std::uint32_t s = BlockSize(cur);
        // The smallest sufficient block wins; an exact fit, or firstFit, ends the search at once.
        if (s >= want && (!found || s < BlockSize(best)))
        {
            best = cur;
            found = true;
            if (s == want || firstFit)
                break;
        }
        const std::uint32_t next = step(cur);
        if (next == start || !onSide(next))
            break;
        cur = next;
    }
    if (!found)
    {
        // Resumes at the last block looked at, as those before it were too small, and takes the
        // first that fits until the ring closes.
        std::uint32_t b = cur;
        do
        {
            if (BlockSize(b) >= want)
            {
                best = b;
                found = true;
                break;
            }
            b = step(b);
        } while (b != start);
    }
    if (!found)
    {
        Diagnose("Out of Memory!!");
        return nullptr;
    }

    const std::uint32_t blockSize = BlockSize(best);
    std::uint32_t taken = best;
    // For a want of 116, a block of 192 is handed out whole and one of 196 is split, leaving 80.
    // Taking it whole raises want, so the header and the counters cover the slack too.
    if (blockSize <= want + kSplitSlack)
    {
        Unlink(best);
        want = blockSize;
    }
    else if (low)
    {
        // The low side takes the front, and the remainder replaces the block in the ring with the
        // same neighbours.
        const std::uint32_t rest = best + want;
        const std::uint32_t next = BlockNext(best);
        const std::uint32_t prev = BlockPrev(best);
        SetWord(rest, 0, blockSize - want);
        SetWord(rest, 4, next);
        SetWord(rest, 8, prev);
        SetWord(prev, 4, rest);
        SetWord(next, 8, rest);
    }
    else
    {
        // The high side takes the tail, so the free block keeps its place and links and only its
        // size shrinks.
        SetWord(best, 0, blockSize - want);
        taken = best + blockSize - want;
    }

    // Free lowers bytesInUse but not this count, which is therefore the number of allocations ever
    // made.
    ++allocationCount;
    bytesInUse += want;
    if (bytesInUse > peakBytesInUse)
        peakBytesInUse = bytesInUse;
    // The two side limits only move outwards; freeing does not pull them back.
    if (low && taken + want > lowTop)
        lowTop = taken + want;
    if (!low && taken < highBottom)
        highBottom = taken;

    const std::uintptr_t blockAddress = reinterpret_cast<std::uintptr_t>(regionBase + taken);
    // The address itself is aligned, not the offset: a block at 4096 with alignment 16 gives
    // pointer 4112, header at 4108 and padding 12.
    const std::uintptr_t p = ((blockAddress + alignment + 3) / alignment) * alignment;
    const std::uint32_t headerAt =
        static_cast<std::uint32_t>(p - 4 - reinterpret_cast<std::uintptr_t>(regionBase));
    const std::uint32_t pad = headerAt - taken;
    // A padded block of 116 stores 233; Free gets 116 back by shifting and the padding mark from
    // the low bit.
    SetWord(headerAt, 0, want * 2 | (pad != 0 ? 1u : 0u));
    if (pad != 0)
        regionBase[headerAt - 1] = static_cast<std::uint8_t>(pad);
    return regionBase + headerAt + 4;
}

void MainHeapImplementation::Free(void* pointer)
{
    if (!pointer)
        return;
    auto* p = static_cast<std::uint8_t*>(pointer);
    // No block starts below the sentinel's end, so 16 is the lowest possible offset. A pointer
    // equal to regionEnd passes, since a zero-byte block can end there.
    if (!regionBase || p < regionBase + kMinBlock + 4 || p > regionEnd)
    {
        Diagnose("Trying to free memory block which is outside heap range");
        return;
    }
    if (reinterpret_cast<std::uintptr_t>(p) % 4 != 0)
    {
        Diagnose("Trying to free memory block which is not 4byte aligned");
        return;
    }
    const std::uint32_t headerAt = static_cast<std::uint32_t>(p - 4 - regionBase);
    const std::uint32_t header = Word(headerAt, 0);
    std::uint32_t block = headerAt;
    if (header & 1u)
    {
        const std::uint32_t pad = regionBase[headerAt - 1];
        // The padding must not lead back into the sentinel.
        if (pad > headerAt - kMinBlock)
        {
            Diagnose("Trying to free memory block which is outside heap range");
            return;
        }
        block -= pad;
    }
    const std::uint32_t size = header >> 1;
    if (size % 4 != 0 || size < kMinBlock || size > RegionSize() - block)
    {
        Diagnose("Invalid Block size on allocation or free(not multiple of 4 bytes)");
        return;
    }
    // The ring is in address order, so the walk can stop at the block's end; any free block
    // reaching past its start overlaps it.
    for (std::uint32_t b = BlockNext(kSentinel); b != kSentinel && b < block + size; b = BlockNext(b))
        if (b + BlockSize(b) > block)
        {
            Diagnose("Attemp to free something already in the freelist");
            return;
        }
    // Clamped so the counter cannot wrap below zero.
    bytesInUse -= size < bytesInUse ? size : bytesInUse;
    InsertFree(block, size);
}
