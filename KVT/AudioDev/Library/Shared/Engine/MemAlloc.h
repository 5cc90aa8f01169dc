// The audio library's memory: one block the game hands over, carved by the two-ended heap.
//
// Every library object, map, bank and the engine's own block comes from AudioAlloc and goes back
// through AudioFree. Each allocation carries a 48-byte header (requested size, a 32-byte tag) in
// front of the memory it returns, so the memory log and the leak report can name it. AudioAlloc and
// AudioFree insist that the caller holds the library lock; the locked wrappers take it when free.
// Live allocations are kept in a registry of 1024 slots for the leak report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

class Heap;

constexpr uint32_t kAudioAllocHeader = 48;
constexpr uint32_t kAudioTagLength = 32;
constexpr int kAudioRegistrySlots = 1024;

using TbAllocFn = void* (*)(uint32_t size, const char* tag, int fromTop);
using TbFreeFn = void (*)(void* p);
using TbOutOfMemoryFn = void (*)(const char* tag, uint32_t size);

// The replaceable allocator record: all three hooks together.
struct TbAllocator
{
    TbAllocFn alloc;
    TbFreeFn free;
    TbOutOfMemoryFn outOfMemory;
};

// Sets the library memory up on [base, base + size) (null: a block of that size from the program's
// allocator, owned by the heap). A block the heap refuses is an assertion and false. Seeds the
// library's random state.
bool AudioMemorySetup(void* base, uint32_t size);
// Lets the heap go of an owned block and returns the registry and counters to their start state.
void AudioMemoryShutdown();

void* AudioAlloc(uint32_t size, const char* tag, int fromTop);
void AudioFree(void* p);
// The same, taking the library lock when the caller does not hold it.
void* AudioAllocLocked(uint32_t size, const char* tag, int fromTop);
void AudioFreeLocked(void* p);

void SetAudioAllocator(const TbAllocator& allocator);
const TbAllocator& GetAudioAllocator();
// Makes the next failure skip the out-of-memory hook.
void AudioSuppressOutOfMemory();

// count x element + 16 bytes through alloc, the count in the first word; the address 16 bytes in.
void* AudioAllocArray(uint32_t count, uint32_t element, const char* tag, int fromTop, TbAllocFn alloc);
void AudioFreeArray(void* p, TbFreeFn free);

// Counters of the library memory.
struct AudioMemoryCounters
{
    uint32_t allocs = 0;
    uint32_t frees = 0;
    uint32_t maxInUse = 0; // bytes
    uint32_t arrays = 0;
};
AudioMemoryCounters GetAudioMemoryCounters();
const Heap& AudioHeap();
// Offset of p from the library block's base.
uint32_t AudioOffsetOf(const void* p);
// Live allocations in the registry.
int AudioLiveCount();

// Writes the memory log to standard output.
void AudioMemoryLog();
// Writes the leak report on channel 2; returns allocations minus frees.
int AudioLeakReport();

// Objects in library memory: constructed in place, destroyed under the library lock.
template <typename T, typename... Args> T* AudioNew(const char* tag, int fromTop, Args&&... args)
{
    void* p = AudioAlloc(sizeof(T), tag, fromTop);
    return p ? new (p) T(std::forward<Args>(args)...) : nullptr;
}
void AudioDestroyLocked(void (*destroy)(void*), void* object);
template <typename T> void AudioDelete(T* object)
{
    if (object)
        AudioDestroyLocked([](void* o) { static_cast<T*>(o)->~T(); }, object);
}

// The library's shared objects start with one reference; the last Release destroys them in place
// and frees their memory.
class TbRefCounted
{
public:
    TbRefCounted() = default;
    TbRefCounted(const TbRefCounted&) = delete;
    TbRefCounted& operator=(const TbRefCounted&) = delete;
    virtual int AddRef() { return ++refs_; }
    virtual int Release();
    int RefCount() const { return refs_; }

protected:
    virtual ~TbRefCounted() = default;

private:
    int refs_ = 1;
};

// The library-wide random state: x = x * 1664525 + 1013904223, the result rotated right by 13 bits.
// Atomic, since a library stream draws on the engine's thread.
uint32_t TbRandom_Next();
uint16_t TbRandom_Next16();
void TbRandom_Seed(uint32_t seed);
