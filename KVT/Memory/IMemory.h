// IMemory: the allocator interface every component is handed.
//
// Every allocation and release names the caller's source path (without extension and
// product folder, for example "Memory\\HeapManager") and line; both serve diagnostics only
// and may be null and 0. A failed allocation returns null: callers test for it.
#pragma once

#include <cstdint>

class IMemory
{
public:
    // size usable bytes, or null when the heap cannot hold them.
    virtual void* Alloc(std::uint32_t size, const char* file, int line) = 0;
    // Returns a block obtained from Alloc of the same allocator; null does nothing.
    virtual void Free(void* p, const char* file, int line) = 0;

protected:
    ~IMemory() = default;
};

// Allocation and release without a caller of their own: they name this header.
inline void* IMemoryAlloc(IMemory* memory, std::uint32_t size)
{
    return memory ? memory->Alloc(size, "Memory\\IMemory", 23) : nullptr;
}

inline void IMemoryFree(IMemory* memory, void* p)
{
    if (memory)
        memory->Free(p, "Memory\\IMemory", 24);
}
