#include "AudioDev/Library/Shared/HEAP/Heap.h"

#include <new>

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
    bottomMark_ = freeHead_;
    topMark_ = freeEnd_;
    stats_ = Stats{};
    stats_.bytesTotal = usable - 4 * kHeader - kHeader;
    stats_.bytesFree = stats_.bytesTotal;
    return true;
}

void Heap::Reset()
{
    if (owned_)
        ::operator delete (owned_, std::align_val_t{kAlign});
    owned_ = nullptr;
    base_ = nullptr;
    start_ = nullptr;
    stats_ = Stats{};
}

void Heap::Unlink(Block* b)
{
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
    const uint32_t need = (kHeader + (kAlign - 1) + size) & ~(kAlign - 1);

    Block* best = nullptr;
    if (!fromTop)
    {
        for (uint32_t at = At(freeHead_)->next; at != freeEnd_; at = At(at)->next)
        {
            if (best && at >= topMark_)
                break;
            Block* b = At(at);
            if (b->size >= need && (!best || b->size < best->size))
                best = b;
        }
    }
    else
    {
        for (uint32_t at = At(freeEnd_)->prev; at != freeHead_; at = At(at)->prev)
        {
            if (best && at <= bottomMark_)
                break;
            Block* b = At(at);
            if (b->size >= need && (!best || b->size < best->size))
                best = b;
        }
    }
    if (best == nullptr)
        return nullptr;

    Block* taken = best;
    if (best->size - need > kHeader)
    {
        if (fromTop)
        {
            // The upper `need` bytes; the lower part stays on the free list.
            best->size -= need;
            taken = At(OffsetOf(best) + best->size);
            taken->size = need;
        }
        else
        {
            Block* rest = At(OffsetOf(best) + need);
            rest->tag = kTag;
            rest->size = best->size - need;
            LinkAfter(best, rest);
            Unlink(best);
            best->size = need;
        }
    }
    else
        Unlink(best);
    taken->tag = kTag;
    LinkAfter(At(allocHead_), taken);

    stats_.bytesFree -= taken->size;
    stats_.bytesRequested += size;
    ++stats_.allocations;
    if (InUse() > stats_.peak)
        stats_.peak = InUse();
    const uint32_t at = OffsetOf(taken);
    if (!fromTop && at > bottomMark_ && at < topMark_)
        bottomMark_ = at;
    if (fromTop && at > bottomMark_ && at < topMark_)
        topMark_ = at;
    return reinterpret_cast<uint8_t*>(taken) + kHeader;
}

bool Heap::IsLive(const void* p) const
{
    if (start_ == nullptr || p == nullptr)
        return false;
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
    const uintptr_t first = reinterpret_cast<uintptr_t>(start_) + 4 * kHeader;
    const uintptr_t last = reinterpret_cast<uintptr_t>(start_) + freeEnd_;
    if (address < first || address >= last || (address - reinterpret_cast<uintptr_t>(start_)) % kAlign)
        return false;
    Block* b = At(static_cast<uint32_t>(address - reinterpret_cast<uintptr_t>(start_)) - kHeader);
    if (b->tag != kTag)
        return false;
    Unlink(b);
    const uint32_t at = OffsetOf(b);

    // The free block just below, in address order.
    Block* below = At(freeHead_);
    while (below->next != freeEnd_ && below->next < at)
        below = At(below->next);
    stats_.bytesFree += b->size;
    ++stats_.frees;
    if (OffsetOf(below) != freeHead_ && OffsetOf(below) + below->size == at)
    {
        below->size += b->size;
        b = below;
    }
    else
        LinkAfter(below, b);
    if (b->next != freeEnd_ && OffsetOf(b) + b->size == b->next)
    {
        Block* above = At(b->next);
        b->size += above->size;
        Unlink(above);
    }
    return true;
}

void Heap::VisitAllocated(BlockVisit fn, void* context) const
{
    if (start_ == nullptr)
        return;
    for (uint32_t at = At(allocHead_)->next; at != allocEnd_ && at != kNone; at = At(at)->next)
    {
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
