// The engine heap over the caller's block.
#include "SoundEngine/SndHeap.h"

#include <cstring>

namespace
{

uint8_t* g_heapBase = nullptr;
// Allocations still to go before the armed failure (0: none armed).
uint32_t g_failCountdown = 0;
bool g_failFired = false;

SNDHEAPHEADER* header(void* base)
{
    return static_cast<SNDHEAPHEADER*>(base);
}

// Descriptor i (0 = lowest offset) sits i places below the table top.
SNDHEAPDESC* desc(uint8_t* base, uint32_t i)
{
    return reinterpret_cast<SNDHEAPDESC*>(base + header(base)->tableTop - 8 * i);
}

uint32_t countOf(const SNDHEAPHEADER* h)
{
    return static_cast<uint32_t>(-h->count);
}

} // namespace

void SNDHEAP_init(void* base, uint32_t size)
{
    g_heapBase = static_cast<uint8_t*>(base);
    if (!base || size < sizeof(SNDHEAPHEADER))
    {
        // Too small for even the header: a heap with no room, and nothing written.
        g_heapBase = nullptr;
        return;
    }
    SNDHEAPHEADER* h = header(base);
    const uintptr_t start = reinterpret_cast<uintptr_t>(base);
    const uintptr_t dataBase = (start + sizeof(SNDHEAPHEADER) + 15) & ~uintptr_t{15};
    h->dataBase = static_cast<uint32_t>(dataBase - start);
    h->size = size;
    h->tableTop = size >= 8 ? size - 8 : 0;
    h->limit = size > 47 ? size - 47 : 0;
    h->lowWater = size > 15 ? size - 15 : 0;
    h->count = 0;
}

void* SNDHEAP_allocin(void* base, uint32_t size)
{
    if (!base)
        return nullptr;
    uint8_t* b = static_cast<uint8_t*>(base);
    SNDHEAPHEADER* h = header(base);
    if (size == 0 || size > 0xFFFFFFF0u)
        return nullptr;
    const uint32_t need = (size + 15) & ~15u;
    if (h->limit < 8)
        return nullptr;
    // The new descriptor takes 8 bytes below the table, so the data must end below the new limit.
    const uint64_t limit = h->limit - 8;
    const uint32_t n = countOf(h);
    uint64_t at = 0;
    uint32_t place = n;
    bool found = false;
    for (uint32_t i = 0; i < n; ++i)
    {
        const SNDHEAPDESC* d = desc(b, i);
        const uint64_t gapEnd = d->offset < limit ? d->offset : limit;
        if (at + need <= gapEnd)
        {
            place = i;
            found = true;
            break;
        }
        at = uint64_t{d->offset} + d->size;
    }
    if (!found)
    {
        if (at + need > limit)
            return nullptr;
        place = n;
    }
    // Open a place in the descending table: descriptors from `place` up move one slot down.
    for (uint32_t i = n; i > place; --i)
        *desc(b, i) = *desc(b, i - 1);
    SNDHEAPDESC* d = desc(b, place);
    d->offset = static_cast<uint32_t>(at);
    d->size = need;
    h->count -= 1;
    h->limit -= 8;
    const uint64_t end = at + need;
    if (end <= h->limit)
    {
        const uint32_t room = static_cast<uint32_t>(h->limit - end);
        if (room < h->lowWater)
            h->lowWater = room;
    }
    return b + h->dataBase + at;
}

void SNDHEAP_freein(void* base, void* ptr)
{
    if (!base || !ptr)
        return;
    uint8_t* b = static_cast<uint8_t*>(base);
    SNDHEAPHEADER* h = header(base);
    uint8_t* p = static_cast<uint8_t*>(ptr);
    if (p < b + h->dataBase || p >= b + h->size)
        return;
    const uint64_t offset = static_cast<uint64_t>(p - (b + h->dataBase));
    const uint32_t n = countOf(h);
    // Looked up from the most recent end of the table.
    for (uint32_t i = n; i-- > 0;)
    {
        if (desc(b, i)->offset == offset)
        {
            for (uint32_t j = i; j + 1 < n; ++j)
                *desc(b, j) = *desc(b, j + 1);
            h->count += 1;
            h->limit += 8;
            return;
        }
    }
}

void* SNDHEAP_alloc(uint32_t size)
{
    if (g_failCountdown > 0 && --g_failCountdown == 0)
    {
        g_failFired = true;
        return nullptr;
    }
    return SNDHEAP_allocin(g_heapBase, size);
}

void SNDHEAP_failnth(uint32_t n)
{
    g_failCountdown = n;
    g_failFired = false;
}

bool SNDHEAP_failfired()
{
    return g_failFired;
}

void SNDHEAP_free(void* ptr)
{
    SNDHEAP_freein(g_heapBase, ptr);
}

void SNDHEAP_zero(void* ptr, uint32_t size)
{
    if (ptr)
        std::memset(ptr, 0, size);
}

void* SNDHEAP_calloc(uint32_t size)
{
    void* p = SNDHEAP_alloc(size);
    SNDHEAP_zero(p, size);
    return p;
}

int32_t SNDHEAP_peakpercent()
{
    if (!g_heapBase)
        return 0;
    const SNDHEAPHEADER* h = header(g_heapBase);
    if (h->size == 0)
        return 0;
    return static_cast<int32_t>((uint64_t{h->size} - h->lowWater) * 100 / h->size);
}

int32_t SNDHEAP_blockcount()
{
    return g_heapBase ? static_cast<int32_t>(countOf(header(g_heapBase))) : 0;
}
