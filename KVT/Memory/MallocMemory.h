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
