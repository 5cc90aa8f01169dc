/*
 * Hands out the audio library's memory from one heap and keeps the books on it. The locked
 * wrappers take the library lock and go through the replaceable allocator record, whose default
 * hooks are AudioAlloc and AudioFree. Those two share the single Memory object: each passes the
 * guard, works on the heap, and updates the registry, counters and debug print. AudioMemorySetup
 * must succeed before the heap can serve requests, and the leak report has to run before
 * AudioMemoryShutdown, which clears the registry and counters it reads. Reference-counted objects
 * and the library's random generator also live here.
 */
#include "AudioDev/Library/Shared/Engine/MemAlloc.h"

#include "AudioDev/Library/Shared/Engine/TbDebug.h"
#include "AudioDev/Library/Shared/Engine/TbLock.h"
#include "AudioDev/Library/Shared/HEAP/Heap.h"
#include "Common/Random.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cstdio>
#include <cstring>

namespace
{

constexpr char kTbSourceFile[] = "Engine\\Dev\\MemAlloc\\MemAlloc";

void NoOutOfMemory(const char*, uint32_t) {}

// The registry's index: an open-addressed table from block address to registry slot (-1 empty,
// -2 a slot freed since the last rebuild), and a stack of free slots, so neither registering nor
// unregistering walks the 1024 slots.
constexpr int kIndexSize = 2048;
constexpr int16_t kEmpty = -1;
// A freed entry cannot simply become empty: a probe for another block that had stepped past it
// would stop there and miss that block.
constexpr int16_t kFreed = -2;

struct Memory;
void ResetRegistry(Memory& m);

struct Memory
{
    // index and freeSlots have no initializers and get their first values here. The object is
    // passed along because calling M() now would re-enter the initialization of its own static.
    Memory() { ResetRegistry(*this); }
    Heap heap;
    void* registry[kAudioRegistrySlots] = {};
    int16_t index[kIndexSize];
    int16_t freeSlots[kAudioRegistrySlots];
    int freeCount = 0;
    int freed = 0;
    AudioMemoryCounters counters;
    bool suppress = false;
    bool inside = false; // re-entry flag of AudioAlloc / AudioFree
    uint32_t size = 0;
};

Memory& M()
{
    static Memory m;
    return m;
}

TbAllocator g_allocator{AudioAlloc, AudioFree, NoOutOfMemory};
std::atomic<uint32_t> g_random{0};

bool Guard()
{
    Memory& m = M();
    TB_CHECK(TbLock::Held(), "Unguarded entry into re-entrant function.");
    // A missing lock raises the assertion but lets the call go on; only nested entry is refused.
    // Every exit of AudioAlloc and AudioFree after a successful guard must clear inside, or all
    // later calls are turned away.
    if (!TB_CHECK(!m.inside, "Unguarded entry into re-entrant function."))
        return false;
    m.inside = true;
    return true;
}

uint32_t IndexOf(const void* block)
{
    const auto a = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) >> 4);
    // The shift keeps the top 11 bits, a value from 0 to 2047, so the 11 has to change together
    // with kIndexSize.
    return (a * 0x9E3779B1u) >> (32 - 11);
}

void Insert(Memory& m, int16_t slot)
{
    uint32_t i = IndexOf(m.registry[slot]);
    // Stops at an empty or a freed entry, whichever comes first. With at most 1024 live slots in
    // 2048 entries there is always one to find.
    while (m.index[i] >= 0)
        i = (i + 1) & (kIndexSize - 1);
    if (m.index[i] == kFreed)
        --m.freed;
    m.index[i] = slot;
}

void RebuildIndex(Memory& m)
{
    std::fill(std::begin(m.index), std::end(m.index), kEmpty);
    m.freed = 0;
    for (int16_t s = 0; s < kAudioRegistrySlots; ++s)
        if (m.registry[s])
            Insert(m, s);
}

void ResetRegistry(Memory& m)
{
    std::fill(std::begin(m.registry), std::end(m.registry), nullptr);
    // Popped from the end: slot 0 is handed out first.
    m.freeCount = kAudioRegistrySlots;
    // With 1024 slots the array holds 1023 down to 0. The registry must already be cleared when
    // RebuildIndex runs, since the index is rebuilt from it.
    for (int i = 0; i < kAudioRegistrySlots; ++i)
        m.freeSlots[i] = static_cast<int16_t>(kAudioRegistrySlots - 1 - i);
    RebuildIndex(m);
}

bool Register(void* block)
{
    Memory& m = M();
    if (m.freeCount == 0)
        return false;
    const int16_t slot = m.freeSlots[--m.freeCount];
    m.registry[slot] = block;
    Insert(m, slot);
    return true;
}

bool Unregister(void* block)
{
    Memory& m = M();
    // At least half the table is empty (1024 live, at most 512 freed marks), so the probe ends.
    for (uint32_t i = IndexOf(block); m.index[i] != kEmpty; i = (i + 1) & (kIndexSize - 1))
    {
        const int16_t slot = m.index[i];
        if (slot >= 0 && m.registry[slot] == block)
        {
            m.registry[slot] = nullptr;
            m.index[i] = kFreed;
            m.freeSlots[m.freeCount++] = slot;
            // The 513th mark triggers the rebuild, which drops them all. Up to then 1024 live
            // entries and 512 marks still leave 2048 - 1024 - 512 = 512 empty ones to end a probe.
            if (++m.freed > kIndexSize / 4)
                RebuildIndex(m);
            return true;
        }
    }
    return false;
}

// The tag as stored: 32 bytes, zero-terminated only when shorter.
void TagText(const void* block, char out[kAudioTagLength + 1])
{
    std::memcpy(out, static_cast<const uint8_t*>(block) + 16, kAudioTagLength);
    out[kAudioTagLength] = 0;
}

int Outstanding()
{
    const Memory& m = M();
    return static_cast<int>(m.counters.allocs - m.counters.frees);
}

} // namespace

bool AudioMemorySetup(void* base, uint32_t size)
{
    AudioMemoryShutdown();
    Memory& m = M();
    m.size = size;
    if (!m.heap.Init(base, size))
    {
        TB_FAIL("Heap::Init() : block too small for the heap");
        return false;
    }
    // One draw of the program's generator seeds the library's own.
    TbRandom_Seed(static_cast<uint32_t>(Random_Next()));
    return true;
}

void AudioMemoryShutdown()
{
    Memory& m = M();
    m.heap.Reset();
    ResetRegistry(m);
    m.counters = AudioMemoryCounters{};
    m.suppress = false;
    m.inside = false;
    m.size = 0;
}

void* AudioAlloc(uint32_t size, const char* tag, int fromTop)
{
    Memory& m = M();
    if (!Guard())
        return nullptr;
    // Without the test a size of 0xFFFFFFF0 plus 48 would wrap to 32 and yield a tiny block. Such
    // a request skips the heap, and the clamped total serves only the error message.
    const uint32_t total = size > UINT32_MAX - kAudioAllocHeader ? UINT32_MAX : size + kAudioAllocHeader;
    uint8_t* block = size > UINT32_MAX - kAudioAllocHeader
                         ? nullptr
                         : static_cast<uint8_t*>(m.heap.Alloc(total, fromTop != 0));
    if (block == nullptr)
    {
        AudioMemoryLog();
        TbDebug::PrintAlways("AudioAlloc() : ERROR Couldnt allocate %d bytes for \"%s\"\n",
                             static_cast<int>(total), tag ? tag : "");
        TB_FAIL("AudioAlloc() : Allocation Failed!");
        // The hook runs with inside still set, so a call to AudioAlloc or AudioFree from it is
        // refused. The suppress flag is spent by the next guarded AudioAlloc, whether that fails
        // or succeeds.
        if (!m.suppress)
            g_allocator.outOfMemory(tag, size);
        m.suppress = false;
        m.inside = false;
        return nullptr;
    }
    ++m.counters.allocs;
    m.suppress = false;
    // A full registry hands the block out unregistered; AudioFree finds it on the heap's list.
    TB_CHECK(Register(block), "AudioAlloc() : allocation registry full");
    if (m.heap.InUse() > m.counters.maxInUse)
        m.counters.maxInUse = m.heap.InUse();
    std::memset(block, 0, 16);
    std::memcpy(block, &size, sizeof size);
    std::memset(block + 16, 0, kAudioTagLength);
    // Header layout: requested size in bytes 0 to 3, zeros up to 15, tag in 16 to 47. A tag of 32
    // characters or more fills its field with no terminator, which TagText adds when reading.
    if (tag)
        std::memcpy(block + 16, tag, strnlen(tag, kAudioTagLength));
    char text[kAudioTagLength + 1];
    TagText(block, text);
    TbDebug::Print(2, "AudioAlloc()\t:  %d bytes at %x,\t used %d[max %d],\t +%s(%d)\n",
                   static_cast<int>(size), AudioOffsetOf(block + kAudioAllocHeader),
                   static_cast<int>(m.heap.InUse()), static_cast<int>(m.heap.GetStats().peak), text,
                   Outstanding());
    m.inside = false;
    return block + kAudioAllocHeader;
}

void AudioFree(void* p)
{
    if (p == nullptr)
        return;
    Memory& m = M();
    if (!Guard())
        return;
    uint8_t* block = static_cast<uint8_t*>(p) - kAudioAllocHeader;
    // The lookup compares addresses only, so the header is not read until the block is known to be
    // live.
    if (!Unregister(block))
    {
        TbDebug::Print(2, "AudioFree() : WARNING Tried to free unknown pointer! (%p)\n", p);
        TB_FAIL("AudioFree() - failed");
        // Only a live block of the heap (one handed out while the registry was full) goes back;
        // a double free or a foreign pointer changes nothing.
        if (!m.heap.IsLive(block))
        {
            m.inside = false;
            return;
        }
    }
    uint32_t size = 0;
    // Size and tag are copied out before the heap takes the block back, because the print below
    // still needs them.
    std::memcpy(&size, block, sizeof size);
    char text[kAudioTagLength + 1];
    TagText(block, text);
    ++m.counters.frees;
    m.heap.Free(block);
    TbDebug::Print(2, "AudioFree() \t: %d bytes at %x,\t used %d,\t -%s(%d)\n", static_cast<int>(size),
                   AudioOffsetOf(p), static_cast<int>(m.heap.InUse()), text, Outstanding());
    m.inside = false;
}

void* AudioAllocLocked(uint32_t size, const char* tag, int fromTop)
{
    TbLockScope lock;
    return g_allocator.alloc(size, tag, fromTop);
}

void AudioFreeLocked(void* p)
{
    TbLockScope lock;
    g_allocator.free(p);
}

void SetAudioAllocator(const TbAllocator& allocator)
{
    // Blocks go back through the free hook current at release, not the one in force when they were
    // allocated, so swap the record while none are outstanding. Null hooks get their defaults
    // here, which lets callers invoke them untested.
    g_allocator = allocator;
    if (!g_allocator.alloc)
        g_allocator.alloc = AudioAlloc;
    if (!g_allocator.free)
        g_allocator.free = AudioFree;
    if (!g_allocator.outOfMemory)
        g_allocator.outOfMemory = NoOutOfMemory;
}

const TbAllocator& GetAudioAllocator()
{
    return g_allocator;
}

void AudioSuppressOutOfMemory()
{
    M().suppress = true;
}

void* AudioAllocArray(uint32_t count, uint32_t element, const char* tag, int fromTop, TbAllocFn alloc)
{
    // Ten elements of 12 bytes ask for 10 * 12 + 16 = 136 bytes. AudioFreeArray steps back the
    // same 16, so it accepts only addresses returned from here.
    const uint64_t bytes = uint64_t{count} * element + 16;
    if (bytes > UINT32_MAX)
        return nullptr;
    uint8_t* p = static_cast<uint8_t*>(alloc(static_cast<uint32_t>(bytes), tag, fromTop));
    if (p == nullptr)
        return nullptr;
    std::memcpy(p, &count, sizeof count);
    ++M().counters.arrays;
    return p + 16;
}

void AudioFreeArray(void* p, TbFreeFn free)
{
    if (p)
        free(static_cast<uint8_t*>(p) - 16);
}

AudioMemoryCounters GetAudioMemoryCounters()
{
    return M().counters;
}

const Heap& AudioHeap()
{
    return M().heap;
}

uint32_t AudioOffsetOf(const void* p)
{
    const uint8_t* base = M().heap.Base();
    return base ? static_cast<uint32_t>(static_cast<const uint8_t*>(p) - base) : 0;
}

int AudioLiveCount()
{
    int n = 0;
    // Counts registered blocks only. Those handed out while the registry was full are missing here
    // but do count in Outstanding.
    for (void* slot : M().registry)
        n += slot != nullptr;
    return n;
}

void AudioMemoryLog()
{
    struct Last
    {
        int64_t distance = -1;
        uint32_t size = 0;
    } last;
    std::printf("starting mem log\n\n\n");
    M().heap.VisitAllocated(
        [](void* context, int64_t distance, uint32_t size, const void* user)
        {
            // Consecutive visits with the same distance and size print one line.
            Last& l = *static_cast<Last*>(context);
            if (distance == l.distance && size == l.size)
                return;
            l.distance = distance;
            l.size = size;
            uint32_t requested = 0;
            std::memcpy(&requested, user, sizeof requested);
            char text[kAudioTagLength + 1];
            TagText(user, text);
            std::printf("%d:%d:%d:'%s'\n", static_cast<int>(distance), static_cast<int>(size),
                        static_cast<int>(requested), text);
        },
        &last);
    std::fflush(stdout);
}

int AudioLeakReport()
{
    Memory& m = M();
    const int outstanding = Outstanding();
    if (outstanding != 0)
        TbDebug::Print(2, "TbAudioBody::Release() : Memeory Leak! - %d unfreed allocations\n", outstanding);
    const Heap::Stats& s = m.heap.GetStats();
    TbDebug::Print(2, "Internal Audio allocs : %d frees : %d max : %d\n", static_cast<int>(s.allocations),
                   static_cast<int>(s.frees), static_cast<int>(s.peak));
    for (int i = 0; i < kAudioRegistrySlots; ++i)
    {
        if (m.registry[i] == nullptr)
            continue;
        char text[kAudioTagLength + 1];
        TagText(m.registry[i], text);
        TbDebug::Print(2, "%d left allocated %s\n", i, text);
    }
    return outstanding;
}

void AudioDestroyLocked(void (*destroy)(void*), void* object)
{
    TbLockScope lock;
    destroy(object);
    g_allocator.free(object);
}

int TbRefCounted::Release()
{
    const int left = --refs_;
    if (left == 0)
    {
        // The most derived object's address is the one AudioAlloc handed out.
        void* block = dynamic_cast<void*>(this);
        TbLockScope lock;
        // The call is virtual, so the whole object is destroyed without operator delete. Its
        // address was taken beforehand because dynamic_cast needs the live object. Bank
        // destructors take the lock again through AudioFreeLocked, so the scope has to nest.
        this->~TbRefCounted();
        g_allocator.free(block);
    }
    return left;
}

uint32_t TbRandom_Next()
{
    uint32_t x = g_random.load();
    uint32_t next;
    // A failed exchange reloads x, and the step is computed again from the new state. From state 0
    // the next state is 1013904223 and the rotated result 2600067959; TbRandom_Next16 would return
    // its upper half, 39673.
    do
        next = x * 1664525u + 1013904223u;
    while (!g_random.compare_exchange_weak(x, next));
    return (next >> 13) | (next << 19);
}

uint16_t TbRandom_Next16()
{
    return static_cast<uint16_t>(TbRandom_Next() >> 16);
}

void TbRandom_Seed(uint32_t seed)
{
    g_random = seed;
}
