// The process's general allocator, below every heap.
//
// Only the heap manager's start-up block and heaps opened on their own block come from here.
// The pair of functions is replaceable so tests can see request sizes and make requests
// fail. The default hands out blocks aligned to 128 bytes, so the carve of the heaps and the
// printed offsets are the same on every run.
#pragma once

#include <cstddef>

struct GeneralAllocator
{
    void* (*alloc)(std::size_t size); // null on failure
    void (*release)(void* p);         // null does nothing
};

// The default pair (128-byte aligned blocks).
GeneralAllocator DefaultGeneralAllocator();
// Installs a pair and returns the one it replaces.
GeneralAllocator SetGeneralAllocator(GeneralAllocator allocator);
// Allocates through the installed pair.
void* GeneralAlloc(std::size_t size);
// Releases through the installed pair.
void GeneralFree(void* p);
