// MallocMemory: an IMemory over the C library's allocator, for the tools and benchmarks, which run
// without the game's heap manager. The caller's file and line are not kept.
#pragma once

#include "Memory/IMemory.h"

#include <cstdlib>

class MallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override { return std::malloc(size); }
    void Free(void* p, const char*, int) override { std::free(p); }
};

// The same, counting every call (the benchmarks' check that a steady loop allocates nothing).
class CountingMallocMemory final : public IMemory
{
public:
    void* Alloc(std::uint32_t size, const char*, int) override
    {
        ++calls;
        return std::malloc(size ? size : 1);
    }
    void Free(void* p, const char*, int) override
    {
        ++calls;
        std::free(p);
    }
    std::uint64_t calls = 0;
};
