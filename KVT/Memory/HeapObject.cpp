/*
 * Serves the class-level new and delete, single and array forms alike, from the GLOBAL heap
 * through HeapManager's GlobalAlloc and GlobalFree.
 */
#include "Memory/HeapObject.h"

#include "Memory/HeapManager.h"

void* HeapObject::operator new(std::size_t size) noexcept
{
    return HeapManager::GlobalAlloc(size);
}

void* HeapObject::operator new[](std::size_t size) noexcept
{
    return HeapManager::GlobalAlloc(size);
}

void HeapObject::operator delete(void* p) noexcept
{
    HeapManager::GlobalFree(p);
}

void HeapObject::operator delete[](void* p) noexcept
{
    HeapManager::GlobalFree(p);
}
