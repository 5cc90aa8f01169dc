/*
 * Serves allocations from MainHeapImplementation through a reference-counted object, and manages
 * one default instance built in a static buffer. The first AnimHeap_GetDefault constructs it and
 * registers its release as an exit function. Its last release destroys it in place and clears the
 * pointer.
 */
#include "GameUpdate/Animation/AnimSys/Code/AnimHeap.h"

#include "GameUpdate/Animation/AnimSys/Code/AnimSysMemory.h"
#include "GameUpdate/Animation/Common/Memory/MainHeapImplementation.h"

#include <cstdio>
#include <new>

namespace
{

alignas(AnimHeap) unsigned char g_defaultStorage[sizeof(AnimHeap)];
AnimHeap* g_default = nullptr;

} // namespace

AnimHeap::AnimHeap(const char* heapName, std::uint32_t alignment) : defaultAlignment(alignment)
{
    std::snprintf(name, sizeof name, "%s", heapName);
}

void AnimHeap::OnLastRelease()
{
    // Compared before the object is destroyed. Clearing g_default afterwards makes the next
    // AnimHeap_GetDefault build a new heap instead of returning a dead one.
    const bool isDefault = this == g_default;
    DestroySelf();
    if (isDefault)
        g_default = nullptr;
}

void AnimHeap::DestroySelf()
{
    this->~AnimHeap();
}

void* AnimHeap::Alloc(std::uint32_t size, std::uint32_t alignment, std::uint32_t reserved, std::uint32_t,
                      std::uint32_t, std::uint32_t, bool firstFit)
{
    if (reserved != 0)
    {
        AnimSys_Print("AnimHeap::Alloc: reserved must be 0 (got %u); allocation refused\n", reserved);
        return nullptr;
    }
    return MainHeapImplementation::Get().Alloc(size, alignment ? alignment : defaultAlignment,
                                               allocateLow != 0, firstFit);
}

void AnimHeap::Free(void* p)
{
    MainHeapImplementation::Get().Free(p);
}

AnimHeap* AnimHeap_GetDefault()
{
    if (!g_default)
    {
        g_default = new (g_defaultStorage) AnimHeap("AnimHeap", 4);
        AnimSys_RegisterExitFunction(AnimHeap_ReleaseDefault);
    }
    return g_default;
}

AnimHeap* AnimHeap_PeekDefault()
{
    return g_default;
}

void AnimHeap_ReleaseDefault()
{
    AnimHeap_GetDefault()->Release();
}

const char* AnimMemTag_Use(const char* tag)
{
    // Called for its side effect, so that the heap exists from the first tag on.
    AnimHeap_GetDefault();
    return tag;
}
