/*
 * Carves one region into blocks kept on two linked lists, one for allocated and one for free
 * blocks, and serves requests from either end. Alloc picks a free block through the index, or by
 * walking the list when there is no index, splits it if enough is left over, and moves it to the
 * allocated list. Free does the reverse and merges the block with free neighbours. The free list
 * and the index must change together: a position in the index stands for the same block as the
 * list node in that place. There is no locking here, so callers must not enter one heap from two
 * threads at once.
 */
#include "AudioDev/Library/Shared/HEAP/Heap.h"

#include <algorithm>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

constexpr uint32_t kFirstCapacity = 256;
constexpr uint32_t kNoFit = UINT32_MAX; // block sizes are multiples of 16, so never a size

// The smallest of sizes[0, n) that is at least need, or kNoFit.
uint32_t SmallestFit(const uint32_t* sizes, uint32_t n, uint32_t need)
{
    uint32_t best = kNoFit;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Unsigned compares as signed ones on values with the top bit flipped.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    // Comparing against need - 1 turns "at least" into the "greater than" that SSE2 offers.
    // Alloc's need is at least one header, so the subtraction does not wrap.
    const __m128i below = _mm_set1_epi32(static_cast<int32_t>((need - 1) ^ 0x80000000u));
    __m128i lanes = _mm_set1_epi32(INT32_MAX); // kNoFit, flipped
    for (; i + 4 <= n; i += 4)
    {
        const __m128i size =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sizes + i)), flip);
        // Each lane keeps its own minimum. With need 48 and sizes 32, 64, 48, 96, the first lane
        // stays at kNoFit, the others take 64, 48 and 96, and the final minimum is 48.
        const __m128i take = _mm_and_si128(_mm_cmpgt_epi32(size, below), _mm_cmplt_epi32(size, lanes));
        lanes = _mm_or_si128(_mm_and_si128(take, size), _mm_andnot_si128(take, lanes));
    }
    alignas(16) uint32_t lane[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), _mm_xor_si128(lanes, flip));
    best = std::min(std::min(lane[0], lane[1]), std::min(lane[2], lane[3]));
#endif
    // Handles the last one to three sizes after the vector loop, or the whole range on builds
    // without SSE2.
    for (; i < n; ++i)
        if (sizes[i] >= need && sizes[i] < best)
            best = sizes[i];
    return best;
}

} // namespace

Heap::~Heap()
{
    Reset();
}

bool Heap::Init(void* base, uint32_t size)
{
    Reset();
    if (size < kMinimumSize)
        return false;
    if (base == nullptr)
    {
        owned_ = static_cast<uint8_t*>(::operator new (size, std::align_val_t{kAlign}, std::nothrow));
        if (owned_ == nullptr)
            return false;
        base = owned_;
    }
    base_ = static_cast<uint8_t*>(base);
    const uintptr_t address = reinterpret_cast<uintptr_t>(base_);
    const uintptr_t aligned = (address + kAlign - 1) & ~uintptr_t{kAlign - 1};
    start_ = reinterpret_cast<uint8_t*>(aligned);
    // The usable length keeps the aligned region inside the block whatever the base's alignment.
    const uint32_t usable = (size - 1 - (kAlign - 1)) & ~(kAlign - 1);

    // For an aligned base and a size of 1024, usable is 1008: the sentinels sit at 0, 16, 32 and
    // 992, and the free block at 48 spans 944 bytes up to the last one.
    allocHead_ = 0;
    allocEnd_ = kHeader;
    freeHead_ = 2 * kHeader;
    const uint32_t middle = 3 * kHeader;
    freeEnd_ = usable - kHeader;
    auto put = [this](uint32_t at, uint32_t blockSize, uint32_t next, uint32_t prev)
    {
        Block* b = At(at);
        b->tag = kTag;
        b->size = blockSize;
        b->next = next;
        b->prev = prev;
    };
    put(allocHead_, kHeader, allocEnd_, kNone);
    put(allocEnd_, kHeader, kNone, allocHead_);
    put(freeHead_, kHeader, middle, kNone);
    put(middle, usable - 4 * kHeader, freeEnd_, freeHead_);
    put(freeEnd_, kHeader, kNone, middle);
    // The marks start at the two free sentinels, so the first searches cover the whole region.
    // Alloc moves them towards each other and Free leaves them where they are.
    bottomMark_ = freeHead_;
    topMark_ = freeEnd_;
    stats_ = Stats{};
    // The total leaves out the middle block's own header: 944 - 16 = 928 in the example above,
    // which is also the largest request Alloc accepts.
    stats_.bytesTotal = usable - 4 * kHeader - kHeader;
    stats_.bytesFree = stats_.bytesTotal;
    RebuildIndex();
    return true;
}

void Heap::Reset()
{
    // Memory from the aligned operator new must go back through the delete that takes the same
    // alignment. A region passed in by the caller has owned_ null and is left alone.
    if (owned_)
        ::operator delete (owned_, std::align_val_t{kAlign});
    owned_ = nullptr;
    base_ = nullptr;
    start_ = nullptr;
    stats_ = Stats{};
    DropIndex();
}

bool Heap::Reserve(uint32_t count)
{
    if (count <= capacity_)
        return true;
    // Capacity doubles from 256, so a count of 300 gives 512. Both new arrays must exist before
    // the old ones go, which leaves the index intact when memory runs out.
    uint32_t capacity = capacity_ ? capacity_ : kFirstCapacity;
    while (capacity < count)
    {
        if (capacity > UINT32_MAX / 2)
            return false;
        capacity *= 2;
    }
    auto* offsets = new (std::nothrow) uint32_t[capacity];
    auto* sizes = new (std::nothrow) uint32_t[capacity];
    if (offsets == nullptr || sizes == nullptr)
    {
        delete[] offsets;
        delete[] sizes;
        return false;
    }
    if (count_)
    {
        std::memcpy(offsets, offsets_, count_ * sizeof *offsets);
        std::memcpy(sizes, sizes_, count_ * sizeof *sizes);
    }
    delete[] offsets_;
    delete[] sizes_;
    offsets_ = offsets;
    sizes_ = sizes;
    capacity_ = capacity;
    return true;
}

void Heap::DropIndex()
{
    delete[] offsets_;
    delete[] sizes_;
    offsets_ = nullptr;
    sizes_ = nullptr;
    count_ = 0;
    capacity_ = 0;
    indexed_ = false;
}

void Heap::RebuildIndex()
{
    count_ = 0;
    indexed_ = false;
    if (!wantIndex_ || start_ == nullptr)
        return;
    // The blocks are counted first so that the arrays grow once. If that fails, indexed_ is still
    // false and searches walk the lists until Init or SetIndexed builds the index again.
    uint32_t n = 0;
    for (uint32_t at = At(freeHead_)->next; at != freeEnd_; at = At(at)->next)
        ++n;
    if (!Reserve(n))
        return;
    for (uint32_t at = At(freeHead_)->next; at != freeEnd_; at = At(at)->next)
    {
        offsets_[count_] = at;
        sizes_[count_] = At(at)->size;
        ++count_;
    }
    indexed_ = true;
}

void Heap::SetIndexed(bool indexed)
{
    wantIndex_ = indexed;
    RebuildIndex();
}

void Heap::Insert(uint32_t position, uint32_t offset, uint32_t size)
{
    if (!Reserve(count_ + 1))
    {
        // No room to grow: the lists stay right, and searches walk them from now on.
        indexed_ = false;
        return;
    }
    const uint32_t tail = count_ - position;
    std::memmove(offsets_ + position + 1, offsets_ + position, tail * sizeof *offsets_);
    std::memmove(sizes_ + position + 1, sizes_ + position, tail * sizeof *sizes_);
    offsets_[position] = offset;
    sizes_[position] = size;
    ++count_;
}

void Heap::Erase(uint32_t position)
{
    const uint32_t tail = count_ - position - 1;
    std::memmove(offsets_ + position, offsets_ + position + 1, tail * sizeof *offsets_);
    std::memmove(sizes_ + position, sizes_ + position + 1, tail * sizeof *sizes_);
    --count_;
}

uint32_t Heap::FirstAtOrAbove(uint32_t offset) const
{
    // A halving search whose steps are selects, not branches the processor must guess.
    if (count_ == 0)
        return 0;
    // base moves up only past entries below offset, so the answer is base itself or the entry
    // after it. For offsets 48, 112, 240, 400 and a search for 200, base ends on 112 and the
    // result is 2, the position of 240.
    const uint32_t* base = offsets_;
    for (uint32_t length = count_; length > 1;)
    {
        const uint32_t half = length / 2;
        base = base[half] < offset ? base + half : base;
        length -= half;
    }
    return static_cast<uint32_t>(base - offsets_) + (*base < offset ? 1 : 0);
}

void Heap::Unlink(Block* b)
{
    // Callers unlink real blocks, not the head sentinels, so there is a previous block to update.
    At(b->prev)->next = b->next;
    if (b->next != kNone)
        At(b->next)->prev = b->prev;
}

void Heap::LinkAfter(Block* where, Block* b)
{
    b->next = where->next;
    b->prev = OffsetOf(where);
    if (where->next != kNone)
        At(where->next)->prev = OffsetOf(b);
    where->next = OffsetOf(b);
}

void* Heap::Alloc(uint32_t size, bool fromTop)
{
    if (start_ == nullptr || size > stats_.bytesTotal)
        return nullptr;
    // Adds the header and rounds up to 16: a request of 20 gives (16 + 15 + 20) & ~15 = 48. The
    // check against bytesTotal above keeps this sum from overflowing.
    const uint32_t need = (kHeader + (kAlign - 1) + size) & ~(kAlign - 1);

    uint32_t position = count_;
    Block* best = nullptr;
    if (indexed_)
    {
        position = fromTop ? SearchTop(need) : SearchBottom(need);
        if (position != count_)
            best = At(offsets_[position]);
    }
    else
        best = fromTop ? WalkTop(need) : WalkBottom(need);
    if (best == nullptr)
        return nullptr;

    Block* taken = best;
    // A remainder of 16 bytes would be a header with no room behind it, so the caller gets the
    // whole block instead. With need 48, a block of 64 is handed out entire, while one of 80 is
    // split and leaves 32 free.
    if (best->size - need > kHeader)
    {
        if (fromTop)
        {
            // The upper `need` bytes; the lower part stays on the free list.
            best->size -= need;
            taken = At(OffsetOf(best) + best->size);
            taken->size = need;
            if (indexed_)
                sizes_[position] = best->size;
        }
        else
        {
            Block* rest = At(OffsetOf(best) + need);
            rest->tag = kTag;
            rest->size = best->size - need;
            // The remainder goes in right behind the block it came from before that block leaves,
            // which keeps the free list in address order and lets the index entry be overwritten
            // in place.
            LinkAfter(best, rest);
            Unlink(best);
            best->size = need;
            if (indexed_)
            {
                offsets_[position] = OffsetOf(rest);
                sizes_[position] = rest->size;
            }
        }
    }
    else
    {
        Unlink(best);
        if (indexed_)
            Erase(position);
    }
    taken->tag = kTag;
    // New blocks go to the front, so the allocated list is in order of allocation, not of address.
    LinkAfter(At(allocHead_), taken);

    // The block's final size is what counts here, header and padding included, while
    // bytesRequested adds up the callers' sizes and does not fall on Free.
    stats_.bytesFree -= taken->size;
    stats_.bytesRequested += size;
    ++stats_.allocations;
    if (InUse() > stats_.peak)
        stats_.peak = InUse();
    const uint32_t at = OffsetOf(taken);
    // A bottom block raises its mark only while it lies between the two marks. One that had to be
    // placed beyond the top mark moves neither, so the marks cannot cross.
    if (!fromTop && at > bottomMark_ && at < topMark_)
        bottomMark_ = at;
    if (fromTop && at > bottomMark_ && at < topMark_)
        topMark_ = at;
    return reinterpret_cast<uint8_t*>(taken) + kHeader;
}

Heap::Block* Heap::WalkBottom(uint32_t need) const
{
    Block* best = nullptr;
    for (uint32_t at = At(freeHead_)->next; at != freeEnd_; at = At(at)->next)
    {
        // With the top mark at 400, need 48 and free blocks of 96 at 48, 64 at 240 and 48 at 480,
        // the walk returns the one at 240: it holds a candidate when it reaches 480 and stops
        // before the exact fit.
        if (best && at >= topMark_)
            break;
        Block* b = At(at);
        if (b->size >= need && (!best || b->size < best->size))
            best = b;
    }
    return best;
}

Heap::Block* Heap::WalkTop(uint32_t need) const
{
    Block* best = nullptr;
    for (uint32_t at = At(freeEnd_)->prev; at != freeHead_; at = At(at)->prev)
    {
        if (best && at <= bottomMark_)
            break;
        Block* b = At(at);
        // The strict comparison keeps the first of equal sizes met, which is the highest one when
        // walking down.
        if (b->size >= need && (!best || b->size < best->size))
            best = b;
    }
    return best;
}

// The walk's choice through the index: best fit among the blocks below the top watermark (the
// lowest of equal sizes); with none, the first block at or above it that fits.
uint32_t Heap::SearchBottom(uint32_t need) const
{
    const uint32_t below = FirstAtOrAbove(topMark_);
    const uint32_t best = SmallestFit(sizes_, below, need);
    if (best != kNoFit)
        return static_cast<uint32_t>(std::find(sizes_, sizes_ + below, best) - sizes_);
    for (uint32_t i = below; i < count_; ++i)
        if (sizes_[i] >= need)
            return i;
    return count_;
}

// The same from the top: best fit among the blocks above the bottom watermark (the highest of equal
// sizes); with none, the highest block at or below it that fits.
uint32_t Heap::SearchTop(uint32_t need) const
{
    // A block exactly at the mark belongs to the fallback range, matching the walk, which stops at
    // or below bottomMark_.
    const uint32_t above =
        static_cast<uint32_t>(std::upper_bound(offsets_, offsets_ + count_, bottomMark_) - offsets_);
    const uint32_t best = SmallestFit(sizes_ + above, count_ - above, need);
    if (best != kNoFit)
    {
        // The loop needs no lower bound because best was found in this range, and going downwards
        // meets the highest of equal sizes first.
        uint32_t i = count_;
        while (sizes_[--i] != best)
        {
        }
        return i;
    }
    for (uint32_t i = above; i-- > 0;)
        if (sizes_[i] >= need)
            return i;
    return count_;
}

bool Heap::IsLive(const void* p) const
{
    if (start_ == nullptr || p == nullptr)
        return false;
    // Only addresses are compared and nothing is read through p. The cost grows with the number of
    // live blocks.
    for (uint32_t at = At(allocHead_)->next; at != allocEnd_ && at != kNone; at = At(at)->next)
        if (start_ + at + kHeader == p)
            return true;
    return false;
}

bool Heap::Free(void* p)
{
    if (start_ == nullptr || p == nullptr)
        return false;
    if (At(allocHead_)->tag != kTag)
        return false;
    const uintptr_t address = reinterpret_cast<uintptr_t>(p);
    // The lowest user area lies behind four headers: three sentinels and the first block's own, so
    // at offset 64.
    const uintptr_t first = reinterpret_cast<uintptr_t>(start_) + 4 * kHeader;
    const uintptr_t last = reinterpret_cast<uintptr_t>(start_) + freeEnd_;
    // Range and alignment are checked before the tag, because reading the tag touches the 16 bytes
    // in front of p.
    if (address < first || address >= last || (address - reinterpret_cast<uintptr_t>(start_)) % kAlign)
        return false;
    Block* b = At(static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(start_)) - kHeader);
    if (b->tag != kTag)
        return false;
    // A block has one pair of links for both lists, so it must leave the allocated list before it
    // can join the free one.
    Unlink(b);
    const uint32_t at = OffsetOf(b);

    // The free block just below, in address order (the list head when there is none).
    uint32_t position = 0; // the freed block's place in the index once it is free
    Block* below = At(freeHead_);
    if (indexed_)
    {
        position = FirstAtOrAbove(at);
        if (position > 0)
            below = At(offsets_[position - 1]);
    }
    else
    {
        while (below->next != freeEnd_ && below->next < at)
            below = At(below->next);
    }
    stats_.bytesFree += b->size;
    ++stats_.frees;
    // The head sentinel ends exactly where the first block begins, so without the first test that
    // block would be merged into the sentinel. Otherwise a free block of 64 at 48 and a freed one
    // of 48 at 112 become one of 112 at 48.
    if (OffsetOf(below) != freeHead_ && OffsetOf(below) + below->size == at)
    {
        below->size += b->size;
        b = below;
        // position steps back to the merged block, so that the merge with the block above updates
        // the right entry.
        if (indexed_)
            sizes_[--position] = b->size;
    }
    else
    {
        LinkAfter(below, b);
        if (indexed_)
            Insert(position, at, b->size);
    }
    // The end sentinel touches the topmost block in the same way and must not be absorbed.
    if (b->next != freeEnd_ && OffsetOf(b) + b->size == b->next)
    {
        Block* above = At(b->next);
        b->size += above->size;
        Unlink(above);
        // Tested afresh because Insert may have just switched the index off.
        if (indexed_)
        {
            sizes_[position] = b->size;
            Erase(position + 1);
        }
    }
    return true;
}

void Heap::VisitAllocated(BlockVisit fn, void* context) const
{
    if (start_ == nullptr)
        return;
    for (uint32_t at = At(allocHead_)->next; at != allocEnd_ && at != kNone; at = At(at)->next)
    {
        // The free-list head sits at 32 and the lowest block at 48, so the smallest distance is
        // 16.
        const int64_t distance = int64_t{at} - int64_t{freeHead_};
        fn(context, distance, At(at)->size, start_ + at + kHeader);
    }
}

void Heap::VisitFree(FreeVisit fn, void* context) const
{
    if (start_ == nullptr)
        return;
    for (uint32_t at = At(freeHead_)->next; at != freeEnd_; at = At(at)->next)
        fn(context, static_cast<uint32_t>(start_ + at - base_), At(at)->size);
}
