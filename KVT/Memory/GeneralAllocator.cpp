/*
 * Sends GeneralAlloc and GeneralFree through an installed pair of functions, which starts out as
 * posix_memalign and free.
 */
#include "Memory/GeneralAllocator.h"

#include <cstdlib>

namespace
{
constexpr std::size_t kGeneralAlignment = 128;

void* DefaultAlloc(std::size_t size)
{
    void* p = nullptr;
    // A zero size becomes one byte, so a null result means failure.
    if (posix_memalign(&p, kGeneralAlignment, size ? size : 1) != 0)
        return nullptr;
    return p;
}

void DefaultRelease(void* p)
{
    std::free(p);
}

GeneralAllocator g_allocator = {&DefaultAlloc, &DefaultRelease};
} // namespace

GeneralAllocator DefaultGeneralAllocator()
{
    return {&DefaultAlloc, &DefaultRelease};
}

GeneralAllocator SetGeneralAllocator(GeneralAllocator allocator)
{
    const GeneralAllocator previous = g_allocator;
    // A pair lacking either function installs the default pair, so passing an empty one restores
    // it.
    g_allocator = allocator.alloc && allocator.release ? allocator : DefaultGeneralAllocator();
    return previous;
}

void* GeneralAlloc(std::size_t size)
{
    return g_allocator.alloc(size);
}

void GeneralFree(void* p)
{
    if (p)
        g_allocator.release(p);
}
