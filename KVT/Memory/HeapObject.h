// HeapObject: base of the game's classes that are created with new and deleted through
// their destructor. Their memory comes from the GLOBAL heap (file "Memory\\HeapManager",
// lines 262 and 280). Global operator new and delete are left alone.
//
// new is noexcept: when the GLOBAL heap is full (or not yet created) it yields null and no
// constructor runs. Deleting null does nothing.
#pragma once

#include <cstddef>

class HeapObject
{
public:
    static void* operator new(std::size_t size) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete[](void* p) noexcept;

protected:
    HeapObject() = default;
    ~HeapObject() = default;
};
