// ReferenceCounted: base of the library's shared objects. A new object holds one reference;
// the last Release calls OnLastRelease, which by default destroys the object and returns its
// memory to the AnimSys allocator (objects made with AnimSys_New).
#pragma once

#include <cstdint>

class ReferenceCounted
{
public:
    ReferenceCounted() = default;
    virtual ~ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

    void AddRef() { ++refCount; }
    // Drops one reference; the last one calls OnLastRelease.
    void Release();

    virtual void OnLastRelease() { DestroySelf(); }
    // Runs the destructor in place and frees the memory through the AnimSys allocator.
    virtual void DestroySelf();

    std::uint32_t refCount = 1;
};
