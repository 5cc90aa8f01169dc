// AnimHeap: the library's reference-counted allocator object, and the memory-tag records.
//
// Every AnimHeap allocates from the one MainHeapImplementation. Only the default heap exists in
// this game; it is built on first use (through a memory tag) and registers its release in the
// AnimSys exit table. Memory tags name the member an array belongs to; the growth routines do
// not read them, all array storage comes from the AnimSys allocator.
#pragma once

#include "GameUpdate/Animation/Common/ReferenceCounted.h"

#include <cstdint>

class AnimHeap : public ReferenceCounted
{
public:
    AnimHeap(const char* heapName, std::uint32_t alignment);

    void OnLastRelease() override;
    // The default heap lives in static storage: destroyed in place, never freed.
    void DestroySelf() override;
    // reserved must be 0: a non-zero value prints a message and gives null. The three words
    // after it are not used. alignment 0 takes the heap's default.
    void* Alloc(std::uint32_t size, std::uint32_t alignment, std::uint32_t reserved, std::uint32_t,
                std::uint32_t, std::uint32_t, bool firstFit);
    void Free(void* p);

    char name[32] = {};
    std::uint32_t defaultAlignment = 4;
    std::uint8_t allocateLow = 0;
};

// The default heap, built on first use ("AnimHeap", alignment 4), whose release is registered
// in the exit table.
AnimHeap* AnimHeap_GetDefault();
// The default heap slot, null while there is none.
AnimHeap* AnimHeap_PeekDefault();
// Exit function: drops the default heap's reference.
void AnimHeap_ReleaseDefault();

// A memory-tag record: the heap and the member's name.
struct AnimMemTag
{
    AnimHeap* heap;
    const char* tag;
    std::uint16_t reserved0;
    std::uint16_t reserved1;
};

// The record of a tag: makes sure the default heap exists and returns the tag's name, which is
// what the growth routines take.
const char* AnimMemTag_Use(const char* tag);
